#pragma once

#include "Runtime/memory/Allocation.h"

#include <cstddef>
#include <new>
#include <type_traits>

// A temporary array of a fixed element count for one scope: inside the object (on the
// caller's stack) when its elements take fewer than kStackBytes bytes, otherwise one
// TempAlloc block. Elements are default-constructed and never destroyed, so T must be
// trivially destructible. Its start is aligned to kAlignment bytes in both forms. When
// the TempAlloc block cannot be had the out-of-memory report is made and the array is empty (size 0).
template<typename T, size_t kStackBytes = 2000, size_t kAlignment = alignof(T)>
class StackOrTempArray
{
    static_assert(std::is_trivially_destructible<T>::value, "elements are never destroyed");
    static_assert(kAlignment >= alignof(T) && (kAlignment & (kAlignment - 1)) == 0, "alignment is a power of two of at least T's");

public:
    explicit StackOrTempArray(size_t count)
    {
        // count * sizeof(T) < kStackBytes, without the product's overflow.
        if (count < (kStackBytes + sizeof(T) - 1) / sizeof(T))
        {
            m_Data = reinterpret_cast<T*>(m_Stack);
        }
        else
        {
            m_Data = count <= size_t(-1) / sizeof(T)
                ? static_cast<T*>(MallocWithLabel(count * sizeof(T), kAlignment, kMemTempAlloc))
                : nullptr;
            m_OnHeap = m_Data != nullptr;
            if (m_Data == nullptr)
                count = 0;
        }
        m_Count = count;
        for (size_t i = 0; i < count; ++i)
            new (m_Data + i) T();
    }
    ~StackOrTempArray()
    {
        if (m_OnHeap)
            FreeWithLabel(m_Data, kMemTempAlloc);
    }
    StackOrTempArray(const StackOrTempArray&) = delete;
    StackOrTempArray& operator=(const StackOrTempArray&) = delete;

    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    size_t size() const { return m_Count; }
    T& operator[](size_t i) { return m_Data[i]; }
    const T& operator[](size_t i) const { return m_Data[i]; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Count; }
    // Whether the elements live inside the object rather than in a TempAlloc block.
    bool IsOnStack() const { return !m_OnHeap; }

private:
    alignas(kAlignment) unsigned char m_Stack[kStackBytes];
    T* m_Data = nullptr;
    size_t m_Count = 0;
    bool m_OnHeap = false;
};
