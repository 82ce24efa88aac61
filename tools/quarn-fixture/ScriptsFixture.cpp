#include "tools/quarn-fixture/ScriptsFixture.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/FixtureFiles.h"
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/BundleFixtures.h"
#include "tools/quarn-fixture/TextureFixtures.h"
#if QUARN_FIXTURE_LZMA_ENCODER
#include "Runtime/files/archive/tests/ArchiveBytes.h"
#endif

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/asset-bundles/AssetBundleManifest.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/TextAsset.h"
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
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/FormatString.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#if !defined(QUARN_RUNTIME_SHIM) || !defined(QUARN_FIXTURE_MANAGED) || !defined(QUARN_FIXTURE_TERRAIN_ASSEMBLY)
#error "QUARN_RUNTIME_SHIM, QUARN_FIXTURE_MANAGED and QUARN_FIXTURE_TERRAIN_ASSEMBLY name the runtime shim and the compiled assemblies"
#endif

namespace
{
template<class T>
T* Make()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

SerializedFileWriteSettings ScriptsSettings(bool typeTrees)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = typeTrees;
    settings.userInformation = "scripts";
    return settings;
}

// The assembly list: the engine at 0, its core module at 1, the physics module at 2,
// the audio module at 3 (only the webcam game ships it), the terrain, terrain collider,
// vehicles and cloth modules at 40 to 43 (only the physics game with its scene parts
// ships them), the input module at 6 and the animation module at 8 (every game ships
// them), engine modules the game does not ship between them, an unused entry at 47 and
// the game's scripts at 48.
constexpr int kScriptsTerrainAssemblySlot = 40;
constexpr int kScriptsTerrainPhysicsAssemblySlot = 41;
constexpr int kScriptsVehiclesAssemblySlot = 42;
constexpr int kScriptsClothAssemblySlot = 43;

void FillAssemblyNames(MonoManager& manager)
{
    std::vector<std::pair<int32_t, const char*>> modules = {{2, "QuarnEngine.PhysicsModule.dll"}, {3, "QuarnEngine.AudioModule.dll"},
        {kScriptsTerrainAssemblySlot, "QuarnEngine.TerrainModule.dll"}, {kScriptsTerrainPhysicsAssemblySlot, "QuarnEngine.TerrainPhysicsModule.dll"},
        {kScriptsVehiclesAssemblySlot, "QuarnEngine.VehiclesModule.dll"}, {kScriptsClothAssemblySlot, "QuarnEngine.ClothModule.dll"}};
    modules.insert(modules.end(), std::begin(kEveryGameModuleAssemblies), std::end(kEveryGameModuleAssemblies));
    FillEngineAssemblyNames(manager, kEngineAssemblySlots, modules);
    std::vector<EngineString>& names = manager.AssemblyNames();
    names.push_back("Unused.dll");
    names.push_back("GameScripts.dll");
}

