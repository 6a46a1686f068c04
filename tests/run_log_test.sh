#!/bin/bash
# The run log and the trial run over one small area, as an operator runs them: a trial run
# (--dry-run) first, which must leave every byte, name, date and mode of the area and the
# current directory as it was and list the events; then the real run, whose QUILLDEX.LOG must
# hold exactly the expected events, and the same ones the trial listed (times aside).
# Three cases, since /U and /F exclude each other: the operator's descriptions in one, the
# first lines in the other, archives' own descriptions and a binary file in the third; a
# fourth over sub-directories with many events. Also: --version, and a log that cannot be
# written.
set -u
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
export TZ=UTC NO_FAKE_STAT=1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

crlf() { printf '%s\r\n' "$@"; }
# label PATH TEXT: one 128-byte label record, both fields padded with NUL bytes.
label() {
  printf '%s' "$1"; head -c $((80 - ${#1})) /dev/zero
  printf '%s' "$2"; head -c $((48 - ${#2})) /dev/zero
}
# run_quilldex DIR KEYS PARAMETERS...: one run in DIR at a fixed clock, the screen to DIR.out.
run_quilldex() {
  local dir=$1 keys=$2
  shift 2
  (cd "$dir" && printf '%b' "$keys" | QUILLDEX_DRIVE_C="$dir" LD_PRELOAD=$faketime_lib \
    FAKETIME='@1995-03-15 14:30:00' "$binary" "$@" >"$dir.out" 2>&1)
}
# snapshot DIR: every entry's name, kind, mode, date, size and link target, and every file's
# hash.
snapshot() {
  (cd "$1" && find . -printf '%P %y %m %T@ %s %l\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
# events TEXT...: the log lines without their times, the run's seconds and the trial word, with
# the work directory as WORK.
events() { sed -e 's/^[0-9-]* [0-9:]* //' -e 's/ seconds=[0-9.]*$//' -e 's/--dry-run //' \
  -e "s|$work|WORK|g"; }

setup_file() {
  printf '%s\n' '# run log test' TESTBBS SYSOP GREAT.ASC GREAT.BIN NEWS.TXT YAPPLBL.SYS NONE NO 10 \
    'Description:' '------' WAREZ '------' 'CALL OUR BBS' '------' '' >"$1/QUILLDEX.CFG"
}

# check_case NAME KEYS EXPECTED PARAMETERS...: trial run, then the real run, over $work.
check_case() {
  local name=$1 keys=$2 expected=$3
  shift 3
  snapshot "$work" >"$work.before"
  run_quilldex "$work" "$keys" --dry-run "$@"
  snapshot "$work" >"$work.after"
  diff "$work.before" "$work.after" >/dev/null ||
    fail "$name: the trial run changed the disk: $(diff "$work.before" "$work.after" | head -5)"
  grep -q '^Trial run (--dry-run): nothing was changed' "$work.out" ||
    fail "$name: the trial run's heading is missing"
  sed -n '/^Trial run (--dry-run)/,$p' "$work.out" | tail -n +2 | events >"$work.trial"
  cp "$work.out" "$work.trial-screen"
  run_quilldex "$work" "$keys" "$@"
  events <"$work/QUILLDEX.LOG" >"$work.log"
  diff <(printf '%s\n' "$expected") "$work.log" >"$work.diff" ||
    fail "$name: the log is not as expected:"$'\n'"$(cat "$work.diff")"
  diff "$work.trial" "$work.log" >"$work.diff" ||
    fail "$name: the trial listed other events than the real run logged:"$'\n'"$(cat "$work.diff")"
  # The trial's final screen is the real run's, counters included.
  diff <(sed '/^Trial run (--dry-run)/,$d' "$work.trial-screen" | sed '$d') "$work.out" \
    >"$work.diff" || fail "$name: the trial's screen differs:"$'\n'"$(head -20 "$work.diff")"
  [ -s "$work/AREA/REGISTER.DIR" ] || fail "$name: the real run wrote no register"
  echo "$name: checked"
}

# Case 1, ASC with /U /G: both causes of erasure, cleanings, the text line, the label file,
# the operator, no description, and read-only files.
work=$(mktemp -d)
trap 'rm -rf "$work" "$work".*' EXIT
mkdir "$work/AREA"
setup_file "$work"
label 'C:\AREA\LABEL.ZIP' 'From the label' >"$work/YAPPLBL.SYS"
crlf 'REGISTER FOR > C:\AREA' '* Lifetime (months): 12' '' >"$work/AREA/REGISTER.DIR"
crlf 'CALL OUR BBS tonight' 'Description: Cleaned text' 'body' >"$work/AREA/ADS.TXT"
crlf 'Get your WAREZ here' >"$work/AREA/JUNK.TXT"
printf 'PK\003\004label' >"$work/AREA/LABEL.ZIP"
printf 'PK\003\004none' >"$work/AREA/NONE.ZIP"
printf 'PK\003\004old' >"$work/AREA/OLD.ZIP"
printf 'PK\003\004ro' >"$work/AREA/RO.ZIP"
crlf 'CALL OUR BBS' 'Description: Locked text' >"$work/AREA/ROADS.TXT"
printf 'MZtool' >"$work/AREA/TOOL.EXE"
find "$work" -exec touch -d '1995-03-01 12:00:00' {} +
touch -d '1990-06-01 08:00:00' "$work/AREA/OLD.ZIP" "$work/AREA/RO.ZIP"
chmod 0444 "$work/AREA/RO.ZIP" "$work/AREA/ROADS.TXT"
host=WORK/AREA
expected="start command=\"C:\\\\AREA /U /G\" directory=C:\\ host=WORK setup=C:\\QUILLDEX.CFG
clean file=C:\\AREA\\ADS.TXT host=$host/ADS.TXT lines=1 pattern=\"CALL OUR B\"
new file=C:\\AREA\\ADS.TXT host=$host/ADS.TXT source=text-line
erase file=C:\\AREA\\JUNK.TXT host=$host/JUNK.TXT cause=pattern pattern=WAREZ
new file=C:\\AREA\\LABEL.ZIP host=$host/LABEL.ZIP source=label-file
new file=C:\\AREA\\NONE.ZIP host=$host/NONE.ZIP source=none
erase file=C:\\AREA\\OLD.ZIP host=$host/OLD.ZIP cause=lifetime months=12 date=1990-06-01
keep file=C:\\AREA\\RO.ZIP host=$host/RO.ZIP reason=read-only
new file=C:\\AREA\\RO.ZIP host=$host/RO.ZIP source=operator
keep file=C:\\AREA\\ROADS.TXT host=$host/ROADS.TXT reason=read-only
new file=C:\\AREA\\ROADS.TXT host=$host/ROADS.TXT source=text-line
new file=C:\\AREA\\TOOL.EXE host=$host/TOOL.EXE source=operator
end found=8 saved=6 new=5 deleted=2 lines-removed=1 undescribed=1 directories=1 files=6 bytes=124 exit=0"
# NONE.ZIP gets no answer; the expired read-only RO.ZIP stays, so it is asked for too.
keys='\nThe locked one\nTyped by hand\n'
check_case "case 1 (/U /G)" "$keys" "$expected" 'C:\AREA' /U /G
grep -q 'Typed by hand' "$work/AREA/REGISTER.DIR" ||
  fail "case 1: the operator's description is not in the register"

# Case 2, ASC with /F: the first line; a second run logs the undescribed file again.
rm -rf "$work" "$work".*
mkdir -p "$work/AREA"
setup_file "$work"
crlf 'A first line that describes' 'more' >"$work/AREA/NOTE.TXT"
printf 'PK\003\004x' >"$work/AREA/BARE.ZIP"
find "$work" -exec touch -d '1995-03-01 12:00:00' {} +
expected="start command=\"C:\\\\AREA /F\" directory=C:\\ host=WORK setup=C:\\QUILLDEX.CFG
new file=C:\\AREA\\BARE.ZIP host=$host/BARE.ZIP source=none
new file=C:\\AREA\\NOTE.TXT host=$host/NOTE.TXT source=first-line
end found=2 saved=2 new=1 deleted=0 lines-removed=0 undescribed=1 directories=1 files=2 bytes=40 exit=0"
check_case "case 2 (/F)" '' "$expected" 'C:\AREA' /F

# Case 3, ASC with /D /C: an archive's own description, and a listed binary file whose line
# a remove pattern matches (with /C its lines are looked at, and left as they are).
rm -rf "$work" "$work".*
mkdir -p "$work/AREA"
setup_file "$work"
cp "$(dirname "$0")/fixtures/archives/diz.zip" "$work/AREA/DIZ.ZIP"
{ crlf 'CALL OUR BBS now'; printf 'ID3\0tag'; } >"$work/AREA/SONG.DAT"
crlf 'REGISTER FOR > C:\AREA' '* Lifetime (months): 99' '' "$(printf '%-14s%7s%10s %s' SONG.DAT 25 ' 1-03/95' 'A song')" \
  >"$work/AREA/REGISTER.DIR"
find "$work" -exec touch -d '1995-03-01 12:00:00' {} +
expected="start command=\"C:\\\\AREA /D /C\" directory=C:\\ host=WORK setup=C:\\QUILLDEX.CFG
new file=C:\\AREA\\DIZ.ZIP host=$host/DIZ.ZIP source=archive
keep file=C:\\AREA\\SONG.DAT host=$host/SONG.DAT reason=binary
end found=2 saved=2 new=1 deleted=0 lines-removed=0 undescribed=0 directories=1 files=2 bytes=321 exit=0"
check_case "case 3 (/D /C)" '' "$expected" 'C:\AREA' /D /C
grep -q 'SONG.DAT .* A song' "$work/AREA/REGISTER.DIR" || fail "case 3: the song lost its line"

# Case 4, ASC /G over sub-directories, which the trial lets go of as the walk leaves them,
# with more events than the trial keeps in memory: they are listed the same through a spill
# file as without one (no temporary directory to be had), and as the real run logs them.
rm -rf "$work" "$work".*
mkdir -p "$work/AREA"
setup_file "$work"
for dir in ONE TWO; do
  mkdir -p "$work/AREA/$dir/DEEP"
  for ((i = 0; i < 400; i++)); do
    crlf 'CALL OUR BBS' "Description: text $i" >"$work/AREA/$dir/T$i.TXT"
    printf 'PK\003\004%d' "$i" >"$work/AREA/$dir/DEEP/A$i.ZIP"
  done
done
find "$work" -exec touch -d '1995-03-01 12:00:00' {} +
snapshot "$work" >"$work.before"
TMPDIR=/nonexistent run_quilldex "$work" '' --dry-run 'C:\AREA' /G
sed -n '/^Trial run (--dry-run)/,$p' "$work.out" | tail -n +2 | events >"$work.memory"
run_quilldex "$work" '' --dry-run 'C:\AREA' /G
sed -n '/^Trial run (--dry-run)/,$p' "$work.out" | tail -n +2 | events >"$work.trial"
snapshot "$work" >"$work.after"
diff "$work.before" "$work.after" >/dev/null || fail "case 4: the trial run changed the disk"
[ "$(wc -c <"$work.trial")" -gt 65536 ] || fail "case 4: too few events to leave memory"
diff "$work.memory" "$work.trial" >"$work.diff" ||
  fail "case 4: the events listed without a spill file differ:"$'\n'"$(head "$work.diff")"
run_quilldex "$work" '' 'C:\AREA' /G
events <"$work/QUILLDEX.LOG" >"$work.log"
diff "$work.trial" "$work.log" >"$work.diff" ||
  fail "case 4: the trial listed other events than the real run logged:"$'\n'"$(head "$work.diff")"
grep -q 'T399.TXT .*text 399' "$work/AREA/TWO/REGISTER.DIR" || fail "case 4: no register written"
echo "case 4 (sub-directories, many events): checked"

# --version: one line.
version=$("$binary" --version)
[[ $version =~ ^quilldex\ 2\.50\ \(build\ [^[:space:]]+\)$ ]] || fail "--version printed: $version"

# A log that cannot be written: the run goes on and ends as before, with one line on the screen.
rm -f "$work/QUILLDEX.LOG"
mkdir "$work/QUILLDEX.LOG"
run_quilldex "$work" '' 'C:\AREA' /F
grep -qx 'Could not write QUILLDEX.LOG !' "$work.out" || fail "no screen line for an unwritable log"
grep -q 'Program end' "$work.out" || fail "an unwritable log changed the run's end"

[ $failed = 0 ] && echo "every check passed"
exit $failed
