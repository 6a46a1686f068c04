#!/bin/bash
# Runs that meet: one over the area C:\AREA and one over its sub-directory C:\AREA\D000 (each
# from a current directory of its own), at the same time. Each directory a run works in is
# locked while it works there, on a lock file of the run's user: a run that finds its main
# directory busy stops at once (exit code 10), one that finds a sub-directory busy waits a
# while and leaves it out with a warning (exit code 11); no register is ever cut nor a
# description lost. A user who can read the area cannot hold a run up by locking its
# directories; a run of another user keeps its lock files in a private directory of its own,
# and runs on without locks, saying so, when a link stands in that directory's place.
set -u
. "$(dirname "$0")/lib.sh"
unset XDG_RUNTIME_DIR
if [ "$(id -u)" = 0 ]; then lock_dir=/run/lock/quilldex; else lock_dir=/tmp/quilldex-$(id -u); fi

# new_area NAME: drive C: at $case_dir (=$work/NAME) with the run directories BBS1 and BBS2 (setup
# files without a label file) and the area AREA with the sub-directories D000 and D001.
new_area() {
  case_dir=$work/$1
  mkdir -p "$case_dir/BBS1" "$case_dir/BBS2" "$case_dir/AREA/D000" "$case_dir/AREA/D001"
  for bbs in BBS1 BBS2; do
    printf '%s\r\n' TEST SYSOP GREAT.ASC GREAT.BIN NEWS.TXT NONE NONE NO 10 \
      Description: ------ WAREZ ------ 'CALL OUR BBS' ------ '' >"$case_dir/$bbs/QUILLDEX.CFG"
  done
  printf 'ONE\r\nDescription: the first\r\n' >"$case_dir/AREA/D001/ONE.TXT"
  touch -d '1995-03-01 12:00:00' "$case_dir/AREA/D001/ONE.TXT"
}

# quill BBS ARGS...: one run from $case_dir/BBS with no keys, bounded; its exit code, standard
# output and standard error go to $case_dir/BBS.code, .out and .err.
quill() {
  local bbs=$1
  shift
  (cd "$case_dir/$bbs" && QUILLDEX_DRIVE_C="$case_dir" QUILLDEX_LOCK_WAIT_SECONDS="${lock_wait:-60}" \
    timeout 30 "$binary" "$@" </dev/null >"$case_dir/$bbs.out" 2>"$case_dir/$bbs.err"
   echo $? >"$case_dir/$bbs.code")
}
code_of() { cat "$case_dir/$1.code"; }

# asking BBS ARGS...: a run from $case_dir/BBS started in the background that stops at its first
# question (/U) until `answer` closes its keys; returns once it waits there. Sets $asking.
asking() {
  local bbs=$1
  shift
  rm -f "$work/keys"
  mkfifo "$work/keys"
  (cd "$case_dir/$bbs" && QUILLDEX_DRIVE_C="$case_dir" exec timeout 30 "$binary" "$@" /U \
    <"$work/keys" >"$case_dir/$bbs.out" 2>&1) &
  asking=$!
  exec 7>"$work/keys"
  local quill_pid syscall
  for _ in $(seq 3000); do
    quill_pid=$(cat "/proc/$asking/task/$asking/children" 2>/dev/null | tr -d ' ')
    syscall=$(cat "/proc/${quill_pid:-none}/syscall" 2>/dev/null) || syscall=
    case $syscall in "0 0x0 "* | "7 "*) return 0 ;; esac
    sleep 0.01
  done
  fail "$*: the run never waited for its answer"
}
# answer WHAT: every question of the asking run is answered No; it must end with 0.
answer() {
  exec 7>&-
  local code=0
  wait "$asking" || code=$?
  [ "$code" = 0 ] || fail "$1: the asking run ended with $code"
}

# snapshot DIR: every entry below DIR with its size, time and contents.
snapshot() {
  (cd "$1" && find . -type d | sort && find . -type f -printf '%p %s %T@\n' | sort &&
    find . -type f -exec md5sum {} + | sort -k2)
}

# --- A run over C:\AREA\D000 holds it for the whole run: a run over C:\AREA waits for it a
# bounded time and leaves it out, and one over C:\AREA\D000 from elsewhere stops at once.
new_area inner
printf 'NEW\r\n' >"$case_dir/AREA/D000/NEW.TXT"  # no description: /U asks for one
asking BBS2 -A 'C:\AREA\D000'
before=$(snapshot "$case_dir/AREA/D000")
start=$(date +%s%N)
lock_wait=1 quill BBS1 -A 'C:\AREA'
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$(code_of BBS1)" = 11 ] || fail "outer run: exit code $(code_of BBS1): $(cat "$case_dir/BBS1.err")"
want="quilldex: Directory left out: another QUILLDEX run is working on it (C:\\AREA\\D000, $case_dir/AREA/D000: still locked after 1 s)"
[ "$(cat "$case_dir/BBS1.err")" = "$want" ] || fail "outer run: standard error holds: $(cat "$case_dir/BBS1.err")"
(( took < 10000 )) || fail "outer run: it took $took ms"
[ -f "$case_dir/AREA/REGISTER.DIR" ] && [ -f "$case_dir/AREA/D001/REGISTER.DIR" ] ||
  fail "outer run: it did not make the registers of the directories it could work in"