// The managers; the MonoManager lists the scripts, stored in "globalgamemanagers.assets"
// at local ids 2 on. With guiShader the shader registry also names the built-in GUI
// texture shader.
bool WriteManagers(const std::string& path, const std::vector<MonoScript*>& scripts, const std::vector<int>& renderers, bool builtinShaders,
    bool guiShader)
{
    std::map<int32_t, int64_t> scriptIDs;
    for (size_t i = 0; i < scripts.size(); ++i)
        scriptIDs[scripts[i]->GetInstanceID()] = int64_t(i) + 2;
    LocalFileIdentifiers references(scriptIDs, 1);
    SerializedFileWriter writer(ScriptsSettings(true));
    writer.AddExternal("globalgamemanagers.assets");
    std::vector<Object*> objects;
    auto add = [&](int32_t slot, Object* object) {
        writer.AddObject(slot + 1, *object);
        objects.push_back(object);
    };
    PlayerSettings* player = Make<PlayerSettings>();
    // The game ships no screen-selector library: it does not offer the dialog.
    player->displayResolutionDialog = 0;
    add(kManagerPlayerSettings, player);
    add(kManagerInputManager, Make<InputManager>());
    add(kManagerGraphicsSettings, Make<GraphicsSettings>());
    add(kManagerTimeManager, Make<TimeManager>());
    BuildSettings* build = Make<BuildSettings>();
    build->scenes.push_back(EngineString("Assets/Scenes/Scripts.quarn"));
    build->m_Version = "2017.2.0f3";
    // The GL core renderer, as the sample game lists it, so that a player opens a window
    // (the draw game lists the renderers it was asked for).
    for (int renderer : renderers)
        build->m_GraphicsAPIs.push_back(renderer);
    add(kManagerBuildSettings, build);
    add(kManagerQualitySettings, Make<QualitySettings>());
    add(kManagerRuntimeInitializeOnLoadManager, Make<RuntimeInitializeOnLoadManager>());
    MonoManager* scripting = Make<MonoManager>();
    FillAssemblyNames(*scripting);
    for (MonoScript* script : scripts)
        scripting->Scripts().push_back(script->GetInstanceID());
    add(kManagerMonoManager, scripting);
    if (builtinShaders)
    {
        // The shader registry names the blit shader of the built-in resources (the
        // second external file), as the sample game's does.
        constexpr int32_t kScriptsBlitCopyReference = 0x7FFFFF11;
        constexpr int32_t kScriptsGUITextureReference = 0x7FFFFF13;
        writer.AddExternal("library/quarn default resources");
        ScriptMapper* shaders = Make<ScriptMapper>();
        shaders->SetShaderName(EngineString("Hidden/BlitCopy"), kScriptsBlitCopyReference);
        if (guiShader)
            shaders->SetShaderName(EngineString("Hidden/Internal-GUITexture"), kScriptsGUITextureReference);
        LocalFileIdentifiers builtin(
            {{kScriptsBlitCopyReference, kBuiltinBlitCopyLocalID}, {kScriptsGUITextureReference, kBuiltinGUITextureLocalID}}, 2);
        add(kManagerScriptMapper, shaders);
    }
    const bool written = writer.WriteToFile(path.c_str());
    for (Object* object : objects)
        DeleteObject(object);
    return written;
}

// The preload list (empty: the file's objects are all loaded with the managers) and
// the scripts from local id 2 on.
bool WriteManagerAssets(const std::string& path, const std::vector<MonoScript*>& scripts)
{
    SerializedFileWriter writer(ScriptsSettings(true));
    PreloadData* preload = Make<PreloadData>();
    writer.AddObject(1, *preload);
    DeleteObject(preload);
    int64_t localID = 2;
    for (MonoScript* script : scripts)
        writer.AddObject(localID++, *script);
    return writer.WriteToFile(path.c_str());
}

void Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// The stored bytes of a behaviour: its GameObject (a local id of the scene), enabled,
// its script (a local id of the first external file), no name.
std::vector<uint8_t> StoredBehaviour(int64_t gameObject, int64_t script)
{
    std::vector<uint8_t> bytes;
    const int32_t sameFile = 0;
    Append(bytes, &sameFile, 4);
    Append(bytes, &gameObject, 8);
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    const int32_t managerAssets = 1;
    Append(bytes, &managerAssets, 4);
    Append(bytes, &script, 8);
    const int32_t nameLength = 0;
    Append(bytes, &nameLength, 4);
    return bytes;
}

// An active root GameObject of the scene and the scripts of its behaviours (local ids
// in "globalgamemanagers.assets").
struct SceneGameObject
{
    const char* name;
    std::vector<int64_t> scripts;
    // The stored script fields, appended to each behaviour's bytes.
    std::vector<uint8_t> scriptFields = {};
    // A 2 x 2 Texture2D stored right after the behaviours, for fields to refer to.
    bool texture = false;
    // With a name, a TextAsset of that name and text stored after them.
    const char* textAssetName = nullptr;
    const char* textAssetText = "";
    // The unlit shader (then a material of it) stored after them.
    bool unlitShader = false;
};

