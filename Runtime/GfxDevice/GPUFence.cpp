/*
 * Recycles reference-counted fence records through lock-free stacks. A record comes from the free
 * stack or a new allocation and waits on the current pending stack; once the device reports it
 * passed, its version rises and the pending reference is dropped, and the last release returns it
 * to the free stack. The pool is reached through one atomic pointer: while that is null, creation
 * and processing do nothing and a last release frees the record.
 */
#include "Runtime/GfxDevice/GPUFence.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/memory/Allocation.h"

#include <atomic>
#include <initializer_list>
#include <new>

namespace
{
std::atomic<GPUFencePool*> s_GPUFencePool{nullptr};

GPUFence* AllocateFence()
{
    void* memory = MallocWithLabel(sizeof(GPUFence), 16, kMemGfxDevice);
    GPUFence* fence = new (memory) GPUFence;
    fence->SetNext(nullptr);
    fence->deviceFence = nullptr;
    fence->referenceCount = 0;
    fence->version = 1;
    return fence;
}

void FreeFence(GPUFence* fence)
{
    fence->~GPUFence();
    FreeWithLabel(fence, kMemGfxDevice);
}

AtomicStack* AllocateStack()
{
    return new (MallocWithLabel(sizeof(AtomicStack), 16, kMemGfxDevice)) AtomicStack;
}

void FreeStack(AtomicStack* stack)
{
    stack->~AtomicStack();
    FreeWithLabel(stack, kMemGfxDevice);
}
} // namespace

bool GPUFence::Release()
{
    // Only the holder whose decrement reaches zero goes on, so the device fence is released once
    // and the record is handed back once.
    if (__atomic_sub_fetch(&referenceCount, 1, __ATOMIC_ACQ_REL) != 0)
        return false;
    if (GfxDevice* device = GetRealGfxDevice())
        device->ReleaseGPUFenceObject(deviceFence);
    deviceFence = nullptr;
    if (GPUFencePool* pool = s_GPUFencePool.load(std::memory_order_acquire))
        pool->freeFences->Push(this);
    else
        FreeFence(this); // held past the pool's end: nobody can reuse it any more
    return true;
}

bool GPUFence::HasPassed() const
{
    GfxDevice* device = GetRealGfxDevice();
    // Without a real device a fence counts as passed, so nobody goes on waiting for it.
    return device == nullptr || device->HasGPUFencePassed(deviceFence);
}

GPUFence* GPUFencePool::CreateFence()
{
    GPUFencePool* pool = s_GPUFencePool.load(std::memory_order_acquire);
    if (pool == nullptr)
        return nullptr;
    // Reused or new, the record arrives with count 0 and a null device fence; Retain then makes
    // the pending stack's reference.
    GPUFence* fence = static_cast<GPUFence*>(pool->freeFences->Pop());
    if (fence == nullptr)
        fence = AllocateFence();
    // A reused record keeps the version it reached.
    fence->Retain();
    pool->currentPending->Push(fence);
    return fence;
}

void GPUFencePool::ProcessPending()
{
    GPUFencePool* pool = s_GPUFencePool.load(std::memory_order_acquire);
    if (pool == nullptr)
        return;
    AtomicStack* current = pool->currentPending;
    AtomicStack* other = current == pool->pendingA ? pool->pendingB : pool->pendingA;
    while (GPUFence* fence = static_cast<GPUFence*>(current->Pop()))
    {
        if (!fence->HasPassed())
        {
            // Pushed back on the stack being emptied, it would be popped again at once and the
            // loop might not end.
            other->Push(fence);
            continue;
        }
        // The version rises before the release, because the release may put the record up for
        // reuse.
        __atomic_add_fetch(&fence->version, 1, __ATOMIC_ACQ_REL);
        fence->Release();
    }
    pool->currentPending = other;
}

void CreateGPUFencePool()
{
    if (s_GPUFencePool.load(std::memory_order_acquire) != nullptr)
        return;
    GPUFencePool* pool = new (MallocWithLabel(sizeof(GPUFencePool), 16, kMemGfxDevice)) GPUFencePool;
    pool->freeFences = AllocateStack();
    for (int i = 0; i < kGPUFencePoolInitialSize; ++i)
        pool->freeFences->Push(AllocateFence());
    pool->pendingA = AllocateStack();
    pool->pendingB = AllocateStack();
    pool->currentPending = pool->pendingA;
    // Published last, so a thread that sees the pool also sees its filled stacks.
    s_GPUFencePool.store(pool, std::memory_order_release);
}

void DestroyGPUFencePool()
{
    // The pointer is cleared first: a last release from now on frees its record instead of pushing
    // it on a stack about to go.
    GPUFencePool* pool = s_GPUFencePool.exchange(nullptr, std::memory_order_acq_rel);
    if (pool == nullptr)
        return;
    while (AtomicLink* fence = pool->freeFences->Pop())
        FreeFence(static_cast<GPUFence*>(fence));
    // A pending record drops the pending stack's reference: one nobody else holds
    // goes with the pool (its device fence went with the device), one still held is
    // freed by its last holder's release.
    for (AtomicStack* pending : {pool->pendingA, pool->pendingB})
    {
        while (AtomicLink* link = pending->Pop())
        {
            GPUFence* fence = static_cast<GPUFence*>(link);
            if (__atomic_sub_fetch(&fence->referenceCount, 1, __ATOMIC_ACQ_REL) == 0)
                FreeFence(fence);
        }
    }
    FreeStack(pool->freeFences);
    FreeStack(pool->pendingA);
    FreeStack(pool->pendingB);
    pool->~GPUFencePool();
    FreeWithLabel(pool, kMemGfxDevice);
}

GPUFencePool* GetGPUFencePool()
{
    return s_GPUFencePool.load(std::memory_order_acquire);
}
