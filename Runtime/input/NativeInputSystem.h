#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// The native side of the managed input system: producers on any thread (the SDL
// device back end, the mouse and keyboard back ends, XR devices, scripts) queue typed
// binary event records and report devices; at fixed points of the player loop the
// main thread hands the device descriptions and the batch of records to managed code.
//
// Records are little-endian and begin with a 20-byte header: the type (a four-character
// code as the value of the character constant, 'DCON' is 0x44434F4E), the size of the
// whole record (8 to 256), the device id and the time (a double, seconds since start-up,
// not aligned).
//
// Records queued on the main thread go straight into the batch; records from other
// threads pass through a 4096-byte lock-free ring that the main thread drains at each
// flush. The device registry is guarded by a readers-writer lock whose only writer is
// ReportNewDevice; managed code is never called under it.

constexpr uint32_t NativeInputFourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

enum : uint32_t
{
    kNativeInputDeviceConnect = NativeInputFourCC("DCON"),
    kNativeInputDeviceDisconnect = NativeInputFourCC("DDIS"),
    kNativeInputGenericControl = NativeInputFourCC("GENR"),
    kNativeInputKeyDown = NativeInputFourCC("KEYD"),
    kNativeInputKeyUp = NativeInputFourCC("KEYU"),
    kNativeInputText = NativeInputFourCC("TEXT"),
    kNativeInputClick = NativeInputFourCC("CLIK"),
    kNativeInputPointerMove = NativeInputFourCC("PTRM"),
    kNativeInputTracking = NativeInputFourCC("TRCK"),
};

constexpr uint32_t kNativeInputHeaderSize = 20;
constexpr uint32_t kNativeInputMinRecordSize = 8;
constexpr uint32_t kNativeInputMaxRecordSize = 256;
constexpr int32_t kNativeInputRingSize = 4096;

// The update types NotifyUpdate hands to managed code, by the point of the frame.
enum NativeInputUpdateType : int32_t
{
    kNativeInputUpdateFixedEnd = 0,
    kNativeInputUpdateFixedStart = 1,
    kNativeInputUpdateBeforeFixed = 2,
    kNativeInputUpdateDynamic = 3,
    kNativeInputUpdateBeforeRenderStart = 4,
    kNativeInputUpdateBeforeRender = 5,
};

// The optional native object behind a reported device (the SDL controllers implement it).
class NativeInputDevice
{
public:
    virtual ~NativeInputDevice() = default;
    virtual bool GetMappingText(EngineString& text) = 0;
    virtual bool SetMappingFromJson(const char* json) = 0;
    // The control's configuration text; false when the device has none for it.
    virtual bool GetControlConfiguration(int32_t control, EngineString& text) = 0;
    // Output to the device (rumble and the like); the device's answer.
    virtual int32_t SendOutput(int32_t type, const void* data, int32_t size) = 0;
};

// The three managed notifications, each null while its managed method does not
// resolve. The managed side (a module above this layer) installs a provider that
// creates and resolves the record on first need; all of them run on the main thread.
struct NativeInputNotifications
{
    void (*deviceDiscovered)(int32_t id, const EngineString& description) = nullptr;
    void (*events)(int32_t count, const void* firstRecord) = nullptr;
    void (*update)(int32_t type) = nullptr;
};
typedef const NativeInputNotifications* (*NativeInputNotificationProvider)();
void SetNativeInputNotificationProvider(NativeInputNotificationProvider provider);

// Time source of records queued with a negative time: seconds since start-up. Tests
// install a clock of their own; null restores the start-up clock.
typedef double (*NativeInputClock)();
void SetNativeInputClock(NativeInputClock clock);

namespace NativeInputSystem
{
// Creates and destroys the process's state (run-time start-up and clean-up do it; tests
// may call them again for a fresh state). Queueing without a state drops the record.
void Initialize();
void Cleanup();
bool IsInitialized();

// A new device id (ids start at 1 and are never reused); the description waits for
// the next flush of discoveries. A non-null device object serves SendOutput and
// GetControlConfiguration for the id; it must outlive the state. Any thread.
int32_t ReportNewDevice(const EngineString& description, NativeInputDevice* device);

// The time records are stamped with: seconds since start-up (or the installed clock).
double GetCurrentTime();

// Builders of the native records (a negative time means now). Any thread.
void QueueDeviceConnectEvent(int32_t device, double time);
void QueueDeviceDisconnectEvent(int32_t device, double time);
void QueueControlEvent(uint32_t type, int32_t device, int32_t control, int32_t raw, double time, double value);
void QueueIntegerEvent(uint32_t type, int32_t device, int32_t value, double time);
void QueueClickEvent(uint32_t type, int32_t device, int32_t button, bool pressed, int32_t clickCount, double time);
void QueuePointerMoveEvent(uint32_t type, int32_t device, const float position[2], const float delta[2], int32_t display, double time);
void QueueTrackingEvent(uint32_t type, int32_t device, int32_t value, const void* block80, double time);
// Any record whose size field is 8 to 256; others are dropped without a message.
// The record must hold at least 8 readable bytes, and as many as its size field says.
void QueueEvent(const void* record);

// Main thread: the discoveries, then the batch of events.
void SendEvents();
void FlushDeviceDiscoveries();
void FlushEvents();
void NotifyUpdate(int32_t type);

int32_t SendOutput(int32_t device, int32_t type, const void* data, int32_t size);
// The device object's text for the control; false when the id has none or it says no.
bool GetControlConfiguration(int32_t device, int32_t control, EngineString& text);

// Script-side settings kept for the managed class.
void SetHasDeviceDiscoveredCallback(bool has);
void SetPollingFrequency(float frequency);
float GetPollingFrequency();

// For tests: the records of the main-thread batch not yet flushed, and the ring's.
int32_t GetPendingEventCount();
int32_t GetRingEventCount();
} // namespace NativeInputSystem
