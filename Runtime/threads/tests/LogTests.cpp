/*
 * Follows a report through the log and compares the text that each receiver gets. The fixture puts
 * itself at three exits: the output hook sees the raw log text, the listener the cleaned text, and
 * the handler the message with its stack trace. These are plain functions, so they store what they
 * see through the global g_Capture, which must be set while they are installed. The stack trace
 * table, hook and handler belong to the whole process, so the fixture saves or removes them around
 * each test. Tests that register a global callback take it off again themselves.
 */
#include "Runtime/threads/Log.h"

#include "Runtime/memory/LogHook.h"
#include "Runtime/memory/MemoryPool.h"
#include "Runtime/threads/LogOutput.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Formats in two passes, first for the length and then for the text. The measuring pass uses up
// its argument list, so it works on a copy and leaves args for the second.
std::string FormatToStd(const char* format, va_list args)
{
    va_list sizing;
    va_copy(sizing, args);
    const int length = vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    // A formatting error gives a negative length, which becomes an empty string.
    std::string text(size_t(length > 0 ? length : 0), '\0');
    // The size passed includes the terminator, which lands on the string's own closing null
    // character.
    vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

struct Write
{
    LogOutputKind kind;
    std::string text;
};

struct Cleaned
{
    LogType type;
    std::string text;
};

// Text and file are copied into strings so that they can be checked after the handler has
// returned. The context is kept as a bare pointer for comparing.
struct Handled
{
    std::string text;
    int32_t errorNumber;
    std::string file;
    int32_t line;
    int32_t mode;
    int32_t instanceID;
    int32_t identifier;
    void* context;
};

// What the log produced during one test.
struct Capture
{
    std::vector<Write> writes;
    std::vector<Cleaned> cleaned;
    std::vector<Handled> handled;
    // The hook's answer: false keeps the text from the log stream, so tests normally print
    // nothing.
    bool letWritesThrough = false;
};

// The capture functions use this without a null check, so they may be installed only while a
// LogTest is running.
Capture* g_Capture = nullptr;

bool CaptureOutput(LogOutputKind kind, const char* format, va_list args)
{
    g_Capture->writes.push_back({kind, FormatToStd(format, args)});
    return g_Capture->letWritesThrough;
}

bool CaptureCleaned(LogType type, const char* format, va_list args)
{
    g_Capture->cleaned.push_back({type, FormatToStd(format, args)});
    return true;
}

void CaptureHandler(const EngineString& message, int32_t errorNumber, const char* file, int32_t line, int32_t mode,
    int32_t instanceID, int32_t identifier, void* context)
{
    // Builds the text from pointer and size, so it doesn't end at an embedded null character. The
    // file must not be null, since a std::string is made from it.
    g_Capture->handled.push_back(
        {std::string(message.c_str(), message.size()), errorNumber, file, line, mode, instanceID, identifier, context});
}

// Never installed; it serves to show that removing a handler that isn't the current one has no
// effect.
void OtherHandler(const EngineString&, int32_t, const char*, int32_t, int32_t, int32_t, int32_t, void*) {}

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table is read before the test can change it, which also lets the defaults test check
        // the initial values from m_SavedTable.
        for (int i = 0; i < 6; ++i)
            m_SavedTable[i] = GetStackTraceLogType(LogType(i));
        m_SavedHook = GetLogOutputHook();
        // Set before the three receivers are installed, because a report could reach them from
        // then on. TearDown goes the other way and clears it last.
        g_Capture = &m_Capture;
        SetLogOutputHook(CaptureOutput);
        AddLogOutputListener(CaptureCleaned);
        SetLogMessageHandler(CaptureHandler);
    }

    void TearDown() override
    {
        RemoveLogMessageHandler(CaptureHandler);
        RemoveLogOutputListener(CaptureCleaned);
        SetLogOutputHook(m_SavedHook);
        // Cleared here as well, so that a test which stops early can't leave its provider behind.
        SetScriptStackTraceProvider(nullptr);
        for (int i = 0; i < 6; ++i)
            SetStackTraceLogType(LogType(i), m_SavedTable[i]);
        g_Capture = nullptr;
    }

    // Drops the output kinds, so that a test can compare the texts and their order in one
    // expression.
    std::vector<std::string> WrittenTexts() const
    {
        std::vector<std::string> texts;
        for (const Write& write : m_Capture.writes)
            texts.push_back(write.text);
        return texts;
    }

    Capture m_Capture;
    StackTraceLogType m_SavedTable[6];
    LogOutputHook m_SavedHook = nullptr;
};

