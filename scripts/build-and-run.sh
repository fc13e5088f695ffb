#!/usr/bin/env bash
# Installs what is missing, builds the console program and runs a sample script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF
cmake --build build -j"$(nproc)" --target Morvane8n
build/console/Morvane8n "$@" || [ $? -eq 1 ]
