/*
 * Answers null for every name, overwriting any stale value in a given handle.
 */
#include "Runtime/player/NativePlugins.h"

const char* LoadNativePlugin(const char* /*name*/, void** handle)
{
    if (handle != nullptr)
        *handle = nullptr;
    return nullptr;
}
