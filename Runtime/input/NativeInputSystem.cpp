/*
 * Collects input records and device reports from several threads and hands them to managed
 * callbacks when the main thread flushes. The builders lay out a record on the stack and pass it
 * to Enqueue, which appends to the batch on the main thread and goes through the ring on other
 * threads. FlushEvents moves the ring's records behind those already in the batch, delivers the
 * whole batch in one call and empties it. Devices take a separate path: ReportNewDevice assigns an
 * id and leaves a pending entry for FlushDeviceDiscoveries. Everything hangs off one
 * heap-allocated state, and the entry points check for its absence.
 */
#include "Runtime/input/NativeInputSystem.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/EventRingBuffer.h"
#include "Runtime/threads/ReadWriteLock.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace
{
struct PendingDevice
{
    int32_t id = 0;
    EngineString description;
    NativeInputDevice* device = nullptr;
};

struct DeviceObject
{
    int32_t id = 0;
    NativeInputDevice* device = nullptr;
};

// Whether the last flush could hand records to managed code. While it could not,
// records are dropped instead of filling the batch and the ring (and no producer
// waits for room that nothing makes); before the first flush they are kept.
enum DeliveryState : int32_t
{
    kDeliveryUnknown,
    kDelivering,
    kNotDelivering,
};

struct NativeInputState
{
    EventRingBuffer ring;
    std::atomic<int32_t> ringCount{0};
    dynamic_array<uint8_t> events{kMemInput};
    // Bytes of the batch in use. The array's own size is the room available, so emptying the batch
    // resets this and keeps the storage.
    size_t eventsUsed = 0;
    int32_t eventCount = 0;
    ReadWriteLock lock;
    // Both the number of devices reported and the highest id given out, which lets
    // QueueDeviceRecord check an id without the lock.
    std::atomic<int32_t> deviceCount{0};
    bool hasDeviceDiscoveredCallback = false;
    dynamic_array<PendingDevice> pendingDevices{kMemDynamicArray};
    dynamic_array<DeviceObject> deviceObjects{kMemDynamicArray};
    std::atomic<int32_t> delivery{kDeliveryUnknown};
};

NativeInputState* s_State = nullptr;
NativeInputNotificationProvider s_Provider = nullptr;
NativeInputClock s_Clock = nullptr;
// Kept outside the state, like the provider and the clock, so the value survives Cleanup and a new
// Initialize.
float s_PollingFrequency = 30.0f;

constexpr size_t kInitialEventBytes = 8192;
constexpr size_t kEventGrowth = 1024;
constexpr int32_t kFullRingYields = 64;

double Now()
{
    return s_Clock != nullptr ? s_Clock() : GetTimeSinceStartup();
}

const NativeInputNotifications* Notifications()
{
    return s_Provider != nullptr ? s_Provider() : nullptr;
}

// Copies the size field out of bytes 4 to 7 because a record may start at an unaligned address.
uint32_t RecordSize(const void* record)
{
    uint32_t size;
    memcpy(&size, static_cast<const uint8_t*>(record) + 4, 4);
    return size;
}

// Records are packed back to back without padding. With 8180 of 8192 bytes used, a 36-byte record
// needs 8216, so the array grows by 1024 to 9216. Growth may move the storage, so pointers into
// the batch do not outlast an append.
void AppendToBatch(NativeInputState& state, const void* record, uint32_t size)
{
    if (state.eventsUsed + size > state.events.size())
        state.events.resize_uninitialized(state.events.size() + std::max<size_t>(size, kEventGrowth));
    memcpy(state.events.data() + state.eventsUsed, record, size);
    state.eventsUsed += size;
    ++state.eventCount;
}

// Every builder ends here with a record of 8 to 256 bytes.
void Enqueue(const void* record, uint32_t size)
{
    NativeInputState* state = s_State;
    if (state == nullptr || state->delivery.load(std::memory_order_acquire) == kNotDelivering)
        return;
    // The batch has no lock, so only the main thread may touch it. Its records also come ahead of
    // ring records in the same flush, whatever their time stamps say.
    if (CurrentThreadIsMainThread())
    {
        AppendToBatch(*state, record, size);
        return;
    }
    // Attempts 0 to 63 sleep for 0 seconds and later ones for 1 ms. With a full ring the caller is
    // held here until a flush frees room or delivery stops.
    for (int32_t attempt = 0;; ++attempt)
    {
        if (uint32_t* slot = state->ring.Reserve(size))
        {
            state->ring.Commit(slot, record, 0, size);
            // Raised after the commit, so the count that a flush reads stands for records already
            // written.
            state->ringCount.fetch_add(1, std::memory_order_release);
            return;
        }
        // Full: the main thread drains it at its next flush, unless nothing takes records.
        // A flush already under way frees room within microseconds, so the producer
        // yields a few times before it waits in 1 ms steps.
        if (state->delivery.load(std::memory_order_acquire) == kNotDelivering)
            return;
        Thread::Sleep(attempt < kFullRingYields ? 0.0 : 0.001);
    }
}

// The 20-byte header of a native record.
void WriteHeader(uint8_t* record, uint32_t type, uint32_t size, int32_t device, double time)
{
    // Fields sit at offsets 0, 4, 8 and 12. The 8-byte time at offset 12 is not 8-byte aligned,
    // hence memcpy instead of a struct.
    memcpy(record, &type, 4);
    memcpy(record + 4, &size, 4);
    memcpy(record + 8, &device, 4);
    memcpy(record + 12, &time, 8);
}

double TimeOrNow(double time)
{
    return time < 0.0 ? Now() : time;
}

// Drops records for ids not yet reported: after two reports, ids 1 and 2 pass while 0 and 3 do
// not. The other builders take the device id unchecked.
void QueueDeviceRecord(uint32_t type, int32_t device, double time)
{
    const NativeInputState* state = s_State;
    if (state == nullptr || device < 1 || device > state->deviceCount.load(std::memory_order_acquire))
        return;
    uint8_t record[20];
    WriteHeader(record, type, sizeof(record), device, TimeOrNow(time));
    Enqueue(record, sizeof(record));
}

// The lock is released on return, so the caller uses the object outside it and a device may report
// another device from within its own call.
NativeInputDevice* FindDeviceObject(int32_t device)
{
    NativeInputState* state = s_State;
    if (state == nullptr)
        return nullptr;
    ReadWriteLockReadScope scope(state->lock);
    for (const DeviceObject& entry : state->deviceObjects)
        if (entry.id == device)
            return entry.device;
    return nullptr;
}

void InitializeState(void*)
{
    NativeInputSystem::Initialize();
}

void CleanupState(void*)
{
    NativeInputSystem::Cleanup();
}

RegisterRuntimeInitializeAndCleanup s_RegisterState(InitializeState, CleanupState);
} // namespace

