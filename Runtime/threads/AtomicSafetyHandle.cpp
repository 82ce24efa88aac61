#include "Runtime/threads/AtomicSafetyHandle.h"

#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

namespace
{
// A pooled record: the pool's link, then the primary version on an 8-byte
// boundary and the secondary version right after it, so that either version's
// address finds the record.
struct VersionRecord : AtomicNode
{
    uint32_t primaryVersion;
    uint32_t secondaryVersion;
};
static_assert(sizeof(AtomicNode) % 8 == 0, "the primary version must lie on an 8-byte boundary");

// Where the primary version lies inside a record.
uintptr_t PrimaryVersionOffset()
{
    VersionRecord probe;
    return reinterpret_cast<uintptr_t>(&probe.primaryVersion) - reinterpret_cast<uintptr_t>(&probe);
}

struct HandlePool
{
    AtomicStack* freeRecords;
    MemoryLabel label;
};

constexpr int kInitialPoolRecords = 256;
constexpr const char* kDeallocatedMessage = "The Buffer has been deallocated.";

// Written on the main thread at start-up and clean-up only.
HandlePool* s_Pool = nullptr;
AtomicSafetyExceptionRaiser s_Raiser = nullptr;

RegisterRuntimeInitializeAndCleanup s_RegisterPool(InitializeAtomicSafetyHandlePool, CleanupAtomicSafetyHandlePool, 0);

VersionRecord* NewRecord()
{
    VersionRecord* record = static_cast<VersionRecord*>(NewWithLabel(sizeof(VersionRecord), kMemPoolAlloc, 16, "", __LINE__));
    memset(static_cast<void*>(record), 0, sizeof(VersionRecord));
    return record;
}

VersionRecord* RecordFromVersionNode(uint32_t* versionNode)
{
    const uintptr_t primary = reinterpret_cast<uintptr_t>(versionNode) & ~uintptr_t(7);
    return reinterpret_cast<VersionRecord*>(primary - PrimaryVersionOffset());
}

uint32_t ReadVersion(const uint32_t* versionNode)
{
    return __atomic_load_n(versionNode, __ATOMIC_RELAXED);
}

bool Fail()
{
    char message[512];
    strncpy(message, kDeallocatedMessage, sizeof(message) - 1);
    message[sizeof(message) - 1] = '\0';
    AtomicSafetyExceptionRaiser raiser = __atomic_load_n(&s_Raiser, __ATOMIC_ACQUIRE);
    if (raiser != nullptr)
        raiser(message);
    else
        LogMessage(message, 0, "", __LINE__, 0x1);
    return false;
}
}

void SetAtomicSafetyExceptionRaiser(AtomicSafetyExceptionRaiser raiser)
{
    __atomic_store_n(&s_Raiser, raiser, __ATOMIC_RELEASE);
}

void InitializeAtomicSafetyHandlePool(void*)
{
    if (s_Pool != nullptr)
        return;
    HandlePool* pool = static_cast<HandlePool*>(NewWithLabel(sizeof(HandlePool), kMemPoolAlloc, 16, "", __LINE__));
    pool->freeRecords = CreateAtomicStack();
    pool->label = kMemPoolAlloc;
    for (int i = 0; i < kInitialPoolRecords; ++i)
        pool->freeRecords->Push(NewRecord());
    __atomic_store_n(&s_Pool, pool, __ATOMIC_RELEASE);
}

void CleanupAtomicSafetyHandlePool(void*)
{
    HandlePool* pool = s_Pool;
    if (pool == nullptr)
        return;
    while (AtomicLink* record = pool->freeRecords->Pop())
        FreeWithLabel(record, pool->label);
    DestroyAtomicStack(pool->freeRecords);
    FreeWithLabel(pool, kMemPoolAlloc);
    __atomic_store_n(&s_Pool, static_cast<HandlePool*>(nullptr), __ATOMIC_RELEASE);
}

