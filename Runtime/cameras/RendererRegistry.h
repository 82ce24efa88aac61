#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RendererBase;
class Renderer;
class OcclusionCullingSettings;
struct CullResults;
struct OcclusionTome;

// Intermediate renderers (transient renderers queued for one frame) with their world
// boxes, in parallel arrays. The list owns its renderers: dropping an entry deletes
// its renderer (RendererBase::DeleteAsIntermediate).
struct IntermediateNodeList
{
    dynamic_array<SceneNode> nodes{kMemDynamicArray};
    dynamic_array<AABB> bounds{kMemDynamicArray};
};

// The scene-wide table through which renderers take part in culling: one node per
// renderer in the scene, with its world box and a visibility byte beside it. While
// culling (or scripts called from inside it) holds the registry locked, additions and
// removals are queued and applied by the flush. The renderer registry stage of the
// player loop installs the one made at run-time start; tests may put their own in its
// place. Main thread only; culling jobs read the arrays while the main thread waits.
class RendererRegistry
{
public:
    RendererRegistry();
    virtual ~RendererRegistry();
    RendererRegistry(const RendererRegistry&) = delete;
    RendererRegistry& operator=(const RendererRegistry&) = delete;

    // Before rendering (once a frame while graphics are enabled): applies what was
    // queued while locked.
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
    // new handle). An unknown handle logs "Invalid SceneHandle" and returns null.
    RendererBase* RemoveRenderer(int32_t handle);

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

    // After a cull of the registry's sources: the nodes of visible lists 0 and 1 are
    // visible this frame, and those not visible last frame nor told yet are told they
    // became visible (once a frame, with the registry locked; they are also listed in
    // the results' visibilityChanged). Registered as an after-culling callback for the
    // registry's lifetime.
    void ApplyVisibility(CullResults& results);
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

    // The occlusion data in use (the tome is not owned) and its gate states (owned).
    OcclusionTome* GetOcclusionTome() const { return m_OcclusionTome; }
    const uint32_t* GetGateStates() const { return m_GateStates; }
    bool IsOcclusionRebuildPending() const { return m_OcclusionRebuildPending; }
    // Whenever the occlusion data the scenes use changes: forgets the tome and the gate
    // states, resets every node's object index and every live portal's gate, drops the
    // empty static nodes and rebuilds before the next render.
    void ReleaseOcclusionData();
    // Maps the active scene's occlusion data onto the nodes: the static renderers of
    // the loaded scenes that use the same data become nodes 0..objects-1 in object
    // order (empty placeholders for those not loaded), and the gate states are made.
    void RebuildOcclusionNodes();
    // The same over the given managers (the active scene's and the loaded scenes').
    void RebuildOcclusionNodes(const OcclusionCullingSettings* active, OcclusionCullingSettings* const* loaded, size_t loadedCount);
    // Forwards a portal's state to the occlusion module's gate states.
    void SetOcclusionGateState(int32_t gate, bool open);

private:
    struct PendingAdd
    {
        Renderer* renderer;
        uint8_t isNew;
    };
    void RemoveNow(int32_t handle);
    void ForgetOcclusionData();
    void SwapNodes(int32_t a, int32_t b);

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
