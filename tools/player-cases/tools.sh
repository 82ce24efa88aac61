# Cases of tools/test-player.sh, sourced by it in the order of its case_files.
# The native debugger's and the message box's tools.

if lane_takes; then
# The debugger waits, with a "zenity" of the case's own first on PATH that records its
# arguments and ends at once: the native wait from the command line or the variable,
# the managed wait from "boot.config". Without a "zenity" the player starts at once.
fake_zenity() {
    mkdir -p "$dir/bin"
    printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done >> "%s"\n' "$dir/zenity.txt" >"$dir/bin/zenity"
    chmod +x "$dir/bin/zenity"
}
native_box=$'--info\n--title=Debug\n--text=You can attach a native debugger now if you want'
managed_box=$'--info\n--title=Debug\n--text=You can attach a managed debugger now if you want'
make_case nativedebugger
fake_zenity
run PATH="$dir/bin:$PATH" -- -batchmode -nographics -wait-for-native-debugger -logfile "$dir/log.txt"
[ "$(cat "$dir/zenity.txt" 2>/dev/null)" = "$native_box" ] || fail "zenity was given: $(cat "$dir/zenity.txt" 2>/dev/null)"
expect_text "$dir/log.txt" "Initialize engine version: "
expect_status 0

make_case nativedebuggervariable
fake_zenity
run PATH="$dir/bin:$PATH" QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER=1 -- -batchmode -nographics -logfile "$dir/log.txt"
[ "$(cat "$dir/zenity.txt" 2>/dev/null)" = "$native_box" ] || fail "zenity was given: $(cat "$dir/zenity.txt" 2>/dev/null)"
expect_status 0

make_case manageddebugger
fake_zenity
echo "wait-for-managed-debugger=1" >>"$dir/QuarnPlayer_Data/boot.config"
run PATH="$dir/bin:$PATH" -- -batchmode -nographics -logfile "$dir/log.txt"
[ "$(cat "$dir/zenity.txt" 2>/dev/null)" = "$managed_box" ] || fail "zenity was given: $(cat "$dir/zenity.txt" 2>/dev/null)"
expect_status 0

fi
if lane_takes; then
make_case nozenity
mkdir -p "$dir/bin"
run PATH="$dir/bin:/usr/bin:/bin" -- -batchmode -nographics -wait-for-native-debugger -logfile "$dir/log.txt"
expect_text "$dir/log.txt" "Error: execv(zenity): No such file or directory"
expect_text "$dir/log.txt" "Initialize engine version: "
expect_status 0

fi