[ "$(snapshot "$case_dir/AREA/D000")" = "$before" ] || fail "outer run: it changed D000"
quill BBS1 -A 'C:\AREA\D000'
[ "$(code_of BBS1)" = 10 ] || fail "second run over D000: exit code $(code_of BBS1)"
[[ $(cat "$case_dir/BBS1.err") == 'quilldex: Another QUILLDEX run is working on C:\AREA\D000 (C:\AREA\D000, '*'/AREA/D000)' ]] ||
  fail "second run over D000: standard error holds: $(cat "$case_dir/BBS1.err")"
[ "$(snapshot "$case_dir/AREA/D000")" = "$before" ] || fail "second run over D000: it changed D000"
answer "inner run"
grep -q '^NEW.TXT' "$case_dir/AREA/D000/REGISTER.DIR" || fail "inner run: no register of D000"
for dir in AREA AREA/D000 AREA/D001 BBS1 BBS2; do
  [ -e "$lock_dir/$(stat -c %d-%i "$case_dir/$dir").lock" ] && fail "$dir: its lock file was left behind"
done

# --- A run over C:\AREA holds D000 while it works there: a run over C:\AREA\D000 stops at
# once; one over C:\AREA\D001, where the first is not working, goes ahead.
new_area outer
printf 'NEW\r\n' >"$case_dir/AREA/D000/NEW.TXT"
asking BBS1 -A 'C:\AREA'
before=$(snapshot "$case_dir/AREA/D000")
quill BBS2 -A 'C:\AREA\D000'
[ "$(code_of BBS2)" = 10 ] || fail "inner run: exit code $(code_of BBS2)"
[[ $(cat "$case_dir/BBS2.err") == 'quilldex: Another QUILLDEX run is working on C:\AREA\D000 (C:\AREA\D000, '*'/AREA/D000)' ]] ||
  fail "inner run: standard error holds: $(cat "$case_dir/BBS2.err")"
[ "$(snapshot "$case_dir/AREA/D000")" = "$before" ] || fail "inner run: it changed D000"
quill BBS2 -A 'C:\AREA\D001'
[ "$(code_of BBS2)" = 0 ] || fail "run over D001: exit code $(code_of BBS2)"
answer "outer run"

# --- Another user who can read the area locks its directories and the run's directory: the
# run does not wait for them, and that user cannot reach the run's lock files.
if [ "$(id -u)" = 0 ]; then
  new_area foreign
  chmod 755 "$work"
  setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c '
    exec 3<"$1" 4<"$2" 5<"$3" && flock -x 3 && flock -x 4 && flock -x 5 && exec sleep 60' \
    _ "$case_dir/BBS1" "$case_dir/AREA/D000" "$case_dir/AREA" &
  holder=$!
  for _ in $(seq 500); do flock -n "$case_dir/AREA" true || break; sleep 0.01; done
  flock -n "$case_dir/AREA" true && fail "foreign locks: nobody could not lock the area"
  lock_wait=5 quill BBS1 -A 'C:\AREA'
  [ "$(code_of BBS1)" = 0 ] ||
    fail "foreign locks: exit code $(code_of BBS1): $(cat "$case_dir/BBS1.err")"
  [ -s "$case_dir/BBS1.err" ] && fail "foreign locks: standard error holds: $(cat "$case_dir/BBS1.err")"
  [ -f "$case_dir/AREA/D000/REGISTER.DIR" ] || fail "foreign locks: no register of D000"
  [ "$(stat -c '%u %a' "$lock_dir")" = "0 700" ] ||
    fail "foreign locks: the lock directory is $(stat -c '%U %a' "$lock_dir")"
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    flock -n "$lock_dir/$(stat -c %d-%i "$case_dir/AREA").lock" true 2>/dev/null &&
    fail "foreign locks: nobody could take the area's lock file"
  kill "$holder"
  wait "$holder" 2>/dev/null

  # A run of another user keeps its lock files in $XDG_RUNTIME_DIR/quilldex, made private;
  # when a link holds that name the run goes on without locks and says so.
  new_area own
  mkdir -m 700 "$work/xdg"
  chown -R nobody:nogroup "$case_dir" "$work/xdg"
  as_nobody() {
    (cd "$case_dir/BBS1" && XDG_RUNTIME_DIR=$work/xdg QUILLDEX_DRIVE_C="$case_dir" timeout 30 \
      setpriv --reuid=nobody --regid=nogroup --clear-groups "$binary" -A 'C:\AREA' \
      </dev/null >"$case_dir/BBS1.out" 2>"$case_dir/BBS1.err"
     echo $? >"$case_dir/BBS1.code")
  }
  as_nobody
  [ "$(code_of BBS1)" = 0 ] && [ ! -s "$case_dir/BBS1.err" ] ||
    fail "own lock directory: exit code $(code_of BBS1): $(cat "$case_dir/BBS1.err")"
  [ "$(stat -c '%U %a' "$work/xdg/quilldex")" = "nobody 700" ] ||
    fail "own lock directory: it is $(stat -c '%U %a' "$work/xdg/quilldex")"
  [ -z "$(ls "$work/xdg/quilldex")" ] || fail "own lock directory: left in it: $(ls "$work/xdg/quilldex")"
  rmdir "$work/xdg/quilldex"
  mkdir "$work/elsewhere"
  ln -s "$work/elsewhere" "$work/xdg/quilldex"
  rm "$case_dir/AREA/REGISTER.DIR"
  as_nobody
  want="quilldex: Lock directory refused: runs are not kept apart ($work/xdg/quilldex: a link, not a directory)"
  [ "$(code_of BBS1)" = 0 ] && [ "$(cat "$case_dir/BBS1.err")" = "$want" ] ||
    fail "lock directory a link: exit code $(code_of BBS1): $(cat "$case_dir/BBS1.err")"
  [ -f "$case_dir/AREA/REGISTER.DIR" ] || fail "lock directory a link: the run did not work"
  [ -z "$(ls "$work/elsewhere")" ] || fail "lock directory a link: it was followed"
