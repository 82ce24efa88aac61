#!/usr/bin/env bash
# Runs physics2d-probe as a user would and checks what it prints.
set -euo pipefail
probe=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$probe" --steps 120 --dump)
line=$(echo "$out" | grep '^body 0 ')
y=$(echo "$line" | sed -n 's/.* y=\([-0-9.]*\) .*/\1/p')
awk -v y="$y" 'BEGIN { exit !(y > 0.98 && y < 1.02) }' || fail "resting circle at y=$y, expected within 0.02 of 1.0"
echo "$line" | grep -q 'awake=0' || fail "the resting circle is still awake: $line"
# The dump's dynamic body agrees with the printed position.
dumped=$(echo "$out" | grep -A3 'bd.type = b2BodyType(2);' | sed -n 's/.*bd.position.Set(\([^,]*\), \([^)]*\)f);/\2/p' | sed 's/f$//')
[ -n "$dumped" ] || fail "no dumped position of the dynamic body"
awk -v a="$dumped" -v b="$y" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < 1e-5) }' || fail "dumped y $dumped differs from printed $y"
echo "$out" | grep -q '^m_world->SetGravity(g);$' || fail "no gravity line in the dump"

bullet=$("$probe" --thin --bullet --steps 120 | grep '^body 0 ')
yb=$(echo "$bullet" | sed -n 's/.* y=\([-0-9.]*\) .*/\1/p')
awk -v y="$yb" 'BEGIN { exit !(y > 0.05 && y < 0.2) }' || fail "the bullet should rest on the thin box: $bullet"

plain=$("$probe" --thin --steps 120 | grep '^body 0 ')
yp=$(echo "$plain" | sed -n 's/.* y=\([-0-9.]*\) .*/\1/p')
awk -v y="$yp" 'BEGIN { exit !(y < -1.0) }' || fail "the plain body should have fallen through: $plain"

if "$probe" --steps -3 >/dev/null 2>&1; then fail "a negative step count was accepted"; fi
if "$probe" --bogus >/dev/null 2>&1; then fail "an unknown argument was accepted"; fi
echo "physics2d-probe: all checks passed"
