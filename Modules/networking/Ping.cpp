/*
 * Measures a round trip by running the ping program in a child process and reading its output
 * through a pipe. PerformPing checks the address, forks, polls the child, reaps it and gives the
 * collected text to ParsePingTime; RunPing wraps this for a job and drops the job's reference.
 * Results reach other threads through the locked accessors. The time is set before the done flag,
 * so whoever sees a finished ping also finds its final time.
 */
#include "Modules/networking/Ping.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
constexpr int32_t kLogError = 1;
constexpr int kReads = 12;

void LogPingError(const EngineString& text)
{
    LogMessage(text.c_str(), 0, "", 0, kLogError);
}

void HalfSecond(void*, int)
{
    timespec half{0, 500000000};
    // nanosleep stores the time left in 'half', so a sleep interrupted after 0.2 seconds goes on
    // for the remaining 0.3.
    while (nanosleep(&half, &half) != 0 && errno == EINTR)
    {
    }
}

// Takes at most 256 bytes. On the non-blocking pipe an empty read gives -1 and the end of output
// 0; both leave the text as it was.
void ReadInto(int descriptor, std::string& output)
{
    char buffer[256];
    const ssize_t count = read(descriptor, buffer, sizeof(buffer));
    if (count > 0)
        output.append(buffer, size_t(count));
}
} // namespace

Ping::Ping(const EngineString& address) : m_Address(address.c_str(), address.size())
{
}

int32_t Ping::GetTime() const
{
    MutexAutoLock lock(m_Lock);
    return m_Time;
}

bool Ping::IsDone() const
{
    MutexAutoLock lock(m_Lock);
    return m_IsDone;
}

EngineString Ping::GetIP() const
{
    MutexAutoLock lock(m_Lock);
    return EngineString(m_Address.c_str(), m_Address.size());
}

void Ping::SetTime(int32_t time)
{
    MutexAutoLock lock(m_Lock);
    m_Time = time;
}

void Ping::SetDone(bool done)
{
    MutexAutoLock lock(m_Lock);
    m_IsDone = done;
}

void Ping::Release()
{
    // The caller whose decrement reaches 0 destroys the object, so no caller may use the ping
    // after its own Release.
    if (__atomic_sub_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL) == 0)
    {
        this->~Ping();
        FreeWithLabel(this, kMemNetwork);
    }
}

namespace networking
{
bool ParsePingTime(const char* output, int32_t& milliseconds)
{
    const std::string text(output);
    if (text.size() < 3)
        return false;
    const size_t at = text.rfind(" = ");
    if (at == std::string::npos)
        return false;
    float value = 0.0f;
    // "%*s" skips the "=" and is not counted, so one conversion means success. For "min/avg/max =
    // 12.7/13.1/13.9 ms" the value is 12.7, cut to 12 milliseconds.
    if (sscanf(text.c_str() + at, "%*s%f", &value) != 1)
        return false;
    milliseconds = int32_t(value);
    return true;
}

void PerformPing(Ping& ping, const PingProgram& program)
{
    char address[256];
    {
        const EngineString text = ping.GetIP();
        snprintf(address, sizeof(address), "%s", text.c_str());
    }
    ping.SetTime(-1);
    // Only a numeric IPv4 address reaches the program: anything else (a name, text
    // starting with '-') could change what it does.
    in_addr parsed;
    if (inet_pton(AF_INET, address, &parsed) != 1)
    {
        LogPingError(FormatString("Ping address '%s' is not a numeric IPv4 address", address));
        ping.SetDone(true);
        return;
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
    {
        LogPingError(FormatString("Error creating pipe! (%s, %i)", strerror(errno), errno));
        ping.SetDone(true);
        return;
    }
    // Without this on the read end, a child that has printed nothing would block the parent in
    // read and the limit on polls would not hold.
    if (fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK) != 0 || fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK) != 0)
    {
        LogPingError(FormatString("Unable to set non-blocking pipe! (%s, %i)", strerror(errno), errno));
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        ping.SetDone(true);
        return;
    }
    const pid_t child = fork();
    if (child < 0)
    {
        LogPingError(FormatString("Error forking process! (%s, %i)", strerror(errno), errno));
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        ping.SetDone(true);
        return;
    }
    if (child == 0)
    {
        // Errors share the pipe with normal output, so the parent can log what the program
        // complained about.
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        execl(program.path, program.path, "-qnc", "1", "--", address, static_cast<char*>(nullptr));
        // Reached just when execl failed, since on success it does not return. The message goes
        // into the pipe and the exit code 1 makes the parent log it.
        const int error = errno;
        dprintf(STDOUT_FILENO, "Error spawning child process '%s'! (%s, %i)", program.path, strerror(error), error);
        // The copy of the engine must not run its exit handlers.
        _exit(1);
    }
    // The child keeps its own copy. While the parent held this end open, the pipe would not report
    // the end of output.
    close(pipeEnds[1]);
    void (*pause)(void*, int) = program.pause != nullptr ? program.pause : &HalfSecond;
    std::string output;
    int status = 0;
    pid_t waited = 0;
    for (int i = 0; i < kReads && waited == 0; ++i)
    {
        // Gives 0 while the child runs, its process ID once it has ended and -1 on an error; the
        // cases below rest on this. With the default pause the loop lasts about 12 * 0.5 = 6
        // seconds.
        waited = waitpid(child, &status, WNOHANG);
        if (waited != 0)
            break;
        ReadInto(pipeEnds[0], output);
        pause(program.pauseData, int(child));
    }
    ReadInto(pipeEnds[0], output);
    bool failed = false;
    if (waited == 0)
    {
        // Still running after every read: ended and reaped, never left behind.
        kill(child, SIGKILL);
        // This wait blocks, but the child has just been killed; a signal that interrupts it must
        // not leave the child unreaped.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        failed = true;
    }
    else if (waited < 0)
        failed = errno != ECHILD;
    else
        failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    // Whatever the child wrote after it ended.
    ReadInto(pipeEnds[0], output);
    close(pipeEnds[0]);
    if (failed)
    {
        LogPingError(EngineString(output.c_str(), output.size()));
        ping.SetDone(true);
        return;
    }
    int32_t milliseconds = -1;
    // When no time is found, it stays at the -1 set at the start and the ping still ends as done.
    if (ParsePingTime(output.c_str(), milliseconds))
        ping.SetTime(milliseconds);
    else
        LogPingError(FormatString("Error parsing ping output!\n%s", output.c_str()));
    ping.SetDone(true);
}

void RunPing(void* ping)
{
    Ping& measured = *static_cast<Ping*>(ping);
    measured.SetTime(-1);
    measured.SetDone(false);
    PerformPing(measured);
    // Must stay last: this may be the final reference, after which 'measured' no longer exists.
    measured.Release();
}
} // namespace networking
