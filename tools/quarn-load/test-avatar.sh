#!/bin/sh
# Writes the "anim" fixture set and plays its walk on its humanoid with quarn-load
# --avatar: at frame 90 of 1/30 s the avatar has walked 3 human scales (within 2 %),
# every frame by the same step (within 10 %); with a left-hand goal offset the hand
# reaches its goal (within 0.001); a delta time of 0 prints no NaN.
#   test-avatar.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-avatar

"$fixture" anim --out "$work/set" >"$work/out" 2>&1 || fail "quarn-fixture anim"

expect_run() {
    expected_status="$1"
    shift
    "$load" --avatar "$work/set/humanoid.avatar" --muscle-clip "$work/set/walk.muscle" "$@" >"$work/out" 2>&1
    status=$?
    [ "$status" -eq "$expected_status" ] || fail "quarn-load --avatar $* exits $status, not $expected_status"
}

case_name="walk"
expect_run 0 --frames 90 --dt 0.0333333
expect_pattern "^human scale="
awk '
    /^human scale=/ { split($2, s, "="); scale = s[2] }
    /^frame / {
        split($3, a, "="); z = $5
        step = z - last; last = z
        if (steps++ > 0 && (step < 0.9 * first || step > 1.1 * first)) bad = 1
        if (steps == 1) first = step
    }
    END {
        if (scale <= 0 || steps != 90 || bad) exit 1
        if (last < 0.98 * 3 * scale || last > 1.02 * 3 * scale) exit 1
    }' "$work/out" || fail "the avatar does not walk 3 scales evenly"

case_name="goal"
expect_run 0 --frames 90 --dt 0.0333333 --left-hand-goal-offset 0.1,0,0
awk '
    /^frame / {
        split($6, h, "="); hx = h[2]; hy = $7; hz = $8
        split($9, g, "="); gx = g[2]; gy = $10; gz = $11
        d = (hx - gx) ^ 2 + (hy - gy) ^ 2 + (hz - gz) ^ 2
        if (d > 0.000001) bad = 1
        frames++
    }
    END { if (frames != 90 || bad) exit 1 }' "$work/out" || fail "the left hand misses its goal"

case_name="paused"
expect_run 0 --frames 5 --dt 0
expect_count 5 "frame "
! grep -qi "nan" "$work/out" || fail "NaN printed with a delta time of 0"

case_name="usage"
expect_run 2 --frames x --dt 0.1
expect_line "--frames needs a count of frames (0 to 100000), not 'x'"
expect_run 2 --frames 3 --dt -1
expect_line "--dt needs a length in seconds (0 or more), not '-1'"
expect_run 2 --frames 3 --dt 0.1 --left-hand-goal-offset 1,2
expect_line "--left-hand-goal-offset needs X,Y,Z, not '1,2'"
expect_run 2 --frames 3
finish "quarn-load --avatar"
