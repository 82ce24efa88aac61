#!/usr/bin/env bash
# Writes the sample game with the grid scene and probes it: the null device and the
# OpenGL device draw the same batches and draw calls, and the OpenGL frame matches
# golden/grid.png, drawn plainly and instanced; a folder without the game is an error, status 1.
# Usage: test-from-outside.sh <quarn-fixture> <render-probe>
set -uo pipefail
fixture=$1
probe=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Without an X display SDL draws offscreen (EGL).
[ -n "${DISPLAY:-}" ] || export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}

"$fixture" sample --scene grid --out "$work" > /dev/null || fail "quarn-fixture sample --scene grid"
"$fixture" sample --scene nowhere --out "$work/other" > /dev/null 2>&1 && fail "an unknown scene was written"
data=$work/QuarnPlayer_Data

null=$("$probe" "$data" --null 2> "$work/stderr") || fail "--null: status $?: $null $(cat "$work/stderr")"
null=$(echo "$null" | grep -E '^batches=')
gl=$("$probe" "$data" --capture "$work/out.png" --golden "$here/golden/grid.png" 2> "$work/stderr") ||
    fail "OpenGL: status $?: $gl $(cat "$work/stderr")"
gl=$(echo "$gl" | grep -E '^batches=')
[ -n "$null" ] && [ "$null" = "$gl" ] || fail "null device '$null', OpenGL '$gl'"
[ -s "$work/out.png" ] || fail "no frame written"
# Twenty cubes of one material: one batch, the small cubes batched dynamically into
# one draw.
expected="batches=1 drawcalls=1"
[ "$null" = "$expected" ] || fail "'$null', wanted '$expected'"

# The same folder named relative to the working folder.
relative=$(cd "$work" && "$probe" QuarnPlayer_Data --null 2> "$work/stderr") ||
    fail "--null by a relative path: status $?: $relative $(cat "$work/stderr")"
relative=$(echo "$relative" | grep -E '^batches=')
[ "$relative" = "$expected" ] || fail "by a relative path '$relative', wanted '$expected'"

# The same grid instanced: the grid shader's per-instance block is sized per draw, so the
# twenty cubes fit one chunk and go out as one instanced draw, in the same image, also
# with the device on its own thread. The null device draws no instances: refused.
for mt in "" -force-gfx-mt; do
    inst=$("$probe" "$data" --instanced --capture "$work/instanced.png" --golden "$here/golden/grid.png" $mt 2> "$work/stderr") ||
        fail "--instanced $mt: status $?: $inst $(cat "$work/stderr")"
    inst=$(echo "$inst" | grep -E '^batches=')
    [ "$inst" = "batches=1 drawcalls=1 instanced=1" ] || fail "--instanced $mt: '$inst'"
done
"$probe" "$data" --null --instanced > /dev/null 2>&1 && fail "the null device drew instances"

# Moved right, the camera sees only the grid's right column (even the far faces of the
# next one lie left of the frustum): the cull keeps four.
right=$("$probe" "$data" --null --camera 11,0,-10 2> "$work/stderr") || fail "--camera: status $?: $right $(cat "$work/stderr")"
right=$(echo "$right" | grep -E '^batches=')
[ "$right" = "batches=1 drawcalls=1" ] || fail "right column: '$right'"
"$probe" "$data" --null --camera 10,0 > /dev/null 2>&1 && fail "an incomplete camera position was taken"

output=$("$probe" "$work/nothing" --null 2>&1)
[ $? -eq 1 ] || fail "a missing folder: status not 1: $output"
echo "ok: $null"
exit 0
