#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// A ping of one address: its round-trip time in milliseconds once done (-1 until
// then). Counted: the script wrapper and the network manager's queue each hold a
// reference, and the last release deletes it. Made on the main thread; the wrapper's
// release may come from the runtime's finalizer thread.
class Ping
{
public:
    explicit Ping(const EngineString& address);

    int32_t GetTime() const { return m_Time; }
    bool IsDone() const { return m_IsDone; }
    EngineString GetIP() const { return m_Address; }

    void Retain() { __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL); }
    void Release();

private:
    EngineString m_Address;
    int32_t m_Time = -1;
    int32_t m_RefCount = 1;
    bool m_IsDone = false;
};
