#!/usr/bin/env bash
# The print program's preview on a real terminal: ZAZIRIVI runs in a private tmux server on a
# listing whose device line names no file. At 80 x 25 the window moves over the 135-column
# pages with the cursor and page keys and shows where it is (and how many rows the table has)
# on the status row, the keys on the last row; Esc ends the program with exit code 0, the print
# file unchanged. At 120 x 40 it uses the whole terminal and follows it when it is resized; the
# search finds a tenant on a later page (folded as the suite folds capitals) and says in words
# when a text is nowhere; Ctrl+G goes to a page; the destination menu saves a PDF whose text is
# what the preview showed. A malformed print file gives its message in a box and ends on a key.
set -euo pipefail

bin="${ORB_BINARY_DIR:?}/ZAZIRIVI"
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }

sock="orb-preview-$$"
source "$(dirname "$0")/tmux_lib.sh"

# The print file in code page 850, lines given as arguments, each ended with CR LF.
print_file() { for l in "$@"; do printf '%s\r\n' "$l"; done | iconv -f UTF-8 -t CP850 >"$work/zazirivi.tmp"; }

start() { # language [columns rows]
  printf '[Sistema]\r\nIdioma=%s\r\nSortida=\r\n' "$1" >"$work/NuvoTerm.ini"
  if [ $# -ge 3 ]; then
    rm -f "$work/status"
    tm -f "$work/tmux.conf" new-session -d -x "$2" -y "$3" -s t \
      "cd '$work' && env ARXTMP='$work/' ARXROOT='$work/' '$bin'; echo \$? >'$work/status'"
  else
    run_in_tmux "cd '$work' && env ARXTMP='$work/' ARXROOT='$work/' '$bin'"
  fi
}

rule=$(printf '%0135d' 0 | tr 0 -)
page() { # number
  echo "PAGE 66 "; echo "*@e"; echo " 1 ,FINQUES MONTSERRAT, 0 "; echo "JUSD"
  echo " 85 ,PÀGINA   $1, 2 "; echo " 1 ,REBUT, 0 "; echo " 13 ,ADREÇA, 0 "; echo "JUSD"
  echo " 116 ,DUR., 0 "; echo " 126 ,VENCIMENT, 1 "; echo " 1 ,$rule, 1 "
  for i in $(seq 1 30); do
    echo " 1 ,$1$(printf '%05d' "$i"), 0 "; echo " 13 ,CARRER $i, 0 "; echo "JUSD"
    # One tenant, on the second page.
    if [ "$1" = 2 ] && [ "$i" = 27 ]; then echo " 64 ,JOSEP PUIGDOMÈNECH ÇAVALL, 0 "; fi
    echo " 116 ,  12, 0 "; echo " 126 ,0$1/03/2024, 1 "
  done
}
mapfile -t lines < <(echo "DEVICE"; page 1; page 2)
rows=60 # table rows: 30 a page
print_file "${lines[@]}"
before=$(sha256sum "$work/zazirivi.tmp")

start CAT
wait_line 24 "^ Pàgina 1/2   Línia 1-23/66   Columna 1-80/135   Files $rows *\$"
wait_line 25 '^ F2 Destinació  Ctrl\+F Cerca  F3 Següent  Ctrl\+G Pàgina  Esc Surt *$'
wait_line 1 '^FINQUES MONTSERRAT {57}PÀGIN$'
wait_line 3 '^REBUT       ADREÇA'
wait_line 5 '^100001      CARRER 1$'

check_idle_cpu "80 x 25"

tm send-keys -t t PgDn
wait_line 24 '^ Pàgina 2/2   Línia 1-23/66'
wait_line 1 '^FINQUES MONTSERRAT'
wait_line 5 '^200001      CARRER 1$'

# Right six times: columns 56 to 135; the page number ends at column 85, VENCIMENT starts at 126.
for _ in 1 2 3 4 5 6; do tm send-keys -t t Right; done
wait_line 24 'Columna 56-135/135'
wait_line 1 '^ {20}PÀGINA   2$'
wait_line 3 '^ {57}DUR\. {9}VENCIMENT$'
wait_line 5 '^ {59}12 {9}02/03/2024$'

tm send-keys -t t End
# The bottom of the sheet: the last 23 of its 66 lines, below the 36 that hold text.
wait_line 24 'Línia 44-66/66'
[ -z "$(screen_text | sed -n 1,23p | tr -d ' \n')" ] || fail "text below the listing"
tm send-keys -t t Up
wait_line 24 'Línia 43-65/66'
tm send-keys -t t PgUp
wait_line 24 '^ Pàgina 1/2   Línia 1-23/66   Columna 56-135/135'
tm send-keys -t t Home
wait_line 24 'Columna 1-80/135'
tm send-keys -t t Down
wait_line 1 '^$'
wait_line 2 '^REBUT'

# Ctrl+End and Ctrl+Home: the last and the first page, read through the one key reader.
tm send-keys -t t C-End
wait_line 24 '^ Pàgina 2/2   Línia 1-23/66'
wait_line 5 '^200001      CARRER 1$'
tm send-keys -t t C-Home
wait_line 24 '^ Pàgina 1/2   Línia 1-23/66'
wait_line 5 '^100001      CARRER 1$'

# The search at 80 x 25: '/' asks; the tenant on page 2 is found from page 1.
tm send-keys -t t /
wait_text 'Cerca:'
tm send-keys -t t 'puigdomenech' Enter
wait_line 24 '^ Pàgina 2/2'
screen_text | grep -q '^200027      CARRER 27 .*JOSEP PUIGDOMÈNECH ÇAVALL' || fail "the tenant is not in view"
# n goes on to the next match, round to page 1; N comes back.
tm send-keys -t t / C-y 'carrer 30' Enter
wait_line 24 '^ Pàgina 2/2'
tm send-keys -t t n
wait_line 24 '^ Pàgina 1/2'
tm send-keys -t t N
wait_line 24 '^ Pàgina 2/2'

tm send-keys -t t Escape
wait_dead || fail "the preview did not end on Esc"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status"), not 0"
[ "$(sha256sum "$work/zazirivi.tmp")" = "$before" ] || fail "the print file changed"

# ---- the whole of a 120 x 40 terminal ----
tm kill-server
start SPA 120 40
wait_line 39 "^ Página 1/2   Línea 1-38/66   Columna 1-120/135   Filas $rows *\$"
wait_line 40 '^ F2 Destino  Ctrl\+F Buscar  F3 Siguiente  Ctrl\+G Página  Esc Salir *$'
wait_line 1 '^FINQUES MONTSERRAT {57}PÀGINA   1$'
wait_line 3 '^REBUT       ADREÇA {94}DUR\.$'
check_idle_cpu "120 x 40"

# Ctrl+F, F3 and Shift+F3 go from match to match across the pages.
tm send-keys -t t C-f
wait_text 'Buscar:'
tm send-keys -t t 'carrer 30' Enter
wait_line 39 '^ Página 1/2'
tm send-keys -t t F3
wait_line 39 '^ Página 2/2'
tm send-keys -t t S-F3
wait_line 39 '^ Página 1/2'
# A text in small letters without its accents: the tenant on page 2, highlighted on its row.
tm send-keys -t t C-f
wait_text 'Buscar:'
tm send-keys -t t C-y 'josep puigdomenech cavall' Enter
wait_line 39 '^ Página 2/2'
row=$(tm capture-pane -p -e -t t | grep 'CARRER 27 ')
[ "$(printf '%s' "$row" | sed 's/\x1b\[[0-9;]*m//g' | grep -c 'JOSEP PUIGDOMÈNECH ÇAVALL')" = 1 ] || fail "the tenant is not in view"
printf '%s' "$row" | grep -q $'\e\\[[0-9;]*mJOSEP PUIGDOMÈNECH ÇAVALL\e' || fail "the match is not highlighted: $row"
tm send-keys -t t C-f
wait_text 'Buscar:'
tm send-keys -t t C-y 'no hi es' Enter
wait_text 'No se ha encontrado el texto no hi es +Pulse una tecla'
tm send-keys -t t x
wait_gone 'No se ha encontrado'

# Ctrl+G: a page that exists, then one that does not.
tm send-keys -t t C-g
wait_text 'Ir a la página \(1-2\):'
tm send-keys -t t 2 Enter
wait_line 39 '^ Página 2/2   Línea 1-38/66'
tm send-keys -t t C-g
wait_text 'Ir a la página'
tm send-keys -t t 7 Enter
wait_text 'El listado no tiene la página 7 \(1-2\) +Pulse una tecla'
tm send-keys -t t x
wait_gone 'no tiene la página'

# The terminal grows: the preview follows it.
tm resize-window -t t -x 140 -y 45
wait_line 44 '^ Página 2/2   Línea 1-43/66   Columna 1-135/135'
wait_line 3 '^REBUT       ADREÇA {94}DUR\. {9}VENCIMENT$'
preview=$(screen_text | sed -n 1,43p)

# F2: the destination menu saves the listing as a PDF under the name it offers.
tm send-keys -t t F2
wait_text '¿Dónde quiere el listado\?'
for entry in '1\. Impresora' '2\. Fichero PDF' '3\. Fichero de texto' '4\. Hoja de cálculo \(\.xlsx\)' \
  '5\. CSV para hoja de cálculo'; do
  wait_text "$entry"
done
tm send-keys -t t Down Enter
wait_text 'Guardar como:'
wait_text "$work/listado\.pdf"
tm send-keys -t t Enter
wait_text "Listado guardado en $work/listado\.pdf +Páginas: 2"
tm send-keys -t t x
wait_gone 'Listado guardado'
# Page 2 of the PDF holds what the preview showed of page 2, line by line.
pdftotext -f 2 -l 2 -layout "$work/listado.pdf" - | tr -d '\f' | sed 's/  */ /g; s/^ //; s/ $//' | grep -v '^$' >"$work/pdf.txt"
printf '%s\n' "$preview" | sed 's/  */ /g; s/^ //; s/ $//' | grep -v '^$' >"$work/shown.txt"
diff "$work/shown.txt" "$work/pdf.txt" >/dev/null || { diff "$work/shown.txt" "$work/pdf.txt" | head; fail "the PDF differs from the preview"; }
# Saving again under the same name asks first; N keeps the file.
before=$(sha256sum <"$work/listado.pdf")
tm send-keys -t t F2
wait_text '¿Dónde quiere el listado\?'
tm send-keys -t t 2
wait_text 'Guardar como:'
tm send-keys -t t Enter
wait_text 'El fichero ya existe\. ¿Desea sustituirlo\? \(S/N\)'
tm send-keys -t t N
wait_gone 'ya existe'
[ "$(sha256sum <"$work/listado.pdf")" = "$before" ] || fail "the PDF was replaced without a yes"
tm send-keys -t t Escape
wait_dead || fail "the preview did not end on Esc"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status"), not 0"

# A malformed print file: the message in the operator's language, a key, exit code 0.
tm kill-server
print_file "DEVICE" "PAGE 66 " " 1 ,sense avanç"
start GLG
wait_line 10 '│ O ficheiro de impresión non é correcto na liña 3  Prema unha tecla │'
tm send-keys -t t x
wait_dead || fail "the message did not end on a key"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status"), not 0"

echo "zazirivi preview: all cases passed"
