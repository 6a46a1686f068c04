#!/bin/bash
# The program installs like any Linux tool: `cmake --install` and the .deb that CPack builds put
# the same files in place (program, its archive helper under libexec, manual page, examples,
# nightly-job files), the package names the libraries it needs (the program no archive library:
# only the helper links libarchive), and the installed program, set up from the installed
# examples, runs the demo area with /D and writes its registers, an archive described through
# the installed helper. Without the Debian tools (dpkg-dev) the package part is
# skipped with a message and the install tree alone is checked.
set -u
binary=$1
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The build tree that made the binary under test: it holds the install rules and CPackConfig.
build=$(cd "$(dirname "$binary")" && pwd)
while [ ! -f "$build/CPackConfig.cmake" ] && [ "$build" != / ]; do build=$(dirname "$build"); done
[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake above $binary"

cmake --install "$build" --prefix "$work/tree/usr" >"$work/install.txt" 2>&1 ||
  { cat "$work/install.txt"; fail "cmake --install"; }
(cd "$work/tree" && find . -type f | sort) >"$work/tree.list"

root=$work/tree
if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
  (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg") \
    >"$work/cpack.txt" 2>&1 || { cat "$work/cpack.txt"; fail "cpack"; }
  deb=$(ls "$work"/pkg/quilldex_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || { cat "$work/cpack.txt"; fail "cpack made no .deb"; }
  for field in Package Version Architecture Maintainer Section Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field field"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libstdc++6 libarchive13; do
    case "$depends" in *"$library"*) ;; *) fail "Depends lacks $library: '$depends'" ;; esac
  done
  dpkg-deb -x "$deb" "$work/deb"
  (cd "$work/deb" && find . -type f | sort) >"$work/deb.list"
  diff "$work/tree.list" "$work/deb.list" >"$work/lists.diff" ||
    { cat "$work/lists.diff"; fail "the package and cmake --install hold different files"; }
  root=$work/deb
  # Debian's checks of the package: no error (warnings are shown, not failed).
  if command -v lintian >/dev/null; then
    lintian --allow-root "$deb" >"$work/lintian.txt" 2>&1
    grep -v '^running with root' "$work/lintian.txt"
    ! grep -q '^E:' "$work/lintian.txt" || fail "lintian finds errors in the package"
  else
    echo "SKIP lintian: it is not installed (Debian package lintian)"
  fi
else
  echo "SKIP the .deb part: dpkg-deb or dpkg-shlibdeps is missing (Debian package dpkg-dev);" \
       "checking the cmake --install tree only"
fi

docs=$root/usr/share/doc/quilldex
for file in usr/bin/quilldex usr/share/man/man1/quilldex.1.gz \
            usr/share/doc/quilldex/{copyright,changelog.gz} \
            usr/share/doc/quilldex/examples/{QUILLDEX.CFG,HEADER.ASC,HEADER.BIN,HEADER.NEW,YAPPLBL.SYS} \
            usr/share/doc/quilldex/examples/contrib/quilldex.{service,timer,cron,logrotate}; do
  [ -s "$root/$file" ] || fail "$file is not installed"
done
[ -x "$root/usr/bin/quilldex" ] || fail "the installed program is not executable"
# The nightly job's files name the program where this install put it: the package's /usr,
# the prefix given to cmake --install.
jobs_name() {  # jobs_name TREE PROGRAM: the unit and the cron line in TREE name PROGRAM
  local tree=$1 program=$2
  grep -q "^ExecStart=$program " "$tree/share/doc/quilldex/examples/contrib/quilldex.service" ||
    fail "the unit in $tree names no $program"
  grep -q " root cd /srv/bbs && $program " "$tree/share/doc/quilldex/examples/contrib/quilldex.cron" ||
    fail "the cron line in $tree names no $program"
}
jobs_name "$work/tree/usr" "$work/tree/usr/bin/quilldex"
[ "$root" = "$work/deb" ] && jobs_name "$root/usr" /usr/bin/quilldex
helper=$(find "$root/usr" -path '*/libexec/quilldex/quilldex-archive' -type f)
[ -n "$helper" ] && [ -x "$helper" ] || fail "the archive helper is not installed under libexec/quilldex/"
[ ! -e "$root/usr/bin/quilldex-archive" ] || fail "the archive helper is installed on PATH"
# The program itself links no archive library (nor what that brings, such as ICU): only the
# helper does.
for program in "$binary" "$root/usr/bin/quilldex"; do
  needed=$(readelf -d "$program" | grep NEEDED)
  [ -n "$needed" ] || fail "readelf gave no NEEDED entries of $program"
  case "$needed" in *libarchive*|*libicu*|*libxml*) fail "$program links $needed" ;; esac
  if ldd "$program" | grep -E 'libarchive|libicu'; then
    fail "$program loads an archive library"
  fi
done
readelf -d "$helper" | grep -q 'NEEDED.*libarchive' || fail "the helper does not link libarchive"
if command -v groff >/dev/null; then
  lint=$(zcat "$root/usr/share/man/man1/quilldex.1.gz" | groff -man -ww -z 2>&1)
  [ -z "$lint" ] || fail "the installed manual page: $lint"
fi

# A first setup as the README tells it: the examples copied into the run's directory.
bbs=$work/bbs
mkdir "$bbs"
cp -r "$top/demo/AREA" "$bbs/"
# An upload that describes itself, for /D: the installed program reads it through the
# installed helper.
cp "$top/tests/fixtures/archives/diz.zip" "$bbs/AREA/UTILS/NEWTOOL.ZIP"
find "$docs/examples" -maxdepth 1 -type f -exec cp {} "$bbs/" \;
cd "$bbs"
QUILLDEX_DRIVE_D=$bbs "$root/usr/bin/quilldex" -B 'D:\AREA' /G /L /D </dev/null >"$work/run.txt" 2>&1
code=$?
[ "$code" -eq 0 ] || { cat "$work/run.txt"; fail "the installed program ended with exit code $code"; }
for register in AREA/REGISTER.DIR AREA/DOCS/REGISTER.DIR AREA/GAMES/REGISTER.DIR \
                AREA/UTILS/REGISTER.DIR; do
  [ -s "$register" ] || fail "no $register"
done
grep -q 'CHESS\.ZIP.*Chess against the computer' AREA/GAMES/REGISTER.DIR ||
  fail "the label file gave CHESS.ZIP no description"
grep -q 'NEWTOOL\.ZIP.*A fine tool v1\.0' AREA/UTILS/REGISTER.DIR ||
  { cat "$work/run.txt"; fail "/D gave NEWTOOL.ZIP no description: no helper found?"; }
! grep -q 'Archive helper' "$work/run.txt" || fail "the installed program found no helper"
cmp -s -n "$(stat -c %s HEADER.BIN)" HEADER.BIN AREA/ALLFILES.BIN ||
  fail "the great register does not begin with HEADER.BIN"
[ -s QUILLDEX.RES ] || fail "no result file"
echo "installed and ran from $root"
