/*
 * Schedules, cancels and queries a behaviour's delayed method calls through the shared
 * DelayedCallManager. A request is found again by instance id and InvokeCallback, and a name
 * narrows that to one method. InvokeDelayed gives its converted name to the manager along with the
 * function that frees it, while CancelInvoke and IsInvoking convert a name just for the comparison
 * and free it themselves. Without a manager, requests do nothing and queries answer false.
 */
#include "Runtime/Mono/MonoBehaviour.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/objects/DelayedCallManager.h"

#include <cstring>

// Invoke requests are delayed calls of the behaviour's instance id with one fixed
// callback; the method name (the runtime's UTF-8 copy) is the call's user data.

namespace
{
// Served by the fixed-step pass and the frame passes, whichever reaches it first.
constexpr int32_t kInvokeMode = kDelayedCallFixedClock | kDelayedCallFrameClock;

// A missing name (a null managed string) matches nothing, stored or given.
bool InvokeMethodNameEquals(void* storedName, void* givenName)
{
    return storedName != nullptr && givenName != nullptr
        && strcmp(static_cast<const char*>(storedName), static_cast<const char*>(givenName)) == 0;
}

char* ConvertName(ManagedStringPtr name)
{
    return name != nullptr ? mono_string_to_utf8(reinterpret_cast<MonoString*>(name)) : nullptr;
}

void FreeName(char* name)
{
    // The copy came from the runtime's allocator and has to go back to it.
    if (name != nullptr)
        mono_quarn_g_free(name);
}
} // namespace

void MonoBehaviour::FreeInvokeMethodName(void* name)
{
    FreeName(static_cast<char*>(name));
}

int32_t MonoBehaviour::InvokeCallback(Object* object, void* name)
{
    MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(object);
    // A behaviour without its script instance, or a request stored with a null name, runs nothing
    // and returns the same 1.
    if (behaviour.GetInstance() == nullptr || name == nullptr)
        return 1;
    behaviour.CallScriptMethodByName(static_cast<const char*>(name));
    return 1;
}

void MonoBehaviour::InvokeDelayed(ManagedStringPtr name, float delay, float repeatRate)
{
    // Written as a negated test so that NaN, which fails both comparisons, raises too. Zero
    // passes; 0.00001 itself and negative rates raise.
    if (!(repeatRate > 0.00001f || repeatRate == 0.0f))
        scripting::RaiseQuarnException("Invoke repeat rate has to be larger than 0.00001F)");
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr)
        return;
    // The name is converted only here, after the early return, so no copy is made that nobody
    // would free.
    manager->CallDelayed(InvokeCallback, GetInstanceID(), ConvertName(name), FreeInvokeMethodName, kInvokeMode, delay, repeatRate);
}

void MonoBehaviour::CancelInvoke(ManagedStringPtr name)
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr)
        return;
    char* converted = ConvertName(name);
    manager->CancelCallDelayed(GetInstanceID(), InvokeCallback, InvokeMethodNameEquals, converted);
    FreeName(converted);
}

void MonoBehaviour::CancelAllInvokes()
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(GetInstanceID(), InvokeCallback, nullptr, nullptr);
}

bool MonoBehaviour::IsInvoking(ManagedStringPtr name) const
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr)
        return false;
    char* converted = ConvertName(name);
    const bool found = manager->HasDelayedCall(GetInstanceID(), InvokeCallback, InvokeMethodNameEquals, converted);
    FreeName(converted);
    return found;
}

bool MonoBehaviour::IsInvokingAny() const
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    return manager != nullptr && manager->HasDelayedCall(GetInstanceID(), InvokeCallback, nullptr, nullptr);
}
