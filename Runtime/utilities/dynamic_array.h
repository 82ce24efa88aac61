#pragma once

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array_fwd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// The engine's growable array. It carries the memory label of its storage and can sit
// on memory it does not own (assign_external): such storage is never freed or
// reallocated; the first growth copies the elements into an owned block.
//
// Element types must be bitwise relocatable: growth, erase and insert move elements
// with plain memory copies, never with move constructors. Elements are constructed by
// copy or value-initialisation and destroyed when they leave the array; for trivial
// types those are block copies and fills, and destruction is nothing.
//
// Labels: a copy takes the label of its source, an assignment keeps the label of its
// target. Storage is allocated with the alignment of T, or with Align when one is
// given (a power of two at least as large): data that vector code reads four floats at
// a time, for example, asks for 16. The alignment is part of the type, so every
// allocation of the array, growth and copies included, keeps it.
//
// Not thread-safe: one writer at a time, or any number of readers.
template<typename T, size_t Align>
class dynamic_array
{
public:
    typedef T value_type;
    typedef T* iterator;
    typedef const T* const_iterator;
    typedef size_t size_type;

    // The alignment of the storage.
    static constexpr size_t GetAlignment() { return Align == 0 ? alignof(T) : Align; }

    explicit dynamic_array(MemoryLabel label = kMemDynamicArray)
        : m_Data(nullptr), m_Label(label), m_Size(0), m_Capacity(0)
    {
    }

    dynamic_array(size_t size, MemoryLabel label)
        : dynamic_array(label)
    {
        resize_initialized(size, true);
    }

    dynamic_array(size_t size, const T& value, MemoryLabel label)
        : dynamic_array(label)
    {
        resize_initialized(size, value, true);
    }

    dynamic_array(const dynamic_array& other)
        : dynamic_array(other.m_Label)
    {
        assign(other.begin(), other.end());
    }

    // A copy under another label.
    dynamic_array(const dynamic_array& other, MemoryLabel label)
        : dynamic_array(label)
    {
        assign(other.begin(), other.end());
    }

    // Takes over the storage (owned or not) and the label; other is left empty.
    dynamic_array(dynamic_array&& other) noexcept
        : m_Data(other.m_Data), m_Label(other.m_Label), m_Size(other.m_Size), m_Capacity(other.m_Capacity)
    {
        other.m_Data = nullptr;
        other.m_Size = 0;
        other.m_Capacity = 0;
    }

    ~dynamic_array() { Deallocate(); }

    dynamic_array& operator=(const dynamic_array& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }

    // Takes over the storage when the labels match or the storage is not owned;
    // otherwise the elements are relocated into storage under this array's label.
    dynamic_array& operator=(dynamic_array&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (other.owns_data() && other.m_Data != nullptr && other.m_Label != m_Label)
        {
            clear();
            reserve(other.m_Size);
            RelocateElements(m_Data, other.m_Data, other.m_Size);
            m_Size = other.m_Size;
            other.m_Size = 0;
            other.Deallocate();
            return *this;
        }
        Deallocate();
        m_Data = other.m_Data;
        m_Size = other.m_Size;
        m_Capacity = other.m_Capacity;
        other.m_Data = nullptr;
        other.m_Size = 0;
        other.m_Capacity = 0;
        return *this;
    }

    size_t size() const { return m_Size; }
    // Elements the storage holds (the ownership bit masked off).
    size_t capacity() const { return m_Capacity & kCapacityMask; }
    bool empty() const { return m_Size == 0; }
    bool owns_data() const { return (m_Capacity & kNotOwnedBit) == 0; }
    MemoryLabel get_memory_label() const { return m_Label; }

