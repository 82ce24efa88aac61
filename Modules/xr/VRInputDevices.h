#pragma once

#include "Modules/xr/VRDeviceRecords.h"
#include "Modules/xr/VRHaptics.h"
#include "Runtime/input/NativeInputSystem.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/utilities/EngineHashMap.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>

// One controller as a back end reports it (a record shared with back ends: fixed
// layout). An empty name means the record holds no controller; an axis of 255 or more
// (or NaN) and a button byte of 0xFF are not present.
struct VRControllerState
{
    static constexpr int32_t kAxisCount = 28;
    static constexpr int32_t kButtonCount = 20;

    char name[64];
    uint64_t key; // unique per controller
    float axes[kAxisCount];
    uint8_t buttons[kButtonCount];
    uint8_t spare[4];
};
static_assert(sizeof(VRControllerState) == 208);
static_assert(offsetof(VRControllerState, axes) == 72 && offsetof(VRControllerState, buttons) == 184);

// One input device's description for the native input system, written as compact JSON
// with its six members always present in this order.
struct InputDeviceDescription
{
    EngineString interfaceName;
    EngineString type;
    EngineString product;
    EngineString manufacturer;
    EngineString serial;
    EngineString version;

    EngineString ToJson() const;
};

// The device object the native input system keeps for each reported XR device: its
// output is the haptic amplitude command 0x30564352 ({float amplitude, int32 channel}).
class alignas(16) VRInputDevice final : public NativeInputDevice
{
public:
    static constexpr int32_t kHapticAmplitudeCommand = 0x30564352;

    bool GetMappingText(EngineString&) override { return false; }
    bool SetMappingFromJson(const char*) override { return false; }
    bool GetControlConfiguration(int32_t, EngineString&) override { return false; }
    int32_t SendOutput(int32_t type, const void* data, int32_t size) override { return SendCommand(type, data, size); }
    // 1 for the haptic command with at least 8 bytes while there are haptics, else 0.
    int32_t SendCommand(int32_t code, const void* buffer, int32_t size);
    // Enrols the device's key with the registry's haptics object, when it has one.
    void RegisterHaptics();

    uint32_t deviceId = 0;
    uint64_t deviceKey = 0;
};

// Device key to native device id and back, both under the VR label. Inserting a key or
// id that is present replaces its value.
class VRDeviceIdMap
{
public:
    void Insert(uint64_t key, uint32_t id);
    bool FindId(uint64_t key, uint32_t& id) const;
    bool FindKey(uint32_t id, uint64_t& key) const;

private:
    struct IdHasher
    {
        uint32_t operator()(uint32_t id) const { return HashInteger32(id); }
    };
    EngineHashMap<uint64_t, uint32_t, VRDeviceKeyHasher> m_IdsByKey{kMemVR};
    EngineHashMap<uint32_t, uint64_t, IdHasher> m_KeysById{kMemVR};
};

// Reports an XR device to the native input system; its new device id.
uint32_t ReportVRInputDevice(const InputDeviceDescription& description, VRInputDevice* device);

// The head-mounted display and the controllers of the XR device as devices of the
// native input system: reports them, remembers which native id belongs to which device
// key, turns controller records into 'GENR' control events and node records into
// 'TRCK' tracking events. One for the process, outliving devices: a device loaded again
// meets the same registry and device objects. Main thread only.
class alignas(16) VRInputDeviceRegistry
{
public:
    static constexpr int32_t kControllerSlots = 12;

    static VRInputDeviceRegistry& Get();
    static void Create();
    static void Destroy();

    VRInputDeviceRegistry();
    ~VRInputDeviceRegistry();
    VRInputDeviceRegistry(const VRInputDeviceRegistry&) = delete;
    VRInputDeviceRegistry& operator=(const VRInputDeviceRegistry&) = delete;

    void Initialize(const VRDeviceDescriptor* descriptor, const VRDeviceBackendRecord& record, VRHaptics* haptics);
    void ConnectNewControllers(const VRControllerState* records, int32_t count);
    void UpdateControllerState(const VRControllerState& record);
    void SendTrackingEvents(const VRNodeRecord* nodes, int32_t count);
    void DisconnectAll();
    bool FindDeviceId(uint64_t key, uint32_t& id) const;
    bool FindDeviceKey(uint32_t id, uint64_t& key) const;
    void RegisterDevice(uint64_t key, uint32_t& id, const InputDeviceDescription& description);

    VRHaptics* GetHaptics() const { return m_Haptics; }
    uint32_t GetHMDDeviceId() const { return m_HMDDeviceId; }
    const VRControllerState& GetControllerSlot(int32_t slot) const { return m_Controllers[slot]; }

private:
    InputDeviceDescription Describe(const char* type, const char* product) const;
    void AddController(const VRControllerState& record, int32_t slot);
    void SendControlChanges(uint32_t id, const VRControllerState& record);

    uint32_t m_HMDDeviceId = 0;
    VRControllerState m_Controllers[kControllerSlots];
    std::set<uint64_t, std::less<uint64_t>, LabelAllocator<uint64_t, kMemVR>> m_KnownKeys;
    VRDeviceIdMap m_DeviceIds;
    VRHaptics* m_Haptics = nullptr;
    const VRDeviceDescriptor* m_Descriptor = nullptr;
    dynamic_array<VRInputDevice*> m_Devices{kMemVR};
};

// The raw value of an axis: x × 2^31 truncated, saturated to the 32-bit range.
int32_t VRAxisRawValue(float value);
