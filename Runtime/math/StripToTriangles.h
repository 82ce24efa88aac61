#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Triangle strips to triangle lists. Degenerate triangles (two equal indices), which
// strips use to join runs, are dropped, and the alternating winding is undone: the
// triangle at strip position i is (a, b, c) for even i and (b, a, c) for odd i.

// Non-degenerate triangles of the strip; 0 for fewer than three indices.
uint32_t CountStripTriangles16(const uint16_t* strip, uint32_t count);
uint32_t CountStripTriangles32(const uint32_t* strip, uint32_t count);

// out holds 3 x the matching count; nothing is written for fewer than three indices.
void StripToTriangles16To16(const uint16_t* strip, uint32_t count, uint16_t* out);
void StripToTriangles16(const uint16_t* strip, uint32_t count, uint32_t* out);
void StripToTriangles32(const uint32_t* strip, uint32_t count, uint32_t* out);

// Grows the array by the triangles of the strip, keeping what it held in front.
void AppendStripAsTriangles16(const uint16_t* strip, uint32_t count, dynamic_array<uint16_t>& out);
void AppendStripAsTriangles16To32(const uint16_t* strip, uint32_t count, dynamic_array<uint32_t>& out);
void AppendStripAsTriangles32(const uint32_t* strip, uint32_t count, dynamic_array<uint32_t>& out);
