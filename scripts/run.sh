#!/usr/bin/env bash
# Installs what is missing, builds Mavrel and starts it. Arguments go to the program
# (for example --home DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target mavrel
# The desktop entry and the mailto: handler, once.
scripts/register-desktop.sh "$PWD/build/src/app/mavrel" || echo "Mavrel could not be registered with the desktop." >&2
exec build/src/app/mavrel "$@"
