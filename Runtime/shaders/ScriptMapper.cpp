/*
 * Keeps the registry that finds shaders by name and resolves the fallback and dependency names of
 * other shaders. Two maps describe the same data: m_ObjectToName is the stored one, and
 * m_NameToObject is an index rebuilt from it after a load or an id remap. Several objects may
 * share a name, so a lookup weighs the candidates instead of taking the first. FindDependentShader
 * sits on top and works either from the registry, recording what it finds, or only from a list
 * recorded earlier.
 */
#include "Runtime/shaders/ScriptMapper.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <algorithm>
#include <cstring>

TypeRecord ScriptMapper::s_TypeRecord;

namespace
{
struct LegacyShaderName
{
    const char* oldName;
    const char* newName;
};
// Each QUARN_LEGACY_SHADER_NAME(old, new) line in the included file expands to one row of this
// table, so renames are added there. The macro is undefined afterwards to keep it out of the rest
// of the code.
const LegacyShaderName kLegacyShaderNames[] = {
#define QUARN_LEGACY_SHADER_NAME(oldName, newName) {oldName, newName},
#include "Runtime/shaders/LegacyShaderNames.inc"
#undef QUARN_LEGACY_SHADER_NAME
};

bool SameName(const char* a, size_t aLength, const char* b, size_t bLength)
{
    return aLength == bLength && memcmp(a, b, aLength) == 0;
}

// The type is checked before the cast because an id may belong to any kind of object; a
// static_cast on the wrong type would be undefined behaviour.
Shader* AsMappedShader(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(&Shader::s_TypeRecord) ? static_cast<Shader*>(object) : nullptr;
}
// "m_Shaders": only the object-to-name half of the registry is stored.
struct StoredNameToObjectMap
{
    ScriptMapper::ObjectToNameMap* objectToName;
    // Set once a read reached the stored field: a type tree without "m_Shaders" never
    // calls Transfer, and the registry and its name index are then left as they were.
    bool read = false;
    static const char* GetTypeString() { return "NameToObjectMap"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Old entries are cleared only when reading, so that loaded data replaces them; when
        // writing, the map is the source and must stay intact.
        if constexpr (TransferFunction::IsReading())
        {
            objectToName->clear();
            read = true;
        }
        transfer.Transfer(*objectToName, "m_ObjectToName");
    }
};
} // namespace

// Orders by raw bytes and then by length, so "Foo" sorts before "FooBar". Case matters, and the
// order does not depend on the locale.
bool ScriptMapper::NameLess::operator()(const EngineString& a, const EngineString& b) const
{
    const size_t common = std::min(a.size(), b.size());
    const int order = memcmp(a.c_str(), b.c_str(), common);
    if (order != 0)
        return order < 0;
    return a.size() < b.size();
}

ScriptMapper::ScriptMapper(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode)
{
}

ScriptMapper::~ScriptMapper() = default;

// A linear, case-sensitive search that returns null for names without a replacement. The result
// points into the static table and must not be freed.
const char* FindLegacyShaderName(const char* name)
{
    for (const LegacyShaderName& row : kLegacyShaderNames)
    {
        if (strcmp(row.oldName, name) == 0)
            return row.newName;
    }
    return nullptr;
}

// Entries with id 0 or without a live shader are skipped.
Shader* ScriptMapper::FindRegistered(const EngineString& name) const
{
    Shader* result = nullptr;
    const auto range = m_NameToObject.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second == 0)
            continue;
        // An entry whose object is not a shader (a damaged file's reference) is
        // passed over like a missing one: callers use the answer as a shader.
        Shader* object = AsMappedShader(InstanceIDToObject(it->second));
        if (object == nullptr)
            continue;
        // The first shader found is taken, then replaced by later ones unless these have all bits
        // of 0x3D set in their hide flags. With a plain shader followed by one whose flags are
        // 0x3D, the plain one stays; with two plain ones, the later wins.
        if (result == nullptr || (object->GetHideFlags() & 0x3Du) != 0x3Du)
            result = object;
    }
    return result;
}

// The exact name is tried first, so a shader registered under an old name still wins over the
// renamed one.
Shader* ScriptMapper::FindShader(const EngineString& name) const
{
    if (Shader* found = FindRegistered(name))
        return found;
    const char* current = FindLegacyShaderName(name.c_str());
    if (current == nullptr)
        return nullptr;
    return FindRegistered(EngineString(current));
}

