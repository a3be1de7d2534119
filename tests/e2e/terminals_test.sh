#!/usr/bin/env bash
# The terminals offices use. Keys: for each common terminal type, the bytes its terminfo entry
# names for F1, F4, Home, End, Ctrl+Home, Ctrl+End, Shift+Tab, PgDn (the rxvt forms where the
# rxvt entries lack them) and ESC x for Alt+X are typed into a program built from the console
# code, running with that TERM in tmux; the screen shows what arrived (F1 opens the help). An
# unknown escape sequence types nothing. On the real program with rxvt's sequences, Ctrl+Home
# blanks a field and Alt+X opens the calculator.
# Refusals: a type the system does not know, an empty TERM, `dumb` and a hard-copy type end
# the program at once with a message saying why and what to do, in the session language, the
# terminal untouched and type-ahead left for the shell.
# A Latin-1 terminal (a pseudo-terminal relay converting ISO-8859-1 to what tmux shows) gets
# the same screens as a UTF-8 one: accented letters and box lines in their columns.
# Slow links: F1 split into ESC and "OP" 60 ms apart still opens the help.
# Small windows: an 80 x 24 terminal that honours the resize request reaches the form; one
# that does not gets the notice telling how to enlarge it.
set -euo pipefail

build="${ORB_BINARY_DIR:?}"
src="${ORB_SOURCE_DIR:?}"
demo=$build/helpdemo
bin=$build/ORBICADE
relay=$build/termrelay
for b in "$demo" "$bin" "$relay"; do [ -x "$b" ] || { echo "missing $b"; exit 1; }; done

sock="orb-terminals-$$"
source "$(dirname "$0")/tmux_lib.sh"

# ---- installation: the form of the forms test, a help file, a session, a terminal ----
mkdir -p "$work/root/FORMS" "$work/root/LOCALE" "$work/root/ddf" "$work/root/DADES" \
  "$work/root/AJUDA" "$work/tmp" "$work/term"
cp "$src/tests/forms/fixtures/ORBICADE.APN" "$work/root/FORMS/"
cp "$src/demo/ddf/FinquesV.xdf" "$src/demo/ddf/DepartaV.xdf" "$work/root/ddf/"
for i in $(seq 1 20); do
  LC_ALL=C printf '%-78s\r\n' "$(LC_ALL=C printf 'L\xa1nia %02d: pla\x87a, m\x82s, \xb7ngel' "$i")"
done >"$work/root/AJUDA/MENU01.HLP"
# The title carries accented capitals, the middle dot and the euro sign (CP850 bytes).
printf '[Menu]\r\nTitol=Venciment \xb7\x80\x90\xd6\xe3\xe9\xfa \xd5\r\nNomMenu=\r\n' >"$work/tmp/Sessio.ini"
session_language() {
  printf '[Pantalla]\r\nSeleccio=1\r\nCol1=15011500000700070015\r\n[Sistema]\r\nData=20240315\r\nIdioma=%s\r\n' \
    "$1" >"$work/tmp/NuvoTerm.ini"
}
session_language CAT
env_of_program="ARXROOT='$work/root/' ARXTMP='$work/tmp/' ARXTERM='$work/term/'"

# Starts a command line in session "t" of the given size; its status lands in "$work/status".
start_sized() { # rows, command line
  tm kill-server 2>/dev/null || true
  run_in_tmux "$2" "$1"
}
send_hex() { tm send-keys -t t -H $1; }

# ---- keys of each terminal type ----

# The bytes (hexadecimal) a type sends for a terminfo key capability: its entry's, else the
# documented rxvt form for the rxvt family, else nothing (the type has no such key).
key_bytes() { # type, capability
  local hex
  hex=$(tput -T "$1" "$2" 2>/dev/null | od -An -tx1 | xargs) || hex=
  if [ -z "$hex" ]; then
    case "$1:$2" in
      rxvt*:kHOM5) hex="1b 5b 37 5e" ;;
      rxvt*:kEND5) hex="1b 5b 38 5e" ;;
    esac
  fi
  echo "$hex"
}

