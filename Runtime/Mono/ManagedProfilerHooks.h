#pragma once

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class ProfilerMarker;

// The runtime profiler's hooks into managed code: the "deepprofiling" option, the
// table from managed method to profiler marker, and the names of samples of managed
// methods and coroutine steps. No runtime profiler callback is installed, so the
// runtime runs without callbacks. One object per process, from the root domain's
// creation to the runtime's shutdown.
class ManagedProfilerHooks
{
public:
    static void Create();
    static void Destroy();
    static bool Exists();
    // The runtime profiler's event mask (256); before every reload's engine assemblies.
    static void EnableEvents();
    static void SetDeepProfiling(bool enabled);
    static bool IsDeepProfiling();
    static void ClearSamples();
    static void FindProfilerApiClass();

    static bool IsIgnoredMethod(MonoMethod* method, const char* methodName);
    // Under the table's read lock; a new marker is named outside the lock and the
    // first one stored for a method wins.
    static ProfilerMarker* GetMethodMarker(MonoMethod* method);
    static ProfilerMarker* GetCoroutineMarker(
        MonoMethod* method, const char* methodName, MonoClass* ownerClass, MonoMethod* enumeratorMethod, uint16_t flags);
};

namespace scripting
{
// "Class.Method()" or "Owner.Enumerator() [Coroutine: Step]".
// The sample name alone, as the marker gets it.
EngineString BuildMethodSampleName(
    MonoMethod* method, const char* methodName, MonoClass* ownerClass, MonoMethod* enumeratorMethod);
ProfilerMarker* CreateMethodProfilerMarker(
    MonoMethod* method, const char* methodName, MonoClass* ownerClass, MonoMethod* enumeratorMethod, uint16_t flags);
} // namespace scripting
