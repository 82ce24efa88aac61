/*
 * Keeps the lightmaps of all loaded scenes in one table and keeps renderer and terrain indices in
 * step with it as scenes come and go. Loading a scene additively appends its lightmaps and raises
 * its objects' indices; unloading removes them and lowers the indices behind the gap. Texture ids,
 * mode and GI settings live in a reference-counted block that others can hold, so code here
 * unshares it before writing. The id table is derived from the lightmap references and is rebuilt
 * whenever they change.
 */
#include "Runtime/renderers/LightmapSettings.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/shaders/TextureDecodeValues.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>

TypeRecord LightmapSettings::s_TypeRecord;

namespace
{
// Named arrays because a string literal cannot be a template argument, and ReferenceByID takes its
// type name as one.
inline constexpr char kTexture2DReferenceString[] = "PPtr<Texture2D>";
inline constexpr char kLightProbesReferenceString[] = "PPtr<LightProbes>";

const char* LightmapsModeName(int32_t mode)
{
    return mode == 0 ? "Non-Directional" : "Directional";
}

// The caller takes over the new block's reference and gives it back through Release.
SharedLightmapSettingsData* NewSharedData()
{
    return QUARN_NEW(SharedLightmapSettingsData, kMemDefault)();
}

// Gives null for id 0, for an id that does not resolve and for an object that is not a texture.
// The type check has to come before the static_cast.
Texture* ResolveLightmapTexture(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Texture::s_TypeRecord) ? static_cast<Texture*>(object) : nullptr;
}

// A texture's device id; a reference that does not resolve gives the built-in black
// texture, so that shaders never sample an unbound slot.
int32_t ResolveTextureID(int32_t instanceID)
{
    const Texture* texture = ResolveLightmapTexture(instanceID);
    return texture != nullptr ? texture->GetTextureID() : int32_t(GetBuiltinBlackTextureID());
}

// Applies a shift record made by RemoveLightmaps or by the realtime mapping. Indices 0xFFFE and
// 0xFFFF are reserved and name no table entry, so they pass through unchanged.
uint16_t ShiftIndex(uint16_t index, int64_t record)
{
    if (record == LightmapSettings::kNoShift || index >= 0xFFFE)
        return index;
    // The low half holds the first index that moves and the high half a signed delta. After
    // removing 2 lightmaps at index 3, the record holds 5 and -2: index 7 becomes 5, and index 2
    // stays.
    const uint32_t firstMoved = uint32_t(uint64_t(record) & 0xFFFFFFFFu);
    const int32_t delta = int32_t(uint64_t(record) >> 32);
    return index < firstMoved ? index : uint16_t(int32_t(index) + delta);
}

// Adapts the scene loader's untyped object to LightmapSettings. An object of another type is
// passed on as null, and OnSceneLoaded still informs the GI module in that case.
void AdoptSceneLighting(Object* lighting, int32_t sceneHandle, LoadAwakeQueue& queue, int32_t loadMode)
{
    LightmapSettings* active = lighting != nullptr && lighting->IsDerivedFrom(&LightmapSettings::s_TypeRecord)
                                   ? static_cast<LightmapSettings*>(lighting)
                                   : nullptr;
    LightmapSettings::OnSceneLoaded(active, sceneHandle, queue, loadMode);
}

// Every registration here needs its counterpart in UnregisterLightmapSceneCallbacks, or a callback
// stays behind after cleanup.
void RegisterLightmapSceneCallbacks(void*)
{
    GetGlobalCallbacks().sceneUnloading.Register(LightmapSettings::OnSceneUnloading);
    GetGlobalCallbacks().activeSceneChanged.Register(LightmapSettings::OnActiveSceneChanged);
    SetSceneLightingAdoption(AdoptSceneLighting);
}

void UnregisterLightmapSceneCallbacks(void*)
{
    GetGlobalCallbacks().sceneUnloading.Unregister(LightmapSettings::OnSceneUnloading);
    GetGlobalCallbacks().activeSceneChanged.Unregister(LightmapSettings::OnActiveSceneChanged);
    SetSceneLightingAdoption(nullptr);
}

