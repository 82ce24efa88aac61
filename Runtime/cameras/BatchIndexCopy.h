#pragma once

#include <cstddef>
#include <cstdint>

// The render loop's own index copies for dynamic batching (the renderers' copies live in
// Runtime/renderers/DynamicBatchCopy.h), merging meshes into
// one 16-bit index stream.

// Copies `count` 16-bit indices from sourceBase + sourceByteOffset, moving each from
// the mesh's firstVertex to the batch's baseVertex. With strip set and a mesh already
// in the batch (baseVertex not 0), a degenerate join comes first (the index before
// destination again, then the first moved index), and an odd count repeats the last
// index to keep the next strip's winding. Answers the indices written, join and repeat
// included. Every moved index must lie in 0 to 65535 (the batch limits make it so).
uint32_t CopyLoopBatchIndices(uint16_t* destination, const void* sourceBase, size_t sourceByteOffset, uint32_t count,
    uint32_t firstVertex, uint32_t baseVertex, bool strip);

// Appends `count` indices at destination[position] and advances position; with strip,
// a degenerate join first when position is not 0 and a repeat of the last index when
// count is odd.
void AppendStripIndices(uint16_t* destination, uint32_t& position, const uint16_t* source, uint32_t count, bool strip);
