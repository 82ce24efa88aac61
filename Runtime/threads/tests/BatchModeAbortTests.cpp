/*
 * Tests AbortBatchModeOnFailure: outside batch mode a message is only logged, in batch mode it
 * ends the process with status 1, and an empty message does nothing in either mode.
 */
#include "Runtime/threads/LogOutput.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_Output;

bool CaptureOutput(LogOutputKind, const char* format, va_list args)
{
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Output.push_back(buffer);
    return false;
}

class BatchModeAbortTest : public ::testing::Test
{
protected:
    // The hook and the batch mode flag are process-wide and would carry over into later tests.
    void TearDown() override
    {
        SetLogOutputHook(nullptr);
        SetIsBatchMode(false);
    }
};
}

TEST_F(BatchModeAbortTest, OutsideBatchModeOnlyReports)
{
    struct Case
    {
        bool batchMode;
        const char* message;
        bool reported;
    };
    const Case cases[] = {
        { true, "", false },
        { false, "", false },
        { false, "broken", true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        SetIsBatchMode(c.batchMode);
        g_Output.clear();
        SetLogOutputHook(CaptureOutput);
        AbortBatchModeOnFailure(c.message);
        SetLogOutputHook(nullptr);
        // The log may pass one message to the hook in several pieces, so they are joined before
        // searching.
        std::string output;
        for (const std::string& line : g_Output)
            output += line;
        EXPECT_EQ(c.reported, output.find("broken") != std::string::npos) << output;
        EXPECT_EQ(std::string::npos, output.find("Aborting batchmode"));
    }
}

TEST_F(BatchModeAbortTest, InBatchModeExitsWithOne)
{
    // The statement runs in a child process, so batch mode and the redirected output do not reach
    // the test itself. The pattern is matched against standard error only. Reaching _exit(0) means
    // the abort returned, and status 0 then fails the test.
    EXPECT_EXIT({
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the log writes to standard output
        SetIsBatchMode(true);
        AbortBatchModeOnFailure("broken build");
        _exit(0);
    }, ::testing::ExitedWithCode(1), "\nAborting batchmode due to failure:\nbroken build\n");
}
