#!/usr/bin/env bash
# A full disk under the files the programs write: the print file (ORBICADE in a private tmux
# server on the demo installation), ZAZIRIVI's PDF and text output, and recman load and dump.
# The disk is a small tmpfs filled up, where mounting works (as root), and a file size limit
# (RLIMIT_FSIZE, with SIGXFSZ ignored), which works everywhere; ORB_FULLDISK_MODE=tmpfs or
# fsize runs one of them. Every time: the operator is told the file cannot be written, nothing
# says it was saved, no cut file is left that looks whole, the programs end normally.
set -euo pipefail

build="${ORB_BINARY_DIR:?}"
src="${ORB_SOURCE_DIR:?}"
sock="orb-full-$$"
source "$(dirname "$0")/tmux_lib.sh"
mounted=
extra_cleanup() { [ -z "$mounted" ] || umount -l "$mounted"; }

bash "$src/demo/make-demo.sh" "$work/demo" "$build" >/dev/null 2>&1 || fail "demo installation"
inst=$work/demo/inst
owner=$("$build/orbicade-gendata" owner)

# The beeps of the program's window are counted in a file.
cat >>"$work/tmux.conf" <<CONF
set -g monitor-bell on
set -g bell-action any
set-hook -g alert-bell 'run-shell "echo bell >>$work/bells"'
CONF

modes=${ORB_FULLDISK_MODE:-tmpfs fsize}
for mode in $modes; do
  full=$work/full-$mode
  mkdir -p "$full" "$work/out"
  if [ "$mode" = tmpfs ]; then
    if ! mount -t tmpfs -o size=1m tmpfs "$full" 2>/dev/null; then
      [ -n "${ORB_FULLDISK_MODE:-}" ] && fail "cannot mount a tmpfs"
      echo "SKIP tmpfs: mounting is not allowed here (the file size limit stands in)"
      continue
    fi
    mounted=$full
  fi
  echo "full disk: $mode"
  rm -rf "$work/out" "$work/bells" && mkdir -p "$work/out"
  # Run before every command that writes to the full disk; in tmpfs mode the disk is full.
  if [ "$mode" = fsize ]; then limit="ulimit -f 64; trap '' XFSZ;"; else limit=""; fi

  # What goes on the disk before it fills up: a work directory and a data file for recman load.
  wdir=$full/tmp
  mkdir -p "$wdir"
  cp "$work/demo/tmp/Sessio.ini" "$wdir/"
  printf '[Pantalla]\r\nSeleccio=1\r\nCol1=15011500000700070015\r\n[Sistema]\r\nData=20250315\r\nSortida=%s\r\nIdioma=CAT\r\n' \
    "$work/out/llistat.txt" >"$wdir/NuvoTerm.ini"
  "$build/recman" dict "$full/big.xdf" --record 64 --key 57:8 >/dev/null
  "$build/recman" create "$full/big.dat" "$full/big.xdf"
  if [ "$mode" = tmpfs ]; then
    dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null || true
    touch "$full/probe" && ! printf x >>"$full/probe" 2>/dev/null || fail "the tmpfs is not full"
  fi

  # ---- the print file: message, a beep, no print program, no cut print file ----
  run_in_tmux "$limit cd '$work' && env ARXROOT='$inst/' ARXEXE='$work/demo/prog/' ARXTMP='$wdir/' '$build/ORBICADE'"
  wait_text 'Mes del llistat'
  keys C-y 010325 Tab C-y 1 Tab C-y 0 Tab C-y 999 Tab C-y 999 Enter
  wait_text 'Confirmeu'
  keys S Enter
  wait_text "NO ES POT ESCRIURE EL FITXER D'IMPRESSIÓ"
  for _ in $(seq 1 40); do [ -s "$work/bells" ] && break; sleep 0.05; done
  [ -s "$work/bells" ] || fail "no beep"
  [ -e "$work/out/llistat.txt" ] && fail "the print program ran on a cut print file"
  [ -s "$wdir/zazirivi.tmp" ] && fail "a cut print file was left: $(wc -c <"$wdir/zazirivi.tmp") bytes"
  keys x
  wait_gone "NO ES POT ESCRIURE"
  wait_text 'Mes del llistat: 010325'
  keys Escape Escape
  wait_dead || fail "ORBICADE did not end"
  [ "$(cat "$work/status")" = 0 ] || fail "ORBICADE exit status $(cat "$work/status")"
  tm kill-server

  # ---- ZAZIRIVI's PDF and text output ----
  # 150 pages of lines that do not compress much: far more than the disk takes as PDF or text.
  for output in listing.pdf listing.txt; do
    target=$full/$output
    [ "$mode" = fsize ] && target=$work/out/$output
    pdir=$work/print-$output
    mkdir -p "$pdir"
    printf '[Sistema]\r\nIdioma=CAT\r\n' >"$pdir/NuvoTerm.ini"
    awk -v device="$target" 'BEGIN { srand(7); printf "DEVICE%s\r\n", device;
      for (p = 0; p < 150; p++) { printf "PAGE 66 \r\n";
        for (l = 0; l < 60; l++) { s = ""; for (i = 0; i < 8; i++) s = s sprintf("%08d ", int(rand() * 1e8));
          printf " 1 ,%s, 1 \r\n", s } } }' >"$pdir/zazirivi.tmp"
    status=0
    bash -c "$limit cd '$work' && env -i PATH='$PATH' ARXTMP='$pdir' ARXROOT='$inst/' TERM=dumb '$build/ZAZIRIVI' </dev/null >'$work/said' 2>&1" || status=$?
    [ "$status" = 0 ] || fail "$output: ZAZIRIVI exit status $status"
    grep -q "No es pot escriure $target" "$work/said" || fail "$output: no cannot-write message: $(cat "$work/said")"
    grep -qi 'desat' "$work/said" && fail "$output: said saved: $(cat "$work/said")"
    [ -s "$target" ] && fail "$output: a cut output of $(wc -c <"$target") bytes was left"
  done

  # ---- recman load into a full disk, recman dump onto one ----
  seq -f '%064.0f' 1 20000 | tr -d '\n' >"$work/records.raw"
  status=0
  bash -c "$limit '$build/recman' load '$full/big.dat'" <"$work/records.raw" >"$work/said" 2>&1 || status=$?
  [ "$status" = 1 ] || fail "recman load: exit status $status: $(cat "$work/said")"
  grep -q "$full/big.dat" "$work/said" || fail "recman load does not name the file: $(cat "$work/said")"
  grep -q 'records loaded' "$work/said" && fail "recman load said it loaded: $(cat "$work/said")"
  dump=$full/dump.bin
  [ "$mode" = fsize ] && dump=$work/out/dump.bin
  status=0
  bash -c "$limit '$build/recman' dump '$inst/DADES/DepartaV.dat' --owner '$owner' >'$dump'" 2>"$work/said" || status=$?
  [ "$status" = 1 ] || fail "recman dump: exit status $status"
  grep -q "$dump: cannot write" "$work/said" || fail "recman dump does not name the file: $(cat "$work/said")"
  if [ -n "$mounted" ]; then umount -l "$mounted"; mounted=; fi
done

echo "PASS"
