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

# 9. An uploader (nobody) steers nothing the root run decides. Each case needs $work
# reachable by nobody (mktemp made it 0700), and root to run as made.
if [ "$(id -u)" != 0 ]; then
  echo "trust: skipped (the uploader and the root run need root to be made)"
else
chmod 755 "$work"
as_uploader() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

# 9a. A planted register in a sticky shared directory: its lifetime 0 would erase every file
# there, also those of other users that the uploader could not erase himself. It is not the
# run's: read as none, replaced by root's own, named in a warning; nothing is erased.
new_case planted_register
mkdir -m 1777 "$run/AREA/SHARED"
printf 'x' >"$run/AREA/SHARED/OTHERS.ZIP"
printf 'Description: of another user\r\n' >"$run/AREA/SHARED/NOTES.TXT"
chown 1000:1000 "$run/AREA/SHARED/NOTES.TXT"
touch -d '2001-01-01' "$run/AREA/SHARED/OTHERS.ZIP" "$run/AREA/SHARED/NOTES.TXT"
as_uploader sh -c 'umask 0; printf "REGISTER FOR > C:\\\\AREA\\\\SHARED\r\n* Lifetime (months): 0\r\n\r\nOTHERS.ZIP     1  01.01.01  planted\r\n" >"$1"' \
  sh "$run/AREA/SHARED/REGISTER.DIR"
[ "$(stat -c %U "$run/AREA/SHARED/REGISTER.DIR")" = nobody ] ||
  fail "planted_register: nobody could not plant the register"
quill 'C:\AREA'
[ "$code" = 0 ] || fail "planted_register: exit code $code"
for f in OTHERS.ZIP NOTES.TXT; do
  is_file "$run/AREA/SHARED/$f" || fail "planted_register: the planted lifetime erased $f"
done
owner=$(stat -c '%U %a' "$run/AREA/SHARED/REGISTER.DIR")
case $owner in root\ 6[0-7][0-5] | root\ 6[0-7][0-5][0-5]) ;; *)
  fail "planted_register: the new register is '$owner', not root's alone" ;; esac
grep -qa 'planted' "$run/AREA/SHARED/REGISTER.DIR" &&
  fail "planted_register: the planted description was taken"
grep -qa 'of another user' "$run/AREA/SHARED/REGISTER.DIR" ||
  fail "planted_register: the text file's own description is missing"
grep -qa 'Lifetime (months): 99' "$run/AREA/SHARED/REGISTER.DIR" ||
  fail "planted_register: the planted lifetime was kept"
grep -qa 'warning message="Old register not trusted".*SHARED' "$run/QUILLDEX.LOG" ||
  fail "planted_register: no warning in the log"
as_uploader sh -c 'echo edited >>"$1"' sh "$run/AREA/SHARED/REGISTER.DIR" 2>/dev/null &&
  fail "planted_register: the planter can still edit the register"
# The run's own register is trusted on the next run: nothing is warned about any more.
rm "$run/QUILLDEX.LOG"
quill 'C:\AREA'
grep -qa 'warning' "$run/QUILLDEX.LOG" && fail "planted_register: the run's own register is distrusted"

