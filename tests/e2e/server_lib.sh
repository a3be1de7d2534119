# Shared by the end-to-end scripts of server files: a throwaway database cluster of the script
# (stopped and removed at exit), the demo installation, and the ORBICADE driving of
# orbicade_test.sh. Source it after tmux_lib.sh; set `build` and `src` first.

pgenv="$work/pg.env"
cluster() { bash "$src/tests/recman/pg_cluster.sh" "$1" "$pgenv"; }
holder=
server_cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  cluster stop >/dev/null 2>&1 || true
}
extra_cleanup() { server_cleanup; }

cluster start >/dev/null || fail "the database cluster did not start"
pg_socket=$(sed -n 's/^socket=//p' "$pgenv")
pg_port=$(sed -n 's/^port=//p' "$pgenv")
pg_user=$(sed -n 's/^user=//p' "$pgenv")
conn_socket="host=$pg_socket port=$pg_port dbname=recman user=$pg_user"
conn_tcp="host=127.0.0.1 port=$pg_port dbname=recman user=$pg_user"

bash "$src/demo/make-demo.sh" "$work/demo" "$build" >/dev/null 2>&1 || fail "demo installation"
inst=$work/demo/inst
tmp=$work/demo/tmp
owner=$("$build/orbicade-gendata" owner)

# A fixed working date, and the print program writing a text file instead of the preview.
terminal() {
  printf '[Pantalla]\r\nSeleccio=1\r\nCol1=15011500000700070015\r\n[Sistema]\r\nData=20250315\r\nSortida=%s\r\nIdioma=%s\r\n' \
    "$work/llistat.txt" "${1:-}" | iconv -f UTF-8 -t CP850 >"$tmp/NuvoTerm.ini"
}
terminal CAT

# ORBICADE on an installation root (the demo's by default).
start() {
  run_in_tmux "cd '$work' && env ARXROOT='${1:-$inst}/' ARXEXE='$work/demo/prog/' ARXTMP='$tmp/' '$build/ORBICADE'"
}
fill() {
  keys C-y "$1" Tab C-y "$2" Tab C-y "$3" Tab C-y "$4" Tab C-y "$5" Enter
}
wait_listing() {
  for _ in $(seq 1 400); do
    [ -f "$work/llistat.txt" ] && break
    sleep 0.05
  done
  [ -f "$work/llistat.txt" ] || fail "the print program wrote nothing"
  for _ in $(seq 1 400); do
    flat_screen | grep -qE 'Mes del (llistat|listado):' && return 0
    flat_screen | grep -qE 'tecla|TECLA' && keys Enter
    sleep 0.05
  done
  fail "the form did not come back after the print program"
}
# Runs one listing (month, range) in a running ORBICADE and keeps its print file as $1.
listing() {
  local keep=$1
  shift
  rm -f "$work/llistat.txt"
  wait_text 'Mes del llistat'
  fill "$@"
  wait_text 'Confirmeu el llistat'
  keys S Enter
  wait_listing
  cp "$tmp/zazirivi.tmp" "$keep"
}
# Detail lines of a print file (receipt items at column 1).
details() { iconv -f CP850 -t UTF-8 "$1" | tr -d '\r' | grep -cE '^ 1 ,[0-9]{6}, 0 $' || true; }
end_program() {
  keys Escape Escape
  wait_dead || fail "the program did not end"
  [ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
  tm kill-server
}
# Moves a data file of the demo to the server (table given), checking what recman says.
move_to_server() {
  local file=$1 table=$2 conn=${3:-$conn_socket}
  "$build/recman" move "$inst/DADES/$file.dat" "$conn" --table "$table" --owner "$owner" >"$work/move.out" 2>&1 ||
    fail "recman move $file: $(cat "$work/move.out")"
  grep -q 'records moved to the server' "$work/move.out" || fail "recman move $file: $(cat "$work/move.out")"
  head -1 "$inst/DADES/$file.dat" | grep -qx 'recman-server 1' || fail "$file.dat is not a server file"
}
# A locator for a table of this server.
locator() { printf 'recman-server 1\nconnect = %s\ntable = %s\n' "$1" "$2"; }
