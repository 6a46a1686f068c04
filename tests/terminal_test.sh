#!/bin/bash
# Runs the program in a real terminal (a private tmux server, 80 x 25) on a small area with /U:
# the status screen, the questions in the message window, a text file read page by page on the
# whole screen, the status screen given back, typed descriptions in the register, and a terminal
# that works again once the program has ended, also when it is ended by SIGTERM.
set -u
binary=$(realpath "$1")
for tool in tmux faketime; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "FAIL: the terminal test needs $tool (scripts/ensure-tools installs it)"; exit 1; }
done

work=$(mktemp -d)
sock="$work/tmux.sock"
T() { tmux -S "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() {
  [ -S "$sock" ] && tmux -S "$sock" kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- The area: one text file and one archive without descriptions -----------------------------

mkdir "$work/AREA"
crlf() { sed 's/$/\r/'; }
crlf >"$work/QUILLDEX.CFG" <<'EOF'
# setup for the terminal test
TERMTEST
SYSOP
ALLFILES.ASC
ALLFILES.BIN
NEWFILES.TXT
NONE
NONE
NO
30
Description:
------
WAREZ
------
Call our BBS
------
# end
EOF
long_line=$(printf 'L%.0s' $(seq 1 80))$(printf 'w%.0s' $(seq 1 20))  # 100 characters
{
  for i in $(seq 1 30); do
    case $i in
      3) printf 'Line 03: caf\x82 \xC4\xC4 box\r\n' ;;   # CP437 e-acute and line characters
      5) printf '%s\r\n' "$long_line" ;;
      *) printf 'Line %02d of the notes\r\n' "$i" ;;
    esac
  done
} >"$work/AREA/NOTES.TXT"
head -c 500 /dev/zero >"$work/AREA/TOOLS.ZIP"
touch -d '1995-03-01 10:00:00 UTC' "$work/AREA/NOTES.TXT" "$work/AREA/TOOLS.ZIP"

# The pane runs a plain shell; run.sh starts the program there and leaves its exit code behind.
cat >"$work/run.sh" <<EOF
cd '$work'
export QUILLDEX_DRIVE_D='$work' TZ=UTC NO_FAKE_STAT=1
# faketime preloads its library; a sanitizer build must accept that it is not first.
export ASAN_OPTIONS='${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0'
faketime -f '1995-03-15 14:30:00' '$binary' 'D:\\AREA' /U
echo \$? >'$work/rc'
EOF
# The same without faketime, through exec, so that the program's process id is known.
cat >"$work/run_kill.sh" <<EOF
cd '$work'
export QUILLDEX_DRIVE_D='$work' TZ=UTC
echo \$\$ >'$work/pid'
exec '$binary' 'D:\\AREA' /U
EOF
printf 'set -g status off\nset -g default-terminal screen\n' >"$work/tmux.conf"

# ---- Screen helpers ------------------------------------------------------------------------------

screen() { T capture-pane -p -t qt; }
row() { screen | sed -n "${1}p"; }

# give_up: a screen state did not come; the next keys would go to the wrong place, so stop.
give_up() {
  screen | sed 's/^/  | /'
  echo "$failures check(s) failed"
  exit 1
}

# wait_row N TEXT WHAT: waits (at most 5 s) until screen row N reads TEXT.
wait_row() {
  local n=$1 text=$2 what=$3 i
  for ((i = 0; i < 100; i++)); do
    [ "$(row "$n")" = "$text" ] && return 0
    sleep 0.05
  done
  fail "$what: row $n is not \"$text\"; the screen:"
  give_up
}

# expect_rows FIRST WHAT <<EOF: rows FIRST.. of the screen are the lines of the text given.
expect_rows() {
  local first=$1 what=$2 expected actual
  expected=$(cat)
  actual=$(screen | sed -n "${first},$((first + $(printf '%s\n' "$expected" | wc -l) - 1))p")
  if [ "$actual" != "$expected" ]; then
    fail "$what: the rows from row $first differ (- expected, + shown):"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/  /'
  fi
}

# blank_rows FIRST LAST WHAT
blank_rows() {
  local shown
  shown=$(screen | sed -n "${1},${2}p" | tr -d '\n')
  [ -z "$shown" ] || fail "$3: rows $1 to $2 are not empty: \"$shown\""
}

marks() { printf '\xe2\x96\x93%.0s' $(seq 1 "$1"); }  # the input field's marks, in UTF-8

