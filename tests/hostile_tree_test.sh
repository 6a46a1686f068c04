#!/bin/bash
# An area filled by an attacker: planted links under the program's work names, a directory
# swapped for a link in the middle of a run, links to other users' files, leftover work names,
# a tree deeper than PATH_MAX, a huge file without a line end and an upload made to clash with
# an existing file's alias. Each case keeps a victim directory outside the area and checks that
# nothing in it was read into the area, changed or erased, and that the run did its work.
set -u
. "$(dirname "$0")/lib.sh"

# new_case NAME: a fresh current directory $run (setup file, area $run/AREA) and victim $victim.
# news=YES before the call writes a news file (BIN mode).
new_case() {
  case_dir=$work/$1
  run=$case_dir/run
  victim=$case_dir/victim
  mkdir -p "$run/AREA" "$victim"
  printf '%s\r\n' TEST SYSOP GREAT.ASC GREAT.BIN NEWS.TXT NONE NONE "${news:-NO}" 10 \
    Description: ------ WAREZ ------ 'CALL OUR BBS' ------ '' >"$run/QUILLDEX.CFG"
}

# quill ARGS...: one run in $run with keys from $keys (default none); sets $code.
quill() {
  (cd "$run" && QUILLDEX_DRIVE_C="$run" "$binary" "$@" <"${keys:-/dev/null}" \
    >"$case_dir/screen.out" 2>&1)
  code=$?
}

# snapshot DIR: every entry below DIR with kind, mode, owner, size, date, link target and
# content hash.
snapshot() {
  (cd "$1" && find . -printf '%p %y %m %u:%g %s %T@ %l\n' | sort &&
    find . -type f -exec md5sum {} + | sort -k2)
}

untouched() {  # untouched CASE: the victim is as it was before the run
  snapshot "$victim" | cmp -s - "$case_dir/victim.before" || {
    fail "$1: the victim directory changed"
    diff <(cat "$case_dir/victim.before") <(snapshot "$victim") | head -20
  }
}

keep_victim() { snapshot "$victim" >"$case_dir/victim.before"; }

is_file() { [ -f "$1" ] && [ ! -L "$1" ]; }

# 1. Links planted as the program's work names.
new_case planted
mkdir "$run/AREA/SUB"
printf 'precious %s\r\n' 1 2 3 >"$victim/one"
printf 'precious %s\r\n' 4 5 6 >"$victim/two"
ln -s "$victim/one" "$run/AREA/.REGISTER.NEW"
ln -s "$victim/one" "$run/AREA/SUB/.REGISTER.NEW"
ln -s "$victim/two" "$run/AREA/.GREAT.NEW"
keep_victim
quill 'C:\AREA' /G
[ "$code" = 0 ] || fail "planted: exit code $code"
untouched planted
for f in AREA/REGISTER.DIR AREA/SUB/REGISTER.DIR AREA/GREAT.ASC; do
  is_file "$run/$f" || fail "planted: $f is no regular file"
done

# 2. A directory swapped for a link while the run works on an earlier one. The run is held
# at a question in A (keys from a fifo that stays silent) while B becomes a link to the victim.
new_case swapped
mkdir "$run/AREA/A" "$run/AREA/B"
printf 'x' >"$run/AREA/A/TOOL.ZIP"
printf 'Description: harmless\r\n' >"$run/AREA/B/FILE.TXT"
printf 'REGISTER FOR > C:\\OTHER\r\n* Lifetime (months): 1\r\n\r\n' >"$victim/REGISTER.DIR"
printf 'old\r\n' >"$victim/OLD.TXT"
touch -d '2000-01-01' "$victim/OLD.TXT"
printf 'Get WAREZ here\r\n' >"$victim/WAREZ.TXT"
printf 'Call our BBS\r\nsecret of user 1000\r\n' >"$victim/AD.TXT"
chown 1000:1000 "$victim/AD.TXT" 2>/dev/null
chmod 600 "$victim/AD.TXT"
keep_victim
mkfifo "$case_dir/keys"
exec 3<>"$case_dir/keys"
(cd "$run" && QUILLDEX_DRIVE_C="$run" exec "$binary" 'C:\AREA' /U <"$case_dir/keys" 3>&- \
  >"$case_dir/screen.out" 2>&1) &
