#pragma once

#include <semaphore.h>

// A counting semaphore over a process-private POSIX semaphore, starting at 0.
//
// Signal issues a full memory fence before posting and Wait a full fence after
// waking, so whatever the signalling thread wrote is visible to the woken one.
// A failing operation logs "Failed to <verb> a semaphore (<reason>)" as an error.
// A failed open, post or destroy then returns and the caller goes on; a failed
// wait aborts the process after the message, because the caller would otherwise
// go on as if it held what it waited for.
class Semaphore
{
public:
    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Signal();
    // Posts count times after one fence; nothing for a count of 0 or less.
    void Signal(int count);

    // Waits once; a wait interrupted by a signal handler is resumed at once.
    void Wait();
    // Waits count times.
    void Wait(int count);

private:
    sem_t m_Semaphore;
};
