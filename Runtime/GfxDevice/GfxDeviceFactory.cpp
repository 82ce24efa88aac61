/*
 * Keeps a small table from renderer id to creator function and builds the real device from it. The
 * table starts with the null renderer, and other back ends add themselves through registration.
 * That has to happen before creation asks for their id, or the result is null.
 */
#include "Runtime/GfxDevice/GfxDeviceFactory.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"

GfxThreadingMode RequestedGfxThreadingMode = kGfxThreadingAuto;
GfxRendererId ForcedGfxRenderer = kGfxRendererNone;
int ForcedGLLevel = 0;

// The table that picks the back end for a renderer id.
namespace
{
struct BackendCreator
{
    GfxRendererId renderer;
    GfxBackendCreator create;
};

GfxDevice* CreateNull(GfxRendererId)
{
    return CreateNullGfxDevice();
}

// The null, Vulkan and three OpenGL renderers, with room to spare.
constexpr int kMaxBackendCreators = 8;
BackendCreator s_BackendCreators[kMaxBackendCreators] = {
    {kGfxRendererNull, CreateNull},
};
int s_BackendCreatorCount = 1;
}

void RegisterGfxBackendCreator(GfxRendererId renderer, GfxBackendCreator create)
{
    // Registering an id again replaces its creator in place, so an id has one entry.
    for (int i = 0; i < s_BackendCreatorCount; ++i)
    {
        if (s_BackendCreators[i].renderer == renderer)
        {
            s_BackendCreators[i].create = create;
            return;
        }
    }
    if (s_BackendCreatorCount < kMaxBackendCreators)
        s_BackendCreators[s_BackendCreatorCount++] = {renderer, create};
}

GfxDevice* CreateRealGfxDevice(GfxRendererId renderer)
{
    // Ownership goes to the calling thread before the creator runs, even if no creator is found.
    SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
    for (int i = 0; i < s_BackendCreatorCount; ++i)
    {
        if (s_BackendCreators[i].renderer == renderer)
            return s_BackendCreators[i].create != nullptr ? s_BackendCreators[i].create(renderer) : nullptr;
    }
    return nullptr;
}
