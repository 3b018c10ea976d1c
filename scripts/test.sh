#!/usr/bin/env bash
# Builds everything (application, tools, tests, benchmarks) and runs all tests.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
configure -DORLUMO_BUILD_TESTS=ON -DORLUMO_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
set +e
ctest --output-on-failure -j "$JOBS" "$@"
status=$?
exit $status
