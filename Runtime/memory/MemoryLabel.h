#pragma once

#include <cstdint>

// A memory label says what an allocation is for. It is passed by value to every
// allocation and kept by every container beside its memory.
//   0 to 143   built-in labels (0 to 4 are the temporary labels),
//   144 to 655 custom labels: 144 + the index of a custom-allocator slot.
typedef int32_t MemoryLabel;

enum BuiltinMemoryLabel : int32_t
{
#define QUARN_MEMORY_LABEL(Name) kMem##Name,
#include "Runtime/memory/MemoryLabels.inc"
#undef QUARN_MEMORY_LABEL
    kMemLabelCount // 144: first custom label
};

constexpr int32_t kMaxCustomAllocators = 512;
constexpr MemoryLabel kFirstCustomMemoryLabel = kMemLabelCount;

// Option bits of the allocation entry points.
enum MemoryOptions : uint32_t
{
    kMemoryOptionNone = 0,
    // A failed allocation returns null without the out-of-memory report, and an
    // overflowing request is logged as a warning instead of an error.
    kMemoryOptionNullAllowed = 1u << 0,
};

// The built-in label's name, or "Custom" for every label from 144 on.
const char* GetMemoryLabelName(MemoryLabel label);
