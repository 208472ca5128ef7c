#!/usr/bin/env bash
# Builds the kit's window and thread tests with ThreadSanitizer and runs them.
#   tests/uikit/run_tsan.sh [BUILD_DIR]   (default build/tsan-uikit)
# System libraries are not instrumented; tsan.supp keeps their inner races out of the report.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build/tsan-uikit}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$BUILD" --target uikit_input_tests
TSAN_OPTIONS="suppressions=$ROOT/tests/uikit/tsan.supp halt_on_error=1" "$BUILD/bin/uikit_input_tests"
