/*
 * Reports from a memory pool and from PrintThroughHook are sent through a capturing hook, and the
 * text, file, line and mode that arrive are compared with fixed values. The captures gather in two
 * globals, so they are cleared before the hook is installed. The previous hook goes back before
 * the first ASSERT, which could leave the test early. The death test repeats the same reports with
 * both hook pointers null and matches what a child process writes to standard error.
 */
#include "Runtime/memory/LogHook.h"

#include "Runtime/memory/MemoryPool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
struct Report
{
    std::string message;
    std::string file;
    int32_t line;
    int32_t mode;
};

std::vector<Report> g_Reports;
std::vector<std::string> g_Prints;

void CaptureReport(const char* message, int32_t /*errorNumber*/, const char* file, int32_t line, int32_t mode)
{
    g_Reports.push_back({message, file, line, mode});
}

void CapturePrint(const char* format, va_list args)
{
    char text[256];
    vsnprintf(text, sizeof(text), format, args);
    g_Prints.push_back(text);
}

// Reports of the allocators with the texts and lines the log decorates them with.
void ReportAsTheAllocatorsDo()
{
    MemoryPool pool(kMemPoolAlloc, false, "test", 16, 4096, 16);
    // 100 bytes do not fit the pool's 16-byte blocks, so this gives null and makes exactly one
    // report.
    EXPECT_EQ(nullptr, pool.Allocate(100));
    PrintThroughHook("probe %d of %s\n", 2, "five");
}
}

TEST(LogHookTest, ReportsGoThroughTheInstalledHookWithTheirFixedLines)
{
    const LogHook previous = GetLogHook();
    g_Reports.clear();
    g_Prints.clear();
    SetLogHook(LogHook{&CaptureReport, &CapturePrint});
    ReportAsTheAllocatorsDo();
    SetLogHook(previous);

    ASSERT_EQ(1u, g_Reports.size());
    EXPECT_EQ("requested larger amount than block size! requested: 100, blocksize: 16", g_Reports[0].message);
    EXPECT_EQ("", g_Reports[0].file);
    EXPECT_EQ(39, g_Reports[0].line);
    EXPECT_EQ(0x1, g_Reports[0].mode);
    EXPECT_EQ((std::vector<std::string>{"probe 2 of five\n"}), g_Prints);
}

// Before the log installs itself (or in a program without it) nothing is lost: the
// texts reach standard error as they are.
TEST(LogHookDeathTest, WithoutAHookReportsReachStandardError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit skips exit handlers and static destructors, so they can add nothing to the output that
    // the pattern anchors at both ends.
    EXPECT_EXIT(
        {
            SetLogHook(LogHook{nullptr, nullptr});
            ReportAsTheAllocatorsDo();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^requested larger amount than block size! requested: 100, blocksize: 16\nprobe 2 of five\n$");
}
