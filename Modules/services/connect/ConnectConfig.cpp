#include "Modules/services/connect/ConnectConfig.h"

#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const char kDefaultEventsEndpoint[] = "https://events.cloud.quarn.invalid/v1/events";
const char kDefaultNewEventsEndpoint[] = "https://collect.cloud.quarn.invalid/v1/events";
const char kDefaultConfigEndpoint[] = "https://config.cloud.quarn.invalid";

namespace
{
const char kConnectSection[] = "connect";
constexpr uint32_t kMergeLimit = 20;
const int32_t kDefaultAppRunningTimeouts[] = {60, 120, 120, 300, 600, 900};
const int32_t kDefaultDispatchRetryIntervals[] = {1, 2, 30, 60, 120, 300};

// The member of the reader's current node, null when absent or when the current node
// is not an object.
const JsonValue* FindKey(JSONReadTransfer& reader, const char* key)
{
    const JsonValue* const node = reader.GetCurrentNode();
    if (node == nullptr || !node->IsObject())
        return nullptr;
    return FindJsonMember(*node, key, strlen(key));
}

// A double truncated toward zero, its low 32 bits (0 for NaN and the infinities).
uint32_t TruncatedLow32(double value)
{
    if (!std::isfinite(value))
        return 0;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return uint32_t(wrapped);
}

// Leading decimal digits (after an optional sign), wrapping at 32 bits; 0 without any.
uint32_t ParseLeadingDecimal(const char* text, size_t length)
{
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + uint32_t(text[i] - '0');
    return negative ? 0u - value : value;
}

int32_t ToInt(const JsonValue& node)
{
    if (node.IsInt())
        return node.GetInt();
    if (node.IsNumber())
        return int32_t(TruncatedLow32(node.GetDouble()));
    if (node.IsString())
        return int32_t(ParseLeadingDecimal(node.GetString(), node.GetStringLength()));
    return 0;
}

uint32_t ToUnsigned(const JsonValue& node)
{
    if (node.IsUint())
        return node.GetUint();
    if (node.IsNumber())
        return TruncatedLow32(node.GetDouble());
    if (node.IsString())
        return ParseLeadingDecimal(node.GetString(), node.GetStringLength());
    return 0;
}

void ToText(const JsonValue& node, EngineString& field)
{
    char buffer[64];
    if (node.IsString())
        field.assign(node.GetString(), node.GetStringLength());
    else if (node.IsInt())
        field.assign(buffer, size_t(snprintf(buffer, sizeof(buffer), "%i", node.GetInt())));
    else if (node.IsUint())
        field.assign(buffer, size_t(snprintf(buffer, sizeof(buffer), "%u", node.GetUint())));
    else if (node.IsInt64())
        field.assign(buffer, size_t(snprintf(buffer, sizeof(buffer), "%lli", static_cast<long long>(node.GetInt64()))));
    else if (node.IsUint64())
        field.assign(buffer, size_t(snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(node.GetUint64()))));
    else if (node.IsDouble())
    {
        // "%f" of a large double needs more than the buffer: print it whole.
        const int length = snprintf(nullptr, 0, "%f", node.GetDouble());
        dynamic_array<char> text(kMemTempAlloc);
        text.resize_uninitialized(size_t(length) + 1);
        snprintf(text.data(), text.size(), "%f", node.GetDouble());
        field.assign(text.data(), size_t(length));
    }
    else if (node.IsBool())
        field = node.GetBool() ? "true" : "false";
    else
        field.clear();
}

void AssignList(dynamic_array<int32_t>& list, const int32_t* values, size_t count)
{
    list.clear();
    for (size_t i = 0; i < count; ++i)
        list.push_back(values[i]);
}

// Reads a list key into a temporary list, then merges its non-zero entries.
void ReadMergedList(JSONReadTransfer& reader, const char* key, dynamic_array<int32_t>& field)
{
    if (FindKey(reader, key) == nullptr)
        return;
    dynamic_array<int32_t> read(kMemTempAlloc);
    ReadJsonIntArray(reader, key, read);
    MergeNonZeroInts(read, kMergeLimit, field);
}

// An endpoint from the document: kept only as an "https://" URL, else the field stays.
// The document comes from the network (and its cached copy from disk): taking any text
// would let it send the events and the header's identifiers in the clear, or to a
// number or an empty string that no request can reach.
void ReadEndpoint(JSONReadTransfer& reader, const char* key, EngineString& field)
{
    const JsonValue* const member = FindKey(reader, key);
    if (member == nullptr)
        return;
    EngineString text(kMemString);
    ToText(*member, text);
    static const char kScheme[] = "https://";
    if (text.size() >= sizeof(kScheme) - 1 && memcmp(text.c_str(), kScheme, sizeof(kScheme) - 1) == 0)
        field = text;
}
} // namespace

void ReadJsonBool(JSONReadTransfer& reader, const char* key, bool& field)
{
    const JsonValue* const member = FindKey(reader, key);
    if (member == nullptr)
        return;
    if (member->IsBool())
        field = member->GetBool();
    else if (member->IsString())
        field = member->GetStringLength() == 4 && strncasecmp(member->GetString(), "true", 4) == 0;
    else if (member->IsNumber())
        field = member->GetDouble() != 0.0;
    else
        field = false;
}

void ReadJsonString(JSONReadTransfer& reader, const char* key, EngineString& field)
{
    if (const JsonValue* member = FindKey(reader, key))
        ToText(*member, field);
}

