#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (GUI tests under Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLOWCREST_TEST_OVERRIDES=ON ${CMAKE_EXTRA_ARGS:-}
cmake --build "$build"
cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$(nproc)" ${CTEST_EXTRA_ARGS:-}
