#!/bin/bash
# The rules that change or erase files of the area (cleaning, delete patterns, lifetime) over a
# small area, in two runs (the second with /C): read-only files are never rewritten, renamed or
# erased and keep their register line; no line is ever cut from a file of a binary kind (by
# name, or a NUL byte in its first 4 KiB), while with /C a delete pattern still condemns one;
# a cleaned file keeps its host name; a leftover tempfile.$$$ no longer stops the run, and a
# cleaned copy left by a killed run goes.
set -u
. "$(dirname "$0")/lib.sh"

area=$work/AREA
cp "$fixture"/QUILLDEX.CFG "$fixture"/YAPPLBL.SYS "$work/"
mkdir "$area"
crlf() { printf '%s\r\n' "$@"; }
nul=$(printf 'ID3\\000\\003')  # a tag head, as an MP3 file begins
crlf 'CALL OUR BBS now' 'Description: read-only text' 'body' >"$area/RO.TXT"
crlf 'Description: read-only, condemned' 'WAREZ inside' >"$area/ROWAREZ.TXT"
crlf 'Description: read-only and old' >"$area/ROOLD.TXT"
crlf 'CALL OUR BBS now' 'Description: plain' 'body' >"$area/plain.txt"
{ printf "$nul"; crlf '' 'CALL OUR BBS now' 'Title: a song'; } >"$area/SONG.MP3"
{ crlf 'CALL OUR BBS' 'Title: Cracked warez'; printf "$nul"; } >"$area/TAGGED.DAT"
{ printf 'PK\003\004'; crlf 'x' 'CALL OUR BBS, a stored FILE_ID.DIZ' 'more'; } >"$area/STORED.ZIP"
{ printf 'PK\003\004'; crlf 'x' 'WAREZ in a stored FILE_ID.DIZ'; } >"$area/CONDEMN.ZIP"
touch -d '1990-06-01 08:00:00' "$area/ROOLD.TXT"
chmod 444 "$area/RO.TXT" "$area/ROWAREZ.TXT" "$area/ROOLD.TXT"
printf 'left over by a killed run' >"$area/.QUILLDEX.\$\$\$"
# The binary files are described by the last register, so that /C looks into them.
crlf 'REGISTER FOR > C:\AREA' '* Lifetime (months): 12' '' \
  'STORED.ZIP         40   1-03/95 A stored archive' \
  'CONDEMN.ZIP        35   1-03/95 An archive with a delete pattern' \
  'SONG.MP3           40   1-03/95 A song' >"$area/REGISTER.DIR"

sums() { (cd "$area" && md5sum RO.TXT ROWAREZ.TXT ROOLD.TXT SONG.MP3 TAGGED.DAT STORED.ZIP); }
before=$(sums)
modes_before=$(stat -c '%n %a' "$area"/RO*.TXT)

line() { grep -a "^$1 " "$area/REGISTER.DIR" | cut -c33- | tr -d '\r'; }

code=$(run_in "$work" -A 'C:\AREA')
[ "$code" = 0 ] || fail "first run ended with $code: $(tail -3 "$work/screen.out")"
code=$(run_in "$work" -A 'C:\AREA' /C)
[ "$code" = 0 ] || fail "run with /C ended with $code: $(tail -3 "$work/screen.out")"

[ "$(sums)" = "$before" ] || fail "files that may not be cut changed: $(diff <(echo "$before") <(sums))"
[ "$(stat -c '%n %a' "$area"/RO*.TXT)" = "$modes_before" ] || fail "read-only files changed mode"
[ ! -e "$area/CONDEMN.ZIP" ] || fail "/C: a delete pattern no longer condemns an archive"
[ -e "$area/plain.txt" ] || fail "a cleaned file lost its host name: $(ls "$area")"
[ "$(cat "$area/plain.txt" 2>/dev/null)" = "$(crlf 'Description: plain' 'body')" ] ||
  fail "plain.txt was not cleaned"
for expected in 'RO.TXT read-only text' 'ROWAREZ.TXT read-only, condemned' \
  'ROOLD.TXT read-only and old' 'PLAIN.TXT plain' 'STORED.ZIP A stored archive' \
  'SONG.MP3 A song' 'TAGGED.DAT '; do
  name=${expected%% *}
  grep -aq "^$name " "$area/REGISTER.DIR" || { fail "$name has no register line"; continue; }
  [ "$(line "$name")" = "${expected#* }" ] || fail "$name is described as '$(line "$name")'"
done
grep -aq '^CONDEMN.ZIP' "$area/REGISTER.DIR" && fail "an erased archive kept its line"
# A temporary copy that an earlier version left in the current directory stops nothing.
printf 'left over by an earlier version' >"$work/tempfile.\$\$\$"
code=$(run_in "$work" -A 'C:\AREA')
[ "$code" = 0 ] || fail "a run with tempfile.\$\$\$ in the current directory ended with $code"
leftovers=$(cd "$work" && find . -name '.QUILLDEX.$$$' -o -name '.REGISTER.NEW')
[ -z "$leftovers" ] || fail "work files left: $leftovers"

[ "$failures" = 0 ] || { cat "$area/REGISTER.DIR"; exit 1; }
echo "read-only and binary files left alone"
