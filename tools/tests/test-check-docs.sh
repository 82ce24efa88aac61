#!/usr/bin/env bash
# The docs check on a small tree of its own: an option the README lists but no product
# source reads fails, as does one the sources read but the README leaves out (reads in
# tests and fuzz targets do not count, case does not matter); a link to a missing file,
# to a missing heading or out of the tree fails while good ones and URLs pass; the
# fixture sets of docs/tools.md must be those a quarn-fixture's --help prints; a program
# the README or docs/tools.md runs must be one tools/run-player.sh builds, but for the
# probes.
set -euo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-docs.py
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/docs/areas" "$tree/Runtime/player" "$tree/Runtime/player/tests" "$tree/platform/linux"

fails=0
expect() { # expect STATUS TEXT CHECK...: the check's status and a line of its output
    local want=$1 text=$2 status=0 output
    shift 2
    output=$(python3 "$check" --root "$tree" "$@" 2>&1) || status=$?
    if [ "$status" -ne "$want" ] || ! grep -qF -- "$text" <<<"$output"; then
        echo "FAIL ($*): wanted status $want and '$text', got $status:"
        echo "$output"
        fails=$((fails + 1))
    fi
}

readme() {
    cat >"$tree/README.md" <<README
# Player

| option | what it does |
|---|---|
| \`-nographics\` | no window |
| \`-force-glcore32\` \`-force-glcore33\` | a core level |
| \`-BatchMode\` | no window either |
$1

See [the docs](docs/areas/README.md) and [a part](docs/areas/README.md#second-part).
README
}
cat >"$tree/Runtime/player/main.cpp" <<'SOURCE'
void Read() {
    if (HasCommandLineArgument("nographics")) {}
    if (HasCommandLineArgument(EngineString("batchmode"))) {}
    static const struct { const char* option; int level; } kLevels[] = {{"force-glcore32", 5}, {"force-glcore33", 6}};
}
SOURCE
echo 'void T() { HasCommandLineArgument("only-in-a-test"); }' >"$tree/Runtime/player/tests/Tests.cpp"
cat >"$tree/docs/areas/README.md" <<'PAGE'
# Areas

## Second part

Back to [the top](../../README.md#player), [the same page](#areas), [a URL](https://example.invalid/x).
PAGE

readme ""
expect 0 "" options
expect 0 "" links

# A listed option nobody reads.
readme '| `-no-such-option` | nothing |'
expect 1 "README.md:8: -no-such-option is not read by the player" options
readme ""

# A read option the table leaves out: a boot key.
echo 'const BootConfigBoolParameter kWait("wait-for-it", false);' >"$tree/platform/linux/Boot.cpp"
expect 1 "platform/linux/Boot.cpp:1: the player reads -wait-for-it, which README.md's option table does not list" options
readme '| `-wait-for-it` | waits |'
expect 0 "" options

# Links: a missing file, a missing heading, a way out of the tree.
echo '[gone](gone.md), [nowhere](README.md#no-such-heading), [out](../../../../etc/passwd)' >>"$tree/docs/areas/README.md"
expect 1 "docs/areas/README.md:6: gone.md: no such file" links
expect 1 "docs/areas/README.md:6: README.md#no-such-heading: no heading #no-such-heading in docs/areas/README.md" links
expect 1 "leads outside the tree" links

# The fixture sets: docs/tools.md against a quarn-fixture's --help (the sets) and each
# set's --help (its options).
fixture=$tree/fake-fixture
cat >"$fixture" <<'FIXTURE'
#!/bin/sh
case $1 in
--help) printf 'usage: quarn-fixture <set> --out <folder> [options]\nsets:\n  pair: two files\n  sample: the sample\n' ;;
pair) printf '  pair: two files\n' ;;
sample) printf '  sample: the sample\n      --scene NAME      the scene\n      --still           keeps still\n' ;;
*) exit 1 ;;
esac
FIXTURE
chmod +x "$fixture"
tools_page() {
    printf '# Tools\n\n## quarn-fixture\n\n### `pair`\n\nTwo files.\n\n### `sample`\n\nThe sample.\n\n%s\n## quarn-load\n' "$1" >"$tree/docs/tools.md"
}
tools_page $'- `--scene` NAME: the scene\n- `--still`: keeps still\n'
expect 0 "" fixture-sets "$fixture"
tools_page $'- `--scene` NAME: the scene\n'
expect 1 "docs/tools.md: set sample lists ['--scene'], quarn-fixture sample --help ['--scene', '--still']" fixture-sets "$fixture"
# A help that lists every set's options at once, and one line past 100 columns.
tools_page $'- `--scene` NAME: the scene\n- `--still`: keeps still\n'
cat >"$fixture" <<'FIXTURE'
#!/bin/sh
printf '  pair: two files\n  sample: the sample\n      --scene NAME      the scene\n      --still           %0100d\n'
FIXTURE
expect 1 "quarn-fixture --help lists options: they belong to each set's --help" fixture-sets "$fixture"
expect 1 "quarn-fixture sample --help: line 4 is 124 columns, over 100" fixture-sets "$fixture"

# The programs the pages run against what tools/run-player.sh builds: quarn-load (a
# code span running over a line's end) and quarn-web-server (renamed from its target)
# are not built, the probe render-probe needs not be, wherever it is named.
mkdir -p "$tree/tools/quarn-load" "$tree/tools/quarn-web-server" "$tree/tools/render-probe"
echo 'add_executable(QuarnPlayer main.cpp)' >"$tree/Runtime/player/CMakeLists.txt"
echo 'add_executable(quarn-load main.cpp)' >"$tree/tools/quarn-load/CMakeLists.txt"
printf 'add_executable(quarn_web_server main.cpp)\nset_target_properties(quarn_web_server PROPERTIES OUTPUT_NAME quarn-web-server)\n' \
    >"$tree/tools/quarn-web-server/CMakeLists.txt"
echo 'add_executable(render-probe main.cpp)' >"$tree/tools/render-probe/CMakeLists.txt"
run_player() {
    printf '#!/bin/sh\ncmake -S . -B build/release\nninja -C "$build" -j 4 %s\n' "$1" >"$tree/tools/run-player.sh"
}
cat >"$tree/docs/tools.md" <<'PAGE'
# Tools

## The games

    cp build/release/QuarnPlayer DIR/ && DIR/QuarnPlayer

The clips, which `quarn-load
--clip` plays, seen from where `render-probe`'s camera stands.

## The probes

- `render-probe <data folder>`: draws a scene.

## Scripts

- `tools/run-player.sh`: builds the player.
PAGE
readme ""
run_player QuarnPlayer
expect 1 "docs/tools.md:7: quarn-load: tools/run-player.sh does not build it" built-tools
run_player "QuarnPlayer quarn-load"
expect 0 "" built-tools
echo 'Its server: `quarn-web-server --port-file F`.' >>"$tree/README.md"
expect 1 "README.md:11: quarn-web-server: tools/run-player.sh does not build it" built-tools
run_player "QuarnPlayer quarn-load quarn_web_server"
expect 0 "" built-tools
run_player ""
expect 1 "tools/run-player.sh: no ninja line naming the targets it builds" built-tools

if [ "$fails" -ne 0 ]; then
    echo "$fails case(s) failed"
    exit 1
fi
echo "all cases passed"