TEST(LogModeTest, TypeAndOutputKindAreDecidedIndependently)
{
    struct Case
    {
        int32_t mode;
        LogType type;
        LogOutputKind kind;
    };
    // Type and kind are looked up by separate priorities. 0x4 alone is a log of kind message;
    // 0x804 keeps that kind but becomes an error. 0x282 combines 0x200, 0x80 and 0x2: the type
    // follows the assert bit and the kind follows the warning bits. 0x1000 is a warning by type
    // whose kind stays default.
    const Case cases[] = {
        {0x0, LogType_Log, kLogOutputKindDefault},
        {0x804, LogType_Error, kLogOutputKindMessage},
        {0x20001, LogType_Exception, kLogOutputKindDefault},
        {0x20004, LogType_Exception, kLogOutputKindMessage},
        {0x1, LogType_Error, kLogOutputKindDefault},
        {0x11, LogType_Error, kLogOutputKindDefault},
        {0x40001, LogType_Error, kLogOutputKindDefault},
        {0x8011, LogType_Error, kLogOutputKindDefault},
        {0x44, LogType_Error, kLogOutputKindMessage},
        {0x40100, LogType_Error, kLogOutputKindDefault},
        {0x100000, LogType_Error, kLogOutputKindDefault},
        {0x2, LogType_Assert, kLogOutputKindAssert},
        {0x200000, LogType_Assert, kLogOutputKindAssert},
        {0x200, LogType_Warning, kLogOutputKindWarning},
        {0x40200, LogType_Warning, kLogOutputKindWarning},
        {0x80, LogType_Warning, kLogOutputKindWarning},
        {0x1000, LogType_Warning, kLogOutputKindDefault},
        {0x4, LogType_Log, kLogOutputKindMessage},
        {0x400, LogType_Log, kLogOutputKindMessage},
        {0x282, LogType_Assert, kLogOutputKindWarning},
        {0x8, LogType_Log, kLogOutputKindDefault},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
        EXPECT_EQ(LogTypeFromMode(c.mode), c.type);
        EXPECT_EQ(LogOutputKindFromMode(c.mode), c.kind);
    }
}

TEST_F(LogTest, StackTraceTableStartsWithDefaultsAndIgnoresTypesOutOfRange)
{
    // Entry 3 alone starts as none. The check holds when other tests have run before, because
    // TearDown puts the table back.
    const StackTraceLogType initial[6] = {StackTraceLogType_ScriptOnly, StackTraceLogType_ScriptOnly,
        StackTraceLogType_ScriptOnly, StackTraceLogType_None, StackTraceLogType_ScriptOnly, StackTraceLogType_ScriptOnly};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m_SavedTable[i], initial[i]) << "entry " << i;

    SetStackTraceLogType(LogType_Log, StackTraceLogType_Full);
    EXPECT_EQ(GetStackTraceLogType(LogType_Log), StackTraceLogType_Full);
    SetStackTraceLogType(LogType(5), StackTraceLogType_None);
    EXPECT_EQ(GetStackTraceLogType(LogType(5)), StackTraceLogType_None);

    // Writes outside 0 to 5 are dropped and reads outside that range give none. Entry 5 was set to
    // none just before, so a write clamped to the last entry would show up as full in the checks
    // below.
    SetStackTraceLogType(LogType(6), StackTraceLogType_Full);
    SetStackTraceLogType(LogType(-1), StackTraceLogType_Full);
    EXPECT_EQ(GetStackTraceLogType(LogType(6)), StackTraceLogType_None);
    EXPECT_EQ(GetStackTraceLogType(LogType(-1)), StackTraceLogType_None);
    EXPECT_EQ(GetStackTraceLogType(LogType_Error), StackTraceLogType_ScriptOnly);
    EXPECT_EQ(GetStackTraceLogType(LogType(5)), StackTraceLogType_None);

    SetAllStackTraceLogTypes(StackTraceLogType_None);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(GetStackTraceLogType(LogType(i)), StackTraceLogType_None) << "entry " << i;
}

