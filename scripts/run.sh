#!/usr/bin/env bash
# Sets up, builds and starts Velmux.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target velmux
exec build/main/velmux "$@"
