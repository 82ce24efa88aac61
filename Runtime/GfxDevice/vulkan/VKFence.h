#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

#include <cstdint>

// The back end's clock of GPU progress: a small pool of fences, one handed out with
// every submission of the device's frame. Fence values are submission numbers (the
// first submission carries 1); an object stamped with value v is still in use while
// v is greater than the last completed value and free once it is not.
//
// Initialize, Update, Submit, IsWaitingForSubmission and Shutdown run on the thread
// that drives the device, without a lock. The fence Submit hands out reaches the queue
// later, on the thread that carries the submission out (the submission thread with
// native graphics jobs), which then calls NoteSubmitted; until then the fence is that
// thread's, and Update neither polls nor waits on it (the queue writes the fence while
// it is submitted, so a wait meanwhile would use it on two threads at once). The last
// completed value only grows and is read without a lock by any recording thread: a
// stale read only makes an object look in use a little longer. Between Initialize and
// Shutdown the value being recorded equals the last completed value + the fences in
// flight + 1.
namespace VKFence
{
// Creates count unsignalled fences, all free; returns the first fence value, 1.
uint64_t Initialize(VkDevice device, uint32_t count);
// Retires finished submissions, oldest first, among those already carried out: blocks
// on the oldest only when every fence is in flight (reporting a failed wait, after
// which that fence counts as finished anyway), then polls the rest and stops at the
// first still running or not yet submitted.
void Update(VkDevice device);
// True when every fence is in flight and the oldest has not been submitted yet: Update
// would have no fence to wait on, and the caller lets the submitting thread catch up
// first (the next Submit needs a free fence).
bool IsWaitingForSubmission();
// Takes the first free fence for the submission about to be made, resets it, puts it
// in flight and advances fenceValue by one. Update must have run since the pool was
// last full.
VkFence Submit(VkDevice device, uint64_t& fenceValue);
// Called by the thread that submits, right after it handed the queue a fence handed out
// by Submit, once per such fence and in the order they were handed out. taken is false
// when the queue refused the submission: that fence is never signalled, so Update and
// Shutdown count it as finished in its turn without waiting on it.
void NoteSubmitted(bool taken = true);
uint64_t GetLastCompletedValue();
// Waits for every fence in flight, counts every value handed out as completed and
// destroys the pool.
void Shutdown(VkDevice device);

// What the pool holds now, for checks.
uint32_t GetFreeCount();
uint32_t GetInFlightCount();
uint64_t GetCapacity();
}
