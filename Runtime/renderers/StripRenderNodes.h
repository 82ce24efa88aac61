#pragma once

#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/SceneNodes.h"

#include <cstdint>

// The render-node builders of the strip renderers (lines and trails): a run of queued
// items of renderer type kType, each with two or more strip positions, gets a node:
// the basic fill, the probe step when the preparation asks for it, the materials and
// the strip's own data (StripRenderer::FillStripNodeData). Items pending removal and
// strips without vertices get none. The threaded form hands a strip whose materials
// cannot be filled on a worker to the main thread.
template<class StripRenderer, RendererType kType, bool kThreaded>
void PrepareStripRenderNodes(RenderNodePrepareJob& job)
{
    RenderNodeQueue& queue = *job.context->queue;
    const bool probes = (job.context->flags & kRenderNodePrepareProbeData) != 0;
    do
    {
        const SceneNode& sceneNode = GetRenderNodeJobSceneNode(job);
        RendererBase* base = sceneNode.renderer;
        if (base == nullptr || base->GetRendererType() != kType)
        {
            // Only a skipped first item lands here: it is consumed without a node.
            if (base == nullptr)
                ++job.itemIndex;
            break;
        }
        StripRenderer& strip = *static_cast<StripRenderer*>(static_cast<Renderer*>(base));
        const uint32_t vertexCount = sceneNode.IsRemovalPending() ? 0 : strip.CalculateVertexCount();
        if (vertexCount == 0)
        {
            ++job.itemIndex;
            continue;
        }
        if constexpr (kThreaded)
        {
            if (!CanFillRenderNodeMaterialsThreaded(strip))
            {
                job.DeferNodeToMainThread();
                ++job.itemIndex;
                continue;
            }
        }
        RenderNode& node = job.nodes[job.writeIndex];
        FillRenderNodeBasicData(strip, node, GetRenderNodeJobLODFade(job, sceneNode));
        if (probes)
            FillRenderNodeProbeData(strip, strip.GetRendererData(), job.context->lightProbeContext, node);
        if constexpr (kThreaded)
            FillRenderNodeMaterialsThreaded(queue, strip, job.pageCursor, node);
        else
            FillRenderNodeMaterials(queue, strip, job.pageCursor, node);
        strip.FillStripNodeData(queue, job.pageCursor, node, vertexCount);
        ++job.writeIndex;
        ++job.itemIndex;
    } while (job.itemIndex < job.itemLimit);
}
