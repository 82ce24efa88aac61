// The script side of profiling. This player has no script-facing profiler: its queries
// answer false, 0 or null and its switches log, apart from the memory manager's figures.
// Samplers and recorders are never made, so their calls answer the same way.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"

#include <cstdint>

using namespace binding;

namespace
{
// Answers the script calls of Profiler, Sampler, CustomSampler and Recorder with fixed values or
// no action, so that scripts holding profiling code still run. The few functions with real work
// ask the memory manager for its figures or check which thread is calling. Three tables pair
// script names with functions, some names sharing one function where signature and answer agree,
// and the exported functions hand the tables over for registration. Nothing is remembered here
// between calls, so they need no particular order.
constexpr int32_t kProfilerBindingLogError = 1;

// Shared by the setters of the log file, the binary log and the enabled switch. All three
// therefore log the same text with the same __LINE__, which is that of this helper and not of the
// setter.
void ProfilerBindingNotSupported()
{
    LogMessage("Profiler is not supported in this build", 0, "", __LINE__, kProfilerBindingLogError);
}

// Stands behind get_supported, get_enabled and get_enableBinaryLog. A switch never reads back as
// on: set_enabled(true) logs, and get_enabled still gives false.
bool Profiler_get_false() { return false; }
ManagedStringPtr Profiler_get_logFile() { return nullptr; }
// The bool is dropped, so writing false logs just as writing true does.
void Profiler_set_bool(bool) { ProfilerBindingNotSupported(); }
void Profiler_set_logFile(ManagedStringPtr) { ProfilerBindingNotSupported(); }
void Profiler_AddFramesFromFile(ManagedStringPtr) {}
// Sample calls leave no log entry, as a script may open many in a frame and each would add one.
// Begins and ends are not counted, so an unmatched one changes nothing.
void Profiler_BeginSample(ManagedStringPtr) {}
void Profiler_BeginSampleOnly(ManagedStringPtr, ManagedObjectPtr) {}
void Profiler_EndSample() {}
void Profiler_set_maxNumberOfSamplesPerFrame(int32_t) {}
int32_t Profiler_get_maxNumberOfSamplesPerFrame() { return 0; }
uint32_t Profiler_get_usedHeapSize() { return 0; }
// Serves the 64-bit queries without arguments: get_usedHeapSizeLong, GetMonoHeapSizeLong and
// GetMonoUsedSizeLong. The 32-bit get_usedHeapSize has its own function because the return type
// differs.
int64_t Profiler_get_zeroLong() { return 0; }
int64_t Profiler_GetObjectSizeLong(ManagedObjectPtr) { return 0; }

// The manager's own bool goes back to the script, so a request it turns down can be seen there.
bool Profiler_SetTempAllocatorRequestedSize(uint32_t size) { return GetMemoryManager().SetTempAllocatorRequestedSize(size); }
uint32_t Profiler_GetTempAllocatorSize() { return uint32_t(GetMemoryManager().GetTempAllocatorSize()); }
int64_t Profiler_GetTotalAllocatedMemoryLong() { return int64_t(GetMemoryManager().GetTotalAllocatedMemory()); }
int64_t Profiler_GetTotalReservedMemoryLong() { return int64_t(GetMemoryManager().GetTotalReservedMemory()); }
int64_t Profiler_GetTotalUnusedReservedMemoryLong() { return int64_t(GetMemoryManager().GetTotalUnusedReservedMemory()); }

// The main thread is always profiled; other threads' names are taken and dropped.
void Profiler_BeginThreadProfiling(ManagedStringPtr groupName, ManagedStringPtr threadName)
{
    // Tested before the names are marshalled, so a call from the main thread ends with one log
    // entry and both strings unread.
    if (CurrentThreadIsMainThread())
    {
        LogMessage("You cannot begin thread profiling for main thread", 0, "", __LINE__, kProfilerBindingLogError);
        return;
    }
    const MarshalledString group(groupName);
    const MarshalledString thread(threadName);
}

// On other threads this does nothing, not even a check that a begin came first, since a begin
// leaves no record to compare with.
void Profiler_EndThreadProfiling()
{
    if (CurrentThreadIsMainThread())
        LogMessage("You cannot end thread profiling for main thread", 0, "", __LINE__, kProfilerBindingLogError);
}

// Functions of many signatures go into one entry type through Fn, so the compiler does not compare
// a row with the script's declaration. Parameters and return type have to be matched by hand.
const InternalCallEntry kProfilerCalls[] = {
    {"QuarnEngine.Profiling.Profiler::get_supported", Fn(Profiler_get_false)},
    {"QuarnEngine.Profiling.Profiler::get_logFile", Fn(Profiler_get_logFile)},
    {"QuarnEngine.Profiling.Profiler::set_logFile", Fn(Profiler_set_logFile)},
    {"QuarnEngine.Profiling.Profiler::get_enableBinaryLog", Fn(Profiler_get_false)},
    {"QuarnEngine.Profiling.Profiler::set_enableBinaryLog", Fn(Profiler_set_bool)},
    {"QuarnEngine.Profiling.Profiler::get_enabled", Fn(Profiler_get_false)},
    {"QuarnEngine.Profiling.Profiler::set_enabled", Fn(Profiler_set_bool)},
    {"QuarnEngine.Profiling.Profiler::AddFramesFromFile", Fn(Profiler_AddFramesFromFile)},
    {"QuarnEngine.Profiling.Profiler::BeginThreadProfiling", Fn(Profiler_BeginThreadProfiling)},
    {"QuarnEngine.Profiling.Profiler::EndThreadProfiling", Fn(Profiler_EndThreadProfiling)},
    {"QuarnEngine.Profiling.Profiler::BeginSampleOnly", Fn(Profiler_BeginSampleOnly)},
    {"QuarnEngine.Profiling.Profiler::BeginSample", Fn(Profiler_BeginSample)},
    {"QuarnEngine.Profiling.Profiler::EndSample", Fn(Profiler_EndSample)},
    {"QuarnEngine.Profiling.Profiler::get_maxNumberOfSamplesPerFrame", Fn(Profiler_get_maxNumberOfSamplesPerFrame)},
    {"QuarnEngine.Profiling.Profiler::set_maxNumberOfSamplesPerFrame", Fn(Profiler_set_maxNumberOfSamplesPerFrame)},
    {"QuarnEngine.Profiling.Profiler::get_usedHeapSize", Fn(Profiler_get_usedHeapSize)},
    {"QuarnEngine.Profiling.Profiler::get_usedHeapSizeLong", Fn(Profiler_get_zeroLong)},
    {"QuarnEngine.Profiling.Profiler::GetRuntimeMemorySizeLong", Fn(Profiler_GetObjectSizeLong)},
    {"QuarnEngine.Profiling.Profiler::GetMonoHeapSizeLong", Fn(Profiler_get_zeroLong)},
    {"QuarnEngine.Profiling.Profiler::GetMonoUsedSizeLong", Fn(Profiler_get_zeroLong)},
    {"QuarnEngine.Profiling.Profiler::SetTempAllocatorRequestedSize", Fn(Profiler_SetTempAllocatorRequestedSize)},
    {"QuarnEngine.Profiling.Profiler::GetTempAllocatorSize", Fn(Profiler_GetTempAllocatorSize)},
    {"QuarnEngine.Profiling.Profiler::GetTotalAllocatedMemoryLong", Fn(Profiler_GetTotalAllocatedMemoryLong)},
    {"QuarnEngine.Profiling.Profiler::GetTotalReservedMemoryLong", Fn(Profiler_GetTotalReservedMemoryLong)},
    {"QuarnEngine.Profiling.Profiler::GetTotalUnusedReservedMemoryLong", Fn(Profiler_GetTotalUnusedReservedMemoryLong)},
};

// ---- Samplers and recorders: none exist ----
ManagedStringPtr Sampler_get_name(ManagedObjectPtr) { return nullptr; }
void* Sampler_GetRecorderInternal(ManagedObjectPtr) { return nullptr; }
// Null for every name, so a script never gets a sampler from a lookup, whether or not it asked for
// the same name in CreateInternal.
void* Sampler_GetSamplerInternal(ManagedStringPtr) { return nullptr; }
int32_t Sampler_GetSamplerNamesInternal(ManagedObjectPtr) { return 0; }
void* CustomSampler_CreateInternal(ManagedStringPtr) { return nullptr; }
void CustomSampler_Begin(ManagedObjectPtr) {}
void CustomSampler_BeginWithObject(ManagedObjectPtr, ManagedObjectPtr) {}
void CustomSampler_End(ManagedObjectPtr) {}

const InternalCallEntry kSamplerCalls[] = {
    {"QuarnEngine.Profiling.Sampler::GetRecorderInternal", Fn(Sampler_GetRecorderInternal)},
    {"QuarnEngine.Profiling.Sampler::GetSamplerInternal", Fn(Sampler_GetSamplerInternal)},
    {"QuarnEngine.Profiling.Sampler::GetSamplerNamesInternal", Fn(Sampler_GetSamplerNamesInternal)},
    {"QuarnEngine.Profiling.Sampler::get_name", Fn(Sampler_get_name)},
    {"QuarnEngine.Profiling.CustomSampler::CreateInternal", Fn(CustomSampler_CreateInternal)},
    {"QuarnEngine.Profiling.CustomSampler::Begin", Fn(CustomSampler_Begin)},
    {"QuarnEngine.Profiling.CustomSampler::BeginWithObject", Fn(CustomSampler_BeginWithObject)},
    {"QuarnEngine.Profiling.CustomSampler::End", Fn(CustomSampler_End)},
};

// Nothing to free, because GetRecorderInternal never hands out a native recorder.
void Recorder_DisposeNative(ManagedObjectPtr) {}
bool Recorder_get_enabled(ManagedObjectPtr) { return false; }
void Recorder_set_enabled(ManagedObjectPtr, bool) {}
int64_t Recorder_get_elapsedNanoseconds(ManagedObjectPtr) { return 0; }
int32_t Recorder_get_sampleBlockCount(ManagedObjectPtr) { return 0; }

const InternalCallEntry kRecorderCalls[] = {
    {"QuarnEngine.Profiling.Recorder::DisposeNative", Fn(Recorder_DisposeNative)},
    {"QuarnEngine.Profiling.Recorder::get_enabled", Fn(Recorder_get_enabled)},
    {"QuarnEngine.Profiling.Recorder::set_enabled", Fn(Recorder_set_enabled)},
    {"QuarnEngine.Profiling.Recorder::get_elapsedNanoseconds", Fn(Recorder_get_elapsedNanoseconds)},
    {"QuarnEngine.Profiling.Recorder::get_sampleBlockCount", Fn(Recorder_get_sampleBlockCount)},
};
} // namespace

// The tables sit in an unnamed namespace, so the exported functions here are the way their rows
// reach the registry.
void RegisterProfilerBindings()
{
    RegisterTable(kProfilerCalls);
}

void RegisterSamplerBindings()
{
    RegisterTable(kSamplerCalls);
}

void RegisterRecorderBindings()
{
    RegisterTable(kRecorderCalls);
}
