#pragma once

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstddef>
#include <cstdint>

// Serves every request with a system heap block of its own (the set-up chosen by
// "systemallocator", so that heap checkers see each block), and keeps a bit per
// 16-byte granule of every live block so that it can answer ownership questions
// exactly.
//
// Addresses are tracked per 4 GiB region (the high 32 bits of the address): region
// 0 for the low 4 GiB, four more for the first high regions the heap uses, and
// beyond those a table that grows as the heap reaches into further regions, so
// that every block handed out is known and is released through its real start.
// Reaching beyond the fixed five is noted in the log once per allocator.
// The mutex guards the counters and the trees; the system heap is thread-safe.
class SystemHeapAllocator : public BaseAllocator
{
public:
    explicit SystemHeapAllocator(const char* name);
    // Frees the presence trees; blocks still live stay with the system heap.
    ~SystemHeapAllocator() override;

    void* Allocate(size_t size, uint32_t alignment) override;
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

    // Regions in use (with a presence tree).
    int GetRegionCount() const;

private:
    struct Region
    {
        uint32_t highBits;
        void* root;
    };

    static constexpr int kFixedRegions = 5;

    // Callers hold m_Mutex. Sets *claimedExtraRegion when the first region beyond
    // the fixed five is taken, so that the caller logs the note once.
    Region* FindRegion(uintptr_t address, bool create, bool* claimedExtraRegion);
    const Region* FindRegion(uintptr_t address) const;
    bool Register(const void* ptr, bool& claimedExtraRegion);
    void Unregister(const void* ptr);
    bool IsRegistered(const void* ptr) const;
    // Logged, outside the lock, the first time a region beyond the fixed five is
    // taken.
    static void ReportExtraRegion();

    Region m_Regions[kFixedRegions];
    mutable Mutex m_Mutex;
    Region* m_ExtraRegions = nullptr; // from the system heap, grown by doubling
    int m_ExtraRegionCount = 0;
    int m_ExtraRegionCapacity = 0;
    bool m_HasReportedExtraRegion = false;
};
