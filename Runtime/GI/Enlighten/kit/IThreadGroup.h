#pragma once

#include <cstdint>

// How the kit's multithreaded worker runs its work: the host supplies a thread group,
// the kit asks it to run one work item per thread and to wait for all of them.
namespace Enlighten
{
// The kit object whose task function a thread runs. RunTask does one piece of work
// and returns whether more remains.
class ThreadTaskWorker
{
public:
    virtual ~ThreadTaskWorker() = default;
    virtual bool RunTask(void* parameter) = 0;
};

// May ask a thread to stop before its worker runs out of work.
class ThreadTaskLimiter
{
public:
    virtual ~ThreadTaskLimiter() = default;
    virtual bool ShouldStop() = 0;
};

// One thread's work: three words, one item per thread, consecutive in an array.
struct ThreadGroupWorkItem
{
    ThreadTaskWorker* worker;
    ThreadTaskLimiter* limiter;
    void* parameter;
};

class IThreadGroup
{
public:
    // Releases the group (its destructor runs Shutdown).
    virtual void Release() = 0;
    virtual ~IThreadGroup() = default;
    // Starts the threads; a group that already runs shuts its old threads down first.
    virtual void Initialise() = 0;
    // Stops and joins the threads.
    virtual void Shutdown() = 0;
    virtual int32_t GetNumThreads() const = 0;
    // Runs item i on thread i for every thread; returns when all are done.
    virtual void Execute(ThreadGroupWorkItem* items) = 0;
};
} // namespace Enlighten
