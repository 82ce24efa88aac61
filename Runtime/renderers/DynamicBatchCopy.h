#pragma once

#include <cstdint>

class Matrix4x4f;
struct DynamicBatchSource;

// The copies of dynamic batching: each answers the number of elements written.

// destination[i] = source[i] + baseVertex (16-bit, wrapping as 16-bit values do).
uint32_t CopyIndicesWithBaseVertex(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t baseVertex);

// A triangle strip appended to the strip already written (writtenBefore indices end at
// destination[-1]): the previous last index and the new first one are repeated, and one
// more repeat keeps the new strip's winding when writtenBefore is odd; then the copy.
// At most three indices more than count; none when writtenBefore is 0.
uint32_t CopyStripIndicesWithBaseVertex(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t baseVertex,
    uint32_t writtenBefore);

// Vertices firstVertex .. firstVertex + vertexCount - 1 of the source, transformed into
// the batch stream (TransformVerticesForBatch with flags and constant).
uint32_t CopyVerticesForDynamicBatch(void* destination, const DynamicBatchSource& source, const Matrix4x4f& transform,
    uint32_t firstVertex, uint32_t vertexCount, uint32_t flags, uint32_t constant);
