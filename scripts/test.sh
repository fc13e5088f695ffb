#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite three times (the
# interactive program's tests on one virtual X display started here):
# optimised (Release, the configuration users build), under AddressSanitizer + UndefinedBehaviorSanitizer, and under
# ThreadSanitizer; then runs the fuzz targets of the input readers (clang, libFuzzer, ASan + UBSan) for a fixed
# number of inputs each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
JOBS="$(nproc)"
export OPENBLAS_NUM_THREADS=1

# One X display for the interactive program's tests of all three passes: the
# first free display number from 90 on, stopped when the script ends.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
TEST_DISPLAY=":$n"
Xvfb "$TEST_DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DMORVANE_TEST_DISPLAY="$TEST_DISPLAY"
cmake --build build-test -j"$JOBS"
ctest --test-dir build-test -j"$JOBS" --output-on-failure --timeout 300

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON -DMORVANE_BENCH=OFF -DMORVANE_TEST_DISPLAY="$TEST_DISPLAY"
cmake --build build-asan -j"$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if ! ctest --test-dir build-asan -j"$JOBS" --output-on-failure --timeout 600; then
  # LeakSanitizer's own tracer thread now and then crashes while it stops a
  # process's threads for the leak check at exit, after the tests passed. Only
  # when every failure is that one do the failed test programs run once more;
  # any other failure stands.
  scripts/lsan-tracer-only.sh build-asan/Testing/Temporary
  ctest --test-dir build-asan --rerun-failed --output-on-failure --timeout 600
fi
unset ASAN_OPTIONS UBSAN_OPTIONS

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_TSAN=ON -DMORVANE_BENCH=OFF -DMORVANE_TEST_DISPLAY="$TEST_DISPLAY"
cmake --build build-tsan -j"$JOBS"
ctest --test-dir build-tsan -j"$JOBS" --output-on-failure --timeout 600

cmake -S . -B build-fuzz -DMORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$JOBS"
ctest --test-dir build-fuzz -j"$JOBS" --output-on-failure --timeout 300
