#include "Runtime/renderers/RendererVisibleCallbacks.h"

#include "Runtime/renderers/CullingCallbackList.h"
#include "Runtime/renderers/RendererBase.h"

namespace
{
CullingCallbackList<RendererTypeVisibleCallback> s_TypeCallbacks[kRendererTypeCount];
}

void RegisterRendererTypeVisibleCallback(int32_t type, RendererTypeVisibleCallback callback)
{
    if (type >= 0 && type < kRendererTypeCount)
        s_TypeCallbacks[type].Add(callback);
}

void UnregisterRendererTypeVisibleCallback(int32_t type, RendererTypeVisibleCallback callback)
{
    if (type >= 0 && type < kRendererTypeCount)
        s_TypeCallbacks[type].Remove(callback);
}

bool HasRendererTypeVisibleCallback(int32_t type)
{
    if (type < 0 || type >= kRendererTypeCount)
        return false;
    for (RendererTypeVisibleCallback slot : s_TypeCallbacks[type])
        if (slot != nullptr)
            return true;
    return false;
}

uint32_t GetRendererTypeVisibleCallbackCount(int32_t type)
{
    return type >= 0 && type < kRendererTypeCount ? s_TypeCallbacks[type].count : 0;
}

bool AnyRendererTypeVisibleCallback()
{
    for (const CullingCallbackList<RendererTypeVisibleCallback>& callbacks : s_TypeCallbacks)
        if (callbacks.count != 0)
            return true;
    return false;
}

void CallRendererTypeVisibleCallbacks(int32_t type, RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters)
{
    if (type < 0 || type >= kRendererTypeCount)
        return;
    for (RendererTypeVisibleCallback callback : s_TypeCallbacks[type])
        callback(renderers, count, parameters);
}
