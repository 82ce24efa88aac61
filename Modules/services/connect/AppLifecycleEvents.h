#pragma once

#include "Modules/web/cloud/ServiceEvent.h"

// The application's life as the connect client reports it: appStart, appStop,
// appRunning, appInstall and appUpdate. Each writes its own members, then the base
// fields ("ts", "t_since_start").

class AppStartEvent : public ServiceEvent
{
public:
    AppStartEvent() : ServiceEvent("appStart", 1) {}
};

class AppStopEvent : public ServiceEvent
{
public:
    AppStopEvent() : ServiceEvent("appStop", 1) {}
};

// Periodic while the game runs; durations in seconds, the offset in milliseconds (UTC
// read as local time minus local time). The three counters other than duration are
// written only when not 0.
class AppRunningEvent : public ServiceEvent
{
public:
    AppRunningEvent(uint32_t duration, uint32_t focus, uint32_t play, uint32_t user)
        : ServiceEvent("appRunning", 0), duration(duration), focusDuration(focus), playDuration(play), userDuration(user)
    {
    }
    // The session's elapsed milliseconds in whole seconds (truncated), the other
    // counters 0 (this player never advances them), and the machine's time offset now.
    static AppRunningEvent* CreateForElapsed(uint64_t elapsedMilliseconds);
    void Serialize(JSONWriteTransfer& writer) override;

    uint32_t duration;
    uint32_t focusDuration;
    uint32_t playDuration;
    uint32_t userDuration;
    int32_t localTimeOffset = 0;
};

// "appInstall" (the default) or "appUpdate": the versions that are set.
class AppVersionEvent : public ServiceEvent
{
public:
    AppVersionEvent() : ServiceEvent("appInstall", 1) {}
    AppVersionEvent(const char* name, uint32_t dispatchFlags) : ServiceEvent(name, dispatchFlags) {}
    void Serialize(JSONWriteTransfer& writer) override;

    EngineString engineVersion;
    EngineString appVersion;
};
