#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-5}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALLOWCREST_FUZZ=ON -DTALLOWCREST_TESTS=OFF -DTALLOWCREST_BENCH=OFF
cmake --build "$build"
mapfile -t fuzzers < <(find "$build/fuzz" -type f -name '*_fuzz' -perm -u+x | sort)
for f in "${fuzzers[@]}"; do
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/$name"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "== $name (${seconds}s)"
  "$f" -max_total_time="$seconds" -print_final_stats=0 "${args[@]}" 2>"$build/$name.log" || {
    tail -n 60 "$build/$name.log"; echo "fuzz target $name failed"; exit 1; }
done
echo "fuzz smoke: ${#fuzzers[@]} targets ran clean"