// Constructing this static object hooks the pair above into runtime startup and cleanup; nothing
// here calls them directly.
RegisterRuntimeInitializeAndCleanup s_LightmapSceneCallbacks(RegisterLightmapSceneCallbacks, UnregisterLightmapSceneCallbacks, 0);
} // namespace

// fetch_sub returns the count before the subtraction, so 1 means this was the last reference. The
// acquire-release order makes writes by earlier holders visible before the block is destroyed.
void SharedLightmapSettingsData::Release()
{
    if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(this, label);
}

template<class TransferFunction>
void LightmapData::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    bool oldForm = false;
    // The requires test keeps this compiling for transfer types that have no IsVersionAtMost. For
    // these, and for writers, oldForm stays false.
    if constexpr (requires { transfer.IsVersionAtMost(1); } && TransferFunction::IsReading())
        oldForm = transfer.IsVersionAtMost(1);
    // One wrapper serves all the references in turn. It has to be loaded from the member before
    // each transfer and copied back after it, since a writer takes the id from it and a reader
    // puts one in.
    ReferenceByID<kTexture2DReferenceString> reference;
    reference.instanceID = m_Lightmap;
    transfer.Transfer(reference, "m_Lightmap");
    m_Lightmap = reference.instanceID;
    reference.instanceID = m_DirLightmap;
    transfer.Transfer(reference, "m_DirLightmap");
    m_DirLightmap = reference.instanceID;
    reference.instanceID = m_ShadowMask;
    transfer.Transfer(reference, "m_ShadowMask");
    m_ShadowMask = reference.instanceID;
    // The old form kept this texture under m_IndirectLightmap. The wrapper starts from the id read
    // above, so a read that does not find the old name keeps that id.
    if (oldForm)
    {
        reference.instanceID = m_DirLightmap;
        transfer.Transfer(reference, "m_IndirectLightmap");
        m_DirLightmap = reference.instanceID;
    }
}

LightmapSettings::LightmapSettings(MemoryLabel label, CreationMode mode)
    : LevelGameManager(label, mode)
    , m_Shared(NewSharedData())
    , m_Lightmaps(kMemDynamicArray)
    , m_SceneLightmapRanges(kMemDynamicArray)
{
}

// Gives up only this object's reference. A holder that took the block through AcquireSharedData
// can go on using it.
LightmapSettings::~LightmapSettings()
{
    if (m_Shared != nullptr)
        m_Shared->Release();
}

// Copy on write: afterwards this object is the block's only holder, or has no block at all. Call
// it before any write through m_Shared, otherwise the change shows up in blocks others have
// acquired.
void LightmapSettings::UnshareGISettings()
{
    if (m_Shared == nullptr || m_Shared->referenceCount.load(std::memory_order_acquire) == 1)
        return;
    // Each field is copied by hand, so a field added to the shared data has to be added here too,
    // or it falls back to its default on the first write after sharing.
    SharedLightmapSettingsData* copy = NewSharedData();
    copy->m_LightmapsMode = m_Shared->m_LightmapsMode;
    copy->hasShadowMask = m_Shared->hasShadowMask;
    copy->bakedTextures.assign(m_Shared->bakedTextures.begin(), m_Shared->bakedTextures.end());
    copy->realtimeTextures.assign(m_Shared->realtimeTextures.begin(), m_Shared->realtimeTextures.end());
    copy->m_GISettings = m_Shared->m_GISettings;
    // Released only after the copying is done: another holder may have let go in the meantime, and
    // this call would then destroy the block.
    m_Shared->Release();
    m_Shared = copy;
}

// The caller owns the added reference and must call Release on it. Later changes made through the
// setters go to a new copy, so the acquired block works as a snapshot.
SharedLightmapSettingsData* LightmapSettings::AcquireSharedData()
{
    if (m_Shared == nullptr)
        m_Shared = NewSharedData();
    m_Shared->AddRef();
    return m_Shared;
}

