#pragma once

class Matrix4x4f;

// What the renderers are told by the cameras above them. The cameras install the
// hooks when their type registers at engine start; an entry left null reads as
// "none": no camera renders. Main thread.
struct RendererHooks
{
    // The world-to-camera matrix of the camera rendering now; false when none does.
    bool (*currentCameraWorldToCamera)(Matrix4x4f& worldToCamera) = nullptr;
};

// Replaces the hooks (a default-made record removes them).
void SetRendererHooks(const RendererHooks& hooks);
const RendererHooks& GetRendererHooks();
// The current camera's world-to-camera matrix, identity when no camera renders.
Matrix4x4f GetCurrentCameraWorldToCamera();
