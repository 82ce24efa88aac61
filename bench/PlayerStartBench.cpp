#include "bench/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

#if defined(QUARN_PLAYER_PATH) && defined(QUARN_FIXTURE_TOOL) && defined(QUARN_RUNTIME_START_BASELINE)
namespace
{
// The folder the sample game is written to; removed with everything in it when the
// benchmark program ends.
struct SampleFolderOwner
{
    std::string made;
    std::string folder;

    ~SampleFolderOwner()
    {
        if (!made.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        }
    }
};

// A sample game with a copy of the player beside it, made once per run.
const std::string& SampleFolder()
{
    static SampleFolderOwner owner;
    if (!owner.folder.empty() || !owner.made.empty())
        return owner.folder;
    char pattern[] = "/tmp/quarn-bench-player-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return owner.folder;
    owner.made = pattern;
    const std::string write = std::string(QUARN_FIXTURE_TOOL) + " sample --out " + owner.made + " >/dev/null";
    const std::string copy = std::string("cp ") + QUARN_PLAYER_PATH + " " + owner.made + "/QuarnPlayer";
    if (system(write.c_str()) == 0 && system(copy.c_str()) == 0)
        owner.folder = owner.made;
    return owner.folder;
}

// Starts the program with its output on a pipe; when `until` is not null, sends
// SIGTERM once a line holding it has been read. Returns the exit status (-1 on a
// failure to start). posix_spawn copies nothing of this process, so the start
// costs the same however large the benchmark program has grown by then (a fork
// would copy its page tables first).
int RunProgram(const char* const* arguments, const char* until)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return -1;
    // The child's environment: this one with the video driver set to "dummy".
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (strncmp(*variable, "SDL_VIDEODRIVER=", 16) != 0)
            variables.emplace_back(*variable);
    variables.emplace_back("SDL_VIDEODRIVER=dummy");
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 2);
    pid_t child = 0;
    const int started = posix_spawn(&child, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
    {
        close(channel[0]);
        close(channel[1]);
        return -1;
    }
    close(channel[1]);
    FILE* output = fdopen(channel[0], "r");
    char line[4096];
    bool signalled = until == nullptr;
    while (fgets(line, sizeof(line), output) != nullptr)
    {
        if (!signalled && strstr(line, until) != nullptr)
        {
            kill(child, SIGTERM);
            signalled = true;
        }
    }
    fclose(output);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_PlayerColdStartAndQuit(benchmark::State& state)
{
    const std::string& folder = SampleFolder();
    if (folder.empty())
    {
        state.SkipWithError("the sample game could not be written");
        return;
    }
    const std::string player = folder + "/QuarnPlayer";
    const char* arguments[] = {player.c_str(), "-nographics", nullptr};
    for (auto _ : state)
    {
        if (RunProgram(arguments, "Found path: ") != 0)
        {
            state.SkipWithError("the player did not end with status 0");
            return;
        }
    }
}
BENCHMARK(BM_PlayerColdStartAndQuit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Opening the runtime shim and starting its root domain alone.
void BM_RuntimeShimRootDomainStart(benchmark::State& state)
{
    const std::string& folder = SampleFolder();
    if (folder.empty())
    {
        state.SkipWithError("the sample game could not be written");
        return;
    }
    const std::string data = folder + "/QuarnPlayer_Data";
    const char* arguments[] = {QUARN_RUNTIME_START_BASELINE, data.c_str(), nullptr};
    for (auto _ : state)
    {
        if (RunProgram(arguments, nullptr) != 0)
        {
            state.SkipWithError("the baseline did not end with status 0");
            return;
        }
    }
}
BENCHMARK(BM_RuntimeShimRootDomainStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
QUARN_BENCHMARK_PAIR(BM_PlayerColdStartAndQuit, BM_RuntimeShimRootDomainStart);
} // namespace
#endif