status_rows() {  # the status screen, with counters F S N D R M as given
  cat <<EOF
┌──QUILLDEX ver 2.50──┬────>  System name: TERMTEST <────┬─────────────────────┐
└─>Running mode: ASC<─┘                                  └──>User inputs: YES<─┘
                      Delete files with  Remove lines with
 WAREZ▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓ <─┘  └─> CALL OUR B  ▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓
 ▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓                                  ▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓
                            Search describtion lines:
 DESCRIPTION:▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓
 ▓▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓

──── Describtion info ────┬── GRT file info ───┬──────── ASC mode only ─────────
 Use first line.....: NO  │ Make file....: NO  │ Binary files in register.: YES
 Look in YAPPLBL.SYS: NO  │ Header in top: NO  │ Search sub-directory's...: YES
──────────────────────────┴────────────────────┼──────── BIN mode only ─────────
 Working directory: D:\AREA                    │ Make NEWS file ( 30 days): NO
                                               │ Put dirlist in top of GRT: NO
 File info──┬─> Found:$(printf '%5d' "$1")──┬─> Saved..:$(printf '%5d' "$2") ├──────────── Other ─────────────
            ├─> New..:$(printf '%5d' "$3")  ├─> Deleted:$(printf '%5d' "$4") │ Make result file.........: NO
            └─> L.Rem:$(printf '%5d' "$5")  └─> No Desc:$(printf '%5d' "$6") │
EOF
}

# check_terminal_usable WHAT: the shell in the pane answers, with its line modes back on.
check_terminal_usable() {
  local what=$1 shown
  T send-keys -t qt 'echo "ok-$((1+1)) $(stty -a | tr " ;" "\n\n" | grep -xE -- "-?(icanon|echo|isig)" | tr "\n" " ")"' Enter
  wait_row_match '^ok-2 ' "$what: the shell does not answer"
  shown=$(screen | grep '^ok-2 ' | tail -1)
  [ "$shown" = "ok-2 isig icanon echo" ] ||
    fail "$what: the terminal's modes are not restored: \"$shown\" (want isig icanon echo)"
  [ "$(T display -p -t qt '#{cursor_flag}')" = 1 ] || fail "$what: the cursor is left hidden"
}

# wait_row_match REGEX WHAT: waits (at most 5 s) until some row matches REGEX.
wait_row_match() {
  local i
  for ((i = 0; i < 100; i++)); do
    screen | grep -qE -- "$1" && return 0
    sleep 0.05
  done
  fail "$2; the screen:"
  give_up
}

# ---- The run -------------------------------------------------------------------------------------

T new-session -d -s qt -x 80 -y 25 \
  "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME='$work' HISTFILE= TERM=screen PS1='$ ' bash --norc --noprofile" ||
  { echo "FAIL: tmux did not start"; exit 1; }
wait_row_match '^\$' "the shell in the pane does not start"
[ "$(T display -p -t qt '#{pane_width}x#{pane_height}')" = 80x25 ] ||
  { echo "FAIL: the pane is not 80 x 25"; exit 1; }

T send-keys -t qt "bash '$work/run.sh'" Enter

# The first question: the status screen with the entries found, the question below it.
wait_row 20 'Will you see the file on screen ?  Yes, No' "the viewing question"
status_rows 2 0 0 0 0 0 | expect_rows 1 "the status screen at the first question"
expect_rows 19 "the message window" <<'EOF'
The file NOTES.TXT has no describtion.
Will you see the file on screen ?  Yes, No
EOF
blank_rows 21 25 "below the question"
# capture-pane -e writes a colour where it changes: the screen's first cell sets the blue.
T capture-pane -p -e -t qt | head -1 | grep -qE $'^\e\\[([0-9;]*;)?44[;m]' ||
  fail "the status screen is not drawn on a blue background"

# Ctrl-C is a key like any other here: the question stays; then Y shows the file's first page.
T send-keys -t qt C-c
T send-keys -t qt Y
wait_row 25 'Will you see more text ?  Yes, No' "the first page of the file"
{
  printf 'Line %02d of the notes\n' 1 2
  echo 'Line 03: café ── box'
  printf 'Line %02d of the notes\n' 4
  printf '%s\n' "${long_line:0:80}" "${long_line:80}"
  printf 'Line %02d of the notes\n' $(seq 6 22)
} | expect_rows 1 "the first page (23 rows of text, a long line wrapped over two)"
blank_rows 24 24 "the first page below its text"

T send-keys -t qt Y
wait_row 25 'No more text in file. Press key to continue !' "the last page of the file"
printf 'Line %02d of the notes\n' $(seq 23 30) | expect_rows 1 "the last page"
blank_rows 9 24 "the last page below the file's end"

