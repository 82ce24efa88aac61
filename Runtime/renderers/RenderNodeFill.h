#pragma once

#include "Runtime/renderers/RenderNodeQueue.h"

#include <cstdint>

class LightProbeContext;
class Material;

// What the complete fill of one node is asked for.
struct RenderNodeRequest
{
    RendererBase* renderer;
    float lodFade;
    int32_t nodeIndex;
    // Where the node's material entries go (the queue's pages).
    PageAllocatorCursor* materialStorage;
};

// The default fills of a node from a renderer. Any thread: they read only the
// renderer's settled data and take counted references.
//
// Copies the data block (one reference to the custom sheet, with its hashes), the LOD
// fade, layer, material count, LOD mask and instance id (renderer components only);
// probe fields at their cleared values; callbacks null.
void FillRenderNodeBasicData(RendererBase& renderer, RenderNode& node, float lodFade);
// The probe step: no proxy volumes or reflection probes are loaded, so the indices
// stay at none and usage 2 falls back to 1. Usages 1 and 2 interpolate the light
// probes at the probe anchor (or the bounds centre), starting from the renderer's
// hint, and keep the cell reached as the next hint; a fixed probe is taken as it is.
void FillRenderNodeProbeData(RendererBase& renderer, const RendererData& data, const LightProbeContext& context, RenderNode& node);
// The basic fill, the probe step and the materials (main-thread form); returns the
// node index.
int32_t FillRenderNodeFromRenderer(RenderNodeQueue& queue, const RenderNodeRequest& request);
// Renderers that never use probes: both usages 0, the indices none.
void ClearRenderNodeProbeUsage(RenderNode& node);

// The material entries of a node. The main-thread form may load materials; the
// threaded form only after CanFillRenderNodeMaterialsThreaded said yes.
void FillRenderNodeMaterials(RenderNodeQueue& queue, RendererBase& renderer, PageAllocatorCursor& cursor, RenderNode& node);
void FillRenderNodeMaterialsThreaded(RenderNodeQueue& queue, RendererBase& renderer, PageAllocatorCursor& cursor, RenderNode& node);
// False when a material is not loaded or not usable on a worker (properties not
// built, hashes stale).
bool CanFillRenderNodeMaterialsThreaded(const RendererBase& renderer);

// The last material id a preparation job looked up and what it found. Off the main
// thread every look-up takes the instance table's lock; the renderers of one job
// mostly share their materials, so a job that keeps one of these looks each id up
// once per run of renderers. Valid for one job: objects are not destroyed while the
// preparation jobs run.
struct RenderNodeMaterialLookup
{
    int32_t instanceID = 0;
    Material* material = nullptr;
};
void FillRenderNodeMaterialsThreaded(
    RenderNodeQueue& queue, RendererBase& renderer, PageAllocatorCursor& cursor, RenderNode& node, RenderNodeMaterialLookup& lookup);
bool CanFillRenderNodeMaterialsThreaded(const RendererBase& renderer, RenderNodeMaterialLookup& lookup);
