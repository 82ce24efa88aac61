#pragma once

// The animation tests' allocator that runs dry: it counts the blocks still out and
// refuses every request past its budget, so a test can show that a refused allocation
// leaves nothing behind.

#include "Modules/animation/RuntimeAllocators.h"

#include <cstddef>

namespace animtest
{
class BudgetAllocator final : public RuntimeAllocator
{
public:
    explicit BudgetAllocator(int budget = 1 << 20) : m_Budget(budget) {}
    void* Allocate(size_t size, size_t alignment) override
    {
        if (m_Budget-- <= 0)
            return nullptr;
        ++live;
        return m_Heap.Allocate(size, alignment);
    }
    void Deallocate(void* pointer) override
    {
        if (pointer == nullptr)
            return;
        --live;
        m_Heap.Deallocate(pointer);
    }
    int live = 0;

private:
    int m_Budget;
    HeapRuntimeAllocator m_Heap{kMemAnimation};
};
} // namespace animtest
