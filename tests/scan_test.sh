#!/bin/bash
# The quarantine and the virus scanner over small areas. The quarantine: condemned files move
# there whole (same file system and across to tmpfs), under their path below the area, never
# over another file, logged with hostile names escaped; a directory inside the area is refused;
# a trial run moves nothing; SIGKILL at random points of the moves leaves every file in one of
# the two places, whole, and the next run finishes the work. The scanner: the real clamd,
# started here with a signature database of this test's own, finds a marker in a
# sub-directory's file, inside a compressed archive and behind a hostile name; clean files are
# listed; a second run scans nothing; scans side by side on fifteen threads give what one
# thread gives; a stopped scanner is a warning (exit 11) and erases nothing, and the next run
# scans what it left.
set -u
. "$(dirname "$0")/lib.sh"

crlf() { printf '%s\r\n' "$@"; }
marker='QUILLDEX-TEST-MARKER-7f3a9c'
hostile=$'evil\nname;$(touch PWNED).txt'

# new_area DIR: the setup files in DIR and an empty area DIR/AREA.
new_area() {
  mkdir -p "$1/AREA"
  cp "$fixture"/QUILLDEX.CFG "$fixture"/YAPPLBL.SYS "$1/"
}
listed() { grep -aq "^$2 " "$1/AREA/REGISTER.DIR" 2>/dev/null; }

# --- The quarantine for delete patterns, same file system.
q=$work/q
new_area "$q"
mkdir -p "$q/AREA/SUB"
crlf 'WAREZ one' >"$q/AREA/SUB/bad.txt"
crlf 'WAREZ two' >"$q/AREA/$hostile"
crlf 'Description: a clean file' >"$q/AREA/clean.txt"
chmod 640 "$q/AREA/SUB/bad.txt"
touch -d '2001-02-03 04:05:06' "$q/AREA/SUB/bad.txt"
mkdir -p "$q/Q/SUB"
printf 'already here' >"$q/Q/SUB/bad.txt"
code=$(run_in "$q" -A 'C:\AREA' --dry-run --quarantine "$q/Q")
[ "$code" = 0 ] || fail "trial run ended with $code: $(tail -3 "$q/screen.out")"
[ -e "$q/AREA/SUB/bad.txt" ] && [ ! -e "$q/Q/QUARANTINE.LOG" ] || fail "a trial run moved files"
# Options without what they need are refused before the run.
for bad in '--quarantine-days 3' '--quarantine Q --quarantine-days x' '--quarantine-expired' \
  '--scan-socket /s'; do
  # shellcheck disable=SC2086
  code=$(run_in "$q" -A 'C:\AREA' $bad)
  [ "$code" = 8 ] || fail "$bad: exit $code"
done
code=$(run_in "$q" -A 'C:\AREA' --quarantine "$q/AREA/SUB/Q")
[ "$code" = 8 ] || fail "a quarantine in the area: exit $code"
grep -q 'lies in the area' "$q/screen.out" || fail "no clear refusal: $(tail -2 "$q/screen.out")"
[ ! -e "$q/AREA/SUB/Q" ] || fail "a refused quarantine was made"
code=$(run_in "$q" -A 'C:\AREA' --quarantine Q)
[ "$code" = 0 ] || fail "quarantine run ended with $code: $(tail -3 "$q/screen.out")"
[ ! -e "$q/AREA/SUB/bad.txt" ] && [ ! -e "$q/AREA/$hostile" ] || fail "condemned files stayed"
[ "$(cat "$q/Q/SUB/bad.txt")" = 'already here' ] || fail "a quarantined file replaced another"
[ "$(cat "$q/Q/SUB/bad.txt.1")" = "$(crlf 'WAREZ one')" ] || fail "SUB/bad.txt not kept whole"
[ "$(stat -c '%a %Y' "$q/Q/SUB/bad.txt.1")" = "640 $(date -d '2001-02-03 04:05:06' +%s)" ] ||
  fail "mode or date not kept: $(stat -c '%a %y' "$q/Q/SUB/bad.txt.1")"
