#!/usr/bin/env bash
# Creates (or refreshes) the demo installation below DIR:
#   DIR/inst/  installation root (ARXROOT): Nuvo.ini, FORMS, LOCALE, DADES, ddf, AJUDA
#   DIR/prog/  the suite's programs (ARXEXE)
#   DIR/tmp/   the session's work directory (ARXTMP): Sessio.ini, NuvoTerm.ini, print files
#   DIR/term/  the terminal directory: calculator state, Insert toggle, clipboard
#
# Settings files are written in code page 850 with CR LF line ends, as the suite keeps them.
# On every run:
#   - the language follows ORB_DEMO_LANGUAGE (CAT, SPA, GLG, OCI; CAT when it is not set):
#     Idioma of Nuvo.ini is set to it and Idioma of NuvoTerm.ini emptied, so no language of
#     an earlier run stays;
#   - every other value the generator writes (the working date Data is today's date; the
#     session title and help topic are those of the language) replaces the value in the file
#     only while that value is still the one the generator wrote last time. A value the user
#     changed is kept, and so are keys, sections and comments the user added.
# What the generator wrote last is kept in DIR/written-by-make-demo.tsv.
set -euo pipefail
dir=${1:?usage: make-demo.sh DIR [BUILD]}
build=${2:-$(dirname -- "$dir")}
# A directory text of several lines (what a command substitution returns when `cd` also
# prints where it went) would make files with line breaks in their names: refuse it.
case $dir$build in
  *[[:cntrl:]]*) echo "make-demo.sh: the directory names hold a control character" >&2; exit 2 ;;
esac
src=$(cd -P -- "$(dirname -- "$0")" >/dev/null && pwd)
language=${ORB_DEMO_LANGUAGE:-CAT}
language=${language^^} # spa works as SPA
case $language in
  CAT|SPA|GLG|OCI) ;;
  *) echo "make-demo.sh: ORB_DEMO_LANGUAGE must be CAT, SPA, GLG or OCI (not '$language')" >&2; exit 2 ;;
esac

mkdir -p "$dir"/inst/{FORMS,LOCALE,DADES,ddf,AJUDA} "$dir"/prog "$dir"/tmp "$dir"/term

written=$dir/written-by-make-demo.tsv
new_written=$(mktemp "$dir/.written.XXXXXX")
printf '# file\tsection\tkey\tvalue written by make-demo.sh (UTF-8)\n' >"$new_written"
# The record is saved however the run ends: the values written by this run, then those of the
# earlier record that this run did not write. A run that stops halfway thus never leaves a
# value it wrote looking like the user's to the next run.
save_record() {
  local status=$?
  {
    cat "$new_written" &&
      if [ -f "$written" ]; then
        awk -F'\t' 'NR == FNR { seen[$1 FS $2 FS $3] = 1; next }
                    FNR > 1 && !(($1 FS $2 FS $3) in seen)' "$new_written" "$written"
      fi
  } >"$written.new" && mv -f "$written.new" "$written" || status=1
  rm -f "$new_written" "$written.new" "$dir"/.setting.*
  exit "$status"
}
trap save_record EXIT

# What the generator wrote last time into a file's key; status 1 when it is not known.
last_written() { # FILE SECTION KEY
  [ -f "$written" ] || return 1
  awk -F'\t' -v f="$1" -v s="$2" -v k="$3" '
    $1 == f && $2 == s && $3 == k { print $4; found = 1; exit }
    END { exit !found }' "$written"
}