// The reference points into the current block. If someone acquires the block afterwards, the next
// write here moves to a copy, so fetch the reference again instead of keeping it.
GISettings& LightmapSettings::GetWritableGISettings()
{
    UnshareGISettings();
    return m_Shared->m_GISettings;
}

// Reading the stored form fills only the lightmap references, so the device ids are looked up
// here, after the base class has woken up.
void LightmapSettings::Awake(int32_t mode)
{
    LevelGameManager::Awake(mode);
    RebuildLightmapTextureTable();
}

// Resets the shadowmask flag and the GI settings. The lightmap list, its scene ranges and the
// lightmaps mode are not touched at this level.
void LightmapSettings::Reset()
{
    LevelGameManager::Reset();
    m_UseShadowmask = true;
    UnshareGISettings();
    m_Shared->m_GISettings.Reset();
}

void LightmapSettings::SetLightmapsMode(int32_t mode)
{
    UnshareGISettings();
    m_Shared->m_LightmapsMode = mode;
}

// Resolves each lightmap's three textures into device ids, with entry i of the table matching
// entry i of m_Lightmaps. Anything that changes m_Lightmaps has to call this afterwards.
void LightmapSettings::RebuildLightmapTextureTable()
{
    UnshareGISettings();
    // Unsharing does nothing when there is no block, so one is created here. The table reference
    // below is taken after both steps, because either can replace the block.
    if (m_Shared == nullptr)
        m_Shared = NewSharedData();
    dynamic_array<LightmapTextureIDs>& table = m_Shared->bakedTextures;
    table.clear();
    table.reserve(m_Lightmaps.size());
    bool hasShadowMask = false;
    for (const LightmapData& lightmap : m_Lightmaps)
    {
        LightmapTextureIDs ids;
        ids.color = ResolveTextureID(lightmap.m_Lightmap);
        ids.directional = ResolveTextureID(lightmap.m_DirLightmap);
        ids.shadowMask = ResolveTextureID(lightmap.m_ShadowMask);
        // The id cannot answer this: a missing mask also gets a valid id, that of the black
        // texture. The reference is therefore resolved again, and one real mask is enough to set
        // the flag.
        if (ResolveLightmapTexture(lightmap.m_ShadowMask) != nullptr)
            hasShadowMask = true;
        table.push_back(ids);
    }
    m_Shared->hasShadowMask = hasShadowMask;
}

// A count of zero or less leaves the list empty. The block is unshared first, so holders of the
// old one keep their textures.
void LightmapSettings::SetRealtimeLightmapTextures(const LightmapTextureIDs* textures, int32_t count)
{
    UnshareGISettings();
    m_Shared->realtimeTextures.clear();
    if (count > 0)
        m_Shared->realtimeTextures.assign(textures, textures + count);
}

void LightmapSettings::SetLightmaps(const dynamic_array<LightmapData>& lightmaps)
{
    // Skips the copy when the caller passes this object's own list, since assigning an array from
    // its own elements is not valid in general.
    if (&lightmaps != &m_Lightmaps)
        m_Lightmaps.assign(lightmaps.begin(), lightmaps.end());
    // The old ranges no longer describe the new list. Until ranges are recorded again,
    // RemoveLightmaps finds no entry for a scene and removes nothing.
    m_SceneLightmapRanges.clear();
    RebuildLightmapTextureTable();
}

