/*
 * Keeps the named cluster inputs and fills their values from the device registry. Entries sit in
 * two lists, one stored with the project and one built at run time, and lookups try the stored
 * list first. UpdateInputs polls the devices for both lists, while SerializeInputValues and
 * DeserializeInputValues carry the same values as untagged blocks. Writer and reader must
 * therefore hold the same number of entries in the same order.
 */
#include "Modules/networking/cluster/ClusterInputManager.h"

#include "Modules/networking/cluster/ClusterInputDeviceRegistry.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/CachedReader.h"
#include "Runtime/serialization/core/CachedWriter.h"
#include "Runtime/threads/Log.h"

#include <cstring>
#include <string>

TypeRecord networking::ClusterInputManager::s_TypeRecord;

namespace networking
{
namespace
{
// Passes the size along, so a zero byte inside the text does not cut the copy short.
std::string ToStd(const EngineString& text)
{
    return std::string(text.c_str(), text.size());
}

// Linear scan in which the first match wins. The pointer leads into the list's own storage, so do
// not keep it across a change to that list.
ClusterInput* FindIn(dynamic_array<ClusterInput>& inputs, const char* name, size_t length)
{
    for (ClusterInput& input : inputs)
    {
        // The length test comes first, so memcmp compares just the bytes both names have; it also
        // keeps "Fire" from matching "Fire2".
        if (input.m_Name.size() == length && std::memcmp(input.m_Name.c_str(), name, length) == 0)
            return &input;
    }
    return nullptr;
}
} // namespace

const char* GetClusterInputTypeWord(int32_t type)
{
    switch (type)
    {
        case kClusterInputButton: return "button";
        case kClusterInputAxis: return "axis";
        case kClusterInputTracker: return "tracker";
        case kClusterInputCustom: return "custom";
        default: return "";
    }
}

// The order of these calls is the stored layout, so reordering them breaks data already saved.
// Each string has a variable length and is followed by an alignment step before the next field.
template<class TransferFunction>
void ClusterInput::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Name, "m_Name");
    transfer.Align();
    transfer.Transfer(m_DeviceName, "m_DeviceName");
    transfer.Align();
    transfer.Transfer(m_ServerUrl, "m_ServerUrl");
    transfer.Align();
    // The index is stored before the type.
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_Type, "m_Type");
    // The device key is not stored. Loading may have changed the type or device name it is built
    // from, so the next update has to rebuild it.
    if constexpr (TransferFunction::IsReading())
        m_DeviceKeyDirty = true;
}

// Writes 1 byte for the button, 4 for the axis, 12 for the position and 16 for the rotation: 33 in
// all. The block is the same whatever the entry's type, and ReadValues has to mirror the order.
void ClusterInput::WriteValues(CachedWriter& writer) const
{
    const uint8_t button = m_ButtonValue ? 1 : 0;
    writer.Write(button);
    writer.Write(m_AxisValue);
    writer.Write(m_TrackerPosition.x);
    writer.Write(m_TrackerPosition.y);
    writer.Write(m_TrackerPosition.z);
    writer.Write(m_TrackerRotation.x);
    writer.Write(m_TrackerRotation.y);
    writer.Write(m_TrackerRotation.z);
    writer.Write(m_TrackerRotation.w);
}

void ClusterInput::ReadValues(CachedReader& reader)
{
    uint8_t button = 0;
    reader.Read(button);
    // Any non-zero byte counts as pressed.
    m_ButtonValue = button != 0;
    reader.Read(m_AxisValue);
    reader.Read(m_TrackerPosition.x);
    reader.Read(m_TrackerPosition.y);
    reader.Read(m_TrackerPosition.z);
    reader.Read(m_TrackerRotation.x);
    reader.Read(m_TrackerRotation.y);
    reader.Read(m_TrackerRotation.z);
    reader.Read(m_TrackerRotation.w);
}

// Polls just the value that belongs to the entry's type; the other value fields keep what they
// held.
void ClusterInput::UpdateFromDevice()
{
    ClusterInputDeviceRegistry* registry = ClusterInputDeviceRegistry::Get();
    if (registry == nullptr)
        return;
    // The key is the type word followed directly by the device name: type 1 with device
    // "Pad0@host" gives "axisPad0@host". It is cached because it changes only with those two
    // fields. Code that sets either of them must also set the dirty flag, or the registry is asked
    // with the old key.
    if (m_DeviceKeyDirty)
    {
        m_DeviceKeyDirty = false;
        m_DeviceKey = GetClusterInputTypeWord(m_Type);
        m_DeviceKey += m_DeviceName;
    }
    const std::string key = ToStd(m_DeviceKey);
    const std::string device = ToStd(m_DeviceName);
    const std::string server = ToStd(m_ServerUrl);
    switch (m_Type)
    {
        case kClusterInputAxis:
            m_AxisValue = registry->GetAxis(key, device, server, m_Index);
            break;
        case kClusterInputTracker:
            m_TrackerPosition = registry->GetTrackerPosition(key, device, server, m_Index);
            m_TrackerRotation = registry->GetTrackerRotation(key, device, server, m_Index);
            break;
        case kClusterInputButton:
            m_ButtonValue = registry->GetButton(key, device, server, m_Index);
            break;
        // Custom entries end up here, so values set by scripts survive the update.
        default:
            break;
    }
}

// Asks with the key as UpdateFromDevice last built it; a dirty key is not rebuilt here.
bool ClusterInput::IsConnected() const
{
    const ClusterInputDeviceRegistry* registry = ClusterInputDeviceRegistry::Get();
    return registry != nullptr && registry->IsConnected(ToStd(m_DeviceKey));
}

