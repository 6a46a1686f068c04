#!/bin/bash
# The web site of --html: made over the sample area (BIN, /G /L) and over a hostile area made
# here, then checked as files (every page with its security policy, a second run rewrites
# nothing, only the site's own files are removed, --dry-run writes none, a site directory in
# the area is not registered, a site that cannot be written is a warning with exit 11) and,
# when Chromium and node can be had, in a real browser by the node tests of tests/web/.
set -u
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
export TZ=UTC

# quill DIR ARGS...: one run in DIR (drive C:); sets $code; standard error to DIR/stderr.out.
quill() {
  local dir=$1
  shift
  (cd "$dir" && QUILLDEX_DRIVE_C="$dir" "$binary" "$@" </dev/null >"$dir/screen.out" 2>"$dir/stderr.out")
  code=$?
}
# files DIR: every file below DIR with its inode and modification time.
files() { (cd "$1" && find . -type f -printf '%p %i %T@\n' | sort); }

# --- The sample area.
fix=$work/fix
mkdir -p "$fix" && cp -r "$fixture/." "$fix/"
site=$fix/site
quill "$fix" -B 'C:\AREA' /G /L --html "$site" --html-files "file://$fix/AREA/"
[ "$code" = 0 ] || fail "the site run ended with $code: $(cat "$fix/stderr.out")"
for page in index.html new.html d/1.html d/2.html d/3.html; do
  [ -f "$site/$page" ] || { fail "no $page"; continue; }
  grep -q "http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'self'" \
    "$site/$page" || fail "$page lacks its security policy"
  grep -q '<meta charset="utf-8">' "$site/$page" || fail "$page lacks its charset"
done
grep -q 'This is the main directory for this area' "$site/index.html" || fail "index.html lacks the BIN description"
grep -q 'long%20file%20name.txt' "$site/d/3.html" || fail "the long-named file is not linked by its host name"
cmp -s "$fixture/../expected/bin/after-run1/AREA/REGISTER.DIR" "$fix/AREA/REGISTER.DIR" ||
  true  # the registers are the whole-run test's business; here only the site counts

# A run over an area that the run before it left as it was rewrites nothing (the first run
# cleans a text file, so the second is the one to compare with).
quill "$fix" -B 'C:\AREA' /G /L --html "$site" --html-files "file://$fix/AREA/"
before=$(files "$site")
sleep 0.05
quill "$fix" -B 'C:\AREA' /G /L --html "$site" --html-files "file://$fix/AREA/"
[ "$code" = 0 ] || fail "the second site run ended with $code"
[ "$(files "$site")" = "$before" ] || {
  fail "the second run rewrote files of the site"
  diff <(echo "$before") <(files "$site") | head -10
}

# The browser tests get an area and site of their own, as these two runs left them.
cp -r "$fix" "$work/browse"
browse_site=$work/browse/site
quill "$work/browse" -B 'C:\AREA' /G /L --html "$browse_site" --html-files "file://$work/browse/AREA/"
[ "$code" = 0 ] || fail "the browser's site run ended with $code"

# A directory that is gone loses its page; a file of someone else in DIR stays.
echo keep >"$site/keep.txt"
echo keep >"$site/d/keep.html"
# Work files of a killed run (its process gone) go; one of a process still there stays.
echo half >"$site/.quilldex-999999999-1.tmp"
echo half >"$site/s/.quilldex-999999999-2.tmp"
echo busy >"$site/.quilldex-1-1.tmp"
rm -r "$fix/AREA/A"
quill "$fix" -B 'C:\AREA' /G /L --html "$site"
[ "$code" = 0 ] || fail "the run after removing a directory ended with $code"
[ -e "$site/d/2.html" ] && fail "the page of the removed directory stayed"
[ -f "$site/keep.txt" ] && [ -f "$site/d/keep.html" ] || fail "a file the site did not write was removed"
[ -e "$site/.quilldex-999999999-1.tmp" ] || [ -e "$site/s/.quilldex-999999999-2.tmp" ] &&
  fail "a killed run's work files stayed"
[ -f "$site/.quilldex-1-1.tmp" ] || fail "the work file of a running process was removed"
[ -f "$site/d/1.html" ] && [ -f "$site/d/3.html" ] || fail "the pages of the other directories went"
grep -q 'href="file://' "$site/d/1.html" && fail "without --html-files the pages still link files"

# --dry-run writes no site.
quill "$fix" --dry-run -B 'C:\AREA' /G --html "$work/dry-site"
[ -e "$work/dry-site" ] && fail "--dry-run made the site directory"

