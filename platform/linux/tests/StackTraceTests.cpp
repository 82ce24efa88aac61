#include "platform/linux/StackTrace.h"

#include "platform/linux/ProcessorCount.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

volatile int g_StackTraceProbeCalls = 0;

// Exported (the test binary exports its dynamic symbols) so that the C library's
// symbol lookup can name it; the work after the call keeps it out of a tail call.
__attribute__((noinline, visibility("default"))) EngineString QuarnStackTraceProbe(int32_t skipFrames)
{
    EngineString trace = GetNativeStackTrace(skipFrames);
    g_StackTraceProbeCalls = g_StackTraceProbeCalls + 1;
    return trace;
}

namespace
{
std::vector<std::string> Lines(const EngineString& text)
{
    std::vector<std::string> lines;
    std::string current;
    for (char c : text)
    {
        if (c == '\n')
        {
            lines.push_back(current);
            current.clear();
        }
        else
            current.push_back(c);
    }
    EXPECT_TRUE(current.empty()) << "every frame ends with a line feed";
    return lines;
}

TEST(StackTraceTest, TraceOfTheCurrentThreadNamesTheCaller)
{
    const EngineString trace = QuarnStackTraceProbe(0);
    EXPECT_EQ(trace.get_memory_label(), kMemString);
    const std::vector<std::string> lines = Lines(trace);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("QuarnStackTraceProbe"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("GetNativeStackTrace"), std::string::npos) << lines[0];
    EXPECT_LE(lines.size(), 128u);
}

TEST(StackTraceTest, SkippedFramesAreLeftOut)
{
    const std::vector<std::string> full = Lines(QuarnStackTraceProbe(0));
    const std::vector<std::string> skipped = Lines(QuarnStackTraceProbe(1));
    ASSERT_EQ(skipped.size() + 1, full.size());
    ASSERT_FALSE(skipped.empty());
    EXPECT_EQ(skipped[0].find("QuarnStackTraceProbe"), std::string::npos) << skipped[0];
    EXPECT_TRUE(QuarnStackTraceProbe(1000).empty());
}

TEST(ProcessorCountTest, AtLeastOne)
{
    EXPECT_GE(GetProcessorCount(), 1);
}
} // namespace
