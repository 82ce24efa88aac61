#pragma once

#include <cstdint>

// Per-step scratch memory: a 100 KB buffer used as a stack. Pushes beyond the buffer
// come from b2Alloc. Pops must come in reverse order of the pushes; at most 32 live
// entries. Not thread-safe.
class b2StackAllocator
{
public:
    static constexpr int32_t kStackSize = 100 * 1024;
    static constexpr int32_t kMaxEntries = 32;

    b2StackAllocator() = default;
    b2StackAllocator(const b2StackAllocator&) = delete;
    b2StackAllocator& operator=(const b2StackAllocator&) = delete;

    void* Push(int32_t size);
    // Releases the most recent push; ptr must be its pointer.
    void Pop(void* ptr);
    int32_t PeakUsage() const { return m_peakAllocation; }
    int32_t Allocation() const { return m_allocation; }
    int32_t EntryCount() const { return m_entryCount; }

private:
    struct Entry
    {
        char* data;
        int32_t size;
        int32_t bufferSize;
        bool fromHeap;
    };

    alignas(16) char m_data[kStackSize];
    int32_t m_index = 0;
    int32_t m_allocation = 0;
    int32_t m_peakAllocation = 0;
    Entry m_entries[kMaxEntries] = {};
    int32_t m_entryCount = 0;
};
