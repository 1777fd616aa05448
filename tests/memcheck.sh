#!/usr/bin/env bash
# tests/memcheck.sh [BUILD_DIR]
# Runs the plain-C++ test binaries, the headless runner as the runner tests call it, and every
# example under valgrind's memcheck; any memory error or leak fails. BUILD_DIR (default build/)
# must hold a build of the tests, such as the one ./test.sh makes. Takes several minutes.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# The tests' own operator new, which fails allocations on purpose, must stay theirs.
memcheck=(valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect
          --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --track-origins=yes
          --soname-synonyms=somalloc=nouserintercepts --suppressions="$here/tests/valgrind.supp")
# The runner tests also run the runner as another user, who must be able to write its log.
chmod 755 "$out"
mkdir -m 1777 "$out/runner"
failed=0
for tests in methods_tests engine_tests setup_tests app_tests; do
  echo "== $tests"
  if VARROW_RUNNER_WRAPPER="${memcheck[*]} --log-file=$out/runner/%p.log" \
     "${memcheck[@]}" --log-file="$out/$tests.log" "$build/tests/$tests" --gtest_brief=1; then
    grep -h "ERROR SUMMARY" "$out/$tests.log" | tail -n 1
  else
    echo "FAILED: see the memcheck log below"; cat "$out/$tests.log"; failed=1
  fi
done
echo "== the runner as the runner tests called it: $(find "$out/runner" -name '*.log' | wc -l) runs"
if [ -n "$(grep -L "ERROR SUMMARY: 0 errors" "$out"/runner/*.log)" ]; then
  grep -L "ERROR SUMMARY: 0 errors" "$out"/runner/*.log | xargs cat; failed=1
fi
for control in "$here"/examples/*.ctl; do
  echo "== example $(basename "$control")"
  if (cd "$here" && "${memcheck[@]}" --log-file="$out/example.log" "$build/varrow-run" --output "$out/report.txt" \
        "$control"); then
    grep -h "ERROR SUMMARY" "$out/example.log"
  else
    cat "$out/example.log"; failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "memcheck: no errors, no leaks" || { echo "memcheck: failures above"; exit 1; }
