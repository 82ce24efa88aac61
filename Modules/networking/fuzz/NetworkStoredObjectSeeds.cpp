#include "Modules/networking/fuzz/NetworkStoredObjectSeeds.h"

#include "Modules/networking/StoredMasterServer.h"
#include "Modules/networking/StoredNetworkManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"

namespace
{
template<class T>
T* ProduceSeedObject()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}
} // namespace

std::vector<std::string> WriteNetworkStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    networking::StoredNetworkManager* manager = ProduceSeedObject<networking::StoredNetworkManager>();
    networking::StoredMasterServerInterface* master = ProduceSeedObject<networking::StoredMasterServerInterface>();
    GameObject* prefab = ProduceSeedObject<GameObject>();
    GameObject* external = ProduceSeedObject<GameObject>();
    manager->AddPrefab(GUID(9, 0, 0, 0), prefab->GetInstanceID());
    manager->AddPrefab(GUID(2, 0, 0, 0), prefab->GetInstanceID());
    manager->AddPrefab(GUID(0x80000000u, 1, 2, 3), external->GetInstanceID());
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
    for (Object* object : {static_cast<Object*>(external), static_cast<Object*>(prefab), static_cast<Object*>(master),
                           static_cast<Object*>(manager)})
        DeleteObject(object);
    return written;
}
