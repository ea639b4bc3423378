#!/usr/bin/env bash
# Sets up a fresh machine, builds zpcore and runs the example host program
# against the installed library.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir=${ZPCORE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "$(nproc)"
bash scripts/install-and-run-host.sh "$build_dir" "$PWD/$build_dir/hostapp"
