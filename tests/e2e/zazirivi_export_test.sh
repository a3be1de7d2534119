#!/usr/bin/env bash
# Spreadsheet and CSV export as an operator gets them: ORBICADE runs in tmux on the demo
# installation with Sortida naming a .xlsx file, the listing goes to ZAZIRIVI, which saves the
# workbook without asking and says so with the full path and the number of rows. The same
# print file is then exported as CSV. Both files are read back with real readers (openpyxl,
# Python's csv module) and compared with the contracts the data files hold. A second print
# file of another shape (a letter, no table) exports one row per line; a file that cannot be
# written is reported, never "saved", and a file already there is kept.
set -euo pipefail

build="${ORB_BINARY_DIR:?}"
src="${ORB_SOURCE_DIR:?}"
sock="orb-export-$$"
source "$(dirname "$0")/tmux_lib.sh"
# The system's Python, which python3-openpyxl (tools/deps.sh) installs into.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" -c 'import openpyxl' || fail "python3-openpyxl is not installed (tools/deps.sh)"

bash "$src/demo/make-demo.sh" "$work/demo" "$build" >/dev/null 2>&1 || fail "demo installation"
inst=$work/demo/inst
tmp=$work/demo/tmp
owner=$("$build/orbicade-gendata" owner)
mkdir -p "$work/out"
terminal() { # Sortida
  printf '[Pantalla]\r\nSeleccio=1\r\nCol1=15011500000700070015\r\n[Sistema]\r\nData=20250315\r\nSortida=%s\r\nIdioma=CAT\r\n' \
    "$1" | iconv -f UTF-8 -t CP850 >"$tmp/NuvoTerm.ini"
}

# ---- the listing of March 2025 saved as a workbook, from ORBICADE ----
terminal "$work/out/venciments.xlsx"
run_in_tmux "cd '$work' && env ARXROOT='$inst/' ARXEXE='$work/demo/prog/' ARXTMP='$tmp/' '$build/ORBICADE'"
wait_text 'Mes del llistat:'
keys C-y 010325 Tab C-y 1 Tab C-y 0 Tab C-y 999 Tab C-y 999 Enter
wait_text 'Confirmeu el llistat: ◄No►'
keys S Enter
wait_text "Llistat desat a $work/out/venciments.xlsx Files: [0-9]+ Premeu una tecla"
rows=$(flat_screen | grep -oE 'Files: [0-9]+' | grep -oE '[0-9]+')
keys Enter
wait_text 'Mes del llistat:'
keys Escape
wait_dead || fail "ORBICADE did not end"

"$build/recman" dump "$inst/DADES/FinquesV.dat" --owner "$owner" >"$work/props" || fail "dump properties"
"$build/recman" dump "$inst/DADES/DepartaV.dat" --owner "$owner" >"$work/flats" || fail "dump flats"
title='RELACIÓ DE CONTRACTES QUE VENCEN DURANT MARÇ DEL 2025'
"$py" "$src/tests/e2e/check_export.py" "$work/props" "$work/flats" 202503 00010000 09990999 \
  xlsx "$work/out/venciments.xlsx" "$title" || fail "the workbook differs from the records"
count=$("$py" -c "import openpyxl,sys; print(openpyxl.load_workbook(sys.argv[1]).worksheets[0].max_row - 1)" "$work/out/venciments.xlsx")
[ "$count" = "$rows" ] || fail "the message said $rows rows, the workbook holds $count"

# ---- the same print file as CSV: ZAZIRIVI started as ORBICADE starts it ----
zz() { # runs ZAZIRIVI on the session's print file, without a terminal; its words in $work/said
  (cd "$work" && env ARXROOT="$inst/" ARXTMP="$tmp/" TERM=dumb "$build/ZAZIRIVI" </dev/null >"$work/said" 2>&1)
}
device() { # rewrites the device line of the print file
  { printf 'DEVICE%s\r\n' "$1"; tail -n +2 "$tmp/zazirivi.tmp"; } >"$work/print.new"
  mv "$work/print.new" "$tmp/zazirivi.tmp"
}
device "out/venciments.csv"
zz
grep -qF "Llistat desat a $work/out/venciments.csv" "$work/said" || fail "CSV: $(cat "$work/said")"
grep -qF "Files: $rows" "$work/said" || fail "CSV row count: $(cat "$work/said")"
"$py" "$src/tests/e2e/check_export.py" "$work/props" "$work/flats" 202503 00010000 09990999 \
  csv "$work/out/venciments.csv" || fail "the CSV differs from the records"

# ---- a directory that does not exist: told so, nothing saved; a file there is kept ----
device "$work/none/venciments.xlsx"
zz
grep -qF "No es pot escriure $work/none/venciments.xlsx" "$work/said" || fail "unwritable: $(cat "$work/said")"
grep -q "desat" "$work/said" && fail "unwritable reported as saved"
chmod a-w "$work/out"
if [ "$(id -u)" -ne 0 ]; then
  before=$(sha256sum <"$work/out/venciments.csv")
  device "$work/out/venciments.csv"
  zz
  grep -qF "No es pot escriure" "$work/said" || fail "read-only directory: $(cat "$work/said")"
  [ "$(sha256sum <"$work/out/venciments.csv")" = "$before" ] || fail "the previous CSV was damaged"
fi
chmod u+w "$work/out"

# ---- another shape: a letter without a table, one row per line of text ----
printf '%s\r\n' "DEVICE$work/out/carta.csv" "PAGE 30 " " 1 ,Benvolguda senyora;, 2 " \
  " 5 ,Li recordem que el contracte \"del pis\" vence., 1 " " 40 ,Atentament, 1 " |
  iconv -f UTF-8 -t CP850 >"$tmp/zazirivi.tmp"
zz
grep -qF "Files: 3" "$work/said" || fail "letter: $(cat "$work/said")"
"$py" - "$work/out/carta.csv" <<'PY' || fail "the letter's CSV"
import csv, io, sys
rows = list(csv.reader(io.StringIO(open(sys.argv[1], encoding="utf-8-sig", newline="").read()), delimiter=";"))
assert rows == [["Benvolguda senyora;"], ['Li recordem que el contracte "del pis" vence.'], ["Atentament"]], rows
PY
device "$work/out/carta.xlsx"
zz
"$py" - "$work/out/carta.xlsx" <<'PY' || fail "the letter's workbook"
import openpyxl, sys
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [[c.value for c in row] for row in sheet.iter_rows()]
assert rows == [["Benvolguda senyora;"], ['Li recordem que el contracte "del pis" vence.'], ["Atentament"]], rows
assert sheet.freeze_panes is None and sheet.auto_filter.ref is None
PY

echo "zazirivi export: all cases passed"
