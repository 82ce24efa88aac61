/*
 * Connects the renderers' registry to culling and to baked occlusion data. Attaching a registry
 * registers a callback that turns each cull's visible lists into per-node visibility flags and
 * notifies renderers that have just appeared. The occlusion rebuild reorders the same node table
 * so that a node's position equals its occlusion object index, with the dynamic nodes behind. Both
 * sides depend on that split: visibility uses the static count as the offset of the dynamic list.
 * Dropping occlusion data resets the registry and the portals together.
 */
#include "Runtime/cameras/RendererRegistry.h"

#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/occlusion/OcclusionCullingData.h"
#include "Runtime/cameras/occlusion/OcclusionCullingSettings.h"
#include "Runtime/cameras/occlusion/OcclusionPortal.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>

namespace
{
// The registry travels as the callback's user pointer; attach and detach must pass the same
// function and pointer pair for the removal to match.
void ApplyRegistryVisibility(void* registry, const SceneCullingParameters&, CullResults& results)
{
    ApplyVisibility(*static_cast<RendererRegistry*>(registry), results);
}

// The registry's forgetting of its occlusion data, and the portals' of their gates.
void ForgetOcclusionData(RendererRegistry& registry)
{
    registry.ForgetOcclusionData();
    // Gate indices only have meaning within the data being forgotten, so each live portal loses
    // its own.
    for (OcclusionPortal* portal = OcclusionPortal::FirstLivePortal(); portal != nullptr; portal = portal->NextLivePortal())
        portal->SetGateIndexInternal(-1);
}

void AttachRegistry(RendererRegistry& registry)
{
    GetGlobalCallbacks().cullAdditionalObjects.Register(ApplyRegistryVisibility, &registry);
}

void DetachRegistry(RendererRegistry& registry)
{
    ForgetOcclusionData(registry);
    GetGlobalCallbacks().cullAdditionalObjects.Unregister(ApplyRegistryVisibility, &registry);
}

void RebuildRegistryOcclusionNodes(RendererRegistry& registry)
{
    RebuildOcclusionNodes(registry);
}
} // namespace

void InstallRendererRegistryHooks()
{
    RendererRegistryHooks hooks;
    hooks.attach = AttachRegistry;
    hooks.detach = DetachRegistry;
    hooks.rebuildOcclusionNodes = RebuildRegistryOcclusionNodes;
    SetRendererRegistryHooks(hooks);
}

void ApplyVisibility(RendererRegistry& registry, CullResults& results)
{
    // Only a cull of this registry's nodes says what of them is visible.
    const SceneNodeSpan* sources = results.sceneCullingParameters.sources;
    const SceneNodeSpan& staticPart = sources[kCullSourceOcclusionStatic];
    const SceneNodeSpan& dynamicPart = sources[kCullSourceDynamic];
    const int32_t staticCount = registry.GetStaticNodeCount();
    // Both the array address and the count must match, which tells this registry's nodes from
    // another set.
    if (dynamicPart.nodes != registry.GetDynamicNodes() || dynamicPart.count != uint64_t(registry.GetDynamicNodeCount()))
        return;
    // A cull that left out the static nodes is still accepted.
    if (staticPart.count != 0 && (staticPart.nodes != registry.GetNodes() || staticPart.count != uint64_t(staticCount)))
        return;
    uint8_t* visibility = registry.GetVisibility();
    // Dynamic list indices count from the first dynamic node: with 10 static nodes, dynamic index
    // 3 is node 13.
    const int32_t offsets[2] = {0, staticCount};
    for (int32_t part = 0; part < 2; ++part)
    {
        const IndexList& list = results.visibleLists[part == 0 ? kCullSourceOcclusionStatic : kCullSourceDynamic];
        for (uint32_t i = 0; i < list.count; ++i)
            visibility[size_t(offsets[part] + list.indices[i])] |= RendererRegistry::kVisibleNow;
    }
    // Locked: a handler's additions and removals are queued, so the arrays stay put.
    registry.SetLocked(true);
    const int32_t nodeCount = registry.GetNodeCount();
    for (int32_t n = 0; n < nodeCount; ++n)
    {
        // Compares the whole flag byte, so a node with any further bit set, such as the one
        // marking it as told, is passed over.
        if (visibility[n] != RendererRegistry::kVisibleNow)
            continue;
        // Marked before the handler runs, so another cull that finds the flag still set does not
        // tell the renderer again.
        visibility[n] |= RendererRegistry::kBecameVisibleSent;
        // Occlusion placeholders have no renderer to tell.
        if (RendererBase* renderer = registry.GetNode(n).renderer)
        {
            results.visibilityChanged.push_back(renderer);
            renderer->RendererBecameVisible();
        }
    }
    registry.SetLocked(false);
}

// Occlusion data ---------------------------------------------------------------------

