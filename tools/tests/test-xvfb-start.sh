#!/usr/bin/env bash
# Starting the virtual X server (tools/lib/xvfb.sh) where nothing can be written: the
# start still returns with a display that answers, and a server that cannot start ends
# the caller with status 2 instead of waiting for it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0

# Every file of the folder writes to /dev/full, as on a full disk.
mkdir "$dir/full"
ln -s /dev/full "$dir/full/xvfb.log"
ln -s /dev/full "$dir/full/xvfb-display"
status=0
output=$(env -u DISPLAY bash -c '. "$1/tools/lib/xvfb.sh"; trap xvfb_stop EXIT
    xvfb_start "$2" 64x64x24; xwd -root -silent >/dev/null && echo "display $DISPLAY"' _ "$root" "$dir/full" 2>&1) || status=$?
if [ "$status" != 0 ] || ! grep -q '^display :' <<<"$output"; then
    echo "FAIL: on a full disk: status $status: $output"; fails=1
fi

# A screen Xvfb refuses: it ends at once, and so does the start.
mkdir "$dir/refused"
status=0
output=$(env -u DISPLAY bash -c '. "$1/tools/lib/xvfb.sh"; xvfb_start "$2" 0x0x7; echo started' _ "$root" "$dir/refused" 2>&1) || status=$?
if [ "$status" != 2 ] || ! grep -qF 'Xvfb did not start:' <<<"$output"; then
    echo "FAIL: a refused screen: status $status: $output"; fails=1
fi
exit $fails
