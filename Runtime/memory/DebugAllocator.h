#pragma once

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Serves every label ("debugallocator") from page mappings of their own. Each
// block ends as close to the mapping's last page as its alignment allows, and that
// last page is a guard: mode 2 makes it inaccessible, mode 1 read-only, mode 0
// leaves it alone. An overrun past the block's end therefore faults at once.
//
// Mappings are placed at an address hint that only moves upwards, so released
// address ranges are not handed out again soon. The hint advances atomically; the
// counters are updated under the mutex.
class DebugAllocator : public BaseAllocator
{
public:
    explicit DebugAllocator(const char* name);
    ~DebugAllocator() override;

    // Null, after an error naming the alignment, for an alignment the block header
    // cannot describe (above 32 KiB with 4 KiB pages).
    void* Allocate(size_t size, uint32_t alignment) override;
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override;
    // Whether the 4 bytes before the pointer carry the allocator's tag.
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

    // 0 no guard, 1 read-only guard, 2 (default) inaccessible guard.
    void SetGuardMode(int mode) { m_GuardMode = mode; }
    int GetGuardMode() const { return m_GuardMode; }
    size_t GetPageSize() const { return m_PageSize; }

private:
    size_t m_PageSize;
    size_t m_MappingGranule;
    int32_t m_GuardMode = 2;
    Mutex m_Mutex;
    std::atomic<uint64_t> m_NextAddressHint;
};
