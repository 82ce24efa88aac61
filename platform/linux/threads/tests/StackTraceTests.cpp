/*
 * Checks stack traces against the live stack of the test and against symbol lines made up by the
 * test. TestStackSymbols and DescribeEveryFrame are installed through the setters in place of the
 * C library and the scripting runtime, which makes the formatted text predictable. They share
 * s_TestSymbolLines and s_DescribedAddresses, so a test fills or clears these before formatting.
 * StackFormatTest removes both hooks after each test.
 */
#include "platform/linux/threads/StackTrace.h"

#include "platform/linux/threads/ProcessorCount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Volatile, so the compiler must keep the increment that follows the call in the probe.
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
// Splits at line feeds and keeps empty lines. Text after the last feed fails the check and is not
// returned.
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
    // Stops the test here if lines are lacking, since lines[0] is read next.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("QuarnStackTraceProbe"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("GetNativeStackTrace"), std::string::npos) << lines[0];
    EXPECT_LE(lines.size(), 128u);
}

TEST(StackTraceTest, SkippedFramesAreLeftOut)
{
    const std::vector<std::string> full = Lines(QuarnStackTraceProbe(0));
    const std::vector<std::string> skipped = Lines(QuarnStackTraceProbe(1));
    // Both probes are called from the same depth, so skipping the probe itself shortens the trace
    // by exactly one line.
    ASSERT_EQ(skipped.size() + 1, full.size());
    ASSERT_FALSE(skipped.empty());
    EXPECT_EQ(skipped[0].find("QuarnStackTraceProbe"), std::string::npos) << skipped[0];
    // 1000 is more than the 128 frames a trace can hold, so nothing is left.
    EXPECT_TRUE(QuarnStackTraceProbe(1000).empty());
}

TEST(ProcessorCountTest, AtLeastOne)
{
    EXPECT_GE(GetProcessorCount(), 1);
}
} // namespace

namespace
{
// Symbol lines of the test's own, one block as the C library gives them.
std::vector<std::string> s_TestSymbolLines;

// Lays out one block, the pointers first and the text behind them, so that the formatter's single
// free releases everything. s_TestSymbolLines must hold at least count lines, as it is indexed
// without a check.
char** TestStackSymbols(void* const*, int count)
{
    size_t bytes = sizeof(char*) * size_t(count);
    for (int i = 0; i < count; ++i)
        bytes += s_TestSymbolLines[size_t(i)].size() + 1;
    char** lines = static_cast<char**>(malloc(bytes));
    // The text begins right after the last pointer.
    char* text = reinterpret_cast<char*>(lines + count);
    for (int i = 0; i < count; ++i)
    {
        lines[i] = text;
        memcpy(text, s_TestSymbolLines[size_t(i)].c_str(), s_TestSymbolLines[size_t(i)].size() + 1);
        text += s_TestSymbolLines[size_t(i)].size() + 1;
    }
    return lines;
}

char** NoStackSymbols(void* const*, int)
{
    return nullptr;
}

std::vector<void*> s_DescribedAddresses;

// Records each address it is asked about, which lets a test see which frames counted as generated
// code.
bool DescribeEveryFrame(void* address, EngineString& line)
{
    s_DescribedAddresses.push_back(address);
    line = "Game:Update ()";
    return true;
}

// Frames inside this test binary, so that only a "???" line counts as generated code.
void* const kModuleFrames[] = {reinterpret_cast<void*>(&TestStackSymbols), reinterpret_cast<void*>(&NoStackSymbols),
    reinterpret_cast<void*>(&DescribeEveryFrame)};

// The hooks are global to the process. TearDown runs even after a failed ASSERT, so one test's
// hooks do not reach the next.
class StackFormatTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetStackSymbolsFunction(nullptr);
        SetGeneratedCodeFrameDescriber(m_Saved);
    }
    GeneratedCodeFrameDescriber m_Saved = nullptr;
};

TEST_F(StackFormatTest, GeneratedCodeLinesAreReplacedOnceTheRuntimeDescribesThem)
{
    SetStackSymbolsFunction(TestStackSymbols);
    // One line that is just the marker, one too short for it, and one with the marker in the
    // middle.
    s_TestSymbolLines = {"???", "??", "ab ??? cd"};
    const std::string replacement = "[Mono JITed code]                  ";

    SetGeneratedCodeFrameDescriber(nullptr);
    EngineString unchanged;
    FormatStackFrames(kModuleFrames, 3, 0, unchanged);
    EXPECT_STREQ("???\n??\nab ??? cd\n", unchanged.c_str()) << "without the runtime lines stay";

    // The vector is shared by the tests, so earlier entries would spoil the count below.
    s_DescribedAddresses.clear();
    SetGeneratedCodeFrameDescriber(DescribeEveryFrame);
    EngineString text("kept:");
    FormatStackFrames(kModuleFrames, 3, 0, text);
    EXPECT_EQ("kept:???" + replacement + "Game:Update ()\n??\nab ?" + replacement + "Game:Update ()\n", std::string(text.c_str()));
    ASSERT_EQ(2u, s_DescribedAddresses.size()) << "a two-character line is not looked up";
    EXPECT_EQ(kModuleFrames[0], s_DescribedAddresses[0]);

    EngineString skipped;
    // Skipping two of three frames leaves the last; skipping five leaves none.
    FormatStackFrames(kModuleFrames, 3, 2, skipped);
    EXPECT_EQ("ab ?" + replacement + "Game:Update ()\n", std::string(skipped.c_str()));
    EngineString none;
    FormatStackFrames(kModuleFrames, 3, 5, none);
    EXPECT_TRUE(none.empty());

    SetStackSymbolsFunction(NoStackSymbols);
    EngineString untouched("before");
    FormatStackFrames(kModuleFrames, 3, 0, untouched);
    EXPECT_STREQ("before", untouched.c_str());
}

