#!/usr/bin/env bash
# Builds the module, the C++ tests and the test tools with ThreadSanitizer and
# runs the C++ tests and the Python tests (without the slow ones) with it.
# The interpreter is not instrumented: the runtime is preloaded, so that the
# module's threads, locks and atomics are watched while Python runs as usual.
#   scripts/tsan.sh [pytest arguments]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh"
PATH="$ROOT/.venv/bin:$PATH"
BUILD="$ROOT/build/tsan"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXMORF_BUILD_TESTS=ON \
      -DPIXMORF_SANITIZE=thread -DPython_EXECUTABLE="$ROOT/.venv/bin/python" >/dev/null
cmake --build "$BUILD"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/sanitizers/tsan.supp"
# The runtime maps its shadow memory at fixed places, which a randomized
# layout may already use: run without address randomization where possible.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
"${norandom[@]}" "$BUILD/pixmorf_cpp_tests" --gtest_brief=1
export PIXMORF_TEST_TOOLS="$BUILD"
export PYTHONPATH="$BUILD"
export PIXMORF_SANITIZED=1
LD_PRELOAD="$(gcc -print-file-name=libtsan.so)" "${norandom[@]}" \
    "$ROOT/.venv/bin/python" -m pytest -q -p no:cacheprovider -m "not slow" "$@"
