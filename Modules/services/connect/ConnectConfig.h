#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ConfigSectionRegistry;
class JSONReadTransfer;

// The endpoints used until a configuration names others. Their hosts are reserved
// names that never resolve: a game reaches a real collector only through the
// configuration document or, in test mode, the connect settings' test URLs.
extern const char kDefaultEventsEndpoint[];
extern const char kDefaultNewEventsEndpoint[];
extern const char kDefaultConfigEndpoint[];

// The limits of event grouping, in the configuration's "grouping" object.
struct GroupingConfig
{
    uint32_t maxNumInQueue = 300;
    uint32_t maxNumInGroup = 30;
    uint32_t minWaitNumInGroup = 1;
    uint32_t maxTimeout = 300;                     // seconds
    uint32_t archivedSessionExpiry = 2592000;      // seconds, 30 days
    uint32_t maxContinuousRequest = 20;
    uint32_t maxContinuousRequestTimeout = 60;     // seconds

    void ResetToDefaults() { *this = GroupingConfig(); }
    void Read(JSONReadTransfer& reader);
};

// The session values of the configuration's "session" object.
struct SessionConfig
{
    int32_t resumeTimeout = 1800;                  // seconds
    dynamic_array<int32_t> dispatchRetryIntervals{kMemDynamicArray};   // seconds
    GroupingConfig grouping;

    void ResetToDefaults();
    void Read(JSONReadTransfer& reader);
};

// The connect client's own section of the configuration document ("connect"). A key
// the document leaves out keeps its value; defaults apply only at construction.
struct ConfigValue
{
    bool enabled = true;
    EngineString eventsEndpoint;
    EngineString newEventsEndpoint;
    EngineString configEndpoint;
    bool limitUserTracking = false;
    int32_t protocolVersion = -1;
    dynamic_array<int32_t> appRunningTimeouts{kMemDynamicArray};       // seconds
    SessionConfig session;

    void ResetToDefaults();
    // Reads the keys of the reader's current node (when it is an object). An endpoint
    // is taken only when it is an "https://" URL: a downloaded document cannot move
    // the event or configuration traffic to another scheme.
    void Read(JSONReadTransfer& reader);
};

// The connect client's configuration record and its "connect" registration.
class ConnectConfigHolder
{
public:
    ConnectConfigHolder() { config.ResetToDefaults(); }

    // Once; Unregister undoes it (nothing when not registered).
    void Register(ConfigSectionRegistry& registry);
    void Unregister(ConfigSectionRegistry& registry);
    bool IsRegistered() const { return registered; }

    // The section callback: reads the root's "connect" object into the record and
    // sets the reader's member-read flag; clears it otherwise.
    static void OnConnectSection(void* holder, const EngineString& section, JSONReadTransfer& reader);

    bool registered = false;
    ConfigValue config;
};

// The reading rules of configuration values, each of the reader's current node's
// member of that name; an absent member (or a current node that is not an object)
// leaves the field unchanged.
void ReadJsonBool(JSONReadTransfer& reader, const char* key, bool& field);
void ReadJsonString(JSONReadTransfer& reader, const char* key, EngineString& field);
void ReadJsonInt(JSONReadTransfer& reader, const char* key, int32_t& field);
void ReadJsonUnsigned(JSONReadTransfer& reader, const char* key, uint32_t& field);
// Null empties the list, an array sizes it and converts each element as an int, any
// other kind logs "Unexpected node type." and empties it.
void ReadJsonIntArray(JSONReadTransfer& reader, const char* key, dynamic_array<int32_t>& field);
// The non-zero values of the first min(limit, size) entries replace the target, when
// there is at least one; returns whether the target was replaced.
bool MergeNonZeroInts(const dynamic_array<int32_t>& source, uint32_t limit, dynamic_array<int32_t>& target);
