/*
 * Drives the managed Display class through real script calls and compares its answers with a
 * display table filled from two fake monitors. The fixture registers the native calls, then
 * rebuilds the table before each test. Results come back as one formatted string or an integer, so
 * a single comparison covers several outputs.
 */
#include "platform/linux/window/DisplayScriptCalls.h"

#include "platform/linux/window/DisplayTable.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"

#include <gtest/gtest.h>

#include <string>

MonoManager* GetLoadedTestMonoManager();

namespace
{
// Two monitors side by side.
const DisplaySource kTwoMonitors = {
    [] { return int32_t(2); },
    [](int32_t, int32_t& w, int32_t& h, int32_t& hz) {
        // A 1x1 answer differs from the sizes given below, so an expected 1280x1024 shows which
        // callback supplied it.
        w = 1;
        h = 1;
        hz = 60;
        return true;
    },
    [](int32_t i, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
        // Display 1 starts at x = 1920, exactly where display 0 ends, and reaches x = 3199.
        x = i * 1920;
        y = 0;
        w = i == 0 ? 1920 : 1280;
        h = i == 0 ? 1080 : 1024;
        return true;
    },
    [](int32_t) { return "DP-1"; },
};

// The second argument is passed only when two is true, because the argument count has to fit the
// managed method.
std::string CallDisplay(const char* method, int32_t first, int32_t second = 0, bool two = false)
{
    ManagedMethodCall call;
    call.ConstructForMethodByNames("QuarnEngine.CoreModule.dll", "QuarnEngine", "Display", method);
    call.AddInt(first);
    if (two)
        call.AddInt(second);
    ManagedObjectPtr exception = nullptr;
    const EngineString text = call.InvokeReturningString(&exception);
    EXPECT_EQ(exception, nullptr) << method;
    return text.c_str();
}

int32_t CallDisplayInt(const char* method, int32_t argument, bool withArgument)
{
    ManagedMethodCall call;
    call.ConstructForMethodByNames("QuarnEngine.CoreModule.dll", "QuarnEngine", "Display", method);
    if (withArgument)
        call.AddInt(argument);
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningInt(&exception);
}

class DisplayScriptCallsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, GetLoadedTestMonoManager());
        // A static initializer runs once per process, so later tests skip the registration.
        static const bool registered = (RegisterDisplayScriptCalls(), true);
        (void)registered;
        ResetDisplayTable();
        ASSERT_TRUE(InitDisplayTableFrom(kTwoMonitors));
    }
    void TearDown() override { ResetDisplayTable(); }
};
} // namespace

// Each call reaches the table with its display argument; a display outside the table
// leaves the outputs as the script set them, and an activation no device makes leaves
// the display inactive.
TEST_F(DisplayScriptCallsTest, TheScriptClassReadsTheTableThroughItsInternalCalls)
{
    struct Case
    {
        int32_t display;
        const char* expected;
    };
    const Case cases[] = {
        {1, "1280x1024 1280x1024 7,7 False False"},
        {0, "1920x1080 -1x-1 7,7 True True"}, // no screen manager: display 0's size is not known
        {2, "-1x-1 -1x-1 7,7 False False"},
        {-1, "-1x-1 -1x-1 7,7 False False"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallDisplay("Describe", c.display), c.expected) << c.display;
    // The point 2500,300 lies inside display 1, yet the expected answer is zeros and False.
    EXPECT_EQ(CallDisplay("DescribeMouse", 2500, 300, true), "0 0,0 False");
}

TEST_F(DisplayScriptCallsTest, TheDisplayListHandedToScriptsCountsTheTablesDisplays)
{
    NotifyDisplayListChanged();
    // Fatal on mismatch, since the lookups below need both entries to exist.
    ASSERT_EQ(CallDisplayInt("ListedCount", 0, false), 2);
    EXPECT_EQ(CallDisplayInt("ListedAt", 0, true), 0);
    EXPECT_EQ(CallDisplayInt("ListedAt", 1, true), 1);

    ResetDisplayTable();
    // The list is expected to be empty only after this notification follows the reset.
    NotifyDisplayListChanged();
    EXPECT_EQ(CallDisplayInt("ListedCount", 0, false), 0);
}
