/*
 * Follows a managed exception from the throw to the log: its message and stack traces are
 * extracted, a script file and line are picked out, and one log entry is written. The exceptions
 * are real ones, thrown by managed test methods and caught at the invoke. Log callbacks record the
 * entries, while a separate capture holds the text output. The last test covers boxing and
 * unboxing of simple values.
 */
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

MonoManager* GetLoadedTestMonoManager();

namespace
{
// Every entry the log callbacks see, with the fields an exception entry fills.
struct Entry
{
    // Strings are copied, so an entry stays valid after the callback returns.
    std::string message;
    std::string handlerTrace;
    std::string outputTrace;
    std::string file;
    int32_t line;
    int32_t mode;
    int32_t instanceID;
};

// Records log entries for as long as it is in scope. Registration uses the object's own address,
// so the destructor must unregister with the same function and pointer, or the callback would
// later write into a dead object.
class EntryCapture
{
public:
    EntryCapture() { GetGlobalCallbacks().logMessage.Register(&EntryCapture::Receive, this); }
    ~EntryCapture() { GetGlobalCallbacks().logMessage.Unregister(&EntryCapture::Receive, this); }
    std::vector<Entry> entries;

private:
    // A plain static function, because the registry hands back the object as an untyped pointer. A
    // null trace is stored as "(none)", which keeps it distinct from an empty trace and avoids
    // building a std::string from null.
    static void Receive(void* self, const LogMessageData& record, LogType, bool)
    {
        static_cast<EntryCapture*>(self)->entries.push_back({record.m_Message,
            record.m_HandlerStackTrace ? record.m_HandlerStackTrace : "(none)",
            record.m_OutputStackTrace ? record.m_OutputStackTrace : "(none)", record.m_File, record.m_Line,
            record.m_Mode, record.m_InstanceID});
    }
};

class ManagedExceptionLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureTestRuntime());
        ASSERT_NE(nullptr, GetLoadedTestMonoManager());
        ASSERT_TRUE(scripting::HasManagedExceptionExtraction());
    }

    // The exception a static method of QuarnTests.Throwers throws.
    ManagedExceptionPtr Thrown(const char* method, const char* argument = nullptr)
    {
        // The parameter count is part of the lookup: 1 when an argument is given, otherwise 0.
        ManagedMethodPtr found = scripting::FindMethod(TestClass("Throwers"), method, argument ? 1 : 0);
        EXPECT_NE(nullptr, found) << method;
        void* arguments[] = {argument ? scripting::CreateString(argument) : nullptr};
        MonoObject* exception = nullptr;
        // Passing an exception slot makes the runtime store the thrown object there and return
        // normally, so the test can go on with it.
        mono_runtime_invoke(found, nullptr, arguments, &exception);
        EXPECT_NE(nullptr, exception) << method;
        return reinterpret_cast<ManagedExceptionPtr>(exception);
    }
};
} // namespace

TEST_F(ManagedExceptionLogTest, TheRecordHoldsTheManagedMessageAndBothStackTraces)
{
    ManagedExceptionInfo info;
    scripting::GetExceptionMessageAndStackTrace(Thrown("Outer"), info);
    EXPECT_EQ("ArgumentException: outer broke", std::string(info.message.c_str()));
    const std::string raw = info.rawStackTrace.c_str();
    const std::string processed = info.stackTrace.c_str();
    EXPECT_NE(std::string::npos, raw.find("QuarnTests.Throwers:Outer ()\n")) << raw;
    EXPECT_NE(std::string::npos, raw.find("Inner exception: InvalidOperationException: inner broke\n")) << raw;
    EXPECT_NE(std::string::npos, raw.find("QuarnTests.Throwers:Inner ()\n")) << raw;
    // No frame here is dropped, so both traces are equal.
    EXPECT_EQ(raw, processed);
    EXPECT_EQ(0, info.errorNumber);
    // These frames name no source file, so the line stays 0.
    EXPECT_EQ(0, info.line);
}

TEST_F(ManagedExceptionLogTest, TheScriptFrameToBlameComesFromTheProcessedTrace)
{
    const EngineString previous = GetCurrentDirectory();
    // The trace mixes relative and absolute paths, so the current directory is fixed for the
    // extraction. It is restored before the results are checked, and a failed expectation cannot
    // leave it changed.
    VirtualFileSystem::SetCurrentDirectory("/home/player/Game");
    const char* trace = "System.Threading.Run () (at Assets/Threads.cs:3)\n"
                        "Engine.Call () (at C:\\build\\Engine\\Call.cs:7)\n"
                        "Player.Update () (at Assets\\Player.cs:12)\n";
    ManagedExceptionInfo info;
    scripting::GetExceptionMessageAndStackTrace(Thrown("Blamed", trace), info);
    VirtualFileSystem::SetCurrentDirectory(previous.c_str());
    EXPECT_EQ("BlamedException: blamed", std::string(info.message.c_str()));
    EXPECT_EQ(std::string(trace), info.rawStackTrace.c_str());
    // The core library's frame is dropped before the file and line are read.
    EXPECT_EQ("Engine.Call () (at C:\\build\\Engine\\Call.cs:7)\nPlayer.Update () (at Assets\\Player.cs:12)\n",
        std::string(info.stackTrace.c_str()));
    // The file name comes out with a forward slash, while the trace text above keeps its
    // backslash.
    EXPECT_EQ("Assets/Player.cs", std::string(info.file.c_str()));
    EXPECT_EQ(12, info.line);
}

