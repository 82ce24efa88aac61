/*
 * Keeps the list of root canvases and, per canvas, the renderers with unwritten changes, and
 * drives both from the player loop. Create puts plain functions into the loop table; each forwards
 * to the single instance if there is one. Around rendering, the rectangles are fitted, camera
 * canvases aligned, scripts called and batches updated, after which the canvases are emitted for
 * cameras and overlays. Renderers are queued through AddDirtyRenderer and written out when
 * FlushPendingRenderers runs for their canvas.
 */
#include "Modules/ui/CanvasRegistry.h"

#include "Modules/ui/Canvas.h"
#include "Modules/ui/CanvasRenderer.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>

namespace
{
// The two canvas update stages of the frame: early, before input, and after LateUpdate
// and the transform change dispatch.
constexpr int32_t kUICanvasEarlyStage = 24;
constexpr int32_t kUICanvasLateStage = 76;

CanvasRegistry* s_Registry = nullptr;
CanvasRegistry::WillRenderCallback s_WillRenderCallback = nullptr;

// The managed Canvas.SendWillRenderCanvases of the UI assembly, kept in one cell per
// loaded domain (null while none is loaded or before the first canvas update). Once
// made, the cell is made again and the method looked up as each domain loads, and
// freed as it unloads. A game without UI ships without the assembly: its domain holds
// null and nothing is reported (its log stays free of error lines); a UI assembly
// without the method logs its absence at the lookup, once.
struct SendWillRenderCanvasesCell
{
    ManagedMethodPtr method = nullptr;
};
SendWillRenderCanvasesCell* s_SendWillRenderCanvases = nullptr;

void FreeSendWillRenderCanvasesCell()
{
    if (s_SendWillRenderCanvases != nullptr)
        QuarnDelete(s_SendWillRenderCanvases, kMemScriptManager);
    s_SendWillRenderCanvases = nullptr;
}

void MakeSendWillRenderCanvasesCell()
{
    // Frees a cell left from before, so that a repeated load callback does not leak it.
    FreeSendWillRenderCanvasesCell();
    s_SendWillRenderCanvases = QUARN_NEW(SendWillRenderCanvasesCell, kMemScriptManager)();
    if (scripting::FindClass("QuarnEngine.UIModule.dll", "QuarnEngine", "Canvas") != nullptr)
        s_SendWillRenderCanvases->method =
            scripting::FindMethodByNamesOrLogError("QuarnEngine.UIModule.dll", "QuarnEngine", "Canvas", "SendWillRenderCanvases");
}

ManagedMethodPtr GetSendWillRenderCanvasesMethod()
{
    if (s_SendWillRenderCanvases == nullptr)
    {
        // The first cell is made by hand because the callbacks are registered only now, with a
        // domain already loaded; they serve the loads after it.
        MakeSendWillRenderCanvasesCell();
        scripting::RegisterDomainCallbacks(MakeSendWillRenderCanvasesCell, FreeSendWillRenderCanvasesCell);
    }
    return s_SendWillRenderCanvases->method;
}

void CallSendWillRenderCanvases()
{
    // Both tests come before the method lookup, which would otherwise make its cell and search for
    // the class with no domain loaded.
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return;
    ManagedMethodPtr method = GetSendWillRenderCanvasesMethod();
    if (method == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(method);
    call.SetLogExceptions(true);
    // The exception is received but not examined, so WillRenderCanvases goes on to the batch
    // updates however the script call ended.
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}

void StageUpdateCanvasRects()
{
    if (s_Registry != nullptr)
        s_Registry->UpdateCanvasRects();
}

void HookAlignCameraCanvases()
{
    if (s_Registry != nullptr)
        s_Registry->AlignCameraCanvases();
}

void HookWillRenderCanvases()
{
    if (s_Registry != nullptr)
        s_Registry->WillRenderCanvases();
}

void HookOffscreenCameraCanvases()
{
    if (s_Registry != nullptr)
        s_Registry->EmitCanvasesForCameras(2);
}

void HookOnscreenCameraCanvases()
{
    if (s_Registry != nullptr)
        s_Registry->EmitCanvasesForCameras(1);
}

void RenderCanvasesForStandaloneCamera(Camera& camera)
{
    if (s_Registry != nullptr)
        s_Registry->RenderCanvasesForCamera(camera);
}

// The overlay-under-XR warning is given again after the domain's unload, when the
// director resets its own state too.
void ResetVRWarningOnDomainUnload()
{
    if (s_Registry != nullptr)
        s_Registry->ResetVRWarning();
}

void HookRenderOverlays()
{
    // Loop entries take no arguments, so the display being drawn is fetched from the hook index.
    if (s_Registry != nullptr)
        s_Registry->RenderOverlays(GetCanvasDisplayHookIndex());
}

void FlagOrderDirtyRecursive(Canvas& canvas)
{
    // Each canvas has its own flags, so flagging a root alone would not reach the canvases nested
    // in it.
    canvas.SetDirtyFlags(CanvasDirtyOrder);
    for (Canvas* nested : canvas.GetNestedCanvases())
        FlagOrderDirtyRecursive(*nested);
}
} // namespace

CanvasRegistry* GetCanvasRegistry()
{
    return s_Registry;
}

void CanvasRegistry::Create()
{
    if (s_Registry != nullptr)
        return;
    s_Registry = QUARN_NEW(CanvasRegistry, kMemRenderer)();
    // These entries are not taken out in Destroy, so every function stored here has to accept a
    // null s_Registry.
    PlayerLoopTable[kUICanvasEarlyStage] = StageUpdateCanvasRects;
    PlayerLoopTable[kUICanvasLateStage] = StageUpdateCanvasRects;
    PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderA] = HookAlignCameraCanvases;
    PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderB] = HookWillRenderCanvases;
    PlayerLoopTable[kPlayerLoopHookCanvasAfterRenderA] = HookOffscreenCameraCanvases;
    PlayerLoopTable[kPlayerLoopHookCanvasAfterRenderB] = HookOnscreenCameraCanvases;
    PlayerLoopTable[kPlayerLoopHookCanvasDisplay] = HookRenderOverlays;
    GetGlobalCallbacks().beforeStandaloneCameraRender.Register(RenderCanvasesForStandaloneCamera);
    GetGlobalCallbacks().beforeDomainUnload.Register(ResetVRWarningOnDomainUnload);
    SetUIRenderingModule(s_Registry);
}

