/*
 * Reads the limits for custom events, collects their typed parameters and writes them as JSON.
 * Each typed Add method wraps its value and passes it to Add, which refuses duplicates and keeps
 * the running item count and size that AnalyticsService compares with the limits. Two writers then
 * walk the same parameter list, one for the transfer interface and one for the stream writer. The
 * limit notices at the end are made by the service's hourly check.
 */
#include "Modules/services/analytics/CustomEvents.h"

#include "Modules/services/connect/ConnectConfig.h"
#include "Runtime/serialization/json/JSONTransfer.h"

#include <algorithm>
#include <cstring>

// Fields are overwritten in place, so a value absent from a later document keeps what the previous
// one set, not the default: after a max_name_size of 50, a document without it leaves 50. The
// limits sit under events and custom_event inside the section, while enabled sits directly in it.
void AnalyticsConfig::Read(JSONReadTransfer& reader, const char* sectionName)
{
    reader.TransferWith(sectionName, "ConfigValue", 0, [&] {
        ReadJsonBool(reader, "enabled", enabled);
        reader.TransferWith("events", "EventsConfig", 0, [&] {
            reader.TransferWith("custom_event", "CustomEventConfig", 0, [&] {
                ReadJsonUnsigned(reader, "max_name_size", maxNameSize);
                ReadJsonUnsigned(reader, "max_event_per_hour", maxEventPerHour);
                ReadJsonUnsigned(reader, "max_num_of_items", maxNumOfItems);
                ReadJsonUnsigned(reader, "max_total_items_size", maxTotalItemsSize);
            });
        });
    });
}

// Orders by bytes, and a name that is a prefix of another comes first: "level" sorts before
// "level_num". Case counts, so "Score" and "score" are two different parameters.
bool CustomParamNameLess::operator()(const EngineString& a, const EngineString& b) const
{
    const int order = memcmp(a.c_str(), b.c_str(), std::min(a.size(), b.size()));
    return order != 0 ? order < 0 : a.size() < b.size();
}

UserCustomEvent::UserCustomEvent(const EngineString& name) : ServiceEvent("custom", 0), m_EventName(name)
{
}

// Reached by all the typed Add methods. The name is tried in the map first, so a duplicate returns
// false with the list, count and size untouched. The number stored with the name is its index in
// m_Params, which holds only because the push follows the emplace.
bool UserCustomEvent::Add(const EngineString& name, CustomEventParam& param, uint64_t size)
{
    if (!m_Names.emplace(name, uint32_t(m_Params.size())).second)
        return false;
    // The name counts as well as the value: AddInt32 with "level_num" adds 9 + 4 = 13. The event's
    // own name isn't included; it has a separate limit.
    m_TotalSize += name.size() + size;
    ++m_ItemCount;
    m_Params.push_back(NamedParam{name, param});
    return true;
}

bool UserCustomEvent::AddInt32(const EngineString& name, int32_t value)
{
    CustomEventParam param;
    param.kind = CustomEventParam::kInt32;
    param.int32Value = value;
    // The size is the value's binary width, not its printed length, so 5 and -2000000000 both
    // count as 4.
    return Add(name, param, 4);
}

bool UserCustomEvent::AddUInt32(const EngineString& name, uint32_t value)
{
    CustomEventParam param;
    param.kind = CustomEventParam::kUInt32;
    param.uint32Value = value;
    return Add(name, param, 4);
}

bool UserCustomEvent::AddInt64(const EngineString& name, int64_t value)
{
    CustomEventParam param;
    param.kind = CustomEventParam::kInt64;
    // Kept in an unsigned member, so -1 is stored and written as 18446744073709551615.
    param.int64Value = uint64_t(value);
    return Add(name, param, 8);
}

bool UserCustomEvent::AddDouble(const EngineString& name, double value)
{
    CustomEventParam param;
    param.kind = CustomEventParam::kDouble;
    param.doubleValue = value;
    return Add(name, param, 8);
}

