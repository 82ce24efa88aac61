/*
 * Serializes the global-illumination settings and the mapping between renderers, systems, atlases,
 * probe sets and terrain chunks, and keeps that mapping consistent while scenes come and go. The
 * arrays refer to each other by index, so AddScene raises the indices of what it appends and
 * RemoveScene lowers those behind what it cuts. The scene table records which systems and probe
 * sets belong to a scene; renderer and atlas ranges are derived from the systems. FindRenderer
 * depends on a sorted lookup that RebuildRendererIndex must refresh after a change to m_Renderers.
 * The remaining functions are read-only queries that check indices before following them.
 */
#include "Runtime/renderers/GISettings.h"

#include "Runtime/renderers/RendererBase.h"

#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <algorithm>

template<class TransferFunction>
void GISettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    bool oldForm = false;
    // Only transfers that offer IsVersionAtMost compile this test, and only reading can meet data
    // of version 1.
    if constexpr (requires { transfer.IsVersionAtMost(1); } && TransferFunction::IsReading())
        oldForm = transfer.IsVersionAtMost(1);
    transfer.Transfer(m_BounceScale, "m_BounceScale");
    transfer.Transfer(m_IndirectOutputScale, "m_IndirectOutputScale");
    transfer.Transfer(m_AlbedoBoost, "m_AlbedoBoost");
    transfer.Transfer(m_TemporalCoherenceThreshold, "m_TemporalCoherenceThreshold");
    transfer.Transfer(m_EnvironmentLightingMode, "m_EnvironmentLightingMode");
    transfer.Transfer(m_EnableBakedLightmaps, "m_EnableBakedLightmaps");
    transfer.Transfer(m_EnableRealtimeLightmaps, "m_EnableRealtimeLightmaps");
    // Pads the stream after the two bools, before whatever follows them.
    transfer.Align();
    // Version 1 data carries a bool in place of the mode: true becomes mode 0 (realtime), false
    // becomes mode 1. This has to run after the fields above so that it overrides the mode
    // transferred there.
    if (oldForm)
    {
        bool dynamicEnvironment = true;
        transfer.Transfer(dynamicEnvironment, "m_DynamicEnv");
        m_EnvironmentLightingMode = dynamicEnvironment ? 0 : 1;
    }
}

template<class TransferFunction>
void EnlightenRendererInformation::Transfer(TransferFunction& transfer)
{
    // The record keeps a bare instance id, but it is a reference to an object, so it passes
    // through ReferenceByID. Copying the id back afterwards is what makes a read or a remap take
    // effect.
    ReferenceByID<kObjectReferenceTypeString> reference;
    reference.instanceID = renderer;
    transfer.Transfer(reference, "renderer");
    renderer = reference.instanceID;
    transfer.Transfer(dynamicLightmapSTInSystem, "dynamicLightmapSTInSystem", 0x200000);
    transfer.Transfer(systemId, "systemId");
    transfer.Transfer(instanceHash, "instanceHash");
}

template<class TransferFunction>
void EnlightenSystemInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(rendererIndex, "rendererIndex");
    transfer.Transfer(rendererSize, "rendererSize");
    transfer.Transfer(atlasIndex, "atlasIndex");
    transfer.Transfer(atlasOffsetX, "atlasOffsetX");
    transfer.Transfer(atlasOffsetY, "atlasOffsetY");
    transfer.Transfer(inputSystemHash, "inputSystemHash");
    transfer.Transfer(radiositySystemHash, "radiositySystemHash");
}

template<class TransferFunction>
void EnlightenSystemAtlasInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(atlasSize, "atlasSize");
    transfer.Transfer(atlasHash, "atlasHash");
    transfer.Transfer(firstSystemId, "firstSystemId");
}

template<class TransferFunction>
void EnlightenTerrainChunksInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(firstSystemId, "firstSystemId");
    transfer.Transfer(numChunksInX, "numChunksInX");
    transfer.Transfer(numChunksInY, "numChunksInY");
}

