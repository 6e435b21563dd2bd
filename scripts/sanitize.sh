#!/usr/bin/env bash
# Builds and runs the tests under AddressSanitizer + UndefinedBehaviorSanitizer: the unit tests,
# then the process and GUI tests against the instrumented program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${BUILD_DIR:-$root/build-asan}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLOWCREST_SANITIZE=ON \
  -DTALLOWCREST_BENCH=OFF -DTALLOWCREST_TEST_OVERRIDES=ON
cmake --build "$build"
cd "$build"
# LeakSanitizer misreads the dynamic TLS of threads GLib's pool keeps alive after GIO's TLS work
# (its modules are opened with dlopen) and its tracer crashes ("Tracer caught signal 11");
# without the __tls_get_addr interception those blocks are not scanned, and leaks still are.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
# The suppressions cover reports about uninstrumented libraries' objects; the file says why.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}:suppressions='$root/scripts/ubsan-suppressions.txt'"
ctest --output-on-failure -j "$(nproc)" -LE 'gui|process'

# The process and GUI tests start the instrumented program as a child (GUI tests under Xvfb,
# as scripts/test.sh runs them), so memory errors in our code on those roads are caught too.
# Leak checking is off for them: a stop ends the program without unwinding by design, and
# WebKitGTK, GTK, GLib and D-Bus are not instrumented and keep their own memory to the end;
# the unit tests above check our leaks.
# Excluded by name:
# - RuntimeProcess.FailedAllocationWritesItsLineAndAborts: the sanitizer's allocator reports
#   an impossible allocation itself, and the sanitizer builds do not link our out-of-memory
#   report (runtime/CMakeLists.txt), so the line the test expects is never written.
ASAN_OPTIONS=${GUI_ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0} \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure -j "$(nproc)" -L 'gui|process' \
    -E '^RuntimeProcess\.FailedAllocationWritesItsLineAndAborts$'