pid=$!
waiting=0
for _ in $(seq 1 3000); do  # until it blocks reading the keys (read or poll on fd 0)
  syscall=$(cat "/proc/$pid/syscall" 2>/dev/null) || break
  case $syscall in "0 0x0 "* | "7 "*) waiting=1; break ;; esac
  sleep 0.01
done
[ "$waiting" = 1 ] || fail "swapped: the run never waited for a key"
mv "$run/AREA/B" "$run/AREA/B.gone"
ln -s "$victim" "$run/AREA/B"
printf 'A tool\n' >&3
exec 3>&-
wait "$pid"
untouched swapped
is_file "$run/AREA/B.gone/REGISTER.DIR" || fail "swapped: B got no register"

# 3. Links to another user's files: cleaned, taken as first line, or named like the news file.
new_case leak
printf 'root:$6$hash-of-the-password\r\nCall our BBS\r\nmore\r\n' >"$victim/shadow"
chmod 600 "$victim/shadow"
printf '[ 01.01.2099 ]\r\nthe news of another board\r\n' >"$victim/news"
ln -s "$victim/shadow" "$run/AREA/link.txt"
keep_victim
quill 'C:\AREA' /F
[ "$code" = 0 ] || fail "leak: exit code $code"
[ -L "$run/AREA/link.txt" ] || fail "leak: the link was rewritten as a file"
grep -q 'LINK.TXT' "$run/AREA/REGISTER.DIR" || fail "leak: the link is not in the register"
grep -rqa 'hash-of' "$run" && fail "leak: the linked file's text is in the area"
ln -s "$victim/news" "$run/AREA/NEWS.TXT"
printf 'Description: new\r\n' >"$run/AREA/NEW.TXT"
sed -i 's/^NO\r$/YES\r/' "$run/QUILLDEX.CFG"
quill -B 'C:\AREA'
[ "$code" = 0 ] || fail "leak: news run, exit code $code"
is_file "$run/AREA/NEWS.TXT" || fail "leak: the news file is still a link"
grep -rqa 'another board' "$run" && fail "leak: the linked news is in the area"
untouched leak

# 4. A cleaned file keeps its owner, group and mode: one the umask would cut, and ones it
# would leave as they are (the new file's own mode differs from them all the same).
for mode in 640 600 666; do
  new_case "owner$mode"
  printf 'Call our BBS\r\nDescription: a text\r\n' >"$run/AREA/AD.TXT"
  chown 1000:1000 "$run/AREA/AD.TXT" 2>/dev/null
  chmod "$mode" "$run/AREA/AD.TXT"
  before=$(stat -c '%u:%g %a' "$run/AREA/AD.TXT")
  saved_umask=$(umask)
  umask 022
  quill 'C:\AREA'
  umask "$saved_umask"
  [ "$(cat "$run/AREA/AD.TXT")" = $'Description: a text\r' ] || fail "owner $mode: the file was not cleaned"
  after=$(stat -c '%u:%g %a' "$run/AREA/AD.TXT")
  [ "$after" = "$before" ] || fail "owner $mode: $before became $after"
done

# 5. Leftover work names and registers that are no regular files.
new_case leftover
for d in FIFO DANGLING READONLY REGFIFO REGDANGL REGZERO; do mkdir "$run/AREA/$d"; done
mkfifo "$run/AREA/FIFO/.REGISTER.NEW"
ln -s /nonexistent "$run/AREA/DANGLING/.REGISTER.NEW"
printf 'x' >"$run/AREA/READONLY/.REGISTER.NEW"
chmod 444 "$run/AREA/READONLY/.REGISTER.NEW"
mkfifo "$run/AREA/REGFIFO/REGISTER.DIR"
ln -s /nonexistent "$run/AREA/REGDANGL/REGISTER.DIR"
ln -s /dev/zero "$run/AREA/REGZERO/REGISTER.DIR"
quill 'C:\AREA'
[ "$code" = 0 ] || fail "leftover: exit code $code"
for d in FIFO DANGLING READONLY REGFIFO REGDANGL REGZERO; do
  is_file "$run/AREA/$d/REGISTER.DIR" || fail "leftover: $d got no register"
  [ -e "$run/AREA/$d/.REGISTER.NEW" ] && fail "leftover: $d keeps a .REGISTER.NEW"
