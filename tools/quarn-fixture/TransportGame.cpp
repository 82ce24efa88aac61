#include "tools/quarn-fixture/TransportGame.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/FixtureFiles.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/utilities/FormatString.h"

#include <sys/stat.h>

#include <fstream>

#if !defined(QUARN_RUNTIME_SHIM) || !defined(QUARN_FIXTURE_MANAGED) || !defined(QUARN_TRANSPORT_MANAGED)
#error "QUARN_RUNTIME_SHIM, QUARN_FIXTURE_MANAGED and QUARN_TRANSPORT_MANAGED name the runtime shim and the assemblies"
#endif

namespace
{
template<class T>
T* MakeTransportObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

SerializedFileWriteSettings GameSettings(bool typeTrees)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = typeTrees;
    settings.userInformation = "transport";
    return settings;
}

constexpr int64_t kChecksScriptLocalID = 2;

bool WriteTransportManagers(const std::string& path, MonoScript& script)
{
    LocalFileIdentifiers scriptReference({{script.GetInstanceID(), kChecksScriptLocalID}}, 1);
    SerializedFileWriter writer(GameSettings(true));
    writer.AddExternal("globalgamemanagers.assets");
    std::vector<Object*> objects;
    auto add = [&](int32_t slot, Object* object) {
        writer.AddObject(slot + 1, *object);
        objects.push_back(object);
    };
    add(kManagerPlayerSettings, MakeTransportObject<PlayerSettings>());
    add(kManagerInputManager, MakeTransportObject<InputManager>());
    add(kManagerGraphicsSettings, MakeTransportObject<GraphicsSettings>());
    BuildSettings* build = MakeTransportObject<BuildSettings>();
    build->scenes.push_back(EngineString("Assets/Scenes/Transport.quarn"));
    build->m_Version = EngineString("2017.2.0f3");
    build->m_GraphicsAPIs.push_back(4);
    add(kManagerBuildSettings, build);
    add(kManagerQualitySettings, MakeTransportObject<QualitySettings>());
    add(kManagerTimeManager, MakeTransportObject<TimeManager>());
    add(kManagerRuntimeInitializeOnLoadManager, MakeTransportObject<RuntimeInitializeOnLoadManager>());
    MonoManager* scripting = MakeTransportObject<MonoManager>();
    std::vector<EngineString>& names = scripting->AssemblyNames();
    names.clear();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    names.push_back("QuarnEngine.Networking.dll");
    for (int i = 3; i < 47; ++i)
        names.push_back(FormatString("QuarnEngine.Absent%dModule.dll", i));
    names.push_back("Unused.dll");
    names.push_back("TransportScripts.dll");
    scripting->Scripts().push_back(script.GetInstanceID());
    add(kManagerMonoManager, scripting);
    const bool written = writer.WriteToFile(path.c_str());
    for (Object* object : objects)
        DeleteObject(object);
    return written;
}

bool WriteTransportManagerAssets(const std::string& path, MonoScript& script)
{
    SerializedFileWriter writer(GameSettings(true));
    PreloadData* preload = MakeTransportObject<PreloadData>();
    writer.AddObject(1, *preload);
    writer.AddObject(kChecksScriptLocalID, script);
    const bool written = writer.WriteToFile(path.c_str());
    DeleteObject(preload);
    return written;
}

void Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// The checks' script as stored: its GameObject (local id 1), enabled, its script
// (local id 2 of the first external file), no name; the script has no fields.
std::vector<uint8_t> StoredChecksBehaviour()
{
    std::vector<uint8_t> bytes;
    const int32_t sameFile = 0;
    const int64_t gameObject = 1;
    Append(bytes, &sameFile, 4);
    Append(bytes, &gameObject, 8);
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    const int32_t managerAssets = 1;
    Append(bytes, &managerAssets, 4);
    Append(bytes, &kChecksScriptLocalID, 8);
    const int32_t nameLength = 0;
    Append(bytes, &nameLength, 4);
    return bytes;
}

