/*
 * Refreshes renderers' world matrices, previous-frame matrices and world boxes from the transforms
 * that changed. A type's functions go into its slot, which is tied to a dispatch system;
 * registering a renderer marks its transform as interested in that system and flags a first
 * change. UpdateAll builds one data record per owned system, lets the dispatch call the update
 * function in batches, then frees the records, while UpdateRendererNow sends a single transform
 * through the same function. Types must be registered before their renderers, since
 * RegisterRenderer returns early for a slot without a system.
 */
#include "Runtime/renderers/RendererUpdateManager.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
RendererUpdateManager* s_RendererUpdateManager = nullptr;

RegisterRuntimeInitializeAndCleanup s_RendererUpdateManagerRegistration(
    [](void*) { RendererUpdateManager::Create(); }, [](void*) { RendererUpdateManager::Destroy(); }, 0);

// What the change dispatch's batch callback needs to call a slot's update function.
struct UpdateRun
{
    RendererUpdateManager::UpdateFunction update;
    RendererUpdateJobData* data;
    uint64_t systemMask;
};

// Reorders the dispatch's arguments into an UpdateFunction call. The batches of a run read the
// same UpdateRun, so nothing here may write to it.
void RunUpdateBatch(void* userData, uint32_t jobIndex, const TransformAccess* transforms, const uint64_t*, uint32_t count)
{
    const UpdateRun& run = *static_cast<const UpdateRun*>(userData);
    run.update(run.data, jobIndex, transforms, run.systemMask, count);
}

// Scratch target of the box write of a renderer that has no node.
AABB s_ScratchBounds[1];
} // namespace

RendererUpdateManager* GetRendererUpdateManagerPtr()
{
    return s_RendererUpdateManager;
}

void RendererUpdateManager::Create()
{
    if (s_RendererUpdateManager == nullptr)
        s_RendererUpdateManager = QUARN_NEW(RendererUpdateManager, kMemRenderer)();
}

void RendererUpdateManager::Destroy()
{
    QuarnDelete(s_RendererUpdateManager, kMemRenderer);
    s_RendererUpdateManager = nullptr;
}

RendererUpdateManager::~RendererUpdateManager()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    for (Slot& slot : m_Slots)
    {
        // Slots that borrowed a system have ownsSystem false, so a system shared by several types
        // is unregistered once.
        if (slot.ownsSystem && dispatch != nullptr)
            dispatch->UnregisterSystem(slot.system);
    }
}

void RendererUpdateManager::RegisterDispatchUpdate(RendererType type, UpdateFunction update, CreateBatchDataFunction createBatch,
    CreateSingleDataFunction createSingle, FreeDataFunction freeData)
{
    const Slot* shared = nullptr;
    for (const Slot& slot : m_Slots)
    {
        // createSingle is left out of the match: types that differ only there still share a
        // system, and each keeps its own for UpdateRendererNow.
        if (slot.update == update && slot.createBatch == createBatch && slot.freeData == freeData && slot.system != -1)
        {
            shared = &slot;
            break;
        }
    }
    Slot& slot = m_Slots[type];
    slot.update = update;
    slot.createBatch = createBatch;
    slot.createSingle = createSingle;
    slot.freeData = freeData;
    if (shared != nullptr)
    {
        // If types 2 and 5 are registered in turn with equal functions, both hold type 2's system
        // but only slot 2 owns it, so UpdateAll runs it once.
        slot.system = shared->system;
        // A type registered again with its own functions finds its own slot: it keeps
        // owning its system, which no other slot would otherwise run or unregister.
        slot.ownsSystem = shared == &slot && slot.ownsSystem;
        return;
    }
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr)
        return;
    slot.system = dispatch->RegisterSystem(GetRendererTypeName(type), 15);
    slot.ownsSystem = slot.system != -1;
    // Read again after each new system, because DirtyDispatchUpdate flags only systems in this
    // mask; while it is zero, nothing gets flagged.
    m_ChangeMask = dispatch->GetMaskForFlags(TransformChangeDispatch::kCategory8);
}

