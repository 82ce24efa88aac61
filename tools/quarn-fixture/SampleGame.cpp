#include "tools/quarn-fixture/SampleGame.h"
#include "tools/quarn-fixture/FixtureFiles.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/player/TimeManager.h"
#include "Runtime/player/settings/BuildSettings.h"
#include "Runtime/player/settings/PlayerSettings.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/utilities/BuildIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#if !defined(QUARN_RUNTIME_SHIM) || !defined(QUARN_FIXTURE_MANAGED) || !defined(QUARN_FIXTURE_COUNTING_CORE)
#error "QUARN_RUNTIME_SHIM, QUARN_FIXTURE_MANAGED and QUARN_FIXTURE_COUNTING_CORE name the runtime shim and the assemblies"
#endif

namespace
{
bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

bool WriteRandomBytes(const std::string& path, uint32_t seed, size_t count)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = char(random() & 0xFF);
    return WriteText(path, bytes);
}

template<class T>
T* Make()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

SerializedFileWriteSettings SampleSettings()
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = true;
    settings.userInformation = "sample";
    return settings;
}

bool WriteManagers(const std::string& path, const SampleGameOptions& options)
{
    SerializedFileWriter writer(SampleSettings());
    std::vector<Object*> objects;
    auto add = [&](int32_t slot, Object* object) {
        writer.AddObject(slot + 1, *object);
        objects.push_back(object);
    };
    PlayerSettings* player = Make<PlayerSettings>();
    player->companyName = options.companyName.c_str();
    player->productName = options.productName.c_str();
    player->GetSplashScreenSettings().m_ShowQuarnSplashScreen = options.splash;
    add(kManagerPlayerSettings, player);
    add(kManagerInputManager, Make<InputManager>());
    add(kManagerGraphicsSettings, Make<GraphicsSettings>());
    if (options.buildSettings)
    {
        BuildSettings* build = Make<BuildSettings>();
        build->scenes.push_back(EngineString("Assets/Scenes/Sample.quarn"));
        build->m_Version = options.buildVersion.empty() ? EngineString("2017.2.0f3") : EngineString(options.buildVersion.c_str());
        for (int renderer : options.renderers)
            build->m_GraphicsAPIs.push_back(renderer);
        add(kManagerBuildSettings, build);
    }
    add(kManagerQualitySettings, Make<QualitySettings>());
    TimeManager* time = Make<TimeManager>();
    time->SetFixedDeltaTime(options.fixedTimestep);
    time->SetMaximumDeltaTime(options.maximumTimestep);
    time->SetTimeScale(options.timeScale);
    time->SetMaximumParticleDeltaTime(options.maximumParticleTimestep);
    add(kManagerTimeManager, time);
    add(kManagerRuntimeInitializeOnLoadManager, Make<RuntimeInitializeOnLoadManager>());
    if (options.countingCore)
    {
        MonoManager* scripting = Make<MonoManager>();
        scripting->AssemblyNames().push_back("QuarnEngine.dll");
        scripting->AssemblyNames().push_back("QuarnEngine.CoreModule.dll");
        add(kManagerMonoManager, scripting);
    }
    const bool written = writer.WriteToFile(path.c_str());
    for (Object* object : objects)
        DeleteObject(object);
    return written;
}

bool WriteOne(const std::string& path, Object* object)
{
    SerializedFileWriter writer(SampleSettings());
    writer.AddObject(1, *object);
    const bool written = writer.WriteToFile(path.c_str());
    DeleteObject(object);
    return written;
}

// While alive, references to the given objects are written as references within
// the file being written (file index 0, the object's local id); everything else goes
// to the access that was installed before.
class LocalFileIdentifiers final : public StoredObjectAccess
{
public:
    explicit LocalFileIdentifiers(std::map<int32_t, int64_t> localIDs) : m_LocalIDs(std::move(localIDs)), m_Previous(GetStoredObjectAccess())
    {
        SetStoredObjectAccess(this);
    }
    ~LocalFileIdentifiers() override { SetStoredObjectAccess(m_Previous); }
    LocalFileIdentifiers(const LocalFileIdentifiers&) = delete;
    LocalFileIdentifiers& operator=(const LocalFileIdentifiers&) = delete;

    Object* FindOrLoadObject(int32_t id) override { return m_Previous != nullptr ? m_Previous->FindOrLoadObject(id) : nullptr; }
    Object* FindPendingObject(int32_t id) override { return m_Previous != nullptr ? m_Previous->FindPendingObject(id) : nullptr; }
    Object* GetOrPreallocateObject(int32_t id) override { return m_Previous != nullptr ? m_Previous->GetOrPreallocateObject(id) : nullptr; }
    bool IsObjectInStream(int32_t id) override { return m_Previous != nullptr && m_Previous->IsObjectInStream(id); }
    void DetachObjectFromStream(int32_t id, int32_t mode) override
    {
        if (m_Previous != nullptr)
            m_Previous->DetachObjectFromStream(id, mode);
    }
    void InstanceIDToFileReference(int32_t id, LocalFileReference& reference) override
    {
        const auto found = m_LocalIDs.find(id);
        if (found != m_LocalIDs.end())
        {
            reference.localFileIndex = 0;
            reference.localIdentifierInFile = found->second;
        }
        else if (m_Previous != nullptr)
            m_Previous->InstanceIDToFileReference(id, reference);
    }
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& id) override
    {
        if (m_Previous != nullptr)
            m_Previous->FileReferenceToInstanceID(reference, id);
    }

