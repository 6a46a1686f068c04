#!/bin/bash
# Runs under an address-space limit (ulimit -v) from 40 MB up, with and without /D, over an
# area of 2,000 files in 20 directories (text files, and archives that carry a description).
# At every limit a run either completes or stops in order: exit 1 with "Not enougt free
# memory." or the run-time failure 203 with its error report; never an abort, never an empty
# screen. From 64 MB up it completes (with /D, archive descriptions may be missing when the
# helper finds no room). Not for the sanitizer build: its shadow memory needs far more.
set -u
. "$(dirname "$0")/lib.sh"
archives=$(realpath "$(dirname "$0")/fixtures/archives")

area=$work/run/AREA
mkdir -p "$area"
for d in $(seq -w 0 19); do
  mkdir "$area/D$d"
  for f in $(seq -w 1 95); do
    printf 'Description: text file %s of %s\r\nsome text\r\n' "$f" "$d" >"$area/D$d/F$f.TXT"
  done
  for f in $(seq 1 5); do cp "$archives/diz.zip" "$area/D$d/A$f.ZIP"; done
done
printf '%s\r\n' TEST SYSOP GREAT.ASC GREAT.BIN NEWS.TXT NONE NONE NO 10 \
  Description: ------ WAREZ ------ 'CALL OUR BBS' ------ '' >"$work/run/QUILLDEX.CFG"

for option in "" /D; do
  for mb in 40 48 56 64 80 96 128 160; do
    find "$area" -name REGISTER.DIR -delete
    rm -f "$work/run/QUILLDEX.ERR"
    code=$(ulimit -v $((mb * 1024)); run_in "$work/run" 'C:\AREA' $option)
    what="${option:-plain} at $mb MB"
    screen=$work/run/screen.out
    registers=$(find "$area" -name REGISTER.DIR | wc -l)
    case $code in
      0)
        [ "$registers" = 21 ] || fail "$what: exit 0 with $registers of 21 registers"
        grep -q 'Program end' "$screen" || fail "$what: exit 0 without its end line"
        ;;
      1)
        grep -q 'Not enougt free memory.' "$screen" || fail "$what: exit 1 without its message"
        [ -s "$work/run/QUILLDEX.ERR" ] || fail "$what: exit 1 without its error report"
        ;;
      203)
        [ -s "$work/run/QUILLDEX.ERR" ] || fail "$what: exit 203 without its error report"
        grep -q '203' "$work/run/QUILLDEX.ERR" || fail "$what: the report does not say 203"
        ;;
      *) fail "$what: exit $code: $(head -c 300 "$screen")" ;;
    esac
    if [ "$code" != 0 ] && [ "$mb" -ge 64 ]; then fail "$what: did not complete (exit $code)"; fi
    grep -qa 'terminate called' "$screen" && fail "$what: the program aborted"
    [ -s "$screen" ] || fail "$what: an empty screen"
  done
done

[ "$failures" = 0 ] && echo "every memory-limit run ended in order"
exit $((failures > 0))