// One game object "network" with its transform and the checks' script.
bool WriteTransportScene(const std::string& path)
{
    GameObject* network = MakeTransportObject<GameObject>();
    network->SetName("network");
    network->SetSelfActiveInternal(true);
    Transform* transform = MakeTransportObject<Transform>();
    transform->SetSerializedPose(Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    network->AppendComponentEntry(transform);
    auto* behaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    network->AppendComponentEntry(behaviour);

    bool written = false;
    {
        LocalFileIdentifiers identifiers(
            {{network->GetInstanceID(), 1}, {transform->GetInstanceID(), 2}, {behaviour->GetInstanceID(), 3}}, 0);
        SerializedFileWriter writer(GameSettings(false));
        writer.AddExternal("globalgamemanagers.assets");
        writer.AddObject(1, *network);
        writer.AddObject(2, *transform);
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kChecksScriptLocalID)));
        const std::vector<uint8_t> data = StoredChecksBehaviour();
        writer.AddObjectData(3, type, data.data(), data.size());
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: deleted one by one, components first.
    for (Object* object : std::initializer_list<Object*>{behaviour, transform, network})
        DeleteObject(object);
    return written;
}
} // namespace

std::vector<std::string> WriteTransportGame(const std::string& folder)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!MakeFolders(data + "/Managed"))
        return {};
    auto done = [&](const std::string& name) { written.push_back("QuarnPlayer_Data/" + name); };
    {
        std::ofstream boot(data + "/boot.config", std::ios::binary);
        boot << "scripting-runtime-version=latest\n";
        if (!boot)
            return {};
    }
    done("boot.config");
    MonoScript* script = MakeTransportObject<MonoScript>();
    script->Init(EngineString(), "TransportChecks", "Game", "TransportScripts.dll", false);
    const bool managers = WriteTransportManagers(data + "/globalgamemanagers", *script) && WriteTransportManagerAssets(data + "/globalgamemanagers.assets", *script);
    DeleteObject(script);
    if (!managers)
        return {};
    done("globalgamemanagers");
    done("globalgamemanagers.assets");
    PreloadData* preload = MakeTransportObject<PreloadData>();
    bool shared = false;
    {
        SerializedFileWriter writer(GameSettings(true));
        writer.AddObject(1, *preload);
        shared = writer.WriteToFile((data + "/sharedassets0.assets").c_str());
    }
    DeleteObject(preload);
    if (!WriteTransportScene(data + "/level0") || !shared)
        return {};
    done("level0");
    done("sharedassets0.assets");

    const std::string managed = QUARN_FIXTURE_MANAGED;
    const std::pair<std::string, std::string> assemblies[] = {{"/usr/lib/mono/4.5/mscorlib.dll", "mscorlib.dll"},
        {managed + "/QuarnEngine.dll", "QuarnEngine.dll"}, {managed + "/QuarnEngine.CoreModule.dll", "QuarnEngine.CoreModule.dll"},
        {std::string(QUARN_TRANSPORT_MANAGED) + "/QuarnEngine.Networking.dll", "QuarnEngine.Networking.dll"},
        {std::string(QUARN_TRANSPORT_MANAGED) + "/TransportScripts.dll", "TransportScripts.dll"}};
    for (const auto& [from, name] : assemblies)
    {
        if (!CopyFile(from, data + "/Managed/" + name))
            return {};
        done("Managed/" + name);
    }
    if (!MakeFolders(data + "/MonoBleedingEdge/x86_64") || !MakeFolders(data + "/MonoBleedingEdge/etc/mono") ||
        !CopyFile(QUARN_RUNTIME_SHIM, data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so") ||
        !WriteRuntimeConfig(data + "/MonoBleedingEdge/etc/mono/config"))
        return {};
    chmod((data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0755);
    done("MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so");
    done("MonoBleedingEdge/etc/mono/config");
    return written;
}
