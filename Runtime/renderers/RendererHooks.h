#pragma once

#include <cstddef>
#include <cstdint>

class Matrix4x4f;
class PageAllocatorCursor;
class RenderNodeQueue;

// What the renderers are told by the cameras above them. The cameras install the
// hooks when their type registers at engine start; an entry left null reads as
// "none": no camera renders. Main thread.
struct RendererHooks
{
    // The world-to-camera matrix of the camera rendering now; false when none does.
    bool (*currentCameraWorldToCamera)(Matrix4x4f& worldToCamera) = nullptr;
    // The projectors of the camera manager's set: how many there are, and their nodes
    // written into the queue from node index `first` on, in the set's order, through
    // the cursor (the node array grown as needed); the count of nodes written.
    size_t (*projectorCount)() = nullptr;
    uint32_t (*prepareProjectorNodes)(RenderNodeQueue& queue, uint32_t first, PageAllocatorCursor& cursor) = nullptr;
};

// Replaces the hooks (a default-made record removes them).
void SetRendererHooks(const RendererHooks& hooks);
const RendererHooks& GetRendererHooks();
// The current camera's world-to-camera matrix, identity when no camera renders.
Matrix4x4f GetCurrentCameraWorldToCamera();
