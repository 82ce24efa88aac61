// Raw native memory for scripts (allocation by allocator kind, copies, struct sizes,
// error logging), the safety handles of native containers, and the names of the user
// assemblies. No call checks its pointers or sizes: they are the caller's word. The
// safety handles may be made and released on any thread.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptNameLookups.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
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

// ---- AtomicSafetyHandle: handles compared by version against a pooled node ----
// The handle's low three version bits: read allowed, write allowed, not disposable.
constexpr int32_t kSafetyReadAllowed = 1;
constexpr int32_t kSafetyWriteAllowed = 2;
constexpr int32_t kSafetyUndisposable = 4;
constexpr int32_t kSafetyVersionStep = 8;

struct alignas(16) SafetyNode : AtomicLink
{
    int32_t primary;
    int32_t secondary;
};

// The managed handle: the version it checks and its own version.
struct SafetyHandle
{
    int32_t* versionNode;
    int32_t version;
};

// Nodes live for the process: released ones wait on the free list for reuse.
AtomicStack& SafetyNodeFreeList()
{
    static AtomicStack* const s_FreeList = CreateAtomicStack();
    return *s_FreeList;
}

// The node of a version the handle points at, its primary or its secondary word: nodes
// are 16-byte aligned and both words lie in its first 16 bytes.
SafetyNode* SafetyNodeOf(int32_t* version)
{
    return reinterpret_cast<SafetyNode*>(reinterpret_cast<uintptr_t>(version) & ~uintptr_t(15));
}

int32_t SafetyStored(const SafetyHandle* handle) { return __atomic_load_n(handle->versionNode, __ATOMIC_ACQUIRE); }

[[noreturn]] void SafetyDeallocated() { scripting::RaiseInvalidOperationException("The Buffer has been deallocated."); }

void AtomicSafetyHandle_Create(SafetyHandle* out)
{
    auto* node = static_cast<SafetyNode*>(SafetyNodeFreeList().Pop());
    if (node == nullptr)
    {
        node = QUARN_NEW(SafetyNode, kMemDefault)();
        node->next = nullptr;
        node->primary = node->secondary = 0;
    }
    out->versionNode = &node->primary;
    out->version = __atomic_load_n(&node->primary, __ATOMIC_ACQUIRE);
}

// The versions move on, so every handle taken before fails its checks; a handle whose
// version no longer matches has been released before.
void AtomicSafetyHandle_Release(SafetyHandle* handle)
{
    if (handle->versionNode == nullptr || (handle->version >> 3) != (SafetyStored(handle) >> 3))
    {
        LogMessage("The Handle has already been released.", 0, "", __LINE__, 1);
        return;
    }
    SafetyNode* node = SafetyNodeOf(handle->versionNode);
    const int32_t next = (SafetyStored(handle) & ~3) + kSafetyVersionStep;
    __atomic_store_n(&node->primary, next, __ATOMIC_RELEASE);
    __atomic_store_n(&node->secondary, next, __ATOMIC_RELEASE);
    SafetyNodeFreeList().Push(node);
}

void AtomicSafetyHandle_PrepareUndisposable(SafetyHandle* handle) { handle->version |= kSafetyUndisposable; }

void AtomicSafetyHandle_UseSecondaryVersion(SafetyHandle* handle)
{
    if (handle->versionNode == nullptr)
        return;
    SafetyNode* node = SafetyNodeOf(handle->versionNode);
    const int32_t flags = handle->version & 7;
    handle->versionNode = &node->secondary;
    handle->version = (__atomic_load_n(&node->secondary, __ATOMIC_ACQUIRE) & ~7) | flags;
}

void SafetyCheckRead(const SafetyHandle* handle)
{
    if (handle->versionNode == nullptr)
        SafetyDeallocated();
    if ((handle->version & kSafetyReadAllowed) == 0 && handle->version != (SafetyStored(handle) & ~kSafetyWriteAllowed))
        SafetyDeallocated();
}

void SafetyCheckWrite(const SafetyHandle* handle)
{
    if (handle->versionNode == nullptr)
        SafetyDeallocated();
    if ((handle->version & kSafetyWriteAllowed) == 0 && handle->version != (SafetyStored(handle) & ~kSafetyReadAllowed))
        SafetyDeallocated();
}

void AtomicSafetyHandle_CheckRead(const SafetyHandle* handle) { SafetyCheckRead(handle); }
void AtomicSafetyHandle_CheckWrite(const SafetyHandle* handle) { SafetyCheckWrite(handle); }

// The write check, then the version after the one the handle checks moves on.
void AtomicSafetyHandle_CheckWriteAndBumpSecondaryVersion(const SafetyHandle* handle)
{
    SafetyCheckWrite(handle);
    SafetyNode* node = SafetyNodeOf(handle->versionNode);
    if (handle->versionNode == &node->primary)
        __atomic_add_fetch(&node->secondary, kSafetyVersionStep, __ATOMIC_ACQ_REL);
}

void AtomicSafetyHandle_CheckDeallocate(const SafetyHandle* handle)
{
    if (handle->versionNode == nullptr || (handle->version & kSafetyUndisposable) != 0 ||
        handle->version != (SafetyStored(handle) & ~kSafetyUndisposable))
        SafetyDeallocated();
}

void AtomicSafetyHandle_CheckGetSecondaryDataPointer(const SafetyHandle*) {}

// ---- ScriptingRuntime ----
ManagedArrayPtr ScriptingRuntime_GetAllUserAssemblies()
{
    dynamic_array<EngineString> names(kMemTempAlloc);
    GetAllUserAssemblyNames(names);
    ManagedClassPtr stringClass = GetCommonScriptingClasses().Class(CommonManagedClassTable::kString);
    if (stringClass == nullptr)
        scripting::RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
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
    scripting::RegisterInternalCall("QuarnEngine.AtomicSafetyHandle::EnforceAllBufferJobsHaveCompletedAndRelease_Injected", Fn(AtomicSafetyHandle_Release));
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
