#pragma once

#include <cstddef>
#include <cstdint>

// CityHash, version 1.1: the engine's 64-bit hash for hash-map keys, bit for bit equal
// to the published reference results on a little-endian machine (inputs of any
// alignment). Not for security: non-cryptographic. Pure functions; any thread.

// A 128-bit result or seed: low is the first 64-bit half, high the second.
struct CityUInt128
{
    uint64_t low;
    uint64_t high;
};

inline bool operator==(const CityUInt128& a, const CityUInt128& b)
{
    return a.low == b.low && a.high == b.high;
}

// Zero bytes hash to 0x9ae16a3b2f90404f.
uint64_t CityHash64(const void* bytes, size_t length);
uint64_t CityHash64WithSeed(const void* bytes, size_t length, uint64_t seed);
uint64_t CityHash64WithSeeds(const void* bytes, size_t length, uint64_t seed0, uint64_t seed1);
uint32_t CityHash32(const void* bytes, size_t length);
CityUInt128 CityHash128(const void* bytes, size_t length);
CityUInt128 CityHash128WithSeed(const void* bytes, size_t length, CityUInt128 seed);
