#!/usr/bin/env bash
# The database server stops in the middle of a listing. The program reaches the server through
# a slow link (tests/e2e/slowlink_main.cpp holds each request 300 ms and logs it), and the
# server is stopped once the listing's first two requests (the first properties, the first
# flats) have gone through: the demo's few thousand flats need more. The listing ends with
# the read-failure message naming the file and the status, the program goes on and ends with
# exit code 0; with the server back, `recman check` passes on both files and the next run
# gives the whole listing again.
set -euo pipefail

build="${ORB_BINARY_DIR:?}"
src="${ORB_SOURCE_DIR:?}"
sock="orb-stop-$$"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/server_lib.sh"
link=
extra_cleanup() {
  [ -z "$link" ] || kill "$link" 2>/dev/null || true
  server_cleanup
}

# The whole listing on local files, for comparison.
start
listing "$work/local.tmp" 010325 1 0 999 999
end_program
all=$(details "$work/local.tmp")

move_to_server FinquesV finques
move_to_server DepartaV departa
# The slow link on a free loopback port; the installation reaches the server through it.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  link_port=$((20000 + RANDOM % 40000))
  "$build/slowlink" "$link_port" "$pg_port" 300 >>"$work/link.out" 2>&1 &
  link=$!
  for _ in $(seq 1 40); do grep -q ready "$work/link.out" && break; sleep 0.05; done
  grep -q ready "$work/link.out" && break
  kill "$link" 2>/dev/null || true; wait "$link" 2>/dev/null || true; link=
done
[ -n "$link" ] || fail "the slow link did not start"
conn_link="host=127.0.0.1 port=$link_port dbname=recman user=$pg_user"
locator "$conn_link" finques >"$inst/DADES/FinquesV.dat"
locator "$conn_link" departa >"$inst/DADES/DepartaV.dat"

# ---- the server stops while the listing runs ----
start
wait_text 'Mes del llistat'
rm -f "$work/llistat.txt"
fill 010325 1 0 999 999
wait_text 'Confirmeu el llistat'
before=$(grep -c request "$work/link.out" || true)
keys S Enter
for _ in $(seq 1 200); do
  [ "$(grep -c request "$work/link.out" || true)" -ge $((before + 2)) ] && break
  sleep 0.05
done
sleep 0.2 # the answers to those requests arrive and their lines are written
cluster pause || fail "the server did not stop"
wait_text 'NO ES POT ACCEDIR AL FITXER .*(FinquesV|DepartaV) \(95\)'
keys x
# The cut listing is not handed to the print program: the form comes back without it.
wait_gone 'NO ES POT ACCEDIR'
sleep 1
[ -f "$work/llistat.txt" ] && fail "the print program was started on the cut listing"
cp "$tmp/zazirivi.tmp" "$work/cut.tmp"
cut=$(details "$work/cut.tmp")
echo "the listing stopped after $cut of $all detail lines"
[ "$cut" -lt "$all" ] || fail "the listing was whole ($cut lines): the stop came too late"
# What was listed is the start of the whole listing, line for line.
lines=$(wc -l <"$work/cut.tmp")
head -n "$((lines - 1))" "$work/local.tmp" | cmp -s - <(head -n "$((lines - 1))" "$work/cut.tmp") ||
  fail "the lines listed before the stop differ from the whole listing"
end_program

# ---- the server is back: nothing committed is lost, and the next run works ----
cluster resume || fail "the server did not start again"
for f in FinquesV DepartaV; do
  "$build/recman" check "$inst/DADES/$f.dat" >"$work/check.out" 2>&1 || fail "recman check $f: $(cat "$work/check.out")"
done
start
listing "$work/again.tmp" 010325 1 0 999 999
end_program
cmp -s "$work/local.tmp" "$work/again.tmp" || fail "the listing after the restart differs"
echo "PASS"