TEST_F(LogTest, ReportsAreWrittenPlainOrDecoratedByteForByte)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        int32_t errorNumber;
        const char* file;
        int32_t line;
        LogOutputKind kind;
        const char* expected;
    };
    // A report is plain when the table entry of its type is none, as for logs; otherwise a line
    // with a single space and the file and line follow. Error number 0 is left out, while other
    // values, negative ones too, are printed. The line is printed even when the file name is
    // empty.
    const Case cases[] = {
        {"log with the initial table is plain", 0x4, 0, "F", 3, kLogOutputKindMessage, "M\n"},
        {"unflagged log is plain", 0x0, 0, "F", 3, kLogOutputKindDefault, "M\n"},
        {"error is decorated without a trace", 0x1, 0, "F", 3, kLogOutputKindDefault, "M\n \n(Filename: F Line: 3)\n\n"},
        {"empty file", 0x1, 0, "", 172, kLogOutputKindDefault, "M\n \n(Filename:  Line: 172)\n\n"},
        {"error number", 0x1, 7, "F", 3, kLogOutputKindDefault, "M\n \n(Error: 7 Filename: F Line: 3)\n\n"},
        {"negative error number", 0x11, -2, "F", 3, kLogOutputKindDefault, "M\n \n(Error: -2 Filename: F Line: 3)\n\n"},
        {"warning", 0x200, 0, "F", 9, kLogOutputKindWarning, "M\n \n(Filename: F Line: 9)\n\n"},
        {"assert", 0x2, 0, "F", 9, kLogOutputKindAssert, "M\n \n(Filename: F Line: 9)\n\n"},
        {"exception", 0x20001, 0, "F", 9, kLogOutputKindDefault, "M\n \n(Filename: F Line: 9)\n\n"},
        {"error written with kind 3", 0x804, 0, "F", 1, kLogOutputKindMessage, "M\n \n(Filename: F Line: 1)\n\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Capture.writes.clear();
        LogMessage("M", c.errorNumber, c.file, c.line, c.mode);
        // The whole report, decoration included, has to arrive in a single write.
        ASSERT_EQ(m_Capture.writes.size(), 1u);
        EXPECT_EQ(m_Capture.writes[0].kind, c.kind);
        EXPECT_EQ(m_Capture.writes[0].text, c.expected);
    }
}

// The code below the log reports through the hook the log installs at start-up: its
// reports are the log's own, decorated with the lines they name.
TEST_F(LogTest, ReportsFromBelowTheLogAreWrittenAsTheLogsOwn)
{
    LogThroughHook("M", 0, "", 41, 0x11);
    // The pool has blocks of 16 bytes, so asking for 100 returns null and sends a report. The 39
    // expected below is the line number that report carries, so the two have to agree.
    MemoryPool pool(kMemPoolAlloc, false, "test", 16, 4096, 16);
    EXPECT_EQ(nullptr, pool.Allocate(100));
    PrintThroughHook("%d-%s", 5, "x");

    ASSERT_EQ(3u, m_Capture.writes.size());
    EXPECT_EQ(kLogOutputKindDefault, m_Capture.writes[0].kind);
    EXPECT_EQ("M\n \n(Filename:  Line: 41)\n\n", m_Capture.writes[0].text);
    EXPECT_EQ("requested larger amount than block size! requested: 100, blocksize: 16\n \n(Filename:  Line: 39)\n\n",
        m_Capture.writes[1].text);
    EXPECT_EQ(kLogOutputKindPrint, m_Capture.writes[2].kind);
    EXPECT_EQ("5-x", m_Capture.writes[2].text);
    // Three writes but two handler calls: the print goes to the output alone.
    ASSERT_EQ(2u, m_Capture.handled.size());
    EXPECT_EQ(0x11, m_Capture.handled[0].mode);
    EXPECT_EQ(39, m_Capture.handled[1].line);
}

TEST_F(LogTest, DecorationFollowsTheTableEntryOrTheForcingBits)
{
    // With the entry set to none, mode 0x80 is written plain. Mode 0x200 is a warning too, but
    // that bit forces the decoration whatever the table says.
    SetStackTraceLogType(LogType_Warning, StackTraceLogType_None);
    LogMessage("W", 0, "F", 1, 0x80);
    LogMessage("W", 0, "F", 2, 0x200);
    SetStackTraceLogType(LogType_Log, StackTraceLogType(7));
    LogMessage("L", 0, "F", 3, 0x4);
    // 7 gathers no trace but is not none.
    EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"W\n", "W\n \n(Filename: F Line: 2)\n\n", "L\n \n(Filename: F Line: 3)\n\n"}));
    ASSERT_EQ(m_Capture.handled.size(), 3u);
    EXPECT_EQ(m_Capture.handled[2].text, "L\n");
}

