#!/bin/sh
# Writes the "anim" fixture set and steps its locomotion controller with quarn-load
# --controller: Speed 1 starts the fixed 0.25 s transition from Idle to Walk, which at
# 0.1 s steps completes in the third step after it; Speed 0 stays in Idle; the
# controller with a transition past its states is rejected with exit 1.
#   test-controller.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-controller

"$fixture" anim --out "$work/set" >"$work/out" 2>&1 || fail "quarn-fixture anim"

expect_run() {
    expected_status="$1"
    shift
    "$load" --controller "$@" >"$work/out" 2>&1
    status=$?
    [ "$status" -eq "$expected_status" ] || fail "quarn-load --controller $* exits $status, not $expected_status"
}

case_name="walk"
expect_run 0 "$work/set/locomotion.controller" --set Speed=1 --dt 0.1 --steps 5
expect_line "step 1 state=0 next=1 progress=0.00 completed=0"
expect_line "step 2 state=0 next=1 progress=0.40 completed=0"
expect_line "step 3 state=0 next=1 progress=0.80 completed=0"
expect_line "step 4 state=1 next=1 progress=0.00 completed=1"
expect_line "step 5 state=1 next=1 progress=0.00 completed=0"

case_name="idle"
expect_run 0 "$work/set/locomotion.controller" --set Speed=0.25 --steps 3
expect_count 3 "state=0 next=0 progress=0.00 completed=0"

case_name="bad destination"
expect_run 1 "$work/set/bad-destination.controller" --set Speed=1
expect_line "controller rejected"
expect_no_line "step 1"

case_name="cut"
head -c 40 "$work/set/locomotion.controller" >"$work/set/cut.controller"
expect_run 1 "$work/set/cut.controller"
expect_line "controller rejected"

case_name="usage"
expect_run 2 "$work/set/locomotion.controller" --set Pace=1
expect_line "no parameter 'Pace'"
expect_run 2 "$work/set/locomotion.controller" --dt x
expect_line "--dt needs a length in seconds (0 or more), not 'x'"
expect_run 2 "$work/set/locomotion.controller" --set Speed
expect_line "--set needs NAME=VALUE with a number for VALUE, not 'Speed'"
expect_run 2 "$work/set/locomotion.controller" --steps 2x
expect_line "--steps needs a count of steps (0 to 100000), not '2x'"
case_name="missing file"
expect_run 1 "$work/set/none.controller"

finish "quarn-load --controller"
