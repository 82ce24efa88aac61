/*
 * Checks how version text is parsed into five numbers, what is logged for malformed text, and how
 * versions compare. The fixture registers a callback that stores each logged message in a shared
 * list and swaps the output hook for the length of a test. Each parse goes through one helper that
 * starts from a stale value, so the expected fields also show that old contents are cleared.
 */
#include "Runtime/utilities/Version.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct LoggedMessage
{
    std::string text;
    std::string file;
    int32_t line;
    int32_t mode;
    int32_t errorNumber;
};

// Lives outside the fixture because the callback is a plain function without access to it. SetUp
// empties it, so one test never sees another's messages.
std::vector<LoggedMessage> g_Logged;

void RecordMessage(const LogMessageData& record, LogType, bool)
{
    g_Logged.push_back({record.m_Message, record.m_File, record.m_Line, record.m_Mode, record.m_ErrorNumber});
}

bool SilenceOutput(LogOutputKind, const char*, va_list)
{
    return false;
}

// Collects what the parse logs and keeps it off the output.
class VersionParse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Logged.clear();
        // The old hook must be read before it is replaced, or TearDown would have nothing to
        // restore.
        m_PreviousHook = GetLogOutputHook();
        SetLogOutputHook(SilenceOutput);
        GetGlobalCallbacks().logMessage.Register(RecordMessage);
    }
    void TearDown() override
    {
        GetGlobalCallbacks().logMessage.Unregister(RecordMessage);
        SetLogOutputHook(m_PreviousHook);
    }

    static Version Parse(const char* text)
    {
        Version version;
        // A stale major number that parsing must overwrite: the empty text and ".5" are both
        // expected to give 0, not 99.
        version.m_Major = 99;
        ParseVersion(version, text);
        return version;
    }

private:
    LogOutputHook m_PreviousHook = nullptr;
};

struct VersionCase
{
    const char* text;
    int32_t major, minor, revision, releaseType, increment;
};

void ExpectFields(const Version& v, const VersionCase& c)
{
    EXPECT_EQ(v.m_Major, c.major) << c.text;
    EXPECT_EQ(v.m_Minor, c.minor) << c.text;
    EXPECT_EQ(v.m_Revision, c.revision) << c.text;
    EXPECT_EQ(v.m_ReleaseType, c.releaseType) << c.text;
    EXPECT_EQ(v.m_Increment, c.increment) << c.text;
}
} // namespace

TEST_F(VersionParse, WellFormedTextFillsEveryField)
{
    // Release letters map to a = 0, b = 1, f = 2, p = 3 and x = 4, in either case. Text that ends
    // before a letter counts as f with increment 0. Whatever follows x is ignored, and so is text
    // after the digits of an increment, as in f3-anything.
    const VersionCase cases[] = {
        {"12.3.45f6", 12, 3, 45, 2, 6},
        {"5", 5, 0, 0, 2, 0},
        {"", 0, 0, 0, 2, 0},
        {"5.1", 5, 1, 0, 2, 0},
        {"5.1.", 5, 1, 0, 2, 0},
        {"3.1.2b4", 3, 1, 2, 1, 4},
        {"3.1.2a", 3, 1, 2, 0, 0},
        {"3.1.2P10", 3, 1, 2, 3, 10},
        {"5.0.0X", 5, 0, 0, 4, 0},
        {"5.0.0x3", 5, 0, 0, 4, 0},
        {"5.0.0x?!", 5, 0, 0, 4, 0},
        {"2.0.1f3-anything", 2, 0, 1, 2, 3},
    };
    for (const VersionCase& c : cases)
        ExpectFields(Parse(c.text), c);
    EXPECT_TRUE(g_Logged.empty());
}

TEST_F(VersionParse, MalformedTextLogsWhatWasExpectedAndKeepsTheFieldsRead)
{
    // Parsing stops at the first unexpected character and keeps the numbers read so far, but the
    // release type stays 0 instead of the default 2. In "5.0f1" the letter comes after two
    // numbers, where only a separator or the end may follow. In "1.2.3b-" the type 1 is already
    // stored when the missing digit is found.
    const struct
    {
        VersionCase fields;
        const char* message;
        int32_t line;
    } cases[] = {
        {{"5..0", 5, 0, 0, 0, 0}, "Invalid version provided - number digit(0 - 9) or end of string expected, got .", 24},
        {{".5", 0, 0, 0, 0, 0}, "Invalid version provided - number digit(0 - 9) or end of string expected, got .", 24},
        {{"5.0f1", 5, 0, 0, 0, 0}, "Invalid version provided - separator (.) or end of string expected, got f", 39},
        {{"1-2", 1, 0, 0, 0, 0}, "Invalid version provided - separator (.) or end of string expected, got -", 39},
        {{"1.2.3c4", 1, 2, 3, 0, 0}, "Invalid version provided - release type(a|b|f|p|x) or end of string expected, got c", 55},
        {{"1.2.3b-", 1, 2, 3, 1, 0}, "Invalid version provided - number digit(0 - 9) or end of string expected, got -", 24},
    };
    for (const auto& c : cases)
    {
        g_Logged.clear();
        ExpectFields(Parse(c.fields.text), c.fields);
        // ASSERT ends the test here, because the checks below index the first message.
        ASSERT_EQ(g_Logged.size(), 1u) << c.fields.text;
        EXPECT_EQ(g_Logged[0].text, c.message);
        EXPECT_EQ(g_Logged[0].line, c.line);
        EXPECT_EQ(g_Logged[0].mode, 0x1);
        EXPECT_EQ(g_Logged[0].file, "");
        EXPECT_EQ(g_Logged[0].errorNumber, 0);
    }
}

TEST_F(VersionParse, OrderIsFieldByFieldWithReleaseLettersAscending)
{
    // Numbers compare as numbers, so 12 comes after 3. A higher revision outranks any letter:
    // 12.3.46a0 follows 12.3.45x.
    const char* ascending[] = {
        "3.0.0a1", "3.0.0b1", "3.0.0f1", "12.3.45b9", "12.3.45f6", "12.3.45p1", "12.3.45x", "12.3.46a0", "12.4", "13",
    };
    const size_t count = sizeof(ascending) / sizeof(ascending[0]);
    for (size_t i = 0; i < count; ++i)
    {
        // Comparing each entry with all entries, itself included, tests both directions of each
        // operator.
        for (size_t j = 0; j < count; ++j)
        {
            const Version a = Parse(ascending[i]);
            const Version b = Parse(ascending[j]);
            EXPECT_EQ(a < b, i < j) << ascending[i] << " < " << ascending[j];
            EXPECT_EQ(a > b, i > j) << ascending[i] << " > " << ascending[j];
            EXPECT_EQ(a == b, i == j) << ascending[i] << " == " << ascending[j];
        }
    }
    EXPECT_TRUE(Parse("5") == Parse("5.0.0f0"));
    EXPECT_TRUE(g_Logged.empty());
}
