#!/usr/bin/env bash
# The Debian package as an administrator meets it: built with CPack from the build tree, checked
# with lintian, installed with the package manager, its programs, manual pages and demo
# generator used from the installed places, and removed again. Needs root and dpkg (CI runs as
# root on a fresh machine); skipped elsewhere, and when a package of that name is installed
# already (the test never touches an administrator's own installation).
set -euo pipefail
unset CDPATH
build="${ORB_BINARY_DIR:?}"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg-deb >/dev/null && command -v apt-get >/dev/null || skip "no dpkg/apt-get here"
dpkg-query -W -f='${Status}' orbicade 2>/dev/null | grep -q "install ok installed" &&
  skip "a package orbicade is installed already"

work=$(mktemp -d)
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then
    apt-get remove -y -qq -o DPkg::Lock::Timeout=300 orbicade >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null) || fail "cpack"
deb=$(ls "$work"/pkg/orbicade_*.deb)
lintian --fail-on error "$deb" >"$work/lintian.out" 2>&1 || {
  cat "$work/lintian.out"
  fail "lintian reports errors"
}

installed=1
apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >/dev/null || fail "installing $deb"

[ "$(ORBICADE --version)" = "ORBICADE $(dpkg-query -W -f='${Version}' orbicade)" ] ||
  fail "ORBICADE --version: $(ORBICADE --version)"
ZAZIRIVI --version | grep -q '^ZAZIRIVI ' || fail "ZAZIRIVI --version"
recman --help | grep -q '^usage: recman' || fail "recman --help"
for page in ORBICADE ZAZIRIVI recman orbicade-demo; do
  file=/usr/share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "no manual page $file"
  text=$(MANWIDTH=80 man -l "$file" 2>"$work/man.err" | col -b)
  [ ! -s "$work/man.err" ] || fail "man -l $file: $(cat "$work/man.err")"
  grep -q "^NAME" <<<"$text" || fail "$page(1) has no NAME section"
  if [ "$page" = ORBICADE ]; then
    grep -q 'ARXROOT' <<<"$text" || fail "ORBICADE(1) lacks the environment"
  fi
done

# A demo installation from the installed generator, with the installed programs.
orbicade-demo "$work/demo" >"$work/demo.out" || fail "orbicade-demo: $(cat "$work/demo.out")"
[ "$(readlink -f "$work/demo/prog/ZAZIRIVI")" = /usr/bin/ZAZIRIVI ] || fail "the demo's ZAZIRIVI"
[ -s "$work/demo/inst/DADES/DepartaV.dat" ] || fail "the demo has no flat file"
stat=$(recman stat "$work/demo/inst/DADES/DepartaV.dat" --owner "$(/usr/lib/orbicade/orbicade-gendata owner)")
grep -qE 'records: *[1-9]' <<<"$stat" || fail "the demo's flat file is empty"

# One listing without an operator with the installed programs, as a cron job makes it: no
# terminal, the print program found through ARXEXE=/usr/bin/.
(cd "$work" && setsid -w env -i PATH=/usr/bin:/bin LANG=C.UTF-8 ARXROOT="$work/demo/inst/" \
  ARXEXE=/usr/bin/ ARXTMP="$work/demo/tmp/" ORBICADE --month 12/2030 --output listing.xlsx \
  </dev/null >"$work/listing.out" 2>&1) || fail "ORBICADE --output, status $?: $(cat "$work/listing.out")"
rows=$(/usr/bin/python3 -c 'import openpyxl, sys; print(openpyxl.load_workbook(sys.argv[1]).worksheets[0].max_row)' \
  "$work/listing.xlsx") || fail "the listing is not a workbook"
[ "$rows" -gt 1 ] || fail "the workbook has no contract ($rows rows)"

apt-get remove -y -qq -o DPkg::Lock::Timeout=300 orbicade >/dev/null || fail "removing the package"
installed=0
[ ! -e /usr/bin/ORBICADE ] && [ ! -e /usr/share/orbicade ] || fail "files left after removal"
echo "package: built, lintian clean, installed, used and removed"
