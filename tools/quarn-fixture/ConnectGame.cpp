#include "tools/quarn-fixture/ConnectGame.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/FixtureFiles.h"

#include "Modules/services/analytics/AnalyticsManager.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/performance/PerformanceReportingManager.h"
#include "Modules/web/cloud/CloudWebServicesManager.h"
#include "Modules/web/crash/CrashReporter.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/utilities/FormatString.h"

#include <sys/stat.h>

#include <fstream>

#if !defined(QUARN_RUNTIME_SHIM) || !defined(QUARN_FIXTURE_MANAGED) || !defined(QUARN_CONNECT_ASSEMBLY) || !defined(QUARN_CONNECT_GAME_SCRIPTS)
#error "QUARN_RUNTIME_SHIM, QUARN_FIXTURE_MANAGED, QUARN_CONNECT_ASSEMBLY and QUARN_CONNECT_GAME_SCRIPTS name the runtime shim and the assemblies"
#endif

namespace
{
template<class T>
T* MakeConnectObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

SerializedFileWriteSettings GameSettings(bool typeTrees)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = typeTrees;
    settings.userInformation = "connect";
    return settings;
}

constexpr int64_t kChecksScriptLocalID = 2;

// The connect module's assembly where a game ships it, after the engine's own.
constexpr int kConnectAssemblySlot = 48;

bool WriteConnectManagers(const std::string& path, MonoScript& script, const std::string& collector)
{
    LocalFileIdentifiers scriptReference({{script.GetInstanceID(), kChecksScriptLocalID}}, 1);
    SerializedFileWriter writer(GameSettings(true));
    writer.AddExternal("globalgamemanagers.assets");
    std::vector<Object*> objects;
    auto add = [&](int32_t slot, Object* object) {
        writer.AddObject(slot + 1, *object);
        objects.push_back(object);
    };
    PlayerSettings* player = MakeConnectObject<PlayerSettings>();
    player->companyName = EngineString("QuarnTests");
    player->productName = EngineString("ConnectGame");
    player->cloudProjectId = EngineString("connect-fixture-project");
    add(kManagerPlayerSettings, player);
    add(kManagerInputManager, MakeConnectObject<InputManager>());
    add(kManagerGraphicsSettings, MakeConnectObject<GraphicsSettings>());
    BuildSettings* build = MakeConnectObject<BuildSettings>();
    build->scenes.push_back(EngineString("Assets/Scenes/Connect.quarn"));
    build->m_Version = EngineString("2017.2.0f3");
    build->m_GraphicsAPIs.push_back(4);
    add(kManagerBuildSettings, build);
    add(kManagerQualitySettings, MakeConnectObject<QualitySettings>());
    add(kManagerTimeManager, MakeConnectObject<TimeManager>());
    add(kManagerRuntimeInitializeOnLoadManager, MakeConnectObject<RuntimeInitializeOnLoadManager>());
    MonoManager* scripting = MakeConnectObject<MonoManager>();
    std::vector<EngineString>& names = scripting->AssemblyNames();
    names.clear();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    for (int i = 2; i < 49; ++i)
        names.push_back(i == kConnectAssemblySlot ? EngineString("QuarnEngine.QuarnConnectModule.dll")
                                                  : FormatString("QuarnEngine.Absent%dModule.dll", i));
    names.push_back("Unused.dll");
    names.push_back("ConnectScripts.dll");
    scripting->Scripts().push_back(script.GetInstanceID());
    add(kManagerMonoManager, scripting);
    // Test mode against the collector; the client starts in batch mode only so.
    QuarnConnectSettings* connect = MakeConnectObject<QuarnConnectSettings>();
    connect->SetEnabled(true);
    connect->SetTestMode(true);
    connect->SetTestConfigUrl(EngineString((collector + "config").c_str()));
    connect->SetTestEventUrl(EngineString((collector + "events").c_str()));
    connect->GetCrashReporting().m_Enabled = true;
    connect->GetCrashReporting().m_EventUrl = EngineString((collector + "crash").c_str());
    connect->GetAnalytics().m_Enabled = true;
    add(kManagerQuarnConnectSettings, connect);
    // The services' managers keep no fields: stored so that the player has them.
    add(kManagerCloudWebServicesManager, MakeConnectObject<CloudWebServicesManager>());
    add(kManagerQuarnAnalyticsManager, MakeConnectObject<QuarnAnalyticsManager>());
    add(kManagerCrashReportManager, MakeConnectObject<CrashReportManager>());
    add(kManagerPerformanceReportingManager, MakeConnectObject<PerformanceReportingManager>());
    const bool written = writer.WriteToFile(path.c_str());
    for (Object* object : objects)
        DeleteObject(object);
    return written;
}

bool WriteConnectManagerAssets(const std::string& path, MonoScript& script)
{
    SerializedFileWriter writer(GameSettings(true));
    PreloadData* preload = MakeConnectObject<PreloadData>();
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

// One game object "connect" with its transform and the checks' script.
bool WriteConnectScene(const std::string& path)
{
    GameObject* network = MakeConnectObject<GameObject>();
    network->SetName("connect");
    network->SetSelfActiveInternal(true);
    Transform* transform = MakeConnectObject<Transform>();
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

std::vector<std::string> WriteConnectGame(const std::string& folder, const std::string& collector)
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
    MonoScript* script = MakeConnectObject<MonoScript>();
    script->Init(EngineString(), "ConnectChecks", "Game", "ConnectScripts.dll", false);
    const bool managers = WriteConnectManagers(data + "/globalgamemanagers", *script, collector) &&
        WriteConnectManagerAssets(data + "/globalgamemanagers.assets", *script);
    DeleteObject(script);
    if (!managers)
        return {};
    done("globalgamemanagers");
    done("globalgamemanagers.assets");
    PreloadData* preload = MakeConnectObject<PreloadData>();
    bool shared = false;
    {
        SerializedFileWriter writer(GameSettings(true));
        writer.AddObject(1, *preload);
        shared = writer.WriteToFile((data + "/sharedassets0.assets").c_str());
    }
    DeleteObject(preload);
    if (!WriteConnectScene(data + "/level0") || !shared)
        return {};
    done("level0");
    done("sharedassets0.assets");

    const std::string managed = QUARN_FIXTURE_MANAGED;
    const std::pair<std::string, std::string> assemblies[] = {{"/usr/lib/mono/4.5/mscorlib.dll", "mscorlib.dll"},
        {managed + "/QuarnEngine.dll", "QuarnEngine.dll"}, {managed + "/QuarnEngine.CoreModule.dll", "QuarnEngine.CoreModule.dll"},
        {QUARN_CONNECT_ASSEMBLY, "QuarnEngine.QuarnConnectModule.dll"}, {QUARN_CONNECT_GAME_SCRIPTS, "ConnectScripts.dll"}};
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

void RegisterConnectGameClasses()
{
    if (FindTypeByClassID(QuarnConnectSettings::kClassID) == nullptr)
        RegisterQuarnConnectSettingsType();
    if (FindTypeByClassID(CloudWebServicesManager::kClassID) == nullptr)
        RegisterCloudWebServicesManagerType();
    if (FindTypeByClassID(QuarnAnalyticsManager::kClassID) == nullptr)
        RegisterQuarnAnalyticsManagerType();
    if (FindTypeByClassID(CrashReportManager::kClassID) == nullptr)
        RegisterCrashReportManagerType();
    if (FindTypeByClassID(PerformanceReportingManager::kClassID) == nullptr)
        RegisterPerformanceReportingManagerType();
}
