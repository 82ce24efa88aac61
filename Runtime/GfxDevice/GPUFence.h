#pragma once

#include "Runtime/memory/locks/AtomicNode.h"

#include <cstdint>

class AtomicStack;

// A point in the stream of graphics commands that later work can wait on and that
// scripts ask about. The record is pooled: it holds the device's fence object, a
// reference count (the pool's pending stack while the fence is pending, plus every
// command buffer or queued device command that uses it) and a version that rises
// by one each time the pool sees the fence passed, so a handle that remembered the
// version at creation can tell the fence passed even after the record was reused.
struct alignas(16) GPUFence : AtomicLink
{
    void* deviceFence;
    int32_t referenceCount;
    int32_t version;

    int32_t GetVersion() const { return __atomic_load_n(&version, __ATOMIC_ACQUIRE); }
    int32_t GetReferenceCount() const { return __atomic_load_n(&referenceCount, __ATOMIC_ACQUIRE); }
    // One more holder. Any thread.
    void Retain() { __atomic_add_fetch(&referenceCount, 1, __ATOMIC_ACQ_REL); }
    // Drops one holder; the last one releases the device fence through the real
    // device and gives the record back to the pool. True when it was the last.
    // Main thread and the graphics worker.
    bool Release();
    // The real device's answer for the device fence.
    bool HasPassed() const;
};

// The one pool of fence records, made at device creation when the device supports
// GPU fences and destroyed with the device. Records are never freed while the pool
// exists; all its lists are lock-free stacks.
class GPUFencePool
{
public:
    // A record with the pending stack's reference, or null when there is no pool.
    // Main thread.
    static GPUFence* CreateFence();
    // Every pending fence is asked once whether it passed: a passed one gets its
    // version raised and drops the pending reference, one that has not moves to
    // the other pending stack and is asked again next time. Nothing without a pool.
    // Main thread.
    static void ProcessPending();

    // The records ready for reuse, pending stack A and B, and the stack new fences
    // go to (A or B; only ProcessPending switches it).
    AtomicStack* freeFences;
    AtomicStack* pendingA;
    AtomicStack* pendingB;
    AtomicStack* currentPending;
};

// The pool starts with this many records and grows without limit past them.
constexpr int kGPUFencePoolInitialSize = 32;

void CreateGPUFencePool();
// Frees the pool with its free records and the pending records nobody else holds;
// a record still held is freed by its last Release. Nothing without a pool. After
// the device is gone, so no device fence is released here.
void DestroyGPUFencePool();
// Null when no pool exists.
GPUFencePool* GetGPUFencePool();
