#!/bin/bash
# The program starts and, without a path, shows its usage and ends with exit code 8 (the run
# did not do its work: a crontab line that lost its path fails), one line on standard error.
set -u
binary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$binary" </dev/null >out.txt 2>err.txt
code=$?
if [ "$code" -ne 8 ]; then
  echo "exit code $code"; cat out.txt err.txt; exit 1
fi
grep -q 'Syntax: QUILLDEX' out.txt || { echo "no usage text"; cat out.txt; exit 1; }
[ "$(cat err.txt)" = "quilldex: no area path given; the usage text was shown" ] ||
  { echo "standard error holds: $(cat err.txt)"; exit 1; }
