#pragma once

#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RenderTexture;
struct CullResults;
struct ShaderPassContext;
struct RenderNode;

// The legacy light pre-pass path of one camera: a base pass writes normals and
// specular power into the "Deferred NormalsSpec" buffer with depth and a stencil byte
// per object, the lights accumulate into the light buffer, and a final pass draws every
// object again reading it. Objects without a pre-pass subshader come back in the
// forward list. Main thread.

// The pre-pass order: layering key, queue, static batches together, then with
// frontToBack the distance's top byte, the lightmap indices, the batch key, the larger
// subset word and the larger distance (equal distances: the larger draw-order word).
bool ComparePrePassRecords(const RenderObjectData& a, const RenderObjectData& b, const RenderNode* nodes, bool frontToBack);
void SortPrePassRecords(RenderObjectData* first, RenderObjectData* last, const RenderNode* nodes, bool frontToBack);

// The base passes of the objects with a pre-pass subshader drawn again, one draw each,
// into the cleared "Deferred BasePassDepth" depth texture (the OpenGL ES 2 class's
// depth output); null when that texture cannot be had.
RenderTexture* PrePassRenderBasePassDepth(CameraRenderLoop& loop, const dynamic_array<RenderObjectData>& objects, ShaderPassContext& context);
// The whole path. Outputs: the depth texture (the normals buffer, or the depth copy on
// OpenGL core and ES 3), the depth-normals texture and whether the depth was copied.
// Without the normals buffer or the light buffer the path stops and every opaque object
// is handed back in the forward list (false).
bool DoPrePassRenderLoop(CameraRenderLoop& loop, const dynamic_array<RenderObjectData>& opaque, dynamic_array<RenderObjectData>& forward,
    CullResults& results, RenderTexture*& outDepth, RenderTexture*& outDepthNormals, bool& outDepthCopied);
