#!/bin/sh
# Writes the "shaders" fixture set and loads its materials with quarn-load --assets:
# the shader whose only pass lacks a fragment program is reported unsupported and set
# to the default, every material is listed with its shader's name, and the run
# exits 0.
#   test-materials.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-materials

"$fixture" shaders --out "$work" >/dev/null || { echo "FAILED: quarn-fixture shaders"; exit 1; }
[ -s "$work/Resources/quarn default resources" ] || { echo "FAILED: no built-in resources"; exit 1; }
"$load" --assets "$work/materials.assets" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "loading the materials exits $status, not 0"
expect_line "WARNING: Shader Unsupported: 'Fixture/NoFragment' - Pass 'VERTEX_ONLY' has no fragment shader"
expect_line "ERROR: Shader Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)"
expect_line "WARNING: Shader Unsupported: 'Fixture/NoFragment' - Setting to default shader."
expect_before "has no fragment shader" "Shader is not supported on this GPU"
expect_before "Shader is not supported on this GPU" "Setting to default shader."
expect_line "material ForwardLitMaterial shader=Quarn/ForwardLit passes=2"
expect_line "material NoFragmentMaterial shader=Fixture/NoFragment passes=0"
expect_line "material ColorMaterial shader=Fixture/Color passes=1"
expect_count 3 "material "

finish "quarn-load materials from outside"