    // Changes the label; owned storage is moved into a block under the new label.
    void set_memory_label(MemoryLabel label)
    {
        if (label == m_Label)
            return;
        if (m_Data == nullptr || !owns_data())
        {
            m_Label = label;
            return;
        }
        T* block = Allocate(capacity(), label);
        RelocateElements(block, m_Data, m_Size);
        FreeWithLabel(m_Data, m_Label);
        m_Data = block;
        m_Label = label;
    }

    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }
    T& operator[](size_t index) { return m_Data[index]; }
    const T& operator[](size_t index) const { return m_Data[index]; }
    T& front() { return m_Data[0]; }
    const T& front() const { return m_Data[0]; }
    T& back() { return m_Data[m_Size - 1]; }
    const T& back() const { return m_Data[m_Size - 1]; }

    void push_back(const T& value)
    {
        if (m_Size + 1 > capacity())
        {
            // The value may be an element of this array; find it again after growth.
            const T* first = m_Data;
            const bool inside = &value >= first && &value < first + m_Size;
            const size_t index = inside ? size_t(&value - first) : 0;
            Grow();
            new (m_Data + m_Size) T(inside ? m_Data[index] : value);
        }
        else
        {
            new (m_Data + m_Size) T(value);
        }
        ++m_Size;
    }

    void push_back(T&& value) { emplace_back(std::move(value)); }

    template<typename... Args>
    T& emplace_back(Args&&... args)
    {
        if (m_Size + 1 > capacity())
        {
            // The arguments may refer to elements: build the element before growing,
            // then relocate it.
            alignas(T) unsigned char staging[sizeof(T)];
            new (staging) T(std::forward<Args>(args)...);
            Grow();
            memcpy(static_cast<void*>(m_Data + m_Size), staging, sizeof(T));
        }
        else
        {
            new (m_Data + m_Size) T(std::forward<Args>(args)...);
        }
        return m_Data[m_Size++];
    }

    void pop_back()
    {
        --m_Size;
        m_Data[m_Size].~T();
    }

    // Destroys the elements and keeps the storage.
    void clear()
    {
        DestroyElements(m_Data, m_Size);
        m_Size = 0;
    }

    // Doubles the capacity (at least 1) of an array of 4-byte elements, copying out of
    // storage the array does not own.
    void Grow4()
    {
        static_assert(sizeof(T) == 4, "4-byte elements");
        Grow();
    }

    // Nothing when the capacity suffices (not-owned storage that is large enough stays
    // not owned); otherwise the storage becomes exactly the requested capacity.
    void reserve(size_t newCapacity)
    {
        if (newCapacity <= capacity())
            return;
        SetCapacity(newCapacity);
    }

    // Grows to the size itself when exact is set or the size is at least twice the
    // capacity, else to twice the capacity. New elements are value-initialised (zero
    // for numbers and pointers).
    void resize_initialized(size_t newSize, bool exact = false)
    {
        GrowForResize(newSize, exact);
        if constexpr (std::is_trivially_default_constructible_v<T>)
        {
            if (newSize > m_Size)
                memset(static_cast<void*>(m_Data + m_Size), 0, (newSize - m_Size) * sizeof(T));
        }
        else
        {
            for (size_t i = m_Size; i < newSize; ++i)
                new (m_Data + i) T();
        }
        DestroyElements(m_Data + newSize, m_Size > newSize ? m_Size - newSize : 0);
        m_Size = newSize;
    }

    void resize_initialized(size_t newSize, const T& value, bool exact = false)
    {
        if (newSize > m_Size && &value >= m_Data && &value < m_Data + m_Size)
        {
            const T copy(value);
            resize_initialized(newSize, copy, exact);
            return;
        }
        GrowForResize(newSize, exact);
        for (size_t i = m_Size; i < newSize; ++i)
            new (m_Data + i) T(value);
        DestroyElements(m_Data + newSize, m_Size > newSize ? m_Size - newSize : 0);
        m_Size = newSize;
    }

    // As resize_initialized, but new elements are left unconstructed: meant for
    // trivially constructible types that the caller fills right away.
    void resize_uninitialized(size_t newSize, bool exact = false)
    {
        GrowForResize(newSize, exact);
        DestroyElements(m_Data + newSize, m_Size > newSize ? m_Size - newSize : 0);
        m_Size = newSize;
    }

    // The byte writer callback of the image encoders (user pointer = the array): appends
    // count bytes; a full array grows to the larger of size + count and one and a half
    // times its capacity (storage it does not own is copied into a block under its label).
    static void AppendBytes(void* userArray, const void* bytes, size_t count)
    {
        static_assert(sizeof(T) == 1, "AppendBytes appends to byte arrays");
        if (count == 0)
            return;
        dynamic_array& array = *static_cast<dynamic_array*>(userArray);
        const size_t size = array.m_Size;
        if (size + count > array.capacity())
        {
            const size_t grown = array.capacity() + array.capacity() / 2;
            array.reserve(size + count > grown ? size + count : grown);
        }
        memcpy(array.m_Data + size, bytes, count);
        array.m_Size = size + count;
    }

    // Replaces the contents by copies of [first, last), which may lie in this array.
    void assign(const T* first, const T* last)
    {
        const size_t count = size_t(last - first);
        if (first >= m_Data && first < m_Data + m_Size)
        {
            dynamic_array copy(m_Label);
            copy.assign(first, last);
            swap(copy);
            return;
        }
        clear();
        reserve(count);
        CopyConstruct(m_Data, first, count);
        m_Size = count;
    }

    // Binds the array to memory it does not own, holding size live elements in room
    // for capacity. The previous contents are released first.
    void assign_external(T* data, size_t size, size_t capacity)
    {
        Deallocate();
        m_Data = data;
        m_Size = size;
        m_Capacity = (capacity & kCapacityMask) | kNotOwnedBit;
    }
    void assign_external(T* first, T* last) { assign_external(first, size_t(last - first), size_t(last - first)); }

    iterator erase(iterator position) { return erase(position, position + 1); }

    iterator erase(iterator first, iterator last)
    {
        const size_t count = size_t(last - first);
        if (count == 0)
            return first;
        DestroyElements(first, count);
        RelocateElements(first, last, size_t(end() - last));
        m_Size -= count;
        return first;
    }

    iterator insert(iterator position, const T& value) { return insert(position, size_t(1), value); }

    iterator insert(iterator position, size_t count, const T& value)
    {
        if (&value >= m_Data && &value < m_Data + m_Size)
        {
            const T copy(value);
            return insert(position, count, copy);
        }
        const size_t index = size_t(position - m_Data);
        OpenGap(index, count);
        for (size_t i = 0; i < count; ++i)
            new (m_Data + index + i) T(value);
        return m_Data + index;
    }

    iterator insert(iterator position, const T* first, const T* last)
    {
        const size_t index = size_t(position - m_Data);
        const size_t count = size_t(last - first);
        if (count != 0 && first >= m_Data && first < m_Data + m_Size)
        {
            dynamic_array copy(m_Label);
            copy.assign(first, last);
            return insert(m_Data + index, copy.begin(), copy.end());
        }
        OpenGap(index, count);
        CopyConstruct(m_Data + index, first, count);
        return m_Data + index;
    }

    // Shrinks owned storage to the size; not-owned storage is left as it is.
    void shrink_to_fit()
    {
        if (!owns_data() || capacity() == m_Size)
            return;
        if (m_Size == 0)
        {
            Deallocate();
            return;
        }
        SetCapacity(m_Size);
    }

    // Exchanges everything, labels included.
    void swap(dynamic_array& other) noexcept
    {
        std::swap(m_Data, other.m_Data);
        std::swap(m_Label, other.m_Label);
        std::swap(m_Size, other.m_Size);
        std::swap(m_Capacity, other.m_Capacity);
    }

    // Destroys the elements, frees owned storage and leaves the array empty without
    // storage; not-owned storage is left alone.
    void Deallocate()
    {
        DestroyElements(m_Data, m_Size);
        if (m_Data != nullptr && owns_data())
            FreeWithLabel(m_Data, m_Label);
        m_Data = nullptr;
        m_Size = 0;
        m_Capacity = 0;
    }

