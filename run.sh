#!/usr/bin/env bash
# ./run.sh [CONTROL_FILE] [--output PATH]
# With a control file: runs the study headless and writes its report. Without: opens the form.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tools/deps.sh"
ensure_packages
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$here/build" -j"$(nproc)" >&2
if [ $# -eq 0 ]; then
  exec "$here/build/varrow"
fi
exec "$here/build/varrow-run" "$@"
