/*
 * Places a stack object in memory labelled kMemThread and returns it there.
 */
#include "Runtime/memory/locks/AtomicStack.h"

#include "Runtime/memory/Allocation.h"

#include <new>

AtomicStack* CreateAtomicStack()
{
    // The 16-byte compare-and-swap faults on a pair not aligned to 16.
    void* memory = NewWithLabel(sizeof(AtomicStack), kMemThread, 16, "", __LINE__);
    if (memory == nullptr)
        return nullptr;
    AtomicStack* stack = new (memory) AtomicStack();
    stack->Reset();
    return stack;
}

void DestroyAtomicStack(AtomicStack* stack)
{
    if (stack == nullptr)
        return;
    stack->~AtomicStack();
    FreeWithLabel(stack, kMemThread);
}
