/*
 * Holds one set of camera callbacks, copied in whole, and uses it to answer the current camera
 * matrix query.
 */
#include "Runtime/renderers/RendererHooks.h"

#include "Runtime/math/Matrix4x4.h"

namespace
{
RendererHooks s_RendererHooks;
}

void SetRendererHooks(const RendererHooks& hooks)
{
    s_RendererHooks = hooks;
}

const RendererHooks& GetRendererHooks()
{
    return s_RendererHooks;
}

Matrix4x4f GetCurrentCameraWorldToCamera()
{
    Matrix4x4f worldToCamera;
    // A hook returning false also leads to identity; its output is dropped.
    if (s_RendererHooks.currentCameraWorldToCamera != nullptr && s_RendererHooks.currentCameraWorldToCamera(worldToCamera))
        return worldToCamera;
    return Matrix4x4f::identity;
}
