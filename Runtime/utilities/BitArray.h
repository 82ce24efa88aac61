#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

// Free functions over plain arrays of 32-bit words used as bit sets (one flag per
// element of a manager). Bit i lives in word i / 32 under the mask 1 << (i % 32), so
// bit 0 is the lowest bit of word 0. The array carries no size: every call is told how
// many bits it covers, and an array of n bits has (n + 31) / 32 words. The bits above n
// in the last word belong to no position; whole-word operations change them too.
//
// No locking: give an array to one thread at a time, or give threads disjoint words.

inline uint32_t BitArrayWordCount(uint32_t bitCount)
{
    return (bitCount + 31) / 32;
}

inline bool BitArrayIsSet(const uint32_t* bits, uint32_t index)
{
    return (bits[index / 32] & (1u << (index % 32))) != 0;
}

inline void BitArraySetBit(uint32_t* bits, uint32_t index, bool value)
{
    const uint32_t mask = 1u << (index % 32);
    if (value)
        bits[index / 32] |= mask;
    else
        bits[index / 32] &= ~mask;
}

// A new array of BitArrayWordCount(bitCount) words with every bit 0, allocated with
// alignment 16 under the label; give it back with BitArrayFree under the same label.
uint32_t* BitArrayAllocate(uint32_t bitCount, MemoryLabel label);
// Frees the array (null is accepted) and sets the pointer to null.
void BitArrayFree(uint32_t*& bits, MemoryLabel label);

// Whole-word operations over the words that cover bitCount bits.
void BitArrayClearAll(uint32_t* bits, uint32_t bitCount);
void BitArrayCopyAll(const uint32_t* source, uint32_t bitCount, uint32_t* destination);
// Clears in the target every bit that is set in the mask.
void BitArrayClearMasked(const uint32_t* mask, uint32_t bitCount, uint32_t* target);

// Bits first to first + count - 1 take the value; count 0 does nothing.
void BitArraySetRange(uint32_t* bits, uint32_t first, uint32_t count, bool value);
// Copies count bits from source bit sourceFirst on to destination bit destinationFirst
// on. The two ranges must not overlap; use BitArrayMoveRange within one array.
void BitArrayCopyRange(const uint32_t* source, uint32_t sourceFirst, uint32_t count, uint32_t* destination, uint32_t destinationFirst);
// Copies count bits within one array; the ranges may overlap.
void BitArrayMoveRange(uint32_t* bits, uint32_t sourceFirst, uint32_t count, uint32_t destinationFirst);