template<class TransferFunction>
void EnlightenSceneMapping::Transfer(TransferFunction& transfer)
{
    // The scene table and the renderer lookup are not part of the stored data. The lookup is
    // rebuilt below after reading; the table is filled by SetSingleSceneEntry or AddScene.
    transfer.SetVersion(1);
    transfer.Transfer(m_Renderers, "m_Renderers");
    transfer.Align();
    transfer.Transfer(m_Systems, "m_Systems");
    transfer.Align();
    transfer.Transfer(m_Probesets, "m_Probesets");
    transfer.Align();
    transfer.Transfer(m_SystemAtlases, "m_SystemAtlases");
    transfer.Align();
    transfer.Transfer(m_TerrainChunks, "m_TerrainChunks");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
        RebuildRendererIndex();
}

// The Transfer templates are defined in this source file, so other files can link only against the
// transfer types instantiated here. A new transfer type needs its line in this list.
#define QUARN_GI_INSTANTIATE(Type)                                       \
    template void Type::Transfer(DirectWriteTransfer& transfer);         \
    template void Type::Transfer(DirectReadTransfer& transfer);          \
    template void Type::Transfer(TypeTreeGenerateTransfer& transfer);    \
    template void Type::Transfer(TypeTreeReadTransfer& transfer);        \
    template void Type::Transfer(PPtrRemapTransfer& transfer);
QUARN_GI_INSTANTIATE(GISettings)
QUARN_GI_INSTANTIATE(EnlightenSceneMapping)
#undef QUARN_GI_INSTANTIATE

void EnlightenSceneMapping::SetSingleSceneEntry(int32_t sceneHandle)
{
    // A mapping with nothing to place keeps its table.
    if (!HasSystemsOrProbeSets())
        return;
    // The one entry spans both arrays from index 0: with 3 systems and 2 probe sets it is
    // {sceneHandle, 0, 3, 0, 2}.
    m_SceneTable.clear();
    m_SceneTable.push_back(SceneRangeEntry{sceneHandle, 0, int32_t(m_Systems.size()), 0, int32_t(m_Probesets.size())});
}

// Works in two passes: append everything, then raise the indices of the appended part only. other
// must be a different mapping, because its arrays are walked while these grow. A scene without
// data still gets a table entry, and a handle already present gets a second one.
void EnlightenSceneMapping::AddScene(int32_t sceneHandle, const EnlightenSceneMapping& other)
{
    // The old sizes are the amounts to add, so they must be taken before the appends. With 3
    // systems, 5 renderers and 2 atlases present, an incoming system with rendererIndex 0 and
    // atlasIndex 1 ends with 5 and 3, and a renderer of system 1 ends with systemId 4.
    const int32_t systems = int32_t(m_Systems.size());
    const uint32_t renderers = uint32_t(m_Renderers.size());
    const int32_t atlases = int32_t(m_SystemAtlases.size());
    m_SceneTable.push_back(
        SceneRangeEntry{sceneHandle, systems, int32_t(other.m_Systems.size()), int32_t(m_Probesets.size()), int32_t(other.m_Probesets.size())});
    const size_t firstRenderer = m_Renderers.size();
    const size_t firstSystem = m_Systems.size();
    const size_t firstAtlas = m_SystemAtlases.size();
    const size_t firstChunk = m_TerrainChunks.size();
    for (const EnlightenRendererInformation& renderer : other.m_Renderers)
        m_Renderers.push_back(renderer);
    for (const EnlightenSystemInformation& system : other.m_Systems)
        m_Systems.push_back(system);
    for (const EnlightenSystemAtlasInformation& atlas : other.m_SystemAtlases)
        m_SystemAtlases.push_back(atlas);
    for (const EnlightenTerrainChunksInformation& chunk : other.m_TerrainChunks)
        m_TerrainChunks.push_back(chunk);
    for (const StoredHash128& probeset : other.m_Probesets)
        m_Probesets.push_back(probeset);
    // Starting at the old size leaves the records of earlier scenes untouched; their indices are
    // already right.
    for (size_t i = firstRenderer; i < m_Renderers.size(); ++i)
        m_Renderers[i].systemId += systems;
    for (size_t i = firstChunk; i < m_TerrainChunks.size(); ++i)
        m_TerrainChunks[i].firstSystemId += systems;
    for (size_t i = firstAtlas; i < m_SystemAtlases.size(); ++i)
        m_SystemAtlases[i].firstSystemId += systems;
    for (size_t i = firstSystem; i < m_Systems.size(); ++i)
    {
        m_Systems[i].rendererIndex += renderers;
        m_Systems[i].atlasIndex += atlases;
    }
    // The appended renderers are invisible to FindRenderer until this has run.
    RebuildRendererIndex();
}