// level0: each GameObject, then its Transform, then its behaviours, at consecutive
// local ids from 1 on.
bool WriteScene(const std::string& path, const std::vector<SceneGameObject>& gameObjects, dynamic_array<uint8_t>* bytes = nullptr)
{
    std::vector<Object*> made;
    std::map<int32_t, int64_t> localIDs;
    struct Stored
    {
        int64_t localID;
        Object* object;
        int64_t gameObject;
        int64_t script;  // 0: an engine object, written as it is
        const std::vector<uint8_t>* scriptFields = nullptr;
    };
    std::vector<Stored> stored;
    // Local ids of the unlit shaders; each one's material follows at the next id.
    std::vector<int64_t> unlitShaders;
    int64_t next = 1;
    for (const SceneGameObject& description : gameObjects)
    {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName(description.name);
        gameObject->SetSelfActiveInternal(true);
        Transform* transform = Make<Transform>();
        gameObject->AppendComponentEntry(transform);
        const int64_t gameObjectID = next;
        stored.push_back({next++, gameObject, 0, 0});
        stored.push_back({next++, transform, 0, 0});
        made.push_back(gameObject);
        made.push_back(transform);
        for (int64_t script : description.scripts)
        {
            auto* behaviour = static_cast<MonoBehaviour*>(
                Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            gameObject->AppendComponentEntry(behaviour);
            stored.push_back({next++, behaviour, gameObjectID, script, &description.scriptFields});
            made.push_back(behaviour);
        }
        if (description.texture)
        {
            auto* texture = static_cast<Texture2D*>(
                Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            texture->SetName("Stored Texture");
            texture->InitTexture(2, 2, 4);
            stored.push_back({next++, texture, 0, 0});
            made.push_back(texture);
        }
        if (description.textAssetName != nullptr)
        {
            auto* asset = static_cast<TextAsset*>(
                Object::Produce(&TextAsset::s_TypeRecord, &TextAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            asset->SetName(description.textAssetName);
            asset->SetScriptText(EngineString(description.textAssetText));
            stored.push_back({next++, asset, 0, 0});
            made.push_back(asset);
        }
        if (description.unlitShader)
        {
            unlitShaders.push_back(next);
            next += 2;
        }
    }
    for (const Stored& entry : stored)
        localIDs[entry.object->GetInstanceID()] = entry.localID;
    bool written = false;
    {
        LocalFileIdentifiers references(localIDs);
        // A scene inside a bundle carries its type trees: the bundle's load checks them.
        SerializedFileWriter writer(ScriptsSettings(bytes != nullptr));
        writer.AddExternal("globalgamemanagers.assets");
        for (const Stored& entry : stored)
        {
            if (entry.script == 0)
            {
                writer.AddObject(entry.localID, *entry.object);
                continue;
            }
            const int32_t type = writer.AddType(
                MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, entry.script)));
            std::vector<uint8_t> data = StoredBehaviour(entry.gameObject, entry.script);
            if (entry.scriptFields != nullptr)
                data.insert(data.end(), entry.scriptFields->begin(), entry.scriptFields->end());
            writer.AddObjectData(entry.localID, type, data.data(), data.size());
        }
        for (int64_t shaderID : unlitShaders)
            AddFixtureShaderAndMaterial(writer, FixtureShaderKind::Unlit, {"Stored Unlit", shaderID, "", {}, {}}, shaderID + 1);
        written = bytes != nullptr ? writer.WriteToBytes(*bytes) : writer.WriteToFile(path.c_str());
    }
    // None of them was woken or entered a hierarchy: deleted one by one, components
    // first.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        DeleteObject(*it);
    return written;
}

bool WriteSharedAssets(const std::string& path)
{
    SerializedFileWriter writer(ScriptsSettings(true));
    PreloadData* preload = Make<PreloadData>();
    writer.AddObject(1, *preload);
    DeleteObject(preload);
    return writer.WriteToFile(path.c_str());
}
} // namespace

namespace
{
std::vector<std::string> WriteScriptGame(const std::string& folder, const std::vector<std::string>& scriptClasses,
    const std::vector<SceneGameObject>& gameObjects, const std::vector<int>& renderers = {4}, bool builtinShaders = false,
    bool guiShader = false)
{
    std::vector<std::string> written;
    if (!MakeFolders(folder + "/Managed") || !MakeFolders(folder + "/MonoBleedingEdge/x86_64") ||
        !MakeFolders(folder + "/MonoBleedingEdge/etc/mono"))
        return {};
    {
        std::ofstream boot(folder + "/boot.config", std::ios::binary);
        boot << "scripting-runtime-version=latest\n";
        if (!boot)
            return {};
    }
    written.push_back("boot.config");
    // The scripts of the given classes (namespace "Game").
    std::vector<MonoScript*> scripts;
    for (const std::string& className : scriptClasses)
    {
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), className.c_str(), "Game", "GameScripts.dll", false);
        scripts.push_back(script);
    }
    const bool filesWritten = WriteManagers(folder + "/globalgamemanagers", scripts, renderers, builtinShaders, guiShader) &&
        WriteManagerAssets(folder + "/globalgamemanagers.assets", scripts) && WriteScene(folder + "/level0", gameObjects) &&
        WriteSharedAssets(folder + "/sharedassets0.assets");
    for (MonoScript* script : scripts)
        DeleteObject(script);
    if (!filesWritten)
        return {};
    for (const char* name : {"globalgamemanagers", "globalgamemanagers.assets", "level0", "sharedassets0.assets"})
        written.push_back(name);

    std::vector<std::pair<std::string, std::string>> copies = {
        {"/usr/lib/mono/4.5/mscorlib.dll", "Managed/mscorlib.dll"},
        {std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.dll", "Managed/QuarnEngine.dll"},
        {std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.CoreModule.dll", "Managed/QuarnEngine.CoreModule.dll"},
        {std::string(QUARN_FIXTURE_MANAGED) + "/GameScripts.dll", "Managed/GameScripts.dll"},
        {std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.PhysicsModule.dll", "Managed/QuarnEngine.PhysicsModule.dll"},
        {QUARN_RUNTIME_SHIM, "MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so"},
    };
    // The input and animation modules every game lists, which the player asks for their
    // types and methods at start.
    for (const auto& [from, name] : EveryGameModuleAssemblyFiles())
        copies.emplace_back(from, "Managed/" + name);
    for (const auto& copy : copies)
    {
        if (!CopyFile(copy.first, folder + "/" + copy.second))
            return {};
        written.push_back(copy.second);
    }
    if (!WriteRuntimeConfig(folder + "/MonoBleedingEdge/etc/mono/config"))
        return {};
    written.push_back("MonoBleedingEdge/etc/mono/config");
    chmod((folder + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0755);
    return written;
}
} // namespace

std::vector<std::string> WriteScriptsFixture(const std::string& folder, const ScriptsFixtureOptions& options)
{
    return WriteScriptGame(folder, {options.scriptClass}, {{"Scripted", {2}}});
}

std::vector<std::string> WriteServicesFixture(const std::string& folder)
{
    // Scripts at local ids 2 (the checks), 3 (their receiver), 4 (the victims), 5 (the
    // thrower) and 6 (the scriptable object made by name, which needs its script).
    return WriteScriptGame(folder, {"ServiceChecks", "ServiceReceiver", "ServiceVictim", "ThrowingUpdate", "ServiceSettings"},
        {{"Checks", {2, 3}}, {"Victim A", {4}}, {"Victim B", {4}}, {"Thrower", {5}}});
}

std::vector<std::string> WriteWebCamFixture(const std::string& folder)
{
    std::vector<std::string> written = WriteScriptGame(folder, {"WebCamCheck"}, {{"WebCam", {2}}});
    if (written.empty() || !CopyFile(std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.AudioModule.dll", folder + "/Managed/QuarnEngine.AudioModule.dll"))
        return {};
    written.push_back("Managed/QuarnEngine.AudioModule.dll");
    return written;
}

std::vector<std::string> WritePhysicsFixture(const std::string& folder, const PhysicsFixtureOptions& options)
{
    if (!options.terrain && !options.vehicle && !options.cloth)
        return WriteScriptGame(folder, {"PhysicsChecks"}, {{"Checks", {2}}});
    // The scene parts' scripts at local ids 2 (terrain), 3 (vehicle) and 4 (cloth); the
    // checks, which quit at once, stay out.
    std::vector<SceneGameObject> parts;
    if (options.terrain)
        parts.push_back({"Terrain", {2}});
    if (options.vehicle)
        parts.push_back({"Vehicle", {3}});
    if (options.cloth)
        parts.push_back({"Banner", {4}});
    std::vector<std::string> written = WriteScriptGame(folder, {"TerrainRayCheck", "VehicleDrive", "ClothBannerCheck"}, parts);
    if (written.empty())
        return {};
    const std::pair<std::string, std::string> modules[] = {
        {QUARN_FIXTURE_TERRAIN_ASSEMBLY, "Managed/QuarnEngine.TerrainModule.dll"},
        {std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.TerrainPhysicsModule.dll", "Managed/QuarnEngine.TerrainPhysicsModule.dll"},
        {std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.VehiclesModule.dll", "Managed/QuarnEngine.VehiclesModule.dll"},
        {std::string(QUARN_FIXTURE_MANAGED) + "/QuarnEngine.ClothModule.dll", "Managed/QuarnEngine.ClothModule.dll"},
    };
    for (const auto& module : modules)
    {
        if (!CopyFile(module.first, folder + "/" + module.second))
            return {};
        written.push_back(module.second);
    }
    return written;
}

std::vector<std::string> WriteWebFixture(const std::string& folder, const std::string& url, const std::string& tlsUrl)
{
    std::vector<std::string> written = WriteScriptGame(folder, {"WebChecks"}, {{"Checks", {2}}});
    if (written.empty() || !CopyFile(QUARN_WEB_ASSEMBLY, folder + "/Managed/QuarnEngine.QuarnWebRequestModule.dll"))
        return {};
    written.push_back("Managed/QuarnEngine.QuarnWebRequestModule.dll");
    std::ofstream urls(folder + "/web-urls.txt", std::ios::binary);
    urls << url << "\n" << tlsUrl << "\n";
    if (!urls)
        return {};
    written.push_back("web-urls.txt");
    return written;
}

namespace
{
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bool(in) || in.eof();
}

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// The manifest of the game's bundles (index order): plain depends on textures; the
// first byte of bundle i's hash is 0x10 + i.
AssetBundleManifest* MakeBundleManifest()
{
    auto* manifest = static_cast<AssetBundleManifest*>(
        Object::Produce(&AssetBundleManifest::s_TypeRecord, &AssetBundleManifest::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    manifest->SetName("AssetBundleManifest");
    const char* names[] = {"lz4", "plain", "scenes", "textures"};
    for (int32_t i = 0; i < 4; ++i)
    {
        manifest->m_AssetBundleNames.push_back({i, EngineString(names[i])});
        AssetBundleInfo info;
        info.hash = Hash128();
        reinterpret_cast<uint8_t*>(&info.hash)[0] = uint8_t(0x10 + i);
        if (i == 1)
            info.dependencies.push_back(3);
        manifest->m_AssetBundleInfos.push_back({i, info});
    }
    return manifest;
}
} // namespace

std::vector<std::string> WriteBundlesFixture(const std::string& folder)
{
    std::vector<std::string> written = WriteScriptGame(folder, {"BundleChecks"}, {{"Checks", {2}}});
    if (written.empty() || !MakeFolders(folder + "/Bundles"))
        return {};
    const std::string bundles = folder + "/Bundles/";
    const auto add = [&](const FixtureBundleDescription& description, const char* file) {
        if (!WriteFixtureBundle(description, bundles + file))
            return false;
        written.push_back(std::string("Bundles/") + file);
        return true;
    };

    FixtureBundleDescription config;
    config.name = "plain";
    config.node = "CAB-plain";
    config.textAssets = true;
    config.assets = {{"assets/config.txt", 42}};
    config.dependencies = {"textures"};

    FixtureBundleDescription lz4 = config;
    lz4.name = "lz4";
    lz4.node = "CAB-lz4";
    lz4.assets = {{"assets/lz4 config.txt", 43}};
    lz4.dependencies.clear();
    lz4.compression = 2;

    Texture2D* checker = MakeMippedCheckerTexture();
    FixtureBundleDescription textures;
    textures.name = "textures";
    textures.node = "CAB-textures";
    textures.assets = {{"assets/checker.png", 0}};
    textures.objects = {checker};

    // A scene bundle: the bundle's own file (the scene's shared assets), then the scene
    // file of Level1.
    FixtureBundleDescription scenes;
    scenes.name = "scenes";
    scenes.node = "BuildPlayer-Level1.sharedAssets";
    scenes.streamedScene = true;
    scenes.textAssets = true;
    scenes.assets = {{"Assets/Scenes/Level1.quarn", 1}};
    dynamic_array<uint8_t> level;
    const bool levelWritten = WriteScene(std::string(), {{"Level1 Marker", {}}}, &level);
    scenes.extraNodes.push_back({"BuildPlayer-Level1", std::vector<uint8_t>(level.begin(), level.end())});

    AssetBundleManifest* manifest = MakeBundleManifest();
    FixtureBundleDescription manifestBundle;
    manifestBundle.name = "Bundles";
    manifestBundle.node = "CAB-manifest";
    manifestBundle.assets = {{"assetbundlemanifest", 0}};
    manifestBundle.objects = {manifest};

    // The LZMA bundle: one streamed LZMA block, as bundles that must be converted before
    // they can be read in place are stored.
    FixtureBundleDescription lzma = lz4;
    lzma.name = "lzma";
    lzma.node = "CAB-lzma";
    lzma.assets = {{"assets/lzma config.txt", 44}};
    lzma.compression = 0;
    dynamic_array<uint8_t> lzmaFile;
    bool lzmaWritten = WriteFixtureBundleFile(lzma, lzmaFile);
#if QUARN_FIXTURE_LZMA_ENCODER
    if (lzmaWritten)
    {
        archive_test::ArchiveBytes archive;
        const std::string data(lzmaFile.begin(), lzmaFile.end());
        archive.nodes.push_back({0, data.size(), 4, lzma.node});
        archive.blocks.push_back(archive_test::LzmaBlock(data, true));
        const std::string bytes = archive.Build();
        lzmaWritten = WriteWholeFile(bundles + "lzma.bundle", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (lzmaWritten)
            written.push_back("Bundles/lzma.bundle");
    }
#endif

    const bool ok = checker != nullptr && levelWritten && lzmaWritten && add(config, "plain.bundle") && add(lz4, "lz4.bundle") &&
        add(textures, "textures.bundle") && add(scenes, "scenes.bundle") && add(manifestBundle, "Bundles.bundle");
    if (checker != nullptr)
        DeleteObject(checker);
    DeleteObject(manifest);
    if (!ok)
        return {};
    // The LZ4 bundle cut after half its bytes.
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(bundles + "lz4.bundle", bytes) || !WriteWholeFile(bundles + "truncated.bundle", bytes.data(), bytes.size() / 2))
        return {};
    written.push_back("Bundles/truncated.bundle");
    return written;
}

std::vector<std::string> WriteBindingsFixture(const std::string& folder, const BindingsFixtureOptions& options)
{
    if (options.cursor)
    {
        // The software cursor is drawn with the built-in GUI shader.
        std::vector<std::string> written = WriteScriptGame(folder, {"CursorCheck"}, {{"Cursor", {2}}}, options.renderers, true, true);
        if (written.empty())
            return {};
        const std::string resources = WriteBuiltinShaderResources(folder, false);
        if (resources.empty())
            return {};
        written.push_back(resources);
        return written;
    }
    if (options.draw)
    {
        // "Draw" holds the drawing checks, whose one stored field is the unlit shader
        // stored after the behaviour (local id 4); the built-in shaders come with the
        // player's resources.
        std::vector<uint8_t> shaderField;
        const int32_t sameFile = 0;
        const int64_t shaderID = 4;
        Append(shaderField, &sameFile, 4);
        Append(shaderField, &shaderID, 8);
        SceneGameObject draw{"Draw", {2}, shaderField};
        draw.unlitShader = true;
        std::vector<std::string> written = WriteScriptGame(folder, {"DrawChecks"}, {draw}, options.renderers, true);
        if (written.empty())
            return {};
        const std::string resources = WriteBuiltinShaderResources(folder, false);
        if (resources.empty())
            return {};
        written.push_back(resources);
        return written;
    }
    // The script's stored fields: an Int32 7, a Vector3 (1, 2, 3), a Boolean (aligned),
    // a list of two strings, a Color32, and an int array claiming 2^30 elements with
    // only a few bytes behind the count.
    std::vector<uint8_t> bytes;
    const int32_t count = 7;
    const float vector[3] = {1.0f, 2.0f, 3.0f};
    Append(bytes, &count, 4);
    Append(bytes, vector, sizeof(vector));
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    bytes.insert(bytes.end(), {2, 0, 0, 0, 5, 0, 0, 0, 'f', 'i', 'r', 's', 't', 0, 0, 0, 1, 0, 0, 0, 'b', 0, 0, 0});
    bytes.insert(bytes.end(), {10, 20, 30, 40});
    // A Camera field and a Texture2D field, both referring to the texture stored after
    // the behaviour (local id 4): only the Texture2D field keeps it.
    const int32_t sameFile = 0;
    const int64_t textureID = 4;
    for (int i = 0; i < 2; ++i)
    {
        Append(bytes, &sameFile, 4);
        Append(bytes, &textureID, 8);
    }
    const int32_t corruptCount = 1 << 30;
    Append(bytes, &corruptCount, 4);
    bytes.insert(bytes.end(), {1, 0, 0, 0, 2, 0, 0, 0});

    // The second script's fields (FieldChecks): a string[] {"alpha", "be"}; a
    // List<Transform> of the Transforms of "Other" and "Checks" (local ids 6 and 2); a
    // Matrix4x4[] of one matrix holding 0..15 in memory order, streamed row by row; an
    // AnimationCurve of two keys; a struct with a fixed int buffer {5, 6, 7}; a nested
    // class {a 9, deep {label "deep"}}.
    std::vector<uint8_t> fields;
    auto int32 = [&](int32_t value) { Append(fields, &value, 4); };
    auto float32 = [&](float value) { Append(fields, &value, 4); };
    auto text = [&](const char* value) {
        const size_t length = strlen(value);
        int32(int32_t(length));
        Append(fields, value, length);
        fields.resize((fields.size() + 3) / 4 * 4, 0);
    };
    int32(2);
    text("alpha");
    text("be");
    int32(2);
    for (int64_t transformID : {int64_t(6), int64_t(2)})
    {
        Append(fields, &sameFile, 4);
        Append(fields, &transformID, 8);
    }
    int32(1);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            float32(float(column * 4 + row));
    int32(2);
    for (float value : {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 3.0f, 0.0f, 0.0f})
        float32(value);
    for (int32_t value : {2, 2, 4})
        int32(value);
    for (int32_t value : {3, 5, 6, 7})
        int32(value);
    int32(9);
    text("deep");
    // The game's "bad.json", a text asset stored after the behaviour (local id 10): a
    // JSON text the script JSON utility refuses, an object and a stray letter.
    const int64_t badJsonID = 10;
    Append(fields, &sameFile, 4);
    Append(fields, &badJsonID, 8);
    std::vector<std::string> written = WriteScriptGame(folder, {"BindingChecks", "FieldChecks"},
        {{"Checks", {2}, bytes, true}, {"Other", {}}, {"Fields", {3}, fields, false, "bad.json", "{}x"}});
    if (written.empty())
        return {};
    return written;
}
