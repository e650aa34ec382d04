#!/usr/bin/env bash
# Installs what is missing, builds Mavrel and starts it. Arguments go to the program
# (for example --home DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target mavrel
exec build/src/app/mavrel "$@"