else
  echo "SKIP the foreign locks: they need root (setpriv)"
fi

# --- Runs over C:\AREA and C:\AREA\D000 started together, round after round, over a big D000
# whose descriptions only its register holds, with a new file each round so that each run
# writes the register anew: each ends with 0, 10 or 11, and D000's register is whole, every
# description in it, as a run alone writes it.
new_area busy
sed -i '0,/^NONE\r$/s//YAPPLBL.SYS\r/' "$case_dir/BBS1/QUILLDEX.CFG"
files=$(seq -f 'F%05g.GIF' 1 30000)
(cd "$case_dir/AREA/D000" && echo "$files" | xargs touch -d '1995-03-01 12:00:00')
for f in $files; do printf '%-80s%-48s' "C:\\AREA\\D000\\$f" "Desc-$f"; done | tr ' ' '\0' \
  >"$case_dir/BBS1/YAPPLBL.SYS"
quill BBS1 -A 'C:\AREA'
[ "$(code_of BBS1)" = 0 ] || fail "busy area: the first run ended with $(code_of BBS1)"
rm "$case_dir/BBS1/YAPPLBL.SYS"  # from now on the descriptions are in the registers alone
sed -i 's/^YAPPLBL.SYS/NONE/' "$case_dir/BBS1/QUILLDEX.CFG"
registers() { (cd "$case_dir/AREA" && md5sum REGISTER.DIR D000/REGISTER.DIR D001/REGISTER.DIR); }
seen=
declare -A area=([BBS1]='C:\AREA' [BBS2]='C:\AREA\D000')
for round in 1 2 3 4 5 6 7 8; do
  touch -d '1995-03-01 12:00:00' "$case_dir/AREA/D000/NEW$round.GIF"
  delay=$(( (round - 1) % 4 * 3 ))  # hundredths of a second before the second run
  if (( round % 2 )); then first=BBS1 second=BBS2; else first=BBS2 second=BBS1; fi
  lock_wait=1 quill "$first" -A "${area[$first]}" &
  sleep "0.$(printf '%02d' "$delay")"
  lock_wait=1 quill "$second" -A "${area[$second]}"
  wait
  for bbs in BBS1 BBS2; do
    case $(code_of $bbs) in
      0 | 10 | 11) seen="$seen $bbs:$(code_of $bbs)" ;;
      *) fail "busy round $round: the run from $bbs ended with $(code_of $bbs): $(cat "$case_dir/$bbs.err")" ;;
    esac
  done
  register=$case_dir/AREA/D000/REGISTER.DIR
  described=$(grep -ac '^F[0-9]*\.GIF .* Desc-F' "$register")
  footer=$(tail -n 1 "$register" | tr -d '\r')
  [ "$described" = 30000 ] && [ "$footer" = "* 0 Byte(s) in $((30000 + round)) file(s)." ] || {
    fail "busy round $round: D000's register holds $described descriptions and ends with: $footer"
    break
  }
  before=$(registers)
  quill BBS2 -A 'C:\AREA\D000'
  [ "$(code_of BBS2)" = 0 ] && [ "$(registers)" = "$before" ] || {
    fail "busy round $round: a run alone writes another register of D000"
    break
  }
done
echo "busy rounds' exit codes:$seen"

[ "$failures" = 0 ] && echo "every overlap case as expected"
exit "$failures"
