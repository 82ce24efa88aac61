/*
 * Keeps the native input system informed of the XR device's headset and controllers. Initialize
 * reports the headset and the first controllers, ConnectNewControllers adds later ones, and
 * m_DeviceIds links each device key to the id the input system gave it. Controller updates and
 * node records go through that map, so one whose key was never reported queues nothing.
 * m_Controllers holds the last record kept per controller, which a new record is compared with.
 * Haptic commands run the other way, from VRInputDevice::SendCommand to the haptics object that
 * Initialize sets and DisconnectAll drops.
 */
#include "Modules/xr/VRInputDevices.h"

#include "Modules/xr/VRHaptics.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cmath>
#include <cstring>

namespace
{
VRInputDeviceRegistry* s_Registry = nullptr;

void CreateRegistry(void*)
{
    VRInputDeviceRegistry::Create();
}

void DestroyRegistry(void*)
{
    VRInputDeviceRegistry::Destroy();
}

RegisterRuntimeInitializeAndCleanup s_RegistryLifetime(CreateRegistry, DestroyRegistry, 0);

// A record's name as text: at most 63 characters, whatever the back end left after them.
EngineString NameOf(const char (&name)[64])
{
    return EngineString(name, strnlen(name, sizeof(name) - 1));
}
} // namespace

EngineString InputDeviceDescription::ToJson() const
{
    // Through the engine's JSON writer, so that strings are escaped as everywhere else.
    InputDeviceDescription copy = *this;
    JSONWriteTransfer writer(0);
    writer.Transfer(copy.interfaceName, "interface");
    writer.Transfer(copy.type, "type");
    writer.Transfer(copy.product, "product");
    writer.Transfer(copy.manufacturer, "manufacturer");
    writer.Transfer(copy.serial, "serial");
    writer.Transfer(copy.version, "version");
    EngineString json;
    writer.OutputToString(json);
    return json;
}

uint32_t ReportVRInputDevice(const InputDeviceDescription& description, VRInputDevice* device)
{
    return uint32_t(NativeInputSystem::ReportNewDevice(description.ToJson(), device));
}

