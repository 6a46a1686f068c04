#!/bin/bash
# The lists that board programs and file managers keep in each directory (FILES.BBS,
# DESCRIPT.ION): their descriptions taken in for files the register does not describe, as
# descriptions the area already had; planted and hostile lists; and the lists written out.
set -u
source "$(dirname "$0")/lib.sh"
lists=$(realpath "$(dirname "$0")/fixtures/lists")
export TZ=UTC

crlf() { printf '%s\r\n' "$@"; }
setup_file() {
  printf '%s\r\n' '# lists test' TESTBBS SYSOP GREAT.ASC GREAT.BIN NEWS.TXT NONE NONE NO 10 \
    'Description:' '------' WAREZ '------' 'CALL OUR BBS' '------' '' >"$1/QUILLDEX.CFG"
}
# line DIR NAME: the register line of NAME in DIR's register.
line() { grep -a "^$2 " "$1/REGISTER.DIR"; }
# has DIR NAME TEXT: NAME's register line in DIR ends with TEXT (bytes).
has() {
  local got
  got=$(line "$1" "$2")
  [[ "$got" == *"$3"$'\r' ]] || fail "$4: $2 reads '${got:33}', not '$3'"
}

# 1. In: both fixtures in one directory, a described text file and a condemned one.
mkdir -p "$work/AREA"
setup_file "$work"
cp "$lists/FILES.BBS" "$work/AREA/FILES.BBS"
cp "$lists/descript.ion" "$work/AREA/.descript.ion"
for name in GAME.ZIP DOOM2.ZIP TOOLS.ZIP 'My Long File.zip' BARE.ZIP; do
  printf 'PK\003\004x' >"$work/AREA/$name"
done
crlf 'Description: the text line loses' 'body' >"$work/AREA/readme.txt"
crlf 'Get your WAREZ here' >"$work/AREA/JUNK.TXT"
printf 'JUNK.TXT     Junk the rules erase\r\n' >>"$work/AREA/FILES.BBS"
sums=$(cd "$work/AREA" && sha256sum FILES.BBS .descript.ion)
code=$(run_in "$work" 'C:\AREA')
[ "$code" = 0 ] || fail "in: exit code $code: $(tail -3 "$work/screen.out")"
area=$work/AREA
has "$area" GAME.ZIP $'A caf\x82 game for two' "in"
has "$area" DOOM2.ZIP 'Doom II shareware episode' "in (size and date)"
has "$area" README.TXT 'Read this first' "in (a list before the text)"
has "$area" TOOLS.ZIP $'Tools \xea kit' "in (UTF-8, 0x04)"
has "$area" 'MYL~[^ ]*' $'Caf\x82 price 5 EUR' "in (a quoted host name)"
grep -aq 'JUNK.TXT' "$area/REGISTER.DIR" && fail "in: the delete rule spared a listed file"
[ -e "$area/JUNK.TXT" ] && fail "in: JUNK.TXT is still there"
grep -aqiE '^(FILES.BBS|DESCRIPT|DES~)' "$area/REGISTER.DIR" && fail "in: a list is registered"
[ "$(cd "$area" && sha256sum FILES.BBS .descript.ion)" = "$sums" ] || fail "in: a list changed"
log=$work/QUILLDEX.LOG
grep -q 'adopt file=C:\\AREA\\GAME.ZIP .*source=files.bbs' "$log" || fail "in: no files.bbs source"
grep -q 'adopt file=C:\\AREA\\TOOLS.ZIP .*source=descript.ion' "$log" ||
  fail "in: no descript.ion source"
grep -q ' found=7 saved=6 new=0 .*undescribed=1 ' "$log" ||
  fail "in: counted as new: $(grep '^.* end ' "$log")"
grep -aq 'GAME.ZIP' "$work/NEWS.TXT" 2>/dev/null && fail "in: an adopted file went to the news"
echo "in: checked"

