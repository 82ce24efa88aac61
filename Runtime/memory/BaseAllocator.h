#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The interface every allocator of the memory manager implements, with the usage
// counters every allocator keeps. The alignment handed to Allocate and Reallocate
// is already rounded (a power of two, at least 16). Allocators are constructed in
// place and destroyed by an explicit destructor call.
class BaseAllocator
{
public:
    explicit BaseAllocator(const char* name);
    virtual ~BaseAllocator() {}

    virtual void* Allocate(size_t size, uint32_t alignment) = 0;
    virtual void* Reallocate(void* ptr, size_t size, uint32_t alignment) = 0;
    virtual void Deallocate(void* ptr) = 0;
    // Releases the block and answers true only when this allocator contains it.
    virtual bool TryDeallocate(void* ptr);
    virtual bool Contains(const void* ptr) const = 0;
    virtual size_t GetPtrSize(const void* ptr) const = 0;
    // False only for an allocator that cannot serve the calling thread.
    virtual bool IsAssigned() const { return true; }
    virtual bool CheckIntegrity() { return true; }

    virtual size_t GetAllocatedMemorySize() const { return m_AllocatedBytes; }
    virtual size_t GetReservedMemorySize() const { return m_ReservedBytes; }
    virtual size_t GetPeakAllocatedMemorySize() const { return m_PeakAllocatedBytes; }
    virtual size_t GetOverheadMemorySize() const { return m_OverheadBytes; }
    virtual uint32_t GetNumberOfAllocations() const { return m_NumAllocations; }

    virtual void ThreadInitialize(BaseAllocator* /*perThreadAllocator*/) {}
    virtual void ThreadCleanup() {}
    virtual void FrameMaintenance(bool /*cleanup*/) {}

    const char* GetName() const { return m_Name; }
    uint32_t GetAllocatorIdentifier() const { return m_AllocatorIdentifier; }

protected:
    const char* m_Name;
    uint32_t m_AllocatorIdentifier;
    uint32_t m_NumAllocations = 0;
    size_t m_AllocatedBytes = 0;
    size_t m_ReservedBytes = 0;
    size_t m_PeakAllocatedBytes = 0;
    size_t m_OverheadBytes = 0;
};
