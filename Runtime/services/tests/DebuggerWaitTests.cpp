/*
 * Checks when the native and managed debugger prompts appear, using a script named zenity that
 * writes each argument on its own line to a record file. Each test sets boot options or the
 * environment variable, calls the waits and compares the whole record with the expected boxes.
 * Waits that already happened are remembered between calls, so the fixture resets them along with
 * BootConfig around every test.
 */
#include "Runtime/services/DebuggerWait.h"

#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/services/BootConfig.h"
#include "Runtime/threads/Log.h"

#include <sys/stat.h>

namespace
{
// A "zenity" of the test's own first on PATH that records its arguments.
class DebuggerWaitTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        const char* path = getenv("PATH");
        m_SavedPath = path != nullptr ? path : "";
        mkdir(Path("bin").c_str(), 0755);
        setenv("PATH", (Path("bin") + ":" + m_SavedPath).c_str(), 1);
        const std::string zenity = Path("bin/zenity");
        // The script appends, so a box shown twice would appear twice in the record instead of
        // overwriting the first.
        WriteFile(zenity, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + Path("record") + "\"\n");
        chmod(zenity.c_str(), 0755);
        // A variable inherited from the shell would trigger the native wait even in the test that
        // expects nothing.
        unsetenv("QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER");
        BootConfig::Clear();
        ResetDebuggerWaitsForTests();
    }

    void TearDown() override
    {
        unsetenv("QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER");
        BootConfig::Clear();
        ResetDebuggerWaitsForTests();
        setenv("PATH", m_SavedPath.c_str(), 1);
        FileSystemTest::TearDown();
    }

    std::string Record() const
    {
        // When the script never ran there is no file, the stream yields nothing and the result is
        // "", which is how tests see that no box was shown.
        std::ifstream in(Path("record"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_SavedPath;
};

const char* const kNativeBox = "--info\n--title=Debug\n--text=You can attach a native debugger now if you want\n";
const char* const kManagedBox = "--info\n--title=Debug\n--text=You can attach a managed debugger now if you want\n";
} // namespace

TEST_F(DebuggerWaitTest, WithoutTheKeyOrTheVariableNothingIsShown)
{
    WaitForNativeDebugger();
    WaitForManagedDebugger();
    EXPECT_EQ("", Record());
}

TEST_F(DebuggerWaitTest, TheCommandLineOptionWithoutAValueWaitsOnce)
{
    // The native option is followed by another option, so it has no value, while the managed one
    // has "1"; both must count as set.
    const char* arguments[] = {"-wait-for-native-debugger", "-wait-for-managed-debugger", "1"};
    BootConfig::ParseArgs(arguments, 3);
    WaitForNativeDebugger();
    WaitForNativeDebugger();
    EXPECT_EQ(kNativeBox, Record());
    WaitForManagedDebugger();
    WaitForManagedDebugger();
    EXPECT_EQ(std::string(kNativeBox) + kManagedBox, Record());
}

TEST_F(DebuggerWaitTest, TheVariableAloneAsksForTheNativeWait)
{
    // The value is empty on purpose: the variable's presence is enough, and it asks for the native
    // box only.
    setenv("QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER", "", 1);
    WaitForNativeDebugger();
    WaitForManagedDebugger();
    EXPECT_EQ(kNativeBox, Record());
}

TEST_F(DebuggerWaitTest, WithoutZenityThePlayerGoesOn)
{
    // The script still exists in bin, but this PATH no longer leads to it, so starting zenity
    // fails and the call must still return.
    setenv("PATH", Path("empty").c_str(), 1);
    BootConfig::Set("wait-for-native-debugger", "true");
    const LogOutputHook saved = GetLogOutputHook();
    SetLogOutputHook([](LogOutputKind, const char*, va_list) { return false; });
    WaitForNativeDebugger();
    SetLogOutputHook(saved);
    EXPECT_EQ("", Record());
}
