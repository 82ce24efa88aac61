#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/renderers/RendererBase.h"

#include <cstdint>

class Renderer;
class RendererRegistry;
struct TransformAccess;

// The record shared by the update jobs of one renderer type in one run. Types may
// append fields of their own (their create functions allocate the larger record).
struct RendererUpdateJobData
{
    // The registry's world boxes, indexed by scene handle; null without a registry.
    AABB* bounds;
    int32_t frame;
};

// The data functions most types use: exactly the shared record, 16-byte aligned, with
// the registry's boxes (null without a registry) and frame -1 until the manager stamps
// its own. Types with a larger record fill its head with InitRendererUpdateJobData.
void InitRendererUpdateJobData(RendererUpdateJobData& out, RendererRegistry* registry);
RendererUpdateJobData* CreateRendererUpdateJobData(RendererRegistry* registry, MemoryLabel label);
// The same record; the renderer is not read.
RendererUpdateJobData* CreateRendererUpdateJobDataForRenderer(RendererRegistry* registry, Renderer& renderer, MemoryLabel label);
// Null is ignored.
void DestroyRendererUpdateJobData(RendererUpdateJobData* data, MemoryLabel label);

// Keeps every renderer's world matrix and world box in step with its Transform,
// lazily and in bulk. Each renderer type registers a transform change system; a
// renderer in the scene makes its transform interested in its type's system; before
// culling, UpdateAll runs each type's update function as parallel jobs over the
// transforms that changed. Main thread only; the update functions run on the job
// system's workers, each writing only the renderers of the transforms it is handed
// and their entries of the box array.
class RendererUpdateManager
{
public:
    // Refreshes the renderers of a list of changed transforms; the contract: the
    // renderer of each transform's GameObject (for a statically batched renderer its
    // rendering transform) gets its world matrix and type, its previous-frame matrix
    // when the job's frame is new to it, and its world box, written into the renderer
    // and into the box array at its scene handle.
    typedef void (*UpdateFunction)(RendererUpdateJobData* data, uint32_t jobIndex, const TransformAccess* transforms, uint64_t systemMask,
        uint32_t count);
    typedef RendererUpdateJobData* (*CreateBatchDataFunction)(RendererRegistry* registry, MemoryLabel label);
    typedef RendererUpdateJobData* (*CreateSingleDataFunction)(RendererRegistry* registry, Renderer& renderer, MemoryLabel label);
    typedef void (*FreeDataFunction)(RendererUpdateJobData* data, MemoryLabel label);
    typedef void (*PrepareCallback)(RendererRegistry* registry, int32_t frame);

    RendererUpdateManager() = default;
    ~RendererUpdateManager();
    RendererUpdateManager(const RendererUpdateManager&) = delete;
    RendererUpdateManager& operator=(const RendererUpdateManager&) = delete;

    // Slots with the same update, batch and free functions share one system.
    void RegisterDispatchUpdate(RendererType type, UpdateFunction update, CreateBatchDataFunction createBatch,
        CreateSingleDataFunction createSingle, FreeDataFunction freeData);
    void SetPrepareCallback(RendererType type, PrepareCallback callback) { m_Slots[type].prepare = callback; }

    void RegisterRenderer(Renderer& renderer);
    void UnregisterRenderer(Renderer& renderer);
    // Flags the renderer's transform as changed for its interested systems.
    void DirtyDispatchUpdate(Renderer& renderer);

    void RunPrepareCallbacks(RendererRegistry* registry);
    // Refreshes every renderer whose transform changed since the last call; the first
    // call of a frame then syncs the previous-frame matrices of renderers that stopped.
    void UpdateAll(RendererRegistry* registry);
    // Brings one renderer up to date at once (a renderer outside the scene always).
    void UpdateRendererNow(Renderer& renderer, RendererRegistry* registry);

    // Advanced by one at the start of every player-loop frame.
    void IncrementFrame() { ++m_Frame; }
    int32_t GetFrame() const { return m_Frame; }
    // The frame whose first update swapped the previous-frame matrices.
    int32_t GetLastFlushedFrame() const { return m_LastFlushedFrame; }
    int32_t GetSystem(RendererType type) const { return m_Slots[type].system; }

    // The contract's update for a renderer whose local box is its transform info's:
    // the first renderer of the type on each transform's GameObject.
    template<RendererType Type>
    static void UpdateRenderersOfType(RendererUpdateJobData* data, uint32_t jobIndex, const TransformAccess* transforms, uint64_t systemMask,
        uint32_t count)
    {
        (void)jobIndex;
        (void)systemMask;
        UpdateRenderers(Type, *data, transforms, count);
    }
    static void UpdateRenderers(RendererType type, RendererUpdateJobData& data, const TransformAccess* transforms, uint32_t count);
    // One renderer's part of the contract.
    static void UpdateRendererTransformInfo(Renderer& renderer, RendererUpdateJobData& data);

    static void Create();
    static void Destroy();

private:
    struct Slot
    {
        PrepareCallback prepare = nullptr;
        int32_t system = -1;
        CreateBatchDataFunction createBatch = nullptr;
        CreateSingleDataFunction createSingle = nullptr;
        FreeDataFunction freeData = nullptr;
        UpdateFunction update = nullptr;
        bool ownsSystem = false;
    };

    Slot m_Slots[kRendererTypeCount];
    uint64_t m_ChangeMask = 0;
    int32_t m_LastFlushedFrame = 0;
    int32_t m_Frame = 0;
};

// Made at run-time initialisation; null before and after.
RendererUpdateManager* GetRendererUpdateManagerPtr();
