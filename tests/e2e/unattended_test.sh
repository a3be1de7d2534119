#!/usr/bin/env bash
# The listing without an operator, as a scheduled job runs it: ORBICADE started with no
# terminal at all (a new session with setsid, standard input from /dev/null, no TERM in the
# environment), on the demo installation. Its workbook, CSV, PDF and text file are compared
# with what the operator gets at the terminal (ORBICADE in tmux, the form filled in with the
# same month and range, Sortida naming the file), and the workbook and CSV with the records
# themselves. Then one table of failures, each with its exit status and its message on
# standard error, and the print program's own unattended refusals.
set -euo pipefail

build="${ORB_BINARY_DIR:?}"
src="${ORB_SOURCE_DIR:?}"
sock="orb-unattended-$$"
source "$(dirname "$0")/tmux_lib.sh"
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" -c 'import openpyxl' || fail "python3-openpyxl is not installed (tools/deps.sh)"
command -v pdftotext >/dev/null || fail "pdftotext is not installed (poppler-utils)"

bash "$src/demo/make-demo.sh" "$work/demo" "$build" >/dev/null 2>&1 || fail "demo installation"
inst=$work/demo/inst
tmp=$work/demo/tmp
prog=$work/demo/prog
owner=$("$build/orbicade-gendata" owner)
mkdir -p "$work/terminal" "$work/job/out"
terminal() { # Sortida, Idioma
  printf '[Pantalla]\r\nSeleccio=1\r\nCol1=15011500000700070015\r\n[Sistema]\r\nData=20250315\r\nSortida=%s\r\nIdioma=%s\r\n' \
    "$1" "${2:-CAT}" | iconv -f UTF-8 -t CP850 >"$tmp/NuvoTerm.ini"
}

# June 2025 (the working date is in March), from property 5 to property 120.
month=06/2025 typed=010625 first=00050000 last=01200999

# ---- at the terminal: one run of ORBICADE for each format ----
for ext in xlsx csv pdf txt; do
  terminal "$work/terminal/venciments.$ext"
  run_in_tmux "cd '$work' && env ARXROOT='$inst/' ARXEXE='$prog/' ARXTMP='$tmp/' '$build/ORBICADE'"
  wait_text 'Mes del llistat:'
  keys C-y $typed Tab C-y 5 Tab C-y 0 Tab C-y 120 Tab C-y 999 Enter
  wait_text 'Confirmeu el llistat: ◄No►'
  keys S Enter
  wait_text "Llistat desat a $work/terminal/venciments.$ext"
  keys Enter
  wait_text 'Mes del llistat:'
  keys Escape
  wait_dead || fail "ORBICADE did not end ($ext)"
  tail -n +2 "$tmp/zazirivi.tmp" >"$work/terminal/print.$ext"
  tm kill-server 2>/dev/null || true
done
terminal PANTALLA

# ---- without an operator ----
# Runs ORBICADE as cron would, from $work/job; its status in $st, its words in $work/said.
# The listings run in the locale of the terminal above; the failures in none at all, as cron's
# environment has none (the messages then come in UTF-8).
locale=LANG=C.UTF-8
job() {
  set +e
  (cd "$work/job" && setsid -w env -i PATH="$PATH" $locale HOME="$work" \
    CUPS_SERVER="$work/no-print-system.sock" ARXROOT="$inst/" ARXEXE="$prog/" ARXTMP="$tmp/" \
    "$prog/ORBICADE" "$@" </dev/null >"$work/stdout" 2>"$work/said")
  st=$?
  set -e
  [ ! -s "$work/stdout" ] || fail "ORBICADE $*: wrote on standard output: $(head -c 300 "$work/stdout")"
}

for ext in xlsx csv pdf txt; do
  # A relative output file is taken from the directory the command was given in.
  job --month $month --from 5/0 --to 120 --output "out/venciments.$ext"
  [ "$st" -eq 0 ] || fail "$ext: status $st: $(cat "$work/said")"
  [ ! -s "$work/said" ] || fail "$ext: a success that says something: $(cat "$work/said")"
  [ "$(head -n 1 "$tmp/zazirivi.tmp" | tr -d '\r')" = "DEVICE$work/job/out/venciments.$ext" ] ||
    fail "$ext: device line $(head -n 1 "$tmp/zazirivi.tmp")"
  tail -n +2 "$tmp/zazirivi.tmp" | cmp -s - "$work/terminal/print.$ext" ||
    fail "$ext: the print file differs from the one made at the terminal"
