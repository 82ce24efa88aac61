/*
 * Wraps the sem_t calls so that a failing one ends in ReportSemaphoreFailure with errno, and a
 * failed wait goes on to abort through FailSemaphoreWait.
 */
#include "Runtime/threads/Semaphore.h"

#include "Runtime/threads/internal/SemaphoreFailure.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

void ReportSemaphoreFailure(SemaphoreOperation operation, int errorNumber)
{
    // Both tables are indexed by SemaphoreOperation, so their order must follow the enum:
    // kSemaphoreWait is 2 and picks "wait on" and 56.
    static const char* const kVerbs[] = {"open", "post to", "wait on", "destroy"};
    static const int kLines[] = {40, 62, 56, 46};
    const EngineString message = FormatString("Failed to %s a semaphore (%s)\n", kVerbs[operation], strerror(errorNumber));
    LogMessage(message.c_str(), 0, "", kLines[operation], 0x1);
}

void FailSemaphoreWait(int errorNumber)
{
    ReportSemaphoreFailure(kSemaphoreWait, errorNumber);
    abort();
}

Semaphore::Semaphore()
{
    if (sem_init(&m_Semaphore, 0, 0) != 0)
        ReportSemaphoreFailure(kSemaphoreOpen, errno);
}

Semaphore::~Semaphore()
{
    if (sem_destroy(&m_Semaphore) != 0)
        ReportSemaphoreFailure(kSemaphoreDestroy, errno);
}

void Semaphore::Signal()
{
    AtomicFullFence();
    if (sem_post(&m_Semaphore) != 0)
        ReportSemaphoreFailure(kSemaphorePost, errno);
}

void Semaphore::Signal(int count)
{
    if (count <= 0)
        return;
    AtomicFullFence();
    // A failed post does not end the loop; the remaining posts are still tried, and further
    // failures are reported separately.
    for (int i = 0; i < count; ++i)
    {
        if (sem_post(&m_Semaphore) != 0)
            ReportSemaphoreFailure(kSemaphorePost, errno);
    }
}

void Semaphore::Wait()
{
    while (sem_wait(&m_Semaphore) != 0)
    {
        if (errno != EINTR)
            FailSemaphoreWait(errno);
    }
    AtomicFullFence();
}

void Semaphore::Wait(int count)
{
    // A count of 0 or less returns at once, without a wait or a fence.
    for (int i = 0; i < count; ++i)
        Wait();
}
