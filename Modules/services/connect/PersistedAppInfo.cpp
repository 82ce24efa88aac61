/*
 * Turns what a connect service remembers between runs into JSON text and back, writes the header
 * that accompanies event batches, and works out the application id and any user id left by an
 * earlier run. Saving and loading go through virtual Read and Write, so one pair of helpers serves
 * the plain record and the analytics record. The id lookup builds the folder name from the player
 * settings, tries two file layouts under it, and scans the text it finds without a JSON reader.
 */
#include "Modules/services/connect/PersistedAppInfo.h"

#include <cstring>

#include "Modules/services/connect/ConnectConfig.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"
#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/GUID.h"

void PersistedAppInfo::Reset()
{
    // Its buffer goes with it.
    configEtag = EngineString(kMemString);
    appInfoHash = 0;
    appInstalled = false;
}

void PersistedAppInfo::Read(JSONReadTransfer& reader)
{
    // These names must stay equal to those in Write, or a saved field would not be found on the
    // next load.
    ReadJsonString(reader, "config_etag", configEtag);
    ReadJsonUnsigned(reader, "app_info_hash", appInfoHash);
    ReadJsonBool(reader, "app_installed", appInstalled);
    ReadJsonString(reader, "engine_ver", engineVer);
    ReadJsonString(reader, "app_ver", appVer);
}

void PersistedAppInfo::Write(JSONWriteTransfer& writer)
{
    writer.Transfer(configEtag, "config_etag");
    writer.Transfer(appInfoHash, "app_info_hash");
    writer.Transfer(appInstalled, "app_installed");
    writer.Transfer(engineVer, "engine_ver");
    writer.Transfer(appVer, "app_ver");
}

void PersistedAnalyticsAppInfo::Reset()
{
    // The base clears its own fields first; zeroing time and count together leaves no count
    // belonging to an older window.
    PersistedAppInfo::Reset();
    customEventTime = 0;
    customEventCount = 0;
}

void PersistedAnalyticsAppInfo::Read(JSONReadTransfer& reader)
{
    PersistedAppInfo::Read(reader);
    // The transfer's own 64-bit read: a number, or in its hexadecimal mode the 16
    // digits of the value's bytes.
    const JsonValue* const node = reader.GetCurrentNode();
    // This read does not go through the ReadJson helpers, so the node is checked here; when it is
    // not an object, customEventTime keeps its value.
    if (node != nullptr && node->IsObject())
        reader.Transfer(customEventTime, "custom_event_time");
    ReadJsonUnsigned(reader, "custom_event_count", customEventCount);
}

void PersistedAnalyticsAppInfo::Write(JSONWriteTransfer& writer)
{
    PersistedAppInfo::Write(writer);
    writer.Transfer(customEventTime, "custom_event_time");
    writer.Transfer(customEventCount, "custom_event_count");
}

bool PersistedState::LoadFromText(PersistedAppInfo& record, const EngineString& text)
{
    if (text.empty())
        return false;
    JSONReadTransfer reader(text.c_str(), 0, kMemCloudService);
    // Read is virtual, so an analytics record passed by its base reference also takes its two
    // custom-event members.
    record.Read(reader);
    return true;
}

void PersistedState::SaveToText(PersistedAppInfo& record, EngineString& output)
{
    JSONWriteTransfer writer(0);
    record.Write(writer);
    writer.OutputToString(output);
}

void CommonHeaderFields::Write(JSONWriteTransfer& writer)
{
    writer.Transfer(appId, "appid");
    writer.Transfer(userId, "userid");
    writer.Transfer(sessionId, "sessionid");
    writer.Transfer(platform, "platform");
    // The signed id is written as unsigned, so -1 would go out as 4294967295.
    uint32_t platformNumber = uint32_t(platformId);
    writer.Transfer(platformNumber, "platformid");
    writer.Transfer(sdkVer, "sdk_ver");
    if (sessionCount != 0)
        writer.Transfer(sessionCount, "session_count");
    if (debugDevice)
        writer.Transfer(debugDevice, "debug_device");
    // The two arrays are matched by index and the loop's bound comes from the names, so a new
    // optional field needs an entry at the same position in both.
    EngineString* const optional[] = {&cloudUserId, &cloudProjectId, &organizationId, &localProjectId, &buildGuid, &machineId, &deviceId,
        &hubSessionGuid};
    const char* const names[] = {"clouduserid", "cloudprojectid", "organizationid", "localprojectid", "build_guid", "machineid", "deviceid",
        "hub_session_guid"};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
    {
        if (!optional[i]->empty())
            writer.Transfer(*optional[i], names[i]);
    }
    if (serviceDisabled)
        writer.Transfer(serviceDisabled, "service_disabled");
}

void CommonHeaderFields::ToText(EngineString& output)
{
    JSONWriteTransfer writer(0);
    Write(writer);
    writer.OutputToString(output);
}

void CommonHeaderFields::ToWrappedText(const char* memberName, EngineString& output)
{
    JSONWriteTransfer writer(0);
    writer.TransferWith(memberName, 0, [&] { Write(writer); });
    writer.OutputToString(output);
}

EngineString MakeConnectAppId(const EngineString& cloudProjectId, const EngineString& productGuid)
{
    return cloudProjectId.empty() ? FormatString("local.%s", productGuid.c_str()) : cloudProjectId;
}

EngineString GetProjectConnectAppId()
{
    PlayerSettings* const settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return MakeConnectAppId(EngineString(), GUIDToString(GUID()));
    return MakeConnectAppId(settings->cloudProjectId, GUIDToString(settings->productGUID.value));
}

EngineString ExtractStoredUserId(const char* text, size_t length)
{
    static const char kKey[] = "\"userid\":\"";
    // The terminating zero is not part of the match: the key is 10 characters long.
    const size_t keyLength = sizeof(kKey) - 1;
    if (length < keyLength)
        return EngineString();
    // The bound keeps each comparison inside the text. In {"userid":"ab"}, 15 characters, the key
    // matches at i = 1, the value starts at 11, and the quote at 13 ends it, giving "ab".
    for (size_t i = 0; i + keyLength <= length; ++i)
    {
        if (memcmp(text + i, kKey, keyLength) != 0)
            continue;
        const char* const start = text + i + keyLength;
        // The search covers just the bytes left after the key, so the text needs no terminator.
        // The value is taken raw up to the next quote, with no escape decoding.
        const char* const end = static_cast<const char*>(memchr(start, '"', length - (i + keyLength)));
        return end != nullptr ? EngineString(start, size_t(end - start)) : EngineString();
    }
    return EngineString();
}

EngineString ReadStoredCloudUserId()
{
    // Under the application id that names the analytics service's folder, where the
    // "values" file is written: it is the cloud project id whenever that is set, and
    // "local.<product GUID>" otherwise, where a folder named by the empty project id
    // ("Quarn//Analytics") is one no run ever writes.
    const EngineString root = GetPersistentDataPath();
    const EngineString appId = GetProjectConnectAppId();
    const char* const layouts[] = {"%s/Quarn/%s/Analytics/values", "%s/Quarn/%s/Cloud/Analytics/values"};
    for (const char* layout : layouts)
    {
        EngineString text;
        // The first file that can be read decides: if it holds no user id the answer is empty, and
        // the second layout is not tried.
        if (ReadTextFile(text, FormatString(layout, root.c_str(), appId.c_str())))
            return ExtractStoredUserId(text.c_str(), text.size());
    }
    return EngineString();
}
