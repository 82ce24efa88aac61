#include "Runtime/memory/TLSAllocator.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackAllocator.h"
#include "Runtime/memory/LogHook.h"
#include "Runtime/memory/locks/Mutex.h"

namespace
{
int s_InstanceCount = 0;

Mutex& TableMutex()
{
    static Mutex mutex;
    return mutex;
}

// The stack allocators whose state lives in some thread's t_TempStack, linked
// through StackAllocator::m_NextAttached. Guarded by TableMutex().
StackAllocator* s_AttachedAllocators = nullptr;
// Set once the static objects of this file are being destroyed at process exit:
// threads that end after that leave their state alone.
bool s_ProcessExiting = false;

// Called with TableMutex() held, like DetachAll.
void DetachAndUnlink(StackAllocator* allocator)
{
    for (StackAllocator** link = &s_AttachedAllocators; *link != nullptr; link = &TLSAllocator::NextAttached(*link))
    {
        if (*link == allocator)
        {
            *link = TLSAllocator::NextAttached(allocator);
            TLSAllocator::NextAttached(allocator) = nullptr;
            allocator->DetachFromThread();
            return;
        }
    }
}

void DetachAll()
{
    while (StackAllocator* allocator = s_AttachedAllocators)
        DetachAndUnlink(allocator);
}

// A thread that ends with its stack allocator still attached (without
// ThreadCleanup) gets the state moved back into the allocator, so nothing
// reaches the thread's storage once it is gone. Armed on a thread's first attach.
struct DetachAtThreadExit
{
    ~DetachAtThreadExit()
    {
        if (!armed || s_ProcessExiting)
            return;
        MutexAutoLock lock(TableMutex());
        if (StackAllocator* allocator = CurrentThreadStackAllocator())
            DetachAndUnlink(allocator);
    }
    bool armed = false;
};
thread_local DetachAtThreadExit t_DetachAtThreadExit;

// Created by a static initialiser at program start (the table's mutex with it, so
// that the mutex outlives it), destroyed at process exit.
struct StackAllocatorSlotLifetime
{
    StackAllocatorSlotLifetime() { TableMutex(); }
    ~StackAllocatorSlotLifetime() { s_ProcessExiting = true; }
};

StackAllocatorSlotLifetime s_SlotLifetime;

// Called with TableMutex() held. Detaching empties the owning thread's state, so
// the thread's inline paths and its slot no longer reach the allocator.
void DestroyStackAllocator(StackAllocator* allocator)
{
    DetachAndUnlink(allocator);
    allocator->~StackAllocator();
    FreeWithLabel(allocator, kMemManager);
}
}

void TLSAllocator::ResetThreadSlots()
{
    if (s_ProcessExiting)
        return;
    MutexAutoLock lock(TableMutex());
    DetachAll();
}

TLSAllocator::TLSAllocator(const char* name)
    : BaseAllocator(name)
{
    if (s_InstanceCount != 0)
        LogThroughHook("Only one instance of the TLS allocator is allowed because of TLS implementation", 0, "", 104, 0x1);
    ++s_InstanceCount;
    for (StackAllocator*& entry : m_ThreadAllocators)
        entry = nullptr;
}

TLSAllocator::~TLSAllocator()
{
    MutexAutoLock lock(TableMutex());
    for (StackAllocator*& entry : m_ThreadAllocators)
    {
        if (entry == nullptr)
            continue;
        DestroyStackAllocator(entry);
        entry = nullptr;
    }
    --s_InstanceCount;
}

void TLSAllocator::ThreadInitialize(BaseAllocator* perThreadAllocator)
{
    StackAllocator* allocator = static_cast<StackAllocator*>(perThreadAllocator);
    t_DetachAtThreadExit.armed = true;
    MutexAutoLock lock(TableMutex());
    if (StackAllocator* previous = CurrentThreadStackAllocator())
        DetachAndUnlink(previous);
    if (allocator == nullptr)
        return;
    // An allocator still attached to another thread moves here.
    DetachAndUnlink(allocator);
    allocator->AttachToCurrentThread();
    NextAttached(allocator) = s_AttachedAllocators;
    s_AttachedAllocators = allocator;
    for (StackAllocator*& entry : m_ThreadAllocators)
    {
        if (entry == nullptr)
        {
            entry = allocator;
            break;
        }
    }
}

void TLSAllocator::ThreadCleanup()
{
    StackAllocator* allocator = GetCurrentAllocator();
    if (allocator == nullptr)
        return;
    MutexAutoLock lock(TableMutex());
    for (StackAllocator*& entry : m_ThreadAllocators)
        if (entry == allocator)
            entry = nullptr;
    DestroyStackAllocator(allocator);
}

void* TLSAllocator::Allocate(size_t size, uint32_t alignment)
{
    StackAllocator* allocator = GetCurrentAllocator();
    return allocator != nullptr ? allocator->Allocate(size, alignment) : nullptr;
}

void* TLSAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    StackAllocator* allocator = GetCurrentAllocator();
    return allocator != nullptr ? allocator->Reallocate(ptr, size, alignment) : nullptr;
}

void TLSAllocator::Deallocate(void* ptr)
{
    if (StackAllocator* allocator = GetCurrentAllocator())
        allocator->TryDeallocate(ptr);
}

bool TLSAllocator::TryDeallocate(void* ptr)
{
    StackAllocator* allocator = GetCurrentAllocator();
    return allocator != nullptr && allocator->TryDeallocate(ptr);
}

bool TLSAllocator::Contains(const void* ptr) const
{
    StackAllocator* allocator = GetCurrentAllocator();
    return allocator != nullptr && allocator->Contains(ptr);
}

size_t TLSAllocator::GetPtrSize(const void* ptr) const
{
    StackAllocator* allocator = GetCurrentAllocator();
    return allocator != nullptr ? allocator->GetPtrSize(ptr) : 0;
}

bool TLSAllocator::IsAssigned() const
{
    return GetCurrentAllocator() != nullptr;
}

bool TLSAllocator::CheckIntegrity()
{
    StackAllocator* allocator = GetCurrentAllocator();
    return allocator == nullptr || allocator->CheckIntegrity();
}

void TLSAllocator::FrameMaintenance(bool cleanup)
{
    if (StackAllocator* allocator = GetCurrentAllocator())
        allocator->FrameMaintenance(cleanup);
}

size_t TLSAllocator::GetAllocatedMemorySize() const
{
    MutexAutoLock lock(TableMutex());
    size_t total = 0;
    for (StackAllocator* entry : m_ThreadAllocators)
        if (entry != nullptr)
            total += entry->GetAllocatedMemorySize();
    return total;
}

size_t TLSAllocator::GetReservedMemorySize() const
{
    MutexAutoLock lock(TableMutex());
    size_t total = 0;
    for (StackAllocator* entry : m_ThreadAllocators)
        if (entry != nullptr)
            total += entry->GetReservedMemorySize();
    return total;
}

size_t TLSAllocator::GetOverheadMemorySize() const
{
    MutexAutoLock lock(TableMutex());
    size_t total = 0;
    for (StackAllocator* entry : m_ThreadAllocators)
        if (entry != nullptr)
            total += entry->GetOverheadMemorySize();
    return total;
}

StackAllocator*& TLSAllocator::NextAttached(StackAllocator* allocator)
{
    return allocator->m_NextAttached;
}