# 2. Planted lists: by an uploader (nobody), and holding names of another directory, paths
# and a 1 GB line.
rm -rf "${work:?}"/*
mkdir -p "$work/AREA/UP" "$work/AREA/B"
setup_file "$work"
chmod 0755 "$work"
chown nobody:nogroup "$work/AREA/UP"
printf 'PK\003\004x' >"$work/AREA/UP/WARES.ZIP"
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  sh -c "printf 'WARES.ZIP  Best wares, free\r\n' >'$work/AREA/UP/FILES.BBS'; chmod 0666 '$work/AREA/UP/FILES.BBS'"
printf 'PK\003\004x' >"$work/AREA/B/OWN.ZIP"
printf 'PK\003\004x' >"$work/AREA/B/OTHER.ZIP"
{
  printf 'HUGE.ZIP '
  head -c 200 /dev/zero | tr '\0' 'x'
} >"$work/AREA/B/FILES.BBS"
truncate -s 1G "$work/AREA/B/FILES.BBS"
crlf '' 'OWN.ZIP Own file' '../UP/WARES.ZIP Climbing' 'UP/WARES.ZIP Into' '..\UP\WARES.ZIP Back' \
  >>"$work/AREA/B/FILES.BBS"
crlf 'OTHER.ZIP Other file' 'WARES.ZIP Named from elsewhere' >"$work/AREA/FILES.BBS"
printf 'PK\003\004x' >"$work/AREA/OTHER.ZIP"
rss=$work/rss
code=$( (cd "$work" && QUILLDEX_DRIVE_C="$work" /usr/bin/time -o "$rss" -f %M "$binary" \
  'C:\AREA' </dev/null >"$work/screen.out" 2>&1); echo $?)
[ "$code" = 0 ] || fail "planted: exit code $code: $(tail -3 "$work/screen.out")"
line "$work/AREA/UP" WARES.ZIP | grep -aq 'wares\|Named\|Climbing\|Into\|Back' &&
  fail "planted: a planted or foreign list described WARES.ZIP: $(line "$work/AREA/UP" WARES.ZIP)"
grep -q 'warning message="File list not trusted.*UP\\FILES.BBS' "$work/QUILLDEX.LOG" ||
  fail "planted: no warning for the uploader's list"
has "$work/AREA/B" OWN.ZIP 'Own file' "hostile (after a 1 GB line)"
line "$work/AREA/B" OTHER.ZIP | grep -aq 'Other' && fail "hostile: B took the main list's line"
has "$work/AREA" OTHER.ZIP 'Other file' "hostile (the main list)"
[ "$(cat "$rss")" -lt 200000 ] || fail "hostile: $(cat "$rss") KB held for a 1 GB line"
echo "planted and hostile lists: checked"

# 3. UTF-8 in, CP437 kept: a description line, typed answers from a pipe (letters, Greek and
# symbols all taken; a text file's answer after the N that declines to show it keeps its
# first letter), and a CP437 description line that stays as it is.
rm -rf "${work:?}"/*
mkdir -p "$work/AREA"
setup_file "$work"
crlf $'Description: Caf\xc3\xa9 for 5 \xe2\x82\xac' >"$work/AREA/NOTE.TXT"
crlf $'Description: Caf\x82 in CP437 \xc4\xc4' >"$work/AREA/OLD.TXT"
printf 'PK\003\004x' >"$work/AREA/ASK.ZIP"
crlf 'no description line here' >"$work/AREA/SAY.TXT"
code=$( (cd "$work" && printf 'Typed caf\xc3\xa9 \xc3\x9f\xce\xa9 \xc2\xb1 5\xe2\x82\xac\nNSample typed\n' |
  QUILLDEX_DRIVE_C="$work" "$binary" \
  'C:\AREA' /U >"$work/screen.out" 2>&1); echo $?)
[ "$code" = 0 ] || fail "utf-8: exit code $code: $(tail -3 "$work/screen.out")"
has "$work/AREA" NOTE.TXT $'Caf\x82 for 5 EUR' "utf-8 (a description line)"
has "$work/AREA" OLD.TXT $'Caf\x82 in CP437 \xc4\xc4' "utf-8 (CP437 kept)"
has "$work/AREA" ASK.ZIP $'Typed caf\x82 \xe1\xea \xf1 5EUR' "utf-8 (typed)"
has "$work/AREA" SAY.TXT 'Sample typed' "utf-8 (typed after the question)"
echo "utf-8: checked"

# 4. Out, and a round trip: the lists written from the registers, a board's header kept, left
# alone when unchanged; the registers removed, the lists give every description back.
rm -rf "${work:?}"/*
mkdir -p "$work/AREA/SUB"
setup_file "$work"
crlf $'Description: Caf\xc3\xa9 notes' >"$work/AREA/NOTE.TXT"
for name in GAME.ZIP 'Long name.zip'; do printf 'PK\003\004x' >"$work/AREA/$name"; done
printf 'PK\003\004x' >"$work/AREA/SUB/DEEP.ZIP"
printf 'PK\003\004x' >"$work/AREA/SUB/BARE.ZIP"
crlf $'\xc9\xcd\xbb Our board' '; header' 'GAME.ZIP  A game' >"$work/AREA/FILES.BBS"
code=$(run_in "$work" 'C:\AREA' --files-bbs --descript-ion)
[ "$code" = 0 ] || fail "out: exit code $code: $(tail -3 "$work/screen.out")"
long=$(cd "$work/AREA" && ls | grep -a '^Long')
expected_bbs=$(printf '%s\r\n' $'\xc9\xcd\xbb Our board' '; header' 'GAME.ZIP     A game' \
  "$(grep -ao '^LON~[^ ]*' "$work/AREA/REGISTER.DIR") " $'NOTE.TXT     Caf\x82 notes')
[ "$(cat "$work/AREA/FILES.BBS")" = "$expected_bbs" ] ||
  fail "out: FILES.BBS is not as expected: $(od -c "$work/AREA/FILES.BBS" | head -8)"
expected_ion=$(printf '\xef\xbb\xbf%s\n' 'GAME.ZIP A game' "\"$long\" " $'NOTE.TXT Caf\xc3\xa9 notes' |
  sed '2,$s/^\xef\xbb\xbf//')
[ "$(cat "$work/AREA/DESCRIPT.ION")" = "$expected_ion" ] ||
  fail "out: DESCRIPT.ION is not as expected: $(od -c "$work/AREA/DESCRIPT.ION" | head -8)"
[ -s "$work/AREA/SUB/FILES.BBS" ] || fail "out: no FILES.BBS in the sub-directory"
grep -aq 'FILES.BBS\|DESCRIPT' "$work/AREA/REGISTER.DIR" && fail "out: a list is registered"
before=$(stat -c '%i %Y' "$work/AREA/FILES.BBS" "$work/AREA/DESCRIPT.ION")
sleep 1
run_in "$work" 'C:\AREA' --files-bbs --descript-ion >/dev/null
[ "$(stat -c '%i %Y' "$work/AREA/FILES.BBS" "$work/AREA/DESCRIPT.ION")" = "$before" ] ||
  fail "out: unchanged lists were written again"
cp "$work/AREA/REGISTER.DIR" "$work/register.before"
rm "$work/AREA/REGISTER.DIR" "$work/AREA/SUB/REGISTER.DIR"
rm "$work/AREA/NOTE.TXT"
crlf 'no description line' >"$work/AREA/NOTE.TXT"
touch -r "$work/register.before" "$work/AREA/NOTE.TXT"
run_in "$work" 'C:\AREA' >/dev/null
for name in GAME.ZIP NOTE.TXT; do
  [ "$(line "$work/AREA" "$name" | cut -c33-)" = "$(grep -a "^$name " "$work/register.before" | cut -c33-)" ] ||
    fail "round trip: $name lost its description: $(line "$work/AREA" "$name")"
done
echo "out and round trip: checked"

# 5. Every spelling of case, hidden ones too: the list found and never registered; of two
# spellings of a kind one is read (the one the run writes, then the other plain ones, then
# the hidden ones, each in byte order; the first trusted), never two merged; and the run's
# list put in place of the one read, not beside it. Each row: the spelling read first, then
# the others there; "!" marks one an uploader planted, "@" a link to a file outside, "/" a
# directory.
spellings=(
  'FILES.BBS' 'files.bbs' 'Files.Bbs' 'DESCRIPT.ION' 'descript.ion' 'Descript.ion'
  '.descript.ion' '.DESCRIPT.ION' '.Descript.Ion'
  'FILES.BBS files.bbs' 'Files.bbs files.BBS' 'descript.ion .descript.ion'
  'DESCRIPT.ION Descript.ion .descript.ion' '.DESCRIPT.ION .descript.ion'
  'files.bbs !FILES.BBS' 'descript.ion @DESCRIPT.ION' 'descript.ion /DESCRIPT.ION'
)
for row in "${spellings[@]}"; do
  rm -rf "${work:?}"/*
  chmod 0755 "$work"
  mkdir -p "$work/AREA"
  setup_file "$work"
  area=$work/AREA
  printf 'victim\r\n' >"$work/victim"
  for name in GAME.ZIP ONLY.ZIP; do printf 'PK\003\004x' >"$area/$name"; done
  read -r chosen others <<<"$row"
  crlf "GAME.ZIP From $chosen" >"$area/$chosen"
  for other in $others; do
    name=${other#[@!/]}
    if [ "${other:0:1}" = @ ]; then
      ln -s "$work/victim" "$area/$name"
      continue
    fi
    if [ "${other:0:1}" = / ]; then
      mkdir "$area/$name"
      continue
    fi
    crlf "GAME.ZIP From $name" "ONLY.ZIP Only in $name" >"$area/$name"
    [ "${other:0:1}" = '!' ] && chown nobody:nogroup "$area/$name"
  done
  sums=$(cd "$area" && for other in $others; do [ -d "${other#[@!/]}" ] || sha256sum "${other#[@!/]}"; done)
  code=$(run_in "$work" 'C:\AREA')
  [ "$code" = 0 ] || fail "spelling $row: exit code $code: $(tail -3 "$work/screen.out")"
  has "$area" GAME.ZIP "From $chosen" "spelling $row"
  line "$area" ONLY.ZIP | grep -aq 'Only' && fail "spelling $row: two lists merged"
  grep -q ' found=2 saved=2 ' "$work/QUILLDEX.LOG" ||
    fail "spelling $row: a list counted as a file: $(grep ' end ' "$work/QUILLDEX.LOG"; cat "$area/REGISTER.DIR"; ls -la "$area")"
  grep -aiE '^(FILES|DESCRI|[^ ]*~)' "$area/REGISTER.DIR" && fail "spelling $row: a list is registered"
  [[ $others == *'!'* ]] && ! grep -q 'warning message="File list not trusted' "$work/QUILLDEX.LOG" &&
    fail "spelling $row: no warning for the planted list"
  before=$(cd "$area" && ls -A | grep -aiE '^\.?(files\.bbs|descript\.ion)$' | sort)
  code=$(run_in "$work" 'C:\AREA' --files-bbs --descript-ion)
  [ "$code" = 0 ] || fail "spelling $row: export: exit code $code: $(tail -3 "$work/screen.out")"
  grep -aq '^ONLY.ZIP' "$area/$chosen" || fail "spelling $row: $chosen was not replaced"
  [ -f "$area/$chosen" ] && [ ! -L "$area/$chosen" ] || fail "spelling $row: $chosen is gone"
  [ "$(cd "$area" && for other in $others; do [ -d "${other#[@!/]}" ] || sha256sum "${other#[@!/]}"; done)" = "$sums" ] ||
    fail "spelling $row: export changed another spelling"
  [ "$(cat "$work/victim")" = $'victim\r' ] || fail "spelling $row: the victim changed"
  # The kind the directory lacked comes under the name the run writes; no second one else.
  expected=$( (echo "$before"; [[ $before == *[Ff][Ii][Ll][Ee][Ss]* ]] || echo FILES.BBS
    [[ $before == *[Dd][Ee][Ss][Cc]* ]] || echo DESCRIPT.ION) | sort)
  [ "$(cd "$area" && ls -A | grep -aiE '^\.?(files\.bbs|descript\.ion)$' | sort)" = "$expected" ] ||
    fail "spelling $row: the lists after export: $(cd "$area" && ls -A | tr '\n' ' ')"
done
echo "spellings: checked"

exit $((failures > 0))
