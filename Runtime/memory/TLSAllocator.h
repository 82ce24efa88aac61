#pragma once

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/internal/TempAllocFastPath.h"

#include <cstddef>
#include <cstdint>

class StackAllocator;

// The allocator TempAlloc is routed to: it forwards every request to the calling
// thread's StackAllocator, found through a thread-local slot. A thread without one
// gets null (and false) answers, so the manager falls back to TempOverflow.
//
// Only one instance can be meaningful, because the thread-local slot is shared; a
// second one logs an error and still works. The table of registered stack
// allocators is guarded by a process-wide mutex; the thread-local slot needs none.
class TLSAllocator : public BaseAllocator
{
public:
    static constexpr int kMaxThreads = 128;

    explicit TLSAllocator(const char* name);
    // Destroys every stack allocator still registered.
    ~TLSAllocator() override;

    void* Allocate(size_t size, uint32_t alignment) override;
    void* Reallocate(void* ptr, size_t size, uint32_t alignment) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    // Whether the calling thread has a stack allocator.
    bool IsAssigned() const override;
    bool CheckIntegrity() override;
    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    size_t GetOverheadMemorySize() const override;
    // Gives the calling thread the stack allocator (built under the Manager label).
    void ThreadInitialize(BaseAllocator* perThreadAllocator) override;
    // Destroys the calling thread's stack allocator and frees it under Manager.
    void ThreadCleanup() override;
    void FrameMaintenance(bool cleanup) override;

    // The calling thread's stack allocator, or null.
    static StackAllocator* GetCurrentAllocator() { return CurrentThreadStackAllocator(); }

    // The run's last clean-up (order -1000000 of the start-up registry, which
    // registers it: Runtime/utilities/RegisterRuntimeInitializeAndCleanup.cpp):
    // every thread's slot starts empty again, as if the thread-local key had been
    // deleted and created anew. Does nothing once the process is exiting.
    static void ResetThreadSlots();

    // The link of the list of attached stack allocators (TLSAllocator.cpp).
    static StackAllocator*& NextAttached(StackAllocator* allocator);

private:
    StackAllocator* m_ThreadAllocators[kMaxThreads];
};
