/*
 * Drives an animator controller from a file through a fixed number of steps and prints its state
 * machines. RunController collects the settings while it parses, because parameters can only be
 * looked up once the controller is read and the player built on it. They are then set once, before
 * the first step, and not touched again. Bad usage and unknown parameters return 2, while file,
 * format and set-up failures return 1.
 */
#include "tools/quarn-load/ControllerRun.h"

#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/utilities/StringChecksums.h"
#include "tools/quarn-fixture/AnimationFixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Clips bound for the controller's leaves; indices past them are empty slots.
constexpr uint32_t kControllerRunClips = 16;
// Upper bound for --steps, also quoted in its error message.
constexpr int kControllerRunMaxSteps = 100000;

int ControllerUsage(const char* program)
{
    fprintf(stderr, "usage: %s --controller <file> [--set NAME=VALUE ...] [--dt S] [--steps N]\n", program);
    return 2;
}

// The whole text must be one finite number; empty text, trailing characters, infinities and NaN
// are refused.
bool ParseControllerFloat(const char* text, float& value)
{
    char* end = nullptr;
    value = strtof(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

// Appends the file in blocks of up to 4096 bytes. A read error part way ends the loop just as the
// end of the file does, so the result rests on ferror.
bool ReadControllerFile(const char* path, dynamic_array<uint8_t>& bytes)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    uint8_t buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof(buffer), file)) != 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    const bool failed = ferror(file) != 0;
    fclose(file);
    return !failed;
}
} // namespace

int RunController(int argc, char** argv)
{
    const char* path = nullptr;
    float deltaTime = 0.1f;
    int steps = 1;
    // Kept in command-line order and applied in that order, so when a name is given twice the
    // later value is set last.
    std::vector<std::pair<std::string, float>> parameters;
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "--controller") == 0 && i + 1 < argc && path == nullptr)
            path = argv[++i];
        else if (strcmp(argv[i], "--set") == 0 && i + 1 < argc)
        {
            const std::string assignment = argv[++i];
            const size_t equals = assignment.find('=');
            float value;
            // The split is at the first equals sign: "Speed=1.5" gives "Speed" and 1.5, while
            // "a=b=1" fails because "b=1" is not a number. An empty name is refused as well.
            if (equals == 0 || equals == std::string::npos || !ParseControllerFloat(assignment.c_str() + equals + 1, value))
            {
                fprintf(stderr, "--set needs NAME=VALUE with a number for VALUE, not '%s'\n", argv[i]);
                return 2;
            }
            parameters.emplace_back(assignment.substr(0, equals), value);
        }
        else if (strcmp(argv[i], "--dt") == 0 && i + 1 < argc)
        {
            // Zero is allowed and steps without advancing time. Unlike --controller, this option
            // may be repeated, and the last value wins.
            if (!ParseControllerFloat(argv[++i], deltaTime) || deltaTime < 0.0f)
            {
                fprintf(stderr, "--dt needs a length in seconds (0 or more), not '%s'\n", argv[i]);
                return 2;
            }
        }
        else if (strcmp(argv[i], "--steps") == 0 && i + 1 < argc)
        {
            char* end = nullptr;
            const long count = strtol(argv[++i], &end, 10);
            // strtol clamps a number too large for long to the type's limit, which the range test
            // then refuses, so errno needs no look. A count of 0 is valid and prints no steps.
            if (end == argv[i] || *end != '\0' || count < 0 || count > kControllerRunMaxSteps)
            {
                fprintf(stderr, "--steps needs a count of steps (0 to %d), not '%s'\n", kControllerRunMaxSteps, argv[i]);
                return 2;
            }
            steps = int(count);
        }
        else
            return ControllerUsage(argv[0]);
    }
    if (path == nullptr)
        return ControllerUsage(argv[0]);

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!ReadControllerFile(path, bytes))
    {
        fprintf(stderr, "could not read '%s'\n", path);
        return 1;
    }
    // Declared before the constant and the player so that it is destroyed after both; the transfer
    // gets it as user data for what it reads.
    LinearRuntimeAllocator stored(4096, kMemAnimation);
    ControllerConstant constant;
    {
        ByteArrayCacheReader cache(bytes);
        DirectReadTransfer transfer(0, kMemTempAlloc, false);
        transfer.SetUserData(&stored);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        constant.Transfer(transfer);
        // A file that is too short and one with bytes left after the constant are both rejected.
        const bool failed = transfer.GetCachedReader().IsOutOfBounds() || transfer.GetCachedReader().End() != bytes.size();
        if (failed)
        {
            printf("controller rejected\n");
            return 1;
        }
    }

    FakeControllerPlayer player(constant, kControllerRunClips);
    if (!player.IsReady())
    {
        fprintf(stderr, "could not make the controller's records\n");
        return 1;
    }
    // The player knows parameters by checksum alone, so the name text is kept for the error
    // message. The first unknown name ends the run before any step.
    for (const auto& [name, value] : parameters)
        if (!player.SetParameter(ComputeCRC32OfString(name.c_str()), value))
        {
            fprintf(stderr, "the controller has no parameter '%s'\n", name.c_str());
            return 2;
        }
    for (int step = 1; step <= steps; ++step)
    {
        player.Step(deltaTime);
        for (uint32_t m = 0; m < player.GetStateMachineCount(); ++m)
        {
            const StateMachineMemory& memory = player.GetMemory(m);
            // Carries its own leading space, so the first machine prints "step 3 state=" and the
            // second "step 3 machine=1 state=".
            const std::string machine = m == 0 ? std::string() : " machine=" + std::to_string(m);
            printf("step %d%s state=%u next=%u progress=%.2f completed=%d\n", step, machine.c_str(), memory.m_CurrentStateIndex, memory.m_NextStateIndex,
                double(memory.m_TransitionTime), player.GetOutput(m).m_TransitionCompleted ? 1 : 0);
        }
    }
    return 0;
}
