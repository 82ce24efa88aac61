#include "Modules/services/connect/AppLifecycleEvents.h"

#include "Modules/services/connect/ConnectUtilities.h"
#include "Runtime/memory/Allocation.h"

AppRunningEvent* AppRunningEvent::CreateForElapsed(uint64_t elapsedMilliseconds)
{
    AppRunningEvent* event = QUARN_NEW(AppRunningEvent, kMemCloudService)(uint32_t(elapsedMilliseconds / 1000), 0, 0, 0);
    event->localTimeOffset = int32_t(GetLocalTimeOffsetMilliseconds());
    return event;
}

void AppRunningEvent::Serialize(JSONWriteTransfer& writer)
{
    writer.Transfer(duration, "duration");
    if (focusDuration != 0)
        writer.Transfer(focusDuration, "focus_duration");
    if (playDuration != 0)
        writer.Transfer(playDuration, "play_duration");
    if (userDuration != 0)
        writer.Transfer(userDuration, "user_duration");
    writer.Transfer(localTimeOffset, "local_time_offset");
    ServiceEvent::Serialize(writer);
}

void AppVersionEvent::Serialize(JSONWriteTransfer& writer)
{
    if (!engineVersion.empty())
        writer.Transfer(engineVersion, "quarn_ver");
    if (!appVersion.empty())
        writer.Transfer(appVersion, "app_ver");
    ServiceEvent::Serialize(writer);
}
