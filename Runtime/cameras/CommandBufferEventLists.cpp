#include "Runtime/cameras/CommandBufferEventLists.h"

#include "Runtime/cameras/CommandBuffer.h"

#include <algorithm>

CommandBufferEventLists::CommandBufferEventLists(int32_t eventCount, MemoryLabel label)
    : m_EventCount(eventCount)
    , m_Lists(label)
{
    m_Lists.reserve(size_t(eventCount));
    for (int32_t i = 0; i < eventCount; ++i)
        m_Lists.emplace_back(label);
}

void CommandBufferEventLists::AddCommandBuffer(int32_t event, CommandBuffer* buffer)
{
    if (!IsValidEvent(event) || buffer == nullptr)
        return;
    buffer->Retain();
    m_Lists[size_t(event)].push_back(buffer);
}

void CommandBufferEventLists::RemoveCommandBuffer(int32_t event, CommandBuffer* buffer)
{
    if (!IsValidEvent(event))
        return;
    dynamic_array<CommandBuffer*>& list = m_Lists[size_t(event)];
    const auto removed = std::remove(list.begin(), list.end(), buffer);
    const size_t count = size_t(list.end() - removed);
    list.erase(removed, list.end());
    for (size_t i = 0; i < count; ++i)
        buffer->Release();
}

void CommandBufferEventLists::ClearEvent(int32_t event)
{
    if (!IsValidEvent(event))
        return;
    // Taken out first: the last release destroys a buffer, and nothing may see it listed then.
    dynamic_array<CommandBuffer*> released(std::move(m_Lists[size_t(event)]));
    m_Lists[size_t(event)].clear();
    for (CommandBuffer* buffer : released)
        buffer->Release();
}

void CommandBufferEventLists::ClearAll()
{
    for (int32_t event = 0; event < m_EventCount; ++event)
        ClearEvent(event);
}

int32_t CommandBufferEventLists::GetCommandBufferCount(int32_t event) const
{
    return IsValidEvent(event) ? int32_t(m_Lists[size_t(event)].size()) : 0;
}

int32_t CommandBufferEventLists::GetTotalCommandBufferCount() const
{
    size_t total = 0;
    for (const dynamic_array<CommandBuffer*>& list : m_Lists)
        total += list.size();
    return int32_t(total);
}

CommandBuffer* CommandBufferEventLists::GetCommandBuffer(int32_t event, int32_t index) const
{
    if (!IsValidEvent(event) || index < 0 || size_t(index) >= m_Lists[size_t(event)].size())
        return nullptr;
    return m_Lists[size_t(event)][size_t(index)];
}

void CommandBufferEventLists::ExecuteEvent(int32_t event, int32_t mask, void* propertySheet, void* renderNodeQueue) const
{
    // Command buffers record nothing yet, so an event has no work to run.
    (void)event;
    (void)mask;
    (void)propertySheet;
    (void)renderNodeQueue;
}

void CommandBufferEventLists::CopyFrom(const CommandBufferEventLists& other)
{
    for (int32_t i = 0; i < m_EventCount && i < other.m_EventCount; ++i)
    {
        ClearEvent(i);
        for (CommandBuffer* buffer : other.m_Lists[size_t(i)])
            AddCommandBuffer(i, buffer);
    }
}
