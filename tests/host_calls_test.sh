#!/bin/bash
# Counts the host calls of a first and a second run with strace: every entry of the area is
# stat'ed once, through its directory, never by a full path (a text file once more on a first
# run, when the register checks after reading it that it held still, and the one text file of
# a directory that the register reads itself, not ahead, once more); every directory below
# the area is listed once a run, also when the run wrote in it (the names store takes the
# run's own changes as it made them); a write lease is taken only on a file the run cleans;
# and a host without statx is stat'ed all the same. Skipped where strace is missing or cannot
# trace.
source "$(dirname "$0")/lib.sh"
if ! command -v strace >/dev/null || ! strace -f -o /dev/null true 2>/dev/null; then
  echo "skipped: no strace that can trace here"
  exit 0
fi

run=$work/run
mkdir -p "$run/area/ONE/DEEP" "$run/area/TWO"
printf '%s\r\n' "TEST" "SYSOP" "GREAT.ASC" "GREAT.BIN" "NEWS.TXT" "NONE" "NONE" "NO" "30" \
  "DESCRIPTION:" "------" "WAREZ" "------" "CALL OUR BBS" "------" "" >"$run/QUILLDEX.CFG"
cleaned=0
for dir in area area/ONE area/ONE/DEEP area/TWO; do
  for n in 1 2 3 4; do
    printf 'Description: text %s %s\r\nline\r\n' "$dir" "$n" >"$run/$dir/TEXT$n.TXT"
    head -c $((300 * n)) /dev/urandom >"$run/$dir/ARCHIVE$n.ZIP"
  done
  printf 'Call our BBS today\r\nDescription: cleaned %s\r\nline\r\n' "$dir" >"$run/$dir/AD1.TXT"
  printf 'Call our BBS today\r\nDescription: cleaned %s\r\nline\r\n' "$dir" >"$run/$dir/AD2.TXT"
  cleaned=$((cleaned + 2))
done

# traced RUN: one run as drive C: with every process traced, each to a file of its own (so
# that no call is cut in two); the calls in $work/RUN.calls.
traced() {
  rm -rf "$work/$1.trace" && mkdir "$work/$1.trace"
  (cd "$run" && QUILLDEX_DRIVE_C="$run" strace -f -ff -qq -y \
    -e trace=newfstatat,stat,lstat,statx,getdents64,fcntl -o "$work/$1.trace/t" \
    "$binary" -A area /G </dev/null >"$work/$1.screen" 2>&1)
  code=$?
  [ "$code" = 0 ] || fail "$1: exit code $code"
  cat "$work/$1.trace"/t.* >"$work/$1.calls"
}

# check RUN MOST_FOR_TEXT: the counts of one run; a text file of each directory may take one
# stat more.
check() {
  local calls=$work/$1.calls
  # Stats by name of the area's entries: "DIRECTORY/NAME" once for every stat.
  grep -oE '^(newfstatat|statx)\([0-9]+<[^>]*>, "[^"]+"' "$calls" |
    sed -E 's/^[a-z]+\([0-9]+<//; s/>, "/\//; s/"$//' | grep "^$run/area" | sort | uniq -c >"$work/$1.stats"
  local entry count more=""
  while read -r count entry; do
    case $entry in
      *.ZIP) [ "$count" = 1 ] || fail "$1: $entry stat'ed $count times" ;;
      *.TXT)
        if [ "$count" = $(($2 + 1)) ] && [[ " $more " != *" ${entry%/*} "* ]]; then
          more="$more ${entry%/*}"
        elif [ "$count" -gt "$2" ]; then
          fail "$1: $entry stat'ed $count times"
        fi ;;
    esac
  done <"$work/$1.stats"
  [ "$(grep -c '\.ZIP$' "$work/$1.stats")" = 16 ] || fail "$1: not every archive was stat'ed"
  grep -E '^(newfstatat|statx|stat|lstat)\((AT_FDCWD, )?"[^"]*/area' "$calls" &&
    fail "$1: an entry of the area stat'ed by its full path"
  # A listing ends with a call that gives nothing more.
  local dir listings
  for dir in area/ONE area/ONE/DEEP area/TWO; do
    listings=$(grep -cE "^getdents64\([0-9]+<$run/$dir>, .*\) = 0$" "$calls")
    [ "$listings" = 1 ] || fail "$1: $dir listed $listings times"
  done
}

traced first
check first 2
leases=$(grep -c 'F_SETLEASE, F_WRLCK' "$work/first.calls")
if [ "${QUILLDEX_PORTABLE_HOST:-}" = 1 ]; then
  [ "$leases" = 0 ] || fail "first: a portable build took $leases leases"
else
  [ "$leases" = "$cleaned" ] || fail "first: $leases write leases for $cleaned files cleaned"
fi
grep -q 'F_UNLCK' "$work/first.calls" && fail "first: a lease let go before its file is closed"
grep -qa 'Call our BBS' "$run"/area/AD1.TXT && fail "first: the advertisement was not cut"
traced second
check second 1
grep -q 'F_SETLEASE' "$work/second.calls" && fail "second: a lease taken with nothing to clean"

# Where the host forbids statx (a sandbox that answers EPERM; the C library itself stands in
# for a kernel without it), the stats are fstatat's: a run on a fresh copy of the area
# registers every file all the same.
rm -rf "$run/QUILLDEX.NAM"
find "$run/area" -name REGISTER.DIR -delete
(cd "$run" && QUILLDEX_DRIVE_C="$run" strace -f -qq -o /dev/null -e trace=statx \
  -e inject=statx:error=EPERM "$binary" -A area /G </dev/null >"$work/nostatx.screen" 2>&1)
code=$?
[ "$code" = 0 ] || fail "no statx: exit code $code"
for dir in area area/ONE area/ONE/DEEP area/TWO; do
  listed=$(grep -caE '^(TEXT|ARCHIVE|AD)[0-9]\.(TXT|ZIP) ' "$run/$dir/REGISTER.DIR" 2>/dev/null)
  [ "$listed" = 10 ] || fail "no statx: $listed files registered in $dir"
done

[ "$failures" = 0 ] || exit 1
echo "host calls: all checks passed"
