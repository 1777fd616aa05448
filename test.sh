#!/usr/bin/env bash
# Builds everything and runs the whole test suite, replays the fuzz corpus and fuzzes each file
# reader for 15 seconds (fuzz/run.sh), runs the engine's tests under ThreadSanitizer, then the
# engine and method tests again under AddressSanitizer and UndefinedBehaviorSanitizer, so the
# output ends with CTest's summary.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tools/deps.sh"
ensure_packages
# The comma-decimal tests need a locale that prints "1,5"; making one needs root, which CI has.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
  if [ "$(id -u)" = 0 ]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
  else
    echo "test.sh: no de_DE.UTF-8 locale, so the comma-decimal tests skip (run as root to make it)" >&2
  fi
fi
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
cmake --build "$here/build" -j"$jobs"
(cd "$here/build" && ctest --output-on-failure -j"$jobs")

"$here/fuzz/run.sh" 15

# -O1 without debug info keeps the sanitizer builds short; the sanitizers need neither more.
cmake -S "$here" -B "$here/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1" -DVARROW_TSAN=ON \
  -DVARROW_GUI=OFF
cmake --build "$here/build-tsan" -j"$jobs" --target engine_tests
(cd "$here/build-tsan" && ctest -L unit-engine --output-on-failure -j"$jobs")

cmake -S "$here" -B "$here/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1" -DVARROW_SANITIZE=ON \
  -DVARROW_GUI=OFF
cmake --build "$here/build-sanitize" -j"$jobs"
(cd "$here/build-sanitize" && ctest -L unit --output-on-failure -j"$jobs")
