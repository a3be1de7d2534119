#!/usr/bin/env bash
# The work and terminal files as someone else may have left them in the shared directories.
# Each of zazirivi.tmp, WinPush.tmp, Browse.tmp (work directory) and ARXCALC.TMP, Teclat.tmp,
# PortaRet.tmp (terminal directory) is replaced in turn by a symbolic link to a foreign file,
# a FIFO, a directory, a 5 GB sparse file and a file the operator cannot read; ORBICADE runs in
# a private tmux server (80 x 25) on the demo installation and the operator does what uses
# that file (a listing, F4, Alt+X, Insert, Ctrl+V / Ctrl+C). Every row: the foreign file is
# unchanged, nothing hangs (every step has a time limit), the program does what the operator
# asked or says the print file cannot be written, it ends with exit code 0 and gives the
# terminal back as it found it.
set -euo pipefail

build="${ORB_BINARY_DIR:?}"
src="${ORB_SOURCE_DIR:?}"
sock="orb-work-$$"
source "$(dirname "$0")/tmux_lib.sh"

bash "$src/demo/make-demo.sh" "$work/demo" "$build" >/dev/null 2>&1 || fail "demo installation"
inst=$work/demo/inst
tmp=$work/demo/tmp
term=$work/demo/term
out=$work/out
mkdir -p "$out"
printf '[Pantalla]\r\nSeleccio=1\r\nCol1=15011500000700070015\r\n[Sistema]\r\nData=20250315\r\nSortida=%s\r\nIdioma=CAT\r\n' \
  "$out/llistat.txt" >"$tmp/NuvoTerm.ini"
foreign=$work/foreign
printf 'a file of someone else\n' >"$foreign"
foreign_sum=$(sha256sum <"$foreign")

# The unreadable row: root reads every file, so the program then runs as an unprivileged user,
# who owns the installation (its data files are opened for writing) but not the file.
as_other=()
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    as_other=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    chmod 755 "$work"
    chown -R nobody "$work/demo" "$out"
  else
    as_other=(none)
  fi
fi

# Puts the kind of entry at the path.
make_entry() {
  case $1 in
    link) ln -s "$foreign" "$2" ;;
    fifo) mkfifo "$2" ;;
    directory) mkdir "$2" ;;
    sparse) truncate -s 5G "$2" ;;
    unreadable) printf 'not yours\n' >"$2"; chmod 000 "$2" ;;
  esac
}

start() {
  local who=()
  [ "$1" = unreadable ] && [ "${#as_other[@]}" -gt 0 ] && who=("${as_other[@]}")
  # The terminal's settings before and after the program: they must be the same.
  run_in_tmux "stty -g >'$work/stty.before'; (cd '$work' && ${who[*]:-} env ARXROOT='$inst/' ARXEXE='$work/demo/prog/' ARXTMP='$tmp/' '$build/ORBICADE'); st=\$?; stty -g >'$work/stty.after'; (exit \$st)"
}

fill() { keys C-y "$1" Tab C-y "$2" Tab C-y "$3" Tab C-y "$4" Tab C-y "$5" Enter; }

# ---- what the operator does with each file, and what must come of it ----
act_print() { # a listing; a print file that cannot be written is reported, no print program
  fill 010325 3 0 3 999
  wait_text 'Confirmeu'
  keys S Enter
  if [ "$1" = sparse ]; then
    for _ in $(seq 1 200); do [ -s "$out/llistat.txt" ] && break; sleep 0.05; done
    [ -s "$out/llistat.txt" ] || fail "no listing"
    wait_text 'tecla|TECLA'
    keys Enter
  else
    wait_text "NO ES POT ESCRIURE EL FITXER D'IMPRESSIÓ"
    [ -e "$out/llistat.txt" ] && fail "the print program ran"
    keys x
    wait_gone "NO ES POT ESCRIURE"
  fi
  wait_text 'Mes del llistat: 010325'
}
act_list() { # F4 shows the list; Esc takes it away and the screen is as it was before
  keys Tab
  sleep 0.3
  local before
  before=$(screen_text)
  keys F4
  wait_text 'Núm Adreça de la finca'
  keys Escape
  wait_gone 'Núm Adreça de la finca'
  for _ in $(seq 1 40); do [ "$(screen_text)" = "$before" ] && return 0; sleep 0.05; done
  fail "the screen is not as before the list"
}
act_pick() { # F4, a page down and a pick: the list works and the pick reaches the field
  keys Tab
  sleep 0.3
  keys F4
  wait_text 'Núm Adreça de la finca'
  keys PgDn
  sleep 0.5
  keys Down
  sleep 0.3
  local picked
  picked=$(screen_text | sed -n 6p | sed 's/║//g' | awk '{print $1}')
  [[ "$picked" =~ ^[0-9]{3}$ ]] || fail "no property on the highlighted line: $picked"
  keys Enter
  wait_gone 'Núm Adreça de la finca'
  wait_text "Des de la finca: +$((10#$picked)) +pis:"
}
act_calculator() { # Alt+X, 1 2 + 3 = F types 1500 into the field
  keys C-y M-x
  wait_line 24 '^│ {21}0  │'
  keys 1 2 + 3 =
  wait_line 24 '^│ {20}15  │'
  keys F
  wait_line 10 'Mes del llistat: 1500 '
}
act_insert() { # Insert at the start of the month: the 9 goes in before the date
  keys IC 9
  wait_line 10 'Mes del llistat: 9150325'
  keys IC
}
act_clipboard() { # Ctrl+V of whatever the file holds, then Ctrl+C, Ctrl+Y, Ctrl+V gives the date back
  keys C-v
  sleep 0.3
  keys C-y C-v
  sleep 0.3
  keys C-y
  wait_line 10 'Mes del llistat:        '
  keys C-y 1 5 0 3 2 5 Home C-c C-y
  wait_line 10 'Mes del llistat:        '
  keys C-v
  wait_line 10 'Mes del llistat: 150325'
}

rows=(
  "zazirivi.tmp $tmp act_print"
  "WinPush.tmp $tmp act_list"
  "Browse.tmp $tmp act_pick"
  "ARXCALC.TMP $term act_calculator"
  "Teclat.tmp $term act_insert"
  "PortaRet.tmp $term act_clipboard"
)
for row in "${rows[@]}"; do
  read -r name dir action <<<"$row"
  for kind in link fifo directory sparse unreadable; do
    if [ "$kind" = unreadable ] && [ "${as_other[*]:-}" = none ]; then
      echo "SKIP $name $kind: running as root without setpriv or the user nobody"
      continue
    fi
    echo "---- $name: $kind"
    rm -f "$out/llistat.txt" "$tmp/WinPush.tmp" "$tmp/Browse.tmp" "$term"/*
    make_entry "$kind" "$dir/$name"
    start "$kind"
    wait_text 'Mes del llistat: 150325'
    "$action" "$kind"
    keys Escape
    sleep 0.3
    keys Escape
    wait_dead || fail "$name $kind: the program did not end"
    [ "$(cat "$work/status")" = 0 ] || fail "$name $kind: exit status $(cat "$work/status")"
    [ "$(sha256sum <"$foreign")" = "$foreign_sum" ] || fail "$name $kind: the foreign file changed"
    cmp -s "$work/stty.before" "$work/stty.after" || fail "$name $kind: terminal settings not restored"
    [ "$(tm display -p -t t '#{alternate_on}')" = 0 ] || fail "$name $kind: still on the program's screen"
    tm kill-server
    chmod -R u+rwx "$dir/$name" 2>/dev/null || true
    rm -rf "${dir:?}/$name"
  done
done

echo "PASS"