void RendererUpdateManager::RegisterRenderer(Renderer& renderer)
{
    const int32_t system = m_Slots[renderer.GetRendererType()].system;
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    GameObject* gameObject = renderer.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (system == -1 || dispatch == nullptr || transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    // Interest has to be set before the dirty call, which flags only interested systems; in the
    // reverse order a new renderer could miss its first refresh.
    dispatch->SetSystemInterested(*access.hierarchy, access.index, system, true);
    DirtyDispatchUpdate(renderer);
}

void RendererUpdateManager::UnregisterRenderer(Renderer& renderer)
{
    const int32_t system = m_Slots[renderer.GetRendererType()].system;
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    GameObject* gameObject = renderer.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (system == -1 || dispatch == nullptr || transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    dispatch->SetSystemInterested(*access.hierarchy, access.index, system, false);
}

void RendererUpdateManager::DirtyDispatchUpdate(Renderer& renderer)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    GameObject* gameObject = renderer.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (dispatch == nullptr || transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    // Keeps the systems that are both interested in this transform and in the change mask:
    // interest 0b1011 with mask 0b0110 leaves just bit 1.
    const uint64_t bits = access.hierarchy->interestMasks[access.index] & m_ChangeMask;
    if (bits == 0)
        return;
    access.hierarchy->SetChangeBits(access.index, bits, true);
    dispatch->ListHierarchy(*access.hierarchy);
}

void RendererUpdateManager::RunPrepareCallbacks(RendererRegistry* registry)
{
    // Does not look at ownsSystem, so a type that shares another's system still gets its own
    // callback.
    for (const Slot& slot : m_Slots)
        if (slot.prepare != nullptr)
            slot.prepare(registry, m_Frame);
}

void RendererUpdateManager::UpdateAll(RendererRegistry* registry)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch != nullptr)
    {
        RendererUpdateJobData* data[kRendererTypeCount] = {};
        for (int type = 0; type < kRendererTypeCount; ++type)
        {
            const Slot& slot = m_Slots[type];
            if (!slot.ownsSystem)
                continue;
            data[type] = slot.createBatch(registry, kMemTempAlloc);
            // Stamped before any job starts, as UpdateRendererTransformInfo compares it with the
            // renderer's last frame to decide whether to shift the previous matrix.
            data[type]->frame = m_Frame;
        }
        // One system's jobs complete before the next system's start.
        for (int type = 0; type < kRendererTypeCount; ++type)
        {
            const Slot& slot = m_Slots[type];
            if (!slot.ownsSystem)
                continue;
            // This local is passed by address, so its jobs must be finished when the loop body
            // ends. System 3 gives the mask 1 << 3 = 8.
            UpdateRun run{slot.update, data[type], uint64_t(1) << slot.system};
            dispatch->ScheduleChangedTransformJobs(run.systemMask, RunUpdateBatch, &run, nullptr);
        }
        for (int type = 0; type < kRendererTypeCount; ++type)
            if (m_Slots[type].ownsSystem)
                m_Slots[type].freeData(data[type], kMemTempAlloc);
    }
    // With m_LastFlushedFrame 6 and m_Frame 7, the first call passes 6 to the registry and stores
    // 7; further calls in frame 7 skip this. It has to follow the jobs, which stamp the moved
    // renderers with the new frame.
    if (m_LastFlushedFrame < m_Frame)
    {
        if (registry != nullptr)
            registry->RefreshPreviousMatrices(m_LastFlushedFrame);
        m_LastFlushedFrame = m_Frame;
    }
}