[ "$(cat "$q/Q/$hostile")" = "$(crlf 'WAREZ two')" ] || fail "the hostile name not kept: $(ls "$q/Q")"
[ ! -e "$q/PWNED" ] && [ ! -e "$q/Q/PWNED" ] || fail "a name ran a command"
[ -e "$q/AREA/clean.txt" ] || fail "a clean file moved"
[ "$(wc -l <"$q/Q/QUARANTINE.LOG")" = 2 ] || fail "log: $(cat "$q/Q/QUARANTINE.LOG")"
grep -q 'kept="SUB/bad.txt.1" size=11 reason=pattern pattern="WAREZ"' "$q/Q/QUARANTINE.LOG" ||
  fail "log line: $(cat "$q/Q/QUARANTINE.LOG")"
grep -q 'host="[^"]*evil\\x0Aname;$(touch PWNED).txt"' "$q/Q/QUARANTINE.LOG" ||
  fail "hostile name not escaped: $(cat "$q/Q/QUARANTINE.LOG")"
[ "$(grep -c 'erase .*cause=pattern.* quarantine=yes' "$q/QUILLDEX.LOG")" = 2 ] ||
  fail "run log: $(grep erase "$q/QUILLDEX.LOG")"
listed "$q" CLEAN.TXT || fail "clean.txt not listed"
# With --quarantine-expired a file past its directory's lifetime goes there too; without, it
# is erased as before.
crlf 'REGISTER FOR > C:\AREA' '* Lifetime (months): 12' '' >"$q/AREA/SUB/REGISTER.DIR"
crlf 'Description: old' >"$q/AREA/SUB/OLD.TXT"
touch -d '1990-06-01 08:00:00' "$q/AREA/SUB/OLD.TXT"
code=$(run_in "$q" -A 'C:\AREA' --quarantine Q --quarantine-expired)
[ "$code" = 0 ] && [ -e "$q/Q/SUB/OLD.TXT" ] && [ ! -e "$q/AREA/SUB/OLD.TXT" ] ||
  fail "an expired file was not quarantined: exit $code"
grep -q 'kept="SUB/OLD.TXT" size=18 reason=lifetime$' "$q/Q/QUARANTINE.LOG" ||
  fail "log of the expired file: $(tail -1 "$q/Q/QUARANTINE.LOG")"
crlf 'REGISTER FOR > C:\AREA' '* Lifetime (months): 12' '' >"$q/AREA/SUB/REGISTER.DIR"
crlf 'Description: old' >"$q/AREA/SUB/OLD2.TXT"
touch -d '1990-06-01 08:00:00' "$q/AREA/SUB/OLD2.TXT"
code=$(run_in "$q" -A 'C:\AREA' --quarantine Q)
[ "$code" = 0 ] && [ ! -e "$q/AREA/SUB/OLD2.TXT" ] && [ ! -e "$q/Q/SUB/OLD2.TXT" ] ||
  fail "without --quarantine-expired an expired file: exit $code, $(ls "$q/Q/SUB")"
# Days: a file that came in long ago goes at the next start; the log stays.
printf 'old' >"$q/Q/SUB/ancient"
code=$(run_in "$q" -A 'C:\AREA' --quarantine Q --quarantine-days 0)
[ "$code" = 0 ] && [ ! -e "$q/Q/SUB/ancient" ] && [ -e "$q/Q/QUARANTINE.LOG" ] ||
  fail "--quarantine-days 0 kept $(ls -R "$q/Q")"

