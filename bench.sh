#!/usr/bin/env bash
# ./bench.sh [BENCHMARK_OPTIONS...]
# Builds the benchmarks (Release, no windows) into build-bench/ and runs them: the generator and
# the draws alone, one equating and one replication per method, and a whole run of the 40-item
# example per method. Ends with each whole run's time against that of its draws alone. Extra
# options go to Google Benchmark (for example --benchmark_filter=Run).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tools/deps.sh"
ensure_packages
cmake -S "$here" -B "$here/build-bench" -DCMAKE_BUILD_TYPE=Release -DVARROW_BENCH=ON -DVARROW_GUI=OFF \
  -DBUILD_TESTING=OFF >&2
cmake --build "$here/build-bench" -j"$(nproc)" --target varrow_bench >&2
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
exec "$here/build-bench/varrow_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
