#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;

// What the client hands out for a render surface: the description the engine sees,
// the back end's record once the worker (or the forward path) has made it, the value
// of a surface handle, and what the surface holds (0 nothing to keep, 1 cleared,
// 2 drawn into, 3 holds content and is unbound).
struct ClientRenderSurface : RenderSurfaceBase
{
    RenderSurfaceBase* realSurface;
    int32_t handleValue;
    int32_t contentState;
};

// All zero but one sample, two dimensions and the colour flag as asked.
inline void InitBlankClientRenderSurface(ClientRenderSurface& record, bool colorSurface)
{
    record = ClientRenderSurface{};
    record.samples = 1;
    record.dimension = 2;
    record.colorSurface = colorSurface;
}

// The back end's record behind a client record; null for null.
inline RenderSurfaceBase* RealSurfaceOf(const RenderSurfaceBase* surface)
{
    return surface != nullptr ? static_cast<const ClientRenderSurface*>(surface)->realSurface : nullptr;
}

// The back end's record takes a client description (the base fields only: what the
// back end keeps after them stays), its resolve surface the back end's record of the
// client's resolve surface.
inline void CopyDescriptionToRealSurface(const RenderSurfaceBase& description, RenderSurfaceBase* real)
{
    if (real == nullptr)
        return;
    *real = description;
    real->resolveSurface = RealSurfaceOf(description.resolveSurface);
}

// The same from the client record itself: for the calling thread's own path. The worker
// copies the description the command carries instead, since the main thread goes on
// changing the record (its load action, say) while the command waits in the ring.
inline void CopyDescriptionToRealSurface(const ClientRenderSurface& record)
{
    CopyDescriptionToRealSurface(record, record.realSurface);
}

// A client back-buffer record points at the back end's back-buffer record and takes
// its description (the back end sizes its back buffer to the window).
inline void AdoptRealBackBuffer(ClientRenderSurface& record, RenderSurfaceBase* real)
{
    record.realSurface = real;
    if (real == nullptr)
        return;
    static_cast<RenderSurfaceBase&>(record) = *real;
    record.resolveSurface = nullptr;
    record.backBuffer = true;
}

// Makes the display active on the back end; true when its back-buffer surfaces are then
// another display's (another record, or the same with another texture, size, sample
// count or flags), so that the client's back-buffer records must take them. The load
// and store actions, which every frame changes, do not count.
bool SetBackEndActiveDisplay(GfxDevice& device, int displayIndex);

// The setup with the back end's records in place of the client's, each real record's
// resolve surface set to the back end's record of the client's resolve surface.
RenderTargetSetup TranslateRenderTargets(const RenderTargetSetup& setup);

// Creates the back end's surface for the client record (the description copied first);
// a failure sets the failure flag in both records.
bool CreateRealRenderSurface(GfxDevice& real, ClientRenderSurface& record, const RenderSurfaceBase& description, bool color, int format);
