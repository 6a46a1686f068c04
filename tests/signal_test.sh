#!/bin/bash
# SIGTERM, SIGHUP and SIGQUIT at random moments of runs over an area of a few hundred files to
# clean, and while a run waits for the operator's key: each run either ends in order (exit code
# 0, no error report) or through its exit handler with exit code 218 and a complete
# QUILLDEX.ERR; never otherwise. The next run always completes and leaves no work file.
set -u
. "$(dirname "$0")/lib.sh"

base=$work/base
cp -a "$fixture" "$base"
for d in 1 2 3; do
  mkdir "$base/AREA/D$d"
  for f in $(seq -w 1 40); do
    printf 'Call our BBS now\r\nDescription: file %s of %s\r\nbody\r\n' "$f" "$d" \
      >"$base/AREA/D$d/F$f.TXT"
  done
done
args=(-B 'C:\AREA' /G /L)
last_line='send me a copy of this file. See adresses in the documentation.'

# check_end DIR CODE WHAT: the run's end is an ordinary one or a complete termination.
check_end() {
  local dir=$1 code=$2 what=$3 report=$1/QUILLDEX.ERR
  case $code in
    0) [ ! -e "$report" ] || fail "$what: exit code 0 with an error report" ;;
    218)
      if [ "$(wc -l <"$report" 2>/dev/null)" != 12 ] ||
        [ "$(tail -n 1 "$report" | tr -d '\r')" != "$last_line" ] ||
        ! sed -n 5p "$report" | grep -q '^   0:   0  218 '; then
        fail "$what: incomplete report: $(od -c "$report" 2>&1 | head -3)"
      fi ;;
    *) fail "$what: exit code $code" ;;
  esac
}

cp -a "$base" "$work/ref"
start=$(date +%s%N)
[ "$(run_in "$work/ref" "${args[@]}")" = 0 ] || fail "clean run"
duration_us=$((($(date +%s%N) - start) / 1000))
echo "a clean run takes $((duration_us / 1000)) ms"

signals=(TERM TERM TERM HUP QUIT)
one_run() {  # one_run I: the I-th run, ended by a signal at a random moment
  local i=$1 w=$work/w$1 signal delay_us pid code next left
  cp -a "$base" "$w"
  signal=${signals[i % ${#signals[@]}]}
  delay_us=$((RANDOM * RANDOM % (duration_us * 3 / 4 + 1)))
  # A signal that comes before the program has started is ignored: the shell that starts it
  # ignores it from before the fork, and the program inherits that until its handlers.
  trap '' "$signal"
  (cd "$w" && exec env QUILLDEX_DRIVE_C="$w" "$binary" "${args[@]}" </dev/null \
    >screen.out 2>&1) &
  pid=$!
  trap - "$signal"
  sleep "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))"
  kill -"$signal" "$pid" 2>/dev/null
  wait "$pid"
  code=$?
  [ "$code" = 218 ] && echo terminated
  check_end "$w" "$code" "SIG$signal after $delay_us us"
  rm -f "$w/QUILLDEX.ERR"
  next=$(run_in "$w" "${args[@]}")
  [ "$next" = 0 ] || fail "SIG$signal after $delay_us us: the next run ended with $next"
  left=$(cd "$w" && find . -name '.QUILLDEX.$$$' -o -name '.REGISTER.NEW' -o -name '.GREAT.NEW')
  [ -z "$left" ] || fail "SIG$signal after $delay_us us: the next run left $left"
  rm -rf "$w"
}
# Four runs at a time, to keep the test short.
for lane in 0 1 2 3; do
  (for i in $(seq $((lane + 1)) 4 100); do one_run "$i"; done) >"$work/lane$lane.out" &
done
wait
cat "$work"/lane*.out | grep '^FAIL' && failures=$((failures + 1))
terminated=$(cat "$work"/lane*.out | grep -c '^terminated')
echo "$terminated of 100 runs ended by a signal"
# (On a busy machine a run's length varies much; a few must still have been caught.)
[ "$terminated" -ge 10 ] || fail "only $terminated runs were still going when the signal came"

# The handlers are in place before any library's initialiser runs: a library loaded first of
# all (LD_PRELOAD) finds SIGTERM caught when its own initialiser runs. A signal in those
# instants is then noted and ends the run through its exit handler, not by the default action.
early=$work/early
cp -a "$base" "$early"
cat >"$work/probe.c" <<'PROBE'
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
__attribute__((constructor)) static void probe(void) {
  struct sigaction now;
  FILE* out = fopen(getenv("PROBE_OUT"), "w");
  if (sigaction(SIGTERM, NULL, &now) == 0 && out)
    fputs(now.sa_handler == SIG_DFL ? "default\n" : "caught\n", out);
  if (out) fclose(out);
}
PROBE
if cc -shared -fPIC -o "$work/probe.so" "$work/probe.c" 2>/dev/null; then
  (cd "$early" && PROBE_OUT=$work/probe.out LD_PRELOAD=$work/probe.so \
    QUILLDEX_DRIVE_C="$early" "$binary" --version >/dev/null 2>&1)
  [ "$(cat "$work/probe.out" 2>/dev/null)" = caught ] ||
    fail "SIGTERM is not caught when the first library starts: $(cat "$work/probe.out" 2>&1)"
else
  echo "no C compiler: the initialiser probe was skipped"
fi
for i in $(seq 1 30); do
  rm -f "$early/QUILLDEX.ERR"
  (cd "$early" && exec env QUILLDEX_DRIVE_C="$early" "$binary" "${args[@]}" </dev/null \
    >screen.out 2>&1) &
  pid=$!
  # The program itself (not the shell before its exec), with its handlers in place.
  until { [ /proc/$pid/exe -ef "$binary" ] && grep -qs 'SigCgt:.*[1-9a-f]' /proc/$pid/status; } ||
    ! kill -0 "$pid" 2>/dev/null; do :; done
  # 0 to 2 ms more, waited for without starting a program.
  until_us=$((${EPOCHREALTIME/./} + (i % 9) * 250))
  while [ "${EPOCHREALTIME/./}" -lt "$until_us" ]; do :; done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  code=$?
  check_end "$early" "$code" "SIGTERM $(((i % 9) * 250)) us after the handlers"
done

# A run waiting for the operator's key (/U, input that never comes) ends at the signal.
for signal in TERM HUP QUIT; do
  w=$work/wait-$signal
  cp -a "$base" "$w"
  mkfifo "$w/keys"
  # timeout passes the signal on to the run, and ends a run that would wait for ever.
  (cd "$w" && exec env QUILLDEX_DRIVE_C="$w" timeout -s KILL 10 "$binary" -A 'C:\AREA' /U \
    <keys >screen.out 2>&1) &
  pid=$!
  exec 3>"$w/keys"  # held open: no key and no end of input
  sleep 0.2
  kill -"$signal" "$pid"
  wait "$pid"
  code=$?
  exec 3>&-
  [ "$code" = 218 ] || fail "SIG$signal in a key wait: exit code $code"
  check_end "$w" "$code" "SIG$signal in a key wait"
done

[ "$failures" = 0 ] || exit 1
echo "every signal ended its run cleanly"
