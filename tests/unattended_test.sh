#!/bin/bash
# Whole runs as a nightly job makes them (standard input empty, standard output a file), each
# over a small area of its own: big files keep their descriptions run after run; the stops that
# are not fatal end with their own exit codes and a line on standard error; a second run while
# one is working stops at once and writes nothing but its lines in the run log; a posting never
# runs on in the message file's last line.
set -u
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
export TZ=UTC NO_FAKE_STAT=1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

# setup DIR NEWS MESSAGE: drive C: at DIR, the run's directory C:\BBS with its setup file
# (news file on or off, message file or NONE), the area C:\FILES.
setup() {
  rm -rf "$1"
  mkdir -p "$1/BBS" "$1/FILES"
  printf '%s\r\n' TESTBBS SYSOP GREAT.ASC GREAT.BIN NEWS.TXT YAPPLBL.SYS "$3" "$2" 10 \
    Description: ------ WAREZ ------ 'CALL OUR BBS' ------ '' >"$1/BBS/QUILLDEX.CFG"
}

# run DIR PARAMETERS...: one run in DIR/BBS at the fixed time; its standard output, standard
# error and exit code go to DIR/out, DIR/err and DIR/code.
run() {
  local dir=$1
  shift
  (cd "$dir/BBS" && QUILLDEX_DRIVE_C="$dir" LD_PRELOAD="$faketime_lib" \
    FAKETIME='@1995-03-15 14:30:00' "$binary" "$@" </dev/null >"$dir/out" 2>"$dir/err"
   echo $? >"$dir/code")
}

# label PATH TEXT: one record of the label file.
label() {
  { printf '%s' "$1"; head -c 80 /dev/zero; } | head -c 80
  { printf '%s' "$2"; head -c 48 /dev/zero; } | head -c 48
}

# Every entry of the run's directory and the area with its size, time and contents' sum; the
# run log aside (a run appends its lines there, a busy one too: busy_logged checks them).
snapshot() {
  (cd "$1" && find BBS FILES ! -path BBS/QUILLDEX.LOG -printf '%p %s %T@\n' | sort &&
   find BBS FILES -type f ! -path BBS/QUILLDEX.LOG -exec md5sum {} + | sort)
}