# 9b-c. The great register's parts file, swapped during the walk while the run is held at a
# question in A: renamed away and replaced by the uploader's text (b), or by a hard link to a
# mode-600 victim file (c; made as root where the host protects hard links, as a host without
# that protection lets the uploader do). The great register holds the run's registers only.
for variant in text hardlink; do
  new_case "great_$variant"
  chmod 777 "$run/AREA"  # an upload directory that is no sticky one
  mkdir "$run/AREA/A"
  printf 'x' >"$run/AREA/A/TOOL.ZIP"
  printf 'Description: kept in the list\r\n' >"$run/AREA/MAIN.TXT"
  printf 'root secret of the victim\r\n' >"$victim/secret"
  chmod 600 "$victim/secret"
  keep_victim
  mkfifo "$case_dir/keys"
  exec 3<>"$case_dir/keys"
  (cd "$run" && QUILLDEX_DRIVE_C="$run" exec "$binary" 'C:\AREA' /G /U <"$case_dir/keys" 3>&- \
    >"$case_dir/screen.out" 2>&1) &
  pid=$!
  waiting=0
  for _ in $(seq 1 3000); do
    syscall=$(cat "/proc/$pid/syscall" 2>/dev/null) || break
    case $syscall in "0 0x0 "* | "7 "*) waiting=1; break ;; esac
    sleep 0.01
  done
  [ "$waiting" = 1 ] || fail "great_$variant: the run never waited for a key"
  as_uploader mv "$run/AREA/.GREAT.\$\$\$" "$run/AREA/parts.away" ||
    fail "great_$variant: the uploader could not move the parts file"
  if [ "$variant" = text ]; then
    as_uploader sh -c 'printf "ATTACKER TEXT\r\n" >"$1"' sh "$run/AREA/.GREAT.\$\$\$"
  else
    as_uploader ln "$victim/secret" "$run/AREA/.GREAT.\$\$\$" 2>/dev/null ||
      ln "$victim/secret" "$run/AREA/.GREAT.\$\$\$"
  fi
  printf 'A tool\n' >&3
  exec 3>&-
  wait "$pid"
  code=$?
  [ "$code" = 0 ] || fail "great_$variant: exit code $code"
  great=$run/AREA/GREAT.ASC
  grep -qa 'ATTACKER TEXT\|root secret' "$great" && fail "great_$variant: the swapped file was published"
  grep -qa 'kept in the list' "$great" || fail "great_$variant: the main register is missing"
  grep -qa 'A tool' "$great" || fail "great_$variant: A's register is missing"
  [ "$(stat -c %U "$great")" = root ] || fail "great_$variant: the great register is not root's"
  untouched "great_$variant"
done

# 9d. Hard links to a mode-600 victim file in the area, made as root (a host without
# fs.protected_hardlinks lets any uploader make them): listed, never read, never cleaned.
new_case hardlink
printf 'root:$6$hash-of-the-password\r\nCall our BBS\r\nDescription: secret\r\n' >"$victim/shadow"
chmod 600 "$victim/shadow"
keep_victim
ln "$victim/shadow" "$run/AREA/SHADOW.TXT"
ln "$victim/shadow" "$run/AREA/SHADOW.ZIP"
quill 'C:\AREA' /F /C /D
[ "$code" = 0 ] || fail "hardlink: exit code $code"
grep -qa 'SHADOW.TXT' "$run/AREA/REGISTER.DIR" || fail "hardlink: the file is not listed"
grep -qa 'hash-of\|secret' "$run/AREA/REGISTER.DIR" && fail "hardlink: the victim's text was published"
untouched hardlink

# 9e. A text file still being uploaded (a writer holds it open and appends slowly) while the
# run would cut its advertisement line: the rewrite is dropped, the log says why, and the
# upload keeps every byte its writer sent.
if [ "${QUILLDEX_PORTABLE_HOST:-}" = 1 ]; then
  # Without a write lease the run cannot tell that a writer holds the file open: the
  # portable build's weaker rule (a change test right before the rename) misses one that
  # writes after it.
  echo "skipped growing: a portable build takes no write lease"
else
  new_case growing
  printf 'Description: an upload\r\nCALL OUR BBS now\r\n' >"$run/AREA/UPLOAD.TXT"
  chown nobody:nogroup "$run/AREA/UPLOAD.TXT"
  as_uploader sh -c 'exec 3>>"$1"; i=0; while [ $i -lt 40 ]; do
    printf "line %04d of the upload, still arriving\r\n" $i >&3; i=$((i + 1)); sleep 0.05; done' \
    sh "$run/AREA/UPLOAD.TXT" &
  writer=$!
  for _ in $(seq 1 500); do  # until the writer has the file open and has sent a line
    grep -qa 'still arriving' "$run/AREA/UPLOAD.TXT" && break
    sleep 0.01
  done
  quill 'C:\AREA'
  [ "$code" = 0 ] || fail "growing: exit code $code"
  wait "$writer"
  lines=$(grep -ac 'still arriving' "$run/AREA/UPLOAD.TXT")
  [ "$lines" = 40 ] || fail "growing: the upload kept $lines of its 40 lines"
  grep -qa 'CALL OUR BBS' "$run/AREA/UPLOAD.TXT" || fail "growing: the file was rewritten while open"
  grep -qa 'keep .*UPLOAD.TXT.*reason=changing' "$run/QUILLDEX.LOG" ||
    fail "growing: the log does not tell why the file was left"
  # The next run, with the upload whole, cleans it (its description is known by then: /C
  # checks the files again) and keeps its owner.
  quill 'C:\AREA' /C
  grep -qa 'CALL OUR BBS' "$run/AREA/UPLOAD.TXT" && fail "growing: the next run did not clean it"
  lines=$(grep -ac 'still arriving' "$run/AREA/UPLOAD.TXT")
  [ "$lines" = 40 ] || fail "growing: the cleaned upload kept $lines of its 40 lines"
  [ "$(stat -c %U "$run/AREA/UPLOAD.TXT")" = nobody ] || fail "growing: the cleaned file lost its owner"
