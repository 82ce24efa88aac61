#!/usr/bin/env bash
# Runs image-probe on files this script writes itself: a PNG of its own writer (RGB
# and RGBA rows, zlib, CRC chunks) whose pixels, held as ARGB32 bottom row first, have
# the CRC-32 computed here; the PNG re-encoded by the probe has colour type 6 and the
# same pixels; a JPG written by the probe decodes as RGB24; an EXR it writes starts
# with the EXR magic; bytes that are no image print "decode failed" with status 1.
set -uo pipefail
probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

python3 - "$work" <<'PY' || fail "fixture writer"
import struct, sys, zlib
work = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
def png(width, height, colour, rows):
    channels = 3 if colour == 2 else 4
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
width, height = 7, 5
rows = [[(x * 37 + y * 11 + c * 5) % 256 for x in range(width) for c in range(4)] for y in range(height)]
open(work + "/rgba.png", "wb").write(png(width, height, 6, rows))
# As held: ARGB32, bottom row first.
held = b"".join(bytes(v for x in range(width) for v in (row[4 * x + 3], row[4 * x], row[4 * x + 1], row[4 * x + 2]))
                for row in reversed(rows))
open(work + "/rgba.expected", "w").write("%dx%d format=5 crc32=%08X\n" % (width, height, zlib.crc32(held) & 0xFFFFFFFF))
rgb = [[(x * 13 + y * 29 + c * 71) % 256 for x in range(width) for c in range(3)] for y in range(height)]
open(work + "/rgb.png", "wb").write(png(width, height, 2, rgb))
held = b"".join(bytes(v for x in range(width) for v in (row[3 * x], row[3 * x + 1], row[3 * x + 2], 255)) for row in reversed(rgb))
open(work + "/rgb.expected", "w").write("%dx%d format=4 crc32=%08X\n" % (width, height, zlib.crc32(held) & 0xFFFFFFFF))
open(work + "/noise.bin", "wb").write(bytes((i * 7919) % 251 for i in range(400)))
PY

out=$("$probe" "$work/rgba.png") || fail "rgba.png: status $?"
[ "$out" = "$(cat "$work/rgba.expected")" ] || fail "rgba.png: '$out', expected '$(cat "$work/rgba.expected")'"
out=$("$probe" "$work/rgb.png" --format 4) || fail "rgb.png: status $?"
[ "$out" = "$(cat "$work/rgb.expected")" ] || fail "rgb.png: '$out', expected '$(cat "$work/rgb.expected")'"

"$probe" "$work/rgba.png" --out "$work/again.png" >/dev/null || fail "re-encode"
colour=$(od -An -tu1 -j25 -N1 "$work/again.png" | tr -d ' ')
[ "$colour" = "6" ] || fail "re-encoded colour type $colour"
again=$("$probe" "$work/again.png") || fail "again.png: status $?"
[ "$again" = "$(cat "$work/rgba.expected")" ] || fail "again.png: '$again'"

"$probe" "$work/rgb.png" --out "$work/image.jpg" --quality 90 >/dev/null || fail "jpg encode"
jpg=$("$probe" "$work/image.jpg") || fail "image.jpg: status $?"
[[ "$jpg" =~ ^7x5\ format=3\ crc32=[0-9A-F]{8}$ ]] || fail "image.jpg: '$jpg'"

"$probe" "$work/rgba.png" --out "$work/image.exr" --exr-flags 2 >/dev/null || fail "exr encode"
magic=$(od -An -tx1 -N4 "$work/image.exr" | tr -d ' ')
[ "$magic" = "762f3101" ] || fail "exr magic $magic"

out=$("$probe" "$work/noise.bin")
status=$?
[ "$status" = "1" ] && [ "$out" = "decode failed" ] || fail "noise: status $status, '$out'"
head -c 40 "$work/rgba.png" >"$work/cut.png"
out=$("$probe" "$work/cut.png")
status=$?
[ "$status" = "1" ] && [ "$out" = "decode failed" ] || fail "cut png: status $status, '$out'"
echo "image-probe: all checks passed"
