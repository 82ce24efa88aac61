#pragma once

// Runs a piece of code where a large allocation fails: in a child process whose address
// space may grow by only so many bytes past what it has mapped. Small requests go on
// being served (the allocators' own regions are mapped already), so the code under test
// meets the failure exactly where it asks for more than the room left.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>

namespace little_address_space
{
inline size_t MappedBytes()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    unsigned long pages = 0;
    if (std::fscanf(statm, "%lu", &pages) != 1)
        pages = 0;
    std::fclose(statm);
    return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
}
} // namespace little_address_space

// The child's exit code is the body's answer (0 for "as expected"); -1 when the child
// did not exit by itself (a crash, an abort, an uncaught exception) or could not start.
// Only the soft limit is lowered, so the body may lift it again (LiftAddressSpaceLimit).
inline int RunWithLittleAddressSpace(size_t room, const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) != 0)
            _exit(125);
        limit.rlim_cur = rlim_t(little_address_space::MappedBytes() + room);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(126);
        const int answer = body();
        std::fflush(nullptr);
        _exit(answer);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void LiftAddressSpaceLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0)
    {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_AS, &limit);
    }
}
