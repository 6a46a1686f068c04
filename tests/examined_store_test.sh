#!/bin/bash
# The store of files examined (QUILLDEX.EXM beside the run log): a second run with /D opens none
# of the files that no source described (no archive, no text read again), and its outputs are
# those of a run with --rescan, of a run with the store deleted, and of runs with a damaged or
# a foreign store. A file that changed is examined again; other patterns in the setup file
# make every file be examined again. Each open of the area's files is counted with strace.
. "$(dirname "$0")/lib.sh"
archives=$(cd "$(dirname "$0")" && pwd)/fixtures/archives
export TZ=UTC
dir=$work/run
mkdir -p "$dir/AREA/SUB"
printf '%s\r\n' "EXAMINED" "SYSOP" "GREAT.ASC" "GREAT.BIN" "NEWS.TXT" "NONE" "NONE" "NO" "10" \
  "DESCRIPTION:" "------" "WAREZ" "------" "CALL OUR BBS" "------" "" >"$dir/QUILLDEX.CFG"
# Described ones (by a description line, by a FILE_ID.DIZ), and those nothing describes: a
# text, an archive without a description file, a ZIP behind a program stub without one, programs
# and data of binary kinds, a file of no kind by name with a NUL byte, one the remove pattern
# cuts (rewritten by the first run), a read-only one the remove pattern cannot cut (told in the
# log each run, as it is without the store).
printf 'Description: a described text\r\nmore\r\n' >"$dir/AREA/DESC.TXT"
printf 'just some words\r\nand more\r\n' >"$dir/AREA/PLAIN.TXT"
printf 'CALL OUR BBS now\r\nsome text\r\n' >"$dir/AREA/CUT.TXT"
printf 'CALL OUR BBS now\r\nsome text\r\n' >"$dir/AREA/KEPT.TXT"
chmod a-w "$dir/AREA/KEPT.TXT"
cp "$archives/diz.zip" "$dir/AREA/DIZ.ZIP"
cp "$archives/none.zip" "$dir/AREA/NONE.ZIP"
cp "$archives/none.7z" "$dir/AREA/SUB/NONE.7Z"
{ head -c 3000 /dev/urandom; cat "$archives/none.zip"; } >"$dir/AREA/SFX.EXE"
head -c 5000 /dev/urandom >"$dir/AREA/PROG.EXE"
head -c 4000 /dev/urandom >"$dir/AREA/SUB/DATA.BIN"
printf 'text\0with a nul\r\n' >"$dir/AREA/SUB/ODD.DAT"
find "$dir/AREA" -exec touch -d '1995-03-01 12:00:00' {} +
# A file changed in the seconds before the run is not kept (its times may not yet tell the
# next change): the area settles first.
sleep 3.2

tracer=()
if command -v strace >/dev/null && strace -f -qq -o /dev/null true 2>/dev/null; then
  tracer=(strace -f -qq -e trace=openat,open -o "$work/trace")
else
  echo "SKIP the counts of opened files: strace is missing or cannot trace here"
fi
# one NAME [PARAMETERS...]: a run with /D (unless "plain" is given) over the area (traced), its
# area and outputs kept as $work/after-NAME; prints how many of the undescribed files it opened.
one() {
  local name=$1 archives=/D
  shift
  [ "${1:-}" != plain ] || { archives=; shift; }
  rm -f "$work/trace"
  (cd "$dir" && QUILLDEX_DRIVE_C="$dir" "${tracer[@]}" "$binary" -A 'C:\AREA' /G $archives "$@" \
    </dev/null >"$dir/screen.out" 2>&1) || fail "$name: exit code $?"
  rm -rf "$work/after-$name"
  mkdir "$work/after-$name"
  cp -r "$dir/AREA" "$dir/QUILLDEX.RES" "$work/after-$name/"
  # Without the clock's time of the run.
  sed -i '/Last update at:/d' "$work/after-$name/AREA/GREAT.ASC"
  sed -i '1d' "$work/after-$name/QUILLDEX.RES"
  # The screen's counts, and the log's lines of this run without their times.
  grep -E 'Found|New|L.Rem' "$dir/screen.out" >"$work/after-$name/counts"
  sed -n '/ start command=/h; / start command=/!H; ${x;p}' "$dir/QUILLDEX.LOG" |
    sed -E '1d; s/^[0-9-]+ [0-9:]+ //; s/ seconds=[0-9.]+//' >>"$work/after-$name/counts"
  if [ -f "$work/trace" ]; then
    grep -cE '"(PLAIN.TXT|KEPT.TXT|NONE.ZIP|SFX.EXE|PROG.EXE|NONE.7Z|DATA.BIN|ODD.DAT)"' \
      "$work/trace"
  else
    echo "-"
  fi
}
same() {  # same NAME OTHER: the two runs left the same area and outputs
  diff -r "$work/after-$1" "$work/after-$2" >"$work/diff" ||
    { head -20 "$work/diff"; fail "$2 differs from $1"; }
}