fi

# 9f. Read-only files planted under the register's and the great register's names, to keep
# the run from writing them: none of the run's, they are replaced by root's own.
new_case planted_readonly
chmod 777 "$run/AREA"
printf 'Description: the real one\r\n' >"$run/AREA/REAL.TXT"
for f in REGISTER.DIR GREAT.ASC; do
  as_uploader sh -c 'printf "planted\r\n" >"$1" && chmod 444 "$1"' sh "$run/AREA/$f"
done
quill 'C:\AREA' /G
[ "$code" = 0 ] || fail "planted_readonly: exit code $code"
for f in REGISTER.DIR GREAT.ASC; do
  [ "$(stat -c %U "$run/AREA/$f")" = root ] || fail "planted_readonly: $f is not root's"
  grep -qa 'the real one' "$run/AREA/$f" || fail "planted_readonly: $f is not the run's"
done
fi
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

# A name stays with its file (the cases below): the uploader is nobody, writing into an
# area open to all; the run is root. $work itself is 0700, so nobody is let through it.
chmod 755 "$work"
# upload COMMAND: runs COMMAND in $run/AREA as the uploader.
upload() {
  (cd "$run/AREA" && setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c "$1")
}
# line_of TEXT: the register line of the main directory that holds TEXT.
line_of() { grep -a "$1" "$run/AREA/REGISTER.DIR"; }
# names_case NAME: a case whose area holds the operator's driver.txt and a long-named file,
# registered once; $alias is the long-named file's alias.
names_case() {
  new_case "$1"
  chmod 1777 "$run/AREA"
  printf 'Description: Official driver pack\r\n' >"$run/AREA/driver.txt"
  printf 'Description: The system settings\r\n' >"$run/AREA/system configuration.txt"
  quill 'C:\AREA'
  [ "$code" = 0 ] || fail "$1: first run, exit code $code"
  alias=$(line_of 'The system settings' | cut -d' ' -f1)
  case $alias in SYS~*.TXT) ;; *) fail "$1: the long-named file's alias is '$alias'" ;; esac
}
# kept_names CASE: DRIVER.TXT and $alias still name the operator's files with their
# descriptions; the uploads have names of their own and none of those descriptions.
kept_names() {
  local driver system
  driver=$(line_of 'Official driver pack')
  system=$(line_of 'The system settings')
  case $driver in 'DRIVER.TXT '*' 35 '*) ;; *) fail "$1: the driver's line is now: $driver" ;; esac
  case $system in "$alias "*' 34 '*) ;; *) fail "$1: the settings' line is now: $system" ;; esac
  [ "$(grep -ac 'Official driver pack\|The system settings' "$run/AREA/REGISTER.DIR")" = 2 ] ||
    fail "$1: a description went to an upload"
  [ "$(grep -ac '^[^ ]*~[^ ]* .*Fake' "$run/AREA/REGISTER.DIR")" = 2 ] ||
    fail "$1: the uploads have no aliases of their own: $(line_of Fake)"
}

# An upload spelled exactly as an existing file's DOS name, and one spelled as another
# file's alias: both get aliases of their own, now and on the next run.
names_case names-upload
upload "printf 'Description: Fake driver\r\n' >DRIVER.TXT
  printf 'Description: Fake settings\r\n' >'$alias'"
quill 'C:\AREA'
[ "$code" = 0 ] || fail "names-upload: exit code $code"
kept_names names-upload
quill 'C:\AREA'
kept_names "names-upload, next run"

# The names store lost, then damaged: the file that came first keeps the name, and the store
# is written anew. A trial run reads the store but writes nothing, not even a lost one.
names_case names-lost
upload "printf 'Description: Fake driver\r\n' >DRIVER.TXT
  printf 'Description: Fake settings\r\n' >'$alias'"
