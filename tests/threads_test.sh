#!/bin/bash
# The first run on every core does what one thread does: over an area of many text files
# (described, cut, erased by a delete pattern, without a description, with an old description
# checked by /C, links to a file outside the area, archives read with /D, read-only files and
# files with a NUL byte in the head, which no rule may cut), runs with QUILLDEX_THREADS=1 and
# QUILLDEX_THREADS=15, each case twice (the second over the first one's results), a trial run
# too, the lists written and a quarantine, and every file of the area and the current
# directory (the run log among them), the screens and the exit codes must be the same byte
# for byte.
set -u
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
archives=$here/fixtures/archives
export TZ=UTC NO_FAKE_STAT=1 FAKETIME='1995-03-15 14:30:00'
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
# faketime preloads its library ahead of a sanitizer runtime, which must not refuse to start.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The area: the whole-run fixture, and below it directories of many files.
base="$work/base/run"
mkdir -p "$base" "$work/base/victim"
cp -r "$here/fixtures/area/." "$base/"
printf 'Description: the victim\r\nWAREZ\r\n' >"$work/base/victim/SECRET.TXT"
for dir in MANY A/DEEP; do
  mkdir -p "$base/AREA/$dir"
  old="$base/AREA/$dir/REGISTER.DIR"
  printf '* Directory : C:\\AREA\\%s\r\n* Lifetime (months): 99\r\n\r\n' "$dir" >"$old"
  for ((i = 0; i < 300; i++)); do
    f=$(printf 'T%03d.TXT' "$i")
    case $((i % 7)) in
      0) printf 'Description: file %d\r\nbody\r\n' "$i" ;;
      1) printf 'CALL OUR BBS now\r\nDescription: cut %d\r\nCALL OUR BBS\r\n' "$i" ;;
      2) printf 'first line %d\r\nthe WAREZ are here\r\n' "$i" ;;
      3) printf '\r\n\r\nno description %d\r\n' "$i" ;;
      4) printf 'Description: no line end %d' "$i" ;;
      5) printf 'lines %d\nCALL OUR BBS\nDescription: unix\n' "$i" ;;
      6) printf '' ;;
    esac >"$base/AREA/$dir/$f"
    # Every fifth file has an old description: with /C it is checked, and may go or be cut.
    if ((i % 5 == 0)); then printf '%-32s%s\r\n' "$f" "old description $i" >>"$old"; fi
  done
  printf 'Description: an archive\r\n' >"$base/AREA/$dir/PACK.ZIP"
  ln -s "$work/base/victim/SECRET.TXT" "$base/AREA/$dir/LINK.TXT"
  # Archives with a FILE_ID.DIZ, one under a text file's name (scanned first, then opened).
  cp "$archives/diz.zip" "$base/AREA/$dir/DIZ.ZIP"
  cp "$archives/diz.zip" "$base/AREA/$dir/ZIPPED.TXT"
  # Left alone: a read-only file to cut and erase, and a NUL byte in a head to cut.
  printf 'CALL OUR BBS\r\nDescription: read-only\r\nWAREZ\r\n' >"$base/AREA/$dir/RO.TXT"
  chmod a-w "$base/AREA/$dir/RO.TXT"
  printf 'CALL OUR BBS\r\nDescription: nul\0head\r\n' >"$base/AREA/$dir/NUL.TXT"
  printf '%-32s%s\r\n' NUL.TXT "old description nul" >>"$old"
  printf 'CALL OUR BBS\r\nbinary\0\r\nWAREZ\r\n' >"$base/AREA/$dir/NULNEW.TXT"
done
# Siblings enough for the walk to read listings ahead and refill its window as it goes.
for dir in S1 S2 S3 S4 S5 S6 S7; do
  mkdir -p "$base/AREA/$dir/SUB"
  printf 'Description: in %s\r\n' "$dir" >"$base/AREA/$dir/IN.TXT"
  printf 'CALL OUR BBS\r\nDescription: cut in %s\r\n' "$dir" >"$base/AREA/$dir/CUT.TXT"
  printf 'WAREZ\r\n' >"$base/AREA/$dir/SUB/GONE.TXT"
done
find "$base/AREA" -exec touch -h -d '1995-03-01 12:00:00' {} +
touch -d '1990-06-01 08:00:00' "$base/AREA/OLD.TXT"

