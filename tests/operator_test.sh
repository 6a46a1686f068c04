#!/bin/bash
# What an operator learns from cron or the journal: every stop and every warning is one line
# on standard error, "quilldex: " and the text, then what it concerns and why (the DOS path,
# the host path and the system's reason); the log's stop and warning lines hold the same; an
# output the run could not write ends it with exit code 11; and the command line names what
# it refuses as typed.
set -u
. "$(dirname "$0")/lib.sh"

# setup DIR [LABEL [MESSAGE]]: the run's directory DIR/BBS with an area DIR/FILES holding a
# text file; setup lines 6 and 7 as given (NONE by default).
setup() {
  rm -rf "$1"
  mkdir -p "$1/BBS" "$1/FILES"
  printf '%s\r\n' TEST SYSOP GREAT.ASC GREAT.BIN NEWS.TXT "${2:-NONE}" "${3:-NONE}" NO 10 \
    Description: ------ WAREZ ------ 'CALL OUR BBS' ------ '' >"$1/BBS/QUILLDEX.CFG"
  printf 'Description: a text\r\n' >"$1/FILES/NOTE.TXT"
}
# run DIR ARGS...: one run in DIR/BBS as drive C:; screen, standard error and exit code to
# DIR/out, DIR/err, DIR/code.
run() {
  local dir=$1
  shift
  (cd "$dir/BBS" && QUILLDEX_DRIVE_C="$dir" "$binary" "$@" </dev/null >"$dir/out" 2>"$dir/err")
  echo $? >"$dir/code"
}
expect() {  # expect DIR CODE WHAT: the exit code
  [ "$(cat "$1/code")" = "$2" ] || fail "$3: exit code $(cat "$1/code"), not $2: $(cat "$1/err")"
}
err_has() {  # err_has DIR PATTERN WHAT: standard error holds a line matching PATTERN
  grep -qE "$2" "$1/err" || fail "$3: standard error holds: $(cat "$1/err")"
}
log_has() {  # log_has DIR PATTERN WHAT
  grep -qE "$2" "$1/BBS/QUILLDEX.LOG" || fail "$3: the log holds: $(tail -n 3 "$1/BBS/QUILLDEX.LOG")"
}

# --- A fatal stop: the label file is a directory. The line names it, where it lies, and why.
dir=$work/fatal
setup "$dir" 'C:\BBS\LABELS'
mkdir "$dir/BBS/LABELS"
run "$dir" 'C:\FILES'
expect "$dir" 6 "fatal stop"
err_has "$dir" '^quilldex: Could not open extern describtion file ! \(C:\\BBS\\LABELS, /.*/BBS/LABELS: Is a directory\)$' "fatal stop"
[ "$(grep -c '' "$dir/err")" = 1 ] || fail "fatal stop: more than one line on standard error"
log_has "$dir" ' stop code=6 message="Could not open extern describtion file !" step=0 path=C:\\BBS\\LABELS host=/[^ ]*/BBS/LABELS reason="Is a directory"$' "fatal stop"
[ -s "$dir/BBS/QUILLDEX.ERR" ] || fail "fatal stop: no error report"

# --- Outputs the run could not write: a warning each, exit code 11, the registers written.
# The result file and the log are directories; then the message file lies in a directory
# that is not there.
dir=$work/outputs
setup "$dir"
mkdir "$dir/BBS/QUILLDEX.RES" "$dir/BBS/QUILLDEX.LOG"
run "$dir" 'C:\FILES'
expect "$dir" 11 "outputs"
[ -s "$dir/FILES/REGISTER.DIR" ] || fail "outputs: no register"
err_has "$dir" '^quilldex: Could not write QUILLDEX.RES \(C:\\BBS\\QUILLDEX.RES, /.*/BBS/QUILLDEX.RES: ' "result file"
err_has "$dir" '^quilldex: Could not write QUILLDEX.LOG \(C:\\BBS\\QUILLDEX.LOG, /.*/BBS/QUILLDEX.LOG' "log"
grep -q 'Program end' "$dir/out" || fail "outputs: the screen does not end in order"
[ -e "$dir/BBS/QUILLDEX.ERR" ] && fail "outputs: an error report was written"
setup "$dir" NONE 'C:\NOWHERE\MAIL.MSG'
run "$dir" 'C:\FILES'
expect "$dir" 11 "posting"
err_has "$dir" '^quilldex: Could not create or append to the message file \(C:\\NOWHERE\\MAIL.MSG' "posting"
[ -s "$dir/BBS/QUILLDEX.RES" ] || fail "posting: no result file"

# A warning that the log holds too: a directory left out for what lies in it.
dir=$work/warning
setup "$dir"
mkdir -p "$dir/FILES/SUB/.REGISTER.NEW"
run "$dir" 'C:\FILES'
expect "$dir" 11 "warning"
log_has "$dir" ' warning message="Directory left out: its register could not be written" path=C:\\FILES\\SUB\\.REGISTER.NEW host=/[^ ]*/FILES/SUB/.REGISTER.NEW reason="held by a directory"$' "warning"
err_has "$dir" '^quilldex: Directory left out: its register could not be written \(C:\\FILES\\SUB\\.REGISTER.NEW, /.*: held by a directory\)$' "warning"

# --- At most 20 warnings on standard error, then one line that counts the rest.
dir=$work/many
setup "$dir"
for d in $(seq -w 1 25); do mkdir -p "$dir/FILES/D$d/.REGISTER.NEW"; done
run "$dir" 'C:\FILES'
expect "$dir" 11 "many warnings"
[ "$(grep -c '^quilldex: Directory left out' "$dir/err")" = 20 ] ||
  fail "many warnings: $(grep -c '' "$dir/err") lines on standard error"
[ "$(tail -n 1 "$dir/err")" = "quilldex: and 5 more warnings, see QUILLDEX.LOG" ] ||
  fail "many warnings: the last line is $(tail -n 1 "$dir/err")"
[ "$(grep -c ' warning ' "$dir/BBS/QUILLDEX.LOG")" = 25 ] || fail "many warnings: not 25 in the log"

# --- The command line: what it refuses is named as typed; a host path is the area path.
dir=$work/line
setup "$dir"
mkdir -p "$dir/BBS/files/sub"
while IFS='|' read -r what code line parameters; do
  # shellcheck disable=SC2086
  run "$dir" $parameters
  expect "$dir" "$code" "$what"
  if [ -n "$line" ]; then
    [ "$(cat "$dir/err")" = "$line" ] || fail "$what: standard error holds: $(cat "$dir/err")"
  fi
done <<'EOF'
unknown long option|8|quilldex: "--bogus" is not a legale option - program stoped|C:\FILES --bogus
host path that is not there|8|quilldex: "/srv/bbs/filez" is not a legale directory|/srv/bbs/filez /G
relative host path|0||files/sub/
no path|8|quilldex: no area path given; the usage text was shown|/G
EOF
[ -s "$dir/BBS/files/sub/REGISTER.DIR" ] || fail "relative host path: no register in files/sub"

[ "$failures" = 0 ] && echo "every failure reached the operator with its cause"
exit $((failures > 0))
