/*
 * Maps managed methods to profiler markers and builds the names those markers carry. A lookup
 * takes the read lock first; on a miss the marker is created with no lock held and then stored
 * under the write lock, so two threads may both build one for the same method. All state sits in
 * one heap object behind s_Hooks, and the public methods that use it do nothing or return null or
 * false while it is absent. Create therefore comes first, and FindProfilerApiClass has to run
 * again after ClearSamples, which forgets the class it found.
 */
#include "Runtime/Mono/ManagedProfilerHooks.h"

#include "Runtime/utilities/TextConversion.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/profiler/ProfilerMarkerRegistry.h"
#include "Runtime/threads/ReadWriteLock.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/OpenHashMap.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace
{
constexpr int kProfilerEventMask = 256;

// Methods are keyed by address: the low 32 bits times a large odd constant spread
// neighbouring methods over the table.
struct MethodHashTraits
{
    // The multiplication wraps at 32 bits: low bits 16 give 1233115984. Because the factor is odd,
    // different low halves never share a hash; addresses that differ only in their high bits do,
    // and Equal tells them apart by the full pointer.
    static uint32_t Hash(MonoMethod* method) { return uint32_t(uintptr_t(method)) * 1419247029u; }
    static bool Equal(MonoMethod* stored, MonoMethod* probe) { return stored == probe; }
};

// A null marker is stored for an ignored method, so it is tested once only.
typedef OpenHashMap<MonoMethod*, ProfilerMarker*, MethodHashTraits> SampleTable;

struct HookState
{
    MonoClass* profilerApiClass = nullptr;
    ReadWriteLock lock;
    SampleTable samples{kMemProfiler};
    bool deepProfiling = false;
};

HookState* s_Hooks = nullptr;

// A null result is ambiguous without found, since null is also the stored value of an ignored
// method. The entry is read before the lock is released, because it points into the table.
// Dereferences s_Hooks, so callers test it first.
ProfilerMarker* LookUp(MonoMethod* method, bool& found)
{
    AutoReadLock lock(s_Hooks->lock);
    ProfilerMarker* const* entry = s_Hooks->samples.Find(method);
    found = entry != nullptr;
    return found ? *entry : nullptr;
}

// Keeps the first entry stored for the method; the caller gets the marker it made.
ProfilerMarker* Insert(MonoMethod* method, ProfilerMarker* marker)
{
    AutoWriteLock lock(s_Hooks->lock);
    s_Hooks->samples.FindOrInsert(method, marker);
    return marker;
}
} // namespace

void ManagedProfilerHooks::Create()
{
    // A second call keeps the existing table, and the deep profiling flag, instead of reading the
    // command line again.
    if (s_Hooks != nullptr)
        return;
    s_Hooks = QUARN_NEW(HookState, kMemProfiler)();
    s_Hooks->deepProfiling = HasCommandLineArgument("deepprofiling");
}

void ManagedProfilerHooks::Destroy()
{
    QuarnDelete(s_Hooks, kMemProfiler);
    s_Hooks = nullptr;
}

bool ManagedProfilerHooks::Exists()
{
    return s_Hooks != nullptr;
}

void ManagedProfilerHooks::EnableEvents()
{
    mono_profiler_set_events(kProfilerEventMask);
}

void ManagedProfilerHooks::SetDeepProfiling(bool enabled)
{
    if (s_Hooks != nullptr)
        s_Hooks->deepProfiling = enabled;
}

bool ManagedProfilerHooks::IsDeepProfiling()
{
    return s_Hooks != nullptr && s_Hooks->deepProfiling;
}

// Keys are bare method addresses, so the table must be emptied before an address can come to mean
// another method. The class pointer is dropped as well; until it is found again, no method matches
// it.
void ManagedProfilerHooks::ClearSamples()
{
    if (s_Hooks == nullptr)
        return;
    {
        AutoWriteLock lock(s_Hooks->lock);
        s_Hooks->samples.Clear();
    }
    s_Hooks->profilerApiClass = nullptr;
}

void ManagedProfilerHooks::FindProfilerApiClass()
{
    if (s_Hooks != nullptr)
        s_Hooks->profilerApiClass = scripting::FindClass("QuarnEngine.dll", "QuarnEngine", "UISystemProfilerApi");
}

