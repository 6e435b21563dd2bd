#!/usr/bin/env bash
# The include check must pass a tree whose includes follow the links, and name the file, the
# header and the library of an include that goes upwards.
set -euo pipefail
check="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/support" "$root/runtime"
printf 'tc_add_library(tc_support SOURCES text.cpp)\n' >"$root/support/CMakeLists.txt"
printf 'tc_add_library(tc_runtime\n  SOURCES stop.cpp\n  DEPS tc_support)\n' >"$root/runtime/CMakeLists.txt"
printf '#pragma once\n' >"$root/support/text.h"
printf '#pragma once\n' >"$root/runtime/stop.h"
printf '#include "runtime/stop.h"\n#include "support/text.h"\n' >"$root/runtime/stop.cpp"
printf '#include "support/text.h"\n#include <vector>\n' >"$root/support/text.cpp"
python3 "$check" "$root"

printf '#include "runtime/stop.h"\n' >>"$root/support/text.cpp"
if out=$(python3 "$check" "$root"); then
  echo "the check passed an include that goes upwards"; exit 1
fi
grep -qF "support/text.cpp: includes runtime/stop.h of tc_runtime, which tc_support does not link" <<<"$out"
echo "include check test: passed"
