// The native side of QuarnEngine.Analytics.CustomEventData and QuarnAnalyticsHandler.
// A CustomEventData owns the UserCustomEvent in its first field; a handler holds one
// reference on the analytics service there. Raising never returns and skips C++
// destructors, so every argument check comes before a string is converted.
#include "Modules/services/analytics/AnalyticsBindings.h"

#include "Modules/services/analytics/AnalyticsManager.h"
#include "Modules/services/analytics/CustomEvents.h"
#include "Modules/services/connect/ConnectClient.h"
#include "Modules/web/cloud/CloudServiceHandler.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/memory/Allocation.h"

namespace
{
using binding::ManagedBool;

// The raise passes this text as a "%s" argument, so it is not itself read as a format. The Add
// calls share it through LiveEvent; SendCustomEvent has a text of its own.
constexpr const char* kDestroyedEvent = "UserCustomEvent has already been destroyed";

// Null once InternalDestroy has cleared the wrapper's field. The caller decides what that means:
// LiveEvent and SendCustomEvent raise, InternalDestroy just returns.
UserCustomEvent* EventOrNull(ManagedObjectPtr self)
{
    return binding::NativeOrNull<UserCustomEvent>(self);
}

// The pointer is borrowed: no reference is added here, and the one the handler took in
// InternalCreate keeps the service alive. Null when InternalCreate found no service or
// InternalDestroy has run.
AnalyticsService* ServiceOrNull(ManagedObjectPtr self)
{
    return binding::NativeOrNull<AnalyticsService>(self);
}

// The event of an Add call, or the managed exception when it is gone (before any
// string is converted).
UserCustomEvent& LiveEvent(ManagedObjectPtr self)
{
    UserCustomEvent* event = EventOrNull(self);
    // The raise does not come back, so the dereference below is reached only with an event.
    if (event == nullptr)
        scripting::RaiseNullReferenceException("%s", kDestroyedEvent);
    return *event;
}

namespace CustomEventDataCalls
{
// The wrapper becomes the owner of the new event. It should hold none when this is called, because
// the field is overwritten without a look at its old content.
void InternalCreate(ManagedObjectPtr self, ManagedStringPtr name)
{
    const EngineString text = scripting::ConvertStringToUTF8(name);
    // The memory label has to match the one InternalDestroy gives to QuarnDelete.
    scripting::SetWrapperNativePointer(self, QUARN_NEW(UserCustomEvent, kMemDefault)(text));
}

// A second call finds the cleared field and does nothing.
void InternalDestroy(ManagedObjectPtr self)
{
    UserCustomEvent* event = EventOrNull(self);
    if (event == nullptr)
        return;
    // Cleared before the delete, so the wrapper does not keep a pointer to freed memory: an Add
    // call after this raises the managed exception instead of writing into a dead event.
    scripting::SetWrapperNativePointer(self, nullptr);
    QuarnDelete(event, kMemDefault);
}

ManagedBool AddString(ManagedObjectPtr self, ManagedStringPtr key, ManagedStringPtr value)
{
    // This has to stay ahead of the conversions below. Were the event looked up after them, the
    // raise would skip the destructors of the converted strings and their memory would be lost.
    UserCustomEvent& event = LiveEvent(self);
    return event.AddString(scripting::ConvertStringToUTF8(key), scripting::ConvertStringToUTF8(value));
}

ManagedBool AddBool(ManagedObjectPtr self, ManagedStringPtr key, ManagedBool value)
{
    UserCustomEvent& event = LiveEvent(self);
    // Any nonzero managed value counts as true, so 2 is recorded just like 1.
    return event.AddBool(scripting::ConvertStringToUTF8(key), value != 0);
}

// The narrow integer kinds are one signed 32-bit parameter, widened by their sign.
template<class Narrow>
ManagedBool AddNarrow(ManagedObjectPtr self, ManagedStringPtr key, Narrow value)
{
    UserCustomEvent& event = LiveEvent(self);
    // The cast follows the type of Narrow: an int8_t of -1 stays -1, while a uint8_t of 255 stays
    // 255 and a uint16_t of 65535 stays 65535. Each of the types used below fits in 32 signed
    // bits, so no value changes.
    return event.AddInt32(scripting::ConvertStringToUTF8(key), int32_t(value));
}

// A character is recorded as its UTF-16 code number and not as text: 'A' goes in as 65.
ManagedBool AddChar(ManagedObjectPtr self, ManagedStringPtr key, uint16_t value)
{
    return AddNarrow(self, key, value);
}

ManagedBool AddByte(ManagedObjectPtr self, ManagedStringPtr key, uint8_t value)
{
    return AddNarrow(self, key, value);
}

// The signed parameter type matters: the byte 0xFF is -1 here, but 255 in AddByte.
ManagedBool AddSByte(ManagedObjectPtr self, ManagedStringPtr key, int8_t value)
{
    return AddNarrow(self, key, value);
}

ManagedBool AddInt16(ManagedObjectPtr self, ManagedStringPtr key, int16_t value)
{
    return AddNarrow(self, key, value);
}

ManagedBool AddUInt16(ManagedObjectPtr self, ManagedStringPtr key, uint16_t value)
{
    return AddNarrow(self, key, value);
}

// Already the full width, so the cast in AddNarrow changes nothing.
ManagedBool AddInt32(ManagedObjectPtr self, ManagedStringPtr key, int32_t value)
{
    return AddNarrow(self, key, value);
}

// Not sent through AddNarrow, because the upper half of the range does not fit a signed 32-bit
// value: 3000000000 would turn into -1294967296.
ManagedBool AddUInt32(ManagedObjectPtr self, ManagedStringPtr key, uint32_t value)
{
    UserCustomEvent& event = LiveEvent(self);
    return event.AddUInt32(scripting::ConvertStringToUTF8(key), value);
}

ManagedBool AddInt64(ManagedObjectPtr self, ManagedStringPtr key, int64_t value)
{
    UserCustomEvent& event = LiveEvent(self);
    return event.AddInt64(scripting::ConvertStringToUTF8(key), value);
}

// One 64-bit parameter kind serves both signs.
ManagedBool AddUInt64(ManagedObjectPtr self, ManagedStringPtr key, uint64_t value)
{
    UserCustomEvent& event = LiveEvent(self);
    // The cast keeps the 64 bits. Values up to 9223372036854775807 stay as they are; a larger one
    // is handed over as a negative number, the highest as -1.
    return event.AddInt64(scripting::ConvertStringToUTF8(key), int64_t(value));
}

ManagedBool AddDouble(ManagedObjectPtr self, ManagedStringPtr key, double value)
{
    UserCustomEvent& event = LiveEvent(self);
    return event.AddDouble(scripting::ConvertStringToUTF8(key), value);
}

// The name is used twice, as text and as the function, so a function here must be called exactly
// what the managed method is called: AddBool gives
// "QuarnEngine.Analytics.CustomEventData::AddBool".
#define QUARN_EVENT_CALL(name) {"QuarnEngine.Analytics.CustomEventData::" #name, binding::Fn(name)}
// A call added above is not bound until it also has an entry here.
const binding::InternalCallEntry kCalls[] = {
    QUARN_EVENT_CALL(InternalCreate),
    QUARN_EVENT_CALL(InternalDestroy),
    QUARN_EVENT_CALL(AddString),
    QUARN_EVENT_CALL(AddBool),
    QUARN_EVENT_CALL(AddChar),
    QUARN_EVENT_CALL(AddByte),
    QUARN_EVENT_CALL(AddSByte),
    QUARN_EVENT_CALL(AddInt16),
    QUARN_EVENT_CALL(AddUInt16),
    QUARN_EVENT_CALL(AddInt32),
    QUARN_EVENT_CALL(AddUInt32),
    QUARN_EVENT_CALL(AddInt64),
    QUARN_EVENT_CALL(AddUInt64),
    QUARN_EVENT_CALL(AddDouble),
};
#undef QUARN_EVENT_CALL
} // namespace CustomEventDataCalls

namespace AnalyticsHandlerCalls
{
// Without a manager or a service the wrapper's field is left alone. Construction raises nothing in
// that case; the later calls answer false or kAnalyticsNotInitialized instead.
void InternalCreate(ManagedObjectPtr self)
{
    QuarnAnalyticsManager* manager = GetAnalyticsManagerOrNull();
    AnalyticsService* service = manager != nullptr ? manager->GetOrCreateService() : nullptr;
    if (service == nullptr)
        return;
    // The wrapper's own reference, taken before the pointer is stored and given back by
    // InternalDestroy.
    service->AddRef();
    scripting::SetWrapperNativePointer(self, service);
}

void InternalDestroy(ManagedObjectPtr self)
{
    AnalyticsService* service = ServiceOrNull(self);
    if (service == nullptr)
        return;
    // The field is cleared first, so a repeated call cannot release the same reference twice.
    // Unlike an event, the service is released and not deleted, since others may hold references
    // too.
    scripting::SetWrapperNativePointer(self, nullptr);
    service->Release();
}

// A handler without a service reads as disabled.
ManagedBool GetEnabled(ManagedObjectPtr self)
{
    AnalyticsService* service = ServiceOrNull(self);
    return service != nullptr && service->IsEnabled();
}

// Without a service the value is dropped, not kept for later.
void SetEnabled(ManagedObjectPtr self, ManagedBool value)
{
    if (AnalyticsService* service = ServiceOrNull(self))
        service->SetEnabled(value != 0);
}

// This and the other start-up, tracking and device statistics calls take no handler: they are
// static on the managed side and go to the process-wide connect client, so they work without any
// analytics service.
ManagedBool GetInitializeOnStartup()
{
    ConnectClient* client = GetConnectClient();
    return client != nullptr && client->GetInitializeOnStartup();
}

// With no client the value is lost, and a later read still answers false.
void SetInitializeOnStartup(ManagedBool value)
{
    if (ConnectClient* client = GetConnectClient())
        client->SetInitializeOnStartup(value != 0);
}

ManagedBool GetLimitUserTracking()
{
    ConnectClient* client = GetConnectClient();
    // False also stands for "no client", so it does not by itself show that a client has the limit
    // switched off.
    return client != nullptr && client->IsUserTrackingLimited();
}

void SetLimitUserTracking(ManagedBool value)
{
    if (ConnectClient* client = GetConnectClient())
        client->SetLimitUserTracking(value != 0);
}

ManagedBool GetDeviceStatsEnabled()
{
    ConnectClient* client = GetConnectClient();
    return client != nullptr && client->IsDeviceStatsEnabled();
}

void SetDeviceStatsEnabled(ManagedBool value)
{
    if (ConnectClient* client = GetConnectClient())
        client->SetDeviceStatsEnabled(value != 0);
}

// The service's own result code is passed on unchanged.
int32_t ResumeInitialization(ManagedObjectPtr self)
{
    AnalyticsService* service = ServiceOrNull(self);
    return service != nullptr ? service->ResumeInitialization() : kAnalyticsNotInitialized;
}

int32_t FlushEvents(ManagedObjectPtr self)
{
    AnalyticsService* service = ServiceOrNull(self);
    // The handler is reached in three steps, service to client to cloud handler, and a null at one
    // step carries through to the last test.
    ConnectClient* client = service != nullptr ? service->GetClient() : nullptr;
    CloudServiceHandler* handler = client != nullptr ? client->GetHandler() : nullptr;
    // The && binds before the ?:, so a missing handler and a flush that returns false both give
    // kAnalyticsNotInitialized; the caller cannot tell them apart.
    return handler != nullptr && handler->FlushEvents() ? kAnalyticsOk : kAnalyticsNotInitialized;
}

// The number is not range-checked here; the service gets it as the script gave it and its result
// code is returned.
int32_t SetUserGender(ManagedObjectPtr self, int32_t gender)
{
    AnalyticsService* service = ServiceOrNull(self);
    return service != nullptr ? service->SetUserGender(gender) : kAnalyticsNotInitialized;
}

int32_t SetUserBirthYear(ManagedObjectPtr self, int32_t year)
{
    AnalyticsService* service = ServiceOrNull(self);
    return service != nullptr ? service->SetUserBirthYear(year) : kAnalyticsNotInitialized;
}

int32_t SendCustomEvent(ManagedObjectPtr self, ManagedObjectPtr eventData)
{
    // The event is examined before the service, so a null or destroyed event raises even when
    // there is no service to send it. The wrapper still owns the event after the call.
    UserCustomEvent* event = EventOrNull(eventData);
    if (event == nullptr)
        scripting::RaiseNullReferenceException("UserCustomEvent is null");
    AnalyticsService* service = ServiceOrNull(self);
    return service != nullptr ? service->SendCustomEvent(*event) : kAnalyticsNotInitialized;
}

int32_t SetUserId(ManagedObjectPtr self, ManagedStringPtr userId)
{
    // Raised ahead of the service lookup: a null id is an exception with or without a service. The
    // string is converted only once a service is found.
    if (userId == nullptr)
        scripting::RaiseNullReferenceException("userId is null");
    AnalyticsService* service = ServiceOrNull(self);
    return service != nullptr ? service->SetUserId(scripting::ConvertStringToUTF8(userId)) : kAnalyticsNotInitialized;
}

int32_t SendCustomEventName(ManagedObjectPtr self, ManagedStringPtr name)
{
    // Same order as in SetUserId: the argument first, then the service, then the conversion.
    if (name == nullptr)
        scripting::RaiseNullReferenceException("customEventName is null");
    AnalyticsService* service = ServiceOrNull(self);
    return service != nullptr ? service->SendCustomEventName(scripting::ConvertStringToUTF8(name)) : kAnalyticsNotInitialized;
}

// The product is examined before the currency, and both before the service.
void CheckTransactionArguments(ManagedStringPtr productId, ManagedStringPtr currency)
{
    // With both arguments null the exception names productId.
    if (productId == nullptr)
        scripting::RaiseNullReferenceException("productId is null");
    if (currency == nullptr)
        scripting::RaiseNullReferenceException("currency is null");
}

int32_t Transaction(ManagedObjectPtr self, ManagedStringPtr productId, double amount, ManagedStringPtr currency)
{
    // No native string exists yet at this point, so a raise leaves nothing behind.
    CheckTransactionArguments(productId, currency);
    AnalyticsService* service = ServiceOrNull(self);
    if (service == nullptr)
        return kAnalyticsNotInitialized;
    return service->Transaction(scripting::ConvertStringToUTF8(productId), amount, scripting::ConvertStringToUTF8(currency));
}

int32_t InternalTransaction(ManagedObjectPtr self, ManagedStringPtr productId, double amount, ManagedStringPtr currency,
    ManagedStringPtr receiptPurchaseData, ManagedStringPtr signature, ManagedBool usingIAPService)
{
    // Only the product and the currency are required to be non-null; the receipt and the signature
    // go straight to the conversion below.
    CheckTransactionArguments(productId, currency);
    AnalyticsService* service = ServiceOrNull(self);
    if (service == nullptr)
        return kAnalyticsNotInitialized;
    return service->Transaction(scripting::ConvertStringToUTF8(productId), amount, scripting::ConvertStringToUTF8(currency),
        scripting::ConvertStringToUTF8(receiptPurchaseData), scripting::ConvertStringToUTF8(signature), usingIAPService != 0);
}

// The managed name is given separately because property accessors are named differently from the
// functions here: "get_enabled" is bound to GetEnabled. Neighbouring literals join into one name.
#define QUARN_HANDLER_CALL(method, function) {"QuarnEngine.Analytics.QuarnAnalyticsHandler::" method, binding::Fn(function)}
const binding::InternalCallEntry kCalls[] = {
    QUARN_HANDLER_CALL("InternalCreate", InternalCreate),
    QUARN_HANDLER_CALL("InternalDestroy", InternalDestroy),
    QUARN_HANDLER_CALL("get_enabled", GetEnabled),
    QUARN_HANDLER_CALL("set_enabled", SetEnabled),
    QUARN_HANDLER_CALL("get_initializeOnStartup", GetInitializeOnStartup),
    QUARN_HANDLER_CALL("set_initializeOnStartup", SetInitializeOnStartup),
    QUARN_HANDLER_CALL("get_limitUserTracking", GetLimitUserTracking),
    QUARN_HANDLER_CALL("set_limitUserTracking", SetLimitUserTracking),
    QUARN_HANDLER_CALL("get_deviceStatsEnabled", GetDeviceStatsEnabled),
    QUARN_HANDLER_CALL("set_deviceStatsEnabled", SetDeviceStatsEnabled),
    QUARN_HANDLER_CALL("ResumeInitialization", ResumeInitialization),
    QUARN_HANDLER_CALL("FlushEvents", FlushEvents),
    QUARN_HANDLER_CALL("SetUserGender", SetUserGender),
    QUARN_HANDLER_CALL("SetUserBirthYear", SetUserBirthYear),
    QUARN_HANDLER_CALL("SendCustomEvent", SendCustomEvent),
    QUARN_HANDLER_CALL("SetUserId", SetUserId),
    QUARN_HANDLER_CALL("SendCustomEventName", SendCustomEventName),
    QUARN_HANDLER_CALL("Transaction", Transaction),
    QUARN_HANDLER_CALL("InternalTransaction", InternalTransaction),
};
#undef QUARN_HANDLER_CALL
} // namespace AnalyticsHandlerCalls
} // namespace

void RegisterAnalyticsBindings()
{
    // Both tables are called kCalls; the namespace in front picks the right one.
    binding::RegisterTable(CustomEventDataCalls::kCalls);
    binding::RegisterTable(AnalyticsHandlerCalls::kCalls);
}
