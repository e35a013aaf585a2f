#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs one Windows test program under Wine: wine-run.sh <wine> <program> [args].
# Now and then Wine itself fails to start a program: it exits non-zero within
# milliseconds and the program prints nothing. A test program always prints
# (GoogleTest's first line comes before any test), so a failed run with no
# output at all is Wine's, and is tried again; any run that printed is final.
wine=$1
shift
out=$(mktemp) || exit 1
err=$(mktemp) || { rm -f "$out"; exit 1; }
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
  "$wine" "$@" >"$out" 2>"$err"
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -ge 3 ]; then
    break
  fi
  echo "wine-run.sh: wine exited with $rc before $1 printed anything (attempt $attempt); once more" >&2
  attempt=$((attempt + 1))
  sleep 1
done
cat "$out"
cat "$err" >&2
exit "$rc"
