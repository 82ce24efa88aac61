/*
 * Writes the data folder of a small networked game: a managers file, its assets file and one
 * scene. Objects are made in memory, stored under fixed local ids and deleted again without being
 * woken. While a file is written, a LocalFileIdentifiers turns instance IDs into those ids, so the
 * constants here must agree across all three files. WriteLegacyNetGame runs the steps between
 * BeginScriptGameFolder and EndScriptGameFolder and gives up with an empty list at the first
 * failure.
 */
#include "tools/quarn-fixture/LegacyNetGame.h"
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/ScriptGame.h"

#include "Modules/networking/NetworkView.h"
#include "Modules/networking/StoredNetworkManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/utilities/GUID.h"

#include <cstring>

#if !defined(QUARN_LEGACYNET_GAME_SCRIPTS)
#error "QUARN_LEGACYNET_GAME_SCRIPTS names the legacy networking game's script assembly"
#endif

namespace
{
// The prefab's local ids in globalgamemanagers.assets, after the preload data (1) and
// the checks script (2).
constexpr int64_t kPrefabGameObjectLocalID = 10;
// The Transform and view ids are used within the assets file alone; the other two files refer to
// the prefab by its GameObject's id.
constexpr int64_t kPrefabTransformLocalID = 11;
constexpr int64_t kPrefabViewLocalID = 12;
// The key under which the network manager's table holds the prefab; being constant, it is the same
// in each written game.
const GUID kPrefabGUID(0x1e6ac0deu, 0x4a11u, 0xba11u, 0x7u);

// A GameObject of the name with a Transform at the origin and a network view that
// observes it, not yet woken; the view and Transform are returned too.
GameObject* MakeViewedObject(const char* name, bool active, Transform*& transform, networking::NetworkView*& view)
{
    // The caller owns all three objects and has to delete each one, as nothing here ties their
    // lifetimes together.
    GameObject* gameObject = MakeScriptGameObject<GameObject>();
    gameObject->SetName(name);
    gameObject->SetSelfActiveInternal(active);
    transform = MakeScriptGameObject<Transform>();
    transform->SetSerializedPose(Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    gameObject->AppendComponentEntry(transform);
    view = MakeScriptGameObject<networking::NetworkView>();
    view->SetObserved(transform);
    gameObject->AppendComponentEntry(view);
    return gameObject;
}

// Appends the value's bytes as they lie in memory, so numbers come out in the host's byte order.
void Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// The checks' behaviour as stored, then its one field: the prefab in
// globalgamemanagers.assets.
std::vector<uint8_t> StoredChecksBehaviour()
{
    std::vector<uint8_t> bytes = StoredScriptGameChecksBehaviour();
    // A stored reference is a 4-byte file index followed by an 8-byte local id, here 1 and 10.
    // Index 1 is the scene's first external, so WriteLegacyNetScene has to add
    // globalgamemanagers.assets before any other.
    const int32_t managerAssets = 1;
    Append(bytes, &managerAssets, 4);
    Append(bytes, &kPrefabGameObjectLocalID, 8);
    return bytes;
}

bool WriteLegacyNetManagers(const std::string& path, MonoScript& script, GameObject& prefab)
{
    // The final 1 sends both references to the first external file, since neither the script nor
    // the prefab is stored in the managers file itself. It must be alive before the first manager
    // is added, because Add stores at once.
    LocalFileIdentifiers references({{script.GetInstanceID(), kScriptGameChecksLocalID}, {prefab.GetInstanceID(), kPrefabGameObjectLocalID}}, 1);
    GameManagersWriter managers("legacynet");
    managers.AddSettings({.scene = "Assets/Scenes/LegacyNet.quarn"});
    networking::StoredNetworkManager* network = MakeScriptGameObject<networking::StoredNetworkManager>();
    // The prefab has to be in the table before Add, which stores the manager as it stands. From
    // then on the managers writer owns it, so it is not deleted here.
    network->AddPrefab(kPrefabGUID, prefab.GetInstanceID());
    managers.Add(kManagerNetworkManager, network);
    managers.AddScripting(kEngineAssemblySlots, {}, "LegacyNetScripts.dll", {&script});
    return managers.WriteToFile(path);
}

// globalgamemanagers.assets: the preload data, the checks script and the prefab.
bool WriteLegacyNetManagerAssets(const std::string& path, MonoScript& script, GameObject& prefab, Transform& transform,
    networking::NetworkView& view)
{
    // No file index is given, so it is 0: the prefab's parts refer to one another within this same
    // file.
    LocalFileIdentifiers identifiers({{prefab.GetInstanceID(), kPrefabGameObjectLocalID}, {transform.GetInstanceID(), kPrefabTransformLocalID},
        {view.GetInstanceID(), kPrefabViewLocalID}});
    SerializedFileWriter writer(ScriptGameWriteSettings(true, "legacynet"));
    PreloadData* preload = MakeScriptGameObject<PreloadData>();
    writer.AddObject(1, *preload);
    writer.AddObject(kScriptGameChecksLocalID, script);
    writer.AddObject(kPrefabGameObjectLocalID, prefab);
    writer.AddObject(kPrefabTransformLocalID, transform);
    writer.AddObject(kPrefabViewLocalID, view);
    const bool written = writer.WriteToFile(path.c_str());
    // The preload data is the one object made here; the script and the prefab's parts belong to
    // the caller.
    DeleteObject(preload);
    return written;
}

// level0: the GameObject "legacynet" (1), its Transform (2), the checks' behaviour (3)
// and a network view (4) with scene view ID 1 observing the Transform.
bool WriteLegacyNetScene(const std::string& path)
{
    Transform* transform = nullptr;
    networking::NetworkView* view = nullptr;
    GameObject* gameObject = MakeViewedObject("legacynet", true, transform, view);
    networking::NetworkViewID sceneID;
    sceneID.id = 1;
    sceneID.kind = 1;
    view->SetViewID(sceneID);
    // Made for its instance ID and its place in the component list. Its own state is not
    // serialized: the bytes of StoredChecksBehaviour are stored under its id 3 instead.
    auto* behaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    gameObject->AppendComponentEntry(behaviour);
    bool written = false;
    {
        // The inner block ends the writer and this mapping before the objects they refer to are
        // deleted, and brings back the previous object access.
        LocalFileIdentifiers identifiers({{gameObject->GetInstanceID(), 1}, {transform->GetInstanceID(), 2},
            {behaviour->GetInstanceID(), 3}, {view->GetInstanceID(), 4}});
        SerializedFileWriter writer(ScriptGameWriteSettings(false, "legacynet"));
        // As the first external this file gets index 1, the number used by the script type below
        // and by the behaviour's prefab reference.
        writer.AddExternal("globalgamemanagers.assets");
        writer.AddObject(1, *gameObject);
        writer.AddObject(2, *transform);
        // Raw object data needs its type registered by hand: the class id together with the script
        // type, which points at the checks script in external 1.
        const int32_t type = writer.AddType(MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr,
            int16_t(writer.AddScriptType(1, kScriptGameChecksLocalID)));
        const std::vector<uint8_t> data = StoredChecksBehaviour();
        writer.AddObjectData(3, type, data.data(), data.size());
        writer.AddObject(4, *view);
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: deleted one by one, components first.
    for (Object* object : std::initializer_list<Object*>{view, behaviour, transform, gameObject})
        DeleteObject(object);
    return written;
}
} // namespace

std::vector<std::string> WriteLegacyNetGame(const std::string& folder)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!BeginScriptGameFolder(data, written))
        return {};
    // The script and the prefab are shared by the managers file and the assets file, so they live
    // until both are written.
    MonoScript* script = MakeScriptGameObject<MonoScript>();
    script->Init(EngineString(), "LegacyNetChecks", "Game", "LegacyNetScripts.dll", false);
    Transform* prefabTransform = nullptr;
    networking::NetworkView* prefabView = nullptr;
    GameObject* prefab = MakeViewedObject("Ball", true, prefabTransform, prefabView);
    const bool managers = WriteLegacyNetManagers(data + "/globalgamemanagers", *script, *prefab) &&
        WriteLegacyNetManagerAssets(data + "/globalgamemanagers.assets", *script, *prefab, *prefabTransform, *prefabView);
    // Runs whether or not the writes succeeded, so a failure does not leak the objects; the view
    // and Transform go before their GameObject.
    for (Object* object : std::initializer_list<Object*>{prefabView, prefabTransform, prefab, script})
        DeleteObject(object);
    if (!managers || !WriteLegacyNetScene(data + "/level0"))
        return {};
    // Paths are relative to the given folder, unlike data, which includes it.
    written.insert(written.end(), {"QuarnPlayer_Data/globalgamemanagers", "QuarnPlayer_Data/globalgamemanagers.assets", "QuarnPlayer_Data/level0"});
    if (!EndScriptGameFolder(data, {{QUARN_LEGACYNET_GAME_SCRIPTS, "LegacyNetScripts.dll"}}, "legacynet", written))
        return {};
    return written;
}
