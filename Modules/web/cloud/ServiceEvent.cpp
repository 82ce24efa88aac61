/*
 * Turns service events into single lines of JSON by one of two routes. SerializeServiceEvent asks
 * the event whether it can write its fields as text; if so, the line goes straight into a
 * character buffer, otherwise the event's Serialize fills a document that is then printed. Both
 * routes build the same "type" value and the same wrapping, so a change to one has to be made in
 * the other. The delete report copies a block's results into an event and goes through the same
 * entry point.
 */
#include "Modules/web/cloud/ServiceEvent.h"

#include "Modules/web/cloud/SessionEventBlock.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
// Values added to the writer's tree have to come from its document's allocator. The cast is
// unchecked and relies on the root being the JsonDocument itself.
JsonAllocator& AllocatorOf(JSONWriteTransfer& writer)
{
    return static_cast<JsonDocument&>(writer.GetRoot()).GetAllocator();
}
} // namespace

ServiceEvent::ServiceEvent() : payloadMemberName(kMemString), m_Name(kMemString)
{
}

ServiceEvent::ServiceEvent(const char* name, uint32_t dispatchFlags)
    : payloadMemberName(kMemString), m_Name(kMemString), m_DispatchFlags(dispatchFlags)
{
    m_Name.assign(name != nullptr ? name : "");
}

void ServiceEvent::Serialize(JSONWriteTransfer& writer)
{
    writer.Transfer(ts, "ts");
    if (t_since_start != 0)
        writer.Transfer(t_since_start, "t_since_start");
}

// Has to match ServiceEvent::Serialize in keys, order and the omission of a zero t_since_start, or
// the two routes would give different text.
void ServiceEvent::WriteBaseFields(JsonStreamWriter& writer) const
{
    writer.Key("ts");
    writer.Uint64(ts);
    if (t_since_start != 0)
    {
        writer.Key("t_since_start");
        writer.Uint64(t_since_start);
    }
}

void JsonPayloadEvent::Serialize(JSONWriteTransfer& writer)
{
    JsonValue& payload = m_Payload.GetRoot();
    if (payload.IsObject() && payload.MemberCount() > 0)
    {
        JsonValue& node = *writer.GetCurrentNode();
        if (payloadMemberName.empty())
            node.CopyFrom(payload, AllocatorOf(writer));
        else
            JSONAppendValue(node, payloadMemberName.c_str(), payload, AllocatorOf(writer));
    }
    // Comes after the payload because CopyFrom replaces what the node held, which would include a
    // ts written earlier.
    ServiceEvent::Serialize(writer);
}

DeleteFailedEvent::DeleteFailedEvent() : ServiceEvent("error", 1), path(kMemString), folder(kMemString), files(kMemDynamicArray)
{
    // BuildDeleteFailedReport fills files[0] and files[1] without resizing, so two entries must
    // exist from the start.
    files.resize_initialized(2, true);
}

void DeleteFailedEvent::Serialize(JSONWriteTransfer& writer)
{
    ServiceEvent::Serialize(writer);
    EngineString name("delete_failed");
    writer.Transfer(name, "name");
    writer.TransferWith("custom_params", 0, [&] {
        writer.Transfer(path, "path");
        writer.Transfer(folder, "folder");
        writer.TransferWith("files", 0, [&] {
            writer.SetArrayValue(uint32_t(files.size()));
            for (FileResult& file : files)
            {
                writer.TransferWith("data", 0, [&] {
                    writer.Transfer(file.name, "name");
                    writer.Transfer(file.result, "result");
                    writer.Transfer(file.locked, "locked");
                });
            }
        });
    });
}