private:
    std::map<int32_t, int64_t> m_LocalIDs;
    StoredObjectAccess* m_Previous;
};

// One root game object with its transform, each referring to the other.
bool WriteScene(const std::string& path)
{
    GameObject* gameObject = Make<GameObject>();
    gameObject->SetName("Sample");
    Transform* transform = Make<Transform>();
    gameObject->AddComponentAtEnd(transform);
    bool written = false;
    {
        LocalFileIdentifiers identifiers({{gameObject->GetInstanceID(), 1}, {transform->GetInstanceID(), 2}});
        SerializedFileWriter writer(SampleSettings());
        writer.AddObject(1, *gameObject);
        writer.AddObject(2, *transform);
        written = writer.WriteToFile(path.c_str());
    }
    DestroyObjectImmediate(gameObject);
    return written;
}
} // namespace

bool ParseSampleGameOptions(const std::vector<std::string>& arguments, SampleGameOptions& options)
{
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (option == "--no-shim")
            options.runtimeShim = false;
        else if (option == "--no-build-settings")
            options.buildSettings = false;
        else if (option == "--no-preload-data")
            options.preloadData = false;
        else if (option == "--random-managers")
            options.randomManagers = true;
        else if (option == "--splash")
            options.splash = true;
        else if (option == "--counting-core")
            options.countingCore = true;
        else if (option == "--boot-config" && hasValue)
            options.bootConfig = arguments[++i];
        else if (option == "--build-version" && hasValue)
            options.buildVersion = arguments[++i];
        else if (option == "--company" && hasValue)
            options.companyName = arguments[++i];
        else if (option == "--product" && hasValue)
            options.productName = arguments[++i];
        else if (option == "--fixed-timestep" && hasValue)
            options.fixedTimestep = strtof(arguments[++i].c_str(), nullptr);
        else if (option == "--maximum-timestep" && hasValue)
            options.maximumTimestep = strtof(arguments[++i].c_str(), nullptr);
        else if (option == "--time-scale" && hasValue)
            options.timeScale = strtof(arguments[++i].c_str(), nullptr);
        else if (option == "--maximum-particle-timestep" && hasValue)
            options.maximumParticleTimestep = strtof(arguments[++i].c_str(), nullptr);
        else if (option == "--renderers" && hasValue)
        {
            options.renderers.clear();
            std::stringstream list(arguments[++i]);
            std::string item;
            while (std::getline(list, item, ','))
                options.renderers.push_back(atoi(item.c_str()));
        }
        else
        {
            fprintf(stderr, "unknown or incomplete sample option '%s'\n", option.c_str());
            return false;
        }
    }
    return options.bootConfig == "normal" || options.bootConfig == "none" || options.bootConfig == "random" ||
        options.bootConfig == "single-instance";
}

std::vector<std::string> WriteSampleGame(const std::string& folder, const SampleGameOptions& options)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!MakeFolders(data + "/Managed"))
        return {};
    auto done = [&](const std::string& name) { written.push_back("QuarnPlayer_Data/" + name); };

    if (options.bootConfig == "normal" || options.bootConfig == "single-instance")
    {
        // A key alone on the last line, without a line break, is a key without value.
        const std::string text =
            std::string("scripting-runtime-version=latest\n") + (options.bootConfig == "single-instance" ? "single-instance" : "");
        if (!WriteText(data + "/boot.config", text))
            return {};
        done("boot.config");
    }
    else if (options.bootConfig == "random")
    {
        if (!WriteRandomBytes(data + "/boot.config", 21, 512))
            return {};
        done("boot.config");
    }

    const bool managers = options.randomManagers ? WriteRandomBytes(data + "/globalgamemanagers", 8, 4096)
                                                 : WriteManagers(data + "/globalgamemanagers", options);
    if (!managers)
        return {};
    done("globalgamemanagers");
    if (!WriteOne(data + "/globalgamemanagers.assets", options.preloadData ? static_cast<Object*>(Make<PreloadData>()) : Make<GameObject>()))
        return {};
    done("globalgamemanagers.assets");
    if (!WriteScene(data + "/level0") || !WriteOne(data + "/sharedassets0.assets", Make<PreloadData>()))
        return {};
    done("level0");
    done("sharedassets0.assets");

    // The runtime: the shim, the runtime's configuration and Debian's class library.
    if (!CopyFile("/usr/lib/mono/4.5/mscorlib.dll", data + "/Managed/mscorlib.dll"))
        return {};
    done("Managed/mscorlib.dll");
    if (options.countingCore)
    {
        if (!CopyFile(std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.dll", data + "/Managed/QuarnEngine.dll") ||
            !CopyFile(QUARN_FIXTURE_COUNTING_CORE, data + "/Managed/QuarnEngine.CoreModule.dll"))
            return {};
        done("Managed/QuarnEngine.dll");
        done("Managed/QuarnEngine.CoreModule.dll");
    }
    if (options.runtimeShim)
    {
        if (!MakeFolders(data + "/MonoBleedingEdge/x86_64") || !MakeFolders(data + "/MonoBleedingEdge/etc/mono") ||
            !CopyFile(QUARN_RUNTIME_SHIM, data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so") ||
            !CopyFile("/etc/mono/config", data + "/MonoBleedingEdge/etc/mono/config"))
            return {};
        chmod((data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0755);
        done("MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so");
        done("MonoBleedingEdge/etc/mono/config");
    }
    return written;
}
