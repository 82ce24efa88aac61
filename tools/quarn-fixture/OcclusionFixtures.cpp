/*
 * Writes small serialized files of the occlusion classes. Registration puts the settings class and
 * a visibility module in place, and the seed writer then makes objects one after another, fills
 * them, saves each under local id 1 in its own file and deletes it. The last file has no object
 * behind it: it is put together from a type tree and the bytes of an older layout. A file that
 * can't be written is missing from the returned names, and the rest are still tried.
 */
#include "tools/quarn-fixture/OcclusionFixtures.h"

#include "Modules/Umbra/StandInOcclusionKit.h"
#include "Runtime/cameras/occlusion/OcclusionArea.h"
#include "Runtime/cameras/occlusion/OcclusionCullingData.h"
#include "Runtime/cameras/occlusion/OcclusionCullingSettings.h"
#include "Runtime/cameras/occlusion/OcclusionPortal.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

namespace
{
StandInUmbraModule s_OcclusionSeedKit;

// The settings manager as version 1 stored it: its own occlusion bytes.
struct OcclusionSeedSettingsVersion1
{
    dynamic_array<uint8_t> pvsData = dynamic_array<uint8_t>(24, uint8_t(3), kMemDynamicArray);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(pvsData, "m_PVSData");
        transfer.Align();
    }
};

template<class T>
T* ProduceOcclusionSeedObject()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

void WriteOcclusionSeedObject(Object& object, const std::string& folder, const std::string& name, std::vector<std::string>& written)
{
    SerializedFileWriter writer{SerializedFileWriteSettings()};
    writer.AddObject(1, object);
    if (writer.WriteToFile((folder + "/" + name).c_str()))
        written.push_back(name);
}
} // namespace

void RegisterOcclusionStoredObjectClasses()
{
    RegisterOcclusionCullingSettingsType();
    // A module that is already set stays, so a second call changes nothing. The kit is a static
    // object, so the pointer handed over stays valid while the program runs.
    if (GetUmbraModule() == nullptr)
        SetUmbraModule(&s_OcclusionSeedKit);
}

std::vector<std::string> WriteOcclusionStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    const int32_t objects[] = {2, 0, 1, 5};
    const int32_t gates[] = {6, 7};
    dynamic_array<uint8_t> tome(kMemTempAlloc);
    occlusion_kit::WriteTome(objects, nullptr, 4, gates, 2, tome);

    OcclusionCullingData* data = ProduceOcclusionSeedObject<OcclusionCullingData>();
    data->SetName("baked");
    OcclusionScene first;
    first.sizeRenderers = 3;
    first.sizePortals = 1;
    first.scene = GUID(1, 2, 3, 4);
    OcclusionScene second = first;
    // The copy keeps first's sizes, 3 renderers and 1 portal. Starting at renderer 3 and portal 1
    // puts its ranges right behind first's.
    second.indexRenderers = 3;
    second.indexPortals = 1;
    second.scene = GUID(5, 6, 7, 8);
    data->GetScenes().push_back(first);
    data->GetScenes().push_back(second);
    data->SetPVSData(tome.data(), int32_t(tome.size()));
    WriteOcclusionSeedObject(*data, folder, "occlusion-data.assets", written);
    // The name and scenes stay, so the second file differs from the first only in its occlusion
    // bytes.
    data->SetPVSData(nullptr, 0);
    WriteOcclusionSeedObject(*data, folder, "occlusion-data-empty.assets", written);
    data->CleanupOnMainThread();
    DeleteObject(data);

    OcclusionCullingSettings* settings = ProduceOcclusionSeedObject<OcclusionCullingSettings>();
    // The same scene id as first above, so the settings file and the data file refer to one scene.
    settings->m_SceneGUID = GUID(1, 2, 3, 4);
    settings->m_StaticRenderers.push_back(0);
    settings->m_Portals.push_back(0);
    WriteOcclusionSeedObject(*settings, folder, "occlusion-settings.assets", written);
    DeleteObject(settings);

    OcclusionPortal* portal = ProduceOcclusionSeedObject<OcclusionPortal>();
    portal->SetOpen(false);
    WriteOcclusionSeedObject(*portal, folder, "occlusion-portal.assets", written);
    DeleteObject(portal);
    OcclusionArea* area = ProduceOcclusionSeedObject<OcclusionArea>();
    area->Reset();
    WriteOcclusionSeedObject(*area, folder, "occlusion-area.assets", written);
    DeleteObject(area);

    OcclusionSeedSettingsVersion1 version1;
    // Tree and bytes come from the same Transfer, so they agree on the layout. The class name here
    // and the class id below are those of the current settings, so a reader meets version 1 of
    // that class.
    const TypeTree tree = GenerateTree(version1, "OcclusionCullingSettings");
    const std::vector<uint8_t> bytes = WriteDirect(version1);
    SerializedFileWriter writer{SerializedFileWriteSettings()};
    const int32_t type = writer.AddType(OcclusionCullingSettings::kClassID, &tree);
    writer.AddObjectData(1, type, bytes.data(), bytes.size());
    if (writer.WriteToFile((folder + "/occlusion-settings-v1.assets").c_str()))
        written.push_back("occlusion-settings-v1.assets");
    return written;
}