void SetNativeInputNotificationProvider(NativeInputNotificationProvider provider)
{
    s_Provider = provider;
}

void SetNativeInputClock(NativeInputClock clock)
{
    s_Clock = clock;
}

void NativeInputSystem::Initialize()
{
    if (s_State != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(NativeInputState), alignof(NativeInputState), kMemInput, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    NativeInputState* state = new (memory) NativeInputState();
    state->ring.Initialize(kNativeInputRingSize);
    state->events.resize_uninitialized(kInitialEventBytes);
    // Published last, once the ring and the batch have their memory. If the allocation failed, the
    // state stays null and queued records are dropped.
    s_State = state;
}

void NativeInputSystem::Cleanup()
{
    NativeInputState* state = s_State;
    if (state == nullptr)
        return;
    // Cleared before the teardown, so calls that come later find no state. Records and discoveries
    // not yet flushed are discarded.
    s_State = nullptr;
    state->ring.Free();
    state->~NativeInputState();
    FreeWithLabel(state, kMemInput);
}

bool NativeInputSystem::IsInitialized()
{
    return s_State != nullptr;
}

int32_t NativeInputSystem::ReportNewDevice(const EngineString& description, NativeInputDevice* device)
{
    NativeInputState* state = s_State;
    if (state == nullptr)
        return 0;
    ReadWriteLockWriteScope scope(state->lock);
    // A relaxed load is enough because the count changes only under this write lock. The first
    // device gets id 1, which leaves 0 to mean that there is no state.
    const int32_t id = state->deviceCount.load(std::memory_order_relaxed) + 1;
    state->deviceCount.store(id, std::memory_order_release);
    PendingDevice& pending = state->pendingDevices.emplace_back();
    pending.id = id;
    pending.description = description;
    pending.device = device;
    if (device != nullptr)
        state->deviceObjects.push_back(DeviceObject{id, device});
    return id;
}

void NativeInputSystem::QueueDeviceConnectEvent(int32_t device, double time)
{
    QueueDeviceRecord(kNativeInputDeviceConnect, device, time);
}

void NativeInputSystem::QueueDeviceDisconnectEvent(int32_t device, double time)
{
    QueueDeviceRecord(kNativeInputDeviceDisconnect, device, time);
}

double NativeInputSystem::GetCurrentTime()
{
    return Now();
}

void NativeInputSystem::QueueControlEvent(uint32_t type, int32_t device, int32_t control, int32_t raw, double time, double value)
{
    // 20 header bytes, then control at 20, raw at 24 and the double at 28, which ends at 36.
    uint8_t record[36];
    WriteHeader(record, type, sizeof(record), device, TimeOrNow(time));
    memcpy(record + 20, &control, 4);
    memcpy(record + 24, &raw, 4);
    memcpy(record + 28, &value, 8);
    Enqueue(record, sizeof(record));
}

void NativeInputSystem::QueueIntegerEvent(uint32_t type, int32_t device, int32_t value, double time)
{
    uint8_t record[24];
    WriteHeader(record, type, sizeof(record), device, TimeOrNow(time));
    memcpy(record + 20, &value, 4);
    Enqueue(record, sizeof(record));
}

void NativeInputSystem::QueueClickEvent(uint32_t type, int32_t device, int32_t button, bool pressed, int32_t clickCount, double time)
{
    // Zeroed first because bytes 21 to 23, between the pressed flag and the button, are not
    // written and would otherwise carry stack contents.
    uint8_t record[32] = {};
    WriteHeader(record, type, sizeof(record), device, TimeOrNow(time));
    record[20] = pressed ? 1 : 0;
    memcpy(record + 24, &button, 4);
    memcpy(record + 28, &clickCount, 4);
    Enqueue(record, sizeof(record));
}

void NativeInputSystem::QueuePointerMoveEvent(uint32_t type, int32_t device, const float position[2], const float delta[2], int32_t display,
    double time)
{
    // Position fills bytes 24 to 31, delta 36 to 43 and display 76 to 79. The gaps between them
    // are delivered as zeros.
    uint8_t record[80] = {};
    WriteHeader(record, type, sizeof(record), device, TimeOrNow(time));
    memcpy(record + 24, position, 8);
    memcpy(record + 36, delta, 8);
    memcpy(record + 76, &display, 4);
    Enqueue(record, sizeof(record));
}

// The block must have 80 readable bytes; it fills the record from 24 to its end at 104.
void NativeInputSystem::QueueTrackingEvent(uint32_t type, int32_t device, int32_t value, const void* block80, double time)
{
    uint8_t record[104];
    WriteHeader(record, type, sizeof(record), device, TimeOrNow(time));
    memcpy(record + 20, &value, 4);
    memcpy(record + 24, block80, 80);
    Enqueue(record, sizeof(record));
}

void NativeInputSystem::QueueEvent(const void* record)
{
    if (record == nullptr)
        return;
    const uint32_t size = RecordSize(record);
    // The upper bound is also the size of the buffer FlushEvents reads ring records into. The
    // lower one admits a record with just type and size, shorter than the usual header.
    if (size < kNativeInputMinRecordSize || size > kNativeInputMaxRecordSize)
        return;
    Enqueue(record, size);
}

// Discoveries go first so that managed code hears of the pending devices before it gets records
// that name them.
void NativeInputSystem::SendEvents()
{
    FlushDeviceDiscoveries();
    FlushEvents();
}

void NativeInputSystem::FlushDeviceDiscoveries()
{
    NativeInputState* state = s_State;
    const NativeInputNotifications* notifications = Notifications();
    if (state == nullptr || notifications == nullptr || notifications->deviceDiscovered == nullptr)
        return;
    // The list is taken out under the lock and handed over after it: a handler that
    // reports a device of its own takes the write lock on this thread.
    dynamic_array<PendingDevice> discovered(kMemDynamicArray);
    {
        ReadWriteLockReadScope scope(state->lock);
        // While the flag is off the entries stay in the list, so devices reported early are
        // announced once it is set.
        if (state->pendingDevices.empty() || !state->hasDeviceDiscoveredCallback)
            return;
        discovered.swap(state->pendingDevices);
    }
    for (const PendingDevice& device : discovered)
        notifications->deviceDiscovered(device.id, device.description);
}

void NativeInputSystem::FlushEvents()
{
    NativeInputState* state = s_State;
    if (state == nullptr)
        return;
    const NativeInputNotifications* notifications = Notifications();
    const bool delivering = notifications != nullptr && notifications->events != nullptr;
    // Stored only when it changes: producers read it with every record, and a store
    // with every flush would take its line from them each time.
    const int32_t delivery = delivering ? kDelivering : kNotDelivering;
    if (state->delivery.load(std::memory_order_relaxed) != delivery)
        state->delivery.store(delivery, std::memory_order_release);

    // As many records as the ring held at the start; later ones wait for the next flush.
    // Their room and their count are given back once for the run, so that a producer
    // filling the ring meanwhile keeps the lines of the positions and the count.
    const int32_t available = state->ringCount.load(std::memory_order_acquire);
    alignas(8) uint8_t record[kNativeInputMaxRecordSize];
    int32_t taken = 0;
    // Records are read even when nothing takes them; they are then dropped, which still frees room
    // for waiting producers. If ReadHeld yields nothing the loop ends early, and only the records
    // taken are subtracted from the count.
    for (; taken < available; ++taken)
    {
        uint32_t length = 0;
        if (!state->ring.ReadHeld(record, sizeof(record), &length))
            break;
        if (delivering)
            AppendToBatch(*state, record, length);
    }
    state->ring.ReleaseRead();
    if (taken != 0)
        state->ringCount.fetch_sub(taken, std::memory_order_acq_rel);
    // Called on every delivering flush, also with a count of 0 and a null pointer. The pointer
    // refers to the batch's own storage, which later records overwrite.
    if (delivering)
        notifications->events(state->eventCount, state->eventCount != 0 ? state->events.data() : nullptr);
    state->eventCount = 0;
    state->eventsUsed = 0;
}

// Calls managed code directly and flushes nothing, so records still queued at this point wait for
// FlushEvents.
void NativeInputSystem::NotifyUpdate(int32_t type)
{
    const NativeInputNotifications* notifications = Notifications();
    if (notifications != nullptr && notifications->update != nullptr)
        notifications->update(type);
}

int32_t NativeInputSystem::SendOutput(int32_t device, int32_t type, const void* data, int32_t size)
{
    NativeInputDevice* object = FindDeviceObject(device);
    // The answer 0 can come from the device itself or mean that the id has no device object.
    return object != nullptr ? object->SendOutput(type, data, size) : 0;
}

bool NativeInputSystem::GetControlConfiguration(int32_t device, int32_t control, EngineString& text)
{
    NativeInputDevice* object = FindDeviceObject(device);
    return object != nullptr && object->GetControlConfiguration(control, text);
}

void NativeInputSystem::SetHasDeviceDiscoveredCallback(bool has)
{
    if (s_State != nullptr)
        s_State->hasDeviceDiscoveredCallback = has;
}

void NativeInputSystem::SetPollingFrequency(float frequency)
{
    s_PollingFrequency = frequency;
}

float NativeInputSystem::GetPollingFrequency()
{
    return s_PollingFrequency;
}

int32_t NativeInputSystem::GetPendingEventCount()
{
    return s_State != nullptr ? s_State->eventCount : 0;
}

int32_t NativeInputSystem::GetRingEventCount()
{
    return s_State != nullptr ? s_State->ringCount.load(std::memory_order_acquire) : 0;
}
