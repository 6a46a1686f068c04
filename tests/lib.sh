# The setup of a whole-program test, sourced by tests/*_test.sh (which CTest calls with the
# program's path as $1): $binary, that path made absolute; $fixture, the sample area
# tests/fixtures/area; $work, a fresh directory removed at exit (made writable first, so that
# read-only entries go too); fail WHAT..., which tells a failed check and counts it in
# $failures; run_in DIR ARGS..., one run in batch mode.
binary=$(realpath "$1")
fixture=$(realpath "$(dirname "${BASH_SOURCE[0]}")/fixtures/area")
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run_in DIR ARGS...: one run in DIR as drive C:, no keys, the screen to DIR/screen.out; prints
# the exit code.
run_in() {
  local dir=$1
  shift
  (cd "$dir" && QUILLDEX_DRIVE_C="$dir" "$binary" "$@" </dev/null >"$dir/screen.out" 2>&1)
  echo $?
}
