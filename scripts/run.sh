#!/usr/bin/env bash
# Builds Orlumo and starts it; arguments go to the application.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
configure -DORLUMO_BUILD_TESTS=OFF -DORLUMO_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --target orlumo -j "$JOBS"
exec "$BUILD_DIR/orlumo" "$@"
