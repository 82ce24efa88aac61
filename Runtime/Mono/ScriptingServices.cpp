// Internal-call registration and the runtime services of the scripting layer, and the
// hooks through which the core reaches the runtime (strings, handles, exceptions).

#include "Runtime/Mono/ScriptNameLookups.h"
#include "Runtime/Mono/ScriptingAPI.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingFindObjects.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/utilities/FormatString.h"
#include "platform/linux/threads/StackTrace.h"
#include "Runtime/threads/AtomicSafetyHandle.h"

namespace
{
int32_t s_Counter = 0;

class RuntimeStringServices final : public ScriptingStringServices
{
public:
    EngineString ConvertStringToUTF8(ManagedStringPtr string) override { return scripting::ConvertStringToUTF8(string); }
    void MarshalStringArgument(EngineString& output, ManagedStringPtr string) override
    {
        scripting::MarshalStringArgument(output, &string);
    }
    ManagedStringPtr CreateString(const char* utf8) override { return scripting::CreateString(utf8); }
    const uint16_t* GetStringChars(ManagedStringPtr string) override { return scripting::GetStringChars(string); }
    int32_t GetStringLength(ManagedStringPtr string) override { return scripting::GetStringLength(string); }
};

uint32_t AcquirePinnedHandle(ManagedObjectPtr object)
{
    return mono_gchandle_new(reinterpret_cast<MonoObject*>(object), 1);
}

uint32_t AcquireWeakHandle(ManagedObjectPtr object)
{
    return mono_gchandle_new_weakref(reinterpret_cast<MonoObject*>(object), 1);
}

void ReleaseHandle(uint32_t handle)
{
    mono_gchandle_free(handle);
}

ManagedObjectPtr HandleTarget(uint32_t handle)
{
    return scripting::GetGCHandleTarget(handle);
}

bool IsHandleInCurrentDomain(uint32_t handle)
{
    return mono_gchandle_is_in_domain(handle, mono_domain_get()) != 0;
}

void SetNativeObjectPointer(ManagedObjectPtr object, void* nativeObject)
{
    scripting::SetWrapperNativePointer(object, nativeObject);
}

void* GetNativeObjectPointer(ManagedObjectPtr object)
{
    return scripting::GetWrapperNativePointer(object);
}

const ScriptingHandleFunctions kRuntimeHandleFunctions = {
    AcquirePinnedHandle,
    AcquireWeakHandle,
    ReleaseHandle,
    HandleTarget,
    SetNativeObjectPointer,
    IsHandleInCurrentDomain,
    GetNativeObjectPointer,
};

void RaiseInvalidOperation(const char* message)
{
    scripting::RaiseInvalidOperationException("%s", message);
}
} // namespace

namespace
{
// "(managed code) Class:Method (signature) in Image", with " (at file:line)" when the
// runtime's debug information has the position.
bool DescribeGeneratedCodeFrame(void* address, EngineString& line)
{
    if (!IsScriptingRuntimeInitialized())
        return false;
    ManagedFrameDescription description;
    if (!DescribeManagedCodeAddress(address, description))
        return false;
    line = "(managed code) ";
    line += description.fullMethodName;
    line += " in ";
    line += description.imageName;
    if (!description.sourceFile.empty())
        line += FormatString(" (at %s:%d)", description.sourceFile.c_str(), description.line);
    return true;
}
} // namespace

void scripting::InstallCoreHooks()
{
    SetGeneratedCodeFrameDescriber(DescribeGeneratedCodeFrame);
    SetManagedStackFrameDescriber(DescribeManagedStackFrame);
    static RuntimeStringServices s_StringServices;
    SetScriptingStringServices(&s_StringServices);
    SetScriptingHandleFunctions(&kRuntimeHandleFunctions);
    SetAtomicSafetyExceptionRaiser(RaiseInvalidOperation);
}

namespace
{
scripting::InternalCallRegistrationObserver s_RegistrationObserver = nullptr;
}

void scripting::SetInternalCallRegistrationObserver(InternalCallRegistrationObserver observer)
{
    s_RegistrationObserver = observer;
}

void scripting::RegisterInternalCall(const char* name, const void* function)
{
    if (s_RegistrationObserver != nullptr)
        s_RegistrationObserver(name, function);
    mono_add_internal_call(name, function);
}

void scripting::RegisterRawInternalCall(const char* name, const void* function)
{
    if (s_RegistrationObserver != nullptr)
        s_RegistrationObserver(name, function);
    // A runtime without the raw form enters the call the common way.
    if (mono_dangerous_add_raw_internal_call != nullptr)
        mono_dangerous_add_raw_internal_call(name, function);
    else
        mono_add_internal_call(name, function);
}

ManagedDomainPtr scripting::GetCurrentDomain()
{
    return mono_domain_get();
}

bool scripting::HasCurrentDomain()
{
    return mono_domain_get() != nullptr;
}

ManagedDomainPtr scripting::GetRootDomain()
{
    return mono_get_root_domain();
}

ManagedThreadPtr scripting::GetCurrentThread()
{
    return mono_thread_current();
}

ManagedThreadPtr scripting::AttachThread(ManagedDomainPtr domain)
{
    return mono_thread_attach(domain);
}

void scripting::DetachThread(ManagedThreadPtr thread)
{
    mono_thread_detach(thread);
}

int32_t scripting::GetMaxGCGeneration()
{
    return mono_gc_max_generation();
}

void scripting::CollectGarbage(int32_t generation)
{
    mono_gc_collect(generation);
}

void scripting::GarbageCollect(int32_t generation)
{
    mono_gc_collect(generation);
}

int64_t scripting::GetUsedHeapSize()
{
    return mono_gc_get_used_size();
}

int64_t scripting::GetHeapSize()
{
    return mono_gc_get_heap_size();
}

MonoLivenessState* scripting::BeginLivenessCalculation(ManagedClassPtr filter, int32_t maximumCount,
    MonoLivenessReport report, void* userData, MonoLivenessWorldCallback onWorldStop,
    MonoLivenessWorldCallback onWorldStart)
{
    return mono_quarn_liveness_calculation_begin(filter, maximumCount, report, userData, onWorldStop, onWorldStart);
}

void scripting::LivenessFromStatics(MonoLivenessState* state)
{
    mono_quarn_liveness_calculation_from_statics(state);
}

void scripting::LivenessFromRoot(ManagedObjectPtr root, MonoLivenessState* state)
{
    mono_quarn_liveness_calculation_from_root(reinterpret_cast<MonoObject*>(root), state);
}

void scripting::EndLivenessCalculation(MonoLivenessState* state)
{
    mono_quarn_liveness_calculation_end(state);
}

void scripting::InstallProfiler(MonoProfiler* profiler, MonoProfileFunc shutdownCallback)
{
    mono_profiler_install(profiler, shutdownCallback);
}

bool scripting::IsDebuggerAttached()
{
    return mono_is_debugger_attached() != 0;
}

int32_t scripting::GetCounter()
{
    return s_Counter;
}

void scripting::IncrementCounter()
{
    ++s_Counter;
}

ManagedObjectPtr scripting::GetGCHandleTarget(uint32_t handle)
{
    return reinterpret_cast<ManagedObjectPtr>(mono_gchandle_get_target(handle));
}
