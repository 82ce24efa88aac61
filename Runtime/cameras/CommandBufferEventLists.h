#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class CommandBuffer;
class RenderNodeQueue;
struct ShaderPassContext;

// The command buffers attached to an owner's rendering events (cameras 25, light data
// 6), one list per event in the order they were added, with a flag word per entry.
// Each entry holds a reference to its buffer; a buffer may be listed several times.
// Events outside 0..count-1 are ignored (counts 0, lists null). Main thread; only the
// buffers' reference counts are atomic.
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

    // Takes a reference to the buffer. Cameras add with every flag bit set; lights pass
    // the script's flags.
    void AddCommandBuffer(int32_t event, CommandBuffer* buffer, int32_t flags = -1);
    // Removes every occurrence of the buffer from the event's list with its flags,
    // keeping the order of the others and releasing one reference each.
    void RemoveCommandBuffer(int32_t event, CommandBuffer* buffer);
    void ClearEvent(int32_t event);
    void ClearAll();
    int32_t GetCommandBufferCount(int32_t event) const;
    int32_t GetTotalCommandBufferCount() const;
    CommandBuffer* GetCommandBuffer(int32_t event, int32_t index) const;
    int32_t GetFlags(int32_t event, int32_t index) const;
    // Runs, in order, the event's buffers whose flags share a bit with the mask, on the
    // graphics queue with nothing kept. Without a node queue one is made for the call.
    void ExecuteEvent(int32_t event, int32_t mask, ShaderPassContext& context, RenderNodeQueue* queue) const;
    // Drops what every buffer's executions acquired (their temporaries included): the
    // camera calls it when its render ends, so temporaries live through the render.
    void ReleaseAfterExecutionAll() const;
    // This object takes the source's buffer objects (its own lists must be empty) and
    // the source gets new copies of them in their place, so the owner being changed
    // keeps the buffers its script holds while the others sharing the source get
    // equal copies.
    void CopyFrom(CommandBufferEventLists& source);
    // This object lists the source's buffers as they are, each with a reference of its
    // own (its lists emptied first); the source is only read.
    void ShareFrom(const CommandBufferEventLists& source);

private:
    bool IsValidEvent(int32_t event) const { return event >= 0 && event < m_EventCount; }

    struct Entry
    {
        CommandBuffer* buffer;
        int32_t flags;
    };

    int32_t m_EventCount;
    dynamic_array<dynamic_array<Entry>> m_Lists;
};
