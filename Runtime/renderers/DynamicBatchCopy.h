#pragma once

#include <cstdint>

class Matrix4x4f;
struct DynamicBatchSource;

// The copies of dynamic batching: each answers the number of elements written.

// destination[i] = source[i] + baseVertex (16-bit, wrapping as 16-bit values do).
uint32_t CopyIndicesWithBaseVertex(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t baseVertex);

// The index copy of batched drawing: reads count 16-bit indices at src + byteOffset and
// writes each + (outputBase - firstVertex). With strip joining and outputBase not 0 the
// index before out is repeated and then the first new index (two degenerate triangles
// join the strips); an odd count repeats the last index written, so that every strip
// keeps an even length and its winding. At most count + 3 indices.
uint32_t CopyBatchIndices(uint16_t* out, const void* src, uint32_t byteOffset, uint32_t count, uint32_t firstVertex,
    uint32_t outputBase, bool strip);

// Vertices firstVertex .. firstVertex + vertexCount - 1 of the source, transformed into
// the batch stream (TransformVerticesForBatch with flags and constant).
uint32_t CopyVerticesForDynamicBatch(void* destination, const DynamicBatchSource& source, const Matrix4x4f& transform,
    uint32_t firstVertex, uint32_t vertexCount, uint32_t flags, uint32_t constant);