# capability | what row 24 of the program shows for the key (key text in hexadecimal, then
# the modifiers: Alt 2, Ctrl 8, Shift 16, then the key code every screen reads for it)
key_table=(
  "kf4|tecla 00 3e mod 0 codi 3e00"
  "khome|tecla 00 47 mod 0 codi 4700"
  "kend|tecla 00 4f mod 0 codi 4f00"
  "kHOM5|tecla 00 47 mod 8 codi 7700"
  "kEND5|tecla 00 4f mod 8 codi 7500"
  "kcbt|tecla 00 0f mod 16 codi 0f00"
  "knp|tecla 00 51 mod 0 codi 5100"
)
types=(xterm xterm-256color tmux-256color screen screen-256color konsole gnome alacritty st
  putty linux vt220 vt100 rxvt rxvt-unicode rxvt-unicode-256color)

for type in "${types[@]}"; do
  infocmp "$type" >/dev/null 2>&1 || fail "the system lacks the terminal type $type"
  start_sized 25 "env TERM=$type $env_of_program '$demo' MENU01"
  wait_line 2 '^Benvinguts: Àngel'
  sent=
  # F1 opens the help; Esc closes it.
  f1=$(key_bytes "$type" kf1)
  send_hex "$f1"
  wait_line 4 '^╔═{78}╗$'
  wait_line 5 '^║ Línia 01: plaça, més, Àngel'
  send_hex 1b
  wait_line 4 '^Fila 04 │'
  sent+=" kf1"
  for row in "${key_table[@]}"; do
    cap=${row%%|*}
    want=${row#*|}
    hex=$(key_bytes "$type" "$cap")
    [ -n "$hex" ] || continue
    send_hex "$hex"
    wait_line 24 "^$want *\$"
    sent+=" $cap"
  done
  # Alt+X: Meta sends Escape.
  send_hex "1b 78"
  wait_line 24 '^tecla 00 2d mod 2 codi 2d00 *$'
  # An escape sequence no terminal type defines is dropped whole; the next key arrives alone.
  send_hex "1b 5b 39 39 7a"
  send_hex 61
  wait_line 24 '^tecla 61 mod 0 codi 0061 *$'
  echo "$type:$sent, Alt+X, unknown sequence"
  send_hex 71
  wait_dead || fail "$type: the program did not end on Q"
done

# ---- the real program with the sequences of rxvt-unicode ----
start_sized 25 "env TERM=rxvt-unicode $env_of_program '$bin'"
wait_line 10 '^ {19}║   Mes del llistat: 150324  +║$'
wait_cursor "10 41"
send_hex "1b 5b 37 5e" # Ctrl+Home blanks the field
wait_line 10 '^ {19}║   Mes del llistat: {8}  +║$'
send_hex "31 35 30 33 32 34 1b 5b 37 7e" # typed again, then Home
wait_cursor "10 41"
send_hex "1b 78" # Alt+X: the calculator
wait_line 24 '^│ {21}0  │'
send_hex 1b
wait_line 25 '^ *$'
send_hex "09" # Tab to the property, Shift+Tab back
wait_cursor "12 41"
send_hex "1b 5b 5a"
wait_cursor "10 41"
send_hex 1b
wait_dead || fail "rxvt-unicode: Esc on the first field did not end the program"
[ "$(cat "$work/status")" = 0 ] || fail "rxvt-unicode: exit status $(cat "$work/status")"

# The print program's preview with the same sequences: Ctrl+End the last page, Ctrl+Home the first.
mkdir -p "$work/rxvt"
printf 'DEVICE\r\nPAGE 66 \r\n 1 ,PRIMERA, 1 \r\nPAGE 66 \r\n 1 ,SEGONA, 1 \r\n' >"$work/rxvt/zazirivi.tmp"
printf '[Sistema]\r\nIdioma=CAT\r\nSortida=\r\n' >"$work/rxvt/NuvoTerm.ini"
start_sized 25 "env TERM=rxvt-unicode $env_of_program ARXTMP=$work/rxvt/ ARXROOT=$work/rxvt/ '$build/ZAZIRIVI'"
wait_line 24 '^ Pàgina 1/2 '
send_hex "1b 5b 38 5e"
wait_line 24 '^ Pàgina 2/2 '
wait_line 1 '^SEGONA'
send_hex "1b 5b 37 5e"
wait_line 24 '^ Pàgina 1/2 '
send_hex 1b
wait_dead || fail "rxvt-unicode: Esc did not end the preview"

# ---- terminal types the program cannot use ----
# Keys typed ahead stay for the shell, the terminal's modes are as before, the status is 0.
refusal_case() { # TERM value, expected message (extended regular expression)
  start_sized 25 "sleep 0.5; a=\$(stty -g); env TERM='$1' $env_of_program '$bin'; echo \"status=\$?\"; \
[ \"\$a\" = \"\$(stty -g)\" ] && echo modes-kept; read -r -t 5 typed; echo \"typed=\$typed\"; sleep 30"
  keys 'abc' Enter
  wait_text "typed=abc"
  # Wrapped lines joined again: the message is longer than a row.
  tm capture-pane -p -J -t t | grep -qE -- "$2" || fail "TERM='$1': no message $2"
  flat_screen | grep -q 'status=0' || fail "TERM='$1': exit status not 0"
  flat_screen | grep -q 'modes-kept' || fail "TERM='$1': the terminal's modes changed"
}
refusal_case foot 'ORBICADE: El sistema no coneix el tipus de terminal «foot»\. Instal·leu-ne la descripció \(el paquet ncurses-term, per exemple\) o engegueu el programa amb TERM=xterm-256color\.'
refusal_case '' 'ORBICADE: No s.ha indicat el tipus de terminal \(TERM és buida\)'
refusal_case dumb 'ORBICADE: El terminal «dumb» no pot situar el cursor: el formulari no s.hi pot mostrar\.'
refusal_case tty33 'ORBICADE: El terminal «tty33» no pot situar el cursor' # a hard-copy type
session_language SPA
refusal_case xterm-kitty-absent 'ORBICADE: El sistema no conoce el tipo de terminal «xterm-kitty-absent»\. Instale su descripción'
refusal_case dumb 'ORBICADE: El terminal «dumb» no puede situar el cursor'
session_language CAT

# ---- a Latin-1 terminal ----
# The locale is made for the test: a fresh machine need not have it.
locales=$work/locales
mkdir -p "$locales"
localedef -i ca_ES -f ISO-8859-1 "$locales/ca_ES.ISO-8859-1" >/dev/null 2>&1 ||
  [ -e "$locales/ca_ES.ISO-8859-1/LC_CTYPE" ] || fail "localedef could not make ca_ES.ISO-8859-1"
latin1="LOCPATH='$locales' LC_ALL=ca_ES.ISO-8859-1"

# The screen as the terminal shows it: characters of the line-drawing set (between SO and SI
# in tmux's capture) become the lines they stand for, attributes are dropped, double lines
# count as single ones (the line-drawing set has no double lines) and the euro sign as the
# E that stands for it where the character set lacks it.
shown_screen() {
  tm capture-pane -p -e -t t | perl -0777 -CSD -Mutf8 -pe '
    s/\e\[[0-9;:]*m//g;
    s/\x0e([^\x0f]*)\x0f?/ my $s = $1; $s =~ tr{qxlkmjtuvwn+,\-.0a~}{─│┌┐└┘├┤┴┬┼→←↑↓█▒·}; $s /ge;
    tr{═║╔╗╚╝╠╣╩╦╬►◄▲▼░▓▄▀■€}{─│┌┐└┘├┤┴┬┼→←↑↓▒▒███E};'
}
# Shows the same screens in UTF-8 and in Latin-1 and compares them.
compare_screens() { # what, program, keys before the comparison (hex), row and text to wait for
  local utf8 latin
  start_sized 25 "env TERM=tmux-256color $env_of_program $2"
  wait_line "$4" "$5"
  [ -z "$3" ] || send_hex "$3"
  sleep 0.5
  utf8=$(shown_screen)
  start_sized 25 "env TERM=tmux-256color $latin1 $env_of_program '$relay' --charset ISO-8859-1 -- $2"
  wait_line "$4" "$5"
  [ -z "$3" ] || send_hex "$3"
  sleep 0.5
  latin=$(shown_screen)
  [ "$utf8" = "$latin" ] || {
    diff <(echo "$utf8") <(echo "$latin") || true
    fail "$1: the Latin-1 screen differs from the UTF-8 one"
  }
  echo "$1: the Latin-1 screen is the UTF-8 one"
}
compare_screens "help over the background" "$demo MENU01" "1b 4f 50" 2 '^Benvinguts: Àngel'
# The preview of the print program: accented text and a status row with accented words.
mkdir -p "$work/print"
printf 'DEVICE\r\nPAGE 66 \r\n 1 ,FINQUES ÀÇÉÍÒÚ·, 1 \r\n 5 ,CARRER DE LA PLAÇA, 1 \r\n' |
  iconv -f UTF-8 -t CP850 >"$work/print/zazirivi.tmp"
printf '[Sistema]\r\nIdioma=CAT\r\nSortida=\r\n' >"$work/print/NuvoTerm.ini"
compare_screens "preview" "env ARXTMP=$work/print/ ARXROOT=$work/print/ $build/ZAZIRIVI" "" 24 '^ Pàgina 1/1'
compare_screens "parameter form" "$bin" "" 10 'Mes del llistat: 150324'
# The comparison saw the accented title and the lines in place.
line 1 | grep -qE '^ +Venciment ÀÇÉÍÒÚ· E *$' || fail "the Latin-1 title: $(line 1)"
shown_screen | sed -n 8p | grep -qE '^ {19}┌─{40}┐$' || fail "the Latin-1 frame: $(shown_screen | sed -n 8p)"
# Keys typed on the Latin-1 terminal arrive as their characters.
start_sized 25 "env TERM=tmux-256color $latin1 $env_of_program '$relay' --charset ISO-8859-1 -- '$demo' MENU01"
wait_line 2 '^Benvinguts: Àngel'
keys é
wait_line 24 '^tecla 82 mod 0 codi 0082 *$'
keys ç
wait_line 24 '^tecla 87 mod 0 codi 0087 *$'
# A refusal is written in the terminal's character set too.
start_sized 25 "env $latin1 '$relay' --charset ISO-8859-1 -- env TERM=foot $env_of_program '$bin'; sleep 30"
for _ in $(seq 1 100); do
  tm capture-pane -p -J -t t | grep -q 'xterm-256color' && break
  sleep 0.05
done
tm capture-pane -p -J -t t | grep -q '^ORBICADE: El sistema no coneix el tipus de terminal «foot»\. Instal·leu-ne la descripció' ||
  fail "the Latin-1 refusal"

# ---- slow links: a key's sequence split in two ----
feed=$work/feed
mkfifo "$feed"
split_f1() { # extra environment; then the expected effect is checked by the caller
  start_sized 25 "env TERM=tmux-256color $1 $env_of_program '$relay' --feed '$feed' -- '$demo' MENU01"
  wait_line 2 '^Benvinguts: Àngel'
  echo "1b +60 4f 50" >"$feed"
}
split_f1 ""
wait_line 4 '^╔═{78}╗$'
# With a shorter delay set by the user, the pieces are Esc and two letters.
split_f1 ESCDELAY=25
wait_line 24 '^tecla 50 mod 0 codi 0050 *$'
line 4 | grep -q '^Fila 04' || fail "ESCDELAY=25: the help opened"

# ---- a window of 80 x 24 ----
# A terminal that honours the resize request becomes 80 x 25 and shows the form.
start_sized 24 "env TERM=tmux-256color $env_of_program '$relay' --resize -- '$bin'"
wait_line 10 '^ {19}║   Mes del llistat: 150324  +║$'
[ "$(tm display -p -t t '#{window_height}')" = 25 ] || fail "the window was not resized"
# One that does not (tmux) gets the notice, which says how to enlarge it; enlarged, the form.
start_sized 24 "env TERM=tmux-256color $env_of_program '$bin'"
wait_line 1 '^El terminal ha de tenir almenys 80 columnes i 25 files\.$'
wait_line 2 '^Ara en té 80 x 24\.$'
wait_line 4 '^Engrandiu la finestra: estireu-ne una vora, maximitzeu-la o reduïu la lletra\.$'
wait_line 5 "^Dins de tmux o screen, amagueu-ne també la línia d'estat\.$"
tm resize-window -t t -x 80 -y 25
wait_line 10 '^ {19}║   Mes del llistat: 150324  +║$'
keys Escape
wait_dead || fail "the program did not end on Esc"

echo "PASS"
