#!/usr/bin/env bash
# Builds the module, the C++ tests and the test tools with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, and runs every test with them.
# The interpreter is not instrumented: the sanitizer runtimes are preloaded,
# Python allocates with plain malloc, and its own allocations are suppressed.
#   scripts/sanitize.sh [pytest arguments]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh" test
PATH="$ROOT/.venv/bin:$PATH"
BUILD="$ROOT/build/sanitize"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXMORF_BUILD_TESTS=ON \
      -DPIXMORF_SANITIZE=address,undefined -DPython_EXECUTABLE="$ROOT/.venv/bin/python" >/dev/null
cmake --build "$BUILD"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0:malloc_context_size=2
"$BUILD/pixmorf_cpp_tests" --gtest_brief=1
export PIXMORF_TEST_TOOLS="$BUILD"
export PYTHONPATH="$BUILD"
export PYTHONMALLOC=malloc
export PIXMORF_SANITIZED=1
run_python_tests() {
    LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)" \
        "$ROOT/.venv/bin/python" -m pytest -q -p no:cacheprovider -m "not slow" "$@"
}
# LeakSanitizer's exit-time scan stops every thread of the interpreter with
# ptrace; now and then its own tracer crashes doing so ("Tracer caught signal
# 11 ... LeakSanitizer has encountered a fatal error") after every test has
# passed. That is a failure of the tool, not a finding: run again then, at
# most twice.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in 1 2 3; do
    status=0
    run_python_tests "$@" 2>&1 | tee "$log" || status=$?
    summary=$(grep -E "^[0-9]+ (passed|failed|errors?)\b" "$log" | tail -n 1 || true)
    if ((status != 0 && attempt < 3)) && grep -q "LeakSanitizer has encountered a fatal error" "$log" &&
        [[ "$summary" == *passed* && "$summary" != *failed* && "$summary" != *error* ]]; then
        echo "sanitize: LeakSanitizer's tracer crashed at exit; running the Python tests again" >&2
        continue
    fi
    exit "$status"
done