private:
    static constexpr size_t kNotOwnedBit = size_t(1) << 63;
    static constexpr size_t kCapacityMask = ~kNotOwnedBit;

    static T* Allocate(size_t count, MemoryLabel label)
    {
        static_assert((GetAlignment() & (GetAlignment() - 1)) == 0 && GetAlignment() >= alignof(T), "a power of two, at least the alignment of T");
        return static_cast<T*>(MallocWithLabel(count * sizeof(T), GetAlignment(), label, 0, "", 0));
    }

    static void DestroyElements(T* first, size_t count)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
        {
            for (size_t i = 0; i < count; ++i)
                first[i].~T();
        }
        else
        {
            (void)first;
            (void)count;
        }
    }

    // Copies count elements into raw storage that does not overlap the source.
    static void CopyConstruct(T* destination, const T* source, size_t count)
    {
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            if (count != 0)
                memcpy(static_cast<void*>(destination), static_cast<const void*>(source), count * sizeof(T));
        }
        else
        {
            for (size_t i = 0; i < count; ++i)
                new (destination + i) T(source[i]);
        }
    }

    static void RelocateElements(T* destination, const T* source, size_t count)
    {
        if (count != 0)
            memmove(static_cast<void*>(destination), static_cast<const void*>(source), count * sizeof(T));
    }

    // Doubles the capacity, or makes it 1 from 0.
    void Grow()
    {
        const size_t oldCapacity = capacity();
        SetCapacity(oldCapacity == 0 ? 1 : oldCapacity * 2);
    }

    void GrowForResize(size_t newSize, bool exact)
    {
        const size_t oldCapacity = capacity();
        if (newSize <= oldCapacity)
            return;
        SetCapacity(exact || newSize >= 2 * oldCapacity ? newSize : 2 * oldCapacity);
    }

    // Owned storage is reallocated; not-owned storage is copied into a new owned
    // block and left alone.
    void SetCapacity(size_t newCapacity)
    {
        if (owns_data())
        {
            m_Data = static_cast<T*>(ReallocWithLabel(m_Data, newCapacity * sizeof(T), GetAlignment(), m_Label, 0, "", 0));
        }
        else
        {
            T* block = Allocate(newCapacity, m_Label);
            RelocateElements(block, m_Data, m_Size);
            m_Data = block;
        }
        m_Capacity = newCapacity;
    }

    // Makes room for count elements at index, growing by doubling when needed.
    void OpenGap(size_t index, size_t count)
    {
        if (count == 0)
            return;
        const size_t needed = m_Size + count;
        if (needed > capacity())
        {
            const size_t doubled = capacity() * 2;
            SetCapacity(needed > doubled ? needed : doubled);
        }
        RelocateElements(m_Data + index + count, m_Data + index, m_Size - index);
        m_Size = needed;
    }

    T* m_Data;
    MemoryLabel m_Label;
    size_t m_Size;
    size_t m_Capacity;
};
