#!/usr/bin/env bash
# Installs what is needed, builds the player (optimised) and runs it. Extra
# arguments are handed to the player.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-dependencies.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCHMARKS=OFF
ninja -C "$build" QuarnPlayer
"$build/QuarnPlayer" "$@"