int32_t VRAxisRawValue(float value)
{
    // Saturated: from 1.0 up the product no longer fits, and converting it would be
    // undefined.
    const float raw = value * 2147483648.0f;
    // Written as a negated test so that NaN lands here too: it is not below 0 and gives 0, while
    // -1.0 and less give INT32_MIN. A value of 0.5 passes both tests and becomes 1073741824.
    if (!(raw > -2147483648.0f))
        return raw < 0.0f ? INT32_MIN : 0;
    if (raw >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(raw);
}

int32_t VRInputDevice::SendCommand(int32_t code, const void* buffer, int32_t size)
{
    if (code != kHapticAmplitudeCommand || buffer == nullptr || size < 8)
        return 0;
    VRHaptics* haptics = VRInputDeviceRegistry::Get().GetHaptics();
    if (haptics == nullptr)
        return 0;
    float amplitude;
    int32_t channel;
    // The buffer is untyped and may not be aligned for a float, hence the copies. An amplitude
    // above 1 or a channel out of range is left to SetChannelAmplitude, and the answer is 1 all
    // the same.
    std::memcpy(&amplitude, buffer, 4);
    std::memcpy(&channel, static_cast<const uint8_t*>(buffer) + 4, 4);
    haptics->SetChannelAmplitude(deviceKey, channel, amplitude);
    return 1;
}

void VRDeviceIdMap::Insert(uint64_t key, uint32_t id)
{
    // Erased before inserting so that the new value is the one kept. Each map is replaced by its
    // own key only: after Insert(7, 1) and Insert(7, 2), key 7 finds id 2, yet id 1 still finds
    // key 7.
    m_IdsByKey.erase(key);
    m_IdsByKey.insert({key, id});
    m_KeysById.erase(id);
    m_KeysById.insert({id, key});
}

bool VRDeviceIdMap::FindId(uint64_t key, uint32_t& id) const
{
    const uint32_t* found = m_IdsByKey.find(key);
    id = found != nullptr ? *found : 0;
    return found != nullptr;
}

bool VRDeviceIdMap::FindKey(uint32_t id, uint64_t& key) const
{
    const uint64_t* found = m_KeysById.find(id);
    key = found != nullptr ? *found : 0;
    return found != nullptr;
}

void VRInputDevice::RegisterHaptics()
{
    if (VRHaptics* haptics = VRInputDeviceRegistry::Get().GetHaptics())
        haptics->AddDevice(deviceKey);
}

VRInputDeviceRegistry& VRInputDeviceRegistry::Get()
{
    // Creates on demand, so a caller ahead of the registered initializer gets the registry too.
    Create();
    return *s_Registry;
}

void VRInputDeviceRegistry::Create()
{
    if (s_Registry == nullptr)
        s_Registry = QUARN_NEW(VRInputDeviceRegistry, kMemVR)();
}

void VRInputDeviceRegistry::Destroy()
{
    if (s_Registry != nullptr)
        QuarnDelete(s_Registry, kMemVR);
    s_Registry = nullptr;
}

VRInputDeviceRegistry::VRInputDeviceRegistry()
{
    std::memset(m_Controllers, 0, sizeof(m_Controllers));
}

VRInputDeviceRegistry::~VRInputDeviceRegistry()
{
    // The registry owns the device objects whose pointers it handed to the input system, and frees
    // them only here; a disconnect leaves them alive.
    for (VRInputDevice* device : m_Devices)
        QuarnDelete(device, kMemVR);
}

InputDeviceDescription VRInputDeviceRegistry::Describe(const char* type, const char* product) const
{
    InputDeviceDescription description;
    description.interfaceName = "VR";
    description.type = type;
    description.product = product;
    if (m_Descriptor != nullptr)
    {
        description.manufacturer = NameOf(m_Descriptor->deviceName);
        description.version = FormatString("%i", m_Descriptor->version);
    }
    else
        description.version = "0.0";
    return description;
}

// An id of 0 means not reported yet: the device object is made and reported, and the new id is
// written through the reference. With an id from before, only a connect event is queued, and
// haptics are enrolled only when some device object carries the key.
void VRInputDeviceRegistry::RegisterDevice(uint64_t key, uint32_t& id, const InputDeviceDescription& description)
{
    if (id == 0)
    {
        VRInputDevice* device = QUARN_NEW(VRInputDevice, kMemVR)();
        id = ReportVRInputDevice(description, device);
        m_DeviceIds.Insert(key, id);
        device->deviceId = id;
        device->deviceKey = key;
        m_Devices.push_back(device);
    }
    else
    {
        NativeInputSystem::QueueDeviceConnectEvent(int32_t(id), NativeInputSystem::GetCurrentTime());
        bool found = false;
        for (const VRInputDevice* device : m_Devices)
            found = found || device->deviceKey == key;
        if (!found)
            return;
    }
    if (m_Haptics != nullptr)
        m_Haptics->AddDevice(key);
}

void VRInputDeviceRegistry::AddController(const VRControllerState& record, int32_t slot)
{
    VRInputDevice* device = QUARN_NEW(VRInputDevice, kMemVR)();
    const uint32_t id = ReportVRInputDevice(Describe("Controller", NameOf(record.name).c_str()), device);
    m_DeviceIds.Insert(record.key, id);
    device->deviceId = id;
    device->deviceKey = record.key;
    m_Devices.push_back(device);
    if (m_Haptics != nullptr)
        m_Haptics->AddDevice(record.key);
    // Initialize passes -1, since its record already lies in m_Controllers. A later controller is
    // copied to its slot as the baseline, so controls already held at that moment send nothing
    // until they change.
    if (slot >= 0)
        m_Controllers[slot] = record;
    m_KnownKeys.insert(record.key);
}

void VRInputDeviceRegistry::Initialize(const VRDeviceDescriptor* descriptor, const VRDeviceBackendRecord& record, VRHaptics* haptics)
{
    // Both pointers must be set before the first device is registered: Describe reads the
    // descriptor, and RegisterDevice enrols the key with the haptics.
    m_Descriptor = descriptor;
    m_Haptics = haptics;
    // Slots the back end leaves unwritten must read as empty, that is, with a name that starts
    // with 0.
    std::memset(m_Controllers, 0, sizeof(m_Controllers));
    m_KnownKeys.clear();
    RegisterDevice(record.deviceNodeId, m_HMDDeviceId, Describe("HMD", NameOf(record.modelName).c_str()));
    m_KnownKeys.insert(record.deviceNodeId);
    if (record.getControllerStates == nullptr)
        return;
    record.getControllerStates(m_Controllers, kControllerSlots);
    for (const VRControllerState& slot : m_Controllers)
        if (slot.name[0] != 0)
            AddController(slot, -1);
}

void VRInputDeviceRegistry::ConnectNewControllers(const VRControllerState* records, int32_t count)
{
    if (records == nullptr)
        return;
    // The index in the back end's records is also the slot, so records past the 12 slots are
    // ignored.
    for (int32_t i = 0; i < count && i < kControllerSlots; ++i)
        if (records[i].name[0] != 0 && m_KnownKeys.count(records[i].key) == 0)
            AddController(records[i], i);
}

void VRInputDeviceRegistry::UpdateControllerState(const VRControllerState& record)
{
    uint32_t id = 0;
    if (FindDeviceId(record.key, id) && id != 0)
        SendControlChanges(id, record);
}

void VRInputDeviceRegistry::SendControlChanges(uint32_t id, const VRControllerState& record)
{
    VRControllerState* slot = nullptr;
    for (VRControllerState& candidate : m_Controllers)
        if (candidate.key == record.key)
        {
            slot = &candidate;
            break;
        }
    if (slot == nullptr)
        return;
    // An unchanged controller (the usual frame) sends nothing and copies nothing.
    if (std::memcmp(slot, &record, sizeof(record)) == 0)
        return;
    const double time = NativeInputSystem::GetCurrentTime();
    for (int32_t i = 0; i < VRControllerState::kAxisCount; ++i)
    {
        const float value = record.axes[i];
        // The negated test also skips NaN. Absent values are still copied into the slot at the
        // end, so an axis that goes from 0.5 to 255 and back to 0.5 is sent again on its return.
        if (!(value < 255.0f) || value == slot->axes[i])
            continue;
        NativeInputSystem::QueueControlEvent(kNativeInputGenericControl, int32_t(id), i, VRAxisRawValue(value), time, double(value));
    }
    for (int32_t j = 0; j < VRControllerState::kButtonCount; ++j)
    {
        const uint8_t button = record.buttons[j];
        if (button == 0xFF || button == slot->buttons[j])
            continue;
        // Buttons follow the axes in the control numbering, 28 to 47: button 3 is control 31.
        const int32_t pressed = button != 0 ? 1 : 0;
        NativeInputSystem::QueueControlEvent(
            kNativeInputGenericControl, int32_t(id), VRControllerState::kAxisCount + j, pressed, time, double(pressed));
    }
    *slot = record;
}

void VRInputDeviceRegistry::SendTrackingEvents(const VRNodeRecord* nodes, int32_t count)
{
    if (nodes == nullptr || count <= 0)
        return;
    const double time = NativeInputSystem::GetCurrentTime();
    for (int32_t i = 0; i < count; ++i)
    {
        const VRNodeRecord& node = nodes[i];
        uint32_t id = 0;
        if (node.nodeType == kVRNodeEmpty || !FindDeviceId(node.uniqueId, id) || id == 0)
            continue;
        NativeInputSystem::QueueTrackingEvent(kNativeInputTracking, int32_t(id), node.nodeType, &node.availableFields, time);
    }
}

void VRInputDeviceRegistry::DisconnectAll()
{
    const double time = NativeInputSystem::GetCurrentTime();
    m_Haptics = nullptr;
    // The descriptor belongs to the device that goes away with its tracking state.
    m_Descriptor = nullptr;
    if (m_HMDDeviceId != 0)
    {
        NativeInputSystem::QueueDeviceDisconnectEvent(int32_t(m_HMDDeviceId), time);
        m_HMDDeviceId = 0;
    }
    // The slots keep their records until the next Initialize, and the key map stays as well, so
    // lookups by key or id still answer after a disconnect.
    for (const VRControllerState& slot : m_Controllers)
    {
        if (slot.key == 0)
            continue;
        uint32_t id = 0;
        FindDeviceId(slot.key, id);
        NativeInputSystem::QueueDeviceDisconnectEvent(int32_t(id), time);
    }
}

bool VRInputDeviceRegistry::FindDeviceId(uint64_t key, uint32_t& id) const
{
    return m_DeviceIds.FindId(key, id);
}

bool VRInputDeviceRegistry::FindDeviceKey(uint32_t id, uint64_t& key) const
{
    return m_DeviceIds.FindKey(id, key);
}