void CanvasRegistry::Destroy()
{
    if (s_Registry == nullptr)
        return;
    // Withdrawn only while this instance is the published one; a module set by someone else stays.
    if (GetUIRenderingModule() == s_Registry)
        SetUIRenderingModule(nullptr);
    GetGlobalCallbacks().beforeStandaloneCameraRender.Unregister(RenderCanvasesForStandaloneCamera);
    GetGlobalCallbacks().beforeDomainUnload.Unregister(ResetVRWarningOnDomainUnload);
    QuarnDelete(s_Registry, kMemRenderer);
    s_Registry = nullptr;
}

// Render mode decides first. Overlays then go by ascending sorting order, so 1 comes before 5;
// camera-plane canvases go by descending distance, so one at 100 comes before one at 50. The
// instance ID settles the remaining ties, which keeps the result of the unstable std::sort the
// same from one sort to the next.
bool CanvasRegistry::RootCanvasLess(Canvas* a, Canvas* b)
{
    const int32_t modeA = a->GetRenderMode();
    const int32_t modeB = b->GetRenderMode();
    if (modeA != modeB)
        return modeA < modeB;
    if (modeA == kCanvasScreenSpaceOverlay)
    {
        const int16_t orderA = int16_t(a->GetSortingOrder());
        const int16_t orderB = int16_t(b->GetSortingOrder());
        if (orderA != orderB)
            return orderA < orderB;
    }
    else if (modeA == kCanvasCameraPlane && a->GetPlaneDistance() != b->GetPlaneDistance())
        return a->GetPlaneDistance() > b->GetPlaneDistance();
    return a->GetInstanceID() < b->GetInstanceID();
}

void CanvasRegistry::AddRootCanvas(Canvas* canvas)
{
    if (std::find(m_RootCanvases.begin(), m_RootCanvases.end(), canvas) != m_RootCanvases.end())
        return;
    if (canvas->GetRenderMode() == kCanvasScreenSpaceOverlay)
    {
        const int32_t order = canvas->GetSortingOrder();
        // Testing for greater, not equal, puts a new canvas after those of the same order: 2 added
        // to 1, 2, 3 lands before the 3.
        auto it = std::find_if(m_RootCanvases.begin(), m_RootCanvases.end(), [order](Canvas* listed) { return listed->GetSortingOrder() > order; });
        m_RootCanvases.insert(it, canvas);
        return;
    }
    m_RootCanvases.push_back(canvas);
}

void CanvasRegistry::RemoveRootCanvas(Canvas* canvas)
{
    auto it = std::find(m_RootCanvases.begin(), m_RootCanvases.end(), canvas);
    if (it != m_RootCanvases.end())
        m_RootCanvases.erase(it);
    // Runs even when the canvas was not listed, as a canvas can have pending renderers without
    // being a root.
    ForgetCanvasRenderers(canvas);
}

void CanvasRegistry::SortRootCanvases()
{
    std::sort(m_RootCanvases.begin(), m_RootCanvases.end(), RootCanvasLess);
}

