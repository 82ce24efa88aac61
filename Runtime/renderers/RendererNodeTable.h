#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RendererBase;
class Renderer;
class RendererRegistry;
struct OcclusionTome;

// Intermediate renderers (transient renderers queued for one frame) with their world
// boxes, in parallel arrays. The list owns its renderers: dropping an entry deletes
// its renderer (RendererBase::DeleteAsIntermediate).
struct IntermediateNodeList
{
    dynamic_array<SceneNode> nodes{kMemDynamicArray};
    dynamic_array<AABB> bounds{kMemDynamicArray};
};

// What the cameras do with every registry, handed to the renderers at start-up
// (SetRendererRegistryHooks) before any registry is made. A null entry does nothing:
// a program that never culls installs none.
struct RendererRegistryHooks
{
    // A registry was made: its cull visibility starts following the cameras' culls.
    void (*attach)(RendererRegistry& registry) = nullptr;
    // A registry goes: its cull visibility stops, and the occlusion data's portals
    // forget their gates.
    void (*detach)(RendererRegistry& registry) = nullptr;
    // Before a render while a rebuild is pending: the scenes' occlusion data is mapped
    // onto the nodes again.
    void (*rebuildOcclusionNodes)(RendererRegistry& registry) = nullptr;
};
// Replaces the hooks. A registry made before them is never attached.
void SetRendererRegistryHooks(const RendererRegistryHooks& hooks);

// The scene-wide table through which renderers take part in culling: one node per
// renderer in the scene, with its world box and a visibility byte beside it. While
// culling (or scripts called from inside it) holds the registry locked, additions and
// removals are queued and applied by the flush. The cameras build the cull visibility
// and the occlusion rebuild over it (Runtime/cameras/RendererRegistry.h). One is made
// at run-time start and installed; tests may put their own in its place. Main thread
// only; culling jobs read the arrays while the main thread waits.
class RendererRegistry
{
public:
    RendererRegistry();
    virtual ~RendererRegistry();
    RendererRegistry(const RendererRegistry&) = delete;
    RendererRegistry& operator=(const RendererRegistry&) = delete;

    // Before rendering (once a frame while graphics are enabled): applies what was
    // queued while locked, then rebuilds the occlusion nodes when that is pending.
    virtual void UpdateBeforeRender();
    // At the end of every frame and when objects are destroyed outside the engine's
    // passes: empties the scene-wide intermediate list, deleting its renderers.
    virtual void Clear();
    // Once a frame, at its end: the renderers visible last frame and not in this one
    // are told so (with the registry locked), this frame's visibility becomes the
    // previous frame's, then the queued changes are applied.
    void EndFrameVisibility();

    // Appends a node (renderer may be null) and returns its handle. Never fails.
    int32_t AddRenderer(RendererBase* renderer, int32_t layer);
    // Unlocked: AddRenderer with the renderer's layer. Locked: queues the renderer
    // once and returns -1; the flush calls Renderer::RefreshSceneRegistration on it.
    int32_t AddRendererDeferred(Renderer& renderer);
    // Drops a queued addition of the renderer; nothing when none is queued.
    void CancelPendingAdd(Renderer& renderer);
    // Returns the node's renderer. Locked: the node stays, marked for removal, until
    // the flush. Unlocked: the last node moves into the slot (its renderer learns the
    // new handle); a static node keeps its slot and only loses its renderer. An
    // unknown handle logs "Invalid SceneHandle" and returns null.
    RendererBase* RemoveRenderer(int32_t handle);
    // Exchanges two nodes with their boxes and visibility; their renderers learn the
    // new handles.
    void SwapNodes(int32_t a, int32_t b);

    // Resizes both arrays of the list to count; the renderers of the entries dropped are
    // deleted. Growing appends empty nodes.
    static void Resize(IntermediateNodeList& list, size_t count);

