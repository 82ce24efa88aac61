#pragma once

#include "Runtime/threads/JobWaitHandle.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class Canvas;
class CanvasRenderer;
class Camera;

// What the UI module offers the engine (published through SetUIRenderingModule).
class UIRenderingModuleInterface
{
public:
    virtual void Nothing() {}
    virtual ~UIRenderingModuleInterface() = default;
};

// The UI module's object: the root canvases in drawing order and, per canvas, the
// canvas renderers whose changes still have to be written into its instructions.
// One instance from the Canvas class initialisation to its clean-up. Main thread.
class CanvasRegistry : public UIRenderingModuleInterface
{
public:
    // Makes the instance and publishes it; nothing when it exists.
    static void Create();
    static void Destroy();

    // Not added twice. An overlay canvas goes before the first listed canvas whose
    // sorting root's order is greater than its own; everything else is appended.
    void AddRootCanvas(Canvas* canvas);
    // Keeps the order of the rest; forgets the canvas's dirty renderers.
    void RemoveRootCanvas(Canvas* canvas);
    // A complete sort by RootCanvasLess.
    void SortRootCanvases();
    // Position in the root list; the list's length when absent.
    int32_t GetRootCanvasIndex(const Canvas* canvas) const;
    // CanvasDirtyOrder on every root canvas and, recursively, its nested canvases.
    void FlagAllCanvasesOrderDirty();
    void ForgetCanvasRenderers(Canvas* canvas);
    const std::vector<Canvas*>& GetRootCanvases() const { return m_RootCanvases; }

    // Only for a non-null canvas whose GameObject is active. The pending renderers of a
    // canvas are kept in a list without repeats of the last one recorded, sorted by
    // address (and repeats dropped) when flushed: a steady frame allocates nothing.
    void AddDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer);
    void RemoveDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer);
    // Flushes the canvas's recorded renderers in address order and empties the set.
    // The caller has already waited for the canvas's batch jobs.
    void FlushPendingRenderers(JobWaitHandle& fence, Canvas* canvas);
    size_t GetDirtyRendererCount(Canvas* canvas) const;

    // Fits every root canvas, in list order.
    void UpdateCanvasRects();
    // Places every camera-plane root in front of its camera.
    void AlignCameraCanvases();
    // The scripts' canvas update (managed Canvas.SendWillRenderCanvases), then every
    // root canvas's batch update.
    void WillRenderCanvases();
    // Camera and world canvases as render nodes of the cameras in the selected lists
    // (2 off-screen, then 1 on-screen), or of one camera a script renders.
    void EmitCanvasesForCameras(uint32_t listFlags);
    void RenderCanvasesForCamera(Camera& camera);
    // The overlay canvases of one display, after its cameras.
    void RenderOverlays(int32_t display);
    // Logs the overlay-under-XR warning once (until ResetVRWarning).
    void WarnOverlayInVR(Canvas& canvas);
    void ResetVRWarning() { m_OverlayVRWarningGiven = false; }
    // The managed per-frame call; replaceable for tests (null restores it).
    typedef void (*WillRenderCallback)();
    static void SetWillRenderCallback(WillRenderCallback callback);

    static bool RootCanvasLess(Canvas* a, Canvas* b);

private:
    std::vector<Canvas*> m_RootCanvases;
    std::map<Canvas*, std::vector<CanvasRenderer*>> m_DirtyRenderers;
    bool m_OverlayVRWarningGiven = false;
};

// Null outside the Canvas class's life.
CanvasRegistry* GetCanvasRegistry();
