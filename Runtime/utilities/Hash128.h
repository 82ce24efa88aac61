#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

// A 128-bit hash or content identifier: 16 bytes, readable as bytes, as four 32-bit
// words or as two 64-bit words over the same memory (little-endian). The zero value
// stands for "no hash". Serialized as the type "Hash128" with sixteen "UInt8" fields
// "bytes[0]" to "bytes[15]" in memory order. Values are produced by SpookyHash::Hash128
// with the two 64-bit words as seeds and result.
struct Hash128
{
    union
    {
        uint8_t bytes[16];
        uint32_t u32[4];
        uint64_t u64[2];
    };

    constexpr Hash128()
        : u64{0, 0}
    {
    }
    constexpr Hash128(uint64_t first, uint64_t second)
        : u64{first, second}
    {
    }

    // False for the zero value.
    bool IsValid() const { return (u64[0] | u64[1]) != 0; }

    friend bool operator==(const Hash128& a, const Hash128& b) { return a.u64[0] == b.u64[0] && a.u64[1] == b.u64[1]; }
    friend bool operator!=(const Hash128& a, const Hash128& b) { return !(a == b); }
    // An arbitrary but fixed order for sorted containers.
    friend bool operator<(const Hash128& a, const Hash128& b)
    {
        return a.u64[0] != b.u64[0] ? a.u64[0] < b.u64[0] : a.u64[1] < b.u64[1];
    }
};

static_assert(sizeof(Hash128) == 16, "Hash128 is 16 bytes");

// 32 lower-case hex digits, two per byte, byte 0 first (label String).
EngineString Hash128ToString(const Hash128& hash);
// The four words placed in memory order as a Hash128, then formatted as above.
EngineString Hash128ToString(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3);

// Parses hex digit pairs into bytes 0, 1, ...: at most 16 pairs are read, an odd last
// digit is ignored and fewer than two characters give zero. Either case of 'a' to 'f'
// is accepted; any other character counts as the digit 0. Never fails.
Hash128 StringToHash128(const char* text, size_t length);
Hash128 StringToHash128(const EngineString& text);

// The XOR of the four 32-bit words: the key of a Hash128 in hash maps.
inline uint32_t Hash128Fold(const Hash128& hash)
{
    return hash.u32[0] ^ hash.u32[1] ^ hash.u32[2] ^ hash.u32[3];
}
