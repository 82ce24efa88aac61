#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A cloud service's dispatch settings, from its service configuration.
struct CloudServiceConfig
{
    // Group kind of a block without a group key.
    int32_t defaultGroup = 1;
    // Most events in one post; 0: no limit.
    int32_t eventsPerPost = 1;
    // Stored blocks older than this many seconds are dropped unsent; 0: never.
    int32_t eventExpiry = 2592000;
    // Consecutive posts before a pause of continuousRequestPause seconds; 0: none.
    int32_t continuousRequestLimit = 20;
    int32_t continuousRequestPause = 60;
    EngineString headerKey{"header"};
    EngineString commonKey{"common"};
    EngineString eventsKey{"events"};
    // Group 1 posts go to the events URL, every other group but 3 to the common URL.
    EngineString eventsUrl;
    EngineString commonUrl;
    // Seconds between retries of a failed post (60 when empty).
    dynamic_array<int32_t> retryDelays{kMemDynamicArray};
};
