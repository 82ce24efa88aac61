/*
 * Keeps the pending events in raw memory blocks and owns the one global queue, which is built at
 * startup and destroyed at cleanup. An event lives at slot m_Front plus its index: slot /
 * kBlockSize picks the block, slot % kBlockSize the place in it. Push constructs events in place
 * and the pop methods destroy them, so only the slots from m_Front up to m_Front + m_Count hold
 * live objects.
 */
#include "Runtime/input/InputEventQueue.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <new>

namespace
{
InputEvent* NewBlock()
{
    return static_cast<InputEvent*>(NewWithLabel(sizeof(InputEvent) * InputEventQueue::kBlockSize, kMemInput, 16, __FILE__, __LINE__));
}

void FreeBlock(InputEvent* block)
{
    FreeWithLabel(block, kMemInput);
}

InputEventQueue* s_Queue = nullptr;

void CreateQueue(void*)
{
    void* memory = NewWithLabel(sizeof(InputEventQueue), kMemInput, 16, __FILE__, __LINE__);
    s_Queue = new (memory) InputEventQueue();
}

void DestroyQueue(void*)
{
    if (s_Queue == nullptr)
        return;
    s_Queue->~InputEventQueue();
    FreeWithLabel(s_Queue, kMemInput);
    s_Queue = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterQueue(CreateQueue, DestroyQueue);
} // namespace

InputEventQueue::~InputEventQueue()
{
    Clear();
    for (InputEvent* block : m_Blocks)
        FreeBlock(block);
}

void InputEventQueue::Push(const InputEvent& event)
{
    if (event.type == InputEvent::kIgnore || event.type == InputEvent::kMouseEnterWindow)
        return;
    // With m_Front 6 and two events the next slot is 8, just past a single block, so a second
    // block is added first.
    const size_t slot = m_Front + m_Count;
    if (slot == m_Blocks.size() * kBlockSize)
        m_Blocks.push_back(NewBlock());
    new (&m_Blocks[slot / kBlockSize][slot % kBlockSize]) InputEvent(event);
    ++m_Count;
}

bool InputEventQueue::PopFront(InputEvent& out)
{
    if (m_Count == 0)
        return false;
    InputEvent& front = m_Blocks[0][m_Front];
    out = front;
    front.~InputEvent();
    --m_Count;
    // Slots count from the first block, so once it is freed m_Front must restart at 0.
    if (++m_Front == kBlockSize)
    {
        FreeBlock(m_Blocks[0]);
        m_Blocks.erase(m_Blocks.begin());
        m_Front = 0;
    }
    return true;
}

// Needs at least one event; both callers make sure of that.
void InputEventQueue::PopBack()
{
    const size_t slot = m_Front + m_Count - 1;
    m_Blocks[slot / kBlockSize][slot % kBlockSize].~InputEvent();
    --m_Count;
    if (slot % kBlockSize == 0 && m_Blocks.size() > 1)
    {
        FreeBlock(m_Blocks.back());
        m_Blocks.pop_back();
    }
}

InputEvent& InputEventQueue::At(size_t index)
{
    const size_t slot = m_Front + index;
    return m_Blocks[slot / kBlockSize][slot % kBlockSize];
}

void InputEventQueue::EraseAt(size_t index)
{
    if (index >= m_Count)
        return;
    // Shifts the shorter side: of 10 events, erasing index 2 moves two events back, erasing index
    // 7 moves two forward.
    if (index < m_Count / 2)
    {
        for (size_t i = index; i > 0; --i)
            At(i) = At(i - 1);
        InputEvent discarded;
        PopFront(discarded);
    }
    else
    {
        for (size_t i = index; i + 1 < m_Count; ++i)
            At(i) = At(i + 1);
        PopBack();
    }
}

InputEvent* InputEventQueue::FindLastForDisplay(int32_t display)
{
    for (size_t i = m_Count; i > 0; --i)
    {
        if (At(i - 1).displayIndex == display)
            return &At(i - 1);
    }
    return nullptr;
}

void InputEventQueue::Clear()
{
    while (m_Count > 0)
        PopBack();
    while (m_Blocks.size() > 1)
    {
        FreeBlock(m_Blocks.back());
        m_Blocks.pop_back();
    }
    m_Front = 0;
}

InputEventQueue& GetInputEventQueue()
{
    return *s_Queue;
}