namespace
{
// The event's line written straight as text: the same members in the same order as
// the document SerializeServiceEvent builds otherwise (its writer's flags are 0, so no
// 64-bit member is ever written as hex).
void WriteServiceEventText(ServiceEvent& event, EngineString& output, uint32_t version, const char* prefix)
{
    // "<prefix>.<name>.v<version>" (or "<name>.v<version>"), put together by hand: the
    // formatter costs more than the rest of a short event.
    char type[128];
    const char* typeText = event.GetName().c_str();
    // Declared outside the version branch because typeText may point into it until writer.String
    // has read it.
    EngineString longType(kMemString);
    if (version != 0)
    {
        const char* const name = event.GetName().c_str();
        const size_t prefixLength = prefix != nullptr ? strlen(prefix) : 0;
        const size_t nameLength = strlen(name);
        char digits[12];
        size_t digitCount = 0;
        // Digits come out lowest first: 120 is stored as '0', '2', '1', and the copy loop below
        // reads them backwards. A 32-bit value has at most 10 digits, so 12 places are enough.
        for (uint32_t rest = version; rest != 0; rest /= 10)
            digits[digitCount++] = char('0' + rest % 10);
        // Counts the characters without the terminator. Prefix "ab", name "start" and version 3
        // give 2 + 1 + 5 + 2 + 1 = 11, the length of "ab.start.v3".
        const size_t length = (prefix != nullptr ? prefixLength + 1 : 0) + nameLength + 2 + digitCount;
        char* out = type;
        // 127 characters and the terminator just fill the array; from 128 on the string is used
        // instead.
        if (length >= sizeof(type))
        {
            longType.resize(length);
            out = longType.data();
        }
        char* cursor = out;
        // Only null means no prefix. An empty prefix still gives its dot, as in ".start.v3", just
        // as the format string in SerializeServiceEvent does.
        if (prefix != nullptr)
        {
            memcpy(cursor, prefix, prefixLength);
            cursor += prefixLength;
            *cursor++ = '.';
        }
        memcpy(cursor, name, nameLength);
        cursor += nameLength;
        *cursor++ = '.';
        *cursor++ = 'v';
        while (digitCount != 0)
            *cursor++ = digits[--digitCount];
        *cursor = '\0';
        typeText = out;
    }
    dynamic_array<char> text(kMemTempAlloc);
    text.reserve(512);
    {
        JsonStreamWriter writer(text);
        writer.StartObject();
        writer.Key("type");
        writer.String(typeText);
        if (version == 0)
            event.WriteTextFields(writer);
        else
        {
            writer.Key("msg");
            writer.StartObject();
            event.WriteTextFields(writer);
            writer.EndObject();
        }
        writer.EndObject();
    }
    output.assign(text.data(), text.size());
}
} // namespace

void SerializeServiceEvent(ServiceEvent& event, EngineString& output, uint32_t version, const char* prefix)
{
    if (event.HasTextFields())
    {
        WriteServiceEventText(event, output, version, prefix);
        return;
    }
    JSONWriteTransfer writer(0);
    if (version == 0)
    {
        EngineString type(event.GetName().c_str(), event.GetName().size(), kMemString);
        writer.Transfer(type, "type");
        event.Serialize(writer);
    }
    else
    {
        EngineString type = prefix != nullptr ? FormatString("%s.%s.v%u", prefix, event.GetName().c_str(), version)
                                              : FormatString("%s.v%u", event.GetName().c_str(), version);
        writer.Transfer(type, "type");
        writer.TransferWith("msg", 0, [&] { event.Serialize(writer); });
    }
    writer.OutputToString(output);
}

// Reads what SessionEventBlock::DeleteFolder left in deleteResults, so that call has to come
// first. A result of 1 means the file is gone, 0 that it is still there; locked is 1 when it was
// found locked after the first failed delete.
void BuildDeleteFailedReport(const SessionEventBlock& block, EngineString& output)
{
    DeleteFailedEvent event;
    event.path = block.archiveRoot;
    event.folder = block.folderName;
    event.files[0].name = "e";
    event.files[0].result = block.deleteResults[SessionEventBlock::kEventsDeleted];
    event.files[0].locked = block.deleteResults[SessionEventBlock::kEventsLocked];
    event.files[1].name = "s";
    event.files[1].result = block.deleteResults[SessionEventBlock::kHeaderDeleted];
    event.files[1].locked = block.deleteResults[SessionEventBlock::kHeaderLocked];
    SerializeServiceEvent(event, output, 0, nullptr);
}
