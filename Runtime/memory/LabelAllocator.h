#pragma once

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>

// A standard-library allocator whose blocks carry a fixed memory label, for the
// nodes of maps and sets and the storage of standard containers. Stateless: any
// two compare equal. A failed allocation is reported by NewWithLabel and does not
// return.
template<typename T, MemoryLabel Label>
struct LabelAllocator
{
    typedef T value_type;
    template<typename U>
    struct rebind
    {
        typedef LabelAllocator<U, Label> other;
    };

    LabelAllocator() = default;
    template<typename U>
    LabelAllocator(const LabelAllocator<U, Label>&)
    {
    }

    T* allocate(size_t count) { return static_cast<T*>(NewWithLabel(count * sizeof(T), Label, alignof(T) > 16 ? alignof(T) : 16)); }
    void deallocate(T* pointer, size_t) { FreeWithLabel(pointer, Label); }

    template<typename U>
    bool operator==(const LabelAllocator<U, Label>&) const
    {
        return true;
    }
    template<typename U>
    bool operator!=(const LabelAllocator<U, Label>&) const
    {
        return false;
    }
};

// The same with the label chosen at run time, for containers of an owner that is
// given its label; two allocators compare equal when their labels do.
template<typename T>
struct RuntimeLabelAllocator
{
    typedef T value_type;
    template<typename U>
    struct rebind
    {
        typedef RuntimeLabelAllocator<U> other;
    };

    explicit RuntimeLabelAllocator(MemoryLabel label) : m_Label(label) {}
    template<typename U>
    RuntimeLabelAllocator(const RuntimeLabelAllocator<U>& other) : m_Label(other.GetLabel())
    {
    }

    T* allocate(size_t count) { return static_cast<T*>(NewWithLabel(count * sizeof(T), m_Label, alignof(T) > 16 ? alignof(T) : 16)); }
    void deallocate(T* pointer, size_t) { FreeWithLabel(pointer, m_Label); }
    MemoryLabel GetLabel() const { return m_Label; }

    template<typename U>
    bool operator==(const RuntimeLabelAllocator<U>& other) const
    {
        return m_Label == other.GetLabel();
    }
    template<typename U>
    bool operator!=(const RuntimeLabelAllocator<U>& other) const
    {
        return m_Label != other.GetLabel();
    }

private:
    MemoryLabel m_Label;
};
