#include "Runtime/cameras/RendererRegistry.h"

#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/occlusion/OcclusionCullingData.h"
#include "Runtime/cameras/occlusion/OcclusionCullingSettings.h"
#include "Runtime/cameras/occlusion/OcclusionPortal.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>

namespace
{
RendererRegistry* s_RendererRegistry = nullptr;
RendererRegistry* s_OwnedRendererRegistry = nullptr;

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
    if (s_RendererRegistry == s_OwnedRendererRegistry)
        s_RendererRegistry = nullptr;
    QuarnDelete(s_OwnedRendererRegistry, kMemRenderer);
    s_OwnedRendererRegistry = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RendererRegistryRegistration(CreateRendererRegistry, DestroyRendererRegistry);

void ApplyRegistryVisibility(CullResults& results, void* registry)
{
    static_cast<RendererRegistry*>(registry)->ApplyVisibility(results);
}
} // namespace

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
    RegisterAfterCullingCallback(ApplyRegistryVisibility, this);
}

RendererRegistry::~RendererRegistry()
{
    Resize(m_Intermediate, 0);
    ForgetOcclusionData();
    UnregisterAfterCullingCallback(ApplyRegistryVisibility, this);
}

void RendererRegistry::ApplyVisibility(CullResults& results)
{
    // Only a cull of this registry's nodes says what of them is visible.
    const SceneNodeSpan* sources = results.sceneCullingParameters.sources;
    const SceneNodeSpan& staticPart = sources[kCullSourceOcclusionStatic];
    const SceneNodeSpan& dynamicPart = sources[kCullSourceDynamic];
    if (dynamicPart.nodes != GetDynamicNodes() || dynamicPart.count != uint64_t(GetDynamicNodeCount()))
        return;
    if (staticPart.count != 0 && (staticPart.nodes != GetNodes() || staticPart.count != uint64_t(m_StaticNodeCount)))
        return;
    const int32_t offsets[2] = {0, m_StaticNodeCount};
    for (int32_t part = 0; part < 2; ++part)
    {
        const IndexList& list = results.visibleLists[part == 0 ? kCullSourceOcclusionStatic : kCullSourceDynamic];
        for (uint32_t i = 0; i < list.count; ++i)
            m_Visibility[size_t(offsets[part] + list.indices[i])] |= kVisibleNow;
    }
    // Locked: a handler's additions and removals are queued, so the arrays stay put.
    SetLocked(true);
    for (size_t n = 0; n < m_Nodes.size(); ++n)
    {
        if (m_Visibility[n] != kVisibleNow)
            continue;
        m_Visibility[n] |= kBecameVisibleSent;
        if (RendererBase* renderer = m_Nodes[n].renderer)
        {
            results.visibilityChanged.push_back(renderer);
            renderer->RendererBecameVisible();
        }
    }
    SetLocked(false);
}

void RendererRegistry::EndFrameVisibility()
{
    SetLocked(true);
    for (size_t n = 0; n < m_Nodes.size(); ++n)
        if (m_Visibility[n] == kVisibleLastFrame && m_Nodes[n].renderer != nullptr)
            m_Nodes[n].renderer->RendererBecameInvisible();
    SetLocked(false);
    for (uint8_t& visibility : m_Visibility)
        visibility = uint8_t((visibility & kVisibleNow) << 1);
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
        m_OcclusionRebuildPending = false;
        RebuildOcclusionNodes();
    }
}

void RendererRegistry::Clear()
{
    Resize(m_Intermediate, 0);
}