bool EnlightenSceneMapping::HasSceneEntry(int32_t sceneHandle) const
{
    for (const SceneRangeEntry& entry : m_SceneTable)
        if (entry.sceneHandle == sceneHandle)
            return true;
    return false;
}

namespace
{
template<class T>
void EraseRange(dynamic_array<T>& array, size_t first, size_t count)
{
    // Both ends are clamped to the array, so a range partly or wholly outside it erases only what
    // exists.
    first = std::min(first, array.size());
    count = std::min(count, array.size() - first);
    array.erase(array.begin() + first, array.begin() + first + count);
}
} // namespace

// Works out the scene's ranges first, while the systems are still there to read them from, then
// erases, then lowers the indices that pointed behind the cuts. As an example, let three scenes
// hold 3, 2 and 1 systems, 5, 4 and 2 renderers, and 2, 1 and 1 atlases, and remove the middle
// one: systems 3 to 4, renderers 5 to 8 and atlas 2 go.
bool EnlightenSceneMapping::RemoveScene(int32_t sceneHandle, int64_t& shift)
{
    // Low word all ones, high word 0: the record for no shift, also left in place when the scene
    // is not found.
    shift = 0xFFFFFFFFll;
    size_t entryIndex = 0;
    while (entryIndex < m_SceneTable.size() && m_SceneTable[entryIndex].sceneHandle != sceneHandle)
        ++entryIndex;
    if (entryIndex == m_SceneTable.size())
        return false;
    // A copy, because the entry is still needed after its place in the table is erased.
    const SceneRangeEntry entry = m_SceneTable[entryIndex];
    const bool wasLast = entryIndex + 1 == m_SceneTable.size();
    const int32_t firstSystem = std::clamp(entry.first, 0, int32_t(m_Systems.size()));
    const int32_t systemCount = std::clamp(entry.count, 0, int32_t(m_Systems.size()) - firstSystem);
    // An empty range at the end of the array, and for atlases 0 to -1, so that a scene without
    // systems removes no renderers and no atlases.
    int64_t rendererBegin = int64_t(m_Renderers.size());
    int64_t rendererEnd = rendererBegin;
    int32_t atlasBegin = 0;
    int32_t atlasEnd = -1;
    // The table has no renderer or atlas range, so they are gathered as the smallest span covering
    // all systems of the scene. This relies on a scene's renderers and atlases lying together, as
    // AddScene appends them.
    for (int32_t s = firstSystem; s < firstSystem + systemCount; ++s)
    {
        const EnlightenSystemInformation& system = m_Systems[size_t(s)];
        if (s == firstSystem)
        {
            rendererBegin = system.rendererIndex;
            rendererEnd = int64_t(system.rendererIndex) + system.rendererSize;
            atlasBegin = system.atlasIndex;
            atlasEnd = system.atlasIndex;
        }
        rendererBegin = std::min<int64_t>(rendererBegin, system.rendererIndex);
        rendererEnd = std::max<int64_t>(rendererEnd, int64_t(system.rendererIndex) + system.rendererSize);
        atlasBegin = std::min(atlasBegin, system.atlasIndex);
        atlasEnd = std::max(atlasEnd, system.atlasIndex);
    }
    rendererBegin = std::clamp<int64_t>(rendererBegin, 0, int64_t(m_Renderers.size()));
    rendererEnd = std::clamp<int64_t>(rendererEnd, rendererBegin, int64_t(m_Renderers.size()));
    const int32_t rendererCount = int32_t(rendererEnd - rendererBegin);
    atlasBegin = std::clamp(atlasBegin, 0, int32_t(m_SystemAtlases.size()));
    // atlasEnd is the last index itself, not one past it, hence the + 1.
    const int32_t atlasCount = systemCount == 0 ? 0 : std::clamp(atlasEnd - atlasBegin + 1, 0, int32_t(m_SystemAtlases.size()) - atlasBegin);
    const int32_t systemEnd = firstSystem + systemCount;

    EraseRange(m_Renderers, size_t(rendererBegin), size_t(rendererCount));
    EraseRange(m_Systems, size_t(firstSystem), size_t(systemCount));
    EraseRange(m_SystemAtlases, size_t(atlasBegin), size_t(atlasCount));
    EraseRange(m_Probesets, size_t(std::max(entry.secondFirst, 0)), size_t(std::max(entry.secondCount, 0)));
    // Chunks of the removed systems are dropped and those behind them lowered. After an erase the
    // next chunk has moved into slot i, so i must not advance.
    for (size_t i = 0; i < m_TerrainChunks.size();)
    {
        const int32_t first = m_TerrainChunks[i].firstSystemId;
        if (first >= firstSystem && first < systemEnd)
        {
            m_TerrainChunks.erase(m_TerrainChunks.begin() + i);
            continue;
        }
        if (first >= systemEnd)
            m_TerrainChunks[i].firstSystemId -= systemCount;
        ++i;
    }
    // Only indices at or past the cut move. In the example systemEnd is 5, so a renderer of system
    // 5 now belongs to system 3.
    for (EnlightenRendererInformation& renderer : m_Renderers)
        if (renderer.systemId >= systemEnd)
            renderer.systemId -= systemCount;
    // The removed systems are gone by now, so this sees only survivors. The last scene's system
    // goes from rendererIndex 9 to 5 and from atlasIndex 3 to 2.
    for (EnlightenSystemInformation& system : m_Systems)
    {
        if (int64_t(system.rendererIndex) >= rendererEnd)
            system.rendererIndex -= uint32_t(rendererCount);
        if (system.atlasIndex >= atlasBegin + atlasCount)
            system.atlasIndex -= atlasCount;
    }
    for (EnlightenSystemAtlasInformation& atlas : m_SystemAtlases)
        if (atlas.firstSystemId >= systemEnd)
            atlas.firstSystemId -= systemCount;
    m_SceneTable.erase(m_SceneTable.begin() + entryIndex);
    // A later scene's empty slice has no place in its array and keeps its first index.
    for (size_t i = entryIndex; i < m_SceneTable.size(); ++i)
    {
        if (m_SceneTable[i].count > 0)
            m_SceneTable[i].first -= systemCount;
        if (m_SceneTable[i].secondCount > 0)
            m_SceneTable[i].secondFirst -= std::max(entry.secondCount, 0);
    }
    RebuildRendererIndex();
    // Nothing lies behind the last scene, so its removal shifts no atlas. The low word is the old
    // index of the first moved atlas, the high word the negative count: in the example 3 and -1,
    // together 0xFFFFFFFF00000003.
    if (systemCount != 0 && !wasLast)
        shift = int64_t((uint64_t(uint32_t(-atlasCount)) << 32) | uint32_t(atlasBegin + atlasCount));
    return true;
}