bool LightmapSettings::AppendLightmaps(int32_t sceneHandle, const dynamic_array<LightmapData>& lightmaps)
{
    const int32_t count = int32_t(lightmaps.size());
    // Nothing to append counts as success. No range is recorded, so a later removal for this scene
    // reports no shift.
    if (count <= 0)
        return true;
    // The sum is made in 64 bits so that it cannot overflow, and a total of exactly kMaxLightmaps
    // is still accepted. The check precedes any change, so a refused append leaves the list,
    // ranges and table as they were.
    if (int64_t(m_Lightmaps.size()) + count > kMaxLightmaps)
    {
        LogMessage(FormatString("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. ", count, kMaxLightmaps).c_str(), 0, "",
            __LINE__, 1, GetInstanceID());
        return false;
    }
    const int32_t first = int32_t(m_Lightmaps.size());
    for (const LightmapData& lightmap : lightmaps)
        m_Lightmaps.push_back(lightmap);
    // Records where this scene's lightmaps sit. Appending 2 to a list of 3 gives first 3 and count
    // 2, which RemoveLightmaps later uses to cut them out.
    m_SceneLightmapRanges.push_back(SceneRangeEntry{sceneHandle, first, count, 0, 0});
    RebuildLightmapTextureTable();
    return true;
}

// Cuts one scene's lightmaps out of the list and returns a record, readable by ShiftIndex, of how
// the indices behind them move. It does not update renderers or terrains; OnSceneUnloading does
// that with the result.
int64_t LightmapSettings::RemoveLightmaps(int32_t sceneHandle)
{
    size_t index = 0;
    while (index < m_SceneLightmapRanges.size() && m_SceneLightmapRanges[index].sceneHandle != sceneHandle)
        ++index;
    if (index == m_SceneLightmapRanges.size())
        return kNoShift;
    // Copied, and the last-entry test made, before the erase below changes the array.
    const SceneRangeEntry entry = m_SceneLightmapRanges[index];
    const bool wasLast = index + 1 == m_SceneLightmapRanges.size();
    // Both values are clamped to the list, so the erase stays in bounds when a range no longer
    // fits. With first 3, count 4 and 5 lightmaps, the count becomes 2.
    const size_t first = std::min(size_t(std::max(entry.first, 0)), m_Lightmaps.size());
    const size_t count = std::min(size_t(std::max(entry.count, 0)), m_Lightmaps.size() - first);
    m_Lightmaps.erase(m_Lightmaps.begin() + first, m_Lightmaps.begin() + first + count);
    m_SceneLightmapRanges.erase(m_SceneLightmapRanges.begin() + index);
    // After the erase, the entry at this position is the one that followed the removed range. It
    // and those behind it move down by the number of lightmaps taken out.
    for (size_t i = index; i < m_SceneLightmapRanges.size(); ++i)
        m_SceneLightmapRanges[i].first -= int32_t(count);
    RebuildLightmapTextureTable();
    // Ranges are appended in list order, so nothing lies behind the last one. The result is the
    // no-shift record even though lightmaps were removed.
    if (wasLast)
        return kNoShift;
    // Packs the negative delta into the high half and the first moved index into the low half.
    // Removing 2 lightmaps at 3 gives -2 and 5. The casts to unsigned keep the delta's sign bits
    // out of the other half.
    return int64_t((uint64_t(uint32_t(-int32_t(count))) << 32) | uint32_t(first + count));
}

// The first lightmap stands for the whole list. With no lightmaps, or when the first does not
// resolve, the values for usage mode 0 are returned.
Vector4f LightmapSettings::GetBakedLightmapDecodeInstructions() const
{
    const Texture* texture = m_Lightmaps.empty() ? nullptr : ResolveLightmapTexture(m_Lightmaps[0].m_Lightmap);
    if (texture == nullptr)
        return GetTextureDecodeValues(0, false);
    return GetTextureDecodeValues(texture->GetUsageMode(), GetActiveColorSpace() == kLinearColorSpace && texture->GetStoredColorSpace() != 0);
}

// Scene events ----------------------------------------------------------------------------

