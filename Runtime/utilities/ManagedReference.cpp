#include "Runtime/utilities/ManagedReference.h"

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

// An engine object's wrapper is read without a lock while another thread may be
// binding it under the object lock: the fields are written and read atomically, and
// the kind is published last, so a reader that sees kind 2 also sees its object.
ManagedObjectPtr ManagedReference::GetTarget() const
{
    if (__atomic_load_n(&kind, __ATOMIC_ACQUIRE) == kKindStrong)
        return __atomic_load_n(&cachedObject, __ATOMIC_RELAXED);
    const uint32_t current = __atomic_load_n(&handle, __ATOMIC_RELAXED);
    if (current == kNoHandle || s_HandleFunctions == nullptr)
        return nullptr;
    return s_HandleFunctions->getHandleTarget(current);
}

void ManagedReference::Acquire(ManagedObjectPtr object, int32_t newKind)
{
    Release();
    if (object != nullptr && s_HandleFunctions != nullptr)
    {
        if (newKind == kKindWeak)
            __atomic_store_n(&handle, s_HandleFunctions->acquireWeakHandle(object), __ATOMIC_RELAXED);
        else
        {
            __atomic_store_n(&handle, s_HandleFunctions->acquireStrongHandle(object), __ATOMIC_RELAXED);
            __atomic_store_n(&cachedObject, object, __ATOMIC_RELAXED);
        }
    }
    __atomic_store_n(&kind, newKind, __ATOMIC_RELEASE);
}

void ManagedReference::Release()
{
    FreeHandle();
    __atomic_store_n(&kind, int32_t(kKindNone), __ATOMIC_RELEASE);
    __atomic_store_n(&handle, kNoHandle, __ATOMIC_RELAXED);
    __atomic_store_n(&cachedObject, static_cast<ManagedObjectPtr>(nullptr), __ATOMIC_RELAXED);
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
