#include "Runtime/Mono/ManagedProfilerHooks.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/profiler/ProfilerMarkerRegistry.h"
#include "Runtime/threads/ReadWriteLock.h"

#include <cstring>
#include <new>
#include <unordered_map>

namespace
{
constexpr int kProfilerEventMask = 256;

struct HookState
{
    MonoClass* profilerApiClass = nullptr;
    ReadWriteLock lock;
    std::unordered_map<MonoMethod*, ProfilerMarker*> samples;
    bool deepProfiling = false;
};

HookState* s_Hooks = nullptr;

bool BeginsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

ProfilerMarker* LookUp(MonoMethod* method, bool& found)
{
    s_Hooks->lock.ReadLock();
    const auto entry = s_Hooks->samples.find(method);
    found = entry != s_Hooks->samples.end();
    ProfilerMarker* marker = found ? entry->second : nullptr;
    s_Hooks->lock.ReadUnlock();
    return marker;
}

ProfilerMarker* Insert(MonoMethod* method, ProfilerMarker* marker)
{
    s_Hooks->lock.WriteLock();
    s_Hooks->samples.emplace(method, marker);
    s_Hooks->lock.WriteUnlock();
    return marker;
}
} // namespace

void ManagedProfilerHooks::Create()
{
    if (s_Hooks == nullptr)
        s_Hooks = QUARN_NEW(HookState, kMemProfiler)();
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

void ManagedProfilerHooks::ClearSamples()
{
    if (s_Hooks == nullptr)
        return;
    s_Hooks->lock.WriteLock();
    s_Hooks->samples.clear();
    s_Hooks->lock.WriteUnlock();
    s_Hooks->profilerApiClass = nullptr;
}

void ManagedProfilerHooks::FindProfilerApiClass()
{
    if (s_Hooks != nullptr)
        s_Hooks->profilerApiClass = scripting::FindClass("QuarnEngine.dll", "QuarnEngine", "UISystemProfilerApi");
}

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
    if (scripting::ValidateMethodSignature(method) == nullptr)
        return nullptr;
    const char* name = scripting::GetMethodName(method);
    marker = IsIgnoredMethod(method, name) ? nullptr : scripting::CreateMethodProfilerMarker(method, name, nullptr, nullptr, 64);
    return Insert(method, marker);
}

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
