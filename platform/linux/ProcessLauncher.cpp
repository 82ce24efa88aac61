#include "platform/linux/ProcessLauncher.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
ProcessForkFunction s_ForkFunction = nullptr;

pid_t MakeProcess()
{
    return s_ForkFunction != nullptr ? s_ForkFunction() : fork();
}

void LogLaunchError(const EngineString& message)
{
    LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
}

// Waits for one child started without waiting, so that it does not linger as a
// zombie once it ends. One small detached thread per such child: launches are rare,
// and a thread waiting for its own pid collects exactly that child, never another
// part of the process's children.
void* CollectChild(void* data)
{
    const pid_t pid = pid_t(reinterpret_cast<intptr_t>(data));
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    return nullptr;
}

void CollectWhenEnded(pid_t pid)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, CollectChild, reinterpret_cast<void*>(intptr_t(pid))) != 0)
    {
        // The small stack is refused when the process's static thread-local storage
        // does not fit in it: the default stack then. Without any thread the child is
        // collected here if it has ended already.
        if (pthread_create(&thread, nullptr, CollectChild, reinterpret_cast<void*>(intptr_t(pid))) == 0)
            pthread_detach(thread);
        else
            waitpid(pid, nullptr, WNOHANG);
    }
    pthread_attr_destroy(&attributes);
}

// Everything the child needs, made before fork: after fork only async-signal-safe
// calls are allowed (another thread may hold the allocator's lock at the fork), so
// the child neither allocates nor logs. The PATH search that execvp would do is done
// here too, into the list of candidate files the child tries in order.
class ExecPlan
{
public:
    ExecPlan(const EngineString& program, const dynamic_array<EngineString>& arguments, bool quote)
        : m_Arguments(kMemTempAlloc), m_Candidates(kMemTempAlloc), m_Vector(kMemTempAlloc), m_CandidatePointers(kMemTempAlloc)
    {
        m_Arguments.push_back(program);
        for (const EngineString& argument : arguments)
            m_Arguments.push_back(quote ? QuoteArgument(argument) : argument);
        for (const EngineString& argument : m_Arguments)
            m_Vector.push_back(const_cast<char*>(argument.c_str()));
        m_Vector.push_back(nullptr);

        if (program.find('/') != EngineString::npos)
            m_Candidates.push_back(program);
        else if (!program.empty())
        {
            const char* path = getenv("PATH");
            const char* entries = path != nullptr ? path : "/bin:/usr/bin";
            for (const char* start = entries;; )
            {
                const char* end = strchr(start, ':');
                const size_t length = end != nullptr ? size_t(end - start) : strlen(start);
                // An empty entry means the current folder, as for execvp.
                EngineString candidate = length == 0 ? EngineString(".") : EngineString(start, length);
                candidate.push_back('/');
                candidate.append(program);
                m_Candidates.push_back(candidate);
                if (end == nullptr)
                    break;
                start = end + 1;
            }
        }
        for (const EngineString& candidate : m_Candidates)
            m_CandidatePointers.push_back(candidate.c_str());
        // The shell's vector for a file without an interpreter line: "/bin/sh", the
        // file (filled in by the child), then the arguments after the program.
        m_ShellVector.push_back(const_cast<char*>("/bin/sh"));
        m_ShellVector.push_back(nullptr);
        for (size_t i = 1; i < m_Vector.size(); ++i)
            m_ShellVector.push_back(m_Vector[i]);
    }

    // In the child: tries each candidate as execvp does; answers the errno to report
    // when none ran (a file that exists but cannot be run is reported over "no such
    // file"). A file the system cannot execute (no "#!" line) runs under /bin/sh; a
    // candidate that is missing, not in a folder, or on a file system that cannot be
    // reached is passed over. Only writes into the child's own copy of the plan.
    int Exec()
    {
        int error = ENOENT;
        bool denied = false;
        for (const char* candidate : m_CandidatePointers)
        {
            execv(candidate, m_Vector.data());
            if (errno == ENOEXEC)
            {
                m_ShellVector[1] = const_cast<char*>(candidate);
                execv(m_ShellVector[0], m_ShellVector.data());
            }
            if (errno == EACCES)
                denied = true;
            else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV && errno != ETIMEDOUT)
                return errno;
            error = errno;
        }
        return denied ? EACCES : error;
    }

private:
    dynamic_array<EngineString> m_Arguments;
    dynamic_array<EngineString> m_Candidates;
    dynamic_array<char*> m_Vector;
    dynamic_array<char*> m_ShellVector{kMemTempAlloc};
    dynamic_array<const char*> m_CandidatePointers;
};

void WriteAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= size_t(written);
    }
}

// The errno the child sent through the close-on-exec pipe, or 0 when it closed the
// pipe by running the program.
int ReadExecError(int fd)
{
    int error = 0;
    size_t got = 0;
    while (got < sizeof(error))
    {
        const ssize_t n = read(fd, reinterpret_cast<char*>(&error) + got, sizeof(error) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got == sizeof(error) ? error : 0;
}
} // namespace

void SetProcessForkFunction(ProcessForkFunction function)
{
    s_ForkFunction = function;
}

EngineString QuoteArgument(const EngineString& text)
{
    EngineString quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

bool LaunchApplication(const EngineString& program, const dynamic_array<EngineString>& arguments, bool quoteArguments,
    bool wait)
{
    ExecPlan plan(program, arguments, quoteArguments);
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0)
    {
        LogLaunchError(EngineString("LaunchApplication failed to launch ") + program);
        return false;
    }

    const pid_t pid = MakeProcess();
    if (pid == 0)
    {
        close(status[0]);
        const int error = plan.Exec();
        WriteAll(status[1], &error, sizeof(error));
        _exit(255);
    }
    close(status[1]);
    if (pid < 0)
    {
        close(status[0]);
        LogLaunchError(EngineString("LaunchApplication failed to launch ") + program);
        return false;
    }

    // Returns as soon as the program runs (the pipe closes on exec) or the child
    // has reported why it could not.
    const int execError = ReadExecError(status[0]);
    close(status[0]);
    if (execError != 0)
        LogLaunchError(FormatString("Error: execv(%s): %s", program.c_str(), strerror(execError)));

    pid_t waited;
    do
        waited = waitpid(pid, nullptr, wait ? 0 : WNOHANG);
    while (waited < 0 && errno == EINTR);
    if (waited == 0)
        CollectWhenEnded(pid);
    return waited == pid || waited == 0;
}

bool LaunchApplication(const EngineString& argument, const EngineString& program)
{
    dynamic_array<EngineString> arguments(kMemTempAlloc);
    arguments.push_back(argument);
    return LaunchApplication(program, arguments, false, false);
}

EngineString GetFileOpenerProgram()
{
    static const EngineString s_Opener("xdg-open");
    return s_Opener;
}

bool OpenWithDefaultApplication(const EngineString& path)
{
    if (!path.empty() && path[0] == '-')
        return LaunchApplication(EngineString("./") + path, GetFileOpenerProgram());
    return LaunchApplication(path, GetFileOpenerProgram());
}

void OpenURL(const EngineString& url)
{
    dynamic_array<EngineString> arguments(kMemTempAlloc);
    arguments.push_back(url);
    ExecPlan withURL(EngineString("xdg-open"), arguments, false);

    const pid_t pid = MakeProcess();
    if (pid == 0)
    {
        withURL.Exec();
        _exit(255);
    }
    if (pid < 0)
    {
        LogLaunchError(FormatString("Error spawning child process: %s", strerror(errno)));
        return;
    }
    pid_t waited;
    do
        waited = waitpid(pid, nullptr, WNOHANG | WUNTRACED);
    while (waited < 0 && errno == EINTR);
    if (waited == 0)
        CollectWhenEnded(pid);
}

bool SplitProxyURL(const EngineString& text, EngineString& proxy, EngineString& credentials)
{
    if (text.size() <= 2)
        return false;
    const size_t scheme = text.find("://");
    if (scheme == EngineString::npos)
        return false;
    proxy = text;
    const size_t start = scheme + 3;
    const size_t at = text.find('@', start);
    if (at != EngineString::npos)
    {
        credentials = text.substr(start, at - start);
        proxy.erase(start, at + 1 - start);
    }
    return true;
}

bool GetProxyForURL(const EngineString& url, EngineString& proxy, EngineString& credentials)
{
    const char* value = nullptr;
    if (strncmp(url.c_str(), "http://", 7) == 0)
    {
        value = getenv("HTTP_PROXY");
        if (value == nullptr)
            value = getenv("http_proxy");
    }
    else if (strncmp(url.c_str(), "https://", 8) == 0)
    {
        value = getenv("HTTPS_PROXY");
        if (value == nullptr)
            value = getenv("https_proxy");
    }
    if (value == nullptr)
        return false;
    return SplitProxyURL(EngineString(value), proxy, credentials);
}
