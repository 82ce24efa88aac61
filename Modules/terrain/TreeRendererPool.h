#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// The memory of a tree renderer's per-instance renderer objects: blocks of 8192 bytes
// (larger for a larger request) handed out in order and never returned piecewise.
// Objects are destroyed in place; Clear keeps the first block, rewound, and frees the
// others. Main thread.
class TreeRendererPool
{
public:
    static constexpr size_t kBlockSize = 8192;

    explicit TreeRendererPool(MemoryLabel label = kMemTerrain) : m_Label(label) {}
    ~TreeRendererPool();
    TreeRendererPool(const TreeRendererPool&) = delete;
    TreeRendererPool& operator=(const TreeRendererPool&) = delete;

    void* Allocate(size_t bytes, size_t alignment);
    void Clear();

    template<class T, class... Args>
    T* Create(Args&&... args)
    {
        return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }
    template<class T>
    static void Destroy(T* object)
    {
        if (object != nullptr)
            object->~T();
    }

    size_t GetBlockCount() const;

private:
    struct Block
    {
        Block* next;
        uint8_t* base;
        size_t current;
        size_t size;
    };
    Block* m_First = nullptr;
    Block* m_Last = nullptr;
    MemoryLabel m_Label;
};
