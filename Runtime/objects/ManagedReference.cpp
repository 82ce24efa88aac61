#include "Runtime/objects/ManagedReference.h"

namespace
{
const ScriptingHandleFunctions* s_HandleFunctions = nullptr;
}

void SetScriptingHandleFunctions(const ScriptingHandleFunctions* functions)
{
    s_HandleFunctions = functions;
}

const ScriptingHandleFunctions* GetScriptingHandleFunctions()
{
    return s_HandleFunctions;
}

ManagedObjectPtr ManagedReference::GetTarget() const
{
    if (kind == kKindStrong && cachedObject != nullptr)
        return cachedObject;
    if (!HasHandle() || s_HandleFunctions == nullptr)
        return nullptr;
    return s_HandleFunctions->getHandleTarget(handle);
}

void ManagedReference::AcquireStrong(ManagedObjectPtr object)
{
    Release();
    if (object == nullptr || s_HandleFunctions == nullptr)
        return;
    handle = s_HandleFunctions->acquireStrongHandle(object);
    kind = kKindStrong;
    cachedObject = object;
}

void ManagedReference::AcquireWeak(ManagedObjectPtr object)
{
    Release();
    if (object == nullptr || s_HandleFunctions == nullptr)
        return;
    handle = s_HandleFunctions->acquireWeakHandle(object);
    kind = kKindWeak;
}

void ManagedReference::Release()
{
    if (HasHandle() && s_HandleFunctions != nullptr)
        s_HandleFunctions->releaseHandle(handle);
    handle = kNoHandle;
    kind = kKindNone;
    cachedObject = nullptr;
}
