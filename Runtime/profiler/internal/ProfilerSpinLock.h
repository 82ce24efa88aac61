#pragma once

#include <immintrin.h>

#include <cstdint>

// The profiler's spin locks: a 64-bit word, 0 when free, taken by compare-and-swap
// from 0 to a non-zero value, retried after a pause hint, released by storing 0.
inline void ProfilerSpinLockAcquire(uint64_t* word, uint64_t lockedValue = 0xFFFFFFF1u)
{
    for (;;)
    {
        uint64_t expected = 0;
        if (__atomic_compare_exchange_n(word, &expected, lockedValue, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return;
        _mm_pause();
    }
}

inline void ProfilerSpinLockRelease(uint64_t* word) { __atomic_store_n(word, uint64_t(0), __ATOMIC_RELEASE); }

class ProfilerSpinLockScope
{
public:
    explicit ProfilerSpinLockScope(uint64_t* word) : m_Word(word) { ProfilerSpinLockAcquire(m_Word); }
    ~ProfilerSpinLockScope() { ProfilerSpinLockRelease(m_Word); }
    ProfilerSpinLockScope(const ProfilerSpinLockScope&) = delete;
    ProfilerSpinLockScope& operator=(const ProfilerSpinLockScope&) = delete;

private:
    uint64_t* m_Word;
};
