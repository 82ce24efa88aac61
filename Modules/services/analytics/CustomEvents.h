#pragma once

#include "Modules/web/cloud/ServiceEvent.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <map>

class JSONReadTransfer;

// The "analytics" section of the configuration document: whether analytics may send,
// and the bounds of custom events.
struct AnalyticsConfig
{
    bool enabled = true;
    uint32_t maxNameSize = 100;
    uint32_t maxEventPerHour = 100;
    uint32_t maxNumOfItems = 10;
    uint32_t maxTotalItemsSize = 500;

    // Reads the document root's member of that name, when it is there; a member of the
    // wrong kind becomes false ("enabled") or 0 (a limit), an absent one stays.
    void Read(JSONReadTransfer& reader, const char* sectionName);
};

// The results of every analytics send.
enum AnalyticsResult : int32_t
{
    kAnalyticsOk = 0,
    kAnalyticsNotInitialized = 1,
    kAnalyticsDisabled = 2,
    kAnalyticsTooManyItems = 3,
    kAnalyticsSizeLimitReached = 4,
    kAnalyticsTooManyRequests = 5,
    kAnalyticsInvalidData = 6,
};

// One typed parameter of a custom event.
struct CustomEventParam
{
    enum Kind : int32_t
    {
        kInt32 = 0,
        kUInt32 = 1,
        kInt64 = 2,
        kDouble = 3,
        kBool = 4,
        kString = 5,
    };
    int32_t kind = kInt32;
    union
    {
        int32_t int32Value;
        uint32_t uint32Value;
        uint64_t int64Value;
        double doubleValue;
        bool boolValue;
    };
    EngineString text;
    CustomEventParam() : int64Value(0) {}
};

struct CustomParamNameLess
{
    bool operator()(const EngineString& a, const EngineString& b) const;
};

// A game's own named event ("custom") with its parameters, written in the order they
// were added. A name already present is refused.
class UserCustomEvent : public ServiceEvent
{
public:
    explicit UserCustomEvent(const EngineString& name);

    bool AddInt32(const EngineString& name, int32_t value);
    bool AddUInt32(const EngineString& name, uint32_t value);
    // A negative value is written as its two's complement.
    bool AddInt64(const EngineString& name, int64_t value);
    bool AddDouble(const EngineString& name, double value);
    bool AddBool(const EngineString& name, bool value);
    bool AddString(const EngineString& name, const EngineString& value);

    void Serialize(JSONWriteTransfer& writer) override;
    bool HasTextFields() const override { return true; }
    void WriteTextFields(JsonStreamWriter& writer) override;

    const EngineString& GetEventName() const { return m_EventName; }
    uint64_t GetItemCount() const { return m_ItemCount; }
    // The parameters' names and values as accounted against the size limit.
    uint64_t GetTotalSize() const { return m_TotalSize; }

private:
    bool Add(const EngineString& name, CustomEventParam& param, uint64_t size);

    struct NamedParam
    {
        EngineString name;
        CustomEventParam param;
    };

    EngineString m_EventName;
    // The parameters in the order they were added (the order they are written in),
    // and their names for the duplicate check.
    dynamic_array<NamedParam> m_Params{kMemDefault};
    std::map<EngineString, uint32_t, CustomParamNameLess> m_Names;
    uint64_t m_ItemCount = 0;
    uint64_t m_TotalSize = 0;
};

// The first custom event refused in an hour's window.
class CustomLimitReachedEvent : public ServiceEvent
{
public:
    CustomLimitReachedEvent(uint32_t limit, uint64_t elapsed, uint64_t remaining)
        : ServiceEvent("customLimitReached", 0), limit(limit), elapsed(elapsed), remaining(remaining)
    {
    }
    void Serialize(JSONWriteTransfer& writer) override;

    uint32_t limit;
    uint64_t elapsed;
    uint64_t remaining;
};

// Sent with the first custom event accepted after a window that refused some.
class CustomLimitResumedEvent : public ServiceEvent
{
public:
    explicit CustomLimitResumedEvent(uint32_t dropped) : ServiceEvent("customLimitResumed", 0), dropped(dropped) {}
    void Serialize(JSONWriteTransfer& writer) override;

    uint32_t dropped;
};
