// Raw native memory for scripts (allocation by allocator kind, copies, struct sizes,
// error logging), the safety handles of native containers, and the names of the user
// assemblies. No call checks its pointers or sizes: they are the caller's word. The
// safety handles may be made and released on any thread.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptNameLookups.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/AtomicSafetyHandle.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace binding;

namespace
{
// ---- UnsafeUtility ----
constexpr int32_t kUnsafeUtilityNoLabel = -1;

// The memory label of an allocator kind: Temp, TempJob and Persistent; none for others.
int32_t UnsafeUtilityLabel(int32_t allocator)
{
    switch (allocator)
    {
        case 2: return kMemTempAlloc;
        case 3: return kMemTempJobAlloc;
        case 4: return kMemNativeArray;
        default: return kUnsafeUtilityNoLabel;
    }
}

void* UnsafeUtility_Malloc(int32_t size, int32_t alignment, int32_t allocator)
{
    const int32_t label = UnsafeUtilityLabel(allocator);
    if (label == kUnsafeUtilityNoLabel)
        return nullptr;
    return MallocWithLabel(size_t(int64_t(size)), size_t(int64_t(alignment)), MemoryLabel(label));
}

void UnsafeUtility_Free(void* memory, int32_t allocator)
{
    const int32_t label = UnsafeUtilityLabel(allocator);
    if (label != kUnsafeUtilityNoLabel)
        FreeWithLabel(memory, MemoryLabel(label));
}

void UnsafeUtility_MemCpy(void* destination, const void* source, int32_t size) { std::memcpy(destination, source, size_t(int64_t(size))); }
void UnsafeUtility_MemMove(void* destination, const void* source, int32_t size) { std::memmove(destination, source, size_t(int64_t(size))); }
void UnsafeUtility_MemClear(void* destination, int32_t size) { std::memset(destination, 0, size_t(int64_t(size))); }

// The value type's fields: the boxed instance's size without the object header.
int32_t UnsafeUtility_SizeOfStruct(ManagedTypeObjectPtr type)
{
    scripting::RaiseIfNullTypeArgument(type);
    return scripting::GetClassInstanceSize(scripting::GetClassFromTypeObject(type)) - int32_t(kManagedObjectHeaderSize);
}

constexpr int32_t kUnsafeUtilityLogErrorWithoutStack = 0x40100;

void UnsafeUtility_LogError(ManagedStringPtr message, ManagedStringPtr fileName, int32_t line)
{
    const MarshalledString text(message);
    const MarshalledString file(fileName);
    LogMessage(text.c_str(), 0, file.c_str(), line, kUnsafeUtilityLogErrorWithoutStack);
}

// ---- AtomicSafetyHandle: the engine's own handles, records and checks ----
// The managed struct is the native handle: {version word, expected version}.
static_assert(sizeof(AtomicSafetyHandle) == sizeof(void*) + 8 && offsetof(AtomicSafetyHandle, m_Version) == sizeof(void*),
    "the managed handle's layout");

void AtomicSafetyHandle_Create(AtomicSafetyHandle* out) { *out = AtomicSafetyHandle::Create(); }
void AtomicSafetyHandle_Release(AtomicSafetyHandle* handle) { AtomicSafetyHandle::Release(*handle); }
void AtomicSafetyHandle_EnforceAllBufferJobsHaveCompletedAndRelease(AtomicSafetyHandle* handle)
{
    AtomicSafetyHandle::EnforceAllBufferJobsHaveCompletedAndRelease(*handle);
}
void AtomicSafetyHandle_PrepareUndisposable(AtomicSafetyHandle* handle) { handle->m_Version |= AtomicSafetyHandle::kDisposeCheck; }
void AtomicSafetyHandle_UseSecondaryVersion(AtomicSafetyHandle* handle) { AtomicSafetyHandle::UseSecondaryVersion(*handle); }

// A failed check raises through the raiser the scripting runtime installed.
void AtomicSafetyHandle_CheckRead(const AtomicSafetyHandle* handle) { AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut(*handle); }
void AtomicSafetyHandle_CheckWrite(const AtomicSafetyHandle* handle) { AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(*handle); }
void AtomicSafetyHandle_CheckWriteAndBumpSecondaryVersion(const AtomicSafetyHandle* handle)
{
    AtomicSafetyHandle::CheckWriteAndBumpSecondaryVersion(*handle);
}
void AtomicSafetyHandle_CheckDeallocate(const AtomicSafetyHandle* handle) { AtomicSafetyHandle::CheckDeallocateAndThrow(*handle); }
void AtomicSafetyHandle_CheckGetSecondaryDataPointer(const AtomicSafetyHandle* handle)
{
    AtomicSafetyHandle::CheckGetSecondaryDataPointerAndThrow(*handle);
}

// ---- ScriptingRuntime ----
ManagedArrayPtr ScriptingRuntime_GetAllUserAssemblies()
{
    // The class is asked for before the names are gathered: raising frees nothing.
    ManagedClassPtr stringClass = GetCommonScriptingClasses().Class(CommonManagedClassTable::kString);
    if (stringClass == nullptr)
        scripting::RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
    dynamic_array<EngineString> names(kMemTempAlloc);
    GetAllUserAssemblyNames(names);
    ManagedArrayPtr array = scripting::CreateArray(stringClass, sizeof(ManagedStringPtr), int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        scripting::SetArrayStringElement(array, int32_t(i), ReturnString(names[i]));
    return array;
}
} // namespace

void RegisterUnsafeUtilityBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.UnsafeUtility::Malloc", Fn(UnsafeUtility_Malloc));
    scripting::RegisterInternalCall("QuarnEngine.UnsafeUtility::Free", Fn(UnsafeUtility_Free));
    // The raw copies never block: they skip the runtime's switch to a collector-safe
    // state, the larger part of a short copy's call.
    scripting::RegisterRawInternalCall("QuarnEngine.UnsafeUtility::MemCpy", Fn(UnsafeUtility_MemCpy));
    scripting::RegisterRawInternalCall("QuarnEngine.UnsafeUtility::MemMove", Fn(UnsafeUtility_MemMove));
    scripting::RegisterRawInternalCall("QuarnEngine.UnsafeUtility::MemClear", Fn(UnsafeUtility_MemClear));
    scripting::RegisterInternalCall("QuarnEngine.UnsafeUtility::SizeOfStruct", Fn(UnsafeUtility_SizeOfStruct));
    scripting::RegisterInternalCall("QuarnEngine.UnsafeUtility::LogError", Fn(UnsafeUtility_LogError));
}

void RegisterAtomicSafetyHandleBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.AtomicSafetyHandle::Create_Injected", Fn(AtomicSafetyHandle_Create));
    scripting::RegisterInternalCall("QuarnEngine.AtomicSafetyHandle::Release_Injected", Fn(AtomicSafetyHandle_Release));
    scripting::RegisterInternalCall("QuarnEngine.AtomicSafetyHandle::PrepareUndisposable", Fn(AtomicSafetyHandle_PrepareUndisposable));
    scripting::RegisterInternalCall("QuarnEngine.AtomicSafetyHandle::UseSecondaryVersion", Fn(AtomicSafetyHandle_UseSecondaryVersion));
    scripting::RegisterInternalCall(
        "QuarnEngine.AtomicSafetyHandle::CheckWriteAndBumpSecondaryVersion_Injected", Fn(AtomicSafetyHandle_CheckWriteAndBumpSecondaryVersion));
    scripting::RegisterInternalCall("QuarnEngine.AtomicSafetyHandle::EnforceAllBufferJobsHaveCompletedAndRelease_Injected",
        Fn(AtomicSafetyHandle_EnforceAllBufferJobsHaveCompletedAndRelease));
    scripting::RegisterInternalCall("QuarnEngine.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected", Fn(AtomicSafetyHandle_CheckRead));
    scripting::RegisterInternalCall("QuarnEngine.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected", Fn(AtomicSafetyHandle_CheckWrite));
    scripting::RegisterInternalCall("QuarnEngine.AtomicSafetyHandle::CheckDeallocateAndThrow_Injected", Fn(AtomicSafetyHandle_CheckDeallocate));
    scripting::RegisterInternalCall(
        "QuarnEngine.AtomicSafetyHandle::CheckGetSecondaryDataPointerAndThrow_Injected", Fn(AtomicSafetyHandle_CheckGetSecondaryDataPointer));
}

void RegisterScriptingRuntimeBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.ScriptingRuntime::GetAllUserAssemblies", Fn(ScriptingRuntime_GetAllUserAssemblies));
}
