/*
 * Runs a measurement in a new process of the same executable and brings its figure back through a
 * pipe. In the parent, the benchmark body spawns the child with a name and arguments on its
 * command line; in the child, main hands that command line to RunFreshProcessMeasurementIfAsked,
 * which looks the name up, runs the function and prints the result behind a fixed prefix. Both
 * sides share the option names, the prefix and the registry, which is filled by static
 * registration objects before main.
 */
#include "bench/FreshProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

extern char** environ;

namespace
{
const char kNameOption[] = "--quarn_fresh_process=";
const char kArgumentsOption[] = "--quarn_fresh_arguments=";
const char kResultPrefix[] = "quarn_fresh_process_ns=";

// The map is created on first use, so registrations from other source files work in whatever order
// their static objects are constructed.
std::map<std::string, FreshProcessMeasurement>& Measurements()
{
    static std::map<std::string, FreshProcessMeasurement> measurements;
    return measurements;
}

// Starts this executable for one measurement and returns its figure, or a
// negative value when the process could not run or printed none. posix_spawn
// copies nothing of this process, however large it has grown.
double MeasureInChild(const char* name, const std::vector<int64_t>& arguments)
{
    std::string nameArgument = std::string(kNameOption) + name;
    // The arguments travel as one comma-separated list: {4, 64} becomes
    // --quarn_fresh_arguments=4,64.
    std::string argumentList = kArgumentsOption;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        if (i != 0)
            argumentList += ',';
        argumentList += std::to_string(arguments[i]);
    }
    char executable[] = "/proc/self/exe";
    char* argv[] = {executable, nameArgument.data(), argumentList.data(), nullptr};

    int channel[2];
    // Close-on-exec keeps the child from inheriting the pipe's own descriptors. The copy that dup2
    // makes as its standard output does not carry the flag and stays open.
    if (pipe2(channel, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
    pid_t child = 0;
    const int started = posix_spawn(&child, executable, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end before reading; while it is open, read would never
    // report the end of the output.
    close(channel[1]);
    if (started != 0)
    {
        close(channel[0]);
        return -1;
    }
    std::string output;
    char buffer[4096];
    // Reads until the child closes its output, and only then waits for it. Waiting first could
    // hang, with the child blocked on a full pipe.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof(buffer))) != 0;)
    {
        if (got > 0)
            output.append(buffer, size_t(got));
        else if (errno != EINTR)
            break;
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Searches for the prefix, so other text printed before the figure does no harm.
    const size_t found = output.find(kResultPrefix);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || found == std::string::npos)
        return -1;
    return strtod(output.c_str() + found + strlen(kResultPrefix), nullptr);
}
}

FreshProcessRegistration::FreshProcessRegistration(const char* name, FreshProcessMeasurement measurement)
{
    // Registering a name a second time replaces the earlier measurement.
    Measurements()[name] = measurement;
}

void ReportFreshProcessMeasurement(benchmark::State& state, const char* name)
{
    for (auto _ : state)
    {
        const double nanoseconds = MeasureInChild(name, {state.range(0), state.range(1)});
        if (nanoseconds < 0)
        {
            state.SkipWithError("the measurement's process gave no figure");
            return;
        }
        // The figure is in nanoseconds and the library expects seconds: 25 ns is passed as 2.5e-8.
        state.SetIterationTime(nanoseconds * 1e-9);
    }
}

bool RunFreshProcessMeasurementIfAsked(int argc, char** argv)
{
    const char* name = nullptr;
    std::vector<int64_t> arguments;
    for (int i = 1; i < argc; ++i)
    {
        if (strncmp(argv[i], kNameOption, strlen(kNameOption)) == 0)
            name = argv[i] + strlen(kNameOption);
        else if (strncmp(argv[i], kArgumentsOption, strlen(kArgumentsOption)) == 0)
        {
            for (const char* cursor = argv[i] + strlen(kArgumentsOption); *cursor != 0;)
            {
                char* end = nullptr;
                arguments.push_back(strtoll(cursor, &end, 10));
                // Steps over a comma to the next number. For "4,64" the first pass stores 4 and
                // moves to "64", and the second stores 64 and stops at the end; any other
                // character after a number ends the parsing.
                cursor = *end == ',' ? end + 1 : end;
                if (end == cursor && *cursor != 0)
                    break;
            }
        }
    }
    if (name == nullptr)
        return false;
    auto found = Measurements().find(name);
    const double nanoseconds = found != Measurements().end() ? found->second(arguments) : -1;
    // An unknown name and a measurement that cannot run both end the process with status 1, which
    // the parent turns into a skipped benchmark.
    if (nanoseconds < 0)
        exit(1);
    printf("%s%.6f\n", kResultPrefix, nanoseconds);
    fflush(stdout);
    return true;
}
