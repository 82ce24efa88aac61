#pragma once

#include "Runtime/math/Vector4.h"
#include "Runtime/services/settings/StoredFieldTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <utility>

// A scene's global-illumination settings, kept inside the lightmap settings' shared
// record (copy-on-write: writers unshare first).
struct GISettings
{
    static const char* GetTypeString() { return "GISettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void Reset() { *this = GISettings(); }
    // Realtime GI is used: realtime lightmaps on, and the environment lighting mode
    // realtime (0) or baked lightmaps off.
    bool UsesRealtimeGI() const
    {
        return m_EnableRealtimeLightmaps && (m_EnvironmentLightingMode == 0 || !m_EnableBakedLightmaps);
    }

    float m_BounceScale = 1.0f;
    float m_IndirectOutputScale = 1.0f;
    float m_AlbedoBoost = 1.0f;
    float m_TemporalCoherenceThreshold = 1.0f;
    uint32_t m_EnvironmentLightingMode = 0;
    bool m_EnableBakedLightmaps = true;
    bool m_EnableRealtimeLightmaps = true;
};


// One scene's share of an array holding the data of several loaded scenes.
struct SceneRangeEntry
{
    int32_t sceneHandle = 0;
    int32_t first = 0;
    int32_t count = 0;
    int32_t secondFirst = 0;
    int32_t secondCount = 0;
};

struct EnlightenRendererInformation
{
    static const char* GetTypeString() { return "EnlightenRendererInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    int32_t renderer = 0;
    Vector4f dynamicLightmapSTInSystem = Vector4f(0, 0, 0, 0);
    int32_t systemId = 0;
    StoredHash128 instanceHash;
};

struct EnlightenSystemInformation
{
    static const char* GetTypeString() { return "EnlightenSystemInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    uint32_t rendererIndex = 0;
    uint32_t rendererSize = 0;
    int32_t atlasIndex = 0;
    int32_t atlasOffsetX = 0;
    int32_t atlasOffsetY = 0;
    StoredHash128 inputSystemHash;
    StoredHash128 radiositySystemHash;
};

struct EnlightenSystemAtlasInformation
{
    static const char* GetTypeString() { return "EnlightenSystemAtlasInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    int32_t atlasSize = 0;
    StoredHash128 atlasHash;
    int32_t firstSystemId = 0;
};

struct EnlightenTerrainChunksInformation
{
    static const char* GetTypeString() { return "EnlightenTerrainChunksInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    int32_t firstSystemId = 0;
    int32_t numChunksInX = 0;
    int32_t numChunksInY = 0;
};

// Ties renderers to the precomputed systems of the realtime GI kit: which renderers
// form which system, where each system lies in which realtime lightmap atlas, the
// probe sets and the terrain chunks. Read, merged and cut on the main thread.
class EnlightenSceneMapping
{
public:
    static const char* GetTypeString() { return "EnlightenSceneMapping"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The scene table is emptied, then holds the one scene when the mapping has systems
    // or probe sets.
    void SetSingleSceneEntry(int32_t sceneHandle);
    // Appends another scene's mapping, its indices raised past the present arrays.
    void AddScene(int32_t sceneHandle, const EnlightenSceneMapping& other);
    // Cuts a scene's share out; the realtime shift record (low word: the first atlas
    // that moved, high word: minus the atlases removed), 0xFFFFFFFF for no shift.
    // False when the scene has no entry.
    bool RemoveScene(int32_t sceneHandle, int64_t& shift);
    bool HasSceneEntry(int32_t sceneHandle) const;
    void RebuildRendererIndex();
    // The renderer's record, or null.
    const EnlightenRendererInformation* FindRenderer(int32_t instanceID) const;
    bool HasSystemsOrProbeSets() const { return !m_Systems.empty() || !m_Probesets.empty(); }

    // Lookups of the realtime GI side. Systems are found by their inputSystemHash
    // (linear search); null, -1 or 0 when absent or out of range.
    const EnlightenSystemInformation* FindSystemInformation(const Hash128& inputSystemHash) const;
    int32_t GetSystemIndex(const Hash128& inputSystemHash) const;
    const EnlightenSystemAtlasInformation* GetAtlasInformation(const EnlightenSystemInformation* system) const;
    const EnlightenSystemAtlasInformation* FindSystemAtlas(const Hash128& inputSystemHash) const;
    const EnlightenRendererInformation* GetRenderers(int32_t systemIndex) const;
    uint32_t GetRendererCount(int32_t systemIndex) const;
    // Zero when the renderer is not listed.
    Hash128 GetInputSystemHashForRenderer(int32_t instanceID) const;
    void CollectRadiositySystemHashes(dynamic_array<Hash128>& out) const;
    // Terrains: the first terrain record whose first system's renderer is that renderer
    // (its first system and chunk counts); the scale-offset (1/x, 1/y, column/x, row/y)
    // of the terrain's chunk with that input system hash; the chunk counts of the
    // terrain whose first system has that hash. False when there is no such record
    // (or chunk).
    bool FindTerrainChunks(int32_t rendererInstanceID, int32_t& firstSystem, int32_t* chunksX = nullptr, int32_t* chunksY = nullptr) const;
    bool GetTerrainChunkScaleOffset(int32_t rendererInstanceID, const Hash128& inputSystemHash, Vector4f& out) const;
    bool GetTerrainChunkCounts(const Hash128& inputSystemHash, int32_t& chunksX, int32_t& chunksY) const;
    void CollectProbeSetHashes(dynamic_array<Hash128>& out) const;

    dynamic_array<EnlightenRendererInformation> m_Renderers{kMemDynamicArray};
    dynamic_array<EnlightenSystemInformation> m_Systems{kMemDynamicArray};
    dynamic_array<StoredHash128> m_Probesets{kMemDynamicArray};
    dynamic_array<SceneRangeEntry> m_SceneTable{kMemDynamicArray};
    dynamic_array<EnlightenSystemAtlasInformation> m_SystemAtlases{kMemDynamicArray};
    dynamic_array<EnlightenTerrainChunksInformation> m_TerrainChunks{kMemDynamicArray};
    // {renderer instance id, index into m_Renderers}, sorted by id, first of equal ids.
    dynamic_array<std::pair<int32_t, int32_t>> m_RendererLookup{kMemDynamicArray};
};

// A renderer's realtime lightmap scale-offset within its system: the mapping's
// dynamicLightmapSTInSystem, brought into the renderer's own realtime scale-offset when
// the renderer applies one (ownScaleOffset non-null), else unchanged.
Vector4f ComputeDynamicLightmapST(const EnlightenRendererInformation& information, const Vector4f* ownScaleOffset);
class RendererBase;
// The same for a renderer (null allowed): its own realtime scale-offset counts when it
// says it applies one.
Vector4f GetDynamicLightmapSTInSystem(const RendererBase* renderer, const EnlightenRendererInformation& information);