TEST_F(LogTest, FullStackTraceIsGatheredUnlessTheModeForbidsIt)
{
    SetStackTraceLogType(LogType_Error, StackTraceLogType_Full);

    // 0x40000 forbids gathering the trace even though the entry asks for a full one. The
    // decoration stays, since the entry is not none.
    LogMessage("M", 0, "F", 3, 0x40001);
    ASSERT_EQ(m_Capture.writes.size(), 1u);
    EXPECT_EQ(m_Capture.writes[0].text, "M\n \n(Filename: F Line: 3)\n\n");
    EXPECT_EQ(m_Capture.handled.back().text, "M\n");

    LogMessage("M", 0, "F", 3, 0x1);
    ASSERT_EQ(m_Capture.writes.size(), 2u);
    const std::string& traced = m_Capture.writes[1].text;
    const std::string& handled = m_Capture.handled.back().text;
    // The frames of a real trace differ from build to build, so the test asks for more than the 2
    // characters of "M\n" and then compares the two receivers with each other.
    ASSERT_GT(handled.size(), 2u);
    EXPECT_EQ(handled.compare(0, 2, "M\n"), 0);
    // The handler and the output get the same trace.
    EXPECT_EQ(traced, handled + " \n(Filename: F Line: 3)\n\n");
}

TEST_F(LogTest, CleanedOutputAndHandlerTexts)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        int32_t errorNumber;
        LogType type;
        const char* cleaned;
        const char* handled;
    };
    // Neither text carries file or line. The error number appears in the cleaned text but not in
    // the handler's. An assertion gets its prefix only when the error number is 0, and its cleaned
    // text is then the handler's text plus two line breaks, which makes three at the end.
    const Case cases[] = {
        {"error", 0x1, 0, LogType_Error, "M\n\n", "M\n"},
        {"log", 0x4, 0, LogType_Log, "M\n\n", "M\n"},
        {"error number", 0x1, 7, LogType_Error, "M (Error: 7)\n\n", "M\n"},
        {"assertion", 0x2, 0, LogType_Assert, "Assertion failed: M\n\n\n", "Assertion failed: M\n"},
        {"assertion with error number", 0x2, 7, LogType_Assert, "M (Error: 7)\n\n", "M\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Capture.cleaned.clear();
        m_Capture.handled.clear();
        LogMessage("M", c.errorNumber, "F", 3, c.mode, 11, 12, this);
        ASSERT_EQ(m_Capture.cleaned.size(), 1u);
        EXPECT_EQ(m_Capture.cleaned[0].type, c.type);
        EXPECT_EQ(m_Capture.cleaned[0].text, c.cleaned);
        ASSERT_EQ(m_Capture.handled.size(), 1u);
        const Handled& h = m_Capture.handled[0];
        EXPECT_EQ(h.text, c.handled);
        EXPECT_EQ(h.errorNumber, c.errorNumber);
        EXPECT_EQ(h.file, "F");
        EXPECT_EQ(h.line, 3);
        EXPECT_EQ(h.mode, c.mode);
        EXPECT_EQ(h.instanceID, 11);
        EXPECT_EQ(h.identifier, 12);
        EXPECT_EQ(h.context, this);
    }

    m_Capture.cleaned.clear();
    m_Capture.handled.clear();
    ReportAssertionFailure("A", "G", 5);
    ASSERT_EQ(m_Capture.cleaned.size(), 1u);
    EXPECT_EQ(m_Capture.cleaned[0].text, "Assertion failed: A\n\n\n");
    ASSERT_EQ(m_Capture.handled.size(), 1u);
    EXPECT_EQ(m_Capture.handled[0].text, "Assertion failed: A\n");
    EXPECT_EQ(m_Capture.handled[0].mode, 0x2);
    // The prefix stays out of the raw output, which shows the bare text with its location.
    EXPECT_EQ(m_Capture.writes.back().text, "A\n \n(Filename: G Line: 5)\n\n");
}

int g_CallbackCalls = 0;
void CountingCallback(const LogMessageData&, LogType, bool)
{
    ++g_CallbackCalls;
}

