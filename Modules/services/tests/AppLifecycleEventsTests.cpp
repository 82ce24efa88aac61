// The lifecycle events' JSON members.
#include "Modules/services/connect/AppLifecycleEvents.h"
#include "Modules/services/connect/ConnectUtilities.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The time stamp is set to 5 on the caller's own event before it is written, so each expected text
// can end in "ts":5 instead of a changing clock value. With 0 and no service given, the type name
// comes out bare, as in "appStart".
std::string Text(ServiceEvent& event)
{
    event.ts = 5;
    EngineString text;
    SerializeServiceEvent(event, text, 0, nullptr);
    return text.c_str();
}
} // namespace

TEST(AppLifecycleEvents, EachEventWritesItsSetMembersBeforeTheBaseFields)
{
    AppStartEvent start;
    AppStopEvent stop;
    AppVersionEvent install;
    install.engineVersion = "2.0q1";
    install.appVersion = "1.4";
    AppVersionEvent engineUpgrade("appUpdate", 1);
    engineUpgrade.engineVersion = "2.1q1";
    // Only the application version is set here. The engine version stays unset, so "quarn_ver" is
    // missing from this event's expected text, just as "app_ver" is missing from the one above.
    AppVersionEvent appUpgrade("appUpdate", 1);
    appUpgrade.appVersion = "1.5";
    // The third argument is 0 and its counter is left out of the text, while 120, 3 and 4 are
    // written. The offset below is one hour in milliseconds and keeps its sign.
    AppRunningEvent running(120, 3, 0, 4);
    running.localTimeOffset = -3600000;
    const struct
    {
        ServiceEvent* event;
        const char* text;
        uint32_t flags;
    } cases[] = {
        {&start, R"({"type":"appStart","ts":5})", 1},
        {&stop, R"({"type":"appStop","ts":5})", 1},
        {&install, R"({"type":"appInstall","quarn_ver":"2.0q1","app_ver":"1.4","ts":5})", 1},
        {&engineUpgrade, R"({"type":"appUpdate","quarn_ver":"2.1q1","ts":5})", 1},
        {&appUpgrade, R"({"type":"appUpdate","app_ver":"1.5","ts":5})", 1},
        {&running, R"({"type":"appRunning","duration":120,"focus_duration":3,"user_duration":4,"local_time_offset":-3600000,"ts":5})", 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.text, Text(*c.event));
        EXPECT_EQ(c.flags, c.event->GetDispatchFlags()) << c.text;
    }
}

TEST(AppLifecycleEvents, AppRunningCountsWholeSecondsOfTheSessionAndTheTimeOffsetNow)
{
    const struct
    {
        uint64_t milliseconds;
        uint32_t seconds;
    } cases[] = {{0, 0}, {999, 0}, {59999, 59}, {60000, 60}, {3600000, 3600}};
    // Milliseconds are cut down to whole seconds, never rounded: 999 gives 0, and 59999 gives 59
    // rather than 60.
    for (const auto& c : cases)
    {
        AppRunningEvent* event = AppRunningEvent::CreateForElapsed(c.milliseconds);
        EXPECT_EQ(c.seconds, event->duration) << c.milliseconds;
        EXPECT_EQ(int32_t(GetLocalTimeOffsetMilliseconds()), event->localTimeOffset);
        // A duration of 0 is still written, unlike the other counters, which are absent here
        // because this event leaves them at zero.
        const std::string expected = R"({"type":"appRunning","duration":)" + std::to_string(c.seconds) + R"(,"local_time_offset":)" +
                                     std::to_string(event->localTimeOffset) + R"(,"ts":5})";
        EXPECT_EQ(expected, Text(*event));
        // The caller owns the event that CreateForElapsed returns and must delete it with the
        // cloud service memory label.
        QuarnDelete(event, kMemCloudService);
    }
}
