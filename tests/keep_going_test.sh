#!/bin/bash
# What an uploader can make, and files that change under the run, never stop it: old news
# copy names all taken, a read-only REGISTER.DIR or a work name held by a directory in one
# sub-directory, a file the run may not read, files and directories that come and go while
# runs work. Each run ends with 0 or 11 (an output was not written; the warning says which)
# and every register is the old one or a complete new one. A failing disk still stops the
# run, and a stopped run leaves no directory list behind.
set -u
if [ "$(id -u)" != 0 ]; then
  echo "skipped: the uploader and the service user are made with setpriv, which needs root"
  exit 0
fi
. "$(dirname "$0")/lib.sh"
chmod 755 "$work"  # the uploader and the service user reach what lies below

# new_case NAME: a fresh current directory $run (setup file, area $run/AREA); news=YES before
# the call makes the run keep a news file (BIN mode).
new_case() {
  case_dir=$work/$1
  run=$case_dir/run
  mkdir -p "$run/AREA"
  printf '%s\r\n' TEST SYSOP GREAT.ASC GREAT.BIN NEWS.TXT NONE NONE "${news:-NO}" 10 \
    Description: ------ WAREZ ------ 'CALL OUR BBS' ------ '' >"$run/QUILLDEX.CFG"
}

# quill ARGS...: one run in $run (as $as_user when set); sets $code, the screen in
# $case_dir/screen.out and standard error in $case_dir/err.out.
quill() {
  local prefix=()
  [ -n "${as_user:-}" ] && prefix=(setpriv --reuid="$as_user" --regid="$as_user" --clear-groups)
  (cd "$run" && QUILLDEX_DRIVE_C="$run" "${prefix[@]}" "$binary" "$@" </dev/null \
    >"$case_dir/screen.out" 2>"$case_dir/err.out")
  code=$?
}

# as_uploader COMMAND...: runs a shell command as the unprivileged uploader.
as_uploader() { setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c "$1"; }

# complete FILE: the register ends with its footer line.
complete() { tail -n 1 "$1" | grep -aq '^\* .* Byte(s) in .* file(s)'; }

# 1. Every old news copy name 111.$$$ to 999.$$$ taken by an uploader's empty files: the old
# news goes aside under 1000.$$$ and, once the news is whole, away.
news=YES new_case news
chmod 777 "$run/AREA"
as_uploader "cd '$run/AREA' && for c in 1 2 3 4 5 6 7 8 9; do : >\$c\$c\$c.\\\$\\\$\\\$; done"
printf 'Description: first upload\r\n' >"$run/AREA/FIRST.TXT"
quill -B 'C:\AREA'
[ "$code" = 0 ] || fail "news: first run, exit code $code"
printf 'Description: second upload\r\n' >"$run/AREA/SECOND.TXT"
quill -B 'C:\AREA'
[ "$code" = 0 ] || fail "news: second run, exit code $code"
grep -aq 'first upload' "$run/AREA/NEWS.TXT" || fail "news: the first run's entry was lost"
grep -aq 'second upload' "$run/AREA/NEWS.TXT" || fail "news: the second run's entry is missing"
[ "$(find "$run/AREA" -maxdepth 1 -name '*.$$$' | wc -l)" = 9 ] ||
  fail "news: old copies left: $(cd "$run/AREA" && echo *.\$\$\$)"

# 2. One sub-directory's register cannot be written for what lies there: a directory named
# .REGISTER.NEW that the uploader made in C, a read-only REGISTER.DIR of the run's own in E.
# Each is left out with a warning, its register as it was; the rest of the area is cleaned
# and registered. A read-only REGISTER.DIR the uploader planted in B is none of the run's:
# it is replaced by the run's own, with a warning in the log that does not count as lost.
new_case skipped
mkdir "$run/AREA/A" "$run/AREA/D" "$run/AREA/E"
printf 'REGISTER FOR > C:\\AREA\\E\r\n' >"$run/AREA/E/REGISTER.DIR"
chmod 444 "$run/AREA/E/REGISTER.DIR"
chmod 777 "$run/AREA"
as_uploader "cd '$run/AREA' && mkdir B C && chmod 777 B C &&
  printf 'REGISTER FOR > C:\\\\AREA\\\\B\r\n' >B/REGISTER.DIR && chmod 444 B/REGISTER.DIR &&
  mkdir C/.REGISTER.NEW && printf 'Call our BBS\r\nDescription: up\r\n' >B/AD.TXT"
