#include "Runtime/GfxDevice/GfxDeviceFactory.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

GfxThreadingMode RequestedGfxThreadingMode = kGfxThreadingAuto;
GfxRendererId ForcedGfxRenderer = kGfxRendererNone;
int ForcedGLLevel = 0;

// The table that picks the back end for a renderer id.
namespace
{
struct BackendCreator
{
    GfxRendererId renderer;
    GfxDevice* (*create)(GfxRendererId renderer);
};

GfxDevice* CreateNull(GfxRendererId)
{
    return CreateNullGfxDevice();
}

GfxDevice* CreateGL(GfxRendererId renderer)
{
    return CreateGfxDeviceGLES(renderer, ForcedGLLevel);
}

GfxDevice* CreateVulkan(GfxRendererId)
{
    return CreateVulkanGfxDevice();
}

const BackendCreator kBackendCreators[] = {
    {kGfxRendererVulkan, CreateVulkan},
    {kGfxRendererNull, CreateNull},
    {kGfxRendererOpenGLES20, CreateGL},
    {kGfxRendererOpenGLES3x, CreateGL},
    {kGfxRendererOpenGLCore, CreateGL},
};
}

GfxDevice* CreateVulkanGfxDevice()
{
    return nullptr;
}

GfxDevice* CreateRealGfxDevice(GfxRendererId renderer)
{
    SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
    for (const BackendCreator& creator : kBackendCreators)
    {
        if (creator.renderer == renderer)
            return creator.create(renderer);
    }
    return nullptr;
}
