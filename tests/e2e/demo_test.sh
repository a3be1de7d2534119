#!/usr/bin/env bash
# The demo installation as a newcomer meets it, in a private tmux server (80 x 25), with the
# real generator, record-manager files and print program:
# - the generator: every run follows the language asked for (Catalan when none) and starts on
#   today's date; a value the user changed (the output, the date) is kept, also in a settings
#   file the user saved with LF line ends;
# - a four-digit year typed into the month field lists that month; the confirmation is a
#   choice that a small "s", a capital "S" or the cursor keys answer;
# - in each language: title, labels whose values line up, F1 help in that language, F4 on a
#   list with nothing to show says so, and the listing's headings within the page's rule; in
#   Occitan the listing and the print program's preview spell "Pagina" alike;
# - keys pressed while the terminal is too small wait until it is big enough again.
set -euo pipefail

build="${ORB_BINARY_DIR:?}"
src="${ORB_SOURCE_DIR:?}"
sock="orb-demo-$$"
source "$(dirname "$0")/tmux_lib.sh"

demo=$work/demo
inst=$demo/inst
tmp=$demo/tmp
generate() { bash "$src/demo/make-demo.sh" "$demo" "$build" >/dev/null 2>&1 || fail "demo generator"; }
# A value as the program reads it (first section, first key; CR LF or LF line ends).
setting() { # FILE SECTION KEY
  iconv -f CP850 -t UTF-8 "$1" | tr -d '\r' |
    awk -v s="[$2]" -v k="$3=" 'index($0, "[") == 1 { inside = ($0 == s) } inside && index($0, k) == 1 { print substr($0, length(k) + 1); exit }'
}
expect_setting() { # FILE SECTION KEY VALUE
  local got
  got=$(setting "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "${1##*/} [$2] $3 is '$got', not '$4'"
}
today=$(date +%Y%m%d)

# ---- the generator ----
# A Spanish run on an earlier day (a stand-in for date(1) gives that day).
mkdir -p "$work/earlier"
printf '#!/bin/sh\necho 20240101\n' >"$work/earlier/date"
chmod +x "$work/earlier/date"
ORB_DEMO_LANGUAGE=SPA PATH="$work/earlier:$PATH" generate
expect_setting "$inst/Nuvo.ini" Usuari Idioma SPA
expect_setting "$tmp/Sessio.ini" Menu Titol "Vencimiento de contratos"
expect_setting "$tmp/Sessio.ini" Menu NomMenu ORBICSPA
expect_setting "$tmp/NuvoTerm.ini" Sistema Data 20240101
# The user sends listings to a text file and saves the terminal file as a Linux editor does.
iconv -f CP850 -t UTF-8 "$tmp/NuvoTerm.ini" | tr -d '\r' |
  sed "s|^Sortida=.*|Sortida=$work/llistat.txt|" | iconv -f UTF-8 -t CP850 >"$work/edited.ini"
mv "$work/edited.ini" "$tmp/NuvoTerm.ini"
# A plain run: Catalan again, today's date, the user's output kept.
generate
expect_setting "$inst/Nuvo.ini" Usuari Idioma CAT
expect_setting "$tmp/NuvoTerm.ini" Sistema Idioma ""
expect_setting "$tmp/Sessio.ini" Menu Titol "Venciment de contractes"
expect_setting "$tmp/Sessio.ini" Menu NomMenu ORBICADE
expect_setting "$tmp/NuvoTerm.ini" Sistema Data "$today"
expect_setting "$tmp/NuvoTerm.ini" Sistema Sortida "$work/llistat.txt"
# A date the user set stays over the next runs.
sed -i 's/^Data=.*/Data=20250315/' "$tmp/NuvoTerm.ini"
generate
expect_setting "$tmp/NuvoTerm.ini" Sistema Data 20250315
expect_setting "$tmp/NuvoTerm.ini" Sistema Sortida "$work/llistat.txt"
grep -q $'\r' "$tmp/NuvoTerm.ini" && fail "the generator changed the line ends of the user's file"

start() {
  run_in_tmux "cd '$inst' && env ARXROOT='$inst/' ARXEXE='$demo/prog/' ARXTMP='$tmp/' '$build/ORBICADE'"
}
# The print file in UTF-8 without its CR, as a file (a grep that stops early would break a pipe).
print_text() { iconv -f CP850 -t UTF-8 "$tmp/zazirivi.tmp" | tr -d '\r' >"$work/print.txt"; }
# Waits for the print program to have written the text file, answers its closing prompt
# ("... tecla" in every language) and waits for the form to be back (its first label).
wait_listing() { # LABEL
  for _ in $(seq 1 200); do [ -f "$work/llistat.txt" ] && break; sleep 0.05; done
  [ -f "$work/llistat.txt" ] || fail "the print program wrote nothing"
  wait_text '[Tt][Ee][Cc][Ll][Aa]'
  keys Enter
  wait_text "$1"
}
# The cursor's column once it is on the row (both from 1).
cursor_column_on_row() { # ROW
  local now
  for _ in $(seq 1 200); do
    now=$(tm display -p -t t '#{e|+:#{cursor_y},1} #{e|+:#{cursor_x},1}')
    [ "${now% *}" = "$1" ] && { echo "${now#* }"; return 0; }
    sleep 0.05
  done
  echo "none"
}

# ---- a typed four-digit year; the confirmation answered as a choice ----
start
wait_text 'Mes del llistat: 150325'
keys C-y "31/03/2025" Enter
wait_text 'Mes del llistat: 31/3/2025'
keys Enter Enter Enter Enter
wait_text 'Confirmeu el llistat: ◄No►' # nothing chosen yet: No
keys s
wait_text 'Confirmeu el llistat: ◄Sí►'
keys Enter
wait_listing 'Mes del llistat: 31/03/2025'
print_text
grep -q 'RELACIÓ DE CONTRACTES QUE VENCEN DURANT MARÇ DEL 2025' "$work/print.txt" ||
  fail "the listing is not for March 2025: $(grep RELACI "$work/print.txt")"
# Enter alone answers No: no listing.
rm -f "$work/llistat.txt"
keys Enter Enter Enter Enter Enter
wait_text 'Confirmeu el llistat: ◄No►'
keys Enter
wait_gone 'Confirmeu'
sleep 0.5
[ -f "$work/llistat.txt" ] && fail "a listing ran after the answer No"
# A capital S, then the cursor keys: Right goes back to No, Left to Sí.
keys Enter Enter Enter Enter Enter
wait_text 'Confirmeu el llistat: ◄No►'
keys S
wait_text '◄Sí►'
keys Right
wait_text '◄No►'
keys Left
wait_text '◄Sí►'
keys Enter
wait_listing 'Mes del llistat: 31/03/2025'

# ---- the terminal too small: keys wait ----
wait_cursor "10 41"
tm resize-window -t t -x 60 -y 20
wait_text 'almenys 80 columnes i 25 files'
keys Tab Escape Escape
sleep 0.5
[ -s "$work/status" ] && fail "keys were acted on while the terminal was too small"
flat_screen | grep -q 'almenys 80 columnes' || fail "the notice went away"
tm resize-window -t t -x 80 -y 25
# Once the form shows again, the waiting keys are acted on: Tab, then Esc to the first field
# and Esc there ends the program.
wait_dead || fail "the keys typed while the terminal was too small were lost"
tm kill-server

# ---- every language ----
for language in CAT SPA GLG OCI; do
  case $language in
  CAT) title='Venciment de contractes' label='Mes del llistat' help='VENCIMENT DE CONTRACTES DE LLOGUER'
       empty='NO HI HA RES PER TRIAR EN AQUESTA LLISTA.' yes=s
       heading='RELACIÓ DE CONTRACTES QUE VENCEN DURANT MARÇ DEL 2025' ;;
  SPA) title='Vencimiento de contratos' label='Mes del listado' help='VENCIMIENTO DE CONTRATOS DE ALQUILER'
       empty='NO HAY NADA QUE ELEGIR EN ESTA LISTA.' yes=s
       heading='RELACIÓN DE CONTRATOS QUE VENCEN DURANTE MARZO DE 2025' ;;
  GLG) title='Vencemento de contratos' label='Mes da listaxe' help='VENCEMENTO DE CONTRATOS DE ALUGUEIRO'
       empty='NON HAI NADA QUE ESCOLLER NESTA LISTA.' yes=s
       heading='RELACIÓN DE CONTRATOS QUE VENCEN DURANTE MARÇO DO 2025' ;;
  OCI) title='Acabament de contractes' label='Mes dera lista' help='ACABAMENT DE CONTRACTES DE LOGUÈR'
       empty='NON I A ARREN ENTÀ CAUSIR ENA LISTA.' yes=o # Òc
       heading="LISTA DES CONTRACTES QUE S'ACABAN DURANT MARÇ DETH 2025" ;;
  esac
  ORB_DEMO_LANGUAGE=$language generate
  rm -f "$work/llistat.txt"
  start
  wait_line 1 "^ +$title\$"
  wait_text "$label"
  # The values of the month and of the first and last property start in one column.
  month=$(cursor_column_on_row 10)
  keys Tab
  first=$(cursor_column_on_row 12)
  keys Tab Tab
  last=$(cursor_column_on_row 14)
  [ "$month" != none ] && [ "$month" = "$first" ] && [ "$first" = "$last" ] ||
    fail "$language: the values start in columns $month, $first and $last"
  # F4 on the flats of property 999, which does not exist.
  keys Tab F4
  wait_text "$empty"
  keys x
  wait_gone "$empty"
  # F1: the help page of the session language.
  keys F1
  wait_text "$help"
  keys Escape
  wait_gone "$help"
  # A listing over everything: its headings keep within the page's rule.
  keys PgUp
  cursor_column_on_row 10 >/dev/null
  keys C-y 010325 Enter Enter Enter Enter Enter
  wait_text '◄No'
  keys "$yes" Enter
  wait_listing "$label"
  print_text
  grep -qF "$heading" "$work/print.txt" || fail "$language: the listing's title is not: $heading"
  # Measured in code page 850, one byte a character; form feeds between pages dropped.
  iconv -f UTF-8 -t CP850 "$work/llistat.txt" | tr -d '\f\r' >"$work/llistat.850"
  rule=$(awk '/^-+$/ && length($0) > 100 { print length($0); exit }' "$work/llistat.850")
  [ -n "$rule" ] || fail "$language: no rule in the listing"
  wide=$(awk -v n="$rule" 'length($0) > n' "$work/llistat.850" | head -1 | iconv -f CP850 -t UTF-8)
  [ -z "$wide" ] || fail "$language: a line runs past the page's rule: $wide"
  keys Escape Escape
  wait_dead || fail "$language: the program did not end"
  tm kill-server
done

# ---- Occitan: the listing and the preview spell the page alike ----
sed -i 's/^Sortida=.*/Sortida=PANTALLA/' "$tmp/NuvoTerm.ini"
start
wait_text 'Acabament de contractes'
keys C-y 010325 Enter Enter Enter Enter Enter
wait_text '◄Non►'
keys o
wait_text '◄Òc'
keys Enter
wait_line 24 '^ Pagina 1/[0-9]+ '
wait_line 25 'Ctrl\+G Pagina  Esc Gésser *$'
print_text
grep -q 'PAGINA' "$work/print.txt" || fail "the Occitan listing does not say PAGINA"
keys Escape
wait_gone 'Ctrl\+G Pagina'
wait_text 'Esc Gésser'
keys Escape Escape
wait_dead || fail "the program did not end"

echo "PASS"
