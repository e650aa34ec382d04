#!/usr/bin/env bash
# Installs what is missing, builds Mavrel with its tests and runs every test.
# MAVREL_LONG_TESTS=1 runs the long crash tests in full.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${MAVREL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${MAVREL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir"
cd "$build_dir"
ctest --output-on-failure -j"$(nproc)" ${MAVREL_CTEST_ARGS:-}
