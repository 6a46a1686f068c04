#!/bin/bash
# Whole runs with and without /D over an area of archives of each kind (the committed ones in
# tests/fixtures/archives), with and without a description file, and bad ones among them:
# truncated, corrupt, encrypted, a bomb, a huge FILE_ID.DIZ, ../FILE_ID.DIZ, a symlink entry, a
# dictionary beyond the reader's memory bound. With /D the register is the one below; without
# it, the same area gives the register of today (the same lines without the archives'
# descriptions); a second run with /D keeps every line; no run stops. KEEP=1 leaves the work
# directory.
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
echo "PASS"
