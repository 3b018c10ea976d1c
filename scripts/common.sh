# Shared by run.sh and test.sh: dependencies, then configure the build folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ORLUMO_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/install-deps.sh"
JOBS="${ORLUMO_JOBS:-$(nproc)}"
configure() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}
