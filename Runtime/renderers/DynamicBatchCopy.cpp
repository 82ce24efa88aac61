/*
 * Copies the indices and vertices of a draw into a shared batch stream. CopyBatchIndices rebases
 * the indices through CopyIndicesWithBaseVertex and, for strips, adds the joining ones;
 * CopyVerticesForDynamicBatch writes the transformed vertices. The two halves agree only when
 * outputBase is the batch position at which the vertex firstVertex lands.
 */
#include "Runtime/renderers/DynamicBatchCopy.h"

#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/meshes/BatchVertexTransform.h"

#include <emmintrin.h>

uint32_t CopyIndicesWithBaseVertex(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t baseVertex)
{
    const uint16_t base = uint16_t(baseVertex);
    uint32_t i = 0;
    const __m128i add = _mm_set1_epi16(int16_t(base));
    // Blocks of 32, then of 8, then single indices. The loads and stores are the unaligned kind,
    // so neither pointer needs 16-byte alignment.
    for (; i + 32 <= count; i += 32)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 8));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_add_epi16(a, add));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 8), _mm_add_epi16(b, add));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 16), _mm_add_epi16(c, add));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 24), _mm_add_epi16(d, add));
    }
    for (; i + 8 <= count; i += 8)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_add_epi16(a, add));
    }
    for (; i < count; ++i)
        destination[i] = uint16_t(source[i] + base);
    return count;
}

uint32_t CopyBatchIndices(uint16_t* out, const void* src, uint32_t byteOffset, uint32_t count, uint32_t firstVertex,
    uint32_t outputBase, bool strip)
{
    const uint16_t* source = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(src) + byteOffset);
    // May wrap below zero, which 16-bit addition undoes: firstVertex 10 and outputBase 4 give -6,
    // so index 12 becomes 6.
    const uint32_t delta = outputBase - firstVertex;
    uint32_t written = 0;
    // out[-1] must be an index already written to the batch, so the first draw (outputBase 0) gets
    // no join.
    if (strip && outputBase != 0 && count != 0)
    {
        out[0] = out[-1];
        out[1] = uint16_t(source[0] + delta);
        written = 2;
    }
    written += CopyIndicesWithBaseVertex(out + written, source, count, delta);
    // The join adds two and leaves the parity alone: a joined strip of 3 indices writes 2 + 3 + 1
    // = 6.
    if (strip && (count & 1u) != 0)
    {
        out[written] = out[written - 1];
        ++written;
    }
    return written;
}

uint32_t CopyVerticesForDynamicBatch(void* destination, const DynamicBatchSource& source, const Matrix4x4f& transform,
    uint32_t firstVertex, uint32_t vertexCount, uint32_t flags, uint32_t constant)
{
    if (vertexCount == 0 || source.vertices == nullptr)
        return 0;
    // A missing extra stream has to stay null for the transform instead of becoming an offset from
    // null.
    const uint8_t* extra = source.extra != nullptr ? source.extra + size_t(firstVertex) * source.extraStride : nullptr;
    TransformVerticesForBatch(destination, transform, vertexCount, source.vertices + size_t(firstVertex) * source.stride,
        source.normalOffset, source.tangentOffset, source.stride, extra, source.extraStride, source.extraBytes, flags, constant);
    return vertexCount;
}
