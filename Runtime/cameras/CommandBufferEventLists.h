#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class CommandBuffer;

// The command buffers attached to a camera, one list per camera event, in the order
// they were added. Each entry holds a reference to its buffer. Executing an
// event runs nothing until command buffers can record work; every list starts empty.
// Main thread only.
class CommandBufferEventLists
{
public:
    static constexpr int32_t kCameraEventCount = 25;

    explicit CommandBufferEventLists(int32_t eventCount = kCameraEventCount, MemoryLabel label = kMemRenderer);
    ~CommandBufferEventLists() { ClearAll(); }
    CommandBufferEventLists(const CommandBufferEventLists&) = delete;
    CommandBufferEventLists& operator=(const CommandBufferEventLists&) = delete;

    int32_t GetEventCount() const { return m_EventCount; }
    static bool IsValidCameraEvent(int32_t event) { return event >= 0 && event < kCameraEventCount; }

    // Out-of-range events are ignored (or count 0 and give null). Adding takes a
    // reference to the buffer.
    void AddCommandBuffer(int32_t event, CommandBuffer* buffer);
    // Removes every occurrence of the buffer from the event's list, releasing one
    // reference each.
    void RemoveCommandBuffer(int32_t event, CommandBuffer* buffer);
    void ClearEvent(int32_t event);
    void ClearAll();
    int32_t GetCommandBufferCount(int32_t event) const;
    int32_t GetTotalCommandBufferCount() const;
    CommandBuffer* GetCommandBuffer(int32_t event, int32_t index) const;
    // Runs the event's buffers against the property sheet and render-node queue given.
    void ExecuteEvent(int32_t event, int32_t mask, void* propertySheet, void* renderNodeQueue) const;
    void CopyFrom(const CommandBufferEventLists& other);

private:
    bool IsValidEvent(int32_t event) const { return event >= 0 && event < m_EventCount; }

    int32_t m_EventCount;
    dynamic_array<dynamic_array<CommandBuffer*>> m_Lists;
};