done
cmp "$work/job/out/venciments.csv" "$work/terminal/venciments.csv" || fail "the CSV files differ"
cmp "$work/job/out/venciments.txt" "$work/terminal/venciments.txt" || fail "the text files differ"
pdftotext -layout "$work/job/out/venciments.pdf" "$work/job.pdf.txt"
pdftotext -layout "$work/terminal/venciments.pdf" "$work/terminal.pdf.txt"
cmp "$work/job.pdf.txt" "$work/terminal.pdf.txt" || fail "the PDF files differ"
grep -q 'JUNY DEL 2025' "$work/job.pdf.txt" || fail "the PDF is not the listing of June 2025"
"$py" - "$work/job/out/venciments.xlsx" "$work/terminal/venciments.xlsx" <<'PY' || fail "the workbooks differ"
import openpyxl, sys
def cells(path):
    book = openpyxl.load_workbook(path)
    return [[(c.value, c.number_format, c.font.b) for c in row]
            for sheet in book.worksheets for row in sheet.iter_rows()]
job, terminal = cells(sys.argv[1]), cells(sys.argv[2])
assert len(job) > 10, len(job)
assert job == terminal, [r for r in zip(job, terminal) if r[0] != r[1]][:3]
PY
"$build/recman" dump "$inst/DADES/FinquesV.dat" --owner "$owner" >"$work/props" || fail "dump properties"
"$build/recman" dump "$inst/DADES/DepartaV.dat" --owner "$owner" >"$work/flats" || fail "dump flats"
for ext in xlsx csv; do
  "$py" "$src/tests/e2e/check_export.py" "$work/props" "$work/flats" 202506 $first $last \
    $ext "$work/job/out/venciments.$ext" || fail "the $ext file differs from the records"
done

