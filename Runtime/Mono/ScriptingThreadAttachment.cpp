#include "Runtime/Mono/ScriptingThreadAttachment.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/threads/Mutex.h"
#include "Runtime/threads/Thread.h"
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

pthread_key_t ContextKey()
{
    static const pthread_key_t s_Key = [] {
        pthread_key_t key;
        pthread_key_create(&key, nullptr);
        return key;
    }();
    return s_Key;
}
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
    return pthread_getspecific(ContextKey());
}

void SetThreadScriptingContext(void* context)
{
    pthread_setspecific(ContextKey(), context);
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
