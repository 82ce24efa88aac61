#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Items packed bit by bit: item k occupies bits [k * bitSize, (k + 1) * bitSize), bit b
// being bit (b mod 8) of byte b / 8, each item least significant bit first. Floats are
// quantised over [start, start + range]. Plain value type; any thread.
class PackedBitVector
{
public:
    uint32_t m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    uint8_t m_BitSize = 0;
    dynamic_array<uint8_t> m_Data{kMemDynamicArray};

    void PackFloats(const float* values, int itemsPerChunk, size_t chunkStrideBytes, int chunkCount, int bitSize, bool adjustBitsToRange);
    void PackFloatsSixBits(const float* values, int count) { PackFloats(values, count, 0, 1, 6, false); }
    // chunkCount -1: every item from startItem on, itemsPerChunk at a time.
    void UnpackFloats(float* out, int itemsPerChunk, size_t chunkStrideBytes, int startItem, int chunkCount) const;
    void PackUInt16(const uint16_t* values, uint32_t count);
    void PackInts(const uint32_t* values, uint32_t count);
    void UnpackInts(uint32_t* out) const;

    // Whether the data holds every item the count and bit size need, and the bit size
    // fits its shape (at most 24 with a range, 32 without). Unpacking checks nothing else.
    bool IsConsistent(bool withRange) const;
    void Clear();

    static const char* GetTypeString() { return "PackedBitVector"; }
    // The two stored shapes share a type name.
    template<class TransferFunction>
    void TransferWithRange(TransferFunction& transfer);
    template<class TransferFunction>
    void TransferWithoutRange(TransferFunction& transfer);
};

// Stored shapes as field types of CompressedMesh's transfer.
struct PackedFloatVectorField
{
    PackedBitVector* vector;
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { vector->TransferWithRange(transfer); }
};

struct PackedIntVectorField
{
    PackedBitVector* vector;
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { vector->TransferWithoutRange(transfer); }
};

template<class TransferFunction>
void PackedBitVector::TransferWithRange(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Range, "m_Range");
    transfer.Transfer(m_Start, "m_Start");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
}

template<class TransferFunction>
void PackedBitVector::TransferWithoutRange(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
}
