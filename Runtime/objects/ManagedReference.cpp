/*
 * Holds garbage-collector handles on managed objects through a function table that can be
 * installed or removed at run time. Acquire releases the old handle before taking a new one, and
 * Release frees the handle and then clears the fields. Without a table no handle is taken or
 * freed, and weak targets read as null.
 */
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
    // A strong handle keeps its object alive, so the cached pointer serves without a call; a weak
    // target may be collected and is asked for each time.
    if (kind == kKindStrong)
        return cachedObject;
    if (!HasHandle() || s_HandleFunctions == nullptr)
        return nullptr;
    return s_HandleFunctions->getHandleTarget(handle);
}

void ManagedReference::Acquire(ManagedObjectPtr object, int32_t newKind)
{
    Release();
    kind = newKind;
    if (object == nullptr || s_HandleFunctions == nullptr)
        return;
    if (newKind == kKindWeak)
    {
        handle = s_HandleFunctions->acquireWeakHandle(object);
        return;
    }
    handle = s_HandleFunctions->acquireStrongHandle(object);
    cachedObject = object;
}

void ManagedReference::Release()
{
    FreeHandle();
    handle = kNoHandle;
    kind = kKindNone;
    cachedObject = nullptr;
}

void ManagedReference::FreeHandle()
{
    if (HasHandle() && s_HandleFunctions != nullptr)
        s_HandleFunctions->releaseHandle(handle);
}

bool ManagedReference::IsInCurrentDomain() const
{
    if (!HasHandle() || s_HandleFunctions == nullptr || s_HandleFunctions->isHandleInCurrentDomain == nullptr)
        return false;
    return s_HandleFunctions->isHandleInCurrentDomain(handle);
}