// Must follow every change to the order, number or ids of m_Renderers, since the lookup stores
// plain indices into it.
void EnlightenSceneMapping::RebuildRendererIndex()
{
    m_RendererLookup.clear();
    m_RendererLookup.reserve(m_Renderers.size());
    for (size_t i = 0; i < m_Renderers.size(); ++i)
        m_RendererLookup.push_back({m_Renderers[i].renderer, int32_t(i)});
    // The stable sort keeps equal ids in array order, and unique then keeps the first of each. Ids
    // 7, 3, 7 give {3, 1} and {7, 0}; the pair {7, 2} is dropped.
    std::stable_sort(m_RendererLookup.begin(), m_RendererLookup.end(),
        [](const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) { return a.first < b.first; });
    auto last = std::unique(m_RendererLookup.begin(), m_RendererLookup.end(),
        [](const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) { return a.first == b.first; });
    m_RendererLookup.resize_uninitialized(size_t(last - m_RendererLookup.begin()));
}

// Binary search in the sorted lookup. The pointer leads into m_Renderers and lasts only until that
// array next changes.
const EnlightenRendererInformation* EnlightenSceneMapping::FindRenderer(int32_t instanceID) const
{
    auto it = std::lower_bound(m_RendererLookup.begin(), m_RendererLookup.end(), instanceID,
        [](const std::pair<int32_t, int32_t>& entry, int32_t id) { return entry.first < id; });
    if (it == m_RendererLookup.end() || it->first != instanceID)
        return nullptr;
    return &m_Renderers[size_t(it->second)];
}

