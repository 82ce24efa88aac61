/*
 * Asks managed helper methods about a class by passing them its type object. Each query prepares a
 * call from a row of the core class table, invokes it and turns the result into a class, an object
 * or an integer. When the call can't be prepared, the query gives null or 0. The shared manager is
 * created and destroyed explicitly, with a static stand-by for callers outside that span.
 */
#include "Runtime/Mono/ManagedAttributeManager.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/memory/Allocation.h"

namespace
{
constexpr int32_t kCoreMethodGetParentTypeDisallowingMultipleInclusion = 14;

ManagedAttributeManager* s_Manager = nullptr;

// The helper's call with the class's type object; false when the row is missing.
bool Prepare(ManagedMethodCall& call, int32_t row, ManagedClassPtr klass)
{
    // The table is tested first through the accessor that may answer null, so that Method is asked
    // only once the table is built.
    if (klass == nullptr || GetCoreScriptingClassesIfBuilt() == nullptr)
        return false;
    ManagedMethodPtr method = GetCoreScriptingClasses().Method(row);
    if (method == nullptr)
        return false;
    call.ConstructForMethod(method);
    call.AddObject(reinterpret_cast<ManagedObjectPtr>(scripting::GetTypeObjectOfClass(klass)));
    return true;
}
} // namespace

ManagedClassPtr ManagedAttributeManager::GetParentTypeDisallowingMultipleInclusion(ManagedClassPtr klass) const
{
    ManagedMethodCall call;
    if (!Prepare(call, kCoreMethodGetParentTypeDisallowingMultipleInclusion, klass))
        return nullptr;
    // The slot stays local: the caller gets only null and can't tell an exception from a class
    // without such a parent.
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr type = call.InvokeReturningObject(&exception);
    return type != nullptr ? scripting::GetClassFromTypeObject(reinterpret_cast<ManagedTypeObjectPtr>(type)) : nullptr;
}

ManagedObjectPtr ManagedAttributeManager::GetRequiredComponents(ManagedClassPtr klass) const
{
    ManagedMethodCall call;
    if (!Prepare(call, kCoreMethodGetRequiredComponents, klass))
        return nullptr;
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningObject(&exception);
}

int32_t ManagedAttributeManager::GetDefaultExecutionOrder(ManagedClassPtr klass) const
{
    ManagedMethodCall call;
    // The 0 of a call that can't be prepared looks the same as a default order of 0.
    if (!Prepare(call, kCoreMethodGetDefaultExecutionOrderFor, klass))
        return 0;
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningInt(&exception);
}

void CreateManagedAttributeManager()
{
    // A second call keeps the existing manager. DestroyManagedAttributeManager must free with the
    // same memory label as used here.
    if (s_Manager == nullptr)
        s_Manager = QUARN_NEW(ManagedAttributeManager, kMemManagedAttributeManager)();
}

void DestroyManagedAttributeManager()
{
    QuarnDelete(s_Manager, kMemManagedAttributeManager);
    s_Manager = nullptr;
}

ManagedAttributeManager* GetManagedAttributeManager()
{
    return s_Manager;
}

const ManagedAttributeManager& GetManagedAttributeManagerOrDefault()
{
    // Built on the first call and never freed by DestroyManagedAttributeManager, so the reference
    // stays usable after clean-up.
    static const ManagedAttributeManager s_Default;
    return s_Manager != nullptr ? *s_Manager : s_Default;
}