ClusterInputManager::ClusterInputManager(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode), m_Inputs(kMemClusterInput), m_RuntimeInputs(kMemClusterInput)
{
}

ClusterInputManager::~ClusterInputManager() = default;

void ClusterInputManager::Reset()
{
    GlobalGameManager::Reset();
    m_Inputs.clear();
    m_RuntimeInputs.clear();
}

// A stored entry hides a run-time entry of the same name.
ClusterInput* ClusterInputManager::FindInput(const char* name, size_t length)
{
    if (ClusterInput* input = FindIn(m_Inputs, name, length))
        return input;
    return FindIn(m_RuntimeInputs, name, length);
}

bool ClusterInputManager::AddInput(const EngineString& name, const EngineString& deviceName,
                                   const EngineString& serverUrl, int32_t index, int32_t type)
{
    // The two lists are checked separately so that the log can say whether the name belongs to the
    // project settings or to an earlier AddInput.
    if (FindIn(m_Inputs, name.c_str(), name.size()) != nullptr)
    {
        PrintToLog("Cluster Input : Cannot add input %s. It existed in serialized Cluster Input. Check Project Settings > "
                   "Cluster Input.\n",
                   name.c_str());
        return false;
    }
    if (FindIn(m_RuntimeInputs, name.c_str(), name.size()) != nullptr)
    {
        PrintToLog("Cluster Input : Cannot add input %s. It was added before. Use EditInput if you like to edit added "
                   "input.\n",
                   name.c_str());
        return false;
    }
    // The new entry starts with neutral values: button up, axis 0, identity rotation. The type is
    // taken unchecked, and one outside 0..3 makes an entry that no device updates.
    ClusterInput& input = m_RuntimeInputs.emplace_back();
    input.m_Name = name;
    input.m_DeviceName = deviceName;
    input.m_ServerUrl = serverUrl;
    input.m_Index = index;
    input.m_Type = type;
    input.m_DeviceKeyDirty = true;
    return true;
}

bool ClusterInputManager::EditInput(const EngineString& name, const EngineString& deviceName,
                                    const EngineString& serverUrl, int32_t index, int32_t type)
{
    if (FindIn(m_Inputs, name.c_str(), name.size()) != nullptr)
    {
        PrintToLog("Cluster Input : Cannot Edit input %s. It existed in serialized Cluster Input. Edit at Project "
                   "Settings > Cluster Input.\n",
                   name.c_str());
        return false;
    }
    ClusterInput* input = FindIn(m_RuntimeInputs, name.c_str(), name.size());
    if (input == nullptr)
    {
        PrintToLog("Cluster Input : Cannot find input %s. Use AddInput if you like to add a new input entry.\n",
                   name.c_str());
        return false;
    }
    // The name stays, since it is what the entry was found by. The key is marked dirty because the
    // type and device name feed it.
    input->m_DeviceName = deviceName;
    input->m_ServerUrl = serverUrl;
    input->m_Index = index;
    input->m_Type = type;
    input->m_DeviceKeyDirty = true;
    return true;
}

void ClusterInputManager::UpdateInputs()
{
    for (ClusterInput& input : m_Inputs)
        input.UpdateFromDevice();
    for (ClusterInput& input : m_RuntimeInputs)
        input.UpdateFromDevice();
}

// False covers both an unknown name and a known entry without a connection.
bool ClusterInputManager::CheckConnectionToServer(const EngineString& name)
{
    const ClusterInput* input = FindInput(name);
    return input != nullptr && input->IsConnected();
}

// Neither names nor a count are written. Two stored entries and one run-time entry give 3 * 33 =
// 99 bytes, and the reader can match blocks to entries by position alone.
void ClusterInputManager::SerializeInputValues(CachedWriter& writer) const
{
    for (const ClusterInput& input : m_Inputs)
        input.WriteValues(writer);
    for (const ClusterInput& input : m_RuntimeInputs)
        input.WriteValues(writer);
}

// The number of blocks read comes from this side's own lists, visited in the order
// SerializeInputValues uses.
void ClusterInputManager::DeserializeInputValues(CachedReader& reader)
{
    for (ClusterInput& input : m_Inputs)
        input.ReadValues(reader);
    for (ClusterInput& input : m_RuntimeInputs)
        input.ReadValues(reader);
}

template<class TransferFunction>
void ClusterInputManager::Transfer(TransferFunction& transfer)
{
    // The base class data comes first. Run-time entries are left out, so they are never saved with
    // the project.
    GlobalGameManager::Transfer(transfer);
    transfer.Transfer(m_Inputs, "m_Inputs");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ClusterInputManager)

QUARN_INSTANTIATE_TRANSFERS(ClusterInputManager);

// The cast is unchecked and relies on this slot holding no other class.
ClusterInputManager* GetClusterInputManagerOrNull()
{
    return static_cast<ClusterInputManager*>(GetManagerContext().GetManagerOrNull(kManagerClusterInputManager));
}

// Dereferences without a test, so call it only where the manager is known to exist.
ClusterInputManager& GetClusterInputManager()
{
    return *GetClusterInputManagerOrNull();
}
} // namespace networking

void RegisterClusterInputManagerType()
{
    // An ID other than -1 means the record is already registered, which makes a repeated call
    // harmless.
    if (networking::ClusterInputManager::s_TypeRecord.persistentTypeID != -1)
        return;
    // Static, so the registration data outlives this call.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&networking::ClusterInputManager::s_TypeRecord,
        &GlobalGameManager::s_TypeRecord, "ClusterInputManager", "", networking::ClusterInputManager::kClassID,
        int32_t(sizeof(networking::ClusterInputManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<networking::ClusterInputManager>;
    s_Info.module = "ClusterInput";
    TypeRegistry::RegisterType(s_Info);
}