for d in A B C D E; do printf 'Call our BBS\r\nDescription: in %s\r\n' $d >"$run/AREA/$d/F.TXT"; done
cp "$run/AREA/E/REGISTER.DIR" "$case_dir/e.before"
quill -B 'C:\AREA' /G /L
[ "$code" = 11 ] || fail "skipped: exit code $code (11 expected)"
cmp -s "$run/AREA/E/REGISTER.DIR" "$case_dir/e.before" || fail "skipped: E's register changed"
[ "$(stat -c %u "$run/AREA/B/REGISTER.DIR")" = 0 ] || fail "skipped: B's planted register stayed"
[ -e "$run/AREA/C/REGISTER.DIR" ] && fail "skipped: C got a register"
[ -d "$run/AREA/C/.REGISTER.NEW" ] || fail "skipped: C's .REGISTER.NEW directory went"
for d in A B D; do
  complete "$run/AREA/$d/REGISTER.DIR" || fail "skipped: $d has no complete register"
  grep -aq "Call our BBS" "$run/AREA/$d/F.TXT" && fail "skipped: $d/F.TXT was not cleaned"
done
complete "$run/AREA/REGISTER.DIR" || fail "skipped: the main directory has no register"
grep -aq 'in D' "$run/AREA/GREAT.BIN" || fail "skipped: D is missing from the great register"
grep -aq 'in C' "$run/AREA/GREAT.BIN" && fail "skipped: C's files are in the great register"
grep -aq 'C:\\AREA\\E\\REGISTER.DIR, .*: read-only' "$case_dir/err.out" ||
  fail "skipped: no warning for E on standard error: $(cat "$case_dir/err.out")"
grep -aq 'Old register not trusted (C:\\AREA\\B\\REGISTER.DIR' "$case_dir/err.out" ||
  fail "skipped: no warning for B on standard error: $(cat "$case_dir/err.out")"
grep -aq 'C:\\AREA\\C\\.REGISTER.NEW, .*: held by a directory' "$case_dir/err.out" ||
  fail "skipped: no warning for C on standard error: $(cat "$case_dir/err.out")"
[ "$(grep -ac ' warning ' "$run/QUILLDEX.LOG")" = 3 ] || fail "skipped: not three warning lines"
[ -e "$run/DIRLIST.\$\$\$" ] && fail "skipped: the directory list was left behind"

# 3. Run as an unprivileged service user, a file of the uploader's that it may not read is
# listed without a description, and a warning names it; the other files are described.
new_case unreadable
printf 'Description: readable\r\n' >"$run/AREA/OPEN.TXT"
chown -R daemon:daemon "$run"
chmod 777 "$run/AREA"
as_uploader "printf 'Description: hidden\r\n' >'$run/AREA/SECRET.TXT' && chmod 600 '$run/AREA/SECRET.TXT'"
# A directory whose REGISTER.DIR it may not read is left out.
as_uploader "cd '$run/AREA' && mkdir OWN &&
  printf 'REGISTER FOR > C:\\AREA\\OWN\r\n' >OWN/REGISTER.DIR && chmod 600 OWN/REGISTER.DIR &&
  chmod 777 OWN"
mkdir "$run/AREA/LAST" && chown daemon:daemon "$run/AREA/LAST"
as_user=daemon quill 'C:\AREA'
[ "$code" = 11 ] || fail "unreadable: exit code $code (11 expected)"
complete "$run/AREA/LAST/REGISTER.DIR" || fail "unreadable: the walk did not go on to LAST"
[ -e "$run/AREA/OWN/REGISTER.DIR" ] && [ "$(stat -c %s "$run/AREA/OWN/REGISTER.DIR")" -gt 30 ] &&
  fail "unreadable: OWN's unreadable register was written over"
grep -aq 'C:\\AREA\\OWN\\REGISTER.DIR' "$case_dir/err.out" || fail "unreadable: no warning for OWN"
grep -aq $'^SECRET.TXT .*[0-9] \r$' "$run/AREA/REGISTER.DIR" ||
  fail "unreadable: SECRET.TXT is not listed without a description"
grep -aq '^OPEN.TXT .* readable' "$run/AREA/REGISTER.DIR" || fail "unreadable: OPEN.TXT not described"
grep -aq 'SECRET.TXT.*Permission denied' "$case_dir/err.out" ||
  fail "unreadable: no warning naming the file: $(cat "$case_dir/err.out")"

# 4. Churn: while runs go, an uploader adds, removes, renames and truncates files and makes
# and removes directories. Every run ends with 0 or 11, never with a stop, and every
# register is complete.
new_case churn
chmod 777 "$run/AREA"
for i in $(seq 1 4); do mkdir "$run/AREA/S$i" && chmod 777 "$run/AREA/S$i"; done
for i in $(seq 1 200); do
  printf 'Call our BBS\r\nDescription: file %s\r\nmore\r\n' "$i" >"$run/AREA/S$((i % 4 + 1))/F$i.TXT"
