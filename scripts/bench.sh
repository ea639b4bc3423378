#!/bin/sh
# Builds the benchmark programs and runs each of them RUNS times (3 by
# default), one run of every program after another, so that a change in the
# machine's load falls on all of them. Prints every goal line with the value
# of each run, its median and the one-minute load average before each run.
# The programs' whole output is kept in BUILD/bench-runs/.
#
#   scripts/bench.sh [RUNS] [BUILD]      (BUILD: build-bench)
set -eu

runs=${1:-3}
build=${2:-build-bench}
cd "$(dirname "$0")/.."

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPCORE_BUILD_BENCHMARKS=ON -DZPCORE_BUILD_TESTS=OFF \
    >/dev/null
cmake --build "$build" --parallel "$(nproc)" >/dev/null

# The HTTP front's run, whose load generator lifts the load average for a
# minute after it, comes last.
programs="wirepath settings roundtrip json download servicecontrol system inventory shadow tablewidget httpserver"
out="$build/bench-runs"
rm -rf "$out"
mkdir -p "$out"

for run in $(seq "$runs"); do
    for program in $programs; do
        load=$(cut -d' ' -f1 /proc/loadavg)
        echo "run $run: bench_$program (load $load)" >&2
        log="$out/$program.$run.txt"
        "$build/bench/bench_$program" >"$log" 2>&1 || echo "bench_$program failed: see $log" >&2
        echo "$run $program $load" >>"$out/loads.txt"
        grep '^ratio ' "$log" | sed "s/^/$run /" >>"$out/ratios.txt" || true
    done
done

# One row per goal: the runs' values, their median and the verdict.
awk -v runs="$runs" '
    FILENAME ~ /loads/ { loads[$1] = loads[$1] " " $2 " " $3; next }
    { run = $1; name = $3; value[name, run] = $4; goal[name] = $6 " " $7
      if (!(name in seen)) { seen[name] = 1; order[++count] = name } }
    END {
        printf "%-22s", "goal"
        for (r = 1; r <= runs; ++r) printf " %8s", "run " r
        printf " %8s  %-8s %s\n", "median", "goal", "verdict"
        for (i = 1; i <= count; ++i) {
            name = order[i]; n = 0
            printf "%-22s", name
            for (r = 1; r <= runs; ++r) {
                v = ((name, r) in value) ? value[name, r] : "n/a"
                printf " %8s", v
                if (v != "n/a") values[++n] = v + 0
            }
            for (a = 1; a <= n; ++a) for (b = a + 1; b <= n; ++b)
                if (values[b] < values[a]) { t = values[a]; values[a] = values[b]; values[b] = t }
            median = n ? (n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2) : "n/a"
            split(goal[name], g, " ")
            verdict = median == "n/a" ? "n/a" : (g[1] == ">=" ? (median >= g[2] ? "met" : "short") \
                                                            : (median <= g[2] ? "met" : "short"))
            printf " %8s  %-8s %s\n", median == "n/a" ? median : sprintf("%.2f", median), goal[name], verdict
        }
        printf "load average (one minute) before each program:\n"
        for (r = 1; r <= runs; ++r) printf "  run %d:%s\n", r, loads[r]
    }' "$out/loads.txt" "$out/ratios.txt"
