/*
 * Hands argument lists to SetupCommandLine and checks what the process-wide state then reports:
 * session flags, option values, stack trace types, allocator options and printed text. The fixture
 * owns the strings and the pointer array, because the command line keeps referring to them after
 * the call. Its teardown puts the global state back, so that a test can start from an empty
 * command line whatever ran before it. Printed text reaches the tests through a log hook that
 * appends to one shared vector, which has to be cleared before each capture.
 */
#include "Runtime/utilities/CommandLine.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
    typedef std::vector<std::string> Strings;

    // Lives at namespace scope because the hook is a plain function without a context argument, so
    // CaptureOutput has no other place to leave its text.
    std::vector<std::string> g_Output;

    bool CaptureOutput(LogOutputKind, const char* format, va_list args)
    {
        // A message longer than 1023 characters is cut to fit, so expected texts have to stay
        // below that.
        char buffer[1024];
        vsnprintf(buffer, sizeof(buffer), format, args);
        g_Output.push_back(buffer);
        return false;
    }

    // Turns engine strings into standard ones so that EXPECT_EQ can compare whole lists in one
    // step and print both on a mismatch.
    Strings ToStrings(const dynamic_array<EngineString>& values)
    {
        Strings result;
        for (const EngineString& value : values)
            result.push_back(value.c_str());
        return result;
    }

    // Keeps the argument strings alive for as long as the command line refers to them.
    class CommandLineTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The bound 5 covers the LogType values 0 to 4 and has to match the size of
            // m_SavedStackTraces and the loop in TearDown. The types are saved because a
            // "-stackTraceLogType" argument changes them for the whole process.
            for (int type = 0; type < 5; type++)
                m_SavedStackTraces[type] = GetStackTraceLogType(static_cast<LogType>(type));
        }

        void TearDown() override
        {
            SetLogOutputHook(nullptr);
            // Drops the pointers into m_Arguments and m_Pointers before the fixture destroys both
            // vectors.
            SetupCommandLine(0, nullptr);
            // A test may have set this flag directly through SetIsBatchMode, so it is cleared
            // explicitly.
            SetIsBatchMode(false);
            for (int type = 0; type < 5; type++)
                SetStackTraceLogType(static_cast<LogType>(type), m_SavedStackTraces[type]);
        }

        // Copies the strings first and takes the pointers from the stored copies, not from the
        // parameter, which may be a temporary. The pointers hold until m_Arguments changes again,
        // so each new list has to go through this method.
        void SetArguments(const Strings& arguments)
        {
            m_Arguments = arguments;
            m_Pointers.clear();
            for (const std::string& argument : m_Arguments)
                m_Pointers.push_back(argument.c_str());
            // Ends the array with a null pointer, as the argv of main does, without counting it: {
            // "player", "-a", "b" } gives four pointers and a count of 3.
            m_Pointers.push_back(nullptr);
            SetupCommandLine(static_cast<int>(m_Arguments.size()), m_Pointers.data());
        }

        Strings m_Arguments;
        std::vector<const char*> m_Pointers;
        // Indexed by the numeric value of LogType.
        StackTraceLogType m_SavedStackTraces[5];
    };
}

TEST_F(CommandLineTest, BeforeSetupThereAreNoArgumentsAndNoFlags)
{
    EXPECT_EQ(0, GetArgc());
    EXPECT_FALSE(HasCommandLineArgument("batchmode"));
    EXPECT_TRUE(GetFirstValueForCommandLineArgument("logfile").empty());
    EXPECT_TRUE(GetValuesForCommandLineArgument("logfile").empty());
    EXPECT_TRUE(GetArgumentsAsStrings().empty());
    EXPECT_FALSE(IsBatchMode());
    EXPECT_TRUE(IsInteractiveSession());
}

