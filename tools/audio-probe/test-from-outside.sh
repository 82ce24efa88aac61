#!/usr/bin/env bash
# Runs audio-probe as a user would and checks the WAV files it renders.
set -euo pipefail
probe=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

level() { "$probe" level --in "$1" --from "$2" --to "$3" ${4:+--hz "$4"}; }
check() { awk "BEGIN { exit !($1) }" || fail "$2"; }

# The mixer: Quiet lies 20 dB below Loud, reached through a falling level.
# The engine's own log lines may come first; the last line is the probe's.
[ "$("$probe" mixer --out "$work/mixer.wav" | tail -n 1)" = "done" ] || fail "mixer did not print done"
loud=$(level "$work/mixer.wav" 0.2 0.8)
quiet=$(level "$work/mixer.wav" 2.2 2.8)
check "$loud > -20 && $loud - $quiet > 19 && $loud - $quiet < 21" "Loud $loud dB and Quiet $quiet dB are not 20 +- 1 dB apart"
previous=$loud
for at in 1.1 1.3 1.5 1.7 1.9; do
    now=$(level "$work/mixer.wav" "$at" "$(awk "BEGIN { print $at + 0.1 }")")
    check "$now < $previous" "the level does not fall at $at s ($now dB after $previous dB)"
    previous=$now
done

# The sinks: the group Music, excluded from the mix, holds 440 Hz; the mix is silent.
[ "$("$probe" sinks --out "$work/sink.wav" --mix "$work/mix.wav" | tail -n 1)" = "done" ] || fail "sinks did not print done"
recorded=$(level "$work/sink.wav" 0.5 1.5 440)
check "$recorded > 0.2" "the sink holds 440 Hz at only $recorded"
mixed=$(level "$work/mix.wav" 0.0 2.0)
check "$mixed < -90" "the mix is not silent ($mixed dB)"

# The playables: silence until the start delay ran out (one block of 256 frames), then
# both tones at 4 : 1.
[ "$("$probe" playables --out "$work/playables.wav" | tail -n 1)" = "done" ] || fail "playables did not print done"
early=$(level "$work/playables.wav" 0.0 0.494)
check "$early < -90" "the first 0.5 s are not silent ($early dB)"
started=$(level "$work/playables.wav" 0.506 0.6)
check "$started > -20" "nothing sounds right after 0.5 s ($started dB)"
a440=$(level "$work/playables.wav" 0.6 1.6 440)
a660=$(level "$work/playables.wav" 0.6 1.6 660)
check "$a660 > 0 && $a440 / $a660 > 3.6 && $a440 / $a660 < 4.4" "the tones are at $a440 and $a660, not 4 : 1"

# Bad arguments.
for args in "" "mixer" "mixer --out" "sinks --out $work/x.wav" "mixer --out $work/x.wav --mix $work/y.wav" "bogus --out $work/x.wav" "playables --in $work/x.wav" "level --in $work/mixer.wav --from -1 --to 2" \
    "level --in $work/missing.wav --from 0 --to 1"; do
    if "$probe" $args >/dev/null 2>&1; then fail "audio-probe $args exited 0"; fi
done
echo "audio-probe: all checks passed"