# Any key gives the status screen back, with the description prompt in the message window.
T send-keys -t qt x
wait_row 19 'Write describtion or press <ENTER> to leave empty:' "the description prompt"
status_rows 2 0 0 0 0 0 | expect_rows 1 "the status screen after viewing"
expect_rows 20 "the input field" <<<"$(marks 47)"
blank_rows 21 25 "below the input field"

T send-keys -t qt -l 'Café notes'
wait_row 20 "Café notes$(marks 37)" "the typed description in the field"
T send-keys -t qt Enter

# The archive: no viewing question, the prompt right below the first line.
wait_row 19 'The file TOOLS.ZIP has no describtion.' "the question for the archive"
status_rows 2 1 1 0 0 0 | expect_rows 1 "the status screen at the second question"
printf '%s\n' 'Write describtion or press <ENTER> to leave empty:' "$(marks 47)" |
  expect_rows 20 "the archive's prompt"
T send-keys -t qt -l 'Tools archive'
T send-keys -t qt Enter

for ((i = 0; i < 100; i++)); do
  [ -s "$work/rc" ] && break
  sleep 0.05
done
[ -s "$work/rc" ] || { fail "the program does not end after the last answer; the screen:"; give_up; }
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc"), want 0"
status_rows 2 2 2 0 0 0 | expect_rows 1 "the final status screen"
expect_rows 19 "the end of the run" <<<$'\nProgram end...'

printf '%s\r\n' 'REGISTER FOR > D:\AREA' '* Lifetime (months): 99' '' \
  "NOTES.TXT         740   1-03/95 Caf$(printf '\x82') notes" \
  'TOOLS.ZIP         500   1-03/95 Tools archive' '' '* 1240 Byte(s) in 2 file(s).' \
  >"$work/register.expected"
if ! cmp -s "$work/register.expected" "$work/AREA/REGISTER.DIR"; then
  fail "the register does not hold the typed descriptions (- expected, + written):"
  diff <(iconv -f CP437 -t UTF-8 "$work/register.expected") \
       <(iconv -f CP437 -t UTF-8 "$work/AREA/REGISTER.DIR") | sed 's/^/  /'
fi
check_terminal_usable "after the run"

# ---- A run ended by SIGTERM at a question --------------------------------------------------------

printf 'Line one\r\n' >"$work/AREA/LATE.TXT"
cp "$work/AREA/REGISTER.DIR" "$work/register.before"
T send-keys -t qt "clear; bash '$work/run_kill.sh'; echo \"ended \$?\"" Enter
wait_row 20 'Will you see the file on screen ?  Yes, No' "the question of the run to be ended"
kill -TERM "$(cat "$work/pid")"
# The run ends without a word on the screen, so the shell goes on after the question.
wait_row_match 'ended [0-9]+$' "the run ended by SIGTERM does not give the shell back"
shown=$(screen | grep -oE 'ended [0-9]+$' | tail -1)
[ "$shown" = "ended 218" ] || fail "the run ended by SIGTERM: \"$shown\", want \"ended 218\""
cmp -s "$work/register.before" "$work/AREA/REGISTER.DIR" ||
  fail "the run ended by SIGTERM changed the register"
[ -f "$work/QUILLDEX.ERR" ] || fail "the run ended by SIGTERM left no error report"
check_terminal_usable "after SIGTERM"

# ---- A terminal that cannot show the screen -----------------------------------------------------

# TERM dumb, unknown, empty or unset: the terminal database says the screen cannot be drawn
# there, so the run writes plain text, as to a pipe (a terminal of the script command).
if command -v script >/dev/null 2>&1; then
  for term in dumb no-such-terminal '' unset; do
    rm -f "$work/plain.out"
    if [ "$term" = unset ]; then
      (cd "$work" && env -u TERM script -qec "faketime '1995-03-15 14:30:00' '$binary' AREA" \
        /dev/null </dev/null >"$work/plain.out" 2>&1)
    else
      (cd "$work" && TERM=$term script -qec "faketime '1995-03-15 14:30:00' '$binary' AREA" \
        /dev/null </dev/null >"$work/plain.out" 2>&1)
    fi
    grep -q 'Program end' "$work/plain.out" || fail "TERM=$term: no final screen"
    if grep -q $'\x1b' "$work/plain.out"; then fail "TERM=$term: escape codes written"; fi
  done
else
  echo "no script command: the plain-terminal runs were skipped"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "terminal test passed"
