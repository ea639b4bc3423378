#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a bounded time,
# starting from its seeds in tests/fuzz/corpus/<target>/ (copied to a
# temporary corpus, so the checkout stays as it is). The sanitizers halt on
# their first report, and so does this script: the finding is kept in
# <build folder>/fuzz-findings/.
# Usage: fuzz.sh [SECONDS PER TARGET] [TARGET...]    (20 seconds, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
[ $# -gt 0 ] && shift
wanted=("$@")

bash scripts/setup.sh

build_dir=${ZPCORE_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPCORE_BUILD_FUZZERS=ON \
    -DZPCORE_BUILD_TESTS=OFF -DZPCORE_BUILD_BENCHMARKS=OFF -DZPCORE_BUILD_EXAMPLES=OFF > /dev/null
mapfile -t targets < <(cut -f1 "$build_dir/fuzz-targets.txt")
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"

findings=$(realpath "$build_dir")/fuzz-findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions=$(realpath tests/fuzz/lsan.supp):print_suppressions=0

ran=0
while IFS=$'\t' read -r name program max_len; do
    [ -n "$name" ] || continue
    if [ ${#wanted[@]} -gt 0 ] && ! printf '%s\n' "${wanted[@]}" | grep -qxF "$name"; then
        continue
    fi
    corpus=$work/$name
    mkdir -p "$corpus"
    if [ -d "tests/fuzz/corpus/$name" ]; then
        cp -R "tests/fuzz/corpus/$name/." "$corpus/"
    fi
    log=$work/$name.log
    if ! (cd "$work" && "$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=25 \
            -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
            -artifact_prefix="$findings/$name-" "$corpus") > "$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzz.sh: $name found a fault; its input is in $findings/" >&2
        exit 1
    fi
    if skipped=$(grep -m1 "^$name: skipped: " "$log"); then
        echo "$skipped"
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$name: ${runs:-?} inputs in ${seconds} s, no finding"
    ran=$((ran + 1))
done < "$build_dir/fuzz-targets.txt"

if [ "$ran" -eq 0 ]; then
    echo "fuzz.sh: no fuzz target matched" >&2
    exit 1
fi