AtomicSafetyHandle AtomicSafetyHandle::Create()
{
    HandlePool* pool = __atomic_load_n(&s_Pool, __ATOMIC_ACQUIRE);
    VersionRecord* record = pool != nullptr ? static_cast<VersionRecord*>(pool->freeRecords->Pop()) : nullptr;
    if (record == nullptr)
        record = NewRecord();
    return AtomicSafetyHandle{&record->primaryVersion, ReadVersion(&record->primaryVersion)};
}

void AtomicSafetyHandle::Release(AtomicSafetyHandle handle)
{
    if (handle.m_VersionNode == nullptr || ((ReadVersion(handle.m_VersionNode) ^ handle.m_Version) & ~kPermissionBits) != 0)
    {
        LogMessage("The Handle has already been released.", 0, "", 66, 0x1);
        return;
    }
    VersionRecord* record = RecordFromVersionNode(handle.m_VersionNode);
    // From the stored versions: the handle's own permission bits (an undisposable
    // handle's among them) must not pass to the record's next handles. Both versions
    // move past the larger one, so that a handle switched to the secondary version
    // after a bump of it cannot match the released record.
    const uint32_t primary = ReadVersion(&record->primaryVersion) & ~(kReadCheck | kWriteCheck);
    const uint32_t secondary = ReadVersion(&record->secondaryVersion) & ~(kReadCheck | kWriteCheck);
    const uint32_t released = (primary > secondary ? primary : secondary) + 8;
    __atomic_store_n(&record->primaryVersion, released, __ATOMIC_RELAXED);
    __atomic_store_n(&record->secondaryVersion, released, __ATOMIC_RELAXED);
    // Without a pool the record stays allocated: stale handles may still read it.
    if (HandlePool* pool = __atomic_load_n(&s_Pool, __ATOMIC_ACQUIRE))
        pool->freeRecords->Push(record);
}

void AtomicSafetyHandle::EnforceAllBufferJobsHaveCompletedAndRelease(AtomicSafetyHandle handle)
{
    Release(handle);
}

void AtomicSafetyHandle::UseSecondaryVersion(AtomicSafetyHandle& handle)
{
    // An empty handle stays empty; a handle already on the secondary version stays on it.
    if (handle.m_VersionNode == nullptr)
        return;
    handle.m_VersionNode = &RecordFromVersionNode(handle.m_VersionNode)->secondaryVersion;
    handle.m_Version = (ReadVersion(handle.m_VersionNode) & ~kPermissionBits) | (handle.m_Version & kPermissionBits);
}

bool AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut(const AtomicSafetyHandle& handle)
{
    if (handle.m_VersionNode != nullptr
        && ((handle.m_Version & kReadCheck) != 0 || (ReadVersion(handle.m_VersionNode) & ~kWriteCheck) == handle.m_Version))
        return true;
    return Fail();
}

bool AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut(const AtomicSafetyHandle& handle)
{
    if (handle.m_VersionNode != nullptr
        && ((handle.m_Version & kWriteCheck) != 0 || (ReadVersion(handle.m_VersionNode) & ~kReadCheck) == handle.m_Version))
        return true;
    return Fail();
}

bool AtomicSafetyHandle::CheckDeallocateAndThrow(const AtomicSafetyHandle& handle)
{
    if (handle.m_VersionNode != nullptr && (handle.m_Version & kDisposeCheck) == 0
        && (ReadVersion(handle.m_VersionNode) & ~kDisposeCheck) == handle.m_Version)
        return true;
    return Fail();
}

bool AtomicSafetyHandle::CheckWriteAndBumpSecondaryVersion(const AtomicSafetyHandle& handle)
{
    if (!CheckWriteAndThrowNoEarlyOut(handle))
        return false;
    uint32_t* following = handle.m_VersionNode + 1;
    __atomic_store_n(following, ReadVersion(following) + 8, __ATOMIC_RELAXED);
    return true;
}

bool AtomicSafetyHandle::CheckGetSecondaryDataPointerAndThrow(const AtomicSafetyHandle&)
{
    return true;
}
