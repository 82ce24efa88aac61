/*
 * Sets the lightmap scale and offset that a render job's draws use. A job calls Init once and then
 * Apply per node, which flushes pending draws before it changes the values and remembers whether
 * the identity is already in place. A separate function builds the same static transform as a
 * matrix, straight on a device.
 */
#include "Runtime/cameras/LightmapSTState.h"

#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/renderers/RenderNodeQueue.h"

namespace
{
// Two index values, 0xFFFE and 0xFFFF, stand for no lightmap.
bool NamesLightmap(uint16_t index)
{
    return index != 0xFFFE && index != 0xFFFF;
}

void SetScaleOffsets(DrawBatcher& batcher, const float* scaleOffset, const float* dynamicScaleOffset)
{
    BuiltinShaderParamValues& builtins = batcher.GetBuiltins();
    builtins.SetVector(kBuiltinVectorLightmapST, scaleOffset[0], scaleOffset[1], scaleOffset[2], scaleOffset[3]);
    batcher.RecordBuiltinVector(kBuiltinVectorLightmapST, builtins.vectors[kBuiltinVectorLightmapST]);
    builtins.SetVector(kBuiltinVectorDynamicLightmapST, dynamicScaleOffset[0], dynamicScaleOffset[1], dynamicScaleOffset[2],
        dynamicScaleOffset[3]);
    batcher.RecordBuiltinVector(kBuiltinVectorDynamicLightmapST, builtins.vectors[kBuiltinVectorDynamicLightmapST]);
}

const float kIdentityScaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
} // namespace

bool IsNodeLightmapped(const RenderNode& node)
{
    const RendererData& data = node.rendererData;
    if (data.staticBatchSubMeshCount != 0)
        return false;
    return NamesLightmap(data.lightmapIndex[0]) || NamesLightmap(data.lightmapIndex[1]);
}

void LightmapSTState::Init(DrawBatcher& jobBatcher, ShaderPassContext* passContext)
{
    // True because the identity is written just below, so unlit nodes at the start of a job cost
    // nothing. Must run before Apply, which uses the batcher pointer.
    defaultApplied = true;
    batcher = &jobBatcher;
    context = passContext;
    BuiltinShaderParamValues& builtins = jobBatcher.GetBuiltins();
    builtins.SetVector(kBuiltinVectorLightmapST, 1.0f, 1.0f, 0.0f, 0.0f);
    builtins.SetVector(kBuiltinVectorDynamicLightmapST, 1.0f, 1.0f, 0.0f, 0.0f);
}

void LightmapSTState::Apply(const RenderNode& node)
{
    if (!IsNodeLightmapped(node))
    {
        if (defaultApplied)
            return;
        defaultApplied = true;
        // The pending draws were gathered under the old values and must go out before these
        // change.
        if (batcher->HasPendingDraws())
            batcher->Flush(kBatchBreakLightmapScaleOffset);
        SetScaleOffsets(*batcher, kIdentityScaleOffset, kIdentityScaleOffset);
        return;
    }
    defaultApplied = false;
    if (batcher->HasPendingDraws())
        batcher->Flush(kBatchBreakLightmapScaleOffset);
    SetScaleOffsets(*batcher, node.rendererData.lightmapST[0].GetPtr(), node.rendererData.lightmapST[1].GetPtr());
}

void SetLightmapMatrixForNode(const LightmapSTState& state, const RenderNode& node, GfxDevice& device)
{
    (void)state;
    const float* st = IsNodeLightmapped(node) ? node.rendererData.lightmapST[0].GetPtr() : kIdentityScaleOffset;
    Matrix4x4f matrix = Matrix4x4f::identity;
    // A scale/offset of (0.5, 0.25, 0.1, 0.2) gives u * 0.5 + 0.1 and v * 0.25 + 0.2.
    matrix.Get(0, 0) = st[0];
    matrix.Get(1, 1) = st[1];
    matrix.Get(0, 3) = st[2];
    matrix.Get(1, 3) = st[3];
    device.GetBuiltinParamValues().SetMatrix(kBuiltinMatrixLightmap, matrix);
}
