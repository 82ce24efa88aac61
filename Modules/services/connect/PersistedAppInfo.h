#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class JSONReadTransfer;
class JSONWriteTransfer;

// What a connect service remembers between runs about what it told the server: the
// last configuration's entity tag, the device-info hash last sent, whether the install
// was reported, and the engine and application versions last seen.
class PersistedAppInfo
{
public:
    PersistedAppInfo() = default;
    virtual ~PersistedAppInfo() = default;
    PersistedAppInfo(const PersistedAppInfo&) = delete;
    PersistedAppInfo& operator=(const PersistedAppInfo&) = delete;

    // Clears the etag, the hash and the install flag; the versions stay.
    virtual void Reset();
    // The members of the reader's current node (an absent one keeps its field), by the
    // configuration's reading rules.
    virtual void Read(JSONReadTransfer& reader);
    // Every member, unconditionally, in the order "config_etag", "app_info_hash",
    // "app_installed", "engine_ver", "app_ver".
    virtual void Write(JSONWriteTransfer& writer);

    EngineString configEtag;
    EngineString engineVer;
    EngineString appVer;
    uint32_t appInfoHash = 0;
    bool appInstalled = false;
};

// The analytics service's record: also its custom-event rate window.
class PersistedAnalyticsAppInfo : public PersistedAppInfo
{
public:
    void Reset() override;
    void Read(JSONReadTransfer& reader) override;
    void Write(JSONWriteTransfer& writer) override;

    uint64_t customEventTime = 0;
    uint32_t customEventCount = 0;
};

namespace PersistedState
{
// False for an empty text (the record untouched); otherwise reads the text's root into
// the record and answers true whatever the text held.
bool LoadFromText(PersistedAppInfo& record, const EngineString& text);
// The record as one compact JSON object, replacing output.
void SaveToText(PersistedAppInfo& record, EngineString& output);
} // namespace PersistedState

// The fields of the header that starts every batch of events the back end sends.
struct CommonHeaderFields
{
    EngineString appId;
    EngineString userId;
    uint64_t sessionId = 0;
    uint64_t sessionCount = 0;
    EngineString sdkVer;
    bool debugDevice = false;
    EngineString platform;
    int32_t platformId = 0;
    EngineString cloudUserId;
    EngineString cloudProjectId;
    EngineString organizationId;
    EngineString localProjectId;
    EngineString buildGuid;
    EngineString machineId;
    EngineString deviceId;
    EngineString hubSessionGuid;
    bool serviceDisabled = false;

    // The members into the writer's current object: "appid", "userid", "sessionid",
    // "platform", "platformid", "sdk_ver" always, the rest only with a value.
    void Write(JSONWriteTransfer& writer);
    // The header object as compact text.
    void ToText(EngineString& output);
    // {"<memberName>":{header}} as compact text.
    void ToWrappedText(const char* memberName, EngineString& output);
};

// The application id the connect client names its folder and header with: the cloud
// project id, or "local." and the product GUID's 32 digits when the project has none.
EngineString MakeConnectAppId(const EngineString& cloudProjectId, const EngineString& productGuid);
// The project's application id from the player settings (a zero GUID without them).
EngineString GetProjectConnectAppId();

// The value of the first "userid" string member in a stored "values" text; empty when
// there is none or it is not closed.
EngineString ExtractStoredUserId(const char* text, size_t length);
// The user id an earlier run left in the analytics "values" file, under the persistent
// data path's Quarn/<application id>/Analytics, else .../Cloud/Analytics; empty when
// neither file can be read. Only reads.
EngineString ReadStoredCloudUserId();
