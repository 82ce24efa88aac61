#!/bin/sh
# Drives quarn-fixture's scripts game folder through quarn-load's first-scene run as a
# user would: the scripting runtime bound, the assemblies reloaded, the scene's script
# woken and run for three frames; the game's scripts found through a search-path
# override; a truncated script assembly; a script class the assembly lacks; and no
# core module.
#   test-scripts.sh <quarn-fixture> <quarn-load>
set -u
fixture="$1"
load="$2"
. "$(dirname "$0")/test-lib.sh"
start_work quarn-scripts

# The script's life calls, in order, on one line.
script_calls() {
    sed -n 's/^script \(Awake\|OnEnable\|Start\|Update\)$/\1/p' "$work/out" | tr '\n' ' '
}

# make_game <case> [fixture options]: a fresh game in $work/<case>, its data folder in
# $game.
make_game() {
    case_name=$1
    shift
    game="$work/$case_name/QuarnPlayer_Data"
    "$fixture" scripts --out "$work/$case_name" "$@" >/dev/null || { echo "FAILED: quarn-fixture scripts $*"; exit 1; }
}

# run_game [player options]: three frames after the load; the output in $work/out.
run_game() {
    "$load" --first-scene "$game" --frames 3 "$@" >"$work/out" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "exit status $status, not 0"
}

# The script runs: the reload, then Awake, OnEnable, Start and three Updates in order.
make_game scripts
run_game
expect_line "Begin MonoManager ReloadAssembly"
expect_before "Begin MonoManager ReloadAssembly" "- Completed reload, in "
expect_before "- Completed reload, in " "script Awake"
[ "$(script_calls)" = "Awake OnEnable Start Update Update Update " ] || fail "script calls '$(script_calls)'"
expect_no_line "Unable to find type"
expect_no_line "Instances of MonoBehaviour or MonoScript found during assembly reload."
# The runtime is left as the player leaves it: no clean-up that waits for its threads.
expect_no_line "Waiting on threads to park on joinable thread list timed out."

# The game's scripts only in the override folder: found there, the rest in Managed.
make_game override
mkdir "$work/scripts-folder"
mv "$game/Managed/GameScripts.dll" "$work/scripts-folder/"
run_game -overrideMonoSearchPath "$work/scripts-folder"
expect_line "Found Assembly:$work/scripts-folder/GameScripts.dll"
expect_line "Found Assembly:$game/Managed/QuarnEngine.dll"
expect_line "Found Assembly:$game/Managed/QuarnEngine.CoreModule.dll"
[ "$(script_calls)" = "Awake OnEnable Start Update Update Update " ] || fail "script calls '$(script_calls)'"

# A truncated script assembly: it fails to load, the reload completes, the script is
# missing.
make_game truncated
head -c 700 "$game/Managed/GameScripts.dll" >"$work/truncated.dll"
mv "$work/truncated.dll" "$game/Managed/GameScripts.dll"
run_game
expect_line "Failed loading assembly Managed/GameScripts.dll"
expect_line 'Loading script assembly "Managed/GameScripts.dll" failed!'
expect_line "- Completed reload, in "
expect_line "The referenced script on this Behaviour is missing!"
[ -z "$(script_calls)" ] || fail "script calls '$(script_calls)'"

# A script class the assembly lacks.
make_game missingclass --script-class NoSuchScript
run_game
expect_line "The referenced script on this Behaviour is missing!"
expect_no_line "script Awake"

# No core module: the table's rows are reported, no script runs.
make_game nocore
rm "$game/Managed/QuarnEngine.CoreModule.dll"
run_game
expect_line "Unable to find type [QuarnEngine.CoreModule.dll]QuarnEngine.AnimationCurve"
! grep -q '^script ' "$work/out" || fail "a script ran"

# The game's managers loaded as plain files, without the scripting runtime (copied away
# from the game's assemblies): the MonoManager among them wakes without reloading
# anything.
make_game managers
mkdir "$work/plain"
cp "$game/globalgamemanagers" "$game/globalgamemanagers.assets" "$work/plain/"
"$load" "$work/plain/globalgamemanagers" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "loading globalgamemanagers exits $status, not 0"
expect_no_line "Begin MonoManager ReloadAssembly"

finish "quarn-load scripts from outside"
