#!/usr/bin/env bash
# Checks that every source file includes only its own layer and the layers below it:
#   platform            operating-system substitutes
#   recman              the record manager (above platform)
#   base                settings, session, translation, built-in texts, shared byte helpers
#   text, screen        dates, numbers and texts (which never draw); the console screen
#   data popups forms print report   the subsystems of the report program
#   app, zazirivi       the two programs, ORBICADE and ZAZIRIVI, side by side on top
# Prints each include that breaks the rule and exits 1 when there is one.
set -euo pipefail
unset CDPATH
top=$(cd -P -- "$(dirname -- "$0")/.." >/dev/null && pwd)
cd "$top/src"

subsystems="text screen data popups forms print report"
allowed() { # folder -> the folders it may include
  case $1 in
    platform) echo "platform" ;;
    recman) echo "recman platform" ;;
    base) echo "base platform" ;;
    text) echo "text base platform:pure" ;;
    screen) echo "screen text base platform" ;;
    data|popups|forms|print|report) echo "$subsystems base recman platform" ;;
    app) echo "app $subsystems base recman platform" ;;
    zazirivi) echo "zazirivi $subsystems base recman platform" ;;
    *) echo "" ;;
  esac
}

bad=0
for dir in */; do
  dir=${dir%/}
  rules=$(allowed "$dir")
  if [ -z "$rules" ]; then
    echo "src/$dir: a folder the layer rules do not know (add it to tools/check-layers.sh)"
    bad=1
    continue
  fi
  while IFS=: read -r file _ target; do
    layer=${target%%/*}
    ok=0
    for rule in $rules; do
      name=${rule%%:*}
      [ "$layer" = "$name" ] || continue
      # Text functions never draw: the console and terminal are out of their reach.
      if [ "$rule" = "platform:pure" ] && [[ $target == platform/console.h || $target == platform/terminal.h ]]; then
        continue
      fi
      ok=1
    done
    if [ $ok -eq 0 ]; then
      echo "src/$file includes $target, which is not below it"
      bad=1
    fi
  done < <(grep -H -n -o '^#include "[a-z_]*/[^"]*"' "$dir"/*.cpp "$dir"/*.h 2>/dev/null |
           sed 's/#include "\(.*\)"/\1/')
done
[ $bad -eq 0 ] && echo "layers: every include is of its own layer or one below"
exit $bad
