#include "platform/linux/SystemInformation.h"

#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringUtilities.h"
#include "Runtime/utilities/TextConversion.h"
#include "platform/linux/MachineQueries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The value of the first pair with exactly this key in "/proc/cpuinfo".
bool FindCpuInfoValue(const char* key, EngineString& value)
{
    std::ifstream input(MachineFilePath("/proc/cpuinfo").c_str());
    if (!input.is_open())
        return false;
    KeyValueLines lines(kMemTempAlloc);
    ReadKeyValueLines(input, lines);
    for (const auto& line : lines)
    {
        if (line.first == key)
        {
            value = line.second;
            return true;
        }
    }
    return false;
}

// "Distributor ID" and "Release" of lsb_release's output, joined with a space; false
// when the tool is missing, cannot be started or does not end with status 0.
bool ReadDistribution(EngineString& distribution)
{
    const MachineFilePath tool("/usr/bin/lsb_release");
    struct stat status;
    if (stat(tool.c_str(), &status) != 0)
        return false;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return false;
    char* const arguments[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("--id"), const_cast<char*>("--release"), nullptr};
    const pid_t pid = fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls between fork and exec.
        dup2(output[1], STDOUT_FILENO);
        execv(tool.c_str(), arguments);
        _exit(1);
    }
    close(output[1]);
    if (pid < 0)
    {
        close(output[0]);
        return false;
    }
    std::string text;
    char piece[256];
    for (;;)
    {
        const ssize_t n = read(output[0], piece, sizeof(piece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(piece, size_t(n));
    }
    close(output[0]);
    int exitStatus = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &exitStatus, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0)
        return false;

    std::istringstream input(text);
    KeyValueLines lines(kMemTempAlloc);
    ReadKeyValueLines(input, lines);
    EngineString id;
    EngineString release;
    for (const auto& line : lines)
    {
        if (line.first == "Distributor ID")
            id = line.second;
        else if (line.first == "Release")
            release = line.second;
    }
    distribution = FormatString("%s %s", id.c_str(), release.c_str());
    return true;
}
} // namespace

void ReadKeyValueLines(std::istream& input, KeyValueLines& lines)
{
    std::string line;
    while (std::getline(input, line))
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon + 1 == line.size())
            continue;
        const EngineString key = Trim(EngineString(line.data(), colon), " \t");
        const EngineString value = Trim(EngineString(line.data() + colon + 1, line.size() - colon - 1), " \t");
        lines.emplace_back(key, value);
    }
}

int GetProcessorFrequencyMHz()
{
    EngineString value;
    return FindCpuInfoValue("cpu MHz", value) ? StringToInt(value.c_str()) : 0;
}

EngineString GetProcessorType()
{
    EngineString value;
    return FindCpuInfoValue("model name", value) ? value : EngineString();
}

EngineString GetOperatingSystemName()
{
    struct utsname name;
    if (GetMachineQueries().uname(&name) != 0)
        return EngineString();
    const char* wordSize = strcmp(name.machine, "x86_64") == 0 ? "64bit" : "32bit";
    dynamic_array<EngineString> version(kMemTempAlloc);
    SplitString(EngineString(name.release), '.', version);
    while (version.size() < 2)
        version.push_back(EngineString("000"));
    EngineString distribution("unknown");
    ReadDistribution(distribution);
    return FormatString("%s %s.%s %s %s", name.sysname, version[0].c_str(), version[1].c_str(), distribution.c_str(), wordSize);
}

EngineString GetOperatingSystemDescription()
{
    return GetOperatingSystemName();
}

EngineString GetProcessorModelName()
{
    return GetProcessorType();
}