void LightmapSettings::OnSceneLoaded(LightmapSettings* active, int32_t sceneHandle, LoadAwakeQueue& loaded, int32_t loadMode)
{
    if (active != nullptr)
    {
        // In modes 0 and 2 the loaded scene's own settings are the active ones, so its lightmaps
        // form a single range from index 0. In modes 1 and 5 its lighting is merged into the
        // settings already active. Other modes change nothing here.
        if (loadMode == 0 || loadMode == 2)
        {
            active->m_EnlightenSceneMapping.SetSingleSceneEntry(sceneHandle);
            if (!active->m_Lightmaps.empty())
            {
                active->m_SceneLightmapRanges.clear();
                active->m_SceneLightmapRanges.push_back(SceneRangeEntry{sceneHandle, 0, int32_t(active->m_Lightmaps.size()), 0, 0});
            }
        }
        else if (loadMode == 1 || loadMode == 5)
        {
            active->MergeLoadedScene(sceneHandle, loaded);
        }
    }
    // Runs for every load mode, and also without active settings. It comes after the merge, so the
    // module is told once the scene mapping is up to date.
    if (EnlightenModuleInterface* gi = GetEnlightenModule())
        gi->OnSceneLoaded(sceneHandle, loadMode);
}

// Brings an additively loaded scene's lighting into this object: finds the scene's own settings
// among the loaded objects, raises the loaded indices past the existing entries, then appends the
// lightmaps and the realtime mapping.
void LightmapSettings::MergeLoadedScene(int32_t sceneHandle, LoadAwakeQueue& loaded)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    loaded.AppendInstanceIDs(ids);
    LightmapSettings* source = nullptr;
    for (int32_t id : ids)
    {
        // This object may be in the queue as well, so it is skipped; merging it with itself would
        // double its lightmaps. The first other settings object found is used.
        Object* object = FindInstanceIDInTable(id);
        if (object != nullptr && object != this && object->IsDerivedFrom(&LightmapSettings::s_TypeRecord))
        {
            source = static_cast<LightmapSettings*>(object);
            break;
        }
    }
    if (source == nullptr)
        return;
    if (!source->m_Lightmaps.empty() || source->m_EnlightenSceneMapping.HasSystemsOrProbeSets())
    {
        // A difference in mode is only logged. The active mode stays in force and the merge goes
        // on.
        if (source->GetLightmapsMode() != GetLightmapsMode())
        {
            LogMessage(FormatString("The loaded level has a different lightmaps mode than the current one. Current: %s. Loaded: %s. Will use: %s.",
                           LightmapsModeName(GetLightmapsMode()), LightmapsModeName(source->GetLightmapsMode()), LightmapsModeName(GetLightmapsMode()))
                           .c_str(),
                0, "", __LINE__, 0x200, GetInstanceID());
        }
        // The static indices move past the active scene's lightmaps even when the append
        // below is refused: left where they were, they would name the active scene's own
        // lightmaps and light the loaded renderers with another scene's light; moved, they
        // name no lightmap (an index past the table draws none). One that would move onto
        // or past the two reserved values stops at the last index no table reaches.
        const int32_t lightmaps = int32_t(m_Lightmaps.size());
        // Both counts are taken before AppendLightmaps and AddScene run below, as these can grow
        // the lists. Read later, they would include the loaded scene's own entries and the offsets
        // would be too large.
        const int32_t atlases = int32_t(m_EnlightenSceneMapping.m_SystemAtlases.size());
        if (lightmaps != 0 || atlases != 0)
        {
            // The queue holds objects of all types, so others are passed over. Only renderers from
            // this load are moved; those already in the active scenes keep their indices.
            for (int32_t id : ids)
            {
                Object* object = FindInstanceIDInTable(id);
                if (object == nullptr || !object->IsDerivedFrom(&Renderer::s_TypeRecord))
                    continue;
                Renderer& renderer = *static_cast<Renderer*>(object);
                const uint16_t staticIndex = renderer.GetLightmapIndexRaw(0);
                // With 4 lightmaps already present, a loaded index of 1 becomes 5, where the
                // append below places that lightmap.
                if (staticIndex < 0xFFFE && lightmaps != 0)
                    renderer.SetLightmapIndexRaw(0, uint16_t(std::min<int32_t>(staticIndex + lightmaps, kMaxLightmaps)));
                const uint16_t realtimeIndex = renderer.GetLightmapIndexRaw(1);
                // Realtime indices count system atlases, not lightmaps, so they have an offset of
                // their own: with 2 atlases present, index 0 becomes 2. Reserved values stay as
                // they are.
                if (realtimeIndex < 0xFFFE)
                    renderer.SetLightmapIndexRaw(1, uint16_t(realtimeIndex + atlases));
            }
            if (TerrainManagerModuleInterface* terrains = GetTerrainManagerModule())
                terrains->OffsetLoadedTerrainLightmaps(ids, uint32_t(lightmaps), uint32_t(atlases));
        }
        AppendLightmaps(sceneHandle, source->m_Lightmaps);
        if (source->m_EnlightenSceneMapping.HasSystemsOrProbeSets())
        {
            // A source without a scene table is given one entry for the loaded handle first, so
            // that AddScene receives a mapping that names its scene.
            if (source->m_EnlightenSceneMapping.m_SceneTable.empty())
                source->m_EnlightenSceneMapping.SetSingleSceneEntry(sceneHandle);
            m_EnlightenSceneMapping.AddScene(sceneHandle, source->m_EnlightenSceneMapping);
        }
    }
    // The last additively loaded scene with probes provides them.
    const LightProbes* probes = source->GetLightProbes();
    // Checked outside the lightmap block, so a scene with probes but no lightmaps still provides
    // them. An asset with no positions does not replace the current one.
    if (probes != nullptr && probes->GetProbeDataSize() > 0)
        m_LightProbes = source->m_LightProbes;
}

