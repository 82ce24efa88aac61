#pragma once

#include "Runtime/renderers/RenderNodeQueue.h"

#include <cstdint>

class LightProbeContext;
class Material;
class Transform;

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
// The probe step: the reflection probe sampling bounds with the anchor's probe index
// and importance (probeAnchorIndices 0 and 1, none without), the proxy volume index
// (usage 2 only; without a volume usage 2 falls back to 1), then for usages 1 and 2
// the light probes interpolated at the probe anchor (or the bounds centre), starting
// from the renderer's hint, the cell reached kept as the next hint; a fixed probe is
// taken as it is. The anchor is looked up without loading.
void FillRenderNodeProbeData(RendererBase& renderer, const RendererData& data, const LightProbeContext& context, RenderNode& node);

// What the probe step asks of the probe managers, areas above this one that register it
// at start-up; without it the bounds are the renderer's and every index is none. Both
// run on render jobs and must only read.
struct RenderNodeProbeHooks
{
    // The reflection probe lookup of a renderer with this anchor (null none) and world
    // bounds: its sampling bounds and the anchor's probe index and importance (-1 and
    // 0xFFFF none).
    void (*resolveReflectionProbeAnchor)(const Transform* anchor, const AABB& worldBounds, AABB& outBounds, int16_t& outIndex,
        uint16_t& outImportance) = nullptr;
    // The index of the proxy volume this renderer samples this frame, -1 none.
    int32_t (*proxyVolumeIndex)(const RendererBase& renderer) = nullptr;
};
void SetRenderNodeProbeHooks(const RenderNodeProbeHooks& hooks);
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