const EnlightenSystemInformation* EnlightenSceneMapping::FindSystemInformation(const Hash128& inputSystemHash) const
{
    const int32_t index = GetSystemIndex(inputSystemHash);
    return index >= 0 ? &m_Systems[size_t(index)] : nullptr;
}

// The first match wins when several systems share a hash.
int32_t EnlightenSceneMapping::GetSystemIndex(const Hash128& inputSystemHash) const
{
    for (size_t i = 0; i < m_Systems.size(); ++i)
        if (m_Systems[i].inputSystemHash.value == inputSystemHash)
            return int32_t(i);
    return -1;
}

const EnlightenSystemAtlasInformation* EnlightenSceneMapping::GetAtlasInformation(const EnlightenSystemInformation* system) const
{
    // Accepting null lets FindSystemAtlas pass on a failed system search without a check of its
    // own.
    if (system == nullptr || system->atlasIndex < 0 || size_t(system->atlasIndex) >= m_SystemAtlases.size())
        return nullptr;
    return &m_SystemAtlases[size_t(system->atlasIndex)];
}

const EnlightenSystemAtlasInformation* EnlightenSceneMapping::FindSystemAtlas(const Hash128& inputSystemHash) const
{
    return GetAtlasInformation(FindSystemInformation(inputSystemHash));
}

// Points at the first of the system's consecutive renderers; GetRendererCount tells how many
// follow. Only the first index is checked against the array here.
const EnlightenRendererInformation* EnlightenSceneMapping::GetRenderers(int32_t systemIndex) const
{
    if (systemIndex < 0 || size_t(systemIndex) >= m_Systems.size())
        return nullptr;
    const uint32_t first = m_Systems[size_t(systemIndex)].rendererIndex;
    return first < m_Renderers.size() ? &m_Renderers[first] : nullptr;
}

uint32_t EnlightenSceneMapping::GetRendererCount(int32_t systemIndex) const
{
    if (systemIndex < 0 || size_t(systemIndex) >= m_Systems.size())
        return 0;
    return m_Systems[size_t(systemIndex)].rendererSize;
}

Hash128 EnlightenSceneMapping::GetInputSystemHashForRenderer(int32_t instanceID) const
{
    const EnlightenRendererInformation* renderer = FindRenderer(instanceID);
    // systemId is checked on both sides because it comes from stored data; a default hash answers
    // for a system out of range as well.
    if (renderer == nullptr || renderer->systemId < 0 || size_t(renderer->systemId) >= m_Systems.size())
        return Hash128();
    return m_Systems[size_t(renderer->systemId)].inputSystemHash.value;
}

// Appends one hash per system in system order, without clearing out or dropping duplicates.
void EnlightenSceneMapping::CollectRadiositySystemHashes(dynamic_array<Hash128>& out) const
{
    for (const EnlightenSystemInformation& system : m_Systems)
        out.push_back(system.radiositySystemHash.value);
}

void EnlightenSceneMapping::CollectProbeSetHashes(dynamic_array<Hash128>& out) const
{
    for (const StoredHash128& hash : m_Probesets)
        out.push_back(hash.value);
}

namespace
{
// A terrain record names only its first system, so the terrain's renderer is taken to be the first
// renderer of that system; 0 when there is none.
int32_t FirstSystemRenderer(const EnlightenSceneMapping& mapping, int32_t firstSystem)
{
    const EnlightenRendererInformation* renderer = mapping.GetRenderers(firstSystem);
    return renderer != nullptr ? renderer->renderer : 0;
}
} // namespace