TEST_F(CommandLineTest, SwitchesSetTheSessionFlags)
{
    struct Case
    {
        Strings arguments;
        bool batchMode, testRun, automated, interactive;
    };
    // Switches match in any letter case but need exactly one dash. The session is interactive only
    // when none of the other three flags is set. The rows also show that a new command line clears
    // old flags: "-RunEditorTests" sets the test run flag, and the "-automated" row after it
    // expects false.
    const Case cases[] = {
        { { "player" }, false, false, false, true },
        { { "player", "-BATCHMODE" }, true, false, false, false },
        { { "player", "--batchmode" }, false, false, false, true },
        { { "player", "batchmode" }, false, false, false, true },
        { { "player", "-runTests" }, false, true, false, false },
        { { "player", "-RunEditorTests" }, false, true, false, false },
        { { "player", "-automated" }, false, false, true, false },
        { { "-batchmode" }, true, false, false, false },  // the program path is tested too
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments.back());
        SetArguments(c.arguments);
        EXPECT_EQ(c.batchMode, IsBatchMode());
        EXPECT_EQ(c.testRun, IsTestRun());
        EXPECT_EQ(c.automated, IsAutomated());
        EXPECT_EQ(c.interactive, IsInteractiveSession());
    }

    // Starts from a command line without switches, so the change below can come only from
    // SetIsBatchMode. It shows that the interactive state follows the current flag and not just
    // the arguments.
    SetArguments({ "player" });
    SetIsBatchMode(true);
    EXPECT_TRUE(IsBatchMode());
    EXPECT_FALSE(IsInteractiveSession());
}

