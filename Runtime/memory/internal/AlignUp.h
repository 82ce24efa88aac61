#pragma once

#include <cstddef>

// Rounds value up to the next multiple of alignment, a power of two.
constexpr size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}
