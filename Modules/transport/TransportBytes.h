#pragma once

#include "Modules/transport/TransportLinearAllocator.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// The bytes of one transport message held for a while (an event's payload, a
// web-socket frame): either in memory of one of the host manager's message
// allocators, or in a heap buffer (a pooled one, or any when there is no
// allocator). They offer the few vector operations their users need; a copy is a
// plain heap copy, a move hands the memory over.
namespace qnet
{
class TransportBytes
{
public:
    typedef uint8_t value_type;
    typedef const uint8_t* const_iterator;
    typedef const uint8_t* iterator;

    TransportBytes() = default;
    TransportBytes(const TransportBytes& other) { m_Heap.assign(other.begin(), other.end()); }
    TransportBytes(TransportBytes&& other) noexcept { TakeFrom(other); }
    TransportBytes& operator=(const TransportBytes& other)
    {
        if (this != &other)
        {
            dynamic_array<uint8_t> copy(kMemQnet);
            copy.assign(other.begin(), other.end());
            ReleaseBlock();
            m_Heap = std::move(copy);
        }
        return *this;
    }
    TransportBytes& operator=(TransportBytes&& other) noexcept
    {
        if (this != &other)
        {
            ReleaseBlock();
            TakeFrom(other);
        }
        return *this;
    }
    ~TransportBytes() { ReleaseBlock(); }

    // Room for 'length' bytes from the allocator (the heap when it is null or
    // cannot give them): the start of the room, for the caller to fill.
    uint8_t* Allocate(TransportLinearAllocator* allocator, size_t length)
    {
        ReleaseBlock();
        m_Heap.clear();
        if (allocator != nullptr && length > 0)
        {
            if (void* memory = allocator->Allocate(length, 1))
            {
                m_Block = static_cast<uint8_t*>(memory);
                m_BlockSize = length;
                m_Allocator = allocator;
                return m_Block;
            }
        }
        m_Heap.resize_initialized(length);
        return m_Heap.data();
    }
    // Heap contents; a pooled buffer handed in keeps its storage.
    void assign(const uint8_t* first, const uint8_t* last)
    {
        ReleaseBlock();
        m_Heap.assign(first, last);
    }
    void Adopt(dynamic_array<uint8_t>&& buffer)
    {
        ReleaseBlock();
        m_Heap = std::move(buffer);
    }
    // The heap buffer, for its pool; empty when the bytes lie in an allocator's memory.
    dynamic_array<uint8_t> TakeHeapBuffer() { return std::move(m_Heap); }
    bool IsInAllocator() const { return m_Block != nullptr; }
    // The allocator's memory goes back and the bytes move to the heap (before the
    // allocator goes away).
    void MoveToHeap()
    {
        if (m_Block == nullptr)
            return;
        dynamic_array<uint8_t> copy(kMemQnet);
        copy.assign(m_Block, m_Block + m_BlockSize);
        ReleaseBlock();
        m_Heap = std::move(copy);
    }
    void clear()
    {
        ReleaseBlock();
        m_Heap.clear();
    }

    const uint8_t* data() const { return m_Block != nullptr ? m_Block : m_Heap.data(); }
    uint8_t* data() { return m_Block != nullptr ? m_Block : m_Heap.data(); }
    size_t size() const { return m_Block != nullptr ? m_BlockSize : m_Heap.size(); }
    bool empty() const { return size() == 0; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size(); }
    uint8_t operator[](size_t index) const { return data()[index]; }

    friend bool operator==(const TransportBytes& a, const std::vector<uint8_t>& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const std::vector<uint8_t>& a, const TransportBytes& b) { return b == a; }
    friend bool operator==(const TransportBytes& a, const TransportBytes& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    void ReleaseBlock()
    {
        if (m_Block != nullptr)
            m_Allocator->Deallocate(m_Block);
        m_Block = nullptr;
        m_BlockSize = 0;
        m_Allocator = nullptr;
    }
    void TakeFrom(TransportBytes& other)
    {
        m_Heap = std::move(other.m_Heap);
        m_Block = other.m_Block;
        m_BlockSize = other.m_BlockSize;
        m_Allocator = other.m_Allocator;
        other.m_Block = nullptr;
        other.m_BlockSize = 0;
        other.m_Allocator = nullptr;
    }

    dynamic_array<uint8_t> m_Heap{kMemQnet};
    uint8_t* m_Block = nullptr;
    size_t m_BlockSize = 0;
    TransportLinearAllocator* m_Allocator = nullptr;
};

// A standard-library allocator over a TransportLinearAllocator (the heap without
// one), for the containers of event records.
template<typename T>
struct TransportRecordAllocator
{
    typedef T value_type;
    typedef std::true_type propagate_on_container_move_assignment;
    typedef std::true_type propagate_on_container_copy_assignment;
    typedef std::true_type propagate_on_container_swap;

    TransportRecordAllocator() = default;
    explicit TransportRecordAllocator(TransportLinearAllocator* allocator) : linear(allocator) {}
    template<typename U>
    TransportRecordAllocator(const TransportRecordAllocator<U>& other) : linear(other.linear)
    {
    }

    T* allocate(size_t count)
    {
        if (linear != nullptr)
        {
            if (void* memory = linear->Allocate(count * sizeof(T), alignof(T)))
                return static_cast<T*>(memory);
            throw std::bad_alloc();
        }
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* pointer, size_t count)
    {
        if (linear != nullptr)
            linear->Deallocate(pointer);
        else
            std::allocator<T>().deallocate(pointer, count);
    }
    template<typename U>
    bool operator==(const TransportRecordAllocator<U>& other) const
    {
        return linear == other.linear;
    }
    template<typename U>
    bool operator!=(const TransportRecordAllocator<U>& other) const
    {
        return linear != other.linear;
    }

    TransportLinearAllocator* linear = nullptr;
};
} // namespace qnet
