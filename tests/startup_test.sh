#!/bin/bash
# The program starts and, without a path, ends with exit code 0.
set -u
binary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$binary" </dev/null >out.txt 2>&1
code=$?
if [ "$code" -ne 0 ]; then
  echo "exit code $code"; cat out.txt; exit 1
fi
