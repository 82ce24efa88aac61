#pragma once

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>

// Allocator for the standard containers: every block the container takes comes from
// the engine's allocators under the allocator's memory label, so the container's
// memory shows under what it is for. Copies and rebound copies keep the label; two
// allocators are equal, and free each other's blocks, when their labels are.
template<typename T>
class LabelledAllocator
{
public:
    typedef T value_type;

    explicit LabelledAllocator(MemoryLabel label) noexcept : m_Label(label) {}
    template<typename U>
    LabelledAllocator(const LabelledAllocator<U>& other) noexcept : m_Label(other.GetLabel())
    {
    }

    T* allocate(size_t count) { return static_cast<T*>(MallocWithLabel(count * sizeof(T), alignof(T), m_Label, 0, __FILE__, __LINE__)); }
    void deallocate(T* pointer, size_t) noexcept { FreeWithLabel(pointer, m_Label); }

    MemoryLabel GetLabel() const noexcept { return m_Label; }

    template<typename U>
    bool operator==(const LabelledAllocator<U>& other) const noexcept
    {
        return m_Label == other.GetLabel();
    }

private:
    MemoryLabel m_Label;
};

// The same with the label fixed by the type, for containers made without an allocator
// argument (members default-constructed, values a reader creates).
template<typename T, MemoryLabel Label>
class FixedLabelAllocator : public LabelledAllocator<T>
{
public:
    template<typename U>
    struct rebind
    {
        typedef FixedLabelAllocator<U, Label> other;
    };

    FixedLabelAllocator() noexcept : LabelledAllocator<T>(Label) {}
    template<typename U>
    FixedLabelAllocator(const FixedLabelAllocator<U, Label>&) noexcept : LabelledAllocator<T>(Label)
    {
    }
};