void RendererUpdateManager::UpdateRendererNow(Renderer& renderer, RendererRegistry* registry)
{
    const Slot& slot = m_Slots[renderer.GetRendererType()];
    GameObject* gameObject = renderer.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    if (slot.system != -1)
    {
        // An interested transform with a clear change bit is already up to date. Without interest
        // the change bit tells nothing, so the renderer is recomputed on every call.
        const uint64_t bit = uint64_t(1) << slot.system;
        if ((access.hierarchy->interestMasks[access.index] & bit) != 0 && (access.hierarchy->changeMasks[access.index] & bit) == 0)
            return;
    }
    if (slot.createSingle == nullptr || slot.update == nullptr)
        return;
    RendererUpdateJobData* data = slot.createSingle(registry, renderer, kMemTempAlloc);
    data->frame = m_Frame;
    if (!renderer.IsInScene())
        data->bounds = s_ScratchBounds;
    const uint64_t systemMask = slot.system != -1 ? uint64_t(1) << slot.system : 0;
    // Runs as a batch of one on the calling thread. The change bit is not cleared here, so
    // UpdateAll may refresh the renderer again this frame; the matching frame number then keeps
    // its previous matrix.
    slot.update(data, 0, &access, systemMask, 1);
    slot.freeData(data, kMemTempAlloc);
}

void InitRendererUpdateJobData(RendererUpdateJobData& out, RendererRegistry* registry)
{
    out.bounds = registry != nullptr ? registry->GetBounds() : nullptr;
    out.frame = -1;
}

RendererUpdateJobData* CreateRendererUpdateJobData(RendererRegistry* registry, MemoryLabel label)
{
    auto* data = new (NewWithLabel(sizeof(RendererUpdateJobData), label, 16, "", __LINE__)) RendererUpdateJobData();
    InitRendererUpdateJobData(*data, registry);
    return data;
}

RendererUpdateJobData* CreateRendererUpdateJobDataForRenderer(RendererRegistry* registry, Renderer&, MemoryLabel label)
{
    return CreateRendererUpdateJobData(registry, label);
}

void DestroyRendererUpdateJobData(RendererUpdateJobData* data, MemoryLabel label)
{
    // The label must be the one the record was created with.
    if (data != nullptr)
        FreeWithLabel(data, label);
}

void RendererUpdateManager::UpdateRendererTransformInfo(Renderer& renderer, RendererUpdateJobData& data)
{
    const Transform* transform = renderer.GetTransformForRendering();
    TransformInfo& info = renderer.GetTransformInfoInternal();
    Matrix4x4f world = Matrix4x4f::identity;
    uint32_t type = 0;
    if (transform != nullptr)
    {
        const TransformAccess access = transform->GetTransformAccess();
        CalculateLocalToWorldMatrix(world, *access.hierarchy, access.index);
        type = access.hierarchy->ComputeTransformType(access.index);
    }
    // Has to run before worldMatrix is overwritten, since it saves the old value. A renderer last
    // updated in frame 4 and now in 5 gets the matrix from frame 4 as its previous one, and a
    // second update in frame 5 leaves that alone. The very first update uses the new matrix for
    // both.
    if (data.frame != info.lastUpdateFrame)
    {
        info.prevWorldMatrix = info.lastUpdateFrame == -1 ? world : info.worldMatrix;
        info.lastUpdateFrame = data.frame;
    }
    info.worldMatrix = world;
    info.transformType = type;
    info.worldAABB = TransformAABB(info.localAABB, world);
    const int32_t handle = renderer.GetSceneHandle();
    // Tested ahead of the handle: the scratch array has one element, so indexing it by a handle
    // such as 7 would write past its end.
    if (data.bounds == s_ScratchBounds)
        s_ScratchBounds[0] = info.worldAABB;
    else if (handle != -1 && data.bounds != nullptr)
        data.bounds[handle] = info.worldAABB;
}

void RendererUpdateManager::UpdateRenderers(RendererType type, RendererUpdateJobData& data, const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        for (int32_t c = 0, n = gameObject->GetComponentCount(); c < n; ++c)
        {
            Component* component = gameObject->GetComponentAtIndex(c);
            // The cast is valid only for a Renderer, so the derivation test has to come first.
            if (component->IsDerivedFrom(&Renderer::s_TypeRecord) && static_cast<Renderer*>(component)->GetRendererType() == type)
            {
                UpdateRendererTransformInfo(*static_cast<Renderer*>(component), data);
                break;
            }
        }
    }
}
