#!/usr/bin/env bash
# Sets up the machine, builds zpcore and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own and runs the tests
# there: each stops at the first report and checks for leaks when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
ZPCORE_BUILD_DIR=${ZPCORE_SANITIZE_BUILD_DIR:-build-sanitize} \
    bash scripts/test.sh -DZPCORE_SANITIZE=ON -DZPCORE_BUILD_BENCHMARKS=OFF