int32_t CanvasRegistry::GetRootCanvasIndex(const Canvas* canvas) const
{
    auto it = std::find(m_RootCanvases.begin(), m_RootCanvases.end(), canvas);
    return int32_t(it - m_RootCanvases.begin());
}

void CanvasRegistry::FlagAllCanvasesOrderDirty()
{
    for (Canvas* canvas : m_RootCanvases)
        FlagOrderDirtyRecursive(*canvas);
}

void CanvasRegistry::ForgetCanvasRenderers(Canvas* canvas)
{
    auto found = m_DirtyRenderers.find(canvas);
    if (found == m_DirtyRenderers.end())
        return;
    // The mark is cleared only where it still names this canvas; a renderer queued for another one
    // since then keeps its mark. A mark left behind would make AddDirtyRenderer refuse the
    // renderer if this canvas were used again.
    for (CanvasRenderer* renderer : found->second)
        if (renderer->m_QueuedForFlush == canvas)
            renderer->m_QueuedForFlush = nullptr;
    m_DirtyRenderers.erase(found);
}

void CanvasRegistry::AddDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer)
{
    if (canvas == nullptr)
        return;
    GameObject* gameObject = canvas->GetGameObjectPtr();
    // The mark spares a search of the list: a renderer raised ten times before a flush is stored
    // once. With an inactive canvas nothing is queued, but the renderer keeps its own dirty bits.
    if (gameObject == nullptr || !gameObject->IsActive() || renderer->m_QueuedForFlush == canvas)
        return;
    m_DirtyRenderers[canvas].push_back(renderer);
    renderer->m_QueuedForFlush = canvas;
}

void CanvasRegistry::RemoveDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer)
{
    if (canvas == nullptr)
        return;
    std::vector<CanvasRenderer*>& pending = m_DirtyRenderers[canvas];
    pending.erase(std::remove(pending.begin(), pending.end(), renderer), pending.end());
    if (renderer->m_QueuedForFlush == canvas)
        renderer->m_QueuedForFlush = nullptr;
}

void CanvasRegistry::FlushPendingRenderers(JobWaitHandle& fence, Canvas* canvas)
{
    (void)fence;
    if (canvas == nullptr)
        return;
    auto found = m_DirtyRenderers.find(canvas);
    if (found == m_DirtyRenderers.end())
        return;
    std::vector<CanvasRenderer*>& pending = found->second;
    // Renderers usually arrive in address order already (made one after another and
    // raised in hierarchy order): the check spares the sort.
    if (!std::is_sorted(pending.begin(), pending.end()))
        std::sort(pending.begin(), pending.end());
    // A renderer queued for A, then B, then A again would be in A's list twice, because its mark
    // named B at the third call.
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    // Flushing never records renderers again (it clears bits without raising).
    for (CanvasRenderer* renderer : pending)
    {
        // Unmarked before it is written, so a change raised afterwards can queue it again.
        if (renderer->m_QueuedForFlush == canvas)
            renderer->m_QueuedForFlush = nullptr;
        renderer->SyncDirtyState();
    }
    // Clearing keeps the map entry, so the next change finds its list in place.
    pending.clear();
}

size_t CanvasRegistry::GetDirtyRendererCount(Canvas* canvas) const
{
    auto found = m_DirtyRenderers.find(canvas);
    if (found == m_DirtyRenderers.end())
        return 0;
    // Works on a copy, which leaves the pending order alone in a const method: A, B, A counts as
    // 2.
    std::vector<CanvasRenderer*> distinct = found->second;
    std::sort(distinct.begin(), distinct.end());
    return size_t(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
}

void CanvasRegistry::UpdateCanvasRects()
{
    // The size is read anew at each step, so the loop stays within the list if a call changes its
    // length.
    for (size_t i = 0; i < m_RootCanvases.size(); ++i)
        m_RootCanvases[i]->UpdateCanvasRectTransform(false);
}

void CanvasRegistry::SetWillRenderCallback(WillRenderCallback callback)
{
    s_WillRenderCallback = callback;
}

void CanvasRegistry::AlignCameraCanvases()
{
    for (size_t i = 0; i < m_RootCanvases.size(); ++i)
        if (m_RootCanvases[i]->GetRenderMode() == kCanvasCameraPlane)
            m_RootCanvases[i]->AlignWithCamera();
}

void CanvasRegistry::WillRenderCanvases()
{
    // The scripts run first so that the changes they make get into the batch updates below.
    if (s_WillRenderCallback != nullptr)
        s_WillRenderCallback();
    else
        CallSendWillRenderCanvases();
    // Scripts may add or remove canvases: walk a copy.
    const std::vector<Canvas*> roots = m_RootCanvases;
    for (Canvas* canvas : roots)
        canvas->UpdateBatches(false);
}