// The reference is kept as an id and resolved on each call, so the result can become null when the
// asset goes away. Callers should not hold on to the pointer.
LightProbes* LightmapSettings::GetLightProbes() const
{
    if (m_LightProbes == 0)
        return nullptr;
    Object* object = InstanceIDToObject(m_LightProbes);
    return object != nullptr && object->IsDerivedFrom(&LightProbes::s_TypeRecord) ? static_cast<LightProbes*>(object) : nullptr;
}

void LightmapSettings::SetLightProbes(LightProbes* probes)
{
    m_LightProbes = probes != nullptr ? probes->GetInstanceID() : 0;
}

bool LightmapSettings::HasLightProbes() const
{
    const LightProbes* probes = GetLightProbes();
    return probes != nullptr && probes->GetProbeDataSize() > 0;
}

// Separate from HasLightProbes, because an asset can have positions without a tetrahedral
// decomposition.
bool LightmapSettings::HasLightProbeTetrahedra() const
{
    const LightProbes* probes = GetLightProbes();
    return probes != nullptr && probes->GetTetrahedronCount() > 0;
}

// Appends to out without clearing it, and leaves out persistent objects, so that index shifts are
// applied to scene instances and not to assets.
void CollectSceneRenderers(dynamic_array<Object*>& out)
{
    dynamic_array<Object*> found(kMemTempAlloc);
    FindObjectsOfType(&Renderer::s_TypeRecord, found);
    out.reserve(out.size() + found.size());
    for (Object* object : found)
        if (!object->IsPersistent())
            out.push_back(object);
}

