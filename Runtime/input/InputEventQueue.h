#pragma once

#include "Runtime/input/InputEvent.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>

// The process-wide queue of pending immediate-mode input events, oldest first. Events
// live in blocks of 8 reached through a map of block pointers, so the queue grows and
// shrinks at both ends without moving events. Main thread only.
class InputEventQueue
{
public:
    static constexpr size_t kBlockSize = 8;

    InputEventQueue() = default;
    InputEventQueue(const InputEventQueue&) = delete;
    InputEventQueue& operator=(const InputEventQueue&) = delete;
    ~InputEventQueue();

    // Drops kIgnore and kMouseEnterWindow events.
    void Push(const InputEvent& event);
    // False (the out event untouched) when empty.
    bool PopFront(InputEvent& out);
    size_t Count() const { return m_Count; }
    // Index from the front; below Count().
    InputEvent& At(size_t index);
    void EraseAt(size_t index);
    // The newest event of the display, or null.
    InputEvent* FindLastForDisplay(int32_t display);
    // Destroys every event and frees every block but the front one.
    void Clear();
    size_t BlockCount() const { return m_Blocks.size(); }

private:
    void PopBack();

    dynamic_array<InputEvent*> m_Blocks;
    size_t m_Front = 0; // index of the front event in the first block
    size_t m_Count = 0;
};

InputEventQueue& GetInputEventQueue();
