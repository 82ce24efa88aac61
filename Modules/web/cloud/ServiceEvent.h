#pragma once

#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class SessionEventBlock;

// One event of the connected services. The producer fills its fields and ts, then
// SerializeServiceEvent turns it into one line of compact JSON: "type" (and, with a
// version, "msg") around what the event's Serialize writes.
class ServiceEvent
{
public:
    // Dispatch flags: bit 0 closes the event's block after it, bit 1 saves the block
    // at once.
    ServiceEvent();
    ServiceEvent(const char* name, uint32_t dispatchFlags);
    virtual ~ServiceEvent() = default;
    ServiceEvent(const ServiceEvent&) = delete;
    ServiceEvent& operator=(const ServiceEvent&) = delete;

    // Appends "ts" and, when not 0, "t_since_start" to the writer's current node; as
    // hex strings of their memory bytes when the writer's current flags ask for it.
    virtual void Serialize(JSONWriteTransfer& writer);
    // Events whose fields are known ahead can also write them straight as text, the
    // same text Serialize gives (SerializeServiceEvent then builds no document): such
    // an event answers true and writes "ts", "t_since_start" (WriteBaseFields) and its
    // own members in Serialize's order.
    virtual bool HasTextFields() const { return false; }
    virtual void WriteTextFields(JsonStreamWriter& writer) { (void)writer; }
    void WriteBaseFields(JsonStreamWriter& writer) const;

    const EngineString& GetName() const { return m_Name; }
    uint32_t GetDispatchFlags() const { return m_DispatchFlags; }
    uint64_t ts = 0;
    uint64_t t_since_start = 0;
    // The member a JSON payload event nests its payload under (empty: none).
    EngineString payloadMemberName;

protected:
    EngineString m_Name;
    uint32_t m_DispatchFlags = 0;
};

// An event whose fields were built beforehand in a JSON document of its own.
class JsonPayloadEvent : public ServiceEvent
{
public:
    JsonPayloadEvent(const char* name, uint32_t dispatchFlags) : ServiceEvent(name, dispatchFlags) {}

    // The producer writes the event's fields through the payload's ordinary calls.
    JSONWriteTransfer& GetPayload() { return m_Payload; }

    // With members: an empty member name makes the payload's object the current node
    // (a copy); otherwise the object moves out under that name, so it is written once.
    void Serialize(JSONWriteTransfer& writer) override;

private:
    JSONWriteTransfer m_Payload{0};
};

// The "error" event that reports a block folder the archive could not delete.
class DeleteFailedEvent : public ServiceEvent
{
public:
    struct FileResult
    {
        EngineString name;
        int32_t result = 0;
        int32_t locked = 0;
    };

    DeleteFailedEvent();
    void Serialize(JSONWriteTransfer& writer) override;

    EngineString path;
    EngineString folder;
    dynamic_array<FileResult> files;
};

// The event's text into output (replacing it). Version 0: {"type":name, fields...};
// else {"type":"prefix.name.vN" (or "name.vN" without a prefix), "msg":{fields...}}.
void SerializeServiceEvent(ServiceEvent& event, EngineString& output, uint32_t version, const char* prefix);

// The delete_failed report of a block whose folder the archive could not delete.
void BuildDeleteFailedReport(const SessionEventBlock& block, EngineString& output);