void ReadJsonInt(JSONReadTransfer& reader, const char* key, int32_t& field)
{
    if (const JsonValue* member = FindKey(reader, key))
        field = ToInt(*member);
}

void ReadJsonUnsigned(JSONReadTransfer& reader, const char* key, uint32_t& field)
{
    if (const JsonValue* member = FindKey(reader, key))
        field = ToUnsigned(*member);
}

void ReadJsonIntArray(JSONReadTransfer& reader, const char* key, dynamic_array<int32_t>& field)
{
    const JsonValue* const member = FindKey(reader, key);
    if (member == nullptr)
        return;
    field.clear();
    if (member->IsNull())
        return;
    if (!member->IsArray())
    {
        JSONReadTransfer::ReportUnexpectedNode();
        return;
    }
    field.resize_initialized(member->Size());
    for (uint32_t i = 0; i < member->Size(); ++i)
        field[i] = ToInt((*member)[i]);
}

bool MergeNonZeroInts(const dynamic_array<int32_t>& source, uint32_t limit, dynamic_array<int32_t>& target)
{
    const size_t count = source.size() < limit ? source.size() : limit;
    bool replaced = false;
    for (size_t i = 0; i < count; ++i)
    {
        if (source[i] == 0)
            continue;
        if (!replaced)
        {
            target.clear();
            target.shrink_to_fit();
            replaced = true;
        }
        target.push_back(source[i]);
    }
    return replaced;
}

void GroupingConfig::Read(JSONReadTransfer& reader)
{
    ReadJsonUnsigned(reader, "max_num_in_queue", maxNumInQueue);
    ReadJsonUnsigned(reader, "max_num_in_group", maxNumInGroup);
    ReadJsonUnsigned(reader, "min_wait_num_in_group", minWaitNumInGroup);
    ReadJsonUnsigned(reader, "max_timeout_in_sec", maxTimeout);
    ReadJsonUnsigned(reader, "archived_session_expiry_time_in_sec", archivedSessionExpiry);
    ReadJsonUnsigned(reader, "max_continuous_request", maxContinuousRequest);
    ReadJsonUnsigned(reader, "max_continuous_request_timeout_in_sec", maxContinuousRequestTimeout);
}

void SessionConfig::ResetToDefaults()
{
    resumeTimeout = 1800;
    AssignList(dispatchRetryIntervals, kDefaultDispatchRetryIntervals, sizeof(kDefaultDispatchRetryIntervals) / sizeof(int32_t));
    grouping.ResetToDefaults();
}

void SessionConfig::Read(JSONReadTransfer& reader)
{
    if (const JsonValue* member = FindKey(reader, "resume_timeout_in_sec"))
    {
        const int32_t timeout = ToInt(*member);
        if (timeout != 0)
            resumeTimeout = timeout;
    }
    ReadMergedList(reader, "dispatch_retry_in_sec", dispatchRetryIntervals);
    if (FindKey(reader, "grouping") != nullptr)
        reader.TransferWith("grouping", "GroupingConfig", 0, [&] { grouping.Read(reader); });
}

void ConfigValue::ResetToDefaults()
{
    enabled = true;
    eventsEndpoint = kDefaultEventsEndpoint;
    newEventsEndpoint = kDefaultNewEventsEndpoint;
    configEndpoint = kDefaultConfigEndpoint;
    limitUserTracking = false;
    protocolVersion = -1;
    AssignList(appRunningTimeouts, kDefaultAppRunningTimeouts, sizeof(kDefaultAppRunningTimeouts) / sizeof(int32_t));
    session.ResetToDefaults();
}

void ConfigValue::Read(JSONReadTransfer& reader)
{
    ReadJsonBool(reader, "enabled", enabled);
    ReadJsonBool(reader, "limit_user_tracking", limitUserTracking);
    ReadEndpoint(reader, "config_end_point", configEndpoint);
    ReadEndpoint(reader, "events_end_point", eventsEndpoint);
    ReadEndpoint(reader, "events_new_end_point", newEventsEndpoint);
    ReadJsonInt(reader, "protocol_version", protocolVersion);
    ReadMergedList(reader, "app_running_timeout_in_sec", appRunningTimeouts);
    if (FindKey(reader, "session") != nullptr)
        reader.TransferWith("session", "SessionConfig", 0, [&] { session.Read(reader); });
}

void ConnectConfigHolder::Register(ConfigSectionRegistry& registry)
{
    if (registered)
        return;
    // A refused append (a full entry) leaves nothing to unregister, so the holder stays
    // unregistered and a later Register tries again.
    if (registry.Register(EngineString(kConnectSection), &ConnectConfigHolder::OnConnectSection, this))
        registered = true;
}

void ConnectConfigHolder::Unregister(ConfigSectionRegistry& registry)
{
    if (!registered)
        return;
    registry.Unregister(EngineString(kConnectSection), reinterpret_cast<void*>(&ConnectConfigHolder::OnConnectSection), this);
    registered = false;
}

void ConnectConfigHolder::OnConnectSection(void* holder, const EngineString& section, JSONReadTransfer& reader)
{
    (void)section;
    reader.ClearMemberFound();
    const JsonValue* const root = reader.GetRoot();
    if (root == nullptr || !root->IsObject() || reader.GetCurrentNode() != root)
        return;
    ConfigValue& config = static_cast<ConnectConfigHolder*>(holder)->config;
    // A "connect" that is not an object reads no key (the current node's test).
    reader.TransferWith(kConnectSection, "ConfigValue", 0, [&] { config.Read(reader); });
}
