// The native side of QuarnEngineInternal.Input.NativeInputSystem: every call forwards
// to the native input system. Main thread only, as every script call.
#include "Modules/InputSystem/generated/NativeInputSystemBindings.h"

#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/services/TimeManager.h"

namespace
{
namespace NativeInputSystemCalls
{
// Gives scripts the origin of the native clock, or 0 while no time manager exists.
double get_zeroEventTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRealtimeOrigin() : 0.0;
}

void set_hasDeviceDiscoveredCallback(bool value)
{
    NativeInputSystem::SetHasDeviceDiscoveredCallback(value);
}

// Hands over a raw record that carries its own size; the native queue drops sizes it does not
// accept, such as 7 or 300 bytes.
void SendInput(const void* inputEvent)
{
    NativeInputSystem::QueueEvent(inputEvent);
}

int32_t SendOutput(int32_t deviceId, int32_t type, int32_t sizeInBytes, void* data)
{
    // The script passes the size before the data and the native call takes them the other way
    // round, so the swap here is needed.
    return NativeInputSystem::SendOutput(deviceId, type, data, sizeInBytes);
}

void SendEvents()
{
    NativeInputSystem::SendEvents();
}

// Reaches the same notification as the player-loop stages, so a script can trigger an update
// outside the loop.
void Update(int32_t updateType)
{
    NativeInputSystem::NotifyUpdate(updateType);
}

ManagedStringPtr GetControlConfiguration(int32_t deviceId, int32_t controlIndex)
{
    EngineString text;
    // A device or control without a configuration gives the script null, which it can tell from an
    // empty string.
    if (!NativeInputSystem::GetControlConfiguration(deviceId, controlIndex, text))
        return nullptr;
    return binding::ReturnString(text);
}

void SetPollingFrequencyInternal(float hz)
{
    NativeInputSystem::SetPollingFrequency(hz);
}

int32_t ReportNewInputDevice(ManagedStringPtr descriptor)
{
    // Returns the new device's id. No native device object is passed, so such a device has no
    // configuration or output to offer.
    return NativeInputSystem::ReportNewDevice(scripting::ConvertStringToUTF8(descriptor), nullptr);
}

void ReportInputDeviceDisconnect(int32_t deviceId)
{
    NativeInputSystem::QueueDeviceDisconnectEvent(deviceId, -1.0);
}

void ReportInputDeviceReconnect(int32_t deviceId)
{
    NativeInputSystem::QueueDeviceConnectEvent(deviceId, -1.0);
}

// Takes both the managed name and the function's address from one word, so each function here must
// be spelled exactly like its managed method, including the get_ and set_ prefixes of properties.
#define QUARN_NATIVE_INPUT_CALL(name) {"QuarnEngineInternal.Input.NativeInputSystem::" #name, binding::Fn(name)}
const binding::InternalCallEntry kNativeInputSystemCalls[] = {
    QUARN_NATIVE_INPUT_CALL(get_zeroEventTime),
    QUARN_NATIVE_INPUT_CALL(set_hasDeviceDiscoveredCallback),
    QUARN_NATIVE_INPUT_CALL(SendInput),
    QUARN_NATIVE_INPUT_CALL(SendOutput),
    QUARN_NATIVE_INPUT_CALL(SendEvents),
    QUARN_NATIVE_INPUT_CALL(Update),
    QUARN_NATIVE_INPUT_CALL(GetControlConfiguration),
    QUARN_NATIVE_INPUT_CALL(SetPollingFrequencyInternal),
    QUARN_NATIVE_INPUT_CALL(ReportNewInputDevice),
    QUARN_NATIVE_INPUT_CALL(ReportInputDeviceDisconnect),
    QUARN_NATIVE_INPUT_CALL(ReportInputDeviceReconnect),
};
#undef QUARN_NATIVE_INPUT_CALL
} // namespace NativeInputSystemCalls
} // namespace

void RegisterNativeInputSystemBindings()
{
    binding::RegisterTable(NativeInputSystemCalls::kNativeInputSystemCalls);
}