TEST_F(LogTest, RecordWithoutStackTracesOrCallbacks)
{
    // Registered on purpose, so that a count of 0 shows that the record's flag held the callback
    // back and not that nobody was listening.
    GetGlobalCallbacks().logMessage.Register(CountingCallback);
    g_CallbackCalls = 0;

    LogMessageData record;
    record.m_Message = "M";
    record.m_File = "F";
    record.m_Line = 3;
    record.m_Mode = 0x1;
    // Other members that are not set here keep their defaults. Such a record is written on one
    // line as "M (Filename: F Line: 3)", without the separate decoration lines that LogMessage
    // produces.
    record.m_NotifyCallbacks = false;
    WriteLogMessage(record);
    record.m_Mode = 0x2;
    WriteLogMessage(record);

    // Unregistered before the checks, because a failing ASSERT leaves the test at once.
    GetGlobalCallbacks().logMessage.Unregister(CountingCallback);
    EXPECT_EQ(g_CallbackCalls, 0);
    EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"M (Filename: F Line: 3)\n", "M (Filename: F Line: 3)\n"}));
    ASSERT_EQ(m_Capture.handled.size(), 2u);
    // Without stack traces the handler's text has no closing line break, and the cleaned text of
    // the assertion ends in two breaks instead of three.
    EXPECT_EQ(m_Capture.handled[0].text, "M");
    EXPECT_EQ(m_Capture.handled[1].text, "Assertion failed: M");
    ASSERT_EQ(m_Capture.cleaned.size(), 2u);
    EXPECT_EQ(m_Capture.cleaned[1].text, "Assertion failed: M\n\n");
}

// A provider sees the report as it was made and may rewrite the file and line through its
// references. It returns two traces, so the handler and the output can be given different ones.
void ScriptTraces(const EngineString& message, EngineString& handlerStackTrace, EngineString& outputStackTrace,
    int32_t errorNumber, EngineString& file, int32_t& line, int32_t mode, int32_t instanceID)
{
    EXPECT_STREQ(message.c_str(), "M");
    EXPECT_STREQ(file.c_str(), "F");
    EXPECT_EQ(line, 3);
    EXPECT_EQ(errorNumber, 0);
    EXPECT_EQ(mode, 0x1);
    EXPECT_EQ(instanceID, 4);
    handlerStackTrace = "handler trace";
    outputStackTrace = "output trace\n";
    file = "Assets/Script.cs";
    line = 42;
}

TEST_F(LogTest, ScriptStackTraceProviderFillsTracesAndLocation)
{
    SetScriptStackTraceProvider(ScriptTraces);
    LogMessage("M", 0, "F", 3, 0x1, 4);
    // Log entries are none: the provider is not asked.
    LogMessage("L", 0, "F", 3, 0x4, 4);
    // Without a provider the traces are empty.
    SetScriptStackTraceProvider(nullptr);
    LogMessage("N", 0, "F", 3, 0x1, 4);

    // The first text is "M\n", then "output trace\n", then the decoration with the replaced
    // location. The handler gets its own trace together with the same new file and line, while the
    // cleaned text carries no trace at all.
    EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"M\noutput trace\n \n(Filename: Assets/Script.cs Line: 42)\n\n",
                                  "L\n", "N\n \n(Filename: F Line: 3)\n\n"}));
    ASSERT_EQ(m_Capture.handled.size(), 3u);
    EXPECT_EQ(m_Capture.handled[0].text, "M\nhandler trace");
    EXPECT_EQ(m_Capture.handled[0].file, "Assets/Script.cs");
    EXPECT_EQ(m_Capture.handled[0].line, 42);
    EXPECT_EQ(m_Capture.cleaned[0].text, "M\n\n");
}

// Logs once from each level: the outer report's callback logs "inner", whose
// callback logs "third", which must be dropped.
void LoggingCallback(const LogMessageData& record, LogType, bool)
{
    if (strcmp(record.m_Message, "outer") == 0)
        LogMessage("inner", 0, "", 1, 0x4);
    else if (strcmp(record.m_Message, "inner") == 0)
        LogMessage("third", 0, "", 2, 0x4);
}

