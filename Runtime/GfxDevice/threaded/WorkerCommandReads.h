#pragma once

#include "Runtime/threads/CommandRingBuffer.h"

#include <cstdint>

// How the worker reads the items of a command: a value on its own alignment (the
// ring's 4-byte grid at least), a client record's address on 8 bytes.

template<typename T>
inline T RecordValueFrom(CommandRingBuffer& ring)
{
    return ring.ReadValueType<T>(alignof(T) < 4 ? 4 : uint32_t(alignof(T)));
}

template<typename T>
inline T* RecordPointerFrom(CommandRingBuffer& ring)
{
    return reinterpret_cast<T*>(uintptr_t(ring.ReadValueType<uint64_t>(8)));
}

// The client record at an address a command's record carries.
template<typename T>
inline T* RecordAddress(uint64_t value)
{
    return reinterpret_cast<T*>(uintptr_t(value));
}