    void SetLocked(bool locked) { m_LockCount += locked ? 1 : -1; }
    bool IsLocked() const { return m_LockCount != 0; }
    // The flush: queued additions re-evaluated, removals applied from the highest
    // handle down, then additions of renderers whose old node was pending removal.
    void ApplyPendingChanges();

    // For every node whose renderer's last transform update was in that frame: the
    // previous-frame matrix becomes the current one.
    void RefreshPreviousMatrices(int32_t frame);

    // Visibility byte bits: visible this frame, visible last frame, told this frame.
    static constexpr uint8_t kVisibleNow = 1;
    static constexpr uint8_t kVisibleLastFrame = 2;
    static constexpr uint8_t kBecameVisibleSent = 4;

    IntermediateNodeList& GetIntermediateList() { return m_Intermediate; }

    // The static part (the first nodes: node i is object i of the occlusion data's
    // tome) and the dynamic part of the nodes. Without occlusion data the static part
    // is empty.
    int32_t GetStaticNodeCount() const { return m_StaticNodeCount; }
    int32_t GetDynamicNodeCount() const { return int32_t(m_Nodes.size()) - m_StaticNodeCount; }
    const SceneNode* GetDynamicNodes() const { return m_Nodes.data() + m_StaticNodeCount; }
    AABB* GetDynamicBounds() { return m_Bounds.data() + m_StaticNodeCount; }

    int32_t GetNodeCount() const { return int32_t(m_Nodes.size()); }
    SceneNode& GetNode(int32_t handle) { return m_Nodes[size_t(handle)]; }
    const SceneNode* GetNodes() const { return m_Nodes.data(); }
    AABB* GetBounds() { return m_Bounds.data(); }
    const AABB& GetBoundsAt(int32_t handle) const { return m_Bounds[size_t(handle)]; }
    uint8_t* GetVisibility() { return m_Visibility.data(); }
    int32_t GetPendingAddCount() const { return int32_t(m_PendingAdds.size()); }

    // The occlusion data the static part maps (the tome is not owned; the renderers
    // never read it) and its gate states (owned, allocated with kMemCulling). Only the
    // cameras' occlusion rebuild sets them.
    OcclusionTome* GetOcclusionTome() const { return m_OcclusionTome; }
    const uint32_t* GetGateStates() const { return m_GateStates; }
    uint32_t* GetGateStates() { return m_GateStates; }
    void SetOcclusionTome(OcclusionTome* tome) { m_OcclusionTome = tome; }
    // Takes ownership of states; the ones held before are freed.
    void SetGateStates(uint32_t* states);
    // The first count nodes become the static part.
    void SetStaticNodeCount(int32_t count) { m_StaticNodeCount = count; }
    bool IsOcclusionRebuildPending() const { return m_OcclusionRebuildPending; }
    void SetOcclusionRebuildPending(bool pending) { m_OcclusionRebuildPending = pending; }
    // Forgets the tome and frees the gate states, empties the static part, resets every
    // node's object index and drops the nodes without a renderer (queued while locked).
    void ForgetOcclusionData();

private:
    struct PendingAdd
    {
        Renderer* renderer;
        uint8_t isNew;
    };
    void RemoveNow(int32_t handle);

    IntermediateNodeList m_Intermediate;
    dynamic_array<PendingAdd> m_PendingAdds;
    dynamic_array<int32_t> m_PendingRemovals;
    dynamic_array<SceneNode> m_Nodes;
    dynamic_array<AABB> m_Bounds;
    dynamic_array<uint8_t> m_Visibility;
    uint32_t* m_GateStates = nullptr;
    OcclusionTome* m_OcclusionTome = nullptr;
    int32_t m_LockCount = 0;
    int32_t m_StaticNodeCount = 0;
    bool m_OcclusionRebuildPending = false;
};

RendererRegistry* GetRendererRegistryPtr();
// Does not take ownership; null removes the registry.
void SetRendererRegistry(RendererRegistry* registry);
