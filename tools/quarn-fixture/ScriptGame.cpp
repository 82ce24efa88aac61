/*
 * Builds the few objects of a one-script game in memory, serializes them, deletes them again and
 * lays out the data folder around them. BeginScriptGameFolder has to run before
 * EndScriptGameFolder, which copies assemblies into the Managed folder that only Begin makes. The
 * scene and the manager assets are tied by kScriptGameChecksLocalID: one file stores the script
 * under that id, the other refers to it through its first external file. Failures come back as
 * false, and files written up to then stay on disk.
 */
#include "tools/quarn-fixture/ScriptGame.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/FixtureFiles.h"
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/PreloadData.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <initializer_list>

#if !defined(QUARN_RUNTIME_SHIM) || !defined(QUARN_FIXTURE_MANAGED)
#error "QUARN_RUNTIME_SHIM and QUARN_FIXTURE_MANAGED name the runtime shim and the engine's assemblies"
#endif

namespace
{
// Grows the vector first, then copies to the old end. The resize may move the storage, so data
// must not point into bytes itself. Values go in as they lie in memory, without padding.
void Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    const size_t at = bytes.size();
    bytes.resize(at + size);
    memcpy(bytes.data() + at, data, size);
}

bool WritePreloadOnly(const std::string& path, const char* userInformation)
{
    PreloadData* preload = MakeScriptGameObject<PreloadData>();
    bool written = false;
    {
        SerializedFileWriter writer(ScriptGameWriteSettings(true, userInformation));
        writer.AddObject(1, *preload);
        written = writer.WriteToFile(path.c_str());
    }
    DeleteObject(preload);
    return written;
}
} // namespace

// The result is 32 bytes: the GameObject reference at 0 (4-byte file number, 8-byte local id), the
// enabled flag at 12, the script reference at 16 and the name length at 28. Fields that a game
// appends therefore start at offset 32.
std::vector<uint8_t> StoredScriptGameChecksBehaviour()
{
    std::vector<uint8_t> bytes;
    const int32_t sameFile = 0;
    const int64_t gameObject = 1;
    Append(bytes, &sameFile, 4);
    Append(bytes, &gameObject, 8);
    // One byte for enabled and three of padding, which keep the next value on a 4-byte boundary.
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    // File number 0 means the file itself and 1 its first external, so WriteScriptGameScene must
    // add globalgamemanagers.assets before any other external.
    const int32_t managerAssets = 1;
    Append(bytes, &managerAssets, 4);
    Append(bytes, &kScriptGameChecksLocalID, 8);
    const int32_t nameLength = 0;
    Append(bytes, &nameLength, 4);
    return bytes;
}

// The asset files here are written with type trees. The scene goes without, as its behaviour is
// added as raw bytes under a type that is given no tree.
SerializedFileWriteSettings ScriptGameWriteSettings(bool typeTrees, const char* userInformation)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = typeTrees;
    settings.userInformation = userInformation;
    return settings;
}

// The script stays the caller's, to be deleted there; only the preload data made here is deleted
// here.
bool WriteScriptGameManagerAssets(const std::string& path, MonoScript& script, const char* userInformation)
{
    SerializedFileWriter writer(ScriptGameWriteSettings(true, userInformation));
    PreloadData* preload = MakeScriptGameObject<PreloadData>();
    writer.AddObject(1, *preload);
    writer.AddObject(kScriptGameChecksLocalID, script);
    const bool written = writer.WriteToFile(path.c_str());
    DeleteObject(preload);
    return written;
}