# --- Across file systems, killed at random points: every file in exactly one place, whole.
shm=$(mktemp -d /dev/shm/quilldex-scan.XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work" "$shm"' EXIT
if [ "$(stat -f -c %T "$shm")" = "$(stat -f -c %T "$work")" ] &&
  [ "$(stat -c %d "$shm")" = "$(stat -c %d "$work")" ]; then
  echo "SKIP the move across file systems: /dev/shm is on the test's own file system"
else
  k=$work/k
  new_area "$k"
  for d in 1 2 3 4; do
    mkdir -p "$k/AREA/D$d"
    for f in $(seq -w 1 60); do
      { crlf "WAREZ $d $f"; head -c 200000 /dev/zero | tr '\0' "$((10#$f % 10))"; } >"$k/AREA/D$d/F$f.TXT"
    done
  done
  (cd "$k/AREA" && find . -type f -name 'F*' -exec md5sum {} + | sort -k2) >"$work/k.sums"
  total=$(wc -l <"$work/k.sums")
  check_places() {  # check_places STRICT: each file whole in the area or the quarantine
    local hash path n place
    while read -r hash path; do
      n=0
      for place in "$k/AREA/$path" "$shm/$path"; do
        [ -e "$place" ] || continue
        n=$((n + 1))
        [ "$(md5sum <"$place" | cut -d' ' -f1)" = "$hash" ] || fail "$place is not whole"
      done
      [ "$n" -ge 1 ] || fail "$path lost"
      [ "$1" = strict ] && [ "$n" -ne 1 ] && fail "$path in both places"
    done <"$work/k.sums"
  }
  # A whole run takes about a tenth of a second here: kills spread over it.
  for _ in 1 2 3 4 5 6 7 8; do
    delay=0.$(printf '%03d' $((10 + RANDOM % 140)))
    (cd "$k" && QUILLDEX_DRIVE_C="$k" exec "$binary" -A 'C:\AREA' --quarantine "$shm" \
      </dev/null >/dev/null 2>&1) &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    # Between the rename into the quarantine and the unlink of the original a kill leaves a
    # file in both places, whole: the next run takes it again.
    check_places loose
  done
  code=$(run_in "$k" -A 'C:\AREA' --quarantine "$shm")
  [ "$code" = 0 ] || fail "the run after the kills ended with $code"
  check_places strict
  [ -z "$(find "$shm" -maxdepth 1 -name '.quilldex-copy-*')" ] || fail "a temporary copy stayed"
  [ "$(find "$k/AREA" -name 'F*' | wc -l)" = 0 ] || fail "files stayed in the area"
  [ "$(find "$shm" -name 'F*' | wc -l)" -ge "$total" ] || fail "files missing in the quarantine"
fi

# --- The virus scanner.
if ! command -v clamd >/dev/null && [ ! -x /usr/sbin/clamd ]; then
  echo "SKIP the scanner: clamd is missing (Debian package clamav-daemon)"
  [ "$failures" = 0 ] && echo "scan_test: passed" && exit 0
  exit 1
fi
clamd_binary=$(command -v clamd || echo /usr/sbin/clamd)
c=$work/clamd
mkdir -p "$c/db"
echo "Marker.Test:0:*:$(printf '%s' "$marker" | od -An -tx1 | tr -d ' \n')" >"$c/db/marker.ndb"
cat >"$c/clamd.conf" <<EOF
LocalSocket $c/clamd.sock
DatabaseDirectory $c/db
Foreground yes
User $(id -un)
LogFile $c/clamd.log
LogVerbose yes
LogClean yes
ScanArchive yes
EOF
"$clamd_binary" -c "$c/clamd.conf" >/dev/null 2>&1 &
clamd_pid=$!
trap 'kill "$clamd_pid" 2>/dev/null; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work" "$shm"' EXIT
for _ in $(seq 200); do [ -S "$c/clamd.sock" ] && break; sleep 0.1; done
[ -S "$c/clamd.sock" ] || { fail "clamd did not start: $(tail -3 "$c/clamd.log")"; exit 1; }
scans() { grep -c 'instream' "$c/clamd.log"; }

s=$work/s
new_area "$s"
mkdir -p "$s/AREA/SUB"
crlf 'Description: looks harmless' "x $marker y" >"$s/AREA/SUB/MARKED.TXT"
printf 'inside: %s\n' "$marker" | gzip -9 >"$s/AREA/PACKED.GZ"
grep -q "$marker" "$s/AREA/PACKED.GZ" && fail "the archive holds the marker in plain bytes"
crlf 'Description: a clean file' >"$s/AREA/clean.txt"
crlf 'Description: blanks in its name' >"$s/AREA/with blanks.txt"
crlf "$marker" >"$s/AREA/$hostile"
cp "$s/AREA/SUB/MARKED.TXT" "$work/marked.copy"
args=(-A 'C:\AREA' --scan --scan-socket "$c/clamd.sock" --quarantine "$s/Q")
code=$(run_in "$s" "${args[@]}")
[ "$code" = 0 ] || fail "scan run ended with $code: $(tail -3 "$s/screen.out")"
cmp -s "$s/Q/SUB/MARKED.TXT" "$work/marked.copy" || fail "the marked file is not kept whole"
[ -e "$s/Q/PACKED.GZ" ] && [ -e "$s/Q/$hostile" ] || fail "infected files not quarantined: $(ls "$s/Q")"
[ ! -e "$s/AREA/SUB/MARKED.TXT" ] && [ ! -e "$s/AREA/PACKED.GZ" ] && [ ! -e "$s/AREA/$hostile" ] ||
  fail "infected files stayed in the area"
[ "$(grep -c 'reason=virus signature="Marker.Test.UNOFFICIAL"' "$s/Q/QUARANTINE.LOG")" = 3 ] ||
  fail "quarantine log: $(cat "$s/Q/QUARANTINE.LOG")"
[ "$(grep -c 'cause=virus signature=Marker.Test.UNOFFICIAL quarantine=yes' "$s/QUILLDEX.LOG")" = 3 ] ||
  fail "run log: $(grep erase "$s/QUILLDEX.LOG")"
listed "$s" CLEAN.TXT && grep -aq 'blanks in its name' "$s/AREA/REGISTER.DIR" ||
  fail "clean files not listed: $(cat "$s/AREA/REGISTER.DIR")"
grep -aq 'PACKED' "$s/AREA/REGISTER.DIR" && fail "an infected file is listed"
[ -e "$s/PWNED" ] && fail "a name ran a command"
before=$(scans)
code=$(run_in "$s" "${args[@]}")
[ "$code" = 0 ] && [ "$(scans)" = "$before" ] || fail "second run: exit $code, $(($(scans) - before)) scans"
# Several scans at a time: a directory of many infected and clean files (one listed before,
# which is not scanned), run with one thread and with fifteen at the same host path, then
# once more over what the first run left: every file of the current directory and the area
# (the registers, the quarantine and its log, the run log, the news) and the screens are the
# same byte for byte, the first run scans each new file once, the second scans nothing.
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -f "$faketime_lib" ] || fail "libfaketime is missing (Debian package faketime)"
p=$work/p
new_area "$p/base"
mkdir -p "$p/base/AREA/SUB" "$p/base/AREA/DEEP"
for f in $(seq -w 1 90); do
  dir=AREA
  [ $((10#$f % 3)) = 1 ] && dir=AREA/SUB
  [ $((10#$f % 5)) = 2 ] && dir=AREA/DEEP
  if [ $((10#$f % 4)) = 0 ]; then
    crlf "Description: bad $f" "x $marker $f" >"$p/base/$dir/P$f.TXT"
  else
    crlf "Description: clean $f" "body $f" >"$p/base/$dir/P$f.TXT"
  fi
done
printf 'inside: %s\n' "$marker" | gzip -9 >"$p/base/AREA/DEEP/PACKED.GZ"
crlf "$marker" >"$p/base/AREA/$hostile"
crlf "x $marker" >"$p/base/AREA/KNOWN.TXT"
crlf 'REGISTER FOR > C:\AREA' '* Lifetime (months): 99' '' \
  "$(printf '%-32s%s' KNOWN.TXT 'listed before')" >"$p/base/AREA/REGISTER.DIR"
find "$p/base/AREA" -exec touch -h -d '1995-03-01 12:00:00' {} +
new_files=$(($(find "$p/base/AREA" -type f -printf . | wc -c) - 2))  # but KNOWN.TXT and the register
for threads in 1 15; do
  rm -rf "$p/at"
  cp -a "$p/base" "$p/at"
  for pass in 1 2; do
    before=$(scans)
    (cd "$p/at" && LD_PRELOAD=$faketime_lib FAKETIME='1995-03-15 14:30:00' \
      NO_FAKE_STAT=1 TZ=UTC QUILLDEX_DRIVE_C="$p/at" QUILLDEX_THREADS=$threads \
      "$binary" -A 'C:\AREA' --scan --scan-socket "$c/clamd.sock" --quarantine Q \
      </dev/null >"$p/at/screen$pass.out" 2>&1
      echo "exit code $?" >>"$p/at/screen$pass.out")
    echo "scans $(($(scans) - before))" >>"$p/at/screen$pass.out"
  done
  mv "$p/at" "$p/threads$threads"
done
one=$p/threads1
grep -q 'exit code 0' "$one/screen1.out" && grep -q 'exit code 0' "$one/screen2.out" ||
  fail "several at a time: $(tail -3 "$one/screen1.out")"
grep -qx "scans $new_files" "$one/screen1.out" || fail "first run: $(tail -1 "$one/screen1.out") of $new_files"
grep -qx 'scans 0' "$one/screen2.out" || fail "second run: $(tail -1 "$one/screen2.out")"
[ "$(grep -c 'reason=virus' "$one/Q/QUARANTINE.LOG")" = 24 ] ||
  fail "quarantine log: $(grep -c 'reason=virus' "$one/Q/QUARANTINE.LOG") of 24"
[ -e "$one/AREA/KNOWN.TXT" ] && [ -e "$one/AREA/P05.TXT" ] && [ ! -e "$one/AREA/P08.TXT" ] ||
  fail "several at a time: not the files expected: $(ls "$one/AREA")"
# The names stores hold inode numbers, which differ from copy to copy.
diff -r -x QUILLDEX.NAM "$one" "$p/threads15" >"$p/diff" 2>&1 ||
  fail "15 threads and 1 thread differ: $(head -20 "$p/diff")"
# Without a quarantine an infected file is erased; a new clean one is scanned and listed.
crlf "$marker" >"$s/AREA/SUB/AGAIN.TXT"
crlf 'Description: newly come' >"$s/AREA/NEWCLEAN.TXT"
code=$(run_in "$s" -A 'C:\AREA' --scan --scan-socket "$c/clamd.sock")
[ "$code" = 0 ] && [ ! -e "$s/AREA/SUB/AGAIN.TXT" ] && [ ! -e "$s/Q/SUB/AGAIN.TXT" ] ||
  fail "without a quarantine: exit $code, $(ls "$s/AREA/SUB" "$s/Q/SUB")"
[ "$(scans)" = $((before + 2)) ] || fail "$(($(scans) - before)) scans for two new files"
listed "$s" NEWCLEAN.TXT || fail "a new clean file was not listed"

# The scanner stops: a warning, exit 11, nothing erased, the files listed.
kill "$clamd_pid"
wait "$clamd_pid" 2>/dev/null
crlf "$marker" >"$s/AREA/LATE.TXT"
code=$(run_in "$s" "${args[@]}")
[ "$code" = 11 ] || fail "a stopped scanner: exit $code"
[ -e "$s/AREA/LATE.TXT" ] && listed "$s" LATE.TXT || fail "an unscanned file was erased or not listed"
grep -q 'File not scanned' "$s/screen.out" || fail "no warning: $(tail -3 "$s/screen.out")"
grep -q 'warning message="File not scanned' "$s/QUILLDEX.LOG" || fail "no warning in the log"

rm -f "$c/clamd.sock"
"$clamd_binary" -c "$c/clamd.conf" >/dev/null 2>&1 &
clamd_pid=$!
for _ in $(seq 200); do [ -S "$c/clamd.sock" ] && break; sleep 0.1; done
# The file left unscanned is scanned by the next run, though the register lists it now.
grep -aq 'LATE.TXT' "$s/QUILLDEX.SCN" || fail "the unscanned file is not kept for the next run"
code=$(run_in "$s" "${args[@]}")
[ "$code" = 0 ] && [ -e "$s/Q/LATE.TXT" ] && [ ! -e "$s/AREA/LATE.TXT" ] ||
  fail "a file left unscanned was not scanned next: exit $code"
listed "$s" LATE.TXT && fail "an infected file stays listed"
[ ! -e "$s/QUILLDEX.SCN" ] || fail "the list of unscanned files stayed: $(cat "$s/QUILLDEX.SCN")"
# Stopped in the middle of a run: the files scanned before are quarantined, the rest stay
# and are listed; none is lost.
m=$work/m
new_area "$m"
for f in $(seq -w 1 400); do crlf "Description: $f" "$marker" >"$m/AREA/M$f.TXT"; done
(cd "$m" && QUILLDEX_DRIVE_C="$m" exec "$binary" -A 'C:\AREA' --scan --scan-socket "$c/clamd.sock" \
  --quarantine "$m/Q" </dev/null >"$m/screen.out" 2>&1) &
run_pid=$!
for _ in $(seq 300); do [ -e "$m/Q/QUARANTINE.LOG" ] && break; sleep 0.01; done
kill "$clamd_pid"
wait "$run_pid"
code=$?
wait "$clamd_pid" 2>/dev/null
moved=$(find "$m/Q" -name 'M*' | wc -l)
stayed=$(find "$m/AREA" -name 'M*' | wc -l)
echo "mid-run stop: $moved quarantined, $stayed left unscanned"
[ "$code" = 11 ] || fail "scanner stopped mid-run: exit $code ($moved moved, $stayed stayed)"
[ $((moved + stayed)) = 400 ] && [ "$stayed" -gt 0 ] || fail "$moved moved and $stayed stayed of 400"
[ "$(grep -ac '^M[0-9]' "$m/AREA/REGISTER.DIR")" = "$stayed" ] || fail "unscanned files not listed"

[ "$failures" = 0 ] || exit 1
echo "scan_test: passed"
