#pragma once

#include <cstddef>
#include <cstdint>

class RendererBase;
struct SceneCullingParameters;

// Per-type visibility callbacks: called by a camera's cull, once it is done, with the
// visible renderers of that type. Registered by the renderers that want them (lines,
// trails, particles, tilemaps) while some of them are in the scene; main thread only.
// The lists are the callback registry's per-type lists (rendererTypeCallbacks): these
// calls keep a type outside 0..11 out of them.
typedef void (*RendererTypeVisibleCallback)(RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters);
void RegisterRendererTypeVisibleCallback(int32_t type, RendererTypeVisibleCallback callback);
void UnregisterRendererTypeVisibleCallback(int32_t type, RendererTypeVisibleCallback callback);
bool HasRendererTypeVisibleCallback(int32_t type);

// For the cull: how many callbacks a type has (0 outside the types), whether any type
// has one (only then are the visible renderers collected by type), and the type's
// callbacks called in registration order.
uint32_t GetRendererTypeVisibleCallbackCount(int32_t type);
bool AnyRendererTypeVisibleCallback();
void CallRendererTypeVisibleCallbacks(int32_t type, RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters);