TEST_F(ManagedExceptionLogTest, AnExceptionIsOneEntryWithItsPrefixIdAndManagedTraces)
{
    const char* trace = "System.Run ()\nPlayer.Update () (at Assets/Player.cs:12)\n";
    // The same exception object is logged in every case, so logging it must not use it up.
    ManagedExceptionPtr exception = Thrown("Blamed", trace);
    struct Case
    {
        const char* prefix;
        bool notify;
        const char* message;
    };
    // A null and an empty prefix give the same message. With notify false no callback entry is
    // expected, and only the text output is checked.
    const Case cases[] = {
        {nullptr, true, "BlamedException: blamed"},
        {"In Update: ", true, "In Update: BlamedException: blamed"},
        {"", true, "BlamedException: blamed"},
        {"quiet ", false, nullptr},
    };
    for (const Case& c : cases)
    {
        // Fresh captures for each case, so the count of one entry never includes earlier cases.
        EntryCapture entries;
        CapturedLog output;
        scripting::LogException(exception, 4242, c.prefix, c.notify);
        if (c.message == nullptr)
        {
            EXPECT_TRUE(entries.entries.empty());
            EXPECT_TRUE(output.Contains("quiet BlamedException: blamed\n" + std::string(trace)));
            continue;
        }
        ASSERT_EQ(1u, entries.entries.size()) << c.message;
        const Entry& entry = entries.entries[0];
        EXPECT_EQ(c.message, entry.message);
        // The two traces differ: the callback's handler trace has lost the System frame, while the
        // output trace keeps it.
        EXPECT_EQ("Player.Update () (at Assets/Player.cs:12)\n", entry.handlerTrace);
        EXPECT_EQ(trace, entry.outputTrace);
        EXPECT_EQ("Assets/Player.cs", entry.file);
        EXPECT_EQ(12, entry.line);
        EXPECT_EQ(0x20100, entry.mode);
        EXPECT_EQ(4242, entry.instanceID);
        // The output carries the raw managed trace, not a native one.
        EXPECT_TRUE(output.Contains(std::string(c.message) + "\n" + trace)) << output.Text();
        EXPECT_TRUE(output.Contains("(Filename: Assets/Player.cs Line: 12)")) << output.Text();
    }
}

TEST_F(ManagedExceptionLogTest, AFailingExtractionIsLoggedAndTheEntryStillWritten)
{
    ManagedExceptionPtr exception = Thrown("Poisoned");
    ManagedExceptionInfo info;
    // Marker values set beforehand: finding "kept" and 9 afterwards shows that a failed extraction
    // leaves the caller's record untouched.
    info.message = "kept";
    info.line = 9;
    {
        // The inner scope unregisters this capture before the next one starts, so each counts only
        // its own call.
        EntryCapture entries;
        scripting::GetExceptionMessageAndStackTrace(exception, info);
        ASSERT_EQ(1u, entries.entries.size());
        EXPECT_EQ("Couldn't extract exception string from exception (another exception of class "
                  "'InvalidOperationException' was thrown while processing the stack trace)",
            entries.entries[0].message);
        EXPECT_EQ(567, entries.entries[0].line);
    }
    EXPECT_EQ("kept", std::string(info.message.c_str()));
    EXPECT_EQ(9, info.line);

    EntryCapture entries;
    scripting::LogException(exception, 7);
    // The first entry reports the failed extraction and the second is the exception's own. The
    // second has an empty message, because nothing was extracted, but still carries the mode and
    // the instance ID 7.
    ASSERT_EQ(2u, entries.entries.size());
    EXPECT_EQ(0x20100, entries.entries[1].mode);
    EXPECT_EQ(7, entries.entries[1].instanceID);
    EXPECT_EQ("", entries.entries[1].message);
}

TEST_F(ManagedExceptionLogTest, BoxedValuesUseTheCommonClasses)
{
    ManagedObjectPtr flag = scripting::BoxBoolean(true);
    ManagedObjectPtr number = scripting::BoxInt32(-7);
    // This value does not fit a signed 32-bit integer and would read as -16 there, so the check
    // below also proves that the bits survive as unsigned.
    ManagedObjectPtr unsignedNumber = scripting::BoxUInt32(0xfffffff0u);
    ASSERT_NE(nullptr, flag);
    ASSERT_NE(nullptr, number);
    ASSERT_NE(nullptr, unsignedNumber);
    EXPECT_STREQ("Boolean", scripting::GetClassName(scripting::GetObjectClass(flag)));
    EXPECT_STREQ("Int32", scripting::GetClassName(scripting::GetObjectClass(number)));
    EXPECT_STREQ("UInt32", scripting::GetClassName(scripting::GetObjectClass(unsignedNumber)));
    EXPECT_TRUE(scripting::UnboxBooleanOrFalse(flag));
    EXPECT_FALSE(scripting::UnboxBooleanOrFalse(scripting::BoxBoolean(false)));
    EXPECT_EQ(-7, scripting::UnboxInt32OrMinusOne(number));
    // Unbox yields a pointer to the value inside the object, hence the cast and dereference.
    EXPECT_EQ(0xfffffff0u, *static_cast<uint32_t*>(scripting::Unbox(unsignedNumber)));
}
