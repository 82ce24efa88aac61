#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The index data of a terrain patch's 17 x 17 vertices (vertex (i, j) is i * 17 + j),
// one variant per 4-bit edge mask: bit 0 side i = 0, bit 1 side i = 16, bit 2 side
// j = 16, bit 3 side j = 0. A set bit draws its side at full resolution; a clear bit
// stitches it to a neighbour one level coarser, using only the side's even vertices.
// Each variant is one 16-bit triangle strip built on first use and shared by every
// terrain for the process's life. Main thread (or wherever patches are drawn; no lock).

// The 16 empty entries of the cache (label "Default"), made at start-up; a request
// before start-up makes them as well. Clean-up frees every built strip, then the
// entries, and leaves the cache empty until the next start-up or request.
void InitializePatchIndexStripCache();
void CleanupPatchIndexStripCache();

// The strip of the mask's low 4 bits and its length.
const uint16_t* GetPatchIndexStrip(uint32_t mask, uint32_t& count);

// Appends the triangles of one corner block (corner 0: sides i = 0 and j = 16; 1:
// i = 16 and j = 16; 2: i = 0 and j = 0; 3: i = 16 and j = 0) to list at position;
// returns the new position. list holds room for them.
uint32_t AddPatchCornerTriangles(int32_t* list, uint32_t position, int32_t corner, uint32_t mask);

// Room for the indices of every variant (the largest, mask 15, has 1,536).
constexpr size_t kPatchTriangleListRoom = 1734;

// The mask's triangle list before stripping: 512 - 8 per stitched side triangles,
// written into one block of out (under out's label) with room for
// kPatchTriangleListRoom indices.
void BuildPatchTriangleList(uint32_t mask, dynamic_array<uint32_t>& out);
