#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class CameraRenderLoop;
class GfxDevice;
class RenderTexture;
struct RenderObjectData;
struct RenderSurfaceBase;
struct ShaderPassContext;

// The camera depth and depth-normals textures of the pre-pass and deferred paths,
// made from the paths' own buffers instead of a depth pass.

// On OpenGL core and OpenGL ES 3 devices: copies the active depth buffer into the
// "Deferred Depth" texture and hands it out with its texture id (copied set). On other
// devices, or when the texture cannot be had, the outputs stay as they were.
void ResolvePrePassDepthTexture(GfxDevice& device, int32_t depthFormat, RenderTexture*& outTexture, int32_t& outTextureID, bool& outCopied);
// Draws the depth of the forward-list objects (only shadow receivers with a depth
// subshader unless allObjects) into the given surfaces with their shadow-caster passes.
// Nothing, and the target left as it was, when no object qualifies.
void RenderForwardObjectsIntoDepth(CameraRenderLoop& loop, RenderTexture* cameraTarget, const dynamic_array<RenderObjectData>& forward,
    RenderSurfaceBase* color, RenderSurfaceBase* depth, int32_t width, int32_t height, bool allObjects);
// The "Camera DepthNormals" texture cleared to (0.5, 0.5, 1, 1) and filled by
// "Hidden/Internal-CombineDepthNormals" from the depth and normals textures, bound as
// _CameraDepthNormalsTexture and _LastCameraDepthNormalsTexture. Null, with nothing
// drawn or bound, without the shader or the texture.
RenderTexture* PrePassRenderDepthNormals(CameraRenderLoop& loop);