// The inner text is written before the outer one, so callbacks run before the report that
// triggered them reaches the output. The third level is dropped, leaving two texts for each outer
// report and four in all.
TEST_F(LogTest, NestedReportsAreWrittenOneLevelDeep)
{
    GetGlobalCallbacks().logMessage.Register(LoggingCallback);
    LogMessage("outer", 0, "", 0, 0x4);
    LogMessage("outer", 0, "", 0, 0x4);
    GetGlobalCallbacks().logMessage.Unregister(LoggingCallback);

    // The counter went back to 0: the second outer report nests the same way.
    EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"inner\n", "outer\n", "inner\n", "outer\n"}));
    EXPECT_EQ(m_Capture.cleaned.size(), 4u);
    EXPECT_EQ(m_Capture.handled.size(), 4u);
}

void LoggingHandler(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t, int32_t, void*)
{
    CaptureHandler(message, 0, "", 0, 0, 0, 0, nullptr);
    // The handler's text ends in a line break, so the comparison has to include it. The condition
    // also keeps the handler from answering its own report again and again.
    if (message == "first\n")
        LogMessage("from handler", 0, "", 0, 0x4);
}

TEST_F(LogTest, ReportFromTheHandlerIsWritten)
{
    // There is one handler at a time, so this replaces CaptureHandler. That is why LoggingHandler
    // passes the message on to it by hand.
    SetLogMessageHandler(LoggingHandler);
    LogMessage("first", 0, "", 0, 0x4);
    RemoveLogMessageHandler(LoggingHandler);
    // The handler runs after its report has been written, so its own report comes second.
    EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"first\n", "from handler\n"}));
    ASSERT_EQ(m_Capture.handled.size(), 2u);
    EXPECT_EQ(m_Capture.handled[1].text, "from handler\n");
}

struct CallbackSeen
{
    LogType type = LogType_Log;
    bool isMainThread = false;
    std::string message;
    int calls = 0;
};

// Keeps the values of the latest report and counts them all. The text is copied, so it can be
// checked once the report is over.
void RecordingCallback(void* userData, const LogMessageData& record, LogType type, bool isMainThread)
{
    CallbackSeen* seen = static_cast<CallbackSeen*>(userData);
    seen->type = type;
    seen->isMainThread = isMainThread;
    seen->message = record.m_Message;
    ++seen->calls;
}

TEST_F(LogTest, CallbacksLearnTheTypeAndWhetherTheMainThreadLogs)
{
    CallbackSeen seen;
    // The registration holds a pointer to a local variable, so it has to be removed, with the same
    // function and pointer, before the test returns.
    GetGlobalCallbacks().logMessage.Register(RecordingCallback, &seen);

    LogMessage("main", 0, "", 0, 0x200);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.type, LogType_Warning);
    EXPECT_TRUE(seen.isMainThread);

    // The hook and listeners are plain functions, so the worker's report lands in
    // the same capture; the main thread waits for it.
    std::thread worker([] { LogMessage("worker", 0, "", 0, 0x20001); });
    // Joining first means that the worker has finished changing seen before the checks read it.
    worker.join();
    GetGlobalCallbacks().logMessage.Unregister(RecordingCallback, &seen);

    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.message, "worker");
    EXPECT_EQ(seen.type, LogType_Exception);
    EXPECT_FALSE(seen.isMainThread);
}

TEST_F(LogTest, RemovingAnotherHandlerKeepsTheInstalledOne)
{
    RemoveLogMessageHandler(OtherHandler);
    LogMessage("kept", 0, "", 0, 0x4);
    EXPECT_EQ(m_Capture.handled.size(), 1u);

    // Removing the installed handler leaves none, so the count stays at 1 although another message
    // is logged.
    RemoveLogMessageHandler(CaptureHandler);
    LogMessage("gone", 0, "", 0, 0x4);
    EXPECT_EQ(m_Capture.handled.size(), 1u);
}

