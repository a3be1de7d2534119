#!/usr/bin/env bash
# The whole program with both data files on a database server (a cluster this script starts
# and removes), as an operator uses it in tmux: the print file of a listing equals the one
# made from the same records on local files, on this installation (Unix socket) and on a
# second installation root reaching the server over TCP (another machine); a record that
# another client holds is read past; a file held exclusively by another client delays the
# start until it is let go.
set -euo pipefail

build="${ORB_BINARY_DIR:?}"
src="${ORB_SOURCE_DIR:?}"
sock="orb-srv-$$"
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/server_lib.sh"

# ---- the listing on local files ----
start
listing "$work/local.tmp" 010325 1 0 999 999
end_program
all=$(details "$work/local.tmp")
[ "$all" -gt 100 ] || fail "only $all detail lines in the local listing"

# ---- both files moved to the server: the same print file ----
move_to_server FinquesV finques
move_to_server DepartaV departa
[ -f "$inst/DADES/FinquesV.dat.local" ] && [ -f "$inst/DADES/DepartaV.dat.local" ] || fail "no backups kept"
start
listing "$work/server.tmp" 010325 1 0 999 999
cmp -s "$work/local.tmp" "$work/server.tmp" || fail "the print file differs from the local one: $(diff <(tr -d '\r' <"$work/local.tmp") <(tr -d '\r' <"$work/server.tmp") | head -5)"
# A listing of one property as well.
listing "$work/server3.tmp" 010325 3 0 3 999
end_program

# ---- another installation root (another machine): the same files over TCP ----
inst2=$work/inst2
cp -r "$inst" "$inst2"
rm -f "$inst2"/DADES/*.local "$inst2"/DADES/*.lck
locator "$conn_tcp" finques >"$inst2/DADES/FinquesV.dat"
locator "$conn_tcp" departa >"$inst2/DADES/DepartaV.dat"
start "$inst2"
listing "$work/other.tmp" 010325 1 0 999 999
end_program
cmp -s "$work/local.tmp" "$work/other.tmp" || fail "the other machine's print file differs"

# ---- a record held by a client of the other machine is read past ----
"$build/recman" lock "$inst2/DADES/FinquesV.dat" --owner "$owner" --key 0:hex:8083 --hold 60 >"$work/lock.out" 2>&1 &
holder=$!
for _ in $(seq 1 200); do grep -q locked "$work/lock.out" && break; sleep 0.05; done
grep -q locked "$work/lock.out" || fail "the lock holder: $(cat "$work/lock.out")"
start
listing "$work/held.tmp" 010325 3 0 3 999
cmp -s "$work/server3.tmp" "$work/held.tmp" || fail "property 3 was not listed while its record was held"
end_program
kill "$holder"; wait "$holder" 2>/dev/null || true; holder=

# ---- the flats file held exclusively by the other machine: the start waits for it ----
"$build/recman" lock "$inst2/DADES/DepartaV.dat" --owner "$owner" --exclusive --hold 4 >"$work/lock.out" 2>&1 &
holder=$!
for _ in $(seq 1 200); do grep -q locked "$work/lock.out" && break; sleep 0.05; done
grep -q locked "$work/lock.out" || fail "the exclusive holder: $(cat "$work/lock.out")"
start
sleep 2
flat_screen | grep -q 'Mes del llistat' && fail "the form showed while the flats file was held"
wait_text 'Mes del llistat'
wait "$holder" 2>/dev/null || true; holder=
end_program

# ---- the server's copies are sound ----
for f in FinquesV DepartaV; do
  "$build/recman" check "$inst/DADES/$f.dat" >"$work/check.out" 2>&1 || fail "recman check $f: $(cat "$work/check.out")"
done
echo "PASS"