# run_case NAME PARAMETERS...: both thread counts on fresh copies; compares their outputs.
# Each runs at the same host path (the run log names it), then is moved aside.
run_case() {
  local name=$1 threads at="$work/at" source=${source:-$work/base}
  shift
  for threads in 1 15; do
    local out="$work/$name-$threads"
    rm -rf "$at"
    mkdir -p "$at"
    cp -a "$source/." "$at/"
    (
      cd "$at/run" || exit 1
      export QUILLDEX_DRIVE_C="$at/run" QUILLDEX_THREADS=$threads
      for pass in 1 2; do
        LD_PRELOAD=$faketime_lib "$binary" "$@" </dev/null >"$at/screen$pass.txt" 2>&1
        echo "exit code $?" >>"$at/screen$pass.txt"
      done
    )
    mv "$at" "$out"
  done
  local one="$work/$name-1"
  # The names stores hold inode numbers, which differ from copy to copy.
  if ! diff -r -x QUILLDEX.NAM "$one" "$work/$name-15" >"$work/$name.diff" 2>&1; then
    echo "$name: 15 threads and 1 thread differ:"
    head -40 "$work/$name.diff"
    failed=1
  # A trial run lists an erasure and changes nothing.
  elif [ "$name" = trial ]; then
    if ! grep -q 'T002.TXT.*pattern=WAREZ' "$one/screen1.txt" ||
       ! diff -r "$work/base/run" "$one/run" >/dev/null 2>&1; then
      echo "trial: not the trial run expected"
      failed=1
    else
      echo "$name: the same with 1 and 15 threads"
    fi
  elif [ "${name#tree}" != "$name" ]; then
    echo "$name: the same with 1 and 15 threads"
  # The case did something: a file erased
  # The case did something: a file erased, a file cut, the victim untouched and unread, the
  # read-only and NUL-head files not cut.
  elif [ -e "$one/run/AREA/MANY/T002.TXT" ] || grep -q 'CALL OUR' "$one/run/AREA/MANY/T001.TXT" ||
       ! grep -q 'cut 1' "$one/run/AREA/MANY/REGISTER.DIR" ||
       grep -q victim "$one/run/AREA/MANY/REGISTER.DIR" || [ ! -e "$one/victim/SECRET.TXT" ] ||
       ! grep -q 'CALL OUR' "$one/run/AREA/MANY/RO.TXT" ||
       ! grep -q 'CALL OUR' "$one/run/AREA/MANY/NUL.TXT" ||
       ! grep -q 'CALL OUR' "$one/run/AREA/MANY/NULNEW.TXT"; then
    echo "$name: the run did not clean the area as expected"
    failed=1
  else
    echo "$name: the same with 1 and 15 threads"
  fi
}

run_case asc 'C:\AREA' /G /F
run_case asc-check 'C:\AREA' /G /C
run_case bin-check -B 'C:\AREA' /G /L /C
run_case archives 'C:\AREA' /G /D /C
run_case trial 'C:\AREA' /G /C --dry-run
# The lists written from the registers, and files moved to a quarantine outside the area.
run_case lists 'C:\AREA' /G /F --files-bbs --descript-ion
run_case quarantine 'C:\AREA' /G --quarantine ../QUAR
# A generated tree of 10,000 files in 60 directories up to three levels deep: described and
# undescribed text files, files a pattern cuts or erases, archives with and without a
# FILE_ID.DIZ, long host names; each case as above, first and second run.
tree="$work/tree"
mkdir -p "$tree/victim"
python3 - "$tree/run/AREA" "$archives/diz.zip" <<'PY'
import os, random, sys
root, diz = sys.argv[1], open(sys.argv[2], "rb").read()
rng = random.Random(29)
dirs = [root]
for d in range(59):
    dirs.append(os.path.join(rng.choice(dirs[: max(1, len(dirs) // 2)]), "D%02d" % d))
for d in dirs:
    os.makedirs(d, exist_ok=True)
for n in range(10000):
    d = dirs[n % len(dirs)]
    kind = n % 9
    name = ("T%05d.TXT" % n) if kind < 6 else ("A%05d.ZIP" % n) if kind < 8 else \
        ("a long host name %05d.text" % n)
    if kind == 6:
        data = diz
    elif kind == 7:
        data = b"PK\x03\x04" + rng.randbytes(200)
    else:
        lines = ["line %d" % k for k in range(rng.randint(0, 6))]
        if n % 4:
            lines.insert(rng.randint(0, len(lines)), "Description: generated %d" % n)
        if n % 11 == 0:
            lines.insert(0, "CALL OUR BBS")
        if n % 37 == 0:
            lines.append("WAREZ")
        data = ("\r\n".join(lines) + "\r\n").encode()
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
PY
cp "$work/base/run/QUILLDEX.CFG" "$tree/run/" 2>/dev/null || cp "$here/fixtures/area/QUILLDEX.CFG" "$tree/run/"
find "$tree/run/AREA" -exec touch -h -d '1995-03-01 12:00:00' {} +
source=$tree run_case tree 'C:\AREA' /G /D
source=$tree run_case tree-bin -B 'C:\AREA' /G /L /D
# An archive budget spent part-way: which archives are read depends on the ones before.
source=$tree run_case tree-budget 'C:\AREA' /G /D --archive-budget=20000
if ! grep -rq $'generated 3\r' "$work/tree-1/run/AREA" --include=REGISTER.DIR; then
  echo "tree: the generated tree was not registered"
  failed=1
fi
if ! grep -aq 'Archive budget spent' "$work/tree-budget-1/run/QUILLDEX.LOG"; then
  echo "tree-budget: the archive budget was not spent"
  failed=1
fi
if ! grep -q 'ZIPPED.TXT .* A fine tool' "$work/archives-1/run/AREA/MANY/REGISTER.DIR"; then
  echo "archives: /D did not read the archive under a text file's name"
  failed=1
fi
exit $failed