done

# 6. A tree deeper than PATH_MAX (50 levels of 100-byte names), built with relative paths.
new_case deep
long=$(printf 'd%.0s' $(seq 1 100))
(
  cd "$run/AREA" || exit 1
  for _ in $(seq 1 50); do mkdir "$long" && cd "$long" || exit 1; done
  printf 'Description: at the bottom\r\n' >BOTTOM.TXT
)
quill 'C:\AREA' /G
[ "$code" = 0 ] || fail "deep: exit code $code"
registers=$(find "$run/AREA" -name REGISTER.DIR | wc -l)
[ "$registers" = 51 ] || fail "deep: $registers registers for 51 directories"
grep -qa 'at the bottom' "$run/AREA/GREAT.ASC" || fail "deep: the bottom file is not in the great register"

# 7. A 2 GB text file without a line end, read under a 1 GB memory limit (skipped for a
# sanitizer build, which needs more address space than that).
if ldd "$binary" 2>/dev/null | grep -q 'libasan'; then
  echo "huge: skipped for a sanitizer build"
else
  new_case huge
  truncate -s 2G "$run/AREA/HUGE.TXT"
  (ulimit -v 1048576 && quill 'C:\AREA' && exit "$code")
  code=$?
  [ "$code" = 0 ] || fail "huge: exit code $code"
  grep -qa 'HUGE.TXT' "$run/AREA/REGISTER.DIR" || fail "huge: the file is not in the register"
fi

# 8. An upload whose alias clashes with an existing file's. The two names share their first
# alias; the new one sorts first, but the existing one keeps the alias and its description.
new_case alias
head -c 2222 /dev/zero >"$run/AREA/upload-17608.zip"
printf 'Described by the operator\n' >"$case_dir/answers"
keys=$case_dir/answers quill 'C:\AREA' /U
grep -qa 'Described by the operator' "$run/AREA/REGISTER.DIR" || fail "alias: no description"
printf 'x' >"$run/AREA/upload-04103.zip"
quill 'C:\AREA'
line=$(grep -a 'Described by the operator' "$run/AREA/REGISTER.DIR")
case $line in *' 2222 '*) ;; *) fail "alias: the description went to the new upload: $line" ;; esac

# 9. A tree deeper than the walk goes: 5,000 levels, run with 256 descriptors (a pinned
# directory per level would need more). The run registers the area and 4,096 levels below
# it, warns of the rest, ends with exit code 11, and its time grows with the depth, not with
# its square: the CPU time of a walk 4,000 levels deep is within 2.5 times that of 2,000
# (the best of three runs each, one thread; before, 3.5 times and more).
# deep_tree DIR LEVELS: LEVELS directories "d", one in the other, below DIR.
deep_tree() {
  (
    cd "$1" || exit 1
    local left=$2 step
    while [ "$left" -gt 0 ]; do
      step=$((left < 1000 ? left : 1000))
      local chain
      chain=$(printf 'd/%.0s' $(seq 1 "$step"))
      mkdir -p "$chain" && cd "$chain" || exit 1
      left=$((left - step))
    done
  )
}
# The deep trees lie on a tmpfs where there is one: taking 11,000 directories off a disk
# takes far longer than the runs.
outer_work=$work
if [ -d /dev/shm ] && [ -w /dev/shm ]; then work=$(mktemp -d -p /dev/shm) || work=$outer_work; fi
new_case toodeep
deep_tree "$run/AREA" 5000
started=$SECONDS
(ulimit -n 256 && quill 'C:\AREA' && exit "$code")
code=$?
took=$((SECONDS - started))
[ "$code" = 11 ] || fail "too deep: exit code $code"
[ "$took" -le 20 ] || fail "too deep: the run took $took s"
grep -q 'Directories too deep left out' "$case_dir/screen.out" ||
  fail "too deep: no warning on standard error"
