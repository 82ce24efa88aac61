#!/usr/bin/env bash
# The verdict comparison of two benchmark runs: equal verdicts agree, a flipped verdict
# far from its goal is reported and fails, one near its goal is let through, rows
# without a goal or missing from one run are not compared, and a run with no goal rows
# is refused.
set -euo pipefail
tool=$(cd "$(dirname "$0")/.." && pwd)/bench-verdicts.py
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

run() { # run FILE ROWS...: a quarn_bench output whose ratio table holds ROWS
    local file=$1; shift
    { echo "BM_A/8  12 ns  12 ns  1000"
      printf '\n%-48s %-40s %8s %6s %s\n' benchmark baseline ratio goal verdict
      printf '%s\n' "$@"; } >"$dir/$file"
}

fails=0
expect() { # expect STATUS TEXT FILE1 FILE2
    local status=0 output
    output=$(python3 "$tool" "$dir/$3" "$dir/$4" 2>&1) || status=$?
    if [ "$status" != "$1" ] || ! grep -qF -- "$2" <<<"$output"; then
        echo "FAIL: $3 against $4: expected status $1 and '$2', got $status:"; echo "$output"; fails=1
    fi
}

run one "BM_A/8 BM_B/8 0.30 0.50 met" "BM_C BM_D 3.00 1.00 missed" "BM_E BM_F 1.02 1.00 missed" \
    "BM_G BM_H 2.00" "BM_Only BM_Here 0.10 1.00 met"
run same "BM_A/8 BM_B/8 0.35 0.50 met" "BM_C BM_D 2.10 1.00 missed" "BM_E BM_F 0.97 1.00 met" "BM_G BM_H 0.50"
run flipped "BM_A/8 BM_B/8 0.70 0.50 missed" "BM_C BM_D 2.10 1.00 missed" "BM_E BM_F 0.97 1.00 met"
run none "BM_G BM_H 0.50"

expect 0 "3 rows with a goal, 1 within 10% of it, 0 verdicts differ" one same
expect 1 "BM_A/8" one flipped
expect 1 "1 verdicts differ" one flipped
expect 2 "no rows with a goal" one none
status=0; python3 "$tool" "$dir/one" "$dir/absent" >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "FAIL: an unreadable run gave status $status, not 2"; fails=1; }
exit $fails
