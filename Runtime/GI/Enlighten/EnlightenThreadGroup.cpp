/*
 * Runs the solver's work items on a fixed set of worker threads. Initialise creates the threads
 * with one record each and starts them; Execute hands each worker an item through its record,
 * posts the start semaphore and blocks until each done semaphore is signalled. The calling thread
 * runs no tasks itself. Shutdown stops the workers before it frees what they use.
 */
#include "Runtime/GI/Enlighten/EnlightenThreadGroup.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/threads/Thread.h"

#include <new>

// Shared by one worker and the thread calling Execute. The start post passes workItem to the
// worker, and the done signal passes the record back.
struct EnlightenThreadGroup::ThreadRecord
{
    Thread* thread = nullptr;
    Enlighten::ThreadGroupWorkItem* workItem = nullptr;
    Semaphore* start = nullptr;
    Semaphore* done = nullptr;
};

namespace
{
constexpr int32_t kBelowNormalPriority = 1;

// The landed Semaphore retries interrupted waits and treats any other failure as
// fatal, so a failed wait can no longer let a thread run as if it had been started.
// Like every semaphore made at run time, under "Thread".
Semaphore* NewSemaphore()
{
    return QUARN_NEW(Semaphore, kMemThread)();
}

void DeleteSemaphore(Semaphore* semaphore)
{
    if (semaphore != nullptr)
        QuarnDelete(semaphore, kMemThread);
}
} // namespace

EnlightenThreadGroup* EnlightenThreadGroup::Create(int32_t threadCount)
{
    void* memory = MallocWithLabel(sizeof(EnlightenThreadGroup), alignof(EnlightenThreadGroup), kMemGI);
    return memory != nullptr ? new (memory) EnlightenThreadGroup(threadCount) : nullptr;
}

// A count of 0 or less becomes 1, so there is at least one worker to run the items.
EnlightenThreadGroup::EnlightenThreadGroup(int32_t threadCount)
    : m_ThreadCount(threadCount > 0 ? threadCount : 1)
{
}

// Undoes Create's placement new by hand, with the same memory label. The object must not be used
// afterwards.
void EnlightenThreadGroup::Release()
{
    this->~EnlightenThreadGroup();
    FreeWithLabel(this, kMemGI);
}

EnlightenThreadGroup::~EnlightenThreadGroup()
{
    Shutdown();
    m_Threads.Deallocate();
    m_Records.Deallocate();
}

// Shutting down first lets a repeated call replace the earlier workers.
void EnlightenThreadGroup::Initialise()
{
    Shutdown();
    m_Threads.resize_initialized(size_t(m_ThreadCount), nullptr);
    m_Records.resize_initialized(size_t(m_ThreadCount), nullptr);
    CreateThreads();
    Start();
}

void EnlightenThreadGroup::CreateThreads()
{
    for (Thread*& thread : m_Threads)
    {
        thread = QUARN_NEW(Thread, kMemGI)();
        thread->SetPriority(Thread::kNormalPriority);
        thread->SetTempAllocatorSize(Thread::kDefaultTempAllocatorSize);
    }
    for (ThreadRecord*& record : m_Records)
    {
        void* memory = MallocWithLabel(sizeof(ThreadRecord), 16, kMemGI);
        record = new (memory) ThreadRecord();
        record->start = NewSemaphore();
        record->done = NewSemaphore();
    }
}

// Replacing the semaphore drops any leftover posts.
void EnlightenThreadGroup::ResetSemaphore(Semaphore*& semaphore)
{
    DeleteSemaphore(semaphore);
    semaphore = NewSemaphore();
}

void EnlightenThreadGroup::Start()
{
    PrintToLog("Setting up %d worker threads for Enlighten.\n", m_ThreadCount);
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        ThreadRecord* record = m_Records[i];
        record->workItem = nullptr;
        // Set before Run, because ThreadMain reads record->thread as soon as it starts.
        record->thread = m_Threads[i];
        ResetSemaphore(record->start);
        m_Threads[i]->SetName("EnlightenWorker");
        // Below normal: set before the thread runs, since the engine's thread applies a
        // priority from the creating side right after creation.
        m_Threads[i]->SetPriority(kBelowNormalPriority);
        m_Threads[i]->Run(&EnlightenThreadGroup::ThreadMain, record, 0, -1);
    }
}

void* EnlightenThreadGroup::ThreadMain(void* userData)
{
    ThreadRecord* record = static_cast<ThreadRecord*>(userData);
    Thread* thread = record->thread;
    PrintToLog("  Thread -> id: %llx -> priority: %d \n", (unsigned long long)Thread::GetCurrentThreadID(), thread->GetPriority());
    for (;;)
    {
        if (thread->IsQuitSignaled())
            return nullptr;
        record->start->Wait();
        // Stop signals quit before posting start, so a worker woken for that reason leaves here
        // without touching workItem.
        if (thread->IsQuitSignaled())
            return nullptr;
        if (Enlighten::ThreadGroupWorkItem* item = record->workItem)
        {
            // The limiter is asked only after a task has run, so an item gets at least one RunTask
            // call. The loop ends when RunTask returns false or the limiter says stop.
            while (item->worker->RunTask(item->parameter) && (item->limiter == nullptr || !item->limiter->ShouldStop()))
            {
            }
        }
        // Cleared before done is signalled, since Execute may then store the next item here.
        record->workItem = nullptr;
        // The thread resets its own start semaphore (count 0) before reporting, so the
        // next post always meets a fresh count.
        ResetSemaphore(record->start);
        record->done->Signal();
    }
}

// `items` must hold one element for each worker, and item i goes to worker i. The array must stay
// valid until this returns.
void EnlightenThreadGroup::Execute(Enlighten::ThreadGroupWorkItem* items)
{
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        ThreadRecord* record = m_Records[i];
        record->workItem = &items[i];
        ResetSemaphore(record->done);
        record->start->Signal();
    }
    // Waiting in a second loop lets the workers run side by side.
    for (ThreadRecord* record : m_Records)
        record->done->Wait();
}

void EnlightenThreadGroup::Stop()
{
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        Thread* thread = m_Threads[i];
        if (thread == nullptr)
            continue;
        // A worker in the middle of an item finishes it before it sees the quit signal.
        thread->SignalQuit();
        if (m_Records[i] != nullptr)
            m_Records[i]->start->Signal();
        thread->WaitForExit(false);
    }
}

// Slots are set to null as they are freed, so a second call finds nothing left to stop or free.
void EnlightenThreadGroup::Shutdown()
{
    Stop();
    for (Thread*& thread : m_Threads)
    {
        if (thread != nullptr)
            QuarnDelete(thread, kMemGI);
        thread = nullptr;
    }
    for (ThreadRecord*& record : m_Records)
    {
        if (record == nullptr)
            continue;
        DeleteSemaphore(record->done);
        DeleteSemaphore(record->start);
        record->~ThreadRecord();
        FreeWithLabel(record, kMemGI);
        record = nullptr;
    }
}