TEST_F(CommandLineTest, ValuesFollowTheFirstOccurrenceUpToTheNextOption)
{
    struct Case
    {
        Strings arguments;
        const char* name;
        bool present;
        Strings values;
    };
    // A dash followed by a letter starts an option, while a lone dash or a dash before a digit is
    // a value: "-offset" collects "-5", "-0.5", "-" and "x", then stops at "-flag". An empty
    // argument ends the list too, so "-a", "1", "", "2" yields just "1". A repeated option does
    // not add values.
    const Case cases[] = {
        { { "player", "-screen-width", "1280", "-screen-height", "720" }, "screen-width", true, { "1280" } },
        { { "player", "-screen-width", "1280", "-screen-height", "720" }, "screen-height", true, { "720" } },
        { { "player", "-offset", "-5", "-0.5", "-", "x", "-flag", "3" }, "offset", true, { "-5", "-0.5", "-", "x" } },
        { { "player", "-name", "a", "-name", "b" }, "name", true, { "a" } },
        { { "player", "-logFile" }, "logfile", true, {} },
        { { "player", "-a", "1", "", "2" }, "a", true, { "1" } },
        { { "player", "-a", "1" }, "missing", false, {} },
        { { "player", "--a", "1" }, "a", false, {} },
        { { "-path", "v" }, "PATH", true, { "v" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetArguments(c.arguments);
        EXPECT_EQ(c.present, HasCommandLineArgument(c.name));

        const dynamic_array<EngineString> values = GetValuesForCommandLineArgument(c.name);
        // The label is expected even when the list is empty, so the early exits have to return a
        // labelled array as well.
        EXPECT_EQ(kMemString, values.get_memory_label());
        EXPECT_EQ(c.values, ToStrings(values));

        const EngineString first = GetFirstValueForCommandLineArgument(c.name);
        EXPECT_EQ(kMemString, first.get_memory_label());
        // A missing option and an option without a value both give an empty string;
        // HasCommandLineArgument is what tells them apart.
        EXPECT_STREQ(c.values.empty() ? "" : c.values[0].c_str(), first.c_str());
    }
}

TEST_F(CommandLineTest, ValueRuleForSingleArguments)
{
    struct Case
    {
        const char* argument;
        bool isValue;
    };
    const Case cases[] = {
        { "1280", true }, { "-5", true }, { "-0.5", true }, { "-", true }, { "x", true },
        { "", false }, { "-x", false }, { "-logfile", false }, { "--5", false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.argument);
        const char* argv[] = { "player", c.argument };
        // EXPECT_EQ on two const char pointers compares addresses, so the call has to return the
        // very pointer stored in argv, not a copy with equal text. A rejected argument gives null.
        EXPECT_EQ(c.isValue ? c.argument : nullptr, GetCommandLineValueAt(1, argv));
    }
}

TEST_F(CommandLineTest, ArgumentsAsStringsSkipTheProgramPath)
{
    SetArguments({ "player", "-a", "b" });
    EXPECT_EQ(3, GetArgc());
    EXPECT_STREQ("player", GetArgv()[0]);
    const dynamic_array<EngineString> arguments = GetArgumentsAsStrings();
    EXPECT_EQ(kMemString, arguments.get_memory_label());
    EXPECT_EQ((Strings{ "-a", "b" }), ToStrings(arguments));
}

TEST_F(CommandLineTest, StackTraceLogTypeValueWordsAreCaseSensitive)
{
    struct Case
    {
        Strings arguments;
        StackTraceLogType expected;  // for every log type
    };
    // The option name matches in any case, but its value does not: "full" is not recognised and
    // leaves the types as they were, just as a missing value does.
    const Case cases[] = {
        { { "player", "-stackTraceLogType", "full" }, StackTraceLogType_ScriptOnly },
        { { "player", "-stackTraceLogType" }, StackTraceLogType_ScriptOnly },
        { { "player", "-stackTraceLogType", "Full" }, StackTraceLogType_Full },
        { { "player", "-STACKTRACELOGTYPE", "None" }, StackTraceLogType_None },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments.back());
        // Has to come before SetArguments, since storing the arguments is what applies the option.
        // It also wipes the result of the previous row.
        SetAllStackTraceLogTypes(StackTraceLogType_ScriptOnly);
        SetArguments(c.arguments);
        for (int type = 0; type < 5; type++)
            EXPECT_EQ(c.expected, GetStackTraceLogType(static_cast<LogType>(type)));
    }
}

// The memory manager is told the allocator set each time the arguments are stored; it
// reads the options only when it builds its allocators.
TEST_F(CommandLineTest, StoringArgumentsTellsTheMemoryManagerItsAllocatorSet)
{
    struct Case
    {
        Strings arguments;
        int debugAllocatorMode;
        bool systemHeap;
    };
    // The mode is -1 without the option and 2 when the option has no value or an unknown one such
    // as "7". In the row with both options, "-systemallocator" is not taken as the value of
    // "-debugallocator", so the mode is again 2.
    const Case cases[] = {
        { { "player" }, -1, false },
        { { "player", "-debugallocator" }, 2, false },
        { { "player", "-debugallocator", "0" }, 0, false },
        { { "player", "-DebugAllocator", "1" }, 1, false },
        { { "player", "-debugallocator", "7" }, 2, false },
        { { "player", "-debugallocator", "-systemallocator" }, 2, true },
        { { "player", "-SYSTEMALLOCATOR" }, -1, true },
        { { "player", "systemallocator", "debugallocator" }, -1, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments.back());
        SetArguments(c.arguments);
        const AllocatorOptions& options = GetMemoryManager().GetAllocatorOptions();
        EXPECT_EQ(c.debugAllocatorMode, options.debugAllocatorMode);
        EXPECT_EQ(c.systemHeap, options.systemHeap);
    }
    SetupCommandLine(0, nullptr);
    EXPECT_EQ(-1, GetMemoryManager().GetAllocatorOptions().debugAllocatorMode);
    EXPECT_FALSE(GetMemoryManager().GetAllocatorOptions().systemHeap);
}

TEST_F(CommandLineTest, PrintCommandLineHidesThePasswordValue)
{
    struct Case
    {
        Strings arguments;
        Strings printed;
    };
    // Each argument is printed as its own message, the program path included. With "-password",
    // "-password", "secret" the second option is hidden as the value of the first and still hides
    // the argument after it.
    const Case cases[] = {
        { { "player", "-password", "secret", "-x" }, { "player\n", "-password\n", "(hidden)\n", "-x\n" } },
        // Any spelling of the option hides its value.
        { { "player", "-PassWord", "secret" }, { "player\n", "-PassWord\n", "(hidden)\n" } },
        { { "player", "-password", "-password", "secret" }, { "player\n", "-password\n", "(hidden)\n", "(hidden)\n" } },
        { { "player", "password", "secret" }, { "player\n", "password\n", "secret\n" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[1]);
        SetArguments(c.arguments);
        // Cleared after SetArguments, with the hook set only around the print call, so that
        // messages logged elsewhere do not enter the comparison.
        g_Output.clear();
        SetLogOutputHook(CaptureOutput);
        PrintCommandLine();
        SetLogOutputHook(nullptr);
        EXPECT_EQ(c.printed, g_Output);
    }
}

TEST_F(CommandLineTest, CommandLineArgumentListIsReplacedAsAWhole)
{
    dynamic_array<EngineString> arguments(kMemString);
    arguments.push_back(EngineString("-one"));
    arguments.push_back(EngineString("two"));
    SetCommandLineArgumentList(arguments);
    EXPECT_EQ((Strings{ "-one", "two" }), ToStrings(GetCommandLineArgumentList()));

    // Setting an empty list has to remove both strings, which a setter that appended would fail.
    // It also leaves the global list empty for later tests.
    SetCommandLineArgumentList(dynamic_array<EngineString>(kMemString));
    EXPECT_TRUE(GetCommandLineArgumentList().empty());
}