void LightmapSettings::OnSceneUnloading(int32_t sceneHandle)
{
    LightmapSettings* active = GetLightmapSettingsOrNull();
    if (active == nullptr)
        return;
    // Both start as the no-shift record, which ShiftIndex treats as leaving the index alone. A
    // table that does not change therefore needs no special case below.
    int64_t realtimeShift = kNoShift;
    int64_t staticShift = kNoShift;
    if (active->m_EnlightenSceneMapping.HasSceneEntry(sceneHandle))
    {
        // The scene leaves the mapping before the GI module is told to update its data. The
        // realtime shift comes back through the second argument.
        active->m_EnlightenSceneMapping.RemoveScene(sceneHandle, realtimeShift);
        if (EnlightenModuleInterface* gi = GetEnlightenModule())
            gi->UpdateSceneGIData(sceneHandle, false, EngineString());
        staticShift = active->RemoveLightmaps(sceneHandle);
        // With neither table shifted, the walk over all renderers and terrains is skipped. One
        // shift is enough to need it.
        if (staticShift == kNoShift && realtimeShift == kNoShift)
            return;
    }
    else
    {
        staticShift = active->RemoveLightmaps(sceneHandle);
        if (staticShift == kNoShift)
            return;
    }
    dynamic_array<Object*> renderers(kMemTempAlloc);
    CollectSceneRenderers(renderers);
    for (Object* object : renderers)
    {
        Renderer& renderer = *static_cast<Renderer*>(object);
        // Slot 0 holds the static lightmap index and slot 1 the realtime one. Each has its own
        // record, as the two tables shrink independently.
        renderer.SetLightmapIndexRaw(0, ShiftIndex(renderer.GetLightmapIndexRaw(0), staticShift));
        renderer.SetLightmapIndexRaw(1, ShiftIndex(renderer.GetLightmapIndexRaw(1), realtimeShift));
    }
    // Terrains keep their lightmap indices themselves; the no-shift record moves none.
    if (TerrainManagerModuleInterface* terrains = GetTerrainManagerModule())
        terrains->ShiftTerrainLightmapIndices(uint32_t(uint64_t(staticShift) & 0xFFFFFFFFu), uint32_t(uint64_t(staticShift) >> 32),
            uint32_t(uint64_t(realtimeShift) & 0xFFFFFFFFu), uint32_t(uint64_t(realtimeShift) >> 32));
}

// Carries the lighting over when another scene becomes active, since the merged lightmaps, ranges
// and mapping live in the previous scene's settings. If either scene or its settings object is
// absent or of another type, nothing changes.
void LightmapSettings::OnActiveSceneChanged(Scene* previous, Scene* next)
{
    if (previous == nullptr || next == nullptr)
        return;
    Object* from = previous->GetLevelManager(kManagerLightmapSettings);
    Object* to = next->GetLevelManager(kManagerLightmapSettings);
    if (from == nullptr || to == nullptr || !from->IsDerivedFrom(&LightmapSettings::s_TypeRecord) || !to->IsDerivedFrom(&LightmapSettings::s_TypeRecord))
        return;
    LightmapSettings& source = *static_cast<LightmapSettings*>(from);
    LightmapSettings& target = *static_cast<LightmapSettings*>(to);
    // When both scenes give the same object there is nothing to copy, and only the id table is
    // refreshed.
    if (&source != &target)
    {
        target.m_LightProbes = source.m_LightProbes;
        target.m_Lightmaps.assign(source.m_Lightmaps.begin(), source.m_Lightmaps.end());
        target.m_SceneLightmapRanges.assign(source.m_SceneLightmapRanges.begin(), source.m_SceneLightmapRanges.end());
        target.m_EnlightenSceneMapping = source.m_EnlightenSceneMapping;
    }
    target.RebuildLightmapTextureTable();
    // The rebuild covers baked textures only, so the realtime ids are copied separately out of the
    // source's shared block. The lightmaps mode and GI settings are not copied and stay the
    // target's own.
    if (&source != &target)
        target.SetRealtimeLightmapTextures(source.m_Shared->realtimeTextures.data(), int32_t(source.m_Shared->realtimeTextures.size()));
}

// Stored form ----------------------------------------------------------------------------