done
chmod 666 "$run"/AREA/S*/*.TXT
cat >"$case_dir/churn.sh" <<'EOF'
cd "$1" || exit 1
end=$((SECONDS + $2))
n=0
while [ $SECONDS -lt $end ]; do
  n=$((n + 1))
  d=S$((n % 4 + 1))
  f=$d/F$((n * 7 % 200 + 1)).TXT
  case $((n % 6)) in
    0) rm -f "$f" ;;
    1) mv -f "$f" "$d/R$n.TXT" 2>/dev/null ;;
    2) : >"$f" 2>/dev/null ;;
    3) printf 'Call our BBS\r\nDescription: new %s\r\n' $n >"$f" 2>/dev/null ;;
    4) mkdir -p "T$n/U" && printf 'x\r\n' >"T$n/U/G.TXT" ;;
    5) rm -rf T$((n - 5)) "$d"/R$((n - 30)).TXT ;;
  esac
done
EOF
as_uploader "bash '$case_dir/churn.sh' '$run/AREA' 8" &
churner=$!
runs=0
bad=""
while kill -0 "$churner" 2>/dev/null; do
  if [ $((runs % 2)) = 0 ]; then quill 'C:\AREA' /G; else quill -B 'C:\AREA' /G /L; fi
  runs=$((runs + 1))
  case $code in 0 | 11) ;; *) bad="$bad $code" ;; esac
  for r in "$run"/AREA/REGISTER.DIR "$run"/AREA/S*/REGISTER.DIR; do
    [ -e "$r" ] && ! complete "$r" && fail "churn: $r is cut"
  done
done
wait "$churner"
[ -z "$bad" ] || fail "churn: runs ended with$bad"
[ "$runs" -ge 3 ] || fail "churn: only $runs runs"
grep -aq 'Could not' "$case_dir/screen.out" && fail "churn: a stop message: $(cat "$case_dir/screen.out")"
echo "churn: $runs runs, $(grep -ac ' drop ' "$run/QUILLDEX.LOG") drop lines," \
  "$(grep -ac ' warning ' "$run/QUILLDEX.LOG") warnings"
grep -a ' drop ' "$run/QUILLDEX.LOG" | grep -avq 'reason="No such file or directory"' &&
  fail "churn: a drop line without its reason"
quill 'C:\AREA'
[ "$code" = 0 ] || fail "churn: the run after the churn, exit code $code"

# 5. The great register's work names held by the uploader's directories: the run ends without
# a great register, with a warning, and leaves no directory list (DIRLIST.$$$) behind.
for work_name in .GREAT.NEW .GREAT.\$\$\$; do
  new_case "dirlist$work_name"
  mkdir "$run/AREA/SUB"
  chmod 777 "$run/AREA"
  as_uploader "mkdir '$run/AREA/$work_name'"
  quill -B 'C:\AREA' /G /L
  [ "$code" = 11 ] || fail "dirlist $work_name: exit code $code (11 expected)"
  [ -e "$run/DIRLIST.\$\$\$" ] && fail "dirlist $work_name: DIRLIST.\$\$\$ was left behind"
  complete "$run/AREA/SUB/REGISTER.DIR" || fail "dirlist $work_name: SUB has no register"
  grep -aq "Great register not written (C:.*held by a directory" "$case_dir/err.out" ||
    fail "dirlist $work_name: no warning: $(cat "$case_dir/err.out")"
done

# 6. A failure of the disk itself still stops the run: the area on a read-only mount.
new_case readonly
mkdir "$run/AREA/SUB" "$case_dir/mnt"
printf 'Description: x\r\n' >"$run/AREA/SUB/F.TXT"
if mount --bind "$run/AREA" "$case_dir/mnt" 2>/dev/null; then
  if mount -o remount,bind,ro "$case_dir/mnt" 2>/dev/null; then
    (cd "$run" && QUILLDEX_DRIVE_C="$run" QUILLDEX_DRIVE_D="$case_dir/mnt" "$binary" 'D:\' \
      </dev/null >"$case_dir/screen.out" 2>&1)
    code=$?
    [ "$code" = 2 ] || fail "readonly: exit code $code (2 expected)"
    [ -e "$run/AREA/REGISTER.DIR" ] && fail "readonly: a register was written"
  else
    echo "skipped: read-only remount"
  fi
  umount "$case_dir/mnt"
else
  echo "skipped: bind mount"
fi

[ "$failures" = 0 ] && echo "every keep-going case passed"
exit $((failures > 0))
