#pragma once

#include <cstdint>

// Lets scripts detect the use of a native buffer after it was released. A handle
// is {pointer to a version word in a pooled record, expected version}: releasing
// the record raises its versions, so every copy of the old handle stops matching.
// The layout is the managed struct's.
//
// The low 3 bits of the expected version are permission bits that managed code
// sets: bit 0 lets a read check pass, bit 1 lets a write check pass, bit 2 makes a
// dispose check fail. Stored versions grow in steps of 8 and leave those bits alone.
//
// Handles may be created and released from any thread (the record pool is a
// lock-free stack). The checks are plain reads: they detect use after release,
// not races. A failed check raises the script exception "The Buffer has been
// deallocated." through the installed raiser, which does not return when scripts
// are running; the checks answer false in case it does.
struct AtomicSafetyHandle
{
    static constexpr uint32_t kReadCheck = 1;
    static constexpr uint32_t kWriteCheck = 2;
    static constexpr uint32_t kDisposeCheck = 4;
    static constexpr uint32_t kPermissionBits = 7;

    // Points at the record's primary version (low 3 address bits 0) or at its
    // secondary version just after it (low 3 address bits 4).
    uint32_t* m_VersionNode;
    uint32_t m_Version;

    // A record from the pool (a new one when the pool is empty), on its primary version.
    static AtomicSafetyHandle Create();
    // Raises both versions of the record past the handle's and returns the record
    // to the pool. A handle that no longer matches logs "The Handle has already
    // been released." and changes nothing.
    static void Release(AtomicSafetyHandle handle);
    // The same as Release: no job tracking is done here.
    static void EnforceAllBufferJobsHaveCompletedAndRelease(AtomicSafetyHandle handle);
    // Moves a handle onto its record's secondary version, keeping its permission
    // bits. An empty handle stays empty.
    static void UseSecondaryVersion(AtomicSafetyHandle& handle);

    static bool CheckReadAndThrowNoEarlyOut(const AtomicSafetyHandle& handle);
    static bool CheckWriteAndThrowNoEarlyOut(const AtomicSafetyHandle& handle);
    static bool CheckDeallocateAndThrow(const AtomicSafetyHandle& handle);
    // The write check; when it passes, the version after the handle's own grows by
    // 8, which invalidates the handles switched to the secondary version.
    static bool CheckWriteAndBumpSecondaryVersion(const AtomicSafetyHandle& handle);
    // Performs no check.
    static bool CheckGetSecondaryDataPointerAndThrow(const AtomicSafetyHandle& handle);
};

// Raises the script InvalidOperationException with the message. The scripting
// runtime installs its raiser when it starts; without one, a failed check is
// logged as an error and the check answers false.
typedef void (*AtomicSafetyExceptionRaiser)(const char* message);
void SetAtomicSafetyExceptionRaiser(AtomicSafetyExceptionRaiser raiser);

// The record pool's start-up and clean-up, registered at order 0 with the runtime
// start-up table. Start-up fills the pool with 256 records; clean-up frees the
// pooled ones (records held by live handles stay allocated so that stale handles
// keep reading valid memory). Without a pool, Create allocates every record and
// Release leaves released records allocated.
void InitializeAtomicSafetyHandlePool(void* userData);
void CleanupAtomicSafetyHandlePool(void* userData);
