#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Hands out small dense indices (1 to 16,777,215) from a free list; every slot carries
// an 8-bit version that is incremented each time the slot is handed out, so that a
// handle (version << 24 | index) can be told apart from a stale handle to a reused
// slot. Index 0 is never handed out.
//
// Each slot word holds a 24-bit link and the version in the top byte. A slot in use
// links to itself; a free slot links to the next free slot, and the slot count ends
// the chain. Freed indices are reused last-freed first.
//
// There are no error results: free only what was allocated (a double free corrupts
// the free list). Not thread-safe: one thread at a time.
class VersionedIndexAllocator
{
public:
    static constexpr uint32_t kIndexBits = 24;
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr uint32_t kMaxIndex = kIndexMask;

    explicit VersionedIndexAllocator(MemoryLabel label);

    // An index of at least 1.
    uint32_t Allocate();
    // version << 24 | index, the version being the slot's new version.
    uint32_t AllocateHandle();

    // Both free the slot named by the low 24 bits; a handle's version is not checked.
    void Free(uint32_t index);
    void FreeHandle(uint32_t handle) { Free(handle & kIndexMask); }

    // True while the handle's slot is in use with the handle's version.
    bool IsValid(uint32_t handle) const;

    // Frees every slot in use, in ascending order, so the highest of them is reused first.
    void FreeAll();

    // Releases the slot storage; the allocator must be constructed again before use.
    void Destroy();

    // Slots including the reserved slot 0.
    uint32_t GetSlotCount() const { return uint32_t(m_Slots.size()); }

private:
    uint32_t AllocateSlot();

    dynamic_array<uint32_t> m_Slots;
    uint32_t m_FreeHead;
};
