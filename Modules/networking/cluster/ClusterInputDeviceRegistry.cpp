/*
 * Gives cluster inputs the buttons, axes and trackers of VRPN devices, keeping the last reported
 * values for each device key. A getter makes the record and its remote on the first read with a
 * server address; Update then services the remotes, whose handlers fill the records that later
 * reads copy from. The registry owns its records and each record owns its remote, so destroying
 * the one shared instance closes down every device.
 */
#include "Modules/networking/cluster/ClusterInputDeviceRegistry.h"

#include "Modules/networking/cluster/ClusterInputManager.h"
#include "Modules/networking/cluster/VrpnRemote.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/ModuleServices.h"

namespace networking
{
namespace
{
enum DeviceKind : int32_t
{
    kButtonDevice = 0,
    kAxisDevice = 1,
    kTrackerDevice = 2,
};

ClusterInputDeviceRegistry* s_Registry = nullptr;

// Indexes asked for by entries and button or sensor numbers sent by devices both pass this test
// before they reach an array; analog channels are bounded by their own loop.
bool InSlots(int32_t number)
{
    return number >= 0 && number < ClusterInputDeviceRegistry::kSlots;
}
} // namespace

// One device: its remote and the values its reports left; the record is the remote's
// handler data.
struct ClusterInputDeviceRegistry::Record
{
    int32_t kind = kButtonDevice;
    vrpn_BaseRemote* remote = nullptr;
    bool buttons[kSlots] = {};
    float axes[kSlots] = {};
    Vector3f positions[kSlots] = {};
    Quaternionf rotations[kSlots];

