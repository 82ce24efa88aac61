#pragma once

#include <pthread.h>

// Which thread is the main thread. The allocators read it on every call that picks a
// main-thread heap, and the memory manager when it gives a thread its temporary
// allocator; Thread::GetMainThreadID and Thread::SetMainThreadID (Runtime/threads)
// are this record. It starts as the thread that ran static initialisation (the
// process's initial thread); start-up sets it again on the thread that runs the
// engine. Set only while no other engine thread runs.
class MainThreadIdentity
{
public:
    static pthread_t Get() { return s_Thread; }
    static void Set(pthread_t thread) { s_Thread = thread; }

private:
    static pthread_t s_Thread;
};

inline bool CurrentThreadIsMainThread()
{
    return pthread_equal(MainThreadIdentity::Get(), pthread_self()) != 0;
}
