/*
 * Checks that a message logged "once" is reported a single time per combination of text, mode and
 * object until the registry is cleared. The fixture builds an empty registry for each test, the
 * tests call LogMessageOnce, and a ReportCapture collects the reports that get through, so the
 * counts show which calls were held back. Clearing forgets what was logged, while cleaning up
 * removes the registry itself, after which each call is reported. The last test does the same from
 * several threads.
 */
#include "Runtime/threads/LogMessageOnce.h"

#include "Runtime/threads/tests/ThreadLayerTestSupport.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Each test starts from a fresh registry, as after the runtime start-up.
class LogMessageOnceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Initializing keeps an existing set, so the old registry has to be removed first. After
        // an earlier test's TearDown there is none left, so cleaning up twice in a row must be
        // harmless.
        CleanupLogMessageOnceRegistry(nullptr);
        InitializeLogMessageOnceRegistry(nullptr);
    }
    void TearDown() override { CleanupLogMessageOnceRegistry(nullptr); }
};

// The three values that together decide whether a call is a repeat; a difference in one of them is
// enough for a new report.
struct Call
{
    const char* text;
    int32_t mode;
    int32_t instanceID;
};

TEST_F(LogMessageOnceTest, EachDistinctTextModeAndObjectIsLoggedOnce)
{
    struct Case
    {
        const char* name;
        std::vector<Call> calls;
        size_t logged;
    };
    // The last number is the count of distinct calls, not of calls. In "objects differ" the ids
    // run 11, 12, 11, 12, so four calls give 2 reports. "prefix is shorter" catches a comparison
    // that stops at the shorter text, and "high bytes" has texts that differ in their last byte
    // alone, 0xA9 against 0xA8.
    const Case cases[] = {
        {"modes differ", {{"Shadow map too large", 0x200, 0}, {"Shadow map too large", 0x1, 0}}, 2},
        {"objects differ", {{"Missing shader", 0x200, 11}, {"Missing shader", 0x200, 12}, {"Missing shader", 0x200, 11}, {"Missing shader", 0x200, 12}}, 2},
        {"trailing character", {{"Texture not readable", 0x200, 0}, {"Texture not readable.", 0x200, 0}}, 2},
        {"prefix is shorter", {{"abc", 0x200, 0}, {"ab", 0x200, 0}, {"abc", 0x200, 0}, {"ab", 0x200, 0}}, 2},
        {"repeats", {{"Every frame", 0x200, 5}, {"Every frame", 0x200, 5}, {"Every frame", 0x200, 5}}, 1},
        {"high bytes", {{"\xC3\xA9t\xC3\xA9", 0x200, 0}, {"\xC3\xA9t\xC3\xA8", 0x200, 0}, {"\xC3\xA9t\xC3\xA9", 0x200, 0}}, 2},
        {"negative ids", {{"Negative", 0x200, -3}, {"Negative", 0x200, 3}, {"Negative", 0x200, -3}}, 2},
    };
    for (const Case& c : cases)
    {
        // Empties the set so that each row is counted by itself, with a new capture to go with it.
        ClearLogMessageOnceRegistry();
        ReportCapture reports;
        for (const Call& call : c.calls)
            LogMessageOnce(EngineString(call.text), call.mode, call.instanceID);
        const std::vector<ReportCapture::Report> logged = reports.Reports();
        EXPECT_EQ(logged.size(), c.logged) << c.name;
    }
}

TEST_F(LogMessageOnceTest, ReportCarriesTextModeAndObjectWithNoFileOrLine)
{
    ReportCapture reports;
    LogMessageOnce(EngineString("Camera clipping planes invalid"), 0x200, 77);
    const std::vector<ReportCapture::Report> logged = reports.Reports();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, "Camera clipping planes invalid");
    EXPECT_EQ(logged[0].mode, 0x200);
    EXPECT_EQ(logged[0].instanceID, 77);
    EXPECT_EQ(logged[0].line, 0);
}

TEST_F(LogMessageOnceTest, SceneLoadResetLetsEachMessageBeLoggedOnceAgain)
{
    ReportCapture reports;
    // Each round makes two identical calls and then clears, so six calls give three reports, one
    // per round.
    for (int load = 0; load < 3; ++load)
    {
        LogMessageOnce(EngineString("Lightmap missing"), 0x200, 1);
        LogMessageOnce(EngineString("Lightmap missing"), 0x200, 1);
        ClearLogMessageOnceRegistry();
    }
    EXPECT_EQ(reports.Count("Lightmap missing"), 3u);
}

