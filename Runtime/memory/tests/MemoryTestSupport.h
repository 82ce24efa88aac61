#pragma once

// Helpers shared by the memory tests: capturing what the log writes, running a
// body in a fresh process (the memory manager is set up once per process) and
// naming the allocator that holds a block.

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CapturedLine
{
    LogOutputKind kind;
    std::string text;
};

inline std::vector<CapturedLine> g_Captured;

inline bool CaptureOutput(LogOutputKind kind, const char* format, va_list args)
{
    char buffer[40000];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Captured.push_back({kind, buffer});
    return false;
}

// Captures (and suppresses) every line the log writes while it lives.
class LogCapture
{
public:
    LogCapture() : m_Previous(GetLogOutputHook())
    {
        g_Captured.clear();
        SetLogOutputHook(CaptureOutput);
    }
    ~LogCapture() { SetLogOutputHook(m_Previous); }

    bool Contains(const std::string& text, LogOutputKind* kind = nullptr) const
    {
        for (const CapturedLine& line : g_Captured)
            if (line.text.find(text) != std::string::npos)
            {
                if (kind != nullptr)
                    *kind = line.kind;
                return true;
            }
        return false;
    }

    int Count(const std::string& text) const
    {
        int count = 0;
        for (const CapturedLine& line : g_Captured)
            count += line.text.find(text) != std::string::npos;
        return count;
    }

    void Clear() { g_Captured.clear(); }

private:
    LogOutputHook m_Previous;
};

constexpr size_t MiB = 1024 * 1024;

inline bool IsAligned(const void* ptr, size_t alignment)
{
    return (reinterpret_cast<uintptr_t>(ptr) & (alignment - 1)) == 0;
}

// Runs `body` in the child with the given command line; the child exits with 0
// when `body` returns an empty string, else prints it and exits with 1.
template<typename Body>
[[noreturn]] void RunChild(const std::vector<const char*>& arguments, Body& body)
{
    static std::vector<const char*> argv;
    argv = arguments;
    argv.insert(argv.begin(), "player");
    SetupCommandLine(int(argv.size()), argv.data());
    const std::string failure = body();
    fputs(failure.c_str(), stderr);
    fflush(nullptr);
    _exit(failure.empty() ? 0 : 1);
}

template<typename Body>
void RunInFreshProcess(std::vector<const char*> arguments, Body body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunChild(arguments, body), ::testing::ExitedWithCode(0), "");
}

inline std::string Expect(bool condition, const std::string& what)
{
    return condition ? std::string() : what + "\n";
}

inline const char* AllocatorNameOf(const void* ptr)
{
    BaseAllocator* allocator = GetMemoryManager().GetAllocatorContainingPtr(ptr);
    return allocator != nullptr ? allocator->GetName() : "(none)";
}