# ---- failures: each with its status and its message, nothing written ----
before_held() {
  "$build/recman" lock "$inst/DADES/DepartaV.dat" --exclusive --hold 5 --owner "$owner" \
    >"$work/holder" 2>&1 &
  holder=$!
  for _ in $(seq 1 100); do grep -q locked "$work/holder" && return 0; sleep 0.05; done
  fail "recman lock did not take the file: $(cat "$work/holder")"
}
after_held() {
  # The wait is --wait 1 and one try more, not the holder's 5 seconds.
  [ "$elapsed" -lt 4 ] || fail "held file: the job waited ${elapsed} s"
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
}
before_missing() {
  mv "$inst/DADES/DepartaV.dat" "$work/DepartaV.dat"
  mv "$inst/ddf/DepartaV.xdf" "$work/DepartaV.xdf"
}
after_missing() {
  rm -f "$inst/DADES/DepartaV.dat"
  mv "$work/DepartaV.dat" "$inst/DADES/DepartaV.dat"
  mv "$work/DepartaV.xdf" "$inst/ddf/DepartaV.xdf"
}
before_damaged() { # the middle page of the flats' records overwritten: a read fails midway
  cp "$inst/DADES/DepartaV.dat" "$work/DepartaV.dat"
  "$py" - "$inst/DADES/DepartaV.dat" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
pages = [p for (p,) in db.execute("SELECT pageno FROM dbstat WHERE name = 'rec' AND pagetype = 'leaf'")]
size = db.execute("PRAGMA page_size").fetchone()[0]
db.close()
with open(sys.argv[1], "r+b") as f:
    f.seek((pages[len(pages) // 2] - 1) * size)
    f.write(b"\xff" * size)
PY
}
after_damaged() {
  cp "$work/DepartaV.dat" "$inst/DADES/DepartaV.dat"
  grep -q '^ 1 ,' "$tmp/zazirivi.tmp" || fail "damaged file: the listing did not start"
}
before_noprogram() { mv "$prog/ZAZIRIVI" "$work/ZAZIRIVI"; }
after_noprogram() { mv "$work/ZAZIRIVI" "$prog/ZAZIRIVI"; }
before_spanish() { terminal PANTALLA SPA; }
after_spanish() { terminal PANTALLA; }
# The output directory cannot be written: read-only for a user; root writes anywhere but /proc.
if [ "$(id -u)" -eq 0 ]; then readonly_out=/proc/venciments.csv; else readonly_out=$work/ro/venciments.csv; fi
mkdir -p "$work/ro"
echo "last month's listing" >"$work/ro/venciments.csv"
chmod a-w "$work/ro"

# setup | status | message (extended regex on standard error) | options
cases=(
  "|2|^ORBICADE: VALOR INCORRECTE DE --month: 13/2025 \(MM/AAAA\)|--month 13/2025 --output out/x.csv"
  "|2|^ORBICADE: VALOR INCORRECTE DE --month: 2025-06|--month 2025-06 --output out/x.csv"
  "|2|^ORBICADE: VALOR INCORRECTE DE --from: 5/x \(FINCA/PIS\)|--month 06/2025 --from 5/x --output out/x.csv"
  "|2|^ORBICADE: VALOR INCORRECTE DE --to: 1234/1|--month 06/2025 --to 1234/1 --output out/x.csv"
  "|2|^ORBICADE: L'INTERVAL ÉS BUIT: --to ÉS ABANS DE --from|--month 06/2025 --from 12/0 --to 5/999 --output out/x.csv"
  "|2|^ORBICADE: OPCIÓ DESCONEGUDA: --bogus|--month 06/2025 --bogus --output out/x.csv"
  "|2|^ORBICADE: FALTA L'OPCIÓ --output|--month 06/2025"
  "|2|^ORBICADE: FALTA EL VALOR DE L'OPCIÓ --wait|--month 06/2025 --output out/x.csv --wait"
  "|2|^ORBICADE: VALOR INCORRECTE DE --wait: -1|--month 06/2025 --output out/x.csv --wait -1"
  "spanish|2|^ORBICADE: VALOR INCORRECTO DE --month: 13/2025|--month 13/2025 --output out/x.csv"
  "|1|^ZAZIRIVI: El llistat no té cap pàgina per imprimir\.|--month 06/1990 --output out/x.csv"
  "missing|3|^ORBICADE: NO ES POT ACCEDIR AL FITXER .*DADES.DepartaV \([0-9]+\)|--month 06/2025 --output out/x.csv"
  "held|4|^ORBICADE: UN ALTRE PROGRAMA TÉ EL FITXER .*DADES.DepartaV OCUPAT EN EXCLUSIVA DES DE FA MÉS DE 1 SEGONS|--month 06/2025 --output out/x.csv --wait 1"
  "damaged|5|^ORBICADE: NO ES POT ACCEDIR AL FITXER .*DADES.DepartaV \([0-9]+\)|--month 06/2025 --output out/x.csv"
  "|6|^ZAZIRIVI: No es pot escriure $work/job/none/x.xlsx|--month 06/2025 --output none/x.xlsx"
  "|6|^ZAZIRIVI: No es pot escriure $readonly_out|--month 06/2025 --output $readonly_out"
  "|7|^ZAZIRIVI: El sistema d'impressió no té la impressora nosuch|--month 06/2025 --output lp:nosuch"
  "noprogram|8|^ORBICADE: NO ES POT EXECUTAR EL PROGRAMA D'IMPRESSIÓ $prog/ZAZIRIVI|--month 06/2025 --output out/x.csv"
)
locale=
for row in "${cases[@]}"; do
  IFS='|' read -r setup want message options <<<"$row"
  rm -f "$work/job/out/x.csv" "$tmp/zazirivi.tmp"
  [ -z "$setup" ] || "before_$setup"
  t0=$(date +%s)
  # shellcheck disable=SC2086 # the options are words
  job $options
  elapsed=$(($(date +%s) - t0))
  [ "$st" -eq "$want" ] || fail "$options: status $st, not $want: $(cat "$work/said")"
  grep -qE -- "$message" "$work/said" || fail "$options: the message is: $(cat "$work/said")"
  [ ! -e "$work/job/out/x.csv" ] || fail "$options: a file was written"
  [ -z "$setup" ] || "after_$setup"
done
chmod u+w "$work/ro"
[ "$(cat "$work/ro/venciments.csv")" = "last month's listing" ] || fail "the file there before was changed"

# ---- the print program alone, unattended: what it cannot do without an operator ----
zz() { # a print file; the status in $st, the words in $work/said
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP850 >"$tmp/zazirivi.tmp"
  set +e
  setsid -w env -i PATH="$PATH" LANG=C.UTF-8 ARXROOT="$inst/" ARXTMP="$tmp/" \
    "$prog/ZAZIRIVI" --unattended </dev/null >"$work/stdout" 2>"$work/said"
  st=$?
  set -e
  [ ! -s "$work/stdout" ] || fail "ZAZIRIVI --unattended wrote on standard output"
}
zz "DEVICEPANTALLA" "PAGE 66 " " 1 ,X, 1 "
[ "$st" -eq 2 ] && grep -q "^ZAZIRIVI: Sense operador el llistat no es pot mostrar en pantalla" "$work/said" ||
  fail "preview without an operator: status $st: $(cat "$work/said")"
zz "DEVICE$work/job/out/x.txt" "PAGE 66 " " 1 ,X"
[ "$st" -eq 8 ] && grep -q "^ZAZIRIVI: El fitxer d'impressió no és correcte a la línia 3" "$work/said" ||
  fail "malformed print file: status $st: $(cat "$work/said")"
[ ! -e "$work/job/out/x.txt" ] || fail "malformed print file: a file was written"
"$prog/ZAZIRIVI" --help | grep -q -- '--unattended' || fail "ZAZIRIVI --help does not tell --unattended"
"$prog/ORBICADE" --help | grep -q -- '--month MM/AAAA' || fail "ORBICADE --help does not tell --month"

echo "unattended: all cases passed"
