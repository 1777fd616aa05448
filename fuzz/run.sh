#!/usr/bin/env bash
# fuzz/run.sh [SECONDS]
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/, replays each target's corpus in fuzz/corpus/, then runs each target for SECONDS
# (default 60), two at a time. New inputs collect in fuzz/corpus-work/<target>/, and any crash,
# leak or hang is saved there as <target>-crash-*, -leak-* or -timeout-*.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: fuzz/run.sh [SECONDS]" >&2; exit 2 ;;
esac
source "$here/tools/deps.sh"
ensure_packages

CC=clang CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARROW_GUI=OFF -DVARROW_FUZZ=ON -DBUILD_TESTING=OFF -DVARROW_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$here/build-fuzz" -j"$(nproc)"
ctest --test-dir "$here/build-fuzz/fuzz" --output-on-failure -j2
