#!/usr/bin/env bash
# Installs a built zpcore into a staging prefix, builds the example host
# program against it with find_package(zpcore) and runs it.
# Usage: install-and-run-host.sh BUILD_DIR WORK_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
work_dir=$2

rm -rf "$work_dir"
cmake --install "$build_dir" --prefix "$work_dir/prefix" > "$work_dir.install.log" 2>&1 || {
    cat "$work_dir.install.log"; exit 1; }
cmake -S "$source_dir/examples/hostapp" -B "$work_dir/build" -DCMAKE_PREFIX_PATH="$work_dir/prefix" > /dev/null
cmake --build "$work_dir/build" > /dev/null
LD_LIBRARY_PATH="$work_dir/prefix/lib:${LD_LIBRARY_PATH:-}" "$work_dir/build/hostapp"