first=$(one first)
[ -s "$dir/QUILLDEX.EXM" ] || fail "the first run left no store"
second=$(one second)
[ "$second" = 0 ] || [ "$second" = - ] || fail "the second run opened $second undescribed files"
rescan=$(one rescan --rescan)
same second rescan
[ "$rescan" = - ] || [ "$rescan" -ge 8 ] || fail "--rescan opened only $rescan undescribed files"
again=$(one again)
[ "$again" = 0 ] || [ "$again" = - ] || fail "the run after --rescan opened $again files"
same second again
# A run without /D keeps what /D found for the next run with it.
plain=$(one plain plain)
[ "$plain" = 0 ] || [ "$plain" = - ] || fail "the run without /D opened $plain files"
after_plain=$(one after-plain)
[ "$after_plain" = 0 ] || [ "$after_plain" = - ] ||
  fail "the run with /D after one without it opened $after_plain files"
same second after-plain

rm "$dir/QUILLDEX.EXM"
lost=$(one lost)
same second lost
[ "$lost" = - ] || [ "$lost" -ge 8 ] || fail "without a store only $lost files were opened"

# A damaged store (a byte of every record's files changed) and one another user may write are
# not taken; the results stay the same.
python3 - "$dir/QUILLDEX.EXM" <<'PY'
import sys
p = sys.argv[1]
data = bytearray(open(p, "rb").read())
data[len(data) // 2] ^= 0xFF
open(p, "wb").write(data)
PY
damaged=$(one damaged)
same second damaged
[ "$damaged" = - ] || [ "$damaged" -ge 1 ] || fail "a damaged store was taken whole"
chmod g+w "$dir/QUILLDEX.EXM"
foreign=$(one foreign)
same second foreign
[ "$foreign" = - ] || [ "$foreign" -ge 8 ] || fail "a store others may write was taken"
[ "$(stat -c %a "$dir/QUILLDEX.EXM")" = 644 ] || [ "$(stat -c %a "$dir/QUILLDEX.EXM")" = 600 ] ||
  fail "the store written anew keeps the foreign mode"

# A file changed since (a new time, the same size) is read again; a file that now says more
# gets its description.
touch -d '1995-03-02 12:00:00' "$dir/AREA/PROG.EXE"
printf 'Description: now it has one\r\n' >"$dir/AREA/PLAIN.TXT"
touch -d '1995-03-01 12:00:00' "$dir/AREA/PLAIN.TXT"
changed=$(one changed)
[ "$changed" = - ] || [ "$changed" -ge 2 ] || fail "changed files were not read again ($changed)"
grep -q '^PLAIN.TXT .*now it has one' "$dir/AREA/REGISTER.DIR" || fail "the changed text lost its description"

# Another remove pattern: every undescribed text is examined again, and KEPT.TXT is not cut.
sed -i 's/^CALL OUR BBS\r$/SOME TEXT\r/' "$dir/QUILLDEX.CFG"
patterns=$(one patterns)
[ "$patterns" = - ] || [ "$patterns" -ge 2 ] || fail "other patterns did not make the texts be read"
grep -q ' clean file=C:.AREA.CUT.TXT ' "$dir/QUILLDEX.LOG" || fail "the new remove pattern did not cut CUT.TXT"

# Archives read ahead on several helpers give what one reads in turn, the budget spent part-way
# included: the same register and the same log lines, at the same file.
for threads in 1 8; do
  area=$work/budget$threads
  mkdir -p "$area/AREA"
  cp "$dir/QUILLDEX.CFG" "$area/"
  for i in 01 02 03 04 05 06 07 08 09 10 11 12; do
    cp "$archives/diz.zip" "$area/AREA/D$i.ZIP"
    cp "$archives/none.7z" "$area/AREA/N$i.7Z"
    head -c 2000 /dev/zero >"$area/AREA/X$i.EXE"
  done
  (cd "$area" && QUILLDEX_THREADS=$threads QUILLDEX_DRIVE_C="$area" "$binary" -A 'C:\AREA' /D \
    --archive-budget=9K </dev/null >/dev/null 2>&1)
  sed -E 's/^[0-9-]+ [0-9:]+ //; s/ seconds=[0-9.]+//; s/(host|directory)=[^ ]*//g' \
    "$area/QUILLDEX.LOG" >"$area/log"
done
cmp -s "$work/budget1/AREA/REGISTER.DIR" "$work/budget8/AREA/REGISTER.DIR" ||
  fail "the register of archives read ahead differs from one read in turn"
cmp -s "$work/budget1/log" "$work/budget8/log" || {
  diff "$work/budget1/log" "$work/budget8/log" | head
  fail "the log of archives read ahead differs from one read in turn"
}
grep -q 'A fine tool' "$work/budget8/AREA/REGISTER.DIR" || fail "no archive described within the budget"
grep -q 'Archive budget spent' "$work/budget8/log" || fail "the budget was not spent part-way"

[ "$failures" = 0 ] && echo "examined store: all checks passed"
exit $((failures > 0))