# Sets one key of a settings file (code page 850). MODE "always" writes the value whatever
# the file holds; "kept" writes it only when the key is missing or still holds OLD (the
# generator's earlier value; with OLD_ANY=1 any value counts as the generator's). Lines are
# found as the program reads them: the first section of that name, the first key in it,
# names without regard to case and surrounding blanks, ";" starting a comment, CR LF or LF
# line ends. Only the value is replaced; the rest of the line and of the file stays.
set_setting() { # MODE FILE SECTION KEY VALUE OLD OLD_ANY
  local mode=$1 file=$2 tmp
  tmp=$(mktemp "$dir/.setting.XXXXXX")
  [ -f "$file" ] || : >"$file"
  iconv -f CP850 -t UTF-8 "$file" |
    MODE=$mode S=$3 K=$4 V=$5 OLD=$6 OLD_ANY=$7 LC_ALL=C awk '
      function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
      { line[NR] = $0 }
      END {
        sec = toupper(trim(ENVIRON["S"])); key = toupper(trim(ENVIRON["K"]))
        inSection = 0; sectionLine = 0; lastLine = 0; keyLine = 0
        for (i = 1; i <= NR; i++) {
          raw = line[i]; sub(/\r$/, "", raw)
          semi = index(raw, ";"); body = semi ? substr(raw, 1, semi - 1) : raw
          lead = body; sub(/^ +/, "", lead)
          if (trim(lead) == "") continue
          if (!inSection) {
            if (substr(lead, 1, 1) == "[") {
              name = substr(lead, 2); e = index(name, "]"); if (e) name = substr(name, 1, e - 1)
              if (toupper(trim(name)) == sec) { inSection = 1; sectionLine = i; lastLine = i }
            }
            continue
          }
          if (substr(lead, 1, 1) == "[") break
          lastLine = i
          e = index(lead, "="); if (!e) continue
          k = substr(lead, 1, e - 1); sub(/ +$/, "", k)
          if (toupper(k) == key) { keyLine = i; break }
        }
        value = ENVIRON["V"]
        if (keyLine) {
          raw = line[keyLine]; cr = sub(/\r$/, "", raw) ? "\r" : ""
          semi = index(raw, ";"); eq = index(raw, "=")
          current = semi ? substr(raw, eq + 1, semi - eq - 1) : substr(raw, eq + 1)
          if (length(current) >= 2 && current ~ /^".*"$/) current = substr(current, 2, length(current) - 2)
          if (ENVIRON["MODE"] == "always" || ENVIRON["OLD_ANY"] == "1" || current == ENVIRON["OLD"])
            line[keyLine] = substr(raw, 1, eq) value (semi ? substr(raw, semi) : "") cr
        }
        for (i = 1; i <= NR; i++) {
          print line[i]
          if (!keyLine && i == lastLine) print ENVIRON["K"] "=" value "\r"
        }
        if (!sectionLine) { print "[" ENVIRON["S"] "]\r"; print ENVIRON["K"] "=" value "\r" }
      }' |
    iconv -f UTF-8 -t CP850 >"$tmp"
  mv -f "$tmp" "$file"
}

# Sets a key the user may change (mode "kept"): it follows the generator while it still holds
# what the generator wrote last. An installation made before that was recorded holds what
# earlier generators wrote, LEGACY ("*": any value, for the working date that they wrote once
# and never again). A key the record does not name but the file holds is the user's.
generated() { # FILE SECTION KEY VALUE LEGACY
  local name=${1##*/} old old_any=0
  if [ -f "$written" ]; then
    old=$(last_written "$name" "$2" "$3") || old=$'\n' # a value no line can hold
  elif [ "$5" = "*" ]; then
    old= old_any=1
  else
    old=$5
  fi
  set_setting kept "$1" "$2" "$3" "$4" "$old" "$old_any"
  printf '%s\t%s\t%s\t%s\n' "$name" "$2" "$3" "$4" >>"$new_written"
}

# The session's texts in its language: the form title and the help topic.
case $language in
  SPA) title="Vencimiento de contratos" help=ORBICSPA ;;
  GLG) title="Vencemento de contratos" help=ORBICGLG ;;
  OCI) title="Acabament de contractes" help=ORBICOCI ;;
  *) title="Venciment de contractes" help=ORBICADE ;;
esac

nuvo=$dir/inst/Nuvo.ini session=$dir/tmp/Sessio.ini terminal=$dir/tmp/NuvoTerm.ini
set_setting always "$nuvo" Usuari Idioma "$language" "" 0
generated "$nuvo" Usuari DatCaracter / /
generated "$nuvo" Usuari DatOrdre DMA DMA
generated "$nuvo" Usuari DecCaracter , ,
generated "$nuvo" Usuari MilCaracter . .
generated "$nuvo" Empresa Nom "ADMINISTRACIÓ DE FINQUES MONTSENY, S.L." "ADMINISTRACIÓ DE FINQUES MONTSENY, S.L."

generated "$session" Menu Titol "$title" "Venciment de contractes"
generated "$session" Menu NomMenu "$help" ORBICADE
generated "$session" Terminal Dir "$dir/term/" "$dir/term/"

generated "$terminal" Pantalla Seleccio 1 1
generated "$terminal" Pantalla Col1 15011500000700070015 15011500000700070015
generated "$terminal" Sistema Data "$(date +%Y%m%d)" "*"
generated "$terminal" Sistema Sortida PANTALLA PANTALLA
set_setting always "$terminal" Sistema Idioma "" "" 0

# The programs of the suite this one starts, from the build tree.
for program in ORBICADE ZAZIRIVI recman; do
  [ -x "$build/$program" ] && ln -sf "$(cd -P -- "$build" >/dev/null && pwd)/$program" "$dir/prog/$program"
done

# Further content (form definition, language file, help, dictionaries, data) comes from the
# generators beside this script, when present.
for part in "$src"/parts/*.sh; do
  [ -f "$part" ] && bash "$part" "$dir" "$build"
done
exit 0
