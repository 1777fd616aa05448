#!/usr/bin/env bash
# tests/install_check.sh BUILD_DIR [GUI(0|1)]
# Installs the build into a fresh prefix and checks the tree: the programs, the manual page (the
# one the runner prints), the examples and README, and, with the windows, a desktop entry that
# passes desktop-file-validate and names an installed program and icon. Then the installed runner
# runs an installed example from any folder.
set -euo pipefail
build="$1"
gui="${2:-1}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "install check: $*" >&2; failures=$((failures + 1)); }
need() { [ -e "$prefix/$1" ] || fail "missing $1"; }

cmake --install "$build" --prefix "$prefix" > /dev/null

[ -x "$prefix/bin/varrow-run" ] || fail "bin/varrow-run is not an installed program"
need share/man/man1/varrow-run.1.gz
if ! cmp -s <(gzip -dc "$prefix/share/man/man1/varrow-run.1.gz") <("$prefix/bin/varrow-run" --man); then
  fail "the installed manual page is not the one the runner prints"
fi
for example in postsmooth presmooth unsmoothed linear mean; do need "share/varrow/examples/$example.ctl"; done
need share/varrow/examples/forms40.txt
need share/doc/varrow/README.md
need share/doc/varrow/docs/comparison-tab.png
need share/doc/varrow/docs/plan-tab.png

if [ "$gui" = 1 ]; then
  [ -x "$prefix/bin/varrow" ] || fail "bin/varrow is not an installed program"
  entry="$prefix/share/applications/varrow.desktop"
  need share/applications/varrow.desktop
  if [ -e "$entry" ]; then
    desktop-file-validate "$entry" || fail "the desktop entry does not validate"
    exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
    [ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
    icon="$(sed -n 's/^Icon=//p' "$entry")"
    need "share/icons/hicolor/scalable/apps/$icon.svg"
    for size in 16 24 32 48 64 128 256; do
      png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
      if [ -e "$png" ]; then
        # Bytes 16..23 of a PNG hold its width and height, big-endian.
        [ "$(od -An -tu4 --endian=big -j16 -N8 "$png" | tr -s ' ')" = " $size $size" ] ||
          fail "$icon.png under ${size}x${size} is not ${size} pixels square"
      else
        fail "missing ${size}x${size} icon"
      fi
    done
  fi
fi

# The installed runner on an installed example, from outside the build.
work="$prefix/work"
mkdir "$work"
if (cd "$prefix/share/varrow" && "$prefix/bin/varrow-run" --output "$work/report.txt" --csv "$work/scores.csv" \
      examples/linear.ctl); then
  head -1 "$work/report.txt" | grep -q '^Varrow ' || fail "the installed runner wrote no report"
  head -1 "$work/scores.csv" | grep -q '^score,weight,' || fail "the installed runner wrote no CSV"
else
  fail "the installed runner failed on examples/linear.ctl"
fi

[ "$failures" -eq 0 ] || exit 1
echo "install check: the tree under the prefix is complete"
