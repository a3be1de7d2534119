#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests and benchmarks of the record manager's server
# files. Nothing here relies on a server started by hand.
#
#   pg_cluster.sh start ENVFILE   initdb into a new temporary directory, start the server with
#                                 its socket in that directory and on a free loopback port,
#                                 create the database "recman"; ENVFILE receives the lines
#                                 dir=, socket=, port=, user=, database=
#   pg_cluster.sh stop ENVFILE    stop the server and remove its directory and ENVFILE
#   pg_cluster.sh pause ENVFILE   stop the server (fast shutdown: clients are cut off), keep it
#   pg_cluster.sh resume ENVFILE  start it again on the same port
#
# As root (CI) the cluster runs as the unprivileged user "postgres" that Debian's package
# creates (initdb refuses root); otherwise as the calling user. Durability is off: the data
# is thrown away at the end. PG_CLUSTER_OPTIONS adds server settings ("-c shared_buffers=1GB").
set -euo pipefail

command=${1:?start or stop}
envfile=${2:?the environment file}

bindir() {
  local d
  if command -v pg_config >/dev/null && d=$(pg_config --bindir 2>/dev/null) && [ -x "$d/initdb" ]; then
    echo "$d"
    return
  fi
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  [ -n "$d" ] && [ -x "$d/initdb" ] || { echo "pg_cluster: initdb not found (install postgresql)" >&2; exit 1; }
  echo "$d"
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop() {
  [ -f "$envfile" ] || return 0
  local dir
  dir=$(sed -n 's/^dir=//p' "$envfile")
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    as_owner "$(bindir)/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  [ -n "$dir" ] && rm -rf "$dir"
  rm -f "$envfile"
}

case "$command" in
start)
  stop # a cluster left by an interrupted run goes first
  bin=$(bindir)
  dir=$(mktemp -d /tmp/recman-pg-XXXXXX)
  user=$(id -un)
  if [ "$(id -u)" -eq 0 ]; then
    getent passwd postgres >/dev/null || { echo "pg_cluster: no user postgres" >&2; exit 1; }
    chown postgres: "$dir"
    user=postgres
  fi
  chmod 0755 "$dir"
  as_owner "$bin/initdb" -D "$dir/data" -A trust -U "$user" -E UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
  started=
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 40000))
    if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
      -o "-k $dir -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 ${PG_CLUSTER_OPTIONS:-}" \
      >/dev/null 2>&1; then
      started=1
      break
    fi
  done
  if [ -z "$started" ]; then
    cat "$dir/server.log" >&2 || true
    rm -rf "$dir"
    exit 1
  fi
  printf 'dir=%s\nsocket=%s\nport=%s\nuser=%s\ndatabase=recman\noptions=%s\n' "$dir" "$dir" "$port" "$user" "${PG_CLUSTER_OPTIONS:-}" >"$envfile"
  "$bin/psql" -X -q -h "$dir" -p "$port" -U "$user" -d postgres -c 'CREATE DATABASE recman' >/dev/null
  echo "cluster on port $port, socket in $dir"
  ;;
stop)
  stop
  ;;
pause | resume)
  dir=$(sed -n 's/^dir=//p' "$envfile")
  port=$(sed -n 's/^port=//p' "$envfile")
  options=$(sed -n 's/^options=//p' "$envfile")
  [ -d "$dir/data" ] || { echo "pg_cluster: no cluster in $envfile" >&2; exit 1; }
  if [ "$command" = pause ]; then
    as_owner "$(bindir)/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  else
    as_owner "$(bindir)/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
      -o "-k $dir -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 $options" >/dev/null
  fi
  ;;
*)
  echo "pg_cluster: start, stop, pause or resume" >&2
  exit 2
  ;;
esac