// Two cases are ignored: names starting with "runtime_invoke", and Begin or End methods of the
// sampler, profiler and UI profiler API classes. A method called BeginTurn on some other class
// still gets a marker. The name prefix is tested first, so most methods never need the class
// lookup.
bool ManagedProfilerHooks::IsIgnoredMethod(MonoMethod* method, const char* methodName)
{
    if (BeginsWith(methodName, "runtime_invoke"))
        return true;
    if (!BeginsWith(methodName, "Begin") && !BeginsWith(methodName, "End"))
        return false;
    MonoClass* klass = scripting::GetMethodClass(method);
    const CoreManagedClassTable* core = GetCoreScriptingClassesIfBuilt();
    if (core != nullptr && klass != nullptr &&
        (klass == core->Class(kCoreClassCustomSampler) || klass == core->Class(kCoreClassProfiler)))
        return true;
    return klass != nullptr && s_Hooks != nullptr && klass == s_Hooks->profilerApiClass;
}

ProfilerMarker* ManagedProfilerHooks::GetMethodMarker(MonoMethod* method)
{
    if (s_Hooks == nullptr)
        return nullptr;
    bool found = false;
    ProfilerMarker* marker = LookUp(method, found);
    if (found)
        return marker;
    // A method whose signature does not load is not stored, so a later request tests it again,
    // unlike an ignored method, whose null is remembered.
    if (scripting::ValidateMethodSignature(method) == nullptr)
        return nullptr;
    const char* name = scripting::GetMethodName(method);
    marker = IsIgnoredMethod(method, name) ? nullptr : scripting::CreateMethodProfilerMarker(method, name, nullptr, nullptr, 64);
    return Insert(method, marker);
}

// Shares the table with GetMethodMarker and is keyed by the method alone. Once an entry exists,
// the name, owner, enumerator and flags passed here have no effect. Neither the ignore rule nor
// the signature check is applied.
ProfilerMarker* ManagedProfilerHooks::GetCoroutineMarker(
    MonoMethod* method, const char* methodName, MonoClass* ownerClass, MonoMethod* enumeratorMethod, uint16_t flags)
{
    if (s_Hooks == nullptr)
        return nullptr;
    bool found = false;
    ProfilerMarker* marker = LookUp(method, found);
    if (found)
        return marker;
    marker = scripting::CreateMethodProfilerMarker(method, methodName, ownerClass, enumeratorMethod, flags);
    return Insert(method, marker);
}

// Without an owner class the result is the plain "Class.Method()" form, and a null method leaves
// the class part empty. With an owner, the coroutine form is used, and the enumerator method, when
// given, supplies both the inner name and the step.
EngineString scripting::BuildMethodSampleName(
    MonoMethod* method, const char* methodName, MonoClass* ownerClass, MonoMethod* enumeratorMethod)
{
    EngineString name(kMemTempAlloc);
    const char* methodClassName = method != nullptr ? GetClassName(GetMethodClass(method)) : "";
    if (ownerClass == nullptr)
    {
        name += methodClassName;
        name += ".";
        if (methodName != nullptr)
            name += methodName;
        name += "()";
        return name;
    }
    name += GetClassName(ownerClass);
    name += ".";
    const char* enumeratorClassName =
        enumeratorMethod != nullptr ? GetClassName(GetMethodClass(enumeratorMethod)) : methodClassName;
    // An enumerator class named "<Spawn>d__3" is cut to the text between the brackets: '>' is at
    // offset 6, so 5 characters are taken. With owner Enemy and step MoveNext the sample reads
    // "Enemy.Spawn() [Coroutine: MoveNext]". A name without both brackets is used whole.
    const char* close = enumeratorClassName[0] == '<' ? std::strchr(enumeratorClassName, '>') : nullptr;
    if (close != nullptr)
        name.append(enumeratorClassName + 1, size_t(close - enumeratorClassName - 1));
    else
        name += enumeratorClassName;
    name += "() [Coroutine: ";
    const char* step = enumeratorMethod != nullptr ? GetMethodName(enumeratorMethod) : methodName;
    if (step != nullptr)
        name += step;
    name += "]";
    return name;
}

ProfilerMarker* scripting::CreateMethodProfilerMarker(
    MonoMethod* method, const char* methodName, MonoClass* ownerClass, MonoMethod* enumeratorMethod, uint16_t flags)
{
    ProfilerMarkerRegistry* registry = GetProfilerMarkerRegistry();
    if (registry == nullptr)
        return nullptr;
    return registry->GetOrCreateSampler(BuildMethodSampleName(method, methodName, ownerClass, enumeratorMethod), 1, flags);
}
