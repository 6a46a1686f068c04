#!/bin/bash
# Runs the program over an area on a small, nearly full tmpfs: the run ends with its stop or
# completes, and nothing that was there is lost (old registers as they were, text files whole).
set -u
binary=$(realpath "$1")
fixture=$(realpath "$(dirname "$0")/fixtures/area")
if [ "$(id -u)" != 0 ]; then
  echo "skipped: mounting a tmpfs needs root"
  exit 0
fi
work=$(mktemp -d)
mnt=$work/mnt
mkdir "$mnt"
if ! mount -t tmpfs -o size=2m tmpfs "$mnt" 2>/dev/null; then
  echo "skipped: tmpfs cannot be mounted here"
  rm -rf "$work"
  exit 0
fi
trap 'umount "$mnt"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tried=0
codes=""
for mode in "-A C:\\AREA /G" "-B C:\\AREA /G /L"; do
  for fill_kb in 1200 1500 1700 1800 1850 1880 1900 1920 1940 1960 1980 2000 2040; do
    rm -rf "${mnt:?}"/* "$mnt"/.[!.]* 2>/dev/null
    cp -a "$fixture"/. "$mnt"/
    for i in $(seq 1 40); do
      printf 'Call our BBS\r\nDescription: file %s\r\n%s\r\n' "$i" \
        "$(head -c 2000 /dev/zero | tr '\0' 'y')" >"$mnt/AREA/F$i.TXT"
    done
    (cd "$mnt" && find . -type f -exec md5sum {} + | sort -k2) >"$work/before.sum"
    dd if=/dev/zero of="$mnt/FILLER" bs=1k count="$fill_kb" 2>/dev/null
    # shellcheck disable=SC2086
    (cd "$mnt" && QUILLDEX_DRIVE_C="$mnt" timeout 60 "$binary" $mode </dev/null >"$work/out" 2>&1)
    code=$?
    tried=$((tried + 1))
    codes="$codes $code"
    case $code in 0 | 2 | 4 | 5) ;; *) fail "$mode, $fill_kb kB filled: exit code $code"; cat "$work/out" ;; esac
    rm -f "$mnt/FILLER"
    # Every file that was there is as it was, cleaned whole, or erased by a rule.
    while read -r hash path; do
      case $path in ./AREA/*REGISTER.DIR) ;; ./AREA/*.TXT | ./AREA/*/*.TXT) ;; *) continue ;; esac
      now=$(md5sum "$mnt/$path" 2>/dev/null | cut -d' ' -f1)
      [ "$now" = "$hash" ] && continue
      case $path in
        *REGISTER.DIR)
          # a new register must be complete: it ends with its footer line
          tail -n 1 "$mnt/$path" | grep -aq '^\* .* Byte(s) in .* file(s)' ||
            fail "$mode, $fill_kb kB filled: $path half-written" ;;
        ./AREA/CRACKS.TXT | ./AREA/OLD.TXT) ;;  # erased by the rules
        *)
          if [ -n "$now" ] && ! grep -aq '^Call our BBS' "$mnt/$path" && [ "$(tail -c 2 "$mnt/$path" | od -An -c | tr -d ' ')" = '\r\n' ]; then
            continue  # cleaned, and whole to its last line
          fi
          fail "$mode, $fill_kb kB filled: $path lost" ;;
      esac
    done <"$work/before.sum"
  done
done
echo "tried $tried runs on a nearly full disk; exit codes:$codes"
[ "$failures" = 0 ] || exit 1
echo "nothing lost on a full disk"
