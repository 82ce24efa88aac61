/*
 * Clears, copies and moves bits held in arrays of 32-bit words. Whole-array functions work on full
 * words, including any spare bits in the last one, while range functions change only the bits
 * asked for. No length is stored with the data, so callers must keep counts and ranges within the
 * array.
 */
#include "Runtime/utilities/BitArray.h"

#include "Runtime/memory/Allocation.h"


uint32_t* BitArrayAllocate(uint32_t bitCount, MemoryLabel label)
{
    return static_cast<uint32_t*>(CallocWithLabel(BitArrayWordCount(bitCount), sizeof(uint32_t), 16, label, 0, "", __LINE__));
}

// Takes the pointer by reference and nulls it, so a second call does nothing.
void BitArrayFree(uint32_t*& bits, MemoryLabel label)
{
    if (bits != nullptr)
        FreeWithLabel(bits, label);
    bits = nullptr;
}

void BitArrayClearAll(uint32_t* bits, uint32_t bitCount)
{
    const uint32_t words = BitArrayWordCount(bitCount);
    for (uint32_t i = 0; i < words; ++i)
        bits[i] = 0;
}

void BitArrayCopyAll(const uint32_t* source, uint32_t bitCount, uint32_t* destination)
{
    const uint32_t words = BitArrayWordCount(bitCount);
    for (uint32_t i = 0; i < words; ++i)
        destination[i] = source[i];
}

void BitArrayClearMasked(const uint32_t* mask, uint32_t bitCount, uint32_t* target)
{
    const uint32_t words = BitArrayWordCount(bitCount);
    // Keeps a bit only where the mask has 0: target 1110 with mask 0110 leaves 1000.
    for (uint32_t i = 0; i < words; ++i)
        target[i] &= ~mask[i];
}

void BitArraySetRange(uint32_t* bits, uint32_t first, uint32_t count, bool value)
{
    for (uint32_t i = 0; i < count; ++i)
        BitArraySetBit(bits, first + i, value);
}

// Copies upward, so overlapping ranges within one array belong to BitArrayMoveRange.
void BitArrayCopyRange(const uint32_t* source, uint32_t sourceFirst, uint32_t count, uint32_t* destination, uint32_t destinationFirst)
{
    if (count == 0)
        return;

    // With the same position within a word, everything between the first and the last
    // partial word is copied a word at a time.
    if (count >= 64 && sourceFirst % 32 == destinationFirst % 32)
    {
        // Bits up to the next source word boundary. For source 5, destination 37 and count 100,
        // head is 27, then 2 words go from word 1 to word 2, and a tail of 9 goes from bit 96 to
        // bit 128. As head is at most 31 and count at least 64, count - head cannot wrap.
        const uint32_t head = ((sourceFirst + 31) & ~31u) - sourceFirst;
        for (uint32_t i = 0; i < head; ++i)
            BitArraySetBit(destination, destinationFirst + i, BitArrayIsSet(source, sourceFirst + i));

        const uint32_t words = (count - head) / 32;
        const uint32_t sourceWord = (sourceFirst + 31) / 32;
        const uint32_t destinationWord = (destinationFirst + head) / 32;
        for (uint32_t i = 0; i < words; ++i)
            destination[destinationWord + i] = source[sourceWord + i];

        const uint32_t sourceEnd = sourceFirst + count;
        const uint32_t tail = sourceEnd % 32;
        const uint32_t tailSource = sourceEnd - tail;
        const uint32_t tailDestination = destinationFirst + (tailSource - sourceFirst);
        for (uint32_t i = 0; i < tail; ++i)
            BitArraySetBit(destination, tailDestination + i, BitArrayIsSet(source, tailSource + i));
        return;
    }

    for (uint32_t i = 0; i < count; ++i)
        BitArraySetBit(destination, destinationFirst + i, BitArrayIsSet(source, sourceFirst + i));
}

void BitArrayMoveRange(uint32_t* bits, uint32_t sourceFirst, uint32_t count, uint32_t destinationFirst)
{
    // Copying away from the destination side keeps every source bit intact until read.
    if (sourceFirst < destinationFirst)
    {
        // Testing before the decrement lets the unsigned counter reach 0 and stop. Moving bits
        // 0..3 to 1..4 upward instead would spread bit 0 over them all.
        for (uint32_t n = count; n-- > 0;)
            BitArraySetBit(bits, destinationFirst + n, BitArrayIsSet(bits, sourceFirst + n));
    }
    else
    {
        for (uint32_t n = 0; n < count; ++n)
            BitArraySetBit(bits, destinationFirst + n, BitArrayIsSet(bits, sourceFirst + n));
    }
}