# busy_logged DIR WHAT: the run log of DIR ends with a busy run's stop (exit code 10) and end.
busy_logged() {
  local tail
  tail=$(tail -n 2 "$1/BBS/QUILLDEX.LOG" | sed 's/^[0-9-]* [0-9:]* //')
  [[ $tail =~ ^stop\ code=10\ message=\"Another\ QUILLDEX\ run\ is\ working\ on\ C:\\\\(BBS|FILES)\"\ step=0\ path=C:\\(BBS|FILES)\ host=[^\ ]+/(BBS|FILES)$'\n'end\ .*\ exit=10\ seconds=[0-9.]+$ ]] ||
    fail "$2: the run log ends with: $tail"
}

# --- Big files: 7 to 10 digits, described by the label file in the first run, by the old
# register in the two after it; in ASC and in BIN with a news file. One 9-digit file has no
# description and must not get one.
big_files='SEVEN.GIF 1234567 Seven digits
EIGHT.GIF 12345678 Eight digits
NINE.GIF 123456789 Nine digits
TEN.GIF 1234567890 Ten digits'
for mode in -A -B; do
  dir=$work/big$mode
  setup "$dir" YES NONE
  : >"$dir/BBS/YAPPLBL.SYS"
  while read -r name size text; do
    truncate -s "$size" "$dir/FILES/$name"  # sparse: no disk space taken
    label "C:\\FILES\\$name" "$text" >>"$dir/BBS/YAPPLBL.SYS"
  done <<<"$big_files"
  truncate -s 987654321 "$dir/FILES/NODESC.GIF"
  # The register's lines, in name order.
  expected=$( (echo 'NODESC.GIF 987654321'; echo "$big_files") | sort |
    while read -r name size text; do
      printf '%-14s%7s%10s %s\r\n' "$name" "$size" ' 1-03/95' "$text"
    done)
  for round in 1 2 3; do
    touch -d '1995-03-01 12:00:00' "$dir"/FILES/*.GIF
    run "$dir" "$mode" 'C:\FILES' /G
    [ "$(cat "$dir/code")" = 0 ] || fail "big files $mode run $round: exit code $(cat "$dir/code")"
  done
  entries=$(grep -a '\.GIF ' "$dir/FILES/REGISTER.DIR")
  [ "$entries" = "$expected" ] || fail "big files $mode: register entries after three runs:
$entries"
  great=GREAT.ASC
  [ "$mode" = -B ] && great=GREAT.BIN
  entries=$(grep -a '\.GIF ' "$dir/FILES/$great")
  [ "$entries" = "$expected" ] || fail "big files $mode: great register entries:
$entries"
  if [ "$mode" = -B ]; then
    news=$(grep -a '\.GIF' "$dir/FILES/NEWS.TXT" | sed 's/^\\//' | tr -s ' ')
    want=$(printf '%s' "$expected" | grep -v NODESC | tr -s ' ' | sed 's/ 1-03\/95//')
    [ "$news" = "$want" ] || fail "big files: news lines:
$news"
  fi
done

# --- Stops that are not fatal: their exit codes, their one line on standard error, no report
# and the screen's end as ever. The usage text shown for want of a path ends with 8 too.
dir=$work/stops
while IFS='|' read -r what code message parameters; do
  setup "$dir" NO NONE
  case $what in
    "no setup file") rm "$dir/BBS/QUILLDEX.CFG" ;;
    "news file is a directory") setup "$dir" YES NONE; mkdir "$dir/FILES/NEWS.TXT" ;;
  esac
  # shellcheck disable=SC2086
  run "$dir" $parameters
  got=$(cat "$dir/code")
  [ "$got" = "$code" ] || fail "$what: exit code $got, not $code"
  [ -e "$dir/BBS/QUILLDEX.ERR" ] && fail "$what: an error report was written"
  if [ -z "$message" ]; then
    [ -s "$dir/err" ] && fail "$what: standard error holds $(cat "$dir/err")"
    continue
  fi
  case $(cat "$dir/err") in
    "quilldex: $message" | "quilldex: $message ("*")") ;;
    *) fail "$what: standard error holds: $(cat "$dir/err")" ;;
  esac
  [ "$(grep -c '' "$dir/err")" = 1 ] || fail "$what: standard error holds more than one line"
  [ "$what" = "usage text" ] && continue
  [ "$(tail -n 2 "$dir/out")" = "$message"$'\n'"Program end..." ] ||
    fail "$what: the screen ends with: $(tail -n 2 "$dir/out")"
done <<'EOF'
usage text|8|no area path given; the usage text was shown|
refused option|8|"/Q" is not a legale option - program stoped|C:\FILES /Q
refused directory|8|"C:\NOWHERE" is not a legale directory|C:\NOWHERE
no setup file|9|QUILLDEX.CFG was not found !|C:\FILES
news file is a directory|9|Could not create NEWS.TXT !|-B C:\FILES
EOF

# --- One run at a time: while another process holds the lock of the current directory or of
# the area, a run stops at once with exit code 10 and writes nothing but its stop in the run
# log; then a run of the program itself holds them for as long as it works (here: waiting for
# the operator's answer). The locks are files in the run's user's lock directory, named by
# the directory's device and inode.
unset XDG_RUNTIME_DIR
if [ "$(id -u)" = 0 ]; then lock_dir=/run/lock/quilldex; else lock_dir=/tmp/quilldex-$(id -u); fi
mkdir -p -m 0700 "$lock_dir"
dir=$work/lock
setup "$dir" YES MAIL.MSG
: >"$dir/BBS/QUILLDEX.LOG"  # as after an earlier run: a busy run only appends to it
printf 'A text without a description line\r\n' >"$dir/FILES/NOTE.TXT"
touch -d '1995-03-01 12:00:00' "$dir/FILES/NOTE.TXT"
for held in BBS FILES; do
  before=$(snapshot "$dir")
  lock_file=$lock_dir/$(stat -c %d-%i "$dir/$held").lock
  flock -n "$lock_file" bash -c "
    cd '$dir/BBS' && QUILLDEX_DRIVE_C='$dir' '$binary' -B 'C:\\FILES' /G </dev/null \
      >'$dir/../lock.out' 2>'$dir/../lock.err'
    echo \$? >'$dir/../lock.code'"
  message="Another QUILLDEX run is working on C:\\$held"
  [ "$(cat "$work/lock.code")" = 10 ] ||
    fail "lock on $held: exit code $(cat "$work/lock.code"): $(cat "$work/lock.out")"
  case $(cat "$work/lock.err") in
    "quilldex: $message (C:\\$held, "*"/$held)") ;;
    *) fail "lock on $held: standard error holds: $(cat "$work/lock.err")" ;;
  esac
  [ "$(tail -n 2 "$work/lock.out")" = "$message"$'\n'"Program end..." ] ||
    fail "lock on $held: the screen ends with: $(tail -n 2 "$work/lock.out")"
  [ "$(snapshot "$dir")" = "$before" ] || fail "lock on $held: the run changed the disk"
  busy_logged "$dir" "lock on $held"
  rm -f "$lock_file"
done
mkfifo "$work/keys"
(cd "$dir/BBS" && QUILLDEX_DRIVE_C="$dir" exec "$binary" 'C:\FILES' /U <"$work/keys" \
  >"$work/first.out" 2>&1) &
first=$!
exec 7>"$work/keys"  # the first run waits at its question while this stays open
# Once the first run blocks reading its keys (read or poll on fd 0), it holds its lock and has
# written what it writes before its question: the area stands still.
waiting=0
for _ in $(seq 3000); do
  syscall=$(cat "/proc/$first/syscall" 2>/dev/null) || break
  case $syscall in "0 0x0 "* | "7 "*) waiting=1; break ;; esac
  sleep 0.01
done
[ "$waiting" = 1 ] || fail "first run: it never waited for its answer"
before=$(snapshot "$dir")
run "$dir" 'C:\FILES'
[ "$(cat "$dir/code")" = 10 ] || fail "second run: exit code $(cat "$dir/code")"
case $(cat "$dir/err") in  # the two directories are locked in an order of their own
  "quilldex: Another QUILLDEX run is working on C:\\"[BF]*) ;;
  *) fail "second run: standard error holds: $(cat "$dir/err")" ;;
esac
[ "$(snapshot "$dir")" = "$before" ] || fail "second run: it changed the disk"
busy_logged "$dir" "second run"
printf 'N\n' >&7
exec 7>&-
code=0
wait "$first" || code=$?
[ "$code" = 0 ] || fail "first run: exit code $code"
run "$dir" 'C:\FILES'
[ "$(cat "$dir/code")" = 0 ] || fail "a run after the first: exit code $(cat "$dir/code")"

# --- A message file whose last line has no line end: the posting starts on a line of its own.
dir=$work/posting
setup "$dir" NO MAIL.MSG
printf 'SP ALL < OTHERBBS\r\nHello\r\n/EX' >"$dir/BBS/MAIL.MSG"
run "$dir" 'C:\FILES'
[ "$(cat "$dir/code")" = 0 ] || fail "posting: exit code $(cat "$dir/code")"
want=$(printf 'SP ALL < OTHERBBS\r\nHello\r\n/EX\r\nSP SYSOP' | od -c)
begins=$(head -c 39 "$dir/BBS/MAIL.MSG" | od -c)
[ "$begins" = "$want" ] || fail "posting: the message file begins:
$begins"

[ "$failed" = 0 ] && echo "every unattended case as expected"
exit $failed
