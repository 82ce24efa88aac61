/*
 * Stores one scene's links to its baked occlusion data as instance ids, and joins the portal lists
 * of several scenes into one numbering. Waking a manager or cleaning it up has the renderer
 * registry release its occlusion data. For portals, the managers gathered by
 * CollectLoadedOcclusionSettings go into CollectOcclusionPortalRanges, and the count and lookup
 * functions then work on the ranges alone. The ranges point into the managers' m_Portals arrays,
 * so they hold only while those managers live and their lists stay unchanged.
 */
#include "Runtime/cameras/occlusion/OcclusionCullingSettings.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/occlusion/OcclusionCullingData.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/settings/StoredFieldTypes.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/threads/Log.h"

#include <algorithm>

TypeRecord OcclusionCullingSettings::s_TypeRecord;

namespace
{
// The type names are named arrays because a string literal cannot be a template argument, and
// ReferenceByID takes its type name as one.
inline constexpr char kOcclusionDataReferenceString[] = "PPtr<OcclusionCullingData>";
inline constexpr char kOcclusionRendererReferenceString[] = "PPtr<Renderer>";
inline constexpr char kOcclusionPortalReferenceString[] = "PPtr<OcclusionPortal>";

OcclusionSettingsSource s_OcclusionSettingsSource = nullptr;

void CollectOcclusionSettingsFromScenes(dynamic_array<OcclusionCullingSettings*>& out)
{
    SceneManager* scenes = GetSceneManagerPtr();
    if (scenes == nullptr)
        return;
    dynamic_array<Scene*> loaded(kMemTempAlloc);
    scenes->GetLoadedScenes(loaded);
    for (Scene* scene : loaded)
    {
        Object* manager = scene->GetLevelManager(kManagerOcclusionCullingSettings);
        // The type check is what makes the static_cast valid. A slot that is empty or holds
        // another type adds nothing, so out can end up shorter than the scene list.
        if (manager != nullptr && manager->IsDerivedFrom(&OcclusionCullingSettings::s_TypeRecord))
            out.push_back(static_cast<OcclusionCullingSettings*>(manager));
    }
}

// A list of references stored as PPtrs of one type, held as instance ids.
template<const char* TypeString, class TransferFunction>
void TransferOcclusionReferenceList(dynamic_array<int32_t>& ids, const char* name, TransferFunction& transfer)
{
    // The ids pass through a temporary list because the transfer needs elements that carry their
    // PPtr type name, while the manager keeps plain integers.
    dynamic_array<ReferenceByID<TypeString>> references(kMemTempAlloc);
    if constexpr (!TransferFunction::IsReading())
    {
        references.resize_initialized(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
            references[i].instanceID = ids[i];
    }
    transfer.Transfer(references, name);
    transfer.Align();
    // A remap transfer may change the ids in the temporary list, so the result is copied back for
    // it as well as for reads.
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
    {
        bool stored = true;
        // A safe read can meet stored data that lacks this field. The function then leaves before
        // touching ids, so the list keeps its earlier contents instead of becoming empty.
        if constexpr (TransferFunction::IsSafeReading())
            stored = transfer.DidReadLastField();
        if (!stored)
            return;
        ids.resize_initialized(references.size());
        for (size_t i = 0; i < ids.size(); ++i)
            ids[i] = references[i].instanceID;
    }
}
} // namespace

OcclusionCullingSettings::OcclusionCullingSettings(MemoryLabel label, CreationMode mode) : LevelGameManager(label, mode) {}

OcclusionCullingSettings::~OcclusionCullingSettings() = default;

void OcclusionCullingSettings::Awake(int32_t mode)
{
    LevelGameManager::Awake(mode);
    if (RendererRegistry* registry = GetRendererRegistryPtr())
        ReleaseOcclusionData(*registry);
}

void OcclusionCullingSettings::CleanupOnMainThread()
{
    // The registry lets go of the occlusion data before the base class clean-up runs on this
    // manager.
    if (RendererRegistry* registry = GetRendererRegistryPtr())
        ReleaseOcclusionData(*registry);
    LevelGameManager::CleanupOnMainThread();
}

OcclusionCullingData* OcclusionCullingSettings::GetOcclusionCullingData() const
{
    // The id is resolved anew on every call and no pointer is kept. An id that names an object of
    // another type gives null, just like an id that names nothing.
    Object* object = InstanceIDToObject(m_OcclusionCullingData);
    return object != nullptr && object->IsDerivedFrom(&OcclusionCullingData::s_TypeRecord) ? static_cast<OcclusionCullingData*>(object) : nullptr;
}

template<class TransferFunction>
void OcclusionCullingSettings::Transfer(TransferFunction& transfer)
{
    // Goes together with the IsVersionAtMost(1) branch below: raising the number must leave that
    // branch matching the old layout only.
    transfer.SetVersion(2);
    LevelGameManager::Transfer(transfer);
    // The GUID and the data reference each travel through a local wrapper. Copying the wrapper
    // back is what stores a value that was read; on a write it puts the same value back.
    StoredGUID guid{m_SceneGUID};
    transfer.Transfer(guid, "m_SceneGUID");
    m_SceneGUID = guid.value;
    ReferenceByID<kOcclusionDataReferenceString> data;
    data.instanceID = m_OcclusionCullingData;
    transfer.Transfer(data, "m_OcclusionCullingData");
    m_OcclusionCullingData = data.instanceID;
    TransferOcclusionReferenceList<kOcclusionRendererReferenceString>(m_StaticRenderers, "m_StaticRenderers", transfer);
    TransferOcclusionReferenceList<kOcclusionPortalReferenceString>(m_Portals, "m_Portals", transfer);
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Version 1 kept the occlusion data in the manager itself: it is never converted.
        if (transfer.IsVersionAtMost(1))
        {
            // The old bytes are read only to learn whether there were any. They are dropped at the
            // end of the block, and a scene that never held baked data logs nothing.
            dynamic_array<uint8_t> oldData(kMemDynamicArray);
            transfer.Transfer(oldData, "m_PVSData");
            if (!oldData.empty())
                LogMessage("Occlusion culling data is out of date. Please rebake", 0, "", __LINE__, 1);
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(OcclusionCullingSettings)

QUARN_INSTANTIATE_TRANSFERS(OcclusionCullingSettings);

OcclusionCullingSettings* GetOcclusionCullingSettingsIfExists()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerOcclusionCullingSettings);
    return manager != nullptr && manager->IsDerivedFrom(&OcclusionCullingSettings::s_TypeRecord) ? static_cast<OcclusionCullingSettings*>(manager)
                                                                                                  : nullptr;
}

OcclusionCullingSettings* GetOcclusionCullingSettings()
{
    return GetOcclusionCullingSettingsIfExists();
}

void CollectLoadedOcclusionSettings(dynamic_array<OcclusionCullingSettings*>& out)
{
    (s_OcclusionSettingsSource != nullptr ? s_OcclusionSettingsSource : CollectOcclusionSettingsFromScenes)(out);
}

void SetOcclusionSettingsSource(OcclusionSettingsSource source)
{
    s_OcclusionSettingsSource = source;
}

// Appends to out without clearing it. Each of the count pointers must be non-null, since they are
// dereferenced unchecked; a scene whose data is missing or does not list its GUID is skipped.
void CollectOcclusionPortalRanges(OcclusionCullingSettings* const* scenes, size_t count, dynamic_array<OcclusionPortalRange>& out)
{
    for (size_t s = 0; s < count; ++s)
    {
        const OcclusionCullingSettings& settings = *scenes[s];
        const OcclusionCullingData* data = settings.GetOcclusionCullingData();
        const OcclusionScene* entry = data != nullptr ? data->FindScene(settings.m_SceneGUID) : nullptr;
        // A negative first number would place the scene's portals before the others.
        if (entry == nullptr || entry->indexPortals < 0)
            continue;
        // An entry with indexPortals 4 and three portals in the scene gives the range {4, 3},
        // which covers the numbers 4, 5 and 6. The portal array is borrowed, not copied.
        out.push_back(OcclusionPortalRange{entry->indexPortals, int64_t(settings.m_Portals.size()), settings.m_Portals.data()});
    }
}

int64_t GetOcclusionPortalCount(const dynamic_array<OcclusionPortalRange>& ranges)
{
    int64_t count = 0;
    // Ranges may come in any order and leave gaps: {0, 3} and {5, 2} give max(3, 7) = 7, although
    // 3 and 4 name no portal.
    for (const OcclusionPortalRange& range : ranges)
        count = std::max(count, range.first + range.count);
    return count;
}

int32_t FindOcclusionPortalID(const dynamic_array<OcclusionPortalRange>& ranges, int64_t number)
{
    // Walks from the last range to the first so that the later scene wins. With {0, 4} and {2, 3},
    // number 3 is found in the second range as portals[1], while number 1 falls through to the
    // first. The decrement inside the condition lets the unsigned index stop at 0 without
    // wrapping.
    for (size_t r = ranges.size(); r-- > 0;)
        if (number >= ranges[r].first && number < ranges[r].first + ranges[r].count)
            return ranges[r].portals[number - ranges[r].first];
    return 0;
}

void RegisterOcclusionCullingSettingsType()
{
    // A persistentTypeID other than -1 marks the record as registered, so calling this again does
    // nothing.
    if (OcclusionCullingSettings::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&OcclusionCullingSettings::s_TypeRecord, &LevelGameManager::s_TypeRecord,
        "OcclusionCullingSettings", "", OcclusionCullingSettings::kClassID, int32_t(sizeof(OcclusionCullingSettings)), false, false);
    // The factory is filled in before RegisterType receives the info.
    s_Info.factory = ProduceObjectOfClass<OcclusionCullingSettings>;
    TypeRegistry::RegisterType(s_Info);
}
