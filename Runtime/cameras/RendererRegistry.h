#pragma once

#include "Runtime/renderers/RendererNodeTable.h"

#include <cstddef>
#include <cstdint>

class OcclusionCullingSettings;
struct CullResults;

// What the cameras build over the renderers' registry (Runtime/renderers/
// RendererNodeTable.h): the cull visibility that follows every cull of its nodes and
// the occlusion rebuild that maps the scenes' occlusion data onto its static part.
// Main thread only.

// After a cull of the registry's sources: the nodes of visible lists 0 and 1 are
// visible this frame, and those not visible last frame nor told yet are told they
// became visible (once a frame, with the registry locked; they are also listed in the
// results' visibilityChanged). A cull of other nodes changes nothing. Every registry
// runs it as an after-culling callback for its lifetime.
void ApplyVisibility(RendererRegistry& registry, CullResults& results);

// Whenever the occlusion data the scenes use changes: forgets the tome and the gate
// states, resets every node's object index and every live portal's gate, drops the
// empty static nodes and rebuilds before the next render.
void ReleaseOcclusionData(RendererRegistry& registry);
// Maps the active scene's occlusion data onto the nodes: the static renderers of the
// loaded scenes that use the same data become nodes 0..objects-1 in object order
// (empty placeholders for those not loaded), and the gate states are made.
void RebuildOcclusionNodes(RendererRegistry& registry);
// The same over the given managers (the active scene's and the loaded scenes').
void RebuildOcclusionNodes(RendererRegistry& registry, const OcclusionCullingSettings* active, OcclusionCullingSettings* const* loaded,
                           size_t loadedCount);
// Forwards a portal's state to the occlusion module's gate states.
void SetOcclusionGateState(RendererRegistry& registry, int32_t gate, bool open);

// Hands the renderers the hooks above (SetRendererRegistryHooks). Run by the culling's
// file-scope installer, so every program that culls has them before its first registry.
void InstallRendererRegistryHooks();
