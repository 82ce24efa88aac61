#pragma once

#include <cstddef>
#include <cstdint>

class Matrix4x4f;
struct DynamicBatchSource;

// The copies of dynamic batching: each answers the number of elements written.

// destination[i] = source[i] + baseVertex (16-bit, wrapping as 16-bit values do).
uint32_t CopyIndicesWithBaseVertex(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t baseVertex);

// The index copy of batched drawing: reads count 16-bit indices at src + byteOffset (any
// alignment) and writes each + (outputBase - firstVertex), a negative move included.
// With strip joining and outputBase not 0 the index before out is repeated and then the
// first new index (two degenerate triangles join the strips); an odd count repeats the
// last index written, so that every strip keeps an even length and its winding. Answers
// the indices written, join and repeat included: at most count + 3. Every moved index
// must lie in 0 to 65535 (the batch limits make it so).
uint32_t CopyBatchIndices(uint16_t* out, const void* src, size_t byteOffset, uint32_t count, uint32_t firstVertex,
    uint32_t outputBase, bool strip);

// Appends `count` indices at destination[position] and advances position; with strip,
// a degenerate join first when position is not 0 and a repeat of the last index when
// count is odd.
void AppendStripIndices(uint16_t* destination, uint32_t& position, const uint16_t* source, uint32_t count, bool strip);

// Vertices firstVertex .. firstVertex + vertexCount - 1 of the source, transformed into
// the batch stream (TransformVerticesForBatch with flags and constant).
uint32_t CopyVerticesForDynamicBatch(void* destination, const DynamicBatchSource& source, const Matrix4x4f& transform,
    uint32_t firstVertex, uint32_t vertexCount, uint32_t flags, uint32_t constant);