grep -aq '^.*warning message="Directories too deep left out"' "$run/QUILLDEX.LOG" ||
  fail "too deep: no warning in the log"
deepest=$(find "$run/AREA" -name REGISTER.DIR -printf '%d\n' | sort -n | tail -1)
registers=$(find "$run/AREA" -name REGISTER.DIR | wc -l)
# AREA/REGISTER.DIR lies 1 deep, the register 4,096 levels below the area 4,097.
[ "$deepest" = 4097 ] || fail "too deep: the deepest register lies $deepest levels deep"
[ "$registers" = 4097 ] || fail "too deep: $registers registers for 4,097 directories"
# A directory listed early and closed meanwhile to spare descriptors (1,500 levels walked
# before it with 256 descriptors), swapped for a link to the victim while the run waits at
# the bottom: the run goes on in the directory it listed and changes nothing outside.
new_case deepswap
mkdir "$run/AREA/A" "$run/AREA/B"
deep_tree "$run/AREA/A" 1500
printf 'Description: harmless\r\n' >"$run/AREA/B/FILE.TXT"
printf 'REGISTER FOR > C:\\OTHER\r\n* Lifetime (months): 1\r\n\r\n' >"$victim/REGISTER.DIR"
printf 'old\r\n' >"$victim/OLD.TXT"
touch -d '2000-01-01' "$victim/OLD.TXT"
(cd "$run/AREA/A" && cd "$(printf 'd/%.0s' $(seq 1 1500))" && printf 'x' >TOOL.ZIP)
keep_victim
mkfifo "$case_dir/keys"
exec 3<>"$case_dir/keys"
(ulimit -n 256 && cd "$run" && QUILLDEX_DRIVE_C="$run" exec "$binary" 'C:\AREA' /U \
  <"$case_dir/keys" 3>&- >"$case_dir/screen.out" 2>&1) &
pid=$!
waiting=0
for _ in $(seq 1 3000); do  # until it blocks reading the keys
  syscall=$(cat "/proc/$pid/syscall" 2>/dev/null) || break
  case $syscall in "0 0x0 "* | "7 "*) waiting=1; break ;; esac
  sleep 0.01
done
[ "$waiting" = 1 ] || fail "deep swap: the run never waited for a key"
mv "$run/AREA/B" "$run/AREA/B.gone"
ln -s "$victim" "$run/AREA/B"
printf 'A tool\n' >&3
exec 3>&-
wait "$pid"
code=$?
[ "$code" = 0 ] || fail "deep swap: exit code $code"
untouched "deep swap"
is_file "$run/AREA/B.gone/REGISTER.DIR" || fail "deep swap: B got no register"
# cpu_time LEVELS: the best CPU time (ms) of three second runs over a tree LEVELS deep.
cpu_time() {
  new_case "growth$1"
  deep_tree "$run/AREA" "$1"
  QUILLDEX_THREADS=1 quill 'C:\AREA'
  local best= me=$BASHPID  # the shell that waits for the runs, which their times go to
  for _ in 1 2 3; do
    local before after
    before=$(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
    QUILLDEX_THREADS=1 quill 'C:\AREA'
    after=$(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
    local ticks=$((after - before))
    [ -z "$best" ] || [ "$ticks" -lt "$best" ] && best=$ticks
  done
  echo "$best"
}
shallow=$(cpu_time 2000)
deep=$(cpu_time 4000)
[ $((deep * 10)) -le $((shallow * 25 + 20)) ] ||
  fail "too deep: 4,000 levels took $deep ticks, 2,000 levels $shallow"
[ "$work" = "$outer_work" ] || rm -rf "$work"
work=$outer_work

[ "$failures" = 0 ] && echo "every hostile-tree case passed"
exit $((failures > 0))