bool WriteScriptGameScene(const std::string& path, const char* name, const char* userInformation)
{
    GameObject* gameObject = MakeScriptGameObject<GameObject>();
    gameObject->SetName(name);
    gameObject->SetSelfActiveInternal(true);
    Transform* transform = MakeScriptGameObject<Transform>();
    transform->SetSerializedPose(Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    gameObject->AppendComponentEntry(transform);
    // Made without the Reset that MakeScriptGameObject does: the object's own values are never
    // written. It serves to give the GameObject's component list an entry with an instance id.
    auto* behaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    gameObject->AppendComponentEntry(behaviour);

    bool written = false;
    {
        // Turns the references between the three objects into local ids of this file. The ids must
        // match those passed to the writer below, or the GameObject's component list would point
        // at the wrong entries.
        LocalFileIdentifiers identifiers(
            {{gameObject->GetInstanceID(), 1}, {transform->GetInstanceID(), 2}, {behaviour->GetInstanceID(), 3}}, 0);
        SerializedFileWriter writer(ScriptGameWriteSettings(false, userInformation));
        writer.AddExternal("globalgamemanagers.assets");
        writer.AddObject(1, *gameObject);
        writer.AddObject(2, *transform);
        const int32_t type = writer.AddType(MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr,
            int16_t(writer.AddScriptType(1, kScriptGameChecksLocalID)));
        const std::vector<uint8_t> data = StoredScriptGameChecksBehaviour();
        writer.AddObjectData(3, type, data.data(), data.size());
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: deleted one by one, components first.
    for (Object* object : std::initializer_list<Object*>{behaviour, transform, gameObject})
        DeleteObject(object);
    return written;
}

// Appends to written without clearing it. The recorded names start with a fixed
// "QuarnPlayer_Data/", so they fit the disk only if data is the path of a folder of that name.
bool BeginScriptGameFolder(const std::string& data, std::vector<std::string>& written)
{
    if (!MakeFolders(data + "/Managed"))
        return false;
    std::ofstream boot(data + "/boot.config", std::ios::binary);
    boot << "scripting-runtime-version=latest\n";
    // A file that could not be opened also fails the write, so this one test covers both.
    if (!boot)
        return false;
    written.push_back("QuarnPlayer_Data/boot.config");
    return true;
}

bool EndScriptGameFolder(const std::string& data, const std::vector<std::pair<std::string, std::string>>& assemblies,
    const char* userInformation, std::vector<std::string>& written)
{
    // Called after a step has succeeded. If the second assembly cannot be copied, written has
    // gained sharedassets0.assets, the resources file and the first assembly.
    auto done = [&](const std::string& name) { written.push_back("QuarnPlayer_Data/" + name); };
    if (!WritePreloadOnly(data + "/sharedassets0.assets", userInformation))
        return false;
    done("sharedassets0.assets");
    // The built-in resources the player loads at start (the error shader among them).
    const std::string resources = WriteBuiltinShaderResources(data, false);
    // The returned name is relative to data, and an empty one means failure.
    if (resources.empty())
        return false;
    done(resources);
    const std::string managed = QUARN_FIXTURE_MANAGED;
    std::vector<std::pair<std::string, std::string>> all = {{"/usr/lib/mono/4.5/mscorlib.dll", "mscorlib.dll"},
        {managed + "/QuarnEngine.dll", "QuarnEngine.dll"}, {managed + "/QuarnEngine.CoreModule.dll", "QuarnEngine.CoreModule.dll"}};
    const std::vector<std::pair<std::string, std::string>> everyGame = EveryGameModuleAssemblyFiles();
    all.insert(all.end(), everyGame.begin(), everyGame.end());
    all.insert(all.end(), assemblies.begin(), assemblies.end());
    for (const auto& [from, name] : all)
    {
        if (!CopyFile(from, data + "/Managed/" + name))
            return false;
        done("Managed/" + name);
    }
    // The tests run from left to right and stop at the first failure, so both folders exist before
    // anything is put into them.
    if (!MakeFolders(data + "/MonoBleedingEdge/x86_64") || !MakeFolders(data + "/MonoBleedingEdge/etc/mono") ||
        !CopyFile(QUARN_RUNTIME_SHIM, data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so") ||
        !WriteRuntimeConfig(data + "/MonoBleedingEdge/etc/mono/config"))
        return false;
    // Read and execute for everyone, write for the owner, whatever mode the copy was left with.
    chmod((data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0755);
    done("MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so");
    done("MonoBleedingEdge/etc/mono/config");
    return true;
}
