/*
 * Turns a queue of render nodes into batched draws that share one pass index. Each material slot
 * is resolved to a pass and put to the batch test, then either joins the open batch or starts a
 * new one under freshly applied state. The test and the batcher live across the whole node loop,
 * so one batch can span slots and nodes.
 */
#include "Runtime/cameras/RenderNodesPassJob.h"

#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"

namespace
{
// Bit 2 of a node's transform type: the world matrix mirrors (odd negative scale).
constexpr uint32_t kTransformOddNegativeScale = 1u << 2;

// Gives null when the shader, its runtime form, the active subshader or the pass index is missing
// or out of range. outSubShader may then still hold the rejected index, so test the pointer, not
// the index.
RuntimePass* FindMaterialPass(const MaterialSharedState& material, int32_t passIndex, int32_t& outSubShader)
{
    outSubShader = -1;
    if (material.shader == nullptr || material.shader->GetRuntimeShader() == nullptr)
        return nullptr;
    const RuntimeShader& runtime = *material.shader->GetRuntimeShader();
    outSubShader = material.shader->GetActiveSubShaderIndex();
    if (outSubShader < 0 || outSubShader >= runtime.GetSubShaderCount())
        return nullptr;
    const RuntimeSubShader& subShader = runtime.GetSubShader(outSubShader);
    return passIndex >= 0 && size_t(passIndex) < subShader.passes.size() ? subShader.passes[size_t(passIndex)] : nullptr;
}
}

DrawBatcher::Stats RenderNodesWithPass(const RenderNodeQueue& queue, const Matrix4x4f& viewMatrix, int32_t passIndex,
    bool dynamicBatching, ShaderPassContext& context)
{
    DrawBatcher batcher(nullptr, queue, dynamicBatching, true);
    RenderJobDeviceScope scope(&batcher);
    GfxDevice& device = batcher.GetDevice();
    device.SetViewMatrix(viewMatrix);

    DepthPassBatchTest batchTest;
    for (uint32_t nodeIndex = 0; nodeIndex < queue.GetNodeCount(); ++nodeIndex)
    {
        const RenderNode& node = queue.GetNode(nodeIndex);
        // A transform type of 5 (binary 101) counts as mirrored, 3 (binary 011) does not.
        const bool odd = (node.rendererData.transformInfo.transformType & kTransformOddNegativeScale) != 0;
        const int fadeMode = GetLODFadeMode(node.lodFade);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
        {
            MaterialSharedState* material = node.materials[slot].sharedMaterialData;
            if (material == nullptr)
                continue;
            int32_t subShader;
            RuntimePass* pass = FindMaterialPass(*material, passIndex, subShader);
            // Skipped before any state is touched, so such a slot does not break the open batch.
            if (pass == nullptr)
                continue;
            batcher.SetLODFade(scope, node.lodFade);
            const int32_t reason =
                TestDepthPassBatch(batchTest, batcher, node, material, pass, MakeDepthPassDrawState(subShader, odd, fadeMode));
            if (reason != kBatchBreakNone)
            {
                // Items already queued belong to the old state, so they go out before the
                // keywords, mirror flag and pass change.
                batcher.Flush(reason);
                context.SetLODFadeKeywords(fadeMode);
                SetOddNegativeScale(device, odd);
                batcher.ApplyShaderPass(context, *material, material->shader, pass, passIndex, node.flags);
            }
            const uint32_t subMesh = uint32_t(GetMaterialSlotSubMesh(slot, node.rendererData.staticBatchFirstSubMesh,
                node.rendererData.staticBatchSubMeshCount));
            batcher.Add(DrawBatcherItem{nodeIndex, subMesh});
        }
    }
    // The loop flushes only on a break, so the last batch is still open here.
    batcher.EndBatch();
    context.keywords.Disable(kKeywordInstancingOn);
    return batcher.GetStats();
}
