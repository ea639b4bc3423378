#!/usr/bin/env bash
# Sets up a fresh machine, builds zpcore with its tests and runs them.
# Arguments go to the configure step (scripts/test-sanitize.sh passes its own).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir=${ZPCORE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPCORE_BUILD_TESTS=ON -DZPCORE_BUILD_BENCHMARKS=ON "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)"
