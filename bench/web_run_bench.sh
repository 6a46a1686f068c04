#!/bin/bash
# Times whole runs with and without --html over a tree from bench/make_area.py (ASC /G, a
# news file): the first run on fresh copies of the tree, then (after a second run, which still
# finds what the first one cleaned) runs over the unchanged area, in alternating pairs.
# Usage: bench/web_run_bench.sh BINARY [FILES] [PAIRS]   (defaults 100000 files in 100
# directories, 7 pairs)
set -eu
binary=$(realpath "$1")
files=${2:-100000}
pairs=${3:-7}
top=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$top/make_area.py" tree "$work/master/AREA" 100 "$files"
printf '%s\r\n' BENCH SYSOP GREAT.ASC GREAT.BIN NEWS.TXT NONE NONE YES 10 \
  Description: ------ 'Call our BBS' ------ '' ------ '' >"$work/master/QUILLDEX.CFG"
cp -r "$work/master" "$work/plain"
cp -r "$work/master" "$work/html"
sync
# seconds KIND: wall time of one run of that kind.
seconds() {
  local run=$work/$1 start end extra=()
  [ "$1" = html ] && extra=(--html "$work/site")
  start=$(date +%s.%N)
  (cd "$run" && QUILLDEX_DRIVE_C="$run" "$binary" 'C:\AREA' /G "${extra[@]}" </dev/null >/dev/null 2>&1) || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
first_plain=$(seconds plain)
first_html=$(seconds html)
seconds plain >/dev/null
seconds html >/dev/null
plain=()
html=()
for _ in $(seq "$pairs"); do
  plain+=("$(seconds plain)")
  html+=("$(seconds html)")
done
mp=$(median "${plain[@]}")
mh=$(median "${html[@]}")
echo "first run: without --html ${first_plain}s, with ${first_html}s, ratio $(echo "scale=2; $first_html / $first_plain" | bc)"
echo "unchanged area, median of $pairs: without ${mp}s, with ${mh}s, ratio $(echo "scale=2; $mh / $mp" | bc)"
echo "  without: ${plain[*]}"
echo "  with:    ${html[*]}"
du -sh "$work/site" | sed 's/^/site size: /'
