#!/bin/sh
# Writes the "anim" fixture set and evaluates its clips with quarn-load --clip: the
# ramp clip's curves at the asked times (in the order given, through one clip
# memory), a looping normalized time, and the corrupt clips rejected with exit 1.
#   test-clip.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-clip

"$fixture" anim --out "$work/set" >"$work/out" 2>&1 || fail "quarn-fixture anim"

expect_run() {
    expected_status="$1"
    shift
    "$load" --clip "$@" >"$work/out" 2>&1
    status=$?
    [ "$status" -eq "$expected_status" ] || fail "quarn-load --clip $* exits $status, not $expected_status"
}

case_name="ramp"
expect_run 0 "$work/set/ramp.clip" --at 0.5,1,0.25
expect_line "t=0.500 time=0.500 values=0.500 1.000 1.500 2.000 2.500 7.000"
expect_line "t=1.000 time=1.000 values=1.000 2.000 3.000 4.000 5.000 7.000"
[ "$(tail -n 1 "$work/out")" = "t=0.250 time=0.250 values=0.250 0.500 0.750 1.000 1.250 7.000" ] || fail "the rewound time is not last"

case_name="loop"
expect_run 0 "$work/set/ramp.clip" --loop 0 1 --at 2.25
expect_line "t=2.250 time=0.250 values=0.250 0.500 0.750 1.000 1.250 7.000"

for bad in bad-index cut; do
    case_name="$bad"
    expect_run 1 "$work/set/$bad.clip" --at 0
    expect_line "clip rejected"
    expect_no_line "values="
done

case_name="usage"
expect_run 2 "$work/set/ramp.clip" --at 1,x
expect_line "--at needs times in seconds (T[,T...]), not '1,x'"
expect_run 2 "$work/set/ramp.clip" --loop 2 1 --at 1
expect_line "--loop needs START and STOP in seconds, STOP after START, not '2' '1'"
expect_run 2 "$work/set/ramp.clip"
case_name="missing file"
expect_run 1 "$work/set/none.clip" --at 0

finish "quarn-load --clip"