TEST_F(LogTest, PrintLongTextByLines)
{
    const std::string longLine(1500, 'x');
    struct Case
    {
        const char* name;
        std::string text;
        int32_t limit;
        std::vector<std::string> lines;
    };
    // CR and LF both end a line, and empty lines are dropped, so a run of breaks acts as one.
    // Spaces are kept. A line longer than the limit is cut: "abcdefg" with 3 gives abc, def and g.
    // A line that just fills the limit produces no empty line after it. The value -1 selects 1023,
    // so 1500 letters split into 1023 and 477; a larger limit such as 1400 is used as given.
    const Case cases[] = {
        {"two words, two CR LF pairs", "alpha\r\n\r\nbeta", -1, {"alpha\n", "beta\n"}},
        {"seven letters, limit 3", "abcdefg", 3, {"abc\n", "def\n", "g\n"}},
        {"leading and trailing breaks", "\n\r\n one\rtwo\n\n", -1, {" one\n", "two\n"}},
        {"line exactly at the limit", "abc\ndef", 3, {"abc\n", "def\n"}},
        {"only breaks", "\r\n\n", -1, {}},
        {"empty", "", 5, {}},
        {"default limit is 1023", longLine, -1, {std::string(1023, 'x') + "\n", std::string(477, 'x') + "\n"}},
        {"limit above the default", longLine + "\ny", 1400, {std::string(1400, 'x') + "\n", std::string(100, 'x') + "\n", "y\n"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Capture.writes.clear();
        PrintLongTextByLines(c.text.c_str(), c.limit);
        EXPECT_EQ(WrittenTexts(), c.lines);
        for (const Write& write : m_Capture.writes)
            EXPECT_EQ(write.kind, kLogOutputKindPrint);
    }
}

TEST_F(LogTest, PlainPrintsUseKindPrintAndReachNoListener)
{
    PrintToLog("%d-%s", 5, "x");
    // The first argument doesn't appear in the output; the second is written with a line break
    // added.
    ConsolePrintLine("not read", "line");
    LogOutputWarning("%s", "w");
    LogOutputAssert("%s", "a");
    LogOutputDefault("%s", "d");
    LogOutputMessage("%s", "m");

    ASSERT_EQ(m_Capture.writes.size(), 6u);
    const Write expected[] = {{kLogOutputKindPrint, "5-x"}, {kLogOutputKindPrint, "line\n"}, {kLogOutputKindWarning, "w"},
        {kLogOutputKindAssert, "a"}, {kLogOutputKindDefault, "d"}, {kLogOutputKindMessage, "m"}};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(m_Capture.writes[i].kind, expected[i].kind);
        EXPECT_EQ(m_Capture.writes[i].text, expected[i].text);
    }
    // Plain prints go to the output hook alone, so they never show up in the cleaned log.
    EXPECT_TRUE(m_Capture.cleaned.empty());
}

TEST_F(LogTest, HookThatAllowsTheWriteLetsItReachTheLogStream)
{
    FILE* previous = AcquireLogStream();
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    SetLogStream(stream);
    EXPECT_EQ(GetLogFile(), stream);

    m_Capture.letWritesThrough = true;
    LogMessage("M", 0, "F", 3, 0x1);
    PrintToLog("plain %d\n", 1);
    // From here the hook refuses the write again, so "suppressed" must be missing from the stream.
    m_Capture.letWritesThrough = false;
    PrintToLog("suppressed\n");
    // The log gets its old stream back before the temporary one is read and closed, so nothing can
    // write to it in between.
    SetLogStream(previous);

    char buffer[256] = {};
    // C requires repositioning between writing to and reading from the same stream; this also
    // flushes what is still buffered.
    rewind(stream);
    const size_t length = fread(buffer, 1, sizeof(buffer) - 1, stream);
    fclose(stream);
    EXPECT_EQ(std::string(buffer, length), "M\n \n(Filename: F Line: 3)\n\nplain 1\n");
}

TEST(LogOutputTest, NoChosenStreamMeansStandardOutput)
{
    FILE* previous = AcquireLogStream();
    // A null stream is a valid choice and means standard output, for both ways of asking.
    SetLogStream(nullptr);
    EXPECT_EQ(GetLogFile(), stdout);
    EXPECT_EQ(AcquireLogStream(), stdout);
    SetLogStream(previous);
}

int g_ListenerCalls = 0;
// Returns false where the other test listeners return true; the second registration is called all
// the same.
bool CountingListener(LogType, const char*, va_list)
{
    ++g_ListenerCalls;
    return false;
}

TEST(LogOutputTest, ListenerAddedTwiceIsCalledTwiceAndRemovedOnce)
{
    g_ListenerCalls = 0;
    AddLogOutputListener(CountingListener);
    AddLogOutputListener(CountingListener);
    NotifyLogOutputListeners(LogType_Log, "%s", "x");
    EXPECT_EQ(g_ListenerCalls, 2);

    // A single removal clears both registrations, so the next notification leaves the count at 2.
    RemoveLogOutputListener(CountingListener);
    NotifyLogOutputListeners(LogType_Log, "%s", "x");
    EXPECT_EQ(g_ListenerCalls, 2);
}
} // namespace