template<class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(11);
    // Higher than any version tested below, so writers and up-to-date data skip every conversion
    // step.
    int32_t storedVersionAtMost = 12;
    if constexpr (requires { transfer.IsVersionAtMost(1); } && TransferFunction::IsReading())
    {
        // Ascending order matters, as the first match is the tightest bound. Data of version 5 is
        // past 1 and 3 and stops at 8, so the steps for 8, 9 and 10 run and those for 1 and 3 do
        // not.
        for (int32_t version : {1, 3, 8, 9, 10})
        {
            if (transfer.IsVersionAtMost(version))
            {
                storedVersionAtMost = version;
                break;
            }
        }
    }
    // These transfers can write into the shared block through the references passed below, so it
    // has to be unshared first. A plain write only reads from it and leaves it shared.
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
        UnshareGISettings();
    LevelGameManager::Transfer(transfer);
    transfer.Transfer(m_EnlightenSceneMapping, "m_EnlightenSceneMapping");
    ReferenceByID<kLightProbesReferenceString> probes;
    probes.instanceID = m_LightProbes;
    transfer.Transfer(probes, "m_LightProbes");
    m_LightProbes = probes.instanceID;
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
    transfer.Align();
    transfer.Transfer(m_Shared->m_LightmapsMode, "m_LightmapsMode");
    transfer.Align();
    transfer.Transfer(m_Shared->m_GISettings, "m_GISettings");
    transfer.Transfer(m_UseShadowmask, "m_UseShadowmask");
    // The conversion steps come after the fields have been read, because they overwrite values
    // that the read has just filled in. Here the mode becomes 1 whatever was stored.
    if (storedVersionAtMost <= 3)
        m_Shared->m_LightmapsMode = 1;
    if (storedVersionAtMost <= 1)
    {
        m_Shared->m_GISettings.m_EnableBakedLightmaps = true;
        m_Shared->m_GISettings.m_EnableRealtimeLightmaps = false;
    }
    // Data this old may hold a mode above 1, which is lowered to 1; modes 0 and 1 are kept.
    if (storedVersionAtMost <= 8 && m_Shared->m_LightmapsMode > 1)
        m_Shared->m_LightmapsMode = 1;
    if (storedVersionAtMost <= 9)
    {
        // The older form stored a number instead of a flag: 0 turns the shadowmask off and any
        // positive value turns it on. When the field is not found, the starting 0 turns it off.
        int32_t shadowMaskMode = 0;
        transfer.Transfer(shadowMaskMode, "m_ShadowMaskMode");
        m_UseShadowmask = shadowMaskMode > 0;
    }
    // This name differs from the current field only in its capital M. The transfer starts from the
    // present value, so the result of the step above survives when the old name is not stored.
    if (storedVersionAtMost <= 10)
        transfer.Transfer(m_UseShadowmask, "m_UseShadowMask");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(LightmapSettings)

QUARN_INSTANTIATE_TRANSFERS(LightmapSettings);

// Fills four floats: a multiplier, an exponent and two zeros. Without a GI module the multiplier
// is 5, as for output formats other than 22. In gamma color space the exponent is 1 / 2.2, about
// 0.4545; otherwise it is 1.
void GetLightmapDecodeInstructions(float out[4])
{
    const EnlightenModuleInterface* gi = GetEnlightenModule();
    out[0] = gi != nullptr && gi->GetOutputTextureFormat() == 22 ? 1.0f : 5.0f;
    out[1] = GetActiveColorSpace() == kGammaColorSpace ? 1.0f / 2.2f : 1.0f;
    out[2] = 0.0f;
    out[3] = 0.0f;
}

// Can return null just as GetLightmapSettingsOrNull does, despite the shorter name, so callers
// have to check the result.
LightmapSettings* GetLightmapSettings()
{
    return GetLightmapSettingsOrNull();
}

// Unshares the settings' block as a side effect, so call it only in order to write.
GISettings& GetWritableDynamicGISettings(LightmapSettings& settings)
{
    return settings.GetWritableGISettings();
}

// Looks the manager up on each call and checks its type before the cast, so a manager of another
// type in that slot also gives null.
LightmapSettings* GetLightmapSettingsOrNull()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerLightmapSettings);
    return manager != nullptr && manager->IsDerivedFrom(&LightmapSettings::s_TypeRecord) ? static_cast<LightmapSettings*>(manager) : nullptr;
}

void RegisterLightmapSettingsType()
{
    // An id other than -1 means the type is already registered, which makes a repeated call
    // harmless.
    if (LightmapSettings::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&LightmapSettings::s_TypeRecord, &LevelGameManager::s_TypeRecord,
        "LightmapSettings", "", LightmapSettings::kClassID, int32_t(sizeof(LightmapSettings)), false, false);
    s_Info.factory = ProduceObjectOfClass<LightmapSettings>;
    TypeRegistry::RegisterType(s_Info);
}
