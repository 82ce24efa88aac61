#include "tools/quarn-fixture/Physics2DGame.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/FixtureFiles.h"

#include "Modules/physics2d/BoxCollider2D.h"
#include "Modules/physics2d/CircleCollider2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/services/settings/PlayerSettings.h"

#include <sys/stat.h>

#include <fstream>
#include <map>

#if !defined(QUARN_RUNTIME_SHIM) || !defined(QUARN_FIXTURE_MANAGED) || !defined(QUARN_PHYSICS2D_MANAGED)
#error "QUARN_RUNTIME_SHIM, QUARN_FIXTURE_MANAGED and QUARN_PHYSICS2D_MANAGED name the runtime shim and the assemblies"
#endif

namespace
{
template<class T>
T* MakeObject2D()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

SerializedFileWriteSettings GameSettings(bool typeTrees)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = typeTrees;
    settings.userInformation = "physics2d";
    return settings;
}

constexpr int64_t kBallScriptLocalID = 2;

bool WriteManagers2D(const std::string& path, MonoScript& script)
{
    LocalFileIdentifiers scriptReference({{script.GetInstanceID(), kBallScriptLocalID}}, 1);
    GameManagersWriter managers("physics2d");
    PlayerSettings* player = MakeObject2D<PlayerSettings>();
    // The game ships no screen-selector library: it does not offer the dialog.
    player->displayResolutionDialog = 0;
    managers.AddSettings({.scene = "Assets/Scenes/Ball.quarn", .player = player});
    managers.Add(kManagerPhysics2DSettings, MakeObject2D<Physics2DSettings>());
    managers.AddScripting(kEngineAssemblySlots, {{2, "QuarnEngine.Physics2DModule.dll"}}, "BallScripts.dll", {&script});
    return managers.WriteToFile(path);
}

bool WriteManagerAssets2D(const std::string& path, MonoScript& script)
{
    SerializedFileWriter writer(GameSettings(true));
    PreloadData* preload = MakeObject2D<PreloadData>();
    writer.AddObject(1, *preload);
    writer.AddObject(kBallScriptLocalID, script);
    const bool written = writer.WriteToFile(path.c_str());
    DeleteObject(preload);
    return written;
}

void Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// The ball's script as stored: its GameObject (local id 5), enabled, its script
// (local id 2 of the first external file), no name; the script has no fields.
std::vector<uint8_t> StoredBallBehaviour()
{
    std::vector<uint8_t> bytes;
    const int32_t sameFile = 0;
    const int64_t gameObject = 5;
    Append(bytes, &sameFile, 4);
    Append(bytes, &gameObject, 8);
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    const int32_t managerAssets = 1;
    Append(bytes, &managerAssets, 4);
    Append(bytes, &kBallScriptLocalID, 8);
    const int32_t nameLength = 0;
    Append(bytes, &nameLength, 4);
    return bytes;
}

GameObject* MakeSceneObject(const char* name, const Vector3f& position, Transform*& transform)
{
    GameObject* gameObject = MakeObject2D<GameObject>();
    gameObject->SetName(name);
    gameObject->SetSelfActiveInternal(true);
    transform = MakeObject2D<Transform>();
    transform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    gameObject->AppendComponentEntry(transform);
    return gameObject;
}

bool WriteScene2D(const std::string& path)
{
    Transform* groundTransform = nullptr;
    GameObject* ground = MakeSceneObject("ground", Vector3f(0.0f, 0.0f, 0.0f), groundTransform);
    BoxCollider2D* box = MakeObject2D<BoxCollider2D>();
    box->SetSize(Vector2f(20.0f, 1.0f));
    ground->AppendComponentEntry(box);

    Transform* ballTransform = nullptr;
    GameObject* ball = MakeSceneObject("ball", Vector3f(0.0f, 5.0f, 0.0f), ballTransform);
    Rigidbody2D* body = MakeObject2D<Rigidbody2D>();
    ball->AppendComponentEntry(body);
    CircleCollider2D* circle = MakeObject2D<CircleCollider2D>();
    circle->SetRadius(0.5f);
    ball->AppendComponentEntry(circle);
    auto* behaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ball->AppendComponentEntry(behaviour);

    bool written = false;
    {
        LocalFileIdentifiers identifiers({{ground->GetInstanceID(), 1}, {groundTransform->GetInstanceID(), 2}, {box->GetInstanceID(), 3},
                                           {ball->GetInstanceID(), 5}, {ballTransform->GetInstanceID(), 6}, {body->GetInstanceID(), 7},
                                           {circle->GetInstanceID(), 8}, {behaviour->GetInstanceID(), 9}},
            0);
        SerializedFileWriter writer(GameSettings(false));
        writer.AddExternal("globalgamemanagers.assets");
        writer.AddObject(1, *ground);
        writer.AddObject(2, *groundTransform);
        writer.AddObject(3, *box);
        writer.AddObject(5, *ball);
        writer.AddObject(6, *ballTransform);
        writer.AddObject(7, *body);
        writer.AddObject(8, *circle);
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kBallScriptLocalID)));
        const std::vector<uint8_t> data = StoredBallBehaviour();
        writer.AddObjectData(9, type, data.data(), data.size());
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: deleted one by one, components first.
    for (Object* object : std::initializer_list<Object*>{behaviour, circle, body, ballTransform, ball, box, groundTransform, ground})
        DeleteObject(object);
    return written;
}
} // namespace

std::vector<std::string> WritePhysics2DGame(const std::string& folder, bool calls)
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
    MonoScript* script = MakeObject2D<MonoScript>();
    script->Init(EngineString(), calls ? "Physics2DChecks" : "BallWatch", "Game", "BallScripts.dll", false);
    const bool managers = WriteManagers2D(data + "/globalgamemanagers", *script) && WriteManagerAssets2D(data + "/globalgamemanagers.assets", *script);
    DeleteObject(script);
    if (!managers)
        return {};
    done("globalgamemanagers");
    done("globalgamemanagers.assets");
    PreloadData* preload = MakeObject2D<PreloadData>();
    bool shared = false;
    {
        SerializedFileWriter writer(GameSettings(true));
        writer.AddObject(1, *preload);
        shared = writer.WriteToFile((data + "/sharedassets0.assets").c_str());
    }
    DeleteObject(preload);
    if (!WriteScene2D(data + "/level0") || !shared)
        return {};
    done("level0");
    done("sharedassets0.assets");
    // The built-in resources the player loads at start (the error shader, the splash
    // screen's logo).
    const std::string resources = WriteBuiltinShaderResources(data, false);
    if (resources.empty())
        return {};
    done(resources);

    const std::string managed = QUARN_FIXTURE_MANAGED;
    std::vector<std::pair<std::string, std::string>> assemblies = {{"/usr/lib/mono/4.5/mscorlib.dll", "mscorlib.dll"},
        {managed + "/QuarnEngine.dll", "QuarnEngine.dll"}, {managed + "/QuarnEngine.CoreModule.dll", "QuarnEngine.CoreModule.dll"},
        {std::string(QUARN_PHYSICS2D_MANAGED) + "/QuarnEngine.Physics2DModule.dll", "QuarnEngine.Physics2DModule.dll"},
        {std::string(QUARN_PHYSICS2D_MANAGED) + "/BallScripts.dll", "BallScripts.dll"}};
    // The engine modules' assemblies the scripting manager lists for every game.
    const std::vector<std::pair<std::string, std::string>> everyGame = EveryGameModuleAssemblyFiles();
    assemblies.insert(assemblies.end(), everyGame.begin(), everyGame.end());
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
