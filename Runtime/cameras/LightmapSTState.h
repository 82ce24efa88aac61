#pragma once

#include <cstdint>

class DrawBatcher;
class GfxDevice;
struct RenderNode;
struct ShaderPassContext;

// The lightmap scale/offset of one render job: "quarn_LightmapST" and
// "quarn_DynamicLightmapST", written only when they change.
struct LightmapSTState
{
    // Sets the identity (1, 1, 0, 0) into both, in the job device's block only.
    void Init(DrawBatcher& batcher, ShaderPassContext* context);
    // A lightmapped node sets its two scale/offsets, breaking the batch when it holds
    // items (so every lightmapped node starts a batch); an unlit node brings back the
    // identity once. Both values are also recorded as per-draw overrides of the batch.
    void Apply(const RenderNode& node);

    bool defaultApplied = false;
    DrawBatcher* batcher = nullptr;
    ShaderPassContext* context = nullptr;
};

// Lightmapped by the loops' rule: a static or a dynamic lightmap index that names a
// lightmap, and not statically batched (such a mesh holds the transform itself).
bool IsNodeLightmapped(const RenderNode& node);

// "quarn_LightmapMatrix": identity with the node's static scale in m00/m11 and offset
// in m03/m13; the identity for a node that is not lightmapped.
void SetLightmapMatrixForNode(const LightmapSTState& state, const RenderNode& node, GfxDevice& device);