// The registry keeps its own copy of the text, also of a string that only
// references characters the caller changes afterwards.
TEST_F(LogMessageOnceTest, RegistryKeepsItsOwnCopyOfReferencedText)
{
    // A writable array, because the reference created below points straight at these characters.
    char text[] = "Referenced warning";
    ReportCapture reports;
    LogMessageOnce(EngineString::CreateReference(text, strlen(text)), 0x200, 0);
    // Overwrites the first 8 characters, so the buffer now reads "Changed!ed warning" at the same
    // length. The next call repeats the original text and is held back; the one after it carries
    // the new text and is logged, which makes 2 reports in all.
    memcpy(text, "Changed!", 8);
    LogMessageOnce(EngineString("Referenced warning"), 0x200, 0);
    LogMessageOnce(EngineString::CreateReference(text, strlen(text)), 0x200, 0);
    EXPECT_EQ(reports.Reports().size(), 2u);
}

TEST_F(LogMessageOnceTest, WithoutTheRegistryEveryCallLogs)
{
    CleanupLogMessageOnceRegistry(nullptr);
    ReportCapture reports;
    for (int i = 0; i < 3; ++i)
        LogMessageOnce(EngineString("Before start-up"), 0x200, 0);
    // Clearing must also be harmless while there is no registry.
    ClearLogMessageOnceRegistry();
    EXPECT_EQ(reports.Count("Before start-up"), 3u);

    InitializeLogMessageOnceRegistry(nullptr);
    InitializeLogMessageOnceRegistry(nullptr); // a second start-up keeps the set
    LogMessageOnce(EngineString("Before start-up"), 0x200, 0);
    LogMessageOnce(EngineString("Before start-up"), 0x200, 0);
    // Three reports came from the calls without a registry. Of the two calls after start-up the
    // first is logged and the second held back: 3 + 1 = 4.
    EXPECT_EQ(reports.Count("Before start-up"), 4u);
}

// Threads logging the same messages at once, while the main thread empties the
// registry now and then: between two resets each message is logged at most once,
// and without resets exactly once overall.
TEST_F(LogMessageOnceTest, ConcurrentCallersLogEachMessageOnce)
{
    constexpr int kThreads = 8;
    constexpr int kMessages = 64;
    std::vector<std::string> texts;
    for (int i = 0; i < kMessages; ++i)
        texts.push_back("Concurrent message " + std::to_string(i));

    ReportCapture reports;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The texts are captured by reference and so must outlive the threads, which are joined
        // below. The thread number is captured by value because the loop goes on changing it.
        threads.emplace_back([&texts, t] {
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < kMessages; ++i)
                {
                    // Shifts each thread's starting point so that they meet on different messages:
                    // thread 0 starts at 0, thread 1 at 7, thread 7 at 49, wrapping to message 0
                    // after 15 steps. A thread still visits all 64 messages in each round.
                    const int message = (i + t * 7) % kMessages;
                    // The object id is derived from the message, so a text has the same id in
                    // every thread. Otherwise one text would count as several messages, and 8 * 20
                    // * 64 = 10240 calls would not come down to 64 reports.
                    LogMessageOnce(EngineString(texts[message].c_str()), 0x200, message % 3);
                }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& text : texts)
        EXPECT_EQ(reports.Count(text), 1u) << text;

    // Resetting while others log is allowed too.
    std::thread logger([&texts] {
        // Mode 0x1 differs from the 0x200 used above, so these count as new messages even before a
        // reset.
        for (int round = 0; round < 200; ++round)
            LogMessageOnce(EngineString(texts[round % kMessages].c_str()), 0x1, 0);
    });
    for (int i = 0; i < 50; ++i)
        ClearLogMessageOnceRegistry();
    logger.join();
    // One report is left from the first part and at least one comes from the logger. How many more
    // there are depends on how the resets fall between the calls, so just the lower bound is
    // certain.
    EXPECT_GE(reports.Count(texts[0]), 2u);
}
}
