#!/usr/bin/env bash
# Installs what is needed, builds the player, the sample game's writer and quarn-load
# (optimised: every tool the docs run from build/release), writes the sample game (its
# lit cube scene) beside the player and runs it until Ctrl+C (exit status 0).
# Without a display that answers (DISPLAY unset, or naming a server that is gone) the
# player runs with "-nographics" on SDL's dummy video driver.
# Extra arguments are handed to the player.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-dependencies.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCHMARKS=OFF
ninja -C "$build" QuarnPlayer quarn-fixture quarn-load

game=$build/sample-game
rm -rf "$game"
mkdir -p "$game"
# The lit cube scene on OpenGL core (Vulkan with -force-vulkan), falling back to the
# null device: with a display the window shows the checkered cube moving, lit by a
# directional and a red point light.
"$build/tools/quarn-fixture/quarn-fixture" sample --scene lit --renderers 17,21,4 --out "$game" >/dev/null
cp "$build/QuarnPlayer" "$game/QuarnPlayer"

# shellcheck source=tools/lib/display.sh
. "$root/tools/lib/display.sh"
arguments=()
if ! display_answers; then
    echo "No display answers (DISPLAY '${DISPLAY:-}') - the game plays with -nographics"
    export SDL_VIDEODRIVER=dummy
    arguments+=(-nographics)
fi
# In the foreground, so that Ctrl+C reaches the player, which then quits in order.
exec "$game/QuarnPlayer" "${arguments[@]}" -logfile - "$@"