// Covers both a new shader and a rename. The index is keyed by name and the old name is not passed
// in, so finding this object's entries takes a full scan. Other objects with the same name keep
// theirs.
void ScriptMapper::SetShaderName(const EngineString& name, int32_t instanceID)
{
    for (auto it = m_NameToObject.begin(); it != m_NameToObject.end();)
    {
        if (it->second == instanceID)
            it = m_NameToObject.erase(it);
        else
            ++it;
    }
    ShaderKey key;
    key.instanceID = instanceID;
    m_ObjectToName.erase(key);
    m_ObjectToName.emplace(key, name);
    m_NameToObject.emplace(name, instanceID);
}

void ScriptMapper::AddShader(Shader& shader)
{
    SetShaderName(EngineString(shader.GetName()), shader.GetInstanceID());
}

// Needed whenever m_ObjectToName is replaced as a whole; otherwise lookups would still return ids
// from before the change.
void ScriptMapper::RebuildNameIndex()
{
    m_NameToObject.clear();
    for (const auto& [reference, name] : m_ObjectToName)
        m_NameToObject.emplace(name, reference.instanceID);
}

template<class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    // The shader map is left out only when optional data is being dropped and m_PreloadShaders is
    // off.
    const bool transferShaders = (transfer.GetFlags() & kLeaveOutOptionalData) == 0 || m_PreloadShaders;
    if (transferShaders)
    {
        // Remapping changes the instance ids, which are the map's keys and cannot be edited in
        // place. A second map is filled with the new ids and swapped in, and then the name index
        // is rebuilt to match.
        if constexpr (IsRemapTransfer<TransferFunction>())
        {
            ObjectToNameMap remapped;
            for (const auto& [key, name] : m_ObjectToName)
            {
                ShaderReferenceByID reference;
                reference.instanceID = key.instanceID;
                transfer.Transfer(reference, "first");
                ShaderKey remappedKey;
                remappedKey.instanceID = reference.instanceID;
                remapped.emplace(remappedKey, name);
            }
            m_ObjectToName.swap(remapped);
            RebuildNameIndex();
        }
        else
        {
            StoredNameToObjectMap shaders{&m_ObjectToName};
            transfer.Transfer(shaders, "m_Shaders");
            // The index is rebuilt only if the field was really read; writing leaves both maps
            // unchanged.
            if constexpr (TransferFunction::IsReading())
                if (shaders.read)
                    RebuildNameIndex();
        }
    }
    transfer.Transfer(m_PreloadShaders, "m_PreloadShaders");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ScriptMapper)

QUARN_INSTANTIATE_TRANSFERS(ScriptMapper);

// Returns null when the manager does not exist, so callers have to check.
ScriptMapper* GetScriptMapper()
{
    return static_cast<ScriptMapper*>(GetManagerContext().GetManagerOrNull(kManagerScriptMapper));
}

// With recordedOnly the registry is not consulted: only shaders already in dependencies can match,
// by the given name or its legacy replacement. Otherwise the registry decides and the shader found
// is added to dependencies. Null means not found in both modes.
Shader* FindDependentShader(const EngineString& name, dynamic_array<ShaderReferenceByID>& dependencies, bool recordedOnly)
{
    if (recordedOnly)
    {
        const char* current = FindLegacyShaderName(name.c_str());
        for (const ShaderReferenceByID& reference : dependencies)
        {
            const int32_t id = reference.instanceID;
            if (id == 0)
                continue;
            Shader* shader = AsMappedShader(InstanceIDToObject(id));
            if (shader == nullptr)
                continue;
            // PostLoad runs before the name is read, as the shader may have been loaded but not
            // yet finished.
            shader->PostLoad();
            const char* shaderName = shader->GetName();
            if (SameName(shaderName, strlen(shaderName), name.c_str(), name.size()) ||
                (current != nullptr && strcmp(shaderName, current) == 0))
                return shader;
        }
        return nullptr;
    }
    ScriptMapper* mapper = GetScriptMapper();
    if (mapper == nullptr)
        return nullptr;
    Shader* shader = mapper->FindShader(name);
    if (shader == nullptr)
        return nullptr;
    shader->PostLoad();
    const int32_t id = shader->GetInstanceID();
    // The id is added once only, so resolving the same shader again leaves the list unchanged.
    for (const ShaderReferenceByID& reference : dependencies)
    {
        if (reference.instanceID == id)
            return shader;
    }
    ShaderReferenceByID reference;
    reference.instanceID = id;
    dependencies.push_back(reference);
    return shader;
}

// A type id other than -1 shows that registration has already happened, so repeated calls do
// nothing. The registration data is static and therefore outlives this call.
void RegisterScriptMapperType()
{
    if (ScriptMapper::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ScriptMapper::s_TypeRecord, &GlobalGameManager::s_TypeRecord, "ScriptMapper",
        "", 94, int32_t(sizeof(ScriptMapper)), false, false);
    s_Info.factory = ProduceObjectOfClass<ScriptMapper>;
    TypeRegistry::RegisterType(s_Info);
}
