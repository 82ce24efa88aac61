#include "Runtime/Mono/ScriptingThreadAttachment.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/threads/ThreadScriptingContext.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <new>
#include <pthread.h>

namespace
{
struct AttachedThread
{
    Thread::ThreadID threadID;
    ManagedThreadPtr managedThread;
    int32_t count;
};

typedef dynamic_array<AttachedThread> AttachedThreadList;

// A function-local static: usable from the first attach on, whatever the order of
// static initialisation.
Mutex& AttachLock()
{
    static Mutex s_Lock;
    return s_Lock;
}

// The attached threads of the latest runtime, guarded by the attach lock. The record
// is made by the run-time start-up and freed by its clean-up; null outside them.
AttachedThreadList* s_AttachedThreads = nullptr;

void CreateAttachedThreadList(void*)
{
    MutexAutoLock lock(AttachLock());
    if (s_AttachedThreads != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(AttachedThreadList), 16, kMemMono, 0, "", __LINE__);
    if (memory != nullptr)
        s_AttachedThreads = new (memory) AttachedThreadList(kMemDynamicArray);
}

// Entries still open at clean-up go with the list: their threads are not detached.
void FreeAttachedThreadList(void*)
{
    MutexAutoLock lock(AttachLock());
    if (s_AttachedThreads == nullptr)
        return;
    s_AttachedThreads->~AttachedThreadList();
    FreeWithLabel(s_AttachedThreads, kMemMono);
    s_AttachedThreads = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_AttachedThreadListLifetime(CreateAttachedThreadList, FreeAttachedThreadList);

// The run-time clean-up starts the thread context slot afresh, so that no thread
// keeps a context from before.
void RecreateContextSlot(void*)
{
    RecreateThreadScriptingContextSlot();
}

RegisterRuntimeInitializeAndCleanup s_ContextSlotCleanup(nullptr, RecreateContextSlot, -1000000);
} // namespace

void scripting::AttachCurrentThread(ThreadAttachGuard&, MonoDomain* domain)
{
    if (CurrentThreadIsMainThread())
        return;
    if (GetScriptingRuntimeKind() != kScriptingRuntimeLatest)
    {
        if (!HasCurrentDomain())
            AttachThread(domain);
        return;
    }
    const Thread::ThreadID self = Thread::GetCurrentThreadID();
    MutexAutoLock lock(AttachLock());
    if (s_AttachedThreads == nullptr)
    {
        // Before the start-up or after the clean-up there is nothing to count in: the
        // thread is attached as under the legacy runtime and stays so until it ends.
        if (!HasCurrentDomain())
            AttachThread(domain);
        return;
    }
    for (AttachedThread& entry : *s_AttachedThreads)
        if (pthread_equal(entry.threadID, self) != 0)
        {
            ++entry.count;
            return;
        }
    s_AttachedThreads->push_back(AttachedThread{self, AttachThread(domain), 1});
}

void scripting::DetachCurrentThread(ThreadAttachGuard&)
{
    if (CurrentThreadIsMainThread() || GetScriptingRuntimeKind() != kScriptingRuntimeLatest)
        return;
    const Thread::ThreadID self = Thread::GetCurrentThreadID();
    MutexAutoLock lock(AttachLock());
    if (s_AttachedThreads == nullptr)
        return;
    AttachedThreadList& threads = *s_AttachedThreads;
    for (size_t i = 0; i < threads.size(); ++i)
        if (pthread_equal(threads[i].threadID, self) != 0)
        {
            if (--threads[i].count == 0)
            {
                DetachThread(threads[i].managedThread);
                threads.erase(threads.begin() + i);
            }
            return;
        }
}

int32_t scripting::GetAttachedThreadCount()
{
    MutexAutoLock lock(AttachLock());
    return s_AttachedThreads != nullptr ? int32_t(s_AttachedThreads->size()) : 0;
}

namespace
{
void* LoadingThreadDomain()
{
    return scripting::HasCurrentDomain() ? scripting::GetCurrentDomain() : nullptr;
}

void AttachLoadingThread(void* domain)
{
    scripting::ThreadAttachGuard guard;
    scripting::AttachCurrentThread(guard, static_cast<MonoDomain*>(domain));
}

void DetachLoadingThread()
{
    scripting::ThreadAttachGuard guard;
    scripting::DetachCurrentThread(guard);
}

const LoadingThreadScripting kLoadingThreadScripting = {LoadingThreadDomain, AttachLoadingThread, DetachLoadingThread};
} // namespace

void scripting::InstallLoadingThreadAttachment()
{
    SetLoadingThreadScripting(&kLoadingThreadScripting);
}