TEST_F(StackFormatTest, AnAddressInNoLoadedObjectCountsAsGeneratedCode)
{
    // The C library writes such a frame as "[0x...]".
    void* const outside[] = {reinterpret_cast<void*>(uintptr_t(0x10))};
    s_DescribedAddresses.clear();
    SetGeneratedCodeFrameDescriber(DescribeEveryFrame);
    EngineString text;
    // No symbol function is installed here, so the line comes from backtrace_symbols. Its "[0x10]"
    // is cut to "[0x1".
    FormatStackFrames(outside, 1, 0, text);
    EXPECT_EQ("[0x1[Mono JITed code]                  Game:Update ()\n", std::string(text.c_str()));
    ASSERT_EQ(1u, s_DescribedAddresses.size());
}

TEST_F(StackFormatTest, CapturedTracesHashTheirFramesAndFormatLikeLiveOnes)
{
    void* const known[] = {reinterpret_cast<void*>(uintptr_t(0x1234567890)), reinterpret_cast<void*>(uintptr_t(0x42)),
        reinterpret_cast<void*>(uintptr_t(0xFFFFFFFF00000001))};
    // h = h ^ (h << 7) ^ (h >> 21) ^ low 32 bits, frame by frame.
    uint32_t expected = 0;
    // The low halves of the three addresses above: 0x1234567890 gives 0x34567890, and
    // 0xFFFFFFFF00000001 gives 0x1.
    for (uint32_t low : {0x34567890u, 0x42u, 0x1u})
        expected = expected ^ (expected << 7) ^ (expected >> 21) ^ low;
    EXPECT_EQ(expected, HashStackFrames(known, 3));
    EXPECT_EQ(0u, HashStackFrames(known, 0));

    void* frames[16];
    const uint32_t hash = CaptureStackFrames(frames, 16, 0);
    int count = 0;
    while (frames[count] != nullptr)
        ++count;
    EXPECT_GT(count, 0);
    EXPECT_LE(count, 15);
    EXPECT_EQ(HashStackFrames(frames, count), hash);
    // The skip exceeds the depth of the stack, so no frame is kept. With 8-byte pointers this
    // needs 1017 entries, or 8136 bytes, and so also takes the heap path.
    EXPECT_EQ(0u, CaptureStackFrames(frames, 16, 1000));
    EXPECT_EQ(nullptr, frames[0]);

    NativeStackTrace trace;
    CaptureNativeStackTrace(trace, 300, 0); // a working array too large for the stack
    ASSERT_FALSE(trace.frames.empty());
    EXPECT_EQ(HashStackFrames(trace.frames.data(), int32_t(trace.frames.size())), trace.hash);
    // The innermost kept frame is this test's own code, so the first line should name the test
    // binary.
    const std::vector<std::string> lines = Lines(FormatCapturedStackTrace(trace));
    EXPECT_EQ(trace.frames.size(), lines.size());
    EXPECT_NE(lines[0].find("quarn_threads_tests"), std::string::npos) << lines[0];
    // No managed describer is installed by these tests, so the result is empty although the trace
    // has frames.
    EXPECT_TRUE(GetManagedStackFrames(trace).empty());
}

TEST_F(StackFormatTest, BuffersAreNeverOverrunAndAlwaysTerminated)
{
    SetStackSymbolsFunction(TestStackSymbols);
    s_TestSymbolLines = {"first frame", "second", "???"};
    SetGeneratedCodeFrameDescriber(DescribeEveryFrame);
    char buffer[64];
    WriteStackFramesToBuffer(buffer, sizeof(buffer), kModuleFrames, 3);
    EXPECT_STREQ("first frame\nsecond\n???\n", buffer) << "no replacement";
    for (size_t size : {1u, 5u, 12u, 22u})
    {
        memset(buffer, 'x', sizeof(buffer));
        WriteStackFramesToBuffer(buffer, size, kModuleFrames, 3);
        EXPECT_EQ(std::string("first frame\nsecond\n???\n").substr(0, size - 1), buffer) << size;
        // The first byte past the given size must still hold the fill character.
        EXPECT_EQ('x', buffer[size]) << size;
    }
    buffer[0] = 'x';
    WriteStackFramesToBuffer(buffer, 0, kModuleFrames, 3);
    EXPECT_EQ('x', buffer[0]);

    // PrintStackTraceToBuffer asks for symbols of the whole live stack, up to 128 frames, before
    // it limits the lines. Fewer entries could make TestStackSymbols read past the vector.
    s_TestSymbolLines.assign(128, "line");
    memset(buffer, 'x', sizeof(buffer));
    PrintStackTraceToBuffer(buffer, sizeof(buffer), 0);
    EXPECT_EQ('x', buffer[0]) << "no line asked for";
    PrintStackTraceToBuffer(buffer, sizeof(buffer), 2);
    EXPECT_STREQ("line\nline\n", buffer);
    // The first line takes 5 of the 8 bytes; the 3 left hold "li" and the terminator.
    PrintStackTraceToBuffer(buffer, 8, 100);
    EXPECT_STREQ("line\nli", buffer);
}
} // namespace
