#pragma once

// Lets a test wait for the transport's threads instead of sleeping: installed as
// the host manager's step observer, it counts the reactor's and workers' steps, and
// WaitUntil checks its condition again after each of them.

#include "Modules/transport/HostManager.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class StepLatch
{
public:
    // The process's one latch, made the manager's observer. It lives until exit, so
    // a thread still stepping after a test is done never meets a dead latch.
    static StepLatch& Install(qnet::HostManager& manager)
    {
        StepLatch& latch = Instance();
        manager.SetStepObserver(&StepLatch::Raise);
        return latch;
    }

    // True once 'condition' holds; false when it still fails after 'steps' steps of
    // the transport, or when no thread stepped for 5 s (the threads stopped).
    template<typename Condition>
    bool WaitUntil(Condition condition, uint32_t steps = 2000)
    {
        for (uint32_t step = 0; step < steps; ++step)
        {
            uint32_t seen = Count();
            if (condition())
                return true;
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (!m_Changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_Count != seen; }))
                break;
        }
        return condition();
    }

    uint32_t Count()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Count;
    }

private:
    StepLatch() = default;
    static StepLatch& Instance()
    {
        static StepLatch latch;
        return latch;
    }
    static void Raise()
    {
        StepLatch& latch = Instance();
        std::lock_guard<std::mutex> lock(latch.m_Mutex);
        ++latch.m_Count;
        latch.m_Changed.notify_all();
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    uint32_t m_Count = 0;
};
