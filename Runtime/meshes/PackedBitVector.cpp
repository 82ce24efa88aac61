/*
 * Stores arrays of floats or unsigned integers at a chosen number of bits per item and reads them
 * back. Packing first scans the input to settle the bit size, then fills m_Data with zero bytes
 * and lets AppendBits set the one bits; ReadBits follows the same bit order when unpacking. Floats
 * become whole steps between the smallest and largest value and so lose precision, while integers
 * come back exactly. Both shapes share m_NumItems, m_BitSize and m_Data, so a vector must be
 * unpacked by the method that matches its packing.
 */
#include "Runtime/meshes/PackedBitVector.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
const uint8_t kNibbleBits[16] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};

// Drops four bits at a time until the table covers the rest: 300 becomes 18, then 1, giving 4 + 4
// + 1 = 9 bits. Zero gives 0.
int SignificantBits(uint32_t value)
{
    int bits = 0;
    while (value > 0xF)
    {
        value >>= 4;
        bits += 4;
    }
    return bits + kNibbleBits[value];
}

// Sets one bits but never clears any, so the target bytes must start as zero. bitPosition ends
// just past the item, ready for the next call.
void AppendBits(uint8_t* data, uint64_t& bitPosition, uint32_t value, int bitSize)
{
    for (int b = 0; b < bitSize; ++b, ++bitPosition)
        if ((value >> b) & 1)
            data[bitPosition >> 3] |= uint8_t(1u << (bitPosition & 7));
}

uint32_t ReadBits(const uint8_t* data, uint64_t& bitPosition, int bitSize)
{
    uint32_t value = 0;
    for (int b = 0; b < bitSize; ++b, ++bitPosition)
        value |= uint32_t((data[bitPosition >> 3] >> (bitPosition & 7)) & 1) << b;
    return value;
}

// Rounds up to whole bytes: 10 items of 6 bits are 60 bits and take 8 bytes.
uint64_t DataBytes(uint64_t items, int bitSize)
{
    return (items * uint64_t(bitSize) + 7) / 8;
}
}

void PackedBitVector::Clear()
{
    m_NumItems = 0;
    m_Range = 0.0f;
    m_Start = 0.0f;
    m_BitSize = 0;
    m_Data.clear();
}

bool PackedBitVector::IsConsistent(bool withRange) const
{
    if (m_BitSize > (withRange ? 24 : 32))
        return false;
    return m_Data.size() >= DataBytes(m_NumItems, m_BitSize);
}

void PackedBitVector::PackFloats(const float* values, int itemsPerChunk, size_t chunkStrideBytes, int chunkCount, int bitSize,
    bool adjustBitsToRange)
{
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    const uint8_t* base = reinterpret_cast<const uint8_t*>(values);
    const size_t stride = chunkStrideBytes != 0 ? chunkStrideBytes : sizeof(float) * size_t(itemsPerChunk);
    for (int j = 0; j < chunkCount; ++j)
    {
        const float* chunk = reinterpret_cast<const float*>(base + size_t(j) * stride);
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            minimum = chunk[i] < minimum ? chunk[i] : minimum;
            maximum = chunk[i] > maximum ? chunk[i] : maximum;
        }
    }
    const float range = maximum - minimum;
    // Keeps the step size roughly constant whatever the range: 8 bits asked for and a range of 10
    // give 8 + 4 = 12 bits, a range of 0.1 gives 8 - 3 = 5.
    if (adjustBitsToRange && range > 0.0f)
        bitSize += int(std::ceil(std::log2(range)));
    bitSize = bitSize < 0 ? 0 : (bitSize > 24 ? 24 : bitSize);
    // Equal values need no data, since m_Start alone restores them.
    if (minimum == maximum)
        bitSize = 0;
    m_Range = range;
    m_Start = minimum;
    m_NumItems = uint32_t(itemsPerChunk * chunkCount);
    m_BitSize = uint8_t(bitSize);
    m_Data.clear();
    m_Data.resize_initialized(size_t(DataBytes(m_NumItems, bitSize)), uint8_t(0));
    if (bitSize == 0)
        return;
    const float inverse = range > 0.0f ? 1.0f / range : 0.0f;
    const uint32_t maxValue = uint32_t((1u << bitSize) - 1);
    uint64_t bitPosition = 0;
    for (int j = 0; j < chunkCount; ++j)
    {
        const float* chunk = reinterpret_cast<const float*>(base + size_t(j) * stride);
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            float q = (chunk[i] - m_Start) * inverse;
            q = q > 0.0f ? (q < 1.0f ? q : 1.0f) : 0.0f;
            uint32_t quantised = uint32_t(q * float(maxValue) + 0.5f);
            // At 24 bits, 16777215 + 0.5 rounds up to 16777216 as a float, which would need a 25th
            // bit; the clamp brings it back.
            quantised = quantised < maxValue ? quantised : maxValue;
            AppendBits(m_Data.data(), bitPosition, quantised, bitSize);
        }
    }
}

void PackedBitVector::UnpackFloats(float* out, int itemsPerChunk, size_t chunkStrideBytes, int startItem, int chunkCount) const
{
    // Items left over after the last full chunk are not written: 30 items from item 6 on, 4 per
    // chunk, make 6 chunks.
    if (chunkCount < 0)
        chunkCount = itemsPerChunk > 0 ? int((m_NumItems - uint32_t(startItem)) / uint32_t(itemsPerChunk)) : 0;
    const double scale = m_BitSize > 0 ? double(m_Range) / double((1ull << m_BitSize) - 1) : double(m_Range);
    const size_t stride = chunkStrideBytes != 0 ? chunkStrideBytes : sizeof(float) * size_t(itemsPerChunk);
    uint8_t* base = reinterpret_cast<uint8_t*>(out);
    uint64_t bitPosition = uint64_t(startItem) * m_BitSize;
    for (int j = 0; j < chunkCount; ++j)
    {
        float* chunk = reinterpret_cast<float*>(base + size_t(j) * stride);
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            const uint32_t q = m_BitSize > 0 ? ReadBits(m_Data.data(), bitPosition, m_BitSize) : 0;
            chunk[i] = float(double(q) * scale + double(m_Start));
        }
    }
}

void PackedBitVector::PackInts(const uint32_t* values, uint32_t count)
{
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        largest = values[i] > largest ? values[i] : largest;
    // The largest value sets the width for all items. If it is 0, no data is stored and UnpackInts
    // writes zeros from the count alone.
    const int bitSize = SignificantBits(largest);
    m_NumItems = count;
    m_BitSize = uint8_t(bitSize);
    m_Data.clear();
    m_Data.resize_initialized(size_t(DataBytes(count, bitSize)), uint8_t(0));
    uint64_t bitPosition = 0;
    if (bitSize != 0)
        for (uint32_t i = 0; i < count; ++i)
            AppendBits(m_Data.data(), bitPosition, values[i], bitSize);
}

void PackedBitVector::PackUInt16(const uint16_t* values, uint32_t count)
{
    dynamic_array<uint32_t> wide(count, kMemTempAlloc);
    for (uint32_t i = 0; i < count; ++i)
        wide[i] = values[i];
    PackInts(wide.data(), count);
}

void PackedBitVector::UnpackInts(uint32_t* out) const
{
    uint64_t bitPosition = 0;
    for (uint32_t i = 0; i < m_NumItems; ++i)
        out[i] = m_BitSize > 0 ? ReadBits(m_Data.data(), bitPosition, m_BitSize) : 0;
}
