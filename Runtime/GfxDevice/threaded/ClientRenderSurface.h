#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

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
