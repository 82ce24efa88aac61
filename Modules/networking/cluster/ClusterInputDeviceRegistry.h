#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>
#include <map>
#include <string>

namespace networking
{
class vrpn_BaseRemote;

// The devices cluster inputs read: one remote per device key (the entry's type word
// and device name), made the first time an entry of that key is read with a server
// address, and the values its reports left. A read returns what the reports of the
// last Update brought, so a report is seen one frame after it arrived. Numbers outside
// a record's 32 slots (an entry's index, a reported button or sensor number) read as
// the default and are never stored. Main thread only.
class ClusterInputDeviceRegistry
{
public:
    static constexpr int32_t kSlots = 32;

    static void Create();
    static void Destroy();
    // The instance, null while none exists.
    static ClusterInputDeviceRegistry* Get();

    ClusterInputDeviceRegistry() = default;
    ~ClusterInputDeviceRegistry();
    ClusterInputDeviceRegistry(const ClusterInputDeviceRegistry&) = delete;
    ClusterInputDeviceRegistry& operator=(const ClusterInputDeviceRegistry&) = delete;

    // The frame's step on the master (nothing on other nodes): every cluster input
    // reads its device, then every device's remote is serviced, in key order.
    void Update();

    bool GetButton(const std::string& key, const std::string& device, const std::string& server, int32_t index);
    float GetAxis(const std::string& key, const std::string& device, const std::string& server, int32_t index);
    Vector3f GetTrackerPosition(const std::string& key, const std::string& device, const std::string& server,
                                int32_t index);
    Quaternionf GetTrackerRotation(const std::string& key, const std::string& device, const std::string& server,
                                   int32_t index);
    bool IsConnected(const std::string& key) const;
    size_t GetDeviceCount() const { return m_Devices.size(); }

    struct Record;

private:
    Record* Find(const std::string& key);
    Record& MakeRecord(int32_t kind, const std::string& key, const std::string& device, const std::string& server);

    std::map<std::string, Record*> m_Devices;
};
} // namespace networking
