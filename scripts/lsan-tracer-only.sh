#!/usr/bin/env bash
# Exits 0 when every test that failed in the last ctest run of the given
# Testing/Temporary folder failed only because LeakSanitizer's tracer crashed
# after its test program had passed; exits 1 otherwise.
set -euo pipefail
dir="$1"
failed="$dir/LastTestsFailed.log"
log="$dir/LastTest.log"
[ -s "$failed" ] && [ -f "$log" ] || { echo "no record of the failed tests in $dir" >&2; exit 1; }
while IFS=: read -r _ name; do
  out="$(awk -v t="$name" '
    $0 ~ "^[0-9]+/[0-9]+ Testing: " && $3 == t { on = 1; next }
    on && /^"[^"]*" end time:/ { exit }
    on { print }' "$log")"
  if ! grep -q "LeakSanitizer has encountered a fatal error" <<<"$out" ||
    ! grep -q "^Tracer caught signal" <<<"$out" ||
    ! grep -q "^\[  PASSED  \]" <<<"$out" ||
    grep -q "^\[  FAILED  \]" <<<"$out"; then
    echo "$name failed for another reason than the leak checker's tracer" >&2
    exit 1
  fi
  echo "$name: its tests passed and the leak checker's tracer crashed at exit; it runs once more" >&2
done <"$failed"
