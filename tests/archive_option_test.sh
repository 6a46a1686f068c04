#!/bin/bash
# Whole runs with and without /D over an area of archives of each kind (the committed ones in
# tests/fixtures/archives), with and without a description file, and bad ones among them:
# truncated, corrupt, encrypted, a bomb, a huge FILE_ID.DIZ, ../FILE_ID.DIZ, a symlink entry, a
# dictionary beyond the reader's memory bound. With /D the register is the one below; without
# it, the same area gives the register of today (the same lines without the archives'
# descriptions); a second run with /D keeps every line; no run stops. The budget of /D
# (--archive-budget) and a helper that cannot be started. KEEP=1 leaves the work directory.
set -u
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
archives=$(cd "$(dirname "$0")" && pwd)/fixtures/archives
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export TZ=UTC NO_FAKE_STAT=1 FAKETIME='@1995-03-15 14:30:00'
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -f "$faketime_lib" ] || fail "libfaketime is missing (Debian package faketime)"

# The area's file name and the fixture it is a copy of; a name's kind says nothing.
files="
DIZ.ZIP diz.zip
STORED.ZIP stored.zip
NONE.ZIP none.zip
DIZ.TAR diz.tar
NONE.TAR none.tar
DIZ.TGZ diz.tgz
DIZ.TBZ diz.tbz
DIZ.TXZ diz.txz
DIZ.LZH diz.lzh
NONE.LZH none.lzh
DIZ.7Z diz.7z
NONE.7Z none.7z
DIZ.CAB diz.cab
NONE.CAB none.cab
SDI.ZIP sdi.zip
ZIPPED.DOC diz.zip
OLD.ARJ arj.arj
TEXT.TXT text.txt
TRUNC.ZIP truncated.zip
CORRUPT.ZIP corrupt.zip
SECRET.ZIP encrypted.zip
BOMB.ZIP bomb.zip
HUGE.TGZ huge.tgz
DOTDOT.ZIP dotdot.zip
SYMLINK.TAR symlink.tar
BIGDICT.TXZ big_dict.txz
"

make_area() {  # make_area DIR: the current directory DIR with its setup file and AREA
  mkdir -p "$1/AREA"
  printf '%s\r\n' "ARCHIVES" "SYSOP" "GREAT.ASC" "GREAT.BIN" "NEWS.TXT" "NONE" "NONE" "NO" "10" \
    "DESCRIPTION:" "------" "WAREZ" "------" "CALL OUR BBS" "------" "" >"$1/QUILLDEX.CFG"
  echo "$files" | while read -r name fixture; do
    [ -n "$name" ] || continue
    cp "$archives/$fixture" "$1/AREA/$name"
  done
  find "$1/AREA" -exec touch -d '1995-03-01 12:00:00' {} +
}

run() {  # run DIR PARAMETERS...: one run in DIR, which must end in order
  local dir=$1
  shift
  (cd "$dir" && LD_PRELOAD=$faketime_lib "$binary" -A AREA "$@" </dev/null >screen.txt 2>&1)
  local rc=$?
  [ "$rc" = 0 ] || { cat "$dir/screen.txt"; fail "exit code $rc for $*"; }
}

make_area "$work/with"
make_area "$work/without"
run "$work/with" /D
run "$work/without"

# What /D finds: the description of each kind, DESC.SDI when there is no FILE_ID.DIZ, the
# archive inside a file of another name; nothing from the bad ones (BIGDICT.TXZ asks for more
# memory than a read may take).
printf '%s\r\n' \
  'REGISTER FOR > AREA' \
  '* Lifetime (months): 99' \
  '' \
  'BIGDICT.TXZ       236   1-03/95 ' \
  'BOMB.ZIP        20540   1-03/95 ' \
  'CORRUPT.ZIP       709   1-03/95 ' \
  'DIZ.7Z            265   1-03/95 A fine tool v1.0' \
  'DIZ.CAB           184   1-03/95 A fine tool v1.0' \
  'DIZ.LZH           562   1-03/95 A fine tool v1.0' \
  'DIZ.TAR          3072   1-03/95 A fine tool v1.0' \
  'DIZ.TBZ           238   1-03/95 A fine tool v1.0' \
  'DIZ.TGZ           199   1-03/95 A fine tool v1.0' \
  'DIZ.TXZ           240   1-03/95 A fine tool v1.0' \
  'DIZ.ZIP           296   1-03/95 A fine tool v1.0' \
  'DOTDOT.ZIP        175   1-03/95 ' \
  'HUGE.TGZ         7703   1-03/95 ' \
  'NONE.7Z           229   1-03/95 ' \
  'NONE.CAB          147   1-03/95 ' \
  'NONE.LZH          519   1-03/95 ' \
  'NONE.TAR         3072   1-03/95 ' \
  'NONE.ZIP          256   1-03/95 ' \
  'OLD.ARJ            60   1-03/95 ' \
  'SDI.ZIP           257   1-03/95 From the SDI' \
  'SECRET.ZIP        456   1-03/95 ' \
  'STORED.ZIP        709   1-03/95 A fine tool v1.0' \
  'SYMLINK.TAR      3072   1-03/95 ' \
  'TEXT.TXT           38   1-03/95 ' \
  'TRUNC.ZIP         120   1-03/95 ' \
  'ZIPPED.DOC        296   1-03/95 A fine tool v1.0' \
  '' \
  '* 43650 Byte(s) in 26 file(s).' >"$work/expected"