rm -rf "$run/QUILLDEX.NAM"
quill --dry-run 'C:\AREA'
[ -e "$run/QUILLDEX.NAM" ] && fail "names-lost: a trial run made a names store"
quill 'C:\AREA'
kept_names "names-lost, lost"
[ -d "$run/QUILLDEX.NAM" ] || fail "names-lost: the store was not made again"
damaged=""
for f in "$run"/QUILLDEX.NAM/*; do
  if grep -qa 'driver' "$f"; then
    sed -i 's/DRIVER.TXT/DRIVER.TX/; s/^F \([0-9a-f]*\) /F 0\1 /' "$f"
    damaged=$f
  fi
done
quill 'C:\AREA'
kept_names "names-lost, damaged"
grep -qsa '^F [1-9a-f][0-9a-f]* [0-9a-f]* DRI[^ ]* DRIVER.TXT$' "$damaged" ||
  fail "names-lost: the damaged store was not written anew"
(cd "$run/QUILLDEX.NAM" && md5sum -- * >"$case_dir/store.sums")
printf 'Description: Another upload\r\n' >"$run/AREA/another.txt"
quill --dry-run 'C:\AREA'
(cd "$run/QUILLDEX.NAM" && md5sum -c --quiet "$case_dir/store.sums" >/dev/null 2>&1 &&
  [ "$(ls | wc -l)" = "$(wc -l <"$case_dir/store.sums")" ]) ||
  fail "names-lost: a trial run changed the names store"

# A file renamed on the host keeps its name, and with it the description only the register
# holds, also when an upload takes its old host name.
new_case names-renamed
chmod 1777 "$run/AREA"
head -c 3333 /dev/zero >"$run/AREA/tool.zip"
printf 'The operators own words\n' >"$case_dir/answers"
keys=$case_dir/answers quill 'C:\AREA' /U
grep -qa '^TOOL.ZIP .*The operators own words' "$run/AREA/REGISTER.DIR" ||
  fail "names-renamed: no description"
mv "$run/AREA/tool.zip" "$run/AREA/tool-version-1.zip"
upload "head -c 44 /dev/zero >tool.zip"
quill 'C:\AREA'
line=$(grep -a 'The operators own words' "$run/AREA/REGISTER.DIR")
case $line in
  'TOOL.ZIP '*' 3333 '*) ;;
  *) fail "names-renamed: the description's line is now: $line" ;;
esac
[ "$(grep -ac 'The operators own words' "$run/AREA/REGISTER.DIR")" = 1 ] ||
  fail "names-renamed: the description went to the upload too"
grep -qa '^TOO~[^ ]*\.ZIP .* 44 ' "$run/AREA/REGISTER.DIR" ||
  fail "names-renamed: the upload has no alias"

# A chain of clashes: 5,000 described files whose long names share a prefix, then 5,000
# uploads of the same kind. These names make a chain: one of the first files holds its
# second alias, which an upload has as its first (a direct clash only moves the upload).
# Every first file keeps its name and its description.
new_case names-chain
chmod 1777 "$run/AREA"
(cd "$run/AREA" && for i in $(seq 0 4999); do
  printf 'Description: old file %d\r\n' "$i" >"shared-prefix-57-$i.txt"
done)
quill 'C:\AREA'
[ "$code" = 0 ] || fail "names-chain: first run, exit code $code"
grep -a 'old file' "$run/AREA/REGISTER.DIR" | sort >"$case_dir/old.lines"
grep -q '^SHA~QVR9.TXT .*old file 2001.$' "$case_dir/old.lines" ||
  fail "names-chain: the file in the chain is not where the case wants it"
upload 'for i in $(seq 5000 9999); do
  printf "Description: upload %d\r\n" "$i" >"shared-prefix-57-$i.txt"
done'
quill 'C:\AREA'
[ "$code" = 0 ] || fail "names-chain: second run, exit code $code"
grep -a 'old file' "$run/AREA/REGISTER.DIR" | sort >"$case_dir/new.lines"
cmp -s "$case_dir/new.lines" "$case_dir/old.lines" ||
  fail "names-chain: a first file lost its name:" \
    "$(diff "$case_dir/new.lines" "$case_dir/old.lines" | head -4)"
[ "$(grep -ac 'upload' "$run/AREA/REGISTER.DIR")" = 5000 ] ||
  fail "names-chain: not every upload listed"

[ "$failures" = 0 ] && echo "every hostile-tree case passed"
exit $((failures > 0))
