#!/usr/bin/env python3
"""Runs one field game to its end and prints what tools/peer-bench.sh tabulates.

Usage: run_once.py COMMAND [ARGUMENT...]

Prints one line "frame_usec=U first_frame_ms=F rss_kb=R status=S": the mean frame
the game's script logged ("field frame usec U count N"), the time from just before
the start to the game's line "field first frame" (its first scripted frame), the
peak resident set of the game's process as the kernel counts it, and its exit
status. A figure the game did not give is -1.
"""
import os
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    frame_usec = -1
    first_frame_ms = -1.0
    start = time.monotonic()
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    for raw in child.stdout:
        line = raw.decode("utf-8", "replace").strip()
        if first_frame_ms < 0 and line.endswith("field first frame"):
            first_frame_ms = (time.monotonic() - start) * 1000.0
        marker = line.find("field frame usec ")
        if marker >= 0:
            words = line[marker:].split()
            try:
                frame_usec = int(words[3])
            except (IndexError, ValueError):
                pass
    _, status, usage = os.wait4(child.pid, 0)
    print("frame_usec=%d first_frame_ms=%.1f rss_kb=%d status=%d"
          % (frame_usec, first_frame_ms, usage.ru_maxrss, os.waitstatus_to_exitcode(status)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
