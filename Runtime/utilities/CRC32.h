#pragma once

#include <cstddef>
#include <cstdint>

// The player's one 32-bit checksum: CRC-32 as used by zip, zlib and IEEE 802.3
// (reflected polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF).
// It is computed in three steps so that data can be fed in pieces:
//
//     uint32_t crc = CRC32Begin();
//     crc = CRC32Update(crc, part1, length1);
//     crc = CRC32Update(crc, part2, length2);
//     uint32_t checksum = CRC32End(crc);
//
// Splitting the bytes differently gives the same checksum. Pure functions over a
// constant table: callable from any thread.

inline uint32_t CRC32Begin()
{
    return 0xFFFFFFFFu;
}

// Feeds length bytes into the running value; a length of 0 returns it unchanged.
uint32_t CRC32Update(uint32_t crc, const void* bytes, size_t length);

// Feeds the low bytes of count UTF-16 units, as if they had been packed into bytes
// first, and sets bit 7 or higher of unitBits when a unit is 128 or more: the checksum
// is that of the text only when unitBits ends below 128 (ASCII), which the caller tests.
uint32_t CRC32UpdateUnitLowBytes(uint32_t crc, const uint16_t* units, size_t count, uint16_t& unitBits);

inline uint32_t CRC32End(uint32_t crc)
{
    return ~crc;
}

// The checksum of two pieces one after the other, from the checksums of each (as
// CRC32End gives them) and the second's length: pieces checksummed apart, on other
// threads, join into the checksum of the whole. About 64 steps per set bit of the
// length, whatever the length.
uint32_t CRC32Combine(uint32_t first, uint32_t second, uint64_t secondLength);
