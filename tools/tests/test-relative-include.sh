#!/usr/bin/env bash
# The precompiled test header's launcher (cmake/quarn-relative-include.sh): the header
# that CMake hands clang as "-Xclang -include -Xclang <path>" is passed relative to the
# working directory when it lies under it, and every other argument, an -include of
# the driver's or a path outside the working directory among them, is passed as it is,
# in its place, spaces kept.
set -euo pipefail
launcher=$(cd "$(dirname "$0")/../.." && pwd)/cmake/quarn-relative-include.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fails=0
# expect "<wanted arguments, one a line>" <arguments...>
expect() {
    local want=$1 got
    shift
    got=$("$launcher" printf '%s\n' "$@")
    if [ "$got" != "$want" ]; then
        echo "FAIL: for $*"
        diff <(echo "$want") <(echo "$got") || true
        fails=$((fails + 1))
    fi
}

expect "$(printf '%s\n' -O0 -Xclang -include -Xclang dir/cmake_pch.hxx -c a.cpp)" \
    -O0 -Xclang -include -Xclang "$work/dir/cmake_pch.hxx" -c a.cpp
# The precompiled header itself, a driver -include and paths outside: ccache's own, left.
expect "$(printf '%s\n' -Xclang -include-pch -Xclang "$work/p.pch" -include "$work/h.h" -Xclang -include -Xclang /elsewhere/h.h)" \
    -Xclang -include-pch -Xclang "$work/p.pch" -include "$work/h.h" -Xclang -include -Xclang /elsewhere/h.h
# A folder whose name only begins like the working directory's is not under it.
expect "$(printf '%s\n' -Xclang -include -Xclang "${work}x/h.h" "a b")" \
    -Xclang -include -Xclang "${work}x/h.h" "a b"
# Both of a creation's and a use's headers, and the compiler's status passed on.
expect "$(printf '%s\n' -Xclang -include -Xclang a.hxx -Xclang -include -Xclang "sub dir/b.hxx")" \
    -Xclang -include -Xclang "$work/a.hxx" -Xclang -include -Xclang "$work/sub dir/b.hxx"
status=0
"$launcher" sh -c 'exit 3' || status=$?
[ "$status" -eq 3 ] || { echo "FAIL: status $status, wanted 3"; fails=$((fails + 1)); }

[ "$fails" -eq 0 ] || exit 1
echo "relative include: the header under the working directory made relative, the rest kept"
