#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <map>

// Shader names as the project registered them, by instance id (never a pointer): a
// lookup dereferences the id, so an unloaded shader loads again and a destroyed one
// is skipped. One instance in game-manager slot 4, read with the global managers.
// Main thread.
class ScriptMapper : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;

    ScriptMapper(MemoryLabel label, CreationMode mode);
    ~ScriptMapper() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    // The shader registered under the name (exact, case-sensitive), else under the
    // name's current name when it is a legacy one; null without a message.
    Shader* FindShader(const EngineString& name) const;
    void AddShader(Shader& shader);
    void SetShaderName(const EngineString& name, int32_t instanceID);

    QUARN_DECLARE_OBJECT_SERIALIZE()

    // A map key stored as "PPtr<Shader>" (map keys are transferred as constants).
    struct ShaderKey
    {
        static const char* GetTypeString() { return kShaderReferenceTypeString; }
        static constexpr bool kTransferIgnoreTypeMismatch = true;
        static constexpr size_t kMinimumSerializedSize = 12;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) const
        {
            TransferPPtrData(instanceID, transfer);
        }
        bool operator<(const ShaderKey& other) const { return instanceID < other.instanceID; }
        mutable int32_t instanceID = 0;
    };
    using ObjectToNameMap = std::map<ShaderKey, EngineString>;
    struct NameLess
    {
        bool operator()(const EngineString& a, const EngineString& b) const;
    };

private:
    Shader* FindRegistered(const EngineString& name) const;
    void RebuildNameIndex();

    ObjectToNameMap m_ObjectToName;
    std::multimap<EngineString, int32_t, NameLess> m_NameToObject;
    bool m_PreloadShaders = false;
};

// The registry in slot 4, or null before the global managers are read.
ScriptMapper* GetScriptMapper();
// The current name of a legacy shader name ("Diffuse" is "Legacy Shaders/Diffuse");
// null for other names.
const char* FindLegacyShaderName(const char* name);
// A shader that another one names (dependency, fallback, use pass). Recorded only:
// walks the dependency ids alone. Otherwise asks the registry and records the found
// shader's id once. Found shaders are built first when they wait for it.
Shader* FindDependentShader(const EngineString& name, dynamic_array<ShaderReferenceByID>& dependencies, bool recordedOnly);