    // A sensor that has not reported yet must read as the identity rotation; a zeroed quaternion
    // would not be a rotation at all.
    Record()
    {
        for (Quaternionf& rotation : rotations)
            rotation = Quaternionf{0.0f, 0.0f, 0.0f, 1.0f};
    }
    ~Record()
    {
        // Deletes through the base pointer, which relies on vrpn_BaseRemote having a virtual
        // destructor.
        if (remote != nullptr)
            QuarnDelete(remote, kMemClusterInput);
    }
    // A copy would delete the same remote a second time, and the remote's handler data would still
    // point at the first record.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // A report carries one button, so the others keep their last state.
    static void OnButtonChange(void* self, const vrpn_BUTTONCB report)
    {
        if (InSlots(report.button))
            static_cast<Record*>(self)->buttons[report.button] = report.state != 0;
    }
    static void OnAnalogChange(void* self, const vrpn_ANALOGCB report)
    {
        Record& record = *static_cast<Record*>(self);
        // A report of 4 channels sets axes 0 to 3 and leaves 4 to 31 as they were; of 40 channels
        // the first 32 are kept.
        for (int32_t i = 0; i < report.num_channel && i < kSlots; ++i)
            record.axes[i] = float(report.channel[i]);
    }
    static void OnTrackerChange(void* self, const vrpn_TRACKERCB report)
    {
        if (!InSlots(report.sensor))
            return;
        Record& record = *static_cast<Record*>(self);
        // Components are taken in the report's order, with w last in the rotation, and narrowed to
        // float without any change of axes.
        record.positions[report.sensor] = Vector3f{float(report.pos[0]), float(report.pos[1]), float(report.pos[2])};
        record.rotations[report.sensor] =
            Quaternionf{float(report.quat[0]), float(report.quat[1]), float(report.quat[2]), float(report.quat[3])};
    }
};

// A second call keeps the existing instance and its devices.
void ClusterInputDeviceRegistry::Create()
{
    if (s_Registry == nullptr)
        s_Registry = QUARN_NEW(ClusterInputDeviceRegistry, kMemClusterInput)();
}

void ClusterInputDeviceRegistry::Destroy()
{
    if (s_Registry != nullptr)
        QuarnDelete(s_Registry, kMemClusterInput);
    // Cleared so that Get answers null and a later Create starts with no devices.
    s_Registry = nullptr;
}

ClusterInputDeviceRegistry* ClusterInputDeviceRegistry::Get()
{
    return s_Registry;
}

ClusterInputDeviceRegistry::~ClusterInputDeviceRegistry()
{
    for (auto& device : m_Devices)
        QuarnDelete(device.second, kMemClusterInput);
}

void ClusterInputDeviceRegistry::Update()
{
    // Only the master (or a player outside a cluster) reads devices: the slaves get
    // the master's values with the frame state.
    if (ClusterRendererModuleInterface* cluster = GetClusterRendererModule(); cluster != nullptr && !cluster->IsMaster())
        return;
    // The entries read what the previous step's reports left, then the remotes take
    // this frame's reports (devices made just now included).
    if (ClusterInputManager* inputs = GetClusterInputManagerOrNull())
        inputs->UpdateInputs();
    // Servicing after the reads is what makes the one-frame delay: an axis value taken here in
    // frame 10 is first seen by UpdateInputs in frame 11. The handlers write only into records, so
    // the map does not change during this loop.
    for (auto& device : m_Devices)
        device.second->remote->mainloop();
}

ClusterInputDeviceRegistry::Record* ClusterInputDeviceRegistry::Find(const std::string& key)
{
    std::map<std::string, Record*>::iterator found = m_Devices.find(key);
    return found != m_Devices.end() ? found->second : nullptr;
}

ClusterInputDeviceRegistry::Record& ClusterInputDeviceRegistry::MakeRecord(int32_t kind, const std::string& key,
                                                                          const std::string& device,
                                                                          const std::string& server)
{
    // VRPN addresses a device as name@host, so "Tracker0" on "localhost" becomes
    // "Tracker0@localhost".
    const std::string name = device + "@" + server;
    // The remote keeps this address as its handler data, so the record must not move; that is why
    // the map holds pointers and not the records themselves.
    Record* record = QUARN_NEW(Record, kMemClusterInput)();
    record->kind = kind;
    if (kind == kButtonDevice)
    {
        vrpn_Button_Remote* remote = QUARN_NEW(vrpn_Button_Remote, kMemClusterInput)(name.c_str());
        remote->register_change_handler(record, &Record::OnButtonChange);
        record->remote = remote;
    }
    else if (kind == kAxisDevice)
    {
        vrpn_Analog_Remote* remote = QUARN_NEW(vrpn_Analog_Remote, kMemClusterInput)(name.c_str());
        remote->register_change_handler(record, &Record::OnAnalogChange);
        record->remote = remote;
    }
    else
    {
        vrpn_Tracker_Remote* remote = QUARN_NEW(vrpn_Tracker_Remote, kMemClusterInput)(name.c_str());
        // In VRPN sensor -1 stands for all sensors; OnTrackerChange sorts the reports by their
        // sensor number.
        remote->register_change_handler(record, &Record::OnTrackerChange, -1);
        record->remote = remote;
    }
    // Replaces whatever the key held without deleting it, so callers first check with Find that
    // the key is free.
    m_Devices[key] = record;
    return *record;
}

// The device and server texts matter only on the read that makes the record, and that read gives
// false because nothing has been reported yet. The index is tested afterwards, so even one out of
// range makes the device. A key first read as another kind keeps that kind, and the kind test then
// answers false.
bool ClusterInputDeviceRegistry::GetButton(const std::string& key, const std::string& device,
                                           const std::string& server, int32_t index)
{
    if (server.empty())
        return false;
    Record* record = Find(key);
    if (record == nullptr)
        record = &MakeRecord(kButtonDevice, key, device, server);
    return InSlots(index) && record->kind == kButtonDevice && record->buttons[index];
}

// Takes the same steps as GetButton with 0 as the default: index 40, a key of another kind or an
// axis without a report all give 0.
float ClusterInputDeviceRegistry::GetAxis(const std::string& key, const std::string& device, const std::string& server,
                                          int32_t index)
{
    if (server.empty())
        return 0.0f;
    Record* record = Find(key);
    if (record == nullptr)
        record = &MakeRecord(kAxisDevice, key, device, server);
    return InSlots(index) && record->kind == kAxisDevice ? record->axes[index] : 0.0f;
}

// Shares its record with GetTrackerRotation: whichever is called first for a key makes the device,
// and both then read values set by the same reports.
Vector3f ClusterInputDeviceRegistry::GetTrackerPosition(const std::string& key, const std::string& device,
                                                        const std::string& server, int32_t index)
{
    if (server.empty())
        return Vector3f{0.0f, 0.0f, 0.0f};
    Record* record = Find(key);
    if (record == nullptr)
        record = &MakeRecord(kTrackerDevice, key, device, server);
    return InSlots(index) && record->kind == kTrackerDevice ? record->positions[index] : Vector3f{0.0f, 0.0f, 0.0f};
}

// Falls back to the identity rotation in each case where the position getter gives zero, so a
// missing tracker leaves an object unrotated.
Quaternionf ClusterInputDeviceRegistry::GetTrackerRotation(const std::string& key, const std::string& device,
                                                           const std::string& server, int32_t index)
{
    if (server.empty())
        return Quaternionf{0.0f, 0.0f, 0.0f, 1.0f};
    Record* record = Find(key);
    if (record == nullptr)
        record = &MakeRecord(kTrackerDevice, key, device, server);
    return InSlots(index) && record->kind == kTrackerDevice ? record->rotations[index]
                                                            : Quaternionf{0.0f, 0.0f, 0.0f, 1.0f};
}

// Makes no device, unlike the getters: a key that has not been read with a server address answers
// false, just as a remote without a connection does.
bool ClusterInputDeviceRegistry::IsConnected(const std::string& key) const
{
    std::map<std::string, Record*>::const_iterator found = m_Devices.find(key);
    return found != m_Devices.end() && found->second->remote->connected();
}
} // namespace networking
