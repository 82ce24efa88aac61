#pragma once

#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// A ping of one address: its round-trip time in milliseconds once done (-1 until
// then). Counted: the script wrapper and the network manager's queue each hold a
// reference, and the last release deletes it. Made on the main thread; measured on a
// job worker; the wrapper's release may come from the runtime's finalizer thread.
// Time, done and the address are read and written under the ping's lock.
class Ping
{
public:
    explicit Ping(const EngineString& address);

    int32_t GetTime() const;
    bool IsDone() const;
    EngineString GetIP() const;

    void Retain() { __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL); }
    void Release();

    void SetTime(int32_t time);
    void SetDone(bool done);

private:
    mutable Mutex m_Lock;
    EngineString m_Address;
    int32_t m_Time = -1;
    int32_t m_RefCount = 1;
    bool m_IsDone = false;
};

namespace networking
{
// The program a ping runs and how the parent waits between its reads of the child's
// output (half a second by default; tests wait for the child instead).
struct PingProgram
{
    const char* path = "/bin/ping";
    void (*pause)(void* userData, int childProcess) = nullptr;
    void* pauseData = nullptr;
};

// Measures one round trip with the ping program: only a numeric IPv4 address is
// passed to it, behind "--", so no address can become an option. The child is read
// 12 times; one still running then is killed; every child is reaped. Ends with the
// ping done, its time set on success.
void PerformPing(Ping& ping, const PingProgram& program = PingProgram());
// The job body: measures, then drops the job's reference.
void RunPing(void* ping);
// The whole milliseconds of the first number after the last " = " of the output.
bool ParsePingTime(const char* output, int32_t& milliseconds);
} // namespace networking