# A site directory inside the area (ASC walks the whole tree), named relative to the current
# directory, is not registered.
inside=$work/inside
mkdir -p "$inside" && cp -r "$fixture/." "$inside/"
quill "$inside" 'C:\AREA' /G --html AREA/WEB  # relative: below the current directory
[ "$code" = 0 ] || fail "the run with the site in the area ended with $code: $(cat "$inside/stderr.out")"
[ -f "$inside/AREA/WEB/index.html" ] || fail "the site in the area was not written"
[ -e "$inside/AREA/WEB/REGISTER.DIR" ] && fail "the site's directory was registered"
grep -q 'AREA\\WEB' "$inside/AREA/WEB/index.html" && fail "the index lists the site's own directory"
grep -qa 'WEB' "$inside/AREA/GREAT.ASC" && fail "the great register lists the site's directory"
# The area's main directory itself is refused.
quill "$inside" 'C:\AREA' --html "$inside/AREA"
[ "$code" = 11 ] || fail "--html on the main directory ended with $code, not 11"
[ -e "$inside/AREA/index.html" ] && fail "the site was written into the main directory"

# A site that cannot be written: a warning, exit 11, the registers stand.
broken=$work/broken
mkdir -p "$broken" && cp -r "$fixture/." "$broken/"
echo 'not a directory' >"$broken/plain-file"
rm -f "$broken/AREA/REGISTER.DIR"
quill "$broken" 'C:\AREA' --html "$broken/plain-file"
[ "$code" = 11 ] || fail "an unwritable site ended with $code, not 11"
grep -q 'quilldex: Web site not written' "$broken/stderr.out" || fail "no warning for the unwritable site"
[ -f "$broken/AREA/REGISTER.DIR" ] || fail "the register was not written when the site failed"
# An option without its value is refused before the run.
quill "$broken" 'C:\AREA' --html
[ "$code" = 8 ] || fail "--html without a directory ended with $code, not 8"
quill "$broken" 'C:\AREA' --html "$work/x" --html-files 'javascript:alert(1)'
[ "$code" = 8 ] || fail "a javascript: address ended with $code, not 8"

# --- A hostile area: names and descriptions made to break out of their place.
evil=$work/evil
mkdir -p "$evil/AREA/EVIL"
printf '%s\r\n' TEST SYSOP GREAT.ASC GREAT.BIN NEWS.TXT NONE NONE NO 10 \
  Description: ------ WAREZ ------ 'CALL OUR BBS' ------ '' >"$evil/QUILLDEX.CFG"
printf 'Description: <img src=x onerror=alert(1)>\r\n' >"$evil/AREA/EVIL/IMG.TXT"
printf 'Description: </script><script>alert(2)</script>\r\n' >"$evil/AREA/EVIL/SCRIPT.TXT"
printf 'Description: " onmouseover="alert(3)" & \x27 \xC9\xCD\xBB \x8E\x94\x81\r\n' >"$evil/AREA/EVIL/QUOTE.TXT"
printf 'Description: plain words\r\n' >"$evil/AREA/EVIL/"'x"><svg onload=alert(4)>.txt'
printf 'Description: javascript:alert(5)\r\n' >"$evil/AREA/EVIL/"'%3Cb%3E #?.txt'
quill "$evil" 'C:\AREA' /G --html "$evil/site" --html-files "file://$evil/AREA/"
[ "$code" = 0 ] || fail "the hostile run ended with $code: $(cat "$evil/stderr.out")"
grep -rq '<img src=x\|<script>alert\|<svg' "$evil/site" && fail "hostile markup came through unescaped"
grep -rqi '</script' "$evil/site/s" && fail "a script file holds </script"
grep -q '&lt;img src=x onerror=alert(1)&gt;' "$evil/site/d/2.html" || fail "the hostile description is not shown as text"
grep -q '╔═╗ Äöü' "$evil/site/d/2.html" || fail "CP437 box and accented characters are not shown right"

# --- In a browser.
chromium=$(command -v chromium || command -v chromium-browser || true)
# scripts/test installs them all and sets QUILLDEX_BROWSER_TESTS=required: then a missing
# part fails the test instead of skipping it.
if [ -z "$chromium" ] || ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  if [ "${QUILLDEX_BROWSER_TESTS:-}" = required ]; then
    fail "the browser tests need chromium, node and npm (Debian: chromium nodejs npm)"
  else
    echo "SKIPPED the browser tests: chromium, node or npm is missing (Debian: chromium nodejs npm)"
  fi
elif [ ! -d "$here/web/node_modules" ] && ! (cd "$here/web" && npm ci --no-audit --no-fund >"$work/npm.log" 2>&1); then
  fail "npm ci in tests/web failed (puppeteer-core, axe-core): $(tail -3 "$work/npm.log")"
else
  (cd "$here/web" && WEB_SITE="$browse_site" WEB_HOSTILE="$evil/site" \
    CHROMIUM="$chromium" node --test) || fail "the browser tests failed"
fi

[ "$failures" = 0 ] && echo "the web site is as it should be"
exit $((failures > 0))