bool UserCustomEvent::AddBool(const EngineString& name, bool value)
{
    CustomEventParam param;
    param.kind = CustomEventParam::kBool;
    param.boolValue = value;
    return Add(name, param, 1);
}

bool UserCustomEvent::AddString(const EngineString& name, const EngineString& value)
{
    CustomEventParam param;
    param.kind = CustomEventParam::kString;
    // Text lives outside the union, because EngineString can't share storage with the plain values
    // there. It counts by its length, so an empty value adds just the name's size.
    param.text = value;
    return Add(name, param, value.size());
}

// Must stay in step with WriteTextFields: same keys, same order, same type for each kind. An event
// without parameters has no custom_params member in either.
void UserCustomEvent::Serialize(JSONWriteTransfer& writer)
{
    ServiceEvent::Serialize(writer);
    writer.Transfer(m_EventName, "name");
    if (m_Params.empty())
        return;
    writer.TransferWith("custom_params", 0, [&] {
        for (NamedParam& entry : m_Params)
        {
            CustomEventParam& param = entry.param;
            const char* const name = entry.name.c_str();
            switch (param.kind)
            {
            case CustomEventParam::kInt32:
                writer.Transfer(param.int32Value, name);
                break;
            case CustomEventParam::kUInt32:
                writer.Transfer(param.uint32Value, name);
                break;
            case CustomEventParam::kInt64:
                writer.Transfer(param.int64Value, name);
                break;
            case CustomEventParam::kDouble:
                writer.Transfer(param.doubleValue, name);
                break;
            case CustomEventParam::kBool:
                writer.Transfer(param.boolValue, name);
                break;
            // Takes kString and any kind without a case of its own, so a new kind needs a case in
            // both switches or its empty text is written.
            default:
                writer.Transfer(param.text, name);
                break;
            }
        }
    });
}

// Writes the same content as Serialize, but straight to the stream writer, so the object has to be
// opened and closed by hand; the early return comes before the opening to keep the two paired.
void UserCustomEvent::WriteTextFields(JsonStreamWriter& writer)
{
    WriteBaseFields(writer);
    writer.Key("name");
    writer.String(m_EventName.c_str());
    if (m_Params.empty())
        return;
    writer.Key("custom_params");
    writer.StartObject();
    for (const NamedParam& entry : m_Params)
    {
        const CustomEventParam& param = entry.param;
        writer.Key(entry.name.c_str());
        switch (param.kind)
        {
        case CustomEventParam::kInt32:
            writer.Int(param.int32Value);
            break;
        case CustomEventParam::kUInt32:
            writer.Uint(param.uint32Value);
            break;
        case CustomEventParam::kInt64:
            writer.Uint64(param.int64Value);
            break;
        case CustomEventParam::kDouble:
            writer.Double(param.doubleValue);
            break;
        case CustomEventParam::kBool:
            writer.Bool(param.boolValue);
            break;
        default:
            writer.String(param.text.c_str());
            break;
        }
    }
    writer.EndObject();
}

// The two times add up to 3600000 as CheckHourlyLimit fills them: 600000 elapsed goes with 3000000
// left.
void CustomLimitReachedEvent::Serialize(JSONWriteTransfer& writer)
{
    ServiceEvent::Serialize(writer);
    writer.Transfer(limit, "limit");
    // The elapsed time goes under "time_remaining_in_msec", the time left under
    // "limit_reached_in_msec": the collector reads them so.
    writer.Transfer(elapsed, "time_remaining_in_msec");
    writer.Transfer(remaining, "limit_reached_in_msec");
}

void CustomLimitResumedEvent::Serialize(JSONWriteTransfer& writer)
{
    ServiceEvent::Serialize(writer);
    // The count covers the refusals since the last such notice; the service sets its counter back
    // to 0 right after queueing this event.
    writer.Transfer(dropped, "dropped_events");
}
