#pragma once

#include <cstdint>

class DrawBatcher;
class GfxDevice;
struct BuiltinShaderParamValues;
struct ShaderPassContext;

// A render job's record of its batcher, the built-in parameter block of the device of
// the thread that runs it and the LOD fade of its last draw. Lives on the job's stack
// for the job's run; nothing is shared between jobs.
//
// A render job, in order: construct its DrawBatcher, then this scope; set the job's
// fixed state (view matrix, pass keywords, probe states); for each item:
// DrawBatcher::SetLODFade with the node's fade, then, when the item's draw state breaks
// the batch, DrawBatcher::Flush with the reason, ShaderPassContext::SetLODFadeKeywords,
// SetOddNegativeScale and DrawBatcher::ApplyShaderPass; then DrawBatcher::Add. After
// the last item DrawBatcher::EndBatch and clear INSTANCING_ON in the pass context.
struct RenderJobDeviceScope
{
    // Takes the calling thread's device (GetGfxDevice); writes "quarn_LODFade" =
    // (0, 0, 0, 0) into its block.
    explicit RenderJobDeviceScope(DrawBatcher* batcher);

    DrawBatcher* batcher;
    BuiltinShaderParamValues* builtins;
    // Signed LOD fade of the last draw; 0 = none.
    float lastLODFade;
};

// The fade mode of a signed LOD fade: 0 none (also -0), 1 cross-fade (positive), -1
// percentage (negative).
inline int GetLODFadeMode(float fade)
{
    return fade > 0.0f ? 1 : (fade < 0.0f ? -1 : 0);
}

// Writes "quarn_LODFade" = (|fade|, q, 0, 0), q = min(floor(16 |fade|), 15) / 16, and
// sets the block's dirty byte.
void WriteLODFadeVector(BuiltinShaderParamValues& builtins, float fade);

// Whether a fade differs from the previous one for batching: positive fades compare by
// sixteenth step, negative ones within 1e-6, a sign change or a change to or from 0
// always differs.
bool IsLODFadeChanged(float previous, float fade);

// The unbatched setter: writes the fade vector into the device's block and sets the
// fade keyword from the sign.
void SetLODFadeDirect(GfxDevice& device, ShaderPassContext& context, float fade);

// The mirror flag of the following draws: the w of "quarn_WorldTransformParams", -1
// when odd, else 1. Answers the value written.
float SetOddNegativeScale(GfxDevice& device, bool odd);

// The sub-mesh a material slot draws: inside a static batch the batch's first sub-mesh
// plus the slot (the batch's last sub-mesh for slots past its count), else the slot.
inline int32_t GetMaterialSlotSubMesh(int32_t slot, uint32_t staticBatchFirstSubMesh, uint32_t staticBatchSubMeshCount)
{
    if (staticBatchSubMeshCount != 0 && uint32_t(slot) >= staticBatchSubMeshCount)
        return int32_t(staticBatchFirstSubMesh + staticBatchSubMeshCount - 1);
    return int32_t(staticBatchFirstSubMesh) + slot;
}
