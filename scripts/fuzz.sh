#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs the frame decoder's for a while.
# Usage: fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/setup.sh
command -v clang++ >/dev/null || apt-get install -y -q clang libclang-rt-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZPCORE_BUILD_FUZZERS=ON -DZPCORE_BUILD_TESTS=OFF \
    -DZPCORE_BUILD_BENCHMARKS=OFF -DZPCORE_BUILD_EXAMPLES=OFF > /dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target fuzz_frames
mkdir -p build-fuzz/corpus
build-fuzz/tests/fuzz/fuzz_frames -max_total_time="$seconds" -max_len=4096 build-fuzz/corpus