void RendererRegistry::Resize(IntermediateNodeList& list, size_t count)
{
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
        std::sort(m_PendingRemovals.begin(), m_PendingRemovals.end());
        for (size_t i = m_PendingRemovals.size(); i-- > 0;)
        {
            const int32_t handle = m_PendingRemovals[i];
            if (handle < int32_t(m_Nodes.size()))
            {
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

// Occlusion data ---------------------------------------------------------------------

void RendererRegistry::ForgetOcclusionData()
{
    m_OcclusionTome = nullptr;
    if (m_GateStates != nullptr)
        FreeWithLabel(m_GateStates, kMemCulling);
    m_GateStates = nullptr;
    m_StaticNodeCount = 0;
    for (SceneNode& node : m_Nodes)
        node.occlusionIndex = -1;
    for (OcclusionPortal* portal = OcclusionPortal::FirstLivePortal(); portal != nullptr; portal = portal->NextLivePortal())
        portal->SetGateIndexInternal(-1);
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

void RendererRegistry::ReleaseOcclusionData()
{
    ForgetOcclusionData();
    m_OcclusionRebuildPending = true;
}

void RendererRegistry::SetOcclusionGateState(int32_t gate, bool open)
{
    if (UmbraModuleInterface* umbra = GetUmbraModule())
        umbra->SetGateState(m_OcclusionTome, m_GateStates, uint32_t(gate), open);
}

void RendererRegistry::SwapNodes(int32_t a, int32_t b)
{
    std::swap(m_Nodes[size_t(a)], m_Nodes[size_t(b)]);
    std::swap(m_Bounds[size_t(a)], m_Bounds[size_t(b)]);
    std::swap(m_Visibility[size_t(a)], m_Visibility[size_t(b)]);
    if (Renderer* renderer = AsRenderer(m_Nodes[size_t(a)].renderer))
        renderer->SetSceneHandleInternal(a);
    if (Renderer* renderer = AsRenderer(m_Nodes[size_t(b)].renderer))
        renderer->SetSceneHandleInternal(b);
}

void RendererRegistry::RebuildOcclusionNodes()
{
    dynamic_array<OcclusionCullingSettings*> loaded(kMemTempAlloc);
    CollectLoadedOcclusionSettings(loaded);
    RebuildOcclusionNodes(GetOcclusionCullingSettingsIfExists(), loaded.data(), loaded.size());
}

void RendererRegistry::RebuildOcclusionNodes(const OcclusionCullingSettings* active, OcclusionCullingSettings* const* loaded, size_t loadedCount)
{
    ForgetOcclusionData();
    UmbraModuleInterface* umbra = GetUmbraModule();
    OcclusionCullingData* data = active != nullptr ? active->GetOcclusionCullingData() : nullptr;
    OcclusionTome* tome = data != nullptr ? data->GetTome() : nullptr;
    if (umbra == nullptr || tome == nullptr)
        return;
    m_OcclusionTome = tome;
    const int32_t objectCount = umbra->GetObjectCount(tome);

    // The scenes' shares of the user indices 0..n-1: a scene's static renderer k has user
    // index indexRenderers + k. A share that starts below 0 or reaches past n comes from
    // damaged data: it is dropped, or cut at n. Later scenes win where shares overlap.
    int64_t n = 0;
    for (const OcclusionScene& entry : data->GetScenes())
        n += entry.sizeRenderers;
    struct Share
    {
        int64_t first;
        int64_t count;
        const int32_t* ids;
    };
    dynamic_array<Share> shares(kMemTempAlloc);
    for (size_t s = 0; s < loadedCount; ++s)
    {
        const OcclusionCullingSettings& settings = *loaded[s];
        if (settings.m_OcclusionCullingData != active->m_OcclusionCullingData)
            continue;
        const OcclusionScene* entry = data->FindScene(settings.m_SceneGUID);
        if (entry == nullptr || entry->indexRenderers < 0 || entry->indexRenderers >= n)
            continue;
        const int64_t count = std::min<int64_t>(int64_t(settings.m_StaticRenderers.size()), n - entry->indexRenderers);
        shares.push_back(Share{entry->indexRenderers, count, settings.m_StaticRenderers.data()});
    }

    for (int32_t i = 0; i < objectCount; ++i)
    {
        const int32_t u = umbra->GetObjectUserIndex(tome, i);
        int32_t id = 0;
        for (size_t s = shares.size(); s-- > 0 && u >= 0 && u < n;)
        {
            if (u >= shares[s].first && u < shares[s].first + shares[s].count)
            {
                id = shares[s].ids[u - shares[s].first];
                break;
            }
        }
        Renderer* renderer = nullptr;
        if (Object* object = InstanceIDToObject(id); object != nullptr && object->IsDerivedFrom(&Renderer::s_TypeRecord))
            renderer = static_cast<Renderer*>(object);
        const int32_t handle = renderer != nullptr ? renderer->GetSceneHandle() : -1;
        // Every object gets exactly one node: an object whose renderer is not loaded, or
        // whose renderer another object already took, gets an empty placeholder.
        if (handle >= 0 && handle < int32_t(m_Nodes.size()) && m_Nodes[size_t(handle)].renderer == renderer &&
            m_Nodes[size_t(handle)].occlusionIndex == -1)
            m_Nodes[size_t(handle)].occlusionIndex = i;
        else
        {
            const int32_t placeholder = AddRenderer(nullptr, 0);
            m_Bounds[size_t(placeholder)] = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
            m_Nodes[size_t(placeholder)].occlusionIndex = i;
        }
    }
    for (int32_t p = 0; p < int32_t(m_Nodes.size()); ++p)
    {
        while (m_Nodes[size_t(p)].occlusionIndex != -1 && m_Nodes[size_t(p)].occlusionIndex != p)
            SwapNodes(p, m_Nodes[size_t(p)].occlusionIndex);
    }
    m_StaticNodeCount = objectCount;
    m_GateStates = umbra->CreateGateStates(tome);
}