void ReleaseOcclusionData(RendererRegistry& registry)
{
    ForgetOcclusionData(registry);
    // Only requests the rebuild; until it runs the registry has no occlusion data.
    registry.SetOcclusionRebuildPending(true);
}

void SetOcclusionGateState(RendererRegistry& registry, int32_t gate, bool open)
{
    if (UmbraModuleInterface* umbra = GetUmbraModule())
        umbra->SetGateState(registry.GetOcclusionTome(), registry.GetGateStates(), uint32_t(gate), open);
}

void RebuildOcclusionNodes(RendererRegistry& registry)
{
    dynamic_array<OcclusionCullingSettings*> loaded(kMemTempAlloc);
    CollectLoadedOcclusionSettings(loaded);
    RebuildOcclusionNodes(registry, GetOcclusionCullingSettingsIfExists(), loaded.data(), loaded.size());
}

// Works in three steps: collect which renderer IDs each loaded scene contributes, give every
// occlusion object one node, then swap nodes until each sits at its object's index.
void RebuildOcclusionNodes(RendererRegistry& registry, const OcclusionCullingSettings* active, OcclusionCullingSettings* const* loaded,
                           size_t loadedCount)
{
    // Done before any early return, so missing data leaves a clean unoccluded registry. It also
    // resets the object indices to -1, which the assignment below reads as "not yet taken".
    ForgetOcclusionData(registry);
    UmbraModuleInterface* umbra = GetUmbraModule();
    OcclusionCullingData* data = active != nullptr ? active->GetOcclusionCullingData() : nullptr;
    OcclusionTome* tome = data != nullptr ? data->GetTome() : nullptr;
    if (umbra == nullptr || tome == nullptr)
        return;
    registry.SetOcclusionTome(tome);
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
        // Scenes that use other occlusion data have user indices that mean nothing here.
        if (settings.m_OcclusionCullingData != active->m_OcclusionCullingData)
            continue;
        const OcclusionScene* entry = data->FindScene(settings.m_SceneGUID);
        if (entry == nullptr || entry->indexRenderers < 0 || entry->indexRenderers >= n)
            continue;
        // With n = 100, a share starting at 90 with 25 renderers is cut to 10.
        const int64_t count = std::min<int64_t>(int64_t(settings.m_StaticRenderers.size()), n - entry->indexRenderers);
        shares.push_back(Share{entry->indexRenderers, count, settings.m_StaticRenderers.data()});
    }

    for (int32_t i = 0; i < objectCount; ++i)
    {
        const int32_t u = umbra->GetObjectUserIndex(tome, i);
        int32_t id = 0;
        // Searches from the back so that the later share wins. With shares of 4 from 0 and 3 from
        // 4, user index 5 falls in the second and reads its ids[1]. An index outside 0..n-1 skips
        // the search and leaves the ID at 0.
        for (size_t s = shares.size(); s-- > 0 && u >= 0 && u < n;)
        {
            if (u >= shares[s].first && u < shares[s].first + shares[s].count)
            {
                id = shares[s].ids[u - shares[s].first];
                break;
            }
        }
        Renderer* renderer = nullptr;
        // The ID comes from stored data, so the object's type is checked before the cast.
        if (Object* object = InstanceIDToObject(id); object != nullptr && object->IsDerivedFrom(&Renderer::s_TypeRecord))
            renderer = static_cast<Renderer*>(object);
        const int32_t handle = renderer != nullptr ? renderer->GetSceneHandle() : -1;
        // Every object gets exactly one node: an object whose renderer is not loaded, or
        // whose renderer another object already took, gets an empty placeholder.
        if (handle >= 0 && handle < registry.GetNodeCount() && registry.GetNode(handle).renderer == renderer &&
            registry.GetNode(handle).occlusionIndex == -1)
            registry.GetNode(handle).occlusionIndex = i;
        else
        {
            const int32_t placeholder = registry.AddRenderer(nullptr, 0);
            registry.GetBounds()[size_t(placeholder)] = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
            registry.GetNode(placeholder).occlusionIndex = i;
        }
    }
    // Each swap brings a node to its final place, so the loop ends, provided no two nodes share an
    // object index; a duplicate would swap forever. With two objects and indices {1, -1, 0},
    // position 0 swaps with 1 to give {-1, 1, 0}, then position 2 swaps with 0 to give {0, 1, -1}.
    for (int32_t p = 0; p < registry.GetNodeCount(); ++p)
    {
        while (registry.GetNode(p).occlusionIndex != -1 && registry.GetNode(p).occlusionIndex != p)
            registry.SwapNodes(p, registry.GetNode(p).occlusionIndex);
    }
    // Valid only after the swaps, when the first objectCount positions hold exactly the occlusion
    // objects and the rest is dynamic.
    registry.SetStaticNodeCount(objectCount);
    registry.SetGateStates(umbra->CreateGateStates(tome));
}
