#!/bin/bash
# The manual page renders without a warning, and its OPTIONS section describes every option
# word that the program's own usage text lists (so a new option cannot go undocumented).
set -u
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
page=$(cd "$(dirname "$0")/.." && pwd)/doc/quilldex.1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

if command -v groff >/dev/null; then
  lint=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$lint" ] || fail "groff warns: $lint"
else
  echo "SKIP the lint: groff is missing (Debian package groff-base)"
fi

cd "$work"
"$binary" </dev/null >usage.txt 2>&1
words=$(grep -oE '^[-/][A-Z]+ +:' usage.txt | grep -oE '^[-/][A-Z]+' | sort -u)
[ -n "$words" ] || { cat usage.txt; fail "no option words in the usage text"; }
# The tagged paragraphs of OPTIONS: the line after each .TP, e.g. ".B /X" or ".B \-A".
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed -n '/^\.TP/{n;p}' | sed 's/\\-/-/g' >tags.txt
for word in $words; do
  grep -qxF ".B $word" tags.txt || fail "the manual page's OPTIONS lack $word"
done

# --help: the usage text, then each extension, every one of them in the manual page too.
"$binary" --help >help.txt 2>&1 || fail "--help did not exit 0"
grep -qxF "$(head -1 usage.txt | sed 's/^[[:space:]]*//;s/[[:space:]]*$//')" <(sed 's/[[:space:]]*$//' help.txt) ||
  fail "--help lacks the usage text"
# An extension with a value is tagged ".BI --archive-budget= bytes" or ".BI --html " dir.
extensions=$(grep -oE '^--[a-z-]+((=| )[A-Z]+)? +:' help.txt | grep -oE '^--[a-z-]+')
[ "$(echo $extensions)" = "--dry-run --help --version --archive-budget --html --html-files --quarantine --quarantine-expired --quarantine-days --scan --scan-socket --files-bbs --descript-ion --rescan" ] ||
  fail "--help lists: $extensions"
for word in $extensions; do
  grep -qxF ".B $word" tags.txt || grep -q "^\.BI $word= " tags.txt ||
    fail "the manual page's OPTIONS lack $word"
done
