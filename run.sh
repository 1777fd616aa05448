#!/usr/bin/env bash
# ./run.sh [CONTROL_FILE] [--output PATH] [--csv PATH] [--conversions-csv PATH]
# With a control file: runs the study headless and writes its report. Without: opens the form.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tools/deps.sh"
ensure_packages
# A first configure leaves the tests out; once build/ exists its settings are kept, so this and
# ./test.sh (which turns the tests on) share one build folder without reconfiguring each other.
if [ ! -f "$here/build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >&2
fi
cmake --build "$here/build" -j"$(nproc)" --target varrow-run varrow >&2
if [ $# -eq 0 ]; then
  exec "$here/build/varrow"
fi
exec "$here/build/varrow-run" "$@"
