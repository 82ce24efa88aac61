#pragma once

#include <pthread.h>

// A recursive lock over a POSIX mutex: the owning thread may lock it again; each
// Lock needs its own Unlock.
class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    // True when the lock was taken.
    bool TryLock();

    // True while another thread holds the lock. The owner itself sees false: its
    // trial lock of the recursive mutex succeeds.
    bool IsLocked();
    // Returns once no other thread holds the lock (locks and unlocks at once).
    void BlockUntilUnlocked();

private:
    pthread_mutex_t m_Mutex;
};

// Holds a Mutex for the lifetime of a scope.
class MutexAutoLock
{
public:
    explicit MutexAutoLock(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
    ~MutexAutoLock() { m_Mutex.Unlock(); }
    MutexAutoLock(const MutexAutoLock&) = delete;
    MutexAutoLock& operator=(const MutexAutoLock&) = delete;

private:
    Mutex& m_Mutex;
};
