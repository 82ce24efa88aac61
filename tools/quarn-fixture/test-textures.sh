#!/usr/bin/env bash
# The "textures" fixture set from outside: quarn-fixture writes checker.png (a PNG of
# the engine's encoder) and textures.assets (a serialized file holding the three
# textures by name). Usage: test-textures.sh <quarn-fixture>
set -uo pipefail
fixture=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

"$fixture" textures --out "$work/set" >"$work/out.txt" 2>&1 || fail "quarn-fixture textures: $(cat "$work/out.txt")"
[ "$(head -c 8 "$work/set/checker.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "checker.png is no PNG"
for name in gradient dxt1 checker; do
    grep -qa "$name" "$work/set/textures.assets" || fail "textures.assets holds no texture '$name'"
done
# A folder that cannot be made is refused.
touch "$work/file"
"$fixture" textures --out "$work/file/sub" >/dev/null 2>&1 && fail "a folder under a file was accepted"
[ "$failures" -eq 0 ] && echo "textures fixture: ok"
exit $((failures > 0))
