#pragma once

#include "Runtime/GI/Enlighten/kit/IThreadGroup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Thread;
class Semaphore;

// The threads the kit's solver runs on: "EnlightenWorker" threads of the engine, at
// below-normal priority, each with the engine's temporary allocator. The kit's worker
// thread calls Execute and blocks until every thread has run its item; between
// batches the threads block on their start semaphores (no spinning). Created by the
// manager with the worker count, then owned, started and released by the kit.
class EnlightenThreadGroup final : public Enlighten::IThreadGroup
{
public:
    // A group of `threadCount` (at least 1) threads, none started; null when the
    // allocation fails.
    static EnlightenThreadGroup* Create(int32_t threadCount);

    void Release() override;
    ~EnlightenThreadGroup() override;
    void Initialise() override;
    void Shutdown() override;
    int32_t GetNumThreads() const override { return m_ThreadCount; }
    void Execute(Enlighten::ThreadGroupWorkItem* items) override;

private:
    struct ThreadRecord;

    explicit EnlightenThreadGroup(int32_t threadCount);
    void CreateThreads();
    void Start();
    void Stop();
    static void* ThreadMain(void* userData);
    static void ResetSemaphore(Semaphore*& semaphore);

    int32_t m_ThreadCount;
    dynamic_array<Thread*> m_Threads{kMemDynamicArray};
    dynamic_array<ThreadRecord*> m_Records{kMemDynamicArray};
};
