/*
 * Keeps the scene's renderer nodes, world boxes and visibility bytes in three parallel arrays
 * indexed by one handle, and passes the new handle to a scene renderer whose node moves. While the
 * lock count is nonzero, removals and deferred additions go to queues instead. EndFrameVisibility
 * and UpdateBeforeRender drain the queues through ApplyPendingChanges once the count is zero.
 * While a tome is set, the first nodes match its objects by position, so removing one empties its
 * slot instead of moving another node in.
 */
#include "Runtime/renderers/RendererNodeTable.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>

namespace
{
// The registry in use, which may be one a caller installed. The pointer below it tracks only the
// one made at start-up, which clean-up must delete.
RendererRegistry* s_RendererRegistry = nullptr;
RendererRegistry* s_OwnedRendererRegistry = nullptr;
// Constant-initialised: the cameras install theirs from a file-scope initialiser.
RendererRegistryHooks s_RendererRegistryHooks;

// Intermediate renderers are no components and keep no scene handle.
Renderer* AsRenderer(RendererBase* renderer)
{
    if (renderer == nullptr || renderer->GetRendererType() == kRendererIntermediate)
        return nullptr;
    return static_cast<Renderer*>(renderer);
}

void CreateRendererRegistry(void*)
{
    if (s_OwnedRendererRegistry != nullptr)
        return;
    s_OwnedRendererRegistry = QUARN_NEW(RendererRegistry, kMemRenderer)();
    s_RendererRegistry = s_OwnedRendererRegistry;
}

void DestroyRendererRegistry(void*)
{
    // A registry installed by a caller stays in place; the pointer is reset only when it refers to
    // the one about to be deleted.
    if (s_RendererRegistry == s_OwnedRendererRegistry)
        s_RendererRegistry = nullptr;
    QuarnDelete(s_OwnedRendererRegistry, kMemRenderer);
    s_OwnedRendererRegistry = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RendererRegistryRegistration(CreateRendererRegistry, DestroyRendererRegistry);
} // namespace

void SetRendererRegistryHooks(const RendererRegistryHooks& hooks)
{
    s_RendererRegistryHooks = hooks;
}

RendererRegistry* GetRendererRegistryPtr()
{
    return s_RendererRegistry;
}

void SetRendererRegistry(RendererRegistry* registry)
{
    s_RendererRegistry = registry;
}

RendererRegistry::RendererRegistry()
    : m_PendingAdds(kMemDynamicArray)
    , m_PendingRemovals(kMemDynamicArray)
    , m_Nodes(kMemDynamicArray)
    , m_Bounds(kMemDynamicArray)
    , m_Visibility(kMemDynamicArray)
{
    if (s_RendererRegistryHooks.attach != nullptr)
        s_RendererRegistryHooks.attach(*this);
}

RendererRegistry::~RendererRegistry()
{
    Resize(m_Intermediate, 0);
    // Detach runs while the tome and gate states are still held, since ForgetOcclusionData drops
    // both.
    if (s_RendererRegistryHooks.detach != nullptr)
        s_RendererRegistryHooks.detach(*this);
    ForgetOcclusionData();
}

void RendererRegistry::EndFrameVisibility()
{
    // Locked so that a renderer removing itself from inside the callback is only queued, and the
    // arrays keep their order during the loop.
    SetLocked(true);
    // The test is for equality, not for a bit: 2 means seen last frame only, while 3 means seen in
    // both frames and is not reported.
    for (size_t n = 0; n < m_Nodes.size(); ++n)
        if (m_Visibility[n] == kVisibleLastFrame && m_Nodes[n].renderer != nullptr)
            m_Nodes[n].renderer->RendererBecameInvisible();
    SetLocked(false);
    // Moves the current bit to the last-frame bit and clears the rest: 5 (visible now and told)
    // becomes 2, and 2 becomes 0.
    for (uint8_t& visibility : m_Visibility)
        visibility = uint8_t((visibility & kVisibleNow) << 1);
    // An outer lock may still be held here; the queues then wait for a later flush.
    if (m_LockCount == 0)
        ApplyPendingChanges();
}

void RendererRegistry::UpdateBeforeRender()
{
    if (m_LockCount != 0)
        return;
    ApplyPendingChanges();
    if (m_OcclusionRebuildPending)
    {
        // Cleared before the hook runs, so a rebuild requested from inside it stays pending for
        // the next call. The flush above comes first so that the hook sees the settled nodes.
        m_OcclusionRebuildPending = false;
        if (s_RendererRegistryHooks.rebuildOcclusionNodes != nullptr)
            s_RendererRegistryHooks.rebuildOcclusionNodes(*this);
    }
}

void RendererRegistry::Clear()
{
    Resize(m_Intermediate, 0);
}

void RendererRegistry::Resize(IntermediateNodeList& list, size_t count)
{
    // Shrinking from 5 entries to 2 deletes the renderers of entries 2, 3 and 4; growing skips
    // this loop.
    for (size_t i = count; i < list.nodes.size(); ++i)
    {
        if (RendererBase* renderer = list.nodes[i].renderer)
            renderer->DeleteAsIntermediate();
        list.nodes[i].renderer = nullptr;
    }
    list.nodes.resize_initialized(count);
    list.bounds.resize_initialized(count);
}

int32_t RendererRegistry::AddRenderer(RendererBase* renderer, int32_t layer)
{
    // The handle is the index that the three pushes below share, so they must stay together.
    const int32_t handle = int32_t(m_Nodes.size());
    SceneNode node;
    node.renderer = renderer;
    node.layer = layer;
    m_Nodes.push_back(node);
    m_Bounds.push_back(AABB());
    m_Visibility.push_back(0);
    return handle;
}

int32_t RendererRegistry::AddRendererDeferred(Renderer& renderer)
{
    if (m_LockCount == 0)
        return AddRenderer(&renderer, renderer.GetLayer());

    // A cancelled entry holds null and is not matched here, so a renderer queued again after a
    // cancel gets a fresh entry.
    PendingAdd* entry = nullptr;
    for (PendingAdd& pending : m_PendingAdds)
        if (pending.renderer == &renderer)
            entry = &pending;
    if (entry == nullptr)
    {
        m_PendingAdds.push_back(PendingAdd{&renderer, 1});
        entry = &m_PendingAdds.back();
    }
    entry->isNew = 1;
    // The renderer's old node still waits for its removal: add it after the removals.
    for (int32_t handle : m_PendingRemovals)
        if (m_Nodes[size_t(handle)].renderer == static_cast<RendererBase*>(&renderer))
            entry->isNew = 0;
    return -1;
}

void RendererRegistry::CancelPendingAdd(Renderer& renderer)
{
    for (PendingAdd& pending : m_PendingAdds)
    {
        if (pending.renderer == &renderer)
        {
            // Nulled rather than erased: the flush skips null entries and empties the whole queue
            // at its end.
            pending.renderer = nullptr;
            return;
        }
    }
}

RendererBase* RendererRegistry::RemoveRenderer(int32_t handle)
{
    if (handle < 0 || handle >= int32_t(m_Nodes.size()))
    {
        LogMessage("Invalid SceneHandle", 0, "", __LINE__, 1);
        return nullptr;
    }
    RendererBase* result = m_Nodes[size_t(handle)].renderer;
    if (m_LockCount != 0)
    {
        for (PendingAdd& pending : m_PendingAdds)
        {
            if (pending.renderer != nullptr && pending.renderer->GetSceneHandle() == handle)
            {
                pending.renderer = nullptr;
                break;
            }
        }
        m_Nodes[size_t(handle)].packed |= SceneNode::kRemovalPendingBit;
        // A handle queued twice would be removed twice, and the second pass could take out the
        // node that had just moved into the slot.
        if (std::find(m_PendingRemovals.begin(), m_PendingRemovals.end(), handle) == m_PendingRemovals.end())
            m_PendingRemovals.push_back(handle);
        return result;
    }
    RemoveNow(handle);
    return result;
}

void RendererRegistry::RemoveNow(int32_t handle)
{
    // A static node keeps its slot: node i stays object i.
    if (m_OcclusionTome != nullptr && handle < m_StaticNodeCount)
    {
        m_Visibility[size_t(handle)] = 0;
        m_Nodes[size_t(handle)].renderer = nullptr;
        return;
    }
    const size_t last = m_Nodes.size() - 1;
    if (size_t(handle) != last && m_Nodes[last].renderer != nullptr)
    {
        m_Nodes[size_t(handle)] = m_Nodes[last];
        m_Bounds[size_t(handle)] = m_Bounds[last];
        m_Visibility[size_t(handle)] = m_Visibility[last];
        // The moved renderer still holds the last index, which disappears below. Removing handle 1
        // from five nodes with renderers moves node 4 into slot 1, so its renderer must now hold
        // 1.
        if (Renderer* moved = AsRenderer(m_Nodes[size_t(handle)].renderer))
            moved->SetSceneHandleInternal(handle);
    }
    m_Nodes.resize_uninitialized(last);
    m_Bounds.resize_uninitialized(last);
    m_Visibility.resize_uninitialized(last);
}

void RendererRegistry::ApplyPendingChanges()
{
    // Re-evaluation may queue nothing new: the registry is unlocked here.
    for (size_t i = 0; i < m_PendingAdds.size(); ++i)
        if (m_PendingAdds[i].isNew != 0 && m_PendingAdds[i].renderer != nullptr)
            m_PendingAdds[i].renderer->RefreshSceneRegistration();
    if (!m_PendingRemovals.empty())
    {
        // Sorted to go from the highest handle down, because each removal moves the last node.
        // With 1 and 4 queued out of five nodes, 4 is dropped first and node 3 then fills slot 1.
        // Taking 1 first would move node 4 into slot 1, leaving handle 4 out of range and its node
        // alive.
        std::sort(m_PendingRemovals.begin(), m_PendingRemovals.end());
        for (size_t i = m_PendingRemovals.size(); i-- > 0;)
        {
            const int32_t handle = m_PendingRemovals[i];
            if (handle < int32_t(m_Nodes.size()))
            {
                // A static slot outlives RemoveNow, so its mark has to be cleared here.
                m_Nodes[size_t(handle)].packed &= ~SceneNode::kRemovalPendingBit;
                RemoveNow(handle);
            }
        }
        m_PendingRemovals.clear();
    }
    for (size_t i = 0; i < m_PendingAdds.size(); ++i)
        if (m_PendingAdds[i].isNew == 0 && m_PendingAdds[i].renderer != nullptr)
            m_PendingAdds[i].renderer->RefreshSceneRegistration();
    m_PendingAdds.clear();
}

void RendererRegistry::RefreshPreviousMatrices(int32_t frame)
{
    for (SceneNode& node : m_Nodes)
        if (node.renderer != nullptr && node.renderer->GetRendererData().transformInfo.lastUpdateFrame == frame)
            node.renderer->RefreshPreviousMatrix();
}

// The static part ---------------------------------------------------------------------

void RendererRegistry::SetGateStates(uint32_t* states)
{
    // The held array is freed before the new pointer is stored, so states must be a different
    // array or null.
    if (m_GateStates != nullptr)
        FreeWithLabel(m_GateStates, kMemCulling);
    m_GateStates = states;
}

void RendererRegistry::ForgetOcclusionData()
{
    // Reset before the loop below: with the tome and static count still set, RemoveNow would keep
    // an empty static slot and the loop would never get past it.
    m_OcclusionTome = nullptr;
    SetGateStates(nullptr);
    m_StaticNodeCount = 0;
    for (SceneNode& node : m_Nodes)
        node.occlusionIndex = -1;
    // n advances only past a node that stays; after RemoveNow the same slot is looked at again.
    // For renderers A, none, B, none, slot 1 is tried twice: first the empty tail goes, then B
    // moves in.
    for (int32_t n = 0; n < int32_t(m_Nodes.size());)
    {
        if (m_Nodes[size_t(n)].renderer != nullptr)
            ++n;
        else if (m_LockCount != 0)
        {
            // Queued: the node stays (marked) until the flush.
            RemoveRenderer(n);
            ++n;
        }
        else
            RemoveNow(n);
    }
}

void RendererRegistry::SwapNodes(int32_t a, int32_t b)
{
    // All three arrays swap together to keep box and visibility with their node. Each renderer
    // then gets the index of the slot it now sits in: after swapping 2 and 5, the one in slot 2 is
    // given 2.
    std::swap(m_Nodes[size_t(a)], m_Nodes[size_t(b)]);
    std::swap(m_Bounds[size_t(a)], m_Bounds[size_t(b)]);
    std::swap(m_Visibility[size_t(a)], m_Visibility[size_t(b)]);
    if (Renderer* renderer = AsRenderer(m_Nodes[size_t(a)].renderer))
        renderer->SetSceneHandleInternal(a);
    if (Renderer* renderer = AsRenderer(m_Nodes[size_t(b)].renderer))
        renderer->SetSceneHandleInternal(b);
}
