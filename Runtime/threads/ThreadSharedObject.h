#pragma once

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"

#include <atomic>
#include <cstdint>

// A heap object several threads hold by reference: it carries the label it was
// allocated with and an atomic count that starts at 1. The holder whose Release takes
// the count to 0 runs the virtual destructor and frees the memory under that label,
// on whichever thread it is.
//
// How to use it: derive, allocate with MallocWithLabel (or NewWithLabel) under the
// label given to the constructor, and never delete directly.
class ThreadSharedObject
{
public:
    explicit ThreadSharedObject(MemoryLabel label) : m_Label(label) {}
    ThreadSharedObject(const ThreadSharedObject&) = delete;
    ThreadSharedObject& operator=(const ThreadSharedObject&) = delete;

    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        const MemoryLabel label = m_Label;
        ThreadSharedObject* self = const_cast<ThreadSharedObject*>(this);
        self->~ThreadSharedObject();
        FreeWithLabel(self, label);
    }
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemoryLabel GetMemoryLabel() const { return m_Label; }

protected:
    virtual ~ThreadSharedObject() = default;

private:
    MemoryLabel m_Label;
    mutable std::atomic<int32_t> m_RefCount{1};
};
