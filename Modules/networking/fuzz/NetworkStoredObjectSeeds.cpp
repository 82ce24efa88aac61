/*
 * Builds small object graphs, saves them as serialized files in both byte orders, and returns the
 * names of the files written. Two builders run in turn and append to one shared list. Each creates
 * its objects, links them by pointer or instance ID, sets up local file identifier maps, writes,
 * then deletes the objects. The identifiers in the maps have to agree with those given to the
 * writer.
 */
#include "Modules/networking/fuzz/NetworkStoredObjectSeeds.h"

#include "Modules/networking/NetworkView.h"
#include "Modules/networking/StoredMasterServer.h"
#include "Modules/networking/StoredNetworkManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/utilities/GUID.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"

#include <initializer_list>

namespace
{
// Producing the object from T's own type record is what makes the downcast from Object valid. The
// caller owns the result and ends it with DeleteObject.
template<class T>
T* ProduceNetworkSeedObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

// A GameObject with its observing network view and the manager's settings.
void WriteNetworkViewSeeds(const std::string& folder, std::vector<std::string>& written)
{
    GameObject* gameObject = ProduceNetworkSeedObject<GameObject>();
    gameObject->SetName("NetworkSeed");
    Transform* transform = ProduceNetworkSeedObject<Transform>();
    gameObject->AppendComponentEntry(transform);
    auto* view = ProduceNetworkSeedObject<networking::NetworkView>();
    gameObject->AppendComponentEntry(view);
    view->SetObserved(transform);
    view->SetStateSynchronization(networking::kStateSyncUnreliable);
    networking::NetworkViewID sceneID;
    sceneID.id = 17;
    sceneID.kind = 1;
    view->SetViewID(sceneID);
    view->SetGroup(5);
    // A stand-in for a prefab of another file.
    GameObject* external = ProduceNetworkSeedObject<GameObject>();
    auto* settings = ProduceNetworkSeedObject<networking::StoredNetworkManager>();
    // The rows take instance IDs, not pointers. Both IDs appear in the maps below: the first as
    // object 1 of this file, the second as 9 in the other map.
    settings->AddPrefab(GUID(0x10u, 0x20u, 0x30u, 0x40u), gameObject->GetInstanceID());
    settings->AddPrefab(GUID(0xFFFFFFFFu, 0u, 0u, 1u), external->GetInstanceID());
    {
        // The maps live through both writes and are gone before the objects they name are deleted.
        LocalFileIdentifiers other({{external->GetInstanceID(), 9}}, 1);
        // These numbers must match the AddObject calls: the transform is 2 here and is added as 2.
        LocalFileIdentifiers local({{gameObject->GetInstanceID(), 1}, {transform->GetInstanceID(), 2}, {view->GetInstanceID(), 3},
            {settings->GetInstanceID(), 4}});
        for (const bool bigEndian : {false, true})
        {
            SerializedFileWriteSettings fileSettings;
            fileSettings.bigEndian = bigEndian;
            SerializedFileWriter writer(fileSettings);
            writer.AddExternal("network-prefabs.assets");
            writer.AddObject(1, *gameObject);
            writer.AddObject(2, *transform);
            writer.AddObject(3, *view);
            writer.AddObject(4, *settings);
            const std::string name = bigEndian ? "network-big.assets" : "network.assets";
            // A failed write leaves its name out of the list, and the loop goes on.
            if (writer.WriteToFile((folder + "/" + name).c_str()))
                written.push_back(name);
        }
    }
    // The element type is spelled out because the pointers differ in type, so none could be
    // deduced. Deletion reverses the order of creation.
    for (Object* object : std::initializer_list<Object*>{settings, external, view, transform, gameObject})
        DeleteObject(object);
}

// The network manager's settings and the master server interface on their own.
void WriteManagerSeeds(const std::string& folder, std::vector<std::string>& written)
{
    auto* manager = ProduceNetworkSeedObject<networking::StoredNetworkManager>();
    auto* master = ProduceNetworkSeedObject<networking::StoredMasterServerInterface>();
    GameObject* prefab = ProduceNetworkSeedObject<GameObject>();
    GameObject* external = ProduceNetworkSeedObject<GameObject>();
    // Two different GUIDs name the same prefab, and the first words arrive unsorted: 9, 2,
    // 0x80000000, 5.
    manager->AddPrefab(GUID(9, 0, 0, 0), prefab->GetInstanceID());
    manager->AddPrefab(GUID(2, 0, 0, 0), prefab->GetInstanceID());
    manager->AddPrefab(GUID(0x80000000u, 1, 2, 3), external->GetInstanceID());
    // A literal ID, taken from no object made here and entered in neither map below.
    manager->AddPrefab(GUID(5, 0, 0, 0), -77);
    {
        LocalFileIdentifiers other({{external->GetInstanceID(), 4}}, 1);
        LocalFileIdentifiers local({{prefab->GetInstanceID(), 3}});
        for (const bool bigEndian : {false, true})
        {
            SerializedFileWriteSettings settings;
            settings.bigEndian = bigEndian;
            SerializedFileWriter writer(settings);
            writer.AddExternal("network-prefabs.assets");
            writer.AddObject(1, *manager);
            writer.AddObject(2, *master);
            writer.AddObject(3, *prefab);
            const std::string name = bigEndian ? "network-managers-big.assets" : "network-managers.assets";
            if (writer.WriteToFile((folder + "/" + name).c_str()))
                written.push_back(name);
        }
    }
    for (Object* object : std::initializer_list<Object*>{external, prefab, master, manager})
        DeleteObject(object);
}
} // namespace

std::vector<std::string> WriteNetworkStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    WriteNetworkViewSeeds(folder, written);
    WriteManagerSeeds(folder, written);
    return written;
}
