#pragma once

#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/PrePassLighting.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cmath>
#include <cstdint>

class RenderTexture;
struct CullResults;
struct RenderNode;
class LightProbeContext;

// The deferred shading path of one camera: the opaque objects that can be drawn
// deferred write their surfaces into the G-buffer, then reflections and lights are
// applied per pixel into the emission/light buffer; the others come back in the
// forward list for the forward loop. Main thread; the sort, the classification and
// the G-buffer draw jobs run on workers and the device's render jobs.

// The G-buffer sort: layering key, queue, static-batched nodes together (batch key,
// combined-mesh key, first sub-mesh), then with frontToBack the distance's top byte,
// the lightmap indices, the batch key, the larger subset word and the larger distance.
bool CompareGBufferRecords(const RenderObjectData& a, const RenderObjectData& b, const RenderNode* nodes, bool frontToBack);
void SortGBufferRecords(RenderObjectData* first, RenderObjectData* last, const RenderNode* nodes, bool frontToBack);

// What the classification decides per object, after the sort.
struct DeferredClassifyInput
{
    const RenderNode* nodes = nullptr;
    // Row 2 of the world-to-camera matrix (the view axis) and the shadow distance.
    Vector3f viewAxis = Vector3f(0, 0, 1);
    float shadowDistance = 0.0f;
    // 0 none, 1 a fifth target holds the shadowmask, 2 wanted but five targets cannot be bound.
    int32_t shadowmaskMode = 0;
    bool mainLightBakesLightmapped = false;
    // Layers that some light does not light.
    uint32_t lightsExcludedLayers = 0;
    // The probes the objects sample (null: every object samples the ambient probe).
    const LightProbeContext* probes = nullptr;
};
struct DeferredClassifyOutput
{
    explicit DeferredClassifyOutput(MemoryLabel label) : forwardFlags(label) {}
    // Bit 0: sent to the forward list.
    dynamic_array<uint8_t> forwardFlags;
    Vector3f receiverMin = Vector3f(INFINITY, INFINITY, INFINITY);
    Vector3f receiverMax = Vector3f(-INFINITY, -INFINITY, -INFINITY);
    bool forwardReceivers = false;
    uint32_t drawnLayers = 0;
    LayerStencilMap stencilMap;
};
void ClassifyDeferredObjects(const dynamic_array<RenderObjectData>& objects, const DeferredClassifyInput& input,
    dynamic_array<RenderObjectData>& forward, DeferredClassifyOutput& out);
// The subshader an object draws deferred with: its own, else the shader's deferred
// subshader; -1 when it has none.
int32_t GetDeferredSubShader(const RenderObjectData& object);

// The whole path. Outputs: the depth texture it made (G-buffer target 0, or the depth
// copy on OpenGL), the depth-normals texture, and whether the depth texture was copied.
// Without the deferred shading material, or when a G-buffer target cannot be made,
// nothing is drawn here and every opaque object is handed back in the forward list
// (false: the camera target was not touched).
bool RenderDeferredShading(CameraRenderLoop& loop, const dynamic_array<RenderObjectData>& opaque, dynamic_array<RenderObjectData>& forward,
    CullResults& results, RenderTexture*& outDepth, RenderTexture*& outDepthNormals, bool& outDepthMade);

// The opaque path of a camera render for rendering paths 2 and 3: false for other
// paths and when the path fell back, with every opaque object in the forward list.
// The outputs: the depth and depth-normals textures the path made, and whether the
// depth texture is a copy.
bool RenderLightingPath(CameraRenderLoop& loop, int32_t renderingPath, CullResults& results, dynamic_array<RenderObjectData>& forward,
    RenderTexture*& outDepth, RenderTexture*& outDepthNormals, bool& outDepthCopied);

// The deferred shading material (built-in shader setting 0, at least two passes) and
// the reflections material (setting 1, one pass); null when the setting gives none.
Material* GetDeferredShadingMaterial();
Material* GetDeferredReflectionsMaterial();

// Whether reflection probe a is drawn before b: lower importance first (a missing
// probe counts 1), then the larger box.
struct ReflectionProbeDrawInfo
{
    int32_t importance = 1;
    Vector3f extent = Vector3f(0, 0, 0);
};
bool CompareReflectionProbes(const ReflectionProbeDrawInfo* a, const ReflectionProbeDrawInfo* b);
// quarn_SpecCube1_ProbePosition.w of a probe: its blend distance, at least 0.001.
float ReflectionProbeBlendDistanceValue(float blendDistance);
