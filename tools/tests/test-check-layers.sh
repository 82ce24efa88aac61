#!/usr/bin/env bash
# The layer check on a small tree of its own: an include down the stack holds, one up
# the stack or to an area the row does not name fails with the file and line, an
# allowed-for-now row excuses exactly its headers, a stale row fails, and a table that
# names an area above itself is refused. Then the same table over built libraries.
set -euo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-layers.py
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/docs" "$tree/Runtime/low" "$tree/Runtime/mid" "$tree/Runtime/high" "$tree/Runtime/high/tests"

write_table() {
    cat >"$tree/docs/layers.md" <<TABLE
## Areas from the ground up
| area | folders | what it is | may include |
|---|---|---|---|
| \`low\` | \`Runtime/low\` | ground | |
| \`mid\` | \`Runtime/mid\` | middle | \`low\` |
| \`high\` | \`Runtime/high\` | top | $1 |

## Allowed for now
| from | includes | why |
|---|---|---|
$2
TABLE
}

fails=0
expect() { # expect STATUS TEXT: the check's status and a line of its output
    local status=0 output
    output=$(python3 "$check" --root "$tree" 2>&1) || status=$?
    if [ "$status" -ne "$1" ] || ! grep -qF -- "$2" <<<"$output"; then
        echo "FAIL: wanted status $1 and '$2', got $status:"
        echo "$output"
        fails=$((fails + 1))
    fi
}

echo '#pragma once' >"$tree/Runtime/low/Low.h"
printf '#pragma once\n#include "Runtime/low/Low.h"\n' >"$tree/Runtime/mid/Mid.h"
printf '#include "Runtime/mid/Mid.h"\n#include "Runtime/low/Low.h"\n' >"$tree/Runtime/high/High.cpp"
# Tests may include anything.
printf '#include "Runtime/high/Other.h"\n' >"$tree/Runtime/high/tests/T.cpp"
echo '#pragma once' >"$tree/Runtime/high/High.h"

write_table '`*`' ''
expect 0 "layer check: 3 includes between 3 areas hold"

# An upward include.
printf '#pragma once\n#include "Runtime/high/High.h"\n' >"$tree/Runtime/low/Up.h"
expect 1 "Runtime/low/Up.h:2 includes Runtime/high/High.h (high above low)"

# Excused by its own header only.
write_table '`*`' '| `low` | `Runtime/high/High.h` | waiting for a move |'
expect 0 "hold"
printf '#pragma once\n#include "Runtime/high/Other.h"\n' >"$tree/Runtime/low/Up2.h"
echo '#pragma once' >"$tree/Runtime/high/Other.h"
expect 1 "Runtime/low/Up2.h:2 includes Runtime/high/Other.h (high above low)"
rm "$tree/Runtime/low/Up.h" "$tree/Runtime/low/Up2.h"

# A row naming a header that no include needs any more is reported, name by name.
printf '#pragma once\n#include "Runtime/high/High.h"\n' >"$tree/Runtime/low/Up.h"
write_table '`*`' '| `low` | `Runtime/high/High.h` `Runtime/high/Other.h` | waiting for a move |'
expect 1 "names Runtime/high/Other.h, which no include needs any more"
rm "$tree/Runtime/low/Up.h"

# A row that no longer matches anything is reported.
expect 1 "matches no include any more"

# An area below but not named in the row.
write_table '`mid`' ''
expect 1 "Runtime/high/High.cpp:2 includes Runtime/low/Low.h (low not allowed in high)"

# A row naming an area that is not below it.
cat >"$tree/docs/layers.md" <<'TABLE'
## Areas from the ground up
| area | folders | what it is | may include |
|---|---|---|---|
| `low` | `Runtime/low` | ground | `mid` |
| `mid` | `Runtime/mid` | middle | `low` |
| `high` | `Runtime/high` | top | `*` |
TABLE
expect 1 "low may include mid, which is not below it"

# A file in no area.
write_table '`*`' ''
mkdir -p "$tree/Runtime/stray"
echo '#pragma once' >"$tree/Runtime/stray/S.h"
expect 1 "Runtime/stray/S.h: in no area"

rm -rf "$tree/Runtime/stray"

# The built libraries: a call down the stack holds, one up the stack fails, naming
# both libraries and the symbol.
expect_libraries() { # expect_libraries STATUS TEXT
    local status=0 output
    output=$(python3 "$check" --root "$tree" --libraries "$tree/libraries.txt" 2>&1) || status=$?
    if [ "$status" -ne "$1" ] || ! grep -qF -- "$2" <<<"$output"; then
        echo "FAIL: wanted status $1 and '$2', got $status:"
        echo "$output"
        fails=$((fails + 1))
    fi
}
library() { # library AREA SOURCE: compiles the source into the area's library
    cc -c -x c -o "$tree/$1.o" - <<<"$2"
    rm -f "$tree/lib$1.a"
    ar rcs "$tree/lib$1.a" "$tree/$1.o"
}
library low 'int LowValue(void) { return 1; }'
library mid 'int LowValue(void); int MidValue(void) { return LowValue() + 1; }'
library high 'int MidValue(void); int HighValue(void) { return MidValue() + 1; }'
printf 'low %s\nmid %s\nhigh %s\n' "$tree/liblow.a" "$tree/libmid.a" "$tree/libhigh.a" >"$tree/libraries.txt"
expect_libraries 0 "every area library uses only the areas its row allows"
library low 'int HighValue(void); int LowValue(void) { return HighValue(); }'
expect_libraries 1 "liblow.a uses HighValue of libhigh.a (high above low)"
write_table '`mid`' ''
library low 'int LowValue(void) { return 1; }'
library high 'int LowValue(void); int HighValue(void) { return LowValue(); }'
expect_libraries 1 "libhigh.a uses LowValue of liblow.a (low not allowed in high)"

if [ "$fails" -ne 0 ]; then
    exit 1
fi
echo "check-layers: all cases pass"
