/*
 * Starts this same binary again for one test: it gathers the child's environment and arguments,
 * forks, lets the child adjust itself and exec, then waits and returns the raw wait status.
 */
#include "Runtime/memory/tests/main/FreshProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

int RunTestInFreshProcess(const std::string& test, const std::vector<std::string>& environment, void (*prepare)())
{
    // Everything the child needs is made before the fork.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        if (strncmp(*entry, "GTEST_", 6) == 0)
            continue;
        bool replaced = false;
        for (const std::string& added : environment)
        {
            // The comparison covers the name and its equals sign, so "PATH=x" drops the parent's
            // "PATH=/bin" but keeps "PATHEXT=y".
            const size_t equals = added.find('=');
            replaced = replaced || (equals != std::string::npos && strncmp(*entry, added.c_str(), equals + 1) == 0);
        }
        if (!replaced)
            entries.emplace_back(*entry);
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    // execve needs a closing null. The pointers refer into `entries`, which must not change from
    // here on.
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};

    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        if (prepare != nullptr)
            prepare();
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
        {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        execve(argv[0], argv, envp.data());
        // Reached when the exec failed; the caller then sees exit code 127 in the status, not -1.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    return status;
}
