/*
 * Forwards per-type visibility callbacks to lists held in the global callback registry, keeping no
 * state of its own. Calls that take a type go through TypeCallbacks, whose null result turns a bad
 * type into a no-op or a count of zero.
 */
#include "Runtime/renderers/RendererVisibleCallbacks.h"

#include "Runtime/renderers/RendererBase.h"
#include "Runtime/utilities/CallbackRegistry.h"

// Keeps the bound tested in TypeCallbacks equal to the number of callback lists.
static_assert(kRendererTypeCount == kRendererTypeCallbackCount, "one callback list per renderer type");

namespace
{
// The type's list in the callback registry; null outside the renderer types.
CallbackRegistry::RendererTypeCallbacks* TypeCallbacks(int32_t type)
{
    // The type is signed, so both ends need the test: -1 would otherwise index before the first
    // list.
    if (type < 0 || type >= kRendererTypeCount)
        return nullptr;
    return &GetGlobalCallbacks().rendererTypeCallbacks[type];
}
} // namespace

void RegisterRendererTypeVisibleCallback(int32_t type, RendererTypeVisibleCallback callback)
{
    if (CallbackRegistry::RendererTypeCallbacks* callbacks = TypeCallbacks(type))
        callbacks->Register(callback);
}

void UnregisterRendererTypeVisibleCallback(int32_t type, RendererTypeVisibleCallback callback)
{
    if (CallbackRegistry::RendererTypeCallbacks* callbacks = TypeCallbacks(type))
        callbacks->Unregister(callback);
}

bool HasRendererTypeVisibleCallback(int32_t type)
{
    return GetRendererTypeVisibleCallbackCount(type) != 0;
}

uint32_t GetRendererTypeVisibleCallbackCount(int32_t type)
{
    const CallbackRegistry::RendererTypeCallbacks* callbacks = TypeCallbacks(type);
    return callbacks != nullptr ? callbacks->GetCount() : 0;
}

bool AnyRendererTypeVisibleCallback()
{
    // Stops at the first list that is not empty, so no counts are added up.
    for (const CallbackRegistry::RendererTypeCallbacks& callbacks : GetGlobalCallbacks().rendererTypeCallbacks)
        if (!callbacks.IsEmpty())
            return true;
    return false;
}

void CallRendererTypeVisibleCallbacks(int32_t type, RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters)
{
    if (CallbackRegistry::RendererTypeCallbacks* callbacks = TypeCallbacks(type))
        callbacks->Invoke(renderers, count, parameters);
}
