/*
 * Merges the 16-bit indices of several meshes into one stream, joining strips with degenerate
 * triangles. One function also moves the indices to a new base vertex, two at a time; the other
 * copies them unchanged.
 */
#include "Runtime/cameras/BatchIndexCopy.h"

#include <cstring>

uint32_t CopyLoopBatchIndices(uint16_t* destination, const void* sourceBase, size_t sourceByteOffset, uint32_t count,
    uint32_t firstVertex, uint32_t baseVertex, bool strip)
{
    if (count == 0)
        return 0;
    const uint8_t* source = static_cast<const uint8_t*>(sourceBase) + sourceByteOffset;
    __builtin_prefetch(source);
    const int32_t delta = int32_t(baseVertex) - int32_t(firstVertex);
    uint16_t* out = destination;
    if (strip && baseVertex != 0)
    {
        uint16_t first;
        memcpy(&first, source, sizeof(first));
        // Reads the index just before destination, so a strip with a nonzero baseVertex needs
        // earlier output there.
        out[0] = destination[-1];
        out[1] = uint16_t(int32_t(first) + delta);
        out += 2;
    }
    // Two indices per 32-bit word: no carry crosses the halves while every moved index
    // stays within 16 bits.
    const bool subtract = delta < 0;
    const uint32_t magnitude = uint32_t(subtract ? -delta : delta);
    // A delta of 3 gives 0x00030003, which turns the word 0x00020001 into 0x00050004. Negative
    // deltas subtract their magnitude, since adding 0xFFFE for -2 would carry into the upper half.
    const uint32_t pair = magnitude | magnitude << 16;
    uint32_t i = 0;
    for (; i + 2 <= count; i += 2)
    {
        uint32_t word;
        memcpy(&word, source + 2 * i, sizeof(word));
        word = subtract ? word - pair : word + pair;
        memcpy(out + i, &word, sizeof(word));
    }
    if (i < count)
    {
        uint16_t last;
        memcpy(&last, source + 2 * i, sizeof(last));
        out[i] = uint16_t(int32_t(last) + delta);
    }
    out += count;
    // Three indices with a join make 2 + 3 + 1 = 6, so the next strip starts at an even position.
    if (strip && (count & 1u) != 0)
    {
        out[0] = out[-1];
        ++out;
    }
    return uint32_t(out - destination);
}

void AppendStripIndices(uint16_t* destination, uint32_t& position, const uint16_t* source, uint32_t count, bool strip)
{
    // An empty source must not be joined, because the join reads source[0].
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
