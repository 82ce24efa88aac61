#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class CachedReader;
class CachedWriter;

namespace networking
{
// What a cluster input reads: a button, an analog channel or a tracker sensor of a
// device, or nothing ("custom": scripts set the values).
enum ClusterInputType : int32_t
{
    kClusterInputButton = 0,
    kClusterInputAxis = 1,
    kClusterInputTracker = 2,
    kClusterInputCustom = 3,
};

// The word a type stands for in device keys; empty for a type outside 0..3.
const char* GetClusterInputTypeWord(int32_t type);

// One named input: the device ("device@server"), which button, channel or sensor of
// it, and the values it holds this frame. Only the names, the index and the type are
// stored.
struct ClusterInput
{
    EngineString m_Name;
    EngineString m_DeviceName;
    EngineString m_ServerUrl;
    bool m_ButtonValue = false;
    float m_AxisValue = 0.0f;
    Vector3f m_TrackerPosition{0.0f, 0.0f, 0.0f};
    Quaternionf m_TrackerRotation{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t m_Type = kClusterInputButton;
    int32_t m_Index = 0;
    EngineString m_DeviceKey;
    bool m_DeviceKeyDirty = true;

    static const char* GetTypeString() { return "ClusterInput"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The values as the cluster's frame state carries them: 33 bytes, no padding.
    static constexpr size_t kValueBlockSize = 33;
    void WriteValues(CachedWriter& writer) const;
    void ReadValues(CachedReader& reader);

    // Refreshes the values from the device (nothing while no device registry exists;
    // custom and unknown types read nothing). The device key is recomputed first when
    // it is dirty.
    void UpdateFromDevice();
    // Whether the entry's device has a connected server; false while no registry
    // exists or before the entry's first update.
    bool IsConnected() const;
};

// The project's cluster inputs (class "ClusterInputManager", 236, game manager slot
// 17): the stored entries and those scripts add at run time. Searches and visits take
// the stored entries first, each list in order; a name matches by its exact bytes.
// Main thread.
class ClusterInputManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 236;

    ClusterInputManager(MemoryLabel label, CreationMode mode);
    ~ClusterInputManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void Reset() override;

    ClusterInput* FindInput(const char* name, size_t length);
    ClusterInput* FindInput(const EngineString& name) { return FindInput(name.c_str(), name.size()); }
    // A new run-time entry; false, with the reason printed, when the name is taken.
    bool AddInput(const EngineString& name, const EngineString& deviceName, const EngineString& serverUrl, int32_t index,
                  int32_t type);
    // Changes a run-time entry's device, index and type (its values stay); false, with
    // the reason printed, for a stored entry or an unknown name.
    bool EditInput(const EngineString& name, const EngineString& deviceName, const EngineString& serverUrl, int32_t index,
                   int32_t type);
    void UpdateInputs();
    bool CheckConnectionToServer(const EngineString& name);
    // Every entry's value block, stored entries first (33 bytes each).
    void SerializeInputValues(CachedWriter& writer) const;
    void DeserializeInputValues(CachedReader& reader);

    dynamic_array<ClusterInput>& GetInputs() { return m_Inputs; }
    dynamic_array<ClusterInput>& GetRuntimeInputs() { return m_RuntimeInputs; }

private:
    dynamic_array<ClusterInput> m_Inputs;
    dynamic_array<ClusterInput> m_RuntimeInputs;
};

// The manager in its slot; the first is for callers that know one is there.
ClusterInputManager& GetClusterInputManager();
ClusterInputManager* GetClusterInputManagerOrNull();
} // namespace networking

// Registers the class with the type registry (module "ClusterInput"); once.
void RegisterClusterInputManagerType();
