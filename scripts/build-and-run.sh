#!/usr/bin/env bash
# Installs what is missing, builds the console program and runs a sample script.
# The run goes as far as this build's engine reaches: a step that has not landed
# yet ends it with "... is not available in this build", which is reported as
# such (exit 0); any other failure of the build or the run fails the script.
set -euo pipefail
# A script named on the command line is the caller's: resolve it before leaving the folder.
script=""
if [ $# -gt 0 ]; then
    case "$1" in
    /*) script="$1" ;;
    *) script="$(pwd)/$1" ;;
    esac
fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF
cmake --build build -j"$(nproc)" --target Morvane8n
if [ -z "$script" ]; then
    # The sample runs from a copy, so that its run files stay out of the source tree.
    mkdir -p build/run
    cp samples/poisson_square.pde build/run/
    script=build/run/poisson_square.pde
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
set +e
build/console/Morvane8n -S "$script" </dev/null 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
set -e
if [ "$rc" -eq 0 ]; then
    echo "build-and-run: the run of $script ended normally"
    exit 0
fi
if grep -q "is not available in this build" "$out"; then
    step=$(grep -o "[A-Za-z0-9 ,()-]* is not available in this build" "$out" | head -n 1)
    echo "build-and-run: the run of $script reached the end of this build's engine: $step"
    exit 0
fi
echo "build-and-run: the run of $script failed (exit code $rc)" >&2
exit "$rc"
