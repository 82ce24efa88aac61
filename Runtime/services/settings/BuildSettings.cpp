/*
 * Stores what a build contains and answers lookups on it: scene names to build indices and paths,
 * types and scripts to layout hashes. Transfer reads or writes the fields in a fixed order, checks
 * the stored engine version and rebuilds the sorted hash arrays; Awake derives the scene file
 * names, so it has to run after the scenes are read. The constructor installs callbacks through
 * which the scene manager sees the scenes; they look the instance up in its manager slot at each
 * call. The hash lookups are binary searches and depend on the order Transfer leaves.
 */
#include "Runtime/services/settings/BuildSettings.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/settings/BuildSceneList.h"
#include "Runtime/services/settings/StoredFieldTypes.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/Version.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

TypeRecord BuildSettings::s_TypeRecord;

namespace
{
void EndTheProcess()
{
    exit(1);
}
// Never null, since the setter turns null into EndTheProcess, so Transfer calls it without a test.
IncompatibleBuildSettingsHandler s_IncompatibleHandler = EndTheProcess;

bool EqualIgnoringCase(const EngineString& a, const EngineString& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool StartsWithIgnoringCase(const EngineString& text, const char* prefix)
{
    const size_t length = strlen(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

bool EndsWithIgnoringCase(const EngineString& text, const char* suffix)
{
    const size_t length = strlen(suffix);
    return text.size() >= length && strncasecmp(text.c_str() + text.size() - length, suffix, length) == 0;
}

// A dot counts only when it comes after the last slash, so a dot in a folder name is not taken for
// an extension: "Levels.old/Cave" comes back whole, while "Levels.old/Cave.quarn" loses ".quarn".
EngineString WithoutExtension(const EngineString& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == EngineString::npos || (slash != EngineString::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

EngineString LastComponent(const EngineString& path)
{
    const size_t slash = path.rfind('/');
    return slash == EngineString::npos ? path : path.substr(slash + 1);
}

// The scene manager's view of the build's scenes.
int32_t BuildSceneCount()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr ? int32_t(settings->scenes.size()) : 0;
}

EngineString BuildScenePath(int32_t index)
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr && index >= 0 && size_t(index) < settings->scenes.size() ? settings->scenes[index] : EngineString();
}

int32_t BuildSceneIndex(const EngineString& name)
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr ? settings->FindSceneIndex(name) : -1;
}

// SetBuildSceneList keeps the address and makes no copy, so the table has static storage and stays
// valid after the BuildSettings object that installed it is gone.
const BuildSceneList kBuildSceneList = {BuildSceneCount, BuildScenePath, BuildSceneIndex};

// Orders by the address of the type record, then by the two hash words. Addresses may differ from
// one run to the next, so this order holds within one process and cannot be taken over from stored
// data.
bool ClassHashLess(const BuildSettings::ClassHash& a, const BuildSettings::ClassHash& b)
{
    if (a.type != b.type)
        return a.type < b.type;
    if (a.hash.u64[0] != b.hash.u64[0])
        return a.hash.u64[0] < b.hash.u64[0];
    return a.hash.u64[1] < b.hash.u64[1];
}

// A class record stored as its persistent class id: a "Type*" field of 4 bytes, -1
// for none; read back as the registry's record for the id (a placeholder for an id it
// does not know). The record comes first: the conversion of a stored "int" id writes
// the record there.
struct StoredClassKey
{
    const TypeRecord* type = nullptr;
    friend bool operator<(const StoredClassKey& a, const StoredClassKey& b) { return a.type < b.type; }
};
} // namespace

template<>
struct SerializeTraits<StoredClassKey>
{
    static const char* GetTypeString() { return CommonString::TypePointer(); }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(StoredClassKey& data, TransferFunction& transfer)
    {
        int32_t id = data.type != nullptr ? data.type->persistentTypeID : -1;
        transfer.TransferBasicData(id);
        if constexpr (TransferFunction::IsReading())
        {
            // The registered class; a placeholder only for an id this player does not know.
            data.type = id == -1 ? nullptr : FindTypeByClassID(id);
            if (data.type == nullptr && id != -1)
                data.type = FindOrCreateTypeByClassID(id);
        }
    }
};

void SetIncompatibleBuildSettingsHandler(IncompatibleBuildSettingsHandler handler)
{
    s_IncompatibleHandler = handler != nullptr ? handler : EndTheProcess;
}

// Anything not below 5.0.0a1 passes, the bound itself included; there is no upper limit, so a
// newer engine's data is accepted.
bool IsCompatibleBuildVersion(const char* version)
{
    Version stored;
    ParseVersion(stored, version);
    Version oldest;
    ParseVersion(oldest, "5.0.0a1");
    return !(stored < oldest);
}

BuildSettings::BuildSettings(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode), m_Version("1.6.0")
{
    SetBuildSceneList(&kBuildSceneList);
}

BuildSettings::~BuildSettings() = default;

void BuildSettings::Awake(int32_t)
{
    // Names follow the build index, so the third scene gets "level2" whatever its path is.
    // SceneFileNameAt checks its index against this array and not against scenes, so it finds
    // nothing until Awake has run.
    sceneFileNames.resize_initialized(scenes.size());
    char name[32];
    for (size_t i = 0; i < scenes.size(); ++i)
    {
        snprintf(name, sizeof(name), "level%d", int(i));
        sceneFileNames[i] = name;
    }
}

template<class TransferFunction>
void BuildSettings::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    // No field holds an object reference: a remap has nothing more to visit.
    if constexpr (IsRemapTransfer<TransferFunction>())
        return;
    // From here on the order of the calls and the places of Align are the stored layout: moving,
    // adding or dropping one shifts where the later fields are found in binary data.
    transfer.SetVersion(2);
    transfer.Transfer(scenes, "scenes");
    transfer.Align();
    transfer.Transfer(preloadedPlugins, "preloadedPlugins");
    transfer.Align();
    transfer.Transfer(enabledVRDevices, "enabledVRDevices");
    transfer.Align();
    transfer.Transfer(buildTags, "buildTags");
    transfer.Align();
    StoredGUID guid{buildGUID};
    transfer.Transfer(guid, "buildGUID");
    buildGUID = guid.value;
    static const char* const kReservedNames[7] = {"hasPROVersion", "isNoWatermarkBuild", "isPrototypingBuild", "isEducationalBuild",
        "isEmbedded", "hasPublishingRights", "hasRenderTexture"};
    // Six reserved flags come before the three shadow flags and the seventh after them, so the
    // loop stops at 6 and entry 6 is transferred by itself further down.
    for (int i = 0; i < 6; ++i)
        transfer.Transfer(reservedFlags[i], kReservedNames[i]);
    transfer.Transfer(hasShadows, "hasShadows");
    transfer.Transfer(hasSoftShadows, "hasSoftShadows");
    transfer.Transfer(hasLocalLightShadows, "hasLocalLightShadows");
    transfer.Transfer(reservedFlags[6], kReservedNames[6]);
    transfer.Transfer(enableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(isDebugBuild, "isDebugBuild");
    transfer.Transfer(usesOnMouseEvents, "usesOnMouseEvents");
    transfer.Transfer(hasClusterRendering, "hasClusterRendering");
    transfer.Align();
    transfer.Transfer(m_Version, "m_Version");
    transfer.Align();
    transfer.Transfer(m_AuthToken, "m_AuthToken");
    transfer.Align();
    // The test has to follow the transfer of m_Version. If a replaced handler returns, reading
    // goes on with the remaining fields, so a caller that must reject the data has to note the
    // failure in its handler.
    if constexpr (TransferFunction::IsReading())
    {
        if (!IsCompatibleBuildVersion(m_Version.c_str()))
        {
            LogMessage("Incompatible build settings.", 0, "", __LINE__, 0x1);
            s_IncompatibleHandler();
        }
    }

    // The class hashes are stored by class id, written in their order in memory (by
    // record, then hash) and sorted so again after reading.
    std::multimap<StoredClassKey, StoredHash128> classHashes;
    // A map keeps one value per key and iterates in ascending key order, which gives scriptHashes
    // the order GetScriptHash searches in; the multimap above lets one class hold several hashes.
    std::map<StoredHash128, StoredHash128> storedScriptHashes;
    if constexpr (!TransferFunction::IsReading())
    {
        for (const ClassHash& entry : runtimeClassHashes)
            classHashes.emplace(StoredClassKey{entry.type}, StoredHash128{entry.hash});
        for (const ScriptHash& entry : scriptHashes)
            storedScriptHashes[StoredHash128{entry.key}] = StoredHash128{entry.value};
    }
    transfer.Transfer(classHashes, "runtimeClassHashes");
    transfer.Transfer(storedScriptHashes, "scriptHashes");
    if constexpr (TransferFunction::IsReading())
    {
        runtimeClassHashes.clear();
        for (const auto& entry : classHashes)
            runtimeClassHashes.push_back(ClassHash{entry.first.type, entry.second.value});
        // The multimap groups the entries by record but does not order the hashes of one record,
        // so the sort is still needed for the full order.
        std::sort(runtimeClassHashes.begin(), runtimeClassHashes.end(), ClassHashLess);
        scriptHashes.clear();
        for (const auto& entry : storedScriptHashes)
            scriptHashes.push_back(ScriptHash{entry.first.value, entry.second.value});
    }
    transfer.Transfer(m_GraphicsAPIs, "m_GraphicsAPIs");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(BuildSettings)

QUARN_INSTANTIATE_TRANSFERS(BuildSettings);

int32_t BuildSettings::FindSceneIndex(const EngineString& name) const
{
    // A bare name is matched against the last path component without extension, so "cave" finds
    // "Assets/Levels/Cave.quarn". When two folders hold a scene of that name, the one earlier in
    // the build wins.
    if (name.find('/') == EngineString::npos)
    {
        for (size_t i = 0; i < scenes.size(); ++i)
            if (EqualIgnoringCase(WithoutExtension(LastComponent(scenes[i])), name))
                return int32_t(i);
        return -1;
    }
    // Full paths are tried over the whole list before shortened ones, so an exact match wins even
    // if an earlier scene matches by its lookup name. "Levels/Cave" fails here against
    // "Assets/Levels/Cave.quarn" and is found in the next pass.
    for (size_t i = 0; i < scenes.size(); ++i)
        if (EqualIgnoringCase(scenes[i], name))
            return int32_t(i);
    for (size_t i = 0; i < scenes.size(); ++i)
        if (EqualIgnoringCase(SceneLookupName(scenes[i]), name))
            return int32_t(i);
    return -1;
}

EngineString BuildSettings::GetScenePathFromName(const EngineString& name) const
{
    const int32_t index = FindSceneIndex(name);
    return index >= 0 ? scenes[size_t(index)] : SceneNameToAssetPath(name);
}

int32_t BuildSettings::RequireSceneIndex(const EngineString& name) const
{
    const int32_t index = FindSceneIndex(name);
    if (index == -1)
    {
        char message[1024];
        snprintf(message, sizeof(message),
            "Level %s couldn't be found because it has not been added to the build settings.\nTo add a level to the build settings use the menu File->Build Settings...",
            name.c_str());
        LogMessage(message, 0, "", __LINE__, 0x1);
    }
    return index;
}

EngineString BuildSettings::SceneFileNameAt(int32_t index) const
{
    if (index < 0 || size_t(index) >= sceneFileNames.size())
        return EngineString(kMemString);
    return sceneFileNames[index];
}

EngineString BuildSettings::SceneFileNameFor(const EngineString& name) const
{
    return SceneFileNameAt(FindSceneIndex(name));
}

EngineString BuildSettings::SceneNameAt(int32_t index) const
{
    if (index < 0 || size_t(index) >= scenes.size())
        return EngineString(kMemString);
    return WithoutExtension(LastComponent(scenes[index]));
}

EngineString BuildSettings::SceneLookupName(const EngineString& path)
{
    EngineString name = WithoutExtension(path);
    if (StartsWithIgnoringCase(name, "Assets/"))
        name = name.substr(7);
    return name;
}

// Finds the first entry of the type by binary search on the record's address, so with several
// hashes for one type the lowest is returned. A default Hash128 means none. Code that changes the
// array must sort it by ClassHashLess again.
Hash128 BuildSettings::GetRuntimeClassHash(const TypeRecord* type) const
{
    const ClassHash* found = std::lower_bound(runtimeClassHashes.begin(), runtimeClassHashes.end(), type,
        [](const ClassHash& entry, const TypeRecord* key) { return entry.type < key; });
    return found != runtimeClassHashes.end() && found->type == type ? found->hash : Hash128();
}

// Needs scriptHashes ascending by key; a script that is not listed gets a default Hash128.
Hash128 BuildSettings::GetScriptHash(const Hash128& script) const
{
    const ScriptHash* found = std::lower_bound(
        scriptHashes.begin(), scriptHashes.end(), script, [](const ScriptHash& entry, const Hash128& key) { return entry.key < key; });
    return found != scriptHashes.end() && found->key == script ? found->value : Hash128();
}

// Both tests look at the name as given, and only the missing part is added: "assets/Cave" becomes
// "assets/Cave.quarn", keeping its own spelling of the prefix.
EngineString SceneNameToAssetPath(const EngineString& name)
{
    EngineString path = StartsWithIgnoringCase(name, "Assets/") ? name : EngineString("Assets/") + name;
    if (!EndsWithIgnoringCase(name, ".quarn"))
        path += ".quarn";
    return path;
}

BuildSettings* GetBuildSettingsPtr()
{
    // The slot can be empty or hold an object of another type; the type test makes the static_cast
    // valid, and both cases give null.
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
    return manager != nullptr && manager->IsDerivedFrom(&BuildSettings::s_TypeRecord) ? static_cast<BuildSettings*>(manager) : nullptr;
}

BuildSettings& GetBuildSettings()
{
    return *GetBuildSettingsPtr();
}

void RegisterBuildSettingsType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&BuildSettings::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "BuildSettings", "", BuildSettings::kClassID, int32_t(sizeof(BuildSettings)), false, false);
    s_Info.factory = ProduceObjectOfClass<BuildSettings>;
    TypeRegistry::RegisterType(s_Info);
}
