#include "Runtime/Mono/ScriptingThreadAttachment.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/threads/Mutex.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <pthread.h>

namespace
{
struct AttachedThread
{
    Thread::ThreadID threadID;
    ManagedThreadPtr managedThread;
    int32_t count;
};

// Function-local statics: usable from the first attach on, whatever the order of
// static initialisation.
Mutex& AttachLock()
{
    static Mutex s_Lock;
    return s_Lock;
}

dynamic_array<AttachedThread>& AttachedThreads()
{
    static dynamic_array<AttachedThread> s_Threads(kMemDynamicArray);
    return s_Threads;
}

// The thread context slot: made at first use, deleted at process exit. The run-time
// clean-up deletes and makes it again, so that no thread keeps a context from before.
struct ContextSlot
{
    pthread_key_t key;
    ContextSlot() { pthread_key_create(&key, nullptr); }
    ~ContextSlot() { pthread_key_delete(key); }
    void Recreate()
    {
        pthread_key_delete(key);
        pthread_key_create(&key, nullptr);
    }
};

ContextSlot& Context()
{
    static ContextSlot s_Slot;
    return s_Slot;
}

void RecreateContextSlot(void*)
{
    Context().Recreate();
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
    dynamic_array<AttachedThread>& threads = AttachedThreads();
    for (AttachedThread& entry : threads)
        if (pthread_equal(entry.threadID, self) != 0)
        {
            ++entry.count;
            return;
        }
    threads.push_back(AttachedThread{self, AttachThread(domain), 1});
}

void scripting::DetachCurrentThread(ThreadAttachGuard&)
{
    if (CurrentThreadIsMainThread() || GetScriptingRuntimeKind() != kScriptingRuntimeLatest)
        return;
    const Thread::ThreadID self = Thread::GetCurrentThreadID();
    MutexAutoLock lock(AttachLock());
    dynamic_array<AttachedThread>& threads = AttachedThreads();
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
    return int32_t(AttachedThreads().size());
}

void* GetThreadScriptingContext()
{
    return pthread_getspecific(Context().key);
}

void SetThreadScriptingContext(void* context)
{
    pthread_setspecific(Context().key, context);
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
