/*
 * Moves the indices and vertices of separate meshes into one batch. CopyBatchIndices turns the
 * vertex move into a single 16-bit addend and adds the strip joins around a plain copy, which
 * CopyIndicesWithBaseVertex hands to an SSE2 or AVX2 loop by length and processor.
 * AppendStripIndices does the same joining for indices that need no move. Vertices take a separate
 * path: CopyVerticesForDynamicBatch finds the first vertex and leaves the work to
 * TransformVerticesForBatch. The only state kept is the loop chosen once per process.
 */
#include "Runtime/GfxDevice/DynamicBatchCopy.h"

#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/BatchVertexTransform.h"

#include <immintrin.h>

#include <cstring>

namespace
{
// The destination may be the source (an in-place add) but not overlap it otherwise
// for the overlapping last block: that block would add the base twice.
bool IndexRangesApart(const uint16_t* destination, const uint16_t* source, uint32_t count)
{
    return destination + count <= source || source + count <= destination;
}

uint32_t CopyIndicesSSE2(uint16_t* destination, const uint16_t* source, uint32_t count, uint16_t base)
{
    const __m128i add = _mm_set1_epi16(int16_t(base));
    uint32_t i = 0;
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
    // Finishes with one block that ends exactly at count and overlaps what is already written.
    // With count 13, indices 0 to 7 are done and this block covers 5 to 12; 5 to 7 get the same
    // values again because the source is unchanged. Below 8 indices such a block would start
    // before the arrays.
    if (i < count && count >= 8 && IndexRangesApart(destination, source, count))
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + count - 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + count - 8), _mm_add_epi16(a, add));
        return count;
    }
    // The source may sit at an odd byte offset: the last indices are read bytewise.
    for (; i < count; ++i)
    {
        uint16_t index;
        memcpy(&index, source + i, sizeof(index));
        destination[i] = uint16_t(index + base);
    }
    return count;
}

// Needs a processor with AVX2, so it is reached only through ChooseCopyIndices.
__attribute__((target("avx2"))) uint32_t CopyIndicesAVX2(uint16_t* destination, const uint16_t* source, uint32_t count, uint16_t base)
{
    if (count < 16)
        return CopyIndicesSSE2(destination, source, count, base);
    const __m256i add = _mm256_set1_epi16(int16_t(base));
    uint32_t i = 0;
    for (; i + 64 <= count; i += 64)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i + 16));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i + 32));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i + 48));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm256_add_epi16(a, add));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i + 16), _mm256_add_epi16(b, add));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i + 32), _mm256_add_epi16(c, add));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i + 48), _mm256_add_epi16(d, add));
    }
    for (; i + 16 <= count; i += 16)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm256_add_epi16(a, add));
    }
    if (i < count)
    {
        // An in-place add goes on from i with the narrower loop, which gets only the remainder.
        // With count 40, 32 indices are done here and 8 are left for it; the sum is still the full
        // count.
        if (!IndexRangesApart(destination, source, count))
            return i + CopyIndicesSSE2(destination + i, source + i, count - i, base);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + count - 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + count - 16), _mm256_add_epi16(a, add));
    }
    return count;
}

typedef uint32_t (*CopyIndicesFunction)(uint16_t*, const uint16_t*, uint32_t, uint16_t);

CopyIndicesFunction ChooseCopyIndices()
{
    // Fills the processor data that the next line reads, in case the first copy runs before the
    // compiler runtime's own constructor has done so.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &CopyIndicesAVX2 : &CopyIndicesSSE2;
}
}

uint32_t CopyIndicesWithBaseVertex(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t baseVertex)
{
    // Short meshes' index lists: 16-byte blocks, without the dispatch.
    if (count < 64)
        return CopyIndicesSSE2(destination, source, count, uint16_t(baseVertex));
    // Chosen on the first long copy; the initialisation of a local static runs once even when
    // several threads arrive together.
    static const CopyIndicesFunction s_CopyIndices = ChooseCopyIndices();
    return s_CopyIndices(destination, source, count, uint16_t(baseVertex));
}

uint32_t CopyBatchIndices(uint16_t* out, const void* src, size_t byteOffset, uint32_t count, uint32_t firstVertex,
    uint32_t outputBase, bool strip)
{
    const uint16_t* source = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(src) + byteOffset);
    // Modulo 2^16 a negative move is the addition of its complement.
    const uint32_t delta = outputBase - firstVertex;
    // Example: firstVertex 100 and outputBase 40 give a delta whose low 16 bits are 65476, so
    // index 103 becomes 65579, which wraps to 43.
    uint32_t written = 0;
    // The join reads out[-1], so a nonzero outputBase requires that an index was already written
    // just before out.
    if (strip && outputBase != 0 && count != 0)
    {
        uint16_t first;
        memcpy(&first, source, sizeof(first));
        out[0] = out[-1];
        out[1] = uint16_t(first + delta);
        written = 2;
    }
    written += CopyIndicesWithBaseVertex(out + written, source, count, delta);
    // An odd count is at least 1, so there is a last index to repeat. A joined strip of 3 writes 2
    // + 3 + 1 = 6 indices.
    if (strip && (count & 1u) != 0)
    {
        out[written] = out[written - 1];
        ++written;
    }
    return written;
}

// Unlike CopyBatchIndices, it reads source[0] directly, so the source must be aligned for 16-bit
// values, and it must not overlap the destination. From position 4, a strip of 3 puts the join at
// 4 and 5, the indices at 6 to 8 and the repeat at 9, leaving position at 10. The caller provides
// room for up to count + 3.
void AppendStripIndices(uint16_t* destination, uint32_t& position, const uint16_t* source, uint32_t count, bool strip)
{
    if (strip && position != 0 && count != 0)
    {
        destination[position] = destination[position - 1];
        destination[position + 1] = source[0];
        position += 2;
    }
    if (count != 0)
        memcpy(destination + position, source, size_t(count) * sizeof(uint16_t));
    position += count;
    if (strip && (count & 1u) != 0)
    {
        destination[position] = destination[position - 1];
        ++position;
    }
}

uint32_t CopyVerticesForDynamicBatch(void* destination, const DynamicBatchSource& source, const Matrix4x4f& transform,
    uint32_t firstVertex, uint32_t vertexCount, uint32_t flags, uint32_t constant)
{
    if (vertexCount == 0 || source.vertices == nullptr)
        return 0;
    // The extra stream is optional and has its own stride, so it is advanced separately. The
    // products are taken in size_t so that a large first vertex does not overflow 32 bits.
    const uint8_t* extra = source.extra != nullptr ? source.extra + size_t(firstVertex) * source.extraStride : nullptr;
    TransformVerticesForBatch(destination, transform, vertexCount, source.vertices + size_t(firstVertex) * source.stride,
        source.normalOffset, source.tangentOffset, source.stride, extra, source.extraStride, source.extraBytes, flags, constant);
    return vertexCount;
}
