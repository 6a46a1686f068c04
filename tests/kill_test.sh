#!/bin/bash
# Kills the program with SIGKILL at many points of a run over an area of a few thousand files,
# then checks that every register and every file of the names store is the old one or a
# complete new one, that every text file is under its name with its old text or its cleaned
# one (a cleaned copy being written is at most left beside it under its hidden work name),
# that the next run completes and removes such a copy, and that the news file lists every new
# file once. Ends with one SIGTERM: report, exit code 218.
set -u
. "$(dirname "$0")/lib.sh"

# The area: the fixture, a described part from an earlier run, and 1500 new files to clean.
base=$work/base
cp -a "$fixture" "$base"
for d in $(seq -w 1 12); do
  mkdir -p "$base/AREA/D$d"
  for f in $(seq -w 1 100); do
    printf 'Description: old file %s of %s\r\nbody\r\n' "$f" "$d" >"$base/AREA/D$d/OLD$f.TXT"
  done
done
[ "$(run_in "$base" -B 'C:\AREA' /G /L)" = 0 ] || { echo "setup run failed"; exit 1; }
rm -f "$base"/AREA/GREAT.* "$base"/QUILLDEX.RES
for d in $(seq -w 1 12); do
  for f in $(seq -w 1 125); do
    printf 'Call our BBS now\r\nDescription: new file %s of %s\r\n%s\r\n' "$f" "$d" \
      "$(head -c 300 /dev/zero | tr '\0' 'x')" >"$base/AREA/D$d/NEW$f.TXT"
  done
done
args=(-B 'C:\AREA' /G /L)

sums() {  # sums DIR: "hash path" of every file below DIR
  (cd "$1" && find . -type f ! -name screen.out -exec md5sum {} + | sort -k2)
}

# A clean run: the registers and text files a run leaves.
cp -a "$base" "$work/ref"
start=$(date +%s%N)
[ "$(run_in "$work/ref" "${args[@]}")" = 0 ] || fail "clean run"
duration_ms=$((($(date +%s%N) - start) / 1000000))
sums "$work/ref" >"$work/ref.sum"
sums "$base" >"$work/base.sum"
echo "a clean run takes ${duration_ms} ms"

# check SUMFILE: prints one line per broken property and, last, "copy PATH" for each cleaned
# copy left under its work name.
check() {
  awk '
    function text(p) { return p ~ /^\.\/AREA\// && p !~ /REGISTER\.DIR$/ && p !~ /\/\./ &&
                       p !~ /GREAT\.(ASC|BIN)$/ && p !~ /NEWS\.TXT$/ && p !~ /\.\$\$\$$/ }
    FILENAME == ARGV[1] { base[substr($0, 35)] = $1; next }
    FILENAME == ARGV[2] { ref[substr($0, 35)] = $1; next }
    { cur[substr($0, 35)] = $1 }
    END {
      for (p in cur) if (p ~ /REGISTER\.DIR$/ && cur[p] != base[p] && cur[p] != ref[p])
        print "half-written register " p
      for (p in base) if (p ~ /REGISTER\.DIR$/ && !(p in cur)) print "register gone " p
      for (p in base) {
        if (!text(p)) continue
        if (p in cur && (cur[p] == base[p] || cur[p] == ref[p])) continue
        if (!(p in cur) && !(p in ref)) continue
        print "lost " p
      }
      for (p in cur) if (p ~ /\/\.QUILLDEX\.\$\$\$$/) print "copy " p
      if ("./tempfile.$$$" in cur) print "a tempfile.$$$ was made"
    }' "$work/base.sum" "$work/ref.sum" "$1"
}

# whole_store DIR: names each file of DIR's names store that is not complete (its first line,
# then its last line with the number of the lines between).
whole_store() {
  local f
  for f in "$1"/QUILLDEX.NAM/[0-9a-f]*; do
    [ -e "$f" ] || continue
    { [ "$(head -n 1 "$f")" = 'QUILLDEX NAMES 1' ] &&
      tail -n 1 "$f" | grep -q "^END $(($(wc -l <"$f") - 2)) [0-9a-f]*\$"; } || echo "$f"
  done
}

sized_out() {  # a register without its size column and its footer
  cut -c1-14,22- "$1" | grep -av '^\* '
}

kills=0
copies=0
for step in $(seq 1 24); do
  delay_ms=$((duration_ms * step / 22))
  w=$work/w$step
  cp -a "$base" "$w"
  (cd "$w" && exec env QUILLDEX_DRIVE_C="$w" "$binary" "${args[@]}" </dev/null >screen.out 2>&1) &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null && kills=$((kills + 1))
  wait "$pid" 2>/dev/null
  sums "$w" >"$w.sum"
  result=$(check "$w.sum")
  problems=$(grep -v '^copy ' <<<"$result")
  [ -z "$problems" ] || fail "killed after ${delay_ms} ms: $problems"
  grep -q '^copy ' <<<"$result" && copies=$((copies + 1))
  broken=$(whole_store "$w")
  [ -z "$broken" ] || fail "killed after ${delay_ms} ms: names store files half-written: $broken"
  code=$(run_in "$w" "${args[@]}")
  [ "$code" = 0 ] || fail "killed after ${delay_ms} ms: the next run ended with $code"
  left=$(cd "$w" && find . -name '.QUILLDEX.$$$' -o -path './QUILLDEX.NAM/.*.new')
  [ -z "$left" ] || fail "killed after ${delay_ms} ms: the next run left $left"
  # Every new file is in the news file once: none lost with the kill, none listed twice.
  listed=$(grep -ac '^D[0-9]*\\NEW[0-9]*\.TXT ' "$w/AREA/NEWS.TXT")
  twice=$(grep -ao '^D[0-9]*\\NEW[0-9]*\.TXT ' "$w/AREA/NEWS.TXT" | sort | uniq -d | head -3)
  [ "$listed" = 1500 ] && [ -z "$twice" ] ||
    fail "killed after ${delay_ms} ms: the news file lists $listed of 1500 new files ${twice:+(twice: $twice)}"
  # The registers now are those of a clean run, but for the sizes of files cleaned before
  # the kill, which the next run lists as cleaned.
  for register in $(cd "$w" && find . -name REGISTER.DIR); do
    cmp -s <(sized_out "$w/$register") <(sized_out "$work/ref/$register") ||
      fail "killed after ${delay_ms} ms: the next run wrote $register unlike a clean run"
  done
  rm -rf "$w" "$w.sum"
done
echo "killed $kills runs, $copies of them in the middle of a rewrite"
[ "$kills" -ge 10 ] || fail "only $kills runs were still going when killed"

# SIGTERM: the run ends through its exit handler with 218 and leaves the error report.
w=$work/term
for delay_ms in $((duration_ms / 2)) $((duration_ms / 4)) $((duration_ms / 8)) 1; do
  rm -rf "$w"
  cp -a "$base" "$w"
  (cd "$w" && exec env QUILLDEX_DRIVE_C="$w" "$binary" "${args[@]}" </dev/null >screen.out 2>&1) &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  code=$?
  [ "$code" = 0 ] || break
done
[ "$code" = 218 ] || fail "SIGTERM gave exit code $code"
[ "$(wc -l <"$w/QUILLDEX.ERR")" = 12 ] || fail "SIGTERM left no complete QUILLDEX.ERR"
result=$(check <(sums "$w"))
problems=$(grep -v '^copy ' <<<"$result")
[ -z "$problems" ] || fail "after SIGTERM: $problems"

[ "$failures" = 0 ] || exit 1
echo "all kill points passed"
