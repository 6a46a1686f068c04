#!/bin/bash
# Whole runs of the program as an operator makes them, over the tree in tests/fixtures/area: an
# ASC run with /G /U (keys from a pipe) and a BIN run with /G /L and a news file, each run twice
# (the second over the first one's results). Every file of the area and the current directory,
# the screen dumps and the exit codes are compared byte for byte with tests/expected/.
# UPDATE=1 writes tests/expected/ anew instead (then read the differences before committing).
set -u
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
export TZ=UTC NO_FAKE_STAT=1
# faketime preloads its library ahead of a sanitizer runtime, which must not refuse to start.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
unset FAKETIME
when='1995-03-15 14:30:00'  # -f: the clock stands still at this time
failed=0

# set_dates DIR: every file of the area dated 1 March 1995, the old text 1990, so that the
# registers do not depend on the day the test runs.
set_dates() {
  find "$1/AREA" -exec touch -h -d '1995-03-01 12:00:00' {} +
  [ -e "$1/AREA/OLD.TXT" ] && touch -d '1990-06-01 08:00:00' "$1/AREA/OLD.TXT"
  return 0
}

# run_case NAME KEYS1 KEYS2 PARAMETERS...
run_case() {
  local name=$1 keys1=$2 keys2=$3
  shift 3
  local work
  work=$(mktemp -d)
  mkdir "$work/run"
  cp -r "$here/fixtures/area/." "$work/run/"
  set_dates "$work/run"
  (
    cd "$work/run" || exit 1
    export QUILLDEX_DRIVE_C="$work/run"
    printf '%b' "$keys1" | faketime -f "$when" "$binary" "$@" >"$work/screen1.txt" 2>&1
    echo "exit code $?" >>"$work/screen1.txt"
    cp -r "$work/run" "$work/after-run1"
    set_dates "$work/run"
    printf '%b' "$keys2" | faketime -f "$when" "$binary" "$@" >"$work/screen2.txt" 2>&1
    echo "exit code $?" >>"$work/screen2.txt"
    mv "$work/run" "$work/after-run2"
  )
  # The run log names the host's temporary directories; tests/run_log_test.sh checks it. The
  # names store holds inode numbers; tests/hostile_tree_test.sh checks what it keeps.
  rm -f "$work"/after-run*/QUILLDEX.LOG
  rm -rf "$work"/after-run*/QUILLDEX.NAM
  local expected="$here/expected/$name"
  if [ "${UPDATE:-}" = 1 ]; then
    rm -rf "$expected"
    mkdir -p "$expected"
    cp -r "$work/after-run1" "$work/after-run2" "$work/screen1.txt" "$work/screen2.txt" "$expected/"
    echo "$name: expected files written"
  elif ! diff -r "$expected" "$work" >"$work.diff" 2>&1; then
    echo "$name: the outputs differ from tests/expected/$name:"
    head -60 "$work.diff"
    failed=1
  else
    echo "$name: every output as expected"
  fi
  rm -rf "$work" "$work.diff"
}

# ASC: GAME.DOC is viewed (Y, a key after the page) and described; GAME.EXE described; DEEP.TXT
# not viewed and left empty; the long-named file not viewed but described; notes.txt meets the
# end of the input (no view, no description).
run_case asc 'Y Manual of the game\nThe game itself\nN\nNLong named file\n' '' 'C:\AREA' /G /U
# BIN: directory list on top of the great register, labels, news file and message file.
run_case bin '' '' -B 'C:\AREA' /G /L
exit $failed
