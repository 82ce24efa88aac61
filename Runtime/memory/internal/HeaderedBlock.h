#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The layout of a block taken straight from the system heap with its own header,
// shared by the large blocks of the dynamic heap and by the system-heap allocator.
//
// The system block has size + alignment + 7 bytes and is 16-byte aligned. The user
// pointer is the first multiple of the alignment that leaves 8 bytes for the header
// after the start. The header holds (size * 2) | gap bit; when there is a gap
// between the start and the header, it is filled with 0xAA and its length is kept
// in the 4 bytes just before the header.
namespace HeaderedBlock
{
constexpr uint8_t kGapFill = 0xAA;

inline size_t SystemBytes(size_t size, uint32_t alignment)
{
    return size + alignment + 7;
}

inline uint64_t* HeaderOf(const void* user)
{
    return reinterpret_cast<uint64_t*>(const_cast<char*>(static_cast<const char*>(user)) - 8);
}

// Lays the block out in `start` and returns the user pointer.
inline void* Layout(void* start, size_t size, uint32_t alignment)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(start);
    const uintptr_t user = (first + 8 + alignment - 1) & ~uintptr_t(alignment - 1);
    const uint32_t gap = uint32_t(user - 8 - first);
    uint64_t header = uint64_t(size) * 2;
    if (gap != 0)
    {
        memset(start, kGapFill, gap);
        memcpy(reinterpret_cast<char*>(user) - 12, &gap, sizeof(gap));
        header |= 1;
    }
    *HeaderOf(reinterpret_cast<void*>(user)) = header;
    return reinterpret_cast<void*>(user);
}

inline size_t UserSize(const void* user)
{
    return size_t(*HeaderOf(user) >> 1);
}

inline uint32_t Gap(const void* user)
{
    if ((*HeaderOf(user) & 1) == 0)
        return 0;
    uint32_t gap;
    memcpy(&gap, static_cast<const char*>(user) - 12, sizeof(gap));
    return gap;
}

// The start of the system block the user pointer lies in.
inline void* SystemStart(const void* user)
{
    return const_cast<char*>(static_cast<const char*>(user)) - 8 - Gap(user);
}
}