register="$work/with/AREA/REGISTER.DIR"
cmp -s "$register" "$work/expected" || {
  diff "$work/expected" "$register" | cat -A | head -40
  fail "the register with /D is not the expected one"
}
grep -q 'New\.\.: *11 ' "$work/with/screen.txt" || fail "not 11 new files with /D"

# Without /D: today's register, the same file lines without the archives' descriptions.
sed -E '/^.{23}[ 0-9]{2}-[0-9]{2}\/[0-9]{2} /s#^(.{32}).*\r$#\1\r#' "$work/expected" >"$work/today"
cmp -s "$work/without/AREA/REGISTER.DIR" "$work/today" || {
  diff "$work/today" "$work/without/AREA/REGISTER.DIR" | cat -A | head -40
  fail "the register without /D differs from today's"
}

# A second run with /D keeps the register as it is.
run "$work/with" /D
cmp -s "$register" "$work/expected" || fail "a second run with /D changed the register"

# A small area of three copies of one ZIP (each takes 1024 bytes of reading) to spend the
# budget of /D on: past it, the archives are not read, one warning tells so, and the next run
# with room reads them.
small_area() {  # small_area DIR
  mkdir -p "$1/AREA"
  cp "$work/with/QUILLDEX.CFG" "$1/"
  for name in A B C; do cp "$archives/diz.zip" "$1/AREA/$name.ZIP"; done
  find "$1/AREA" -exec touch -d '1995-03-01 12:00:00' {} +
}
described() {  # described DIR: the names of the files the register describes
  sed -n 's/^\([A-Z]*\.ZIP\) .*A fine tool.*/\1/p' "$1/AREA/REGISTER.DIR" | tr '\n' ' '
}
warnings() {  # warnings DIR TEXT: how many warning lines hold TEXT, on standard error and in the log
  echo "$(grep -c "^quilldex: $2" "$1/screen.txt") $(grep -c "warning message=\"$2" "$1/QUILLDEX.LOG")"
}
for budget in "0:" "1500:A.ZIP " "2K:A.ZIP B.ZIP " "1M:A.ZIP B.ZIP C.ZIP "; do
  dir=$work/budget${budget%%:*}
  small_area "$dir"
  run "$dir" /D "--archive-budget=${budget%%:*}"
  [ "$(described "$dir")" = "${budget#*:}" ] ||
    fail "budget ${budget%%:*}: described '$(described "$dir")', not '${budget#*:}'"
  expected_warnings="1 1"
  [ "${budget%%:*}" = 1M ] && expected_warnings="0 0"
  [ "$(warnings "$dir" "Archive budget spent")" = "$expected_warnings" ] ||
    { cat "$dir/screen.txt"; fail "budget ${budget%%:*}: not $expected_warnings warning lines"; }
done
run "$work/budget1500" /D
[ "$(described "$work/budget1500")" = "A.ZIP B.ZIP C.ZIP " ] ||
  fail "the archives left by a spent budget were not read by the next run"
# A bad budget is refused as a bad option is, before anything is done.
for bad in "--archive-budget=12X" "--archive-budget=" "--archive-budget" "--archive-budget=-1" \
           "--archive-budget=99999999999G"; do
  (cd "$work/budget0" && "$binary" -A AREA /D "$bad" </dev/null >refused.txt 2>&1)
  code=$?
  [ "$code" = 8 ] || fail "$bad: exit code $code, not 8"
  grep -qF "\"$bad\" is not a legale option - program stoped" "$work/budget0/refused.txt" ||
    { cat "$work/budget0/refused.txt"; fail "$bad: not refused as a bad option"; }
done

# The program beside a helper that is no program, and beside none: one warning, in the log and
# on standard error, with the helper's path and why; the run goes on, without the archives'
# descriptions, and ends in order.
mkdir "$work/bin"
cp "$binary" "$work/bin/quilldex"
cases="denied"
[ -e /usr/local/libexec/quilldex/quilldex-archive ] || cases="$cases missing"
for case in $cases; do
  dir=$work/helper_$case
  small_area "$dir"
  helper=$work/bin/quilldex-archive why="No such file or directory"
  if [ "$case" = denied ]; then
    printf '#!/bin/sh\n' >"$helper" && chmod 0644 "$helper"
    why="Permission denied"
  else
    rm -f "$helper" && helper=/usr/local/libexec/quilldex/quilldex-archive
  fi
  (cd "$dir" && LD_PRELOAD=$faketime_lib "$work/bin/quilldex" -A AREA /D </dev/null \
    >screen.txt 2>&1)
  code=$?
  [ "$code" = 0 ] || { cat "$dir/screen.txt"; fail "$case helper: exit code $code"; }
  [ -z "$(described "$dir")" ] || fail "$case helper: archives were described"
  line="quilldex: Archive helper could not be started: no descriptions from archives ($helper: $why)"
  [ "$(grep -cxF "$line" "$dir/screen.txt")" = 1 ] ||
    { cat "$dir/screen.txt"; fail "$case helper: not the one warning line '$line'"; }
  [ "$(warnings "$dir" "Archive helper could not be started")" = "1 1" ] ||
    fail "$case helper: not one warning"
  grep -qF "host=$helper reason=\"$why\"" "$dir/QUILLDEX.LOG" ||
    fail "$case helper: the log lacks the helper's path and why"
done
echo "PASS"
