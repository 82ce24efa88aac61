/*
 * Keeps an ordered list of command buffers with flags for each rendering event, and replays or
 * releases them on request. A reference is taken when an entry is added and given back when it is
 * removed or cleared, so list changes and reference counts must move together. ExecuteEvent runs
 * the entries that pass a mask; what those runs acquire stays until ReleaseAfterExecutionAll.
 * ShareFrom and CopyFrom both clear the lists, then refill them from another object.
 */
#include "Runtime/cameras/CommandBufferEventLists.h"

#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/renderers/RenderNodeQueue.h"

namespace
{
constexpr int32_t kEventListsGraphicsQueue = 3;
}

CommandBufferEventLists::CommandBufferEventLists(int32_t eventCount, MemoryLabel label)
    : m_EventCount(eventCount)
    , m_Lists(label)
{
    // One inner list per event is made here and their number stays fixed, so IsValidEvent's test
    // against m_EventCount is also the bound of m_Lists.
    m_Lists.reserve(size_t(eventCount));
    for (int32_t i = 0; i < eventCount; ++i)
        m_Lists.emplace_back(kMemDynamicArray);
}

void CommandBufferEventLists::AddCommandBuffer(int32_t event, CommandBuffer* buffer, int32_t flags)
{
    // Null is refused because the run and release loops call through the stored pointer unchecked.
    if (!IsValidEvent(event) || buffer == nullptr)
        return;
    buffer->Retain();
    m_Lists[size_t(event)].push_back(Entry{buffer, flags});
}

void CommandBufferEventLists::RemoveCommandBuffer(int32_t event, CommandBuffer* buffer)
{
    if (!IsValidEvent(event))
        return;
    dynamic_array<Entry>& list = m_Lists[size_t(event)];
    size_t removed = 0;
    // Compacts in place: removing A from A B A C leaves B C, with kept 2 and removed 2.
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i].buffer == buffer)
            ++removed;
        else
            list[kept++] = list[i];
    }
    list.resize_uninitialized(kept);
    // Released after the list has shrunk, since the last release may destroy the buffer. A null
    // argument matches no added entry, so the loop does not run for it.
    for (size_t i = 0; i < removed; ++i)
        buffer->Release();
}

void CommandBufferEventLists::ClearEvent(int32_t event)
{
    if (!IsValidEvent(event))
        return;
    // Taken out first: the last release destroys a buffer, and nothing may see it listed then.
    dynamic_array<Entry> released(std::move(m_Lists[size_t(event)]));
    m_Lists[size_t(event)].clear();
    m_Lists[size_t(event)].shrink_to_fit();
    for (const Entry& entry : released)
        entry.buffer->Release();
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
    for (const dynamic_array<Entry>& list : m_Lists)
        total += list.size();
    return int32_t(total);
}

CommandBuffer* CommandBufferEventLists::GetCommandBuffer(int32_t event, int32_t index) const
{
    if (!IsValidEvent(event) || index < 0 || size_t(index) >= m_Lists[size_t(event)].size())
        return nullptr;
    return m_Lists[size_t(event)][size_t(index)].buffer;
}

int32_t CommandBufferEventLists::GetFlags(int32_t event, int32_t index) const
{
    if (!IsValidEvent(event) || index < 0 || size_t(index) >= m_Lists[size_t(event)].size())
        return 0;
    return m_Lists[size_t(event)][size_t(index)].flags;
}

void CommandBufferEventLists::ExecuteEvent(int32_t event, int32_t mask, ShaderPassContext& context, RenderNodeQueue* queue) const
{
    if (!IsValidEvent(event) || m_Lists[size_t(event)].empty())
        return;
    auto run = [&](RenderNodeQueue& nodes) {
        for (const Entry& entry : m_Lists[size_t(event)])
            if ((entry.flags & mask) != 0)
                entry.buffer->Execute(context, nodes, false, nullptr, kEventListsGraphicsQueue, nullptr);
    };
    if (queue != nullptr)
    {
        run(*queue);
        return;
    }
    // Lives only for this call, so nodes made by the buffers go away with it on return.
    RenderNodeQueue nodes(kMemTempAlloc);
    run(nodes);
}

void CommandBufferEventLists::ReleaseAfterExecutionAll() const
{
    for (const dynamic_array<Entry>& list : m_Lists)
        for (const Entry& entry : list)
            entry.buffer->ReleaseAfterExecution();
}

void CommandBufferEventLists::ShareFrom(const CommandBufferEventLists& source)
{
    ClearAll();
    for (int32_t event = 0; event < m_EventCount && event < source.m_EventCount; ++event)
        for (const Entry& entry : source.m_Lists[size_t(event)])
            AddCommandBuffer(event, entry.buffer, entry.flags);
}

void CommandBufferEventLists::CopyFrom(CommandBufferEventLists& source)
{
    ClearAll();
    for (int32_t event = 0; event < m_EventCount && event < source.m_EventCount; ++event)
    {
        dynamic_array<Entry>& theirs = source.m_Lists[size_t(event)];
        // The entries come over with the references they carry, so there is no Retain here and no
        // Release when the source's pointers are overwritten below.
        m_Lists[size_t(event)] = theirs;
        for (Entry& entry : theirs)
        {
            CommandBuffer* copy = entry.buffer->CreateCopy();
            entry.buffer = copy;
        }
    }
}