// The outputs are written only on success. The chunk counts are optional and may be null.
bool EnlightenSceneMapping::FindTerrainChunks(int32_t rendererInstanceID, int32_t& firstSystem, int32_t* chunksX, int32_t* chunksY) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        if (FirstSystemRenderer(*this, terrain.firstSystemId) != rendererInstanceID)
            continue;
        firstSystem = terrain.firstSystemId;
        if (chunksX != nullptr)
            *chunksX = terrain.numChunksInX;
        if (chunksY != nullptr)
            *chunksY = terrain.numChunksInY;
        return true;
    }
    return false;
}

bool EnlightenSceneMapping::GetTerrainChunkScaleOffset(int32_t rendererInstanceID, const Hash128& inputSystemHash, Vector4f& out) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        if (FirstSystemRenderer(*this, terrain.firstSystemId) != rendererInstanceID)
            continue;
        const int32_t x = terrain.numChunksInX;
        const int32_t y = terrain.numChunksInY;
        // An empty grid has no chunks and would divide by zero below.
        if (x <= 0 || y <= 0)
            continue;
        for (int32_t i = 0; i < x * y; ++i)
        {
            // Chunk i is system firstSystemId + i, row by row. The sum is made in 64 bits so that
            // a large stored id cannot overflow.
            const int64_t system = int64_t(terrain.firstSystemId) + i;
            if (system < 0 || size_t(system) >= m_Systems.size())
                break;
            if (m_Systems[size_t(system)].inputSystemHash.value != inputSystemHash)
                continue;
            const float sx = 1.0f / float(x);
            const float sy = 1.0f / float(y);
            // Column is i % x and row is i / x: in a 4 by 2 grid chunk 6 is column 2, row 1, which
            // gives (0.25, 0.5, 0.5, 0.5).
            out = Vector4f(sx, sy, float(i % x) * sx, float(i / x) * sy);
            return true;
        }
    }
    return false;
}

bool EnlightenSceneMapping::GetTerrainChunkCounts(const Hash128& inputSystemHash, int32_t& chunksX, int32_t& chunksY) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        // Only the terrain's first system is compared; the hash of a later chunk finds nothing
        // here.
        if (terrain.firstSystemId < 0 || size_t(terrain.firstSystemId) >= m_Systems.size()
            || m_Systems[size_t(terrain.firstSystemId)].inputSystemHash.value != inputSystemHash)
            continue;
        chunksX = terrain.numChunksInX;
        chunksY = terrain.numChunksInY;
        return true;
    }
    return false;
}

Vector4f ComputeDynamicLightmapST(const EnlightenRendererInformation& information, const Vector4f* ownScaleOffset)
{
    const Vector4f& st = information.dynamicLightmapSTInSystem;
    if (ownScaleOffset == nullptr)
        return st;
    const Vector4f& own = *ownScaleOffset;
    // Undoes the renderer's own scale and offset, then applies the system's, folded into one
    // transform. In x, own scale 0.5 and offset 0.25 with system scale 0.2 and offset 0.1 give
    // scale 0.4 and offset 0. Coordinate 0.5 becomes 0.2 either way. Neither own.x nor own.y may
    // be 0.
    return Vector4f((1.0f / own.x) * st.x, (1.0f / own.y) * st.y, st.z + (-own.z / own.x) * st.x, st.w + (-own.w / own.y) * st.y);
}

Vector4f GetDynamicLightmapSTInSystem(const RendererBase* renderer, const EnlightenRendererInformation& information)
{
    // Null, or a renderer that applies no scale-offset of its own, gets the stored value
    // unchanged.
    if (renderer == nullptr || !renderer->AppliesOwnRealtimeLightmapScaleOffset())
        return ComputeDynamicLightmapST(information, nullptr);
    const Vector4f& own = renderer->GetLightmapScaleOffset(1);
    return ComputeDynamicLightmapST(information, &own);
}
