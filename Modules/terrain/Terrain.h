#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Mesh;
struct ReflectionProbeBlendInfo;
class ShaderPropertySheet;
class SplatMaterialSet;
class TerrainData;
class TerrainPatchRenderer;
struct TreeInstance;

// The camera a renderer set belongs to, as the culling parameters name it.
struct TerrainCameraReference
{
    uint32_t cullingMask = 0xFFFFFFFFu;
    int32_t cameraInstanceID = 0;
};

// One terrain's renderers for one camera.
class TreeLayerRenderer;
class DetailLayerRenderer;

struct TerrainCameraRenderers
{
    int32_t m_CameraInstanceID = 0;
    TerrainPatchRenderer* m_PatchRenderer = nullptr;
    // Plain, or camera-facing while an XR device was active when the set was made; kept
    // for the set's life (only the first tree added through the terrain remakes it).
    TreeLayerRenderer* m_TreeRenderer = nullptr;
    DetailLayerRenderer* m_DetailRenderer = nullptr;
    uint32_t m_LastUsedFrame = 0;
};

inline constexpr char kTerrainDataReference[] = "PPtr<TerrainData>";
inline constexpr char kTerrainMaterialReference[] = "PPtr<Material>";

// Places a TerrainData in the scene at its GameObject's world position (rotation and
// scale are not applied) with the per-instance drawing settings. While enabled in an
// active GameObject it is in the terrain manager's list and its GameObject is a user
// of its data. Main thread.
class Terrain final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 218;
    static constexpr uint16_t kNoLightmap = 0xFFFF;

    Terrain(MemoryLabel label, CreationMode mode);
    ~Terrain() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    // Every setting back to its default; the data, template, probe-set hash and
    // pending changes stay, the neighbours are cleared.
    void Reset() override;
    void ResetWithContext() override { Reset(); }
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    TerrainData* GetTerrainData() const;
    int32_t GetTerrainDataID() const { return m_TerrainData; }
    // Moves the user registration from the old data to the new one while in the
    // manager.
    void SetTerrainData(int32_t instanceID);
    bool IsInManager() const { return m_InManager; }

    Vector3f GetPosition() const;
    // The data's root patch box moved to the terrain's position; a zero box there
    // without data.
    AABB GetWorldBounds() const;
    // The height above the terrain's own position at the world point's x and z;
    // 0 with an error without data.
    float SampleHeight(const Vector3f& worldPosition) const;
    // The reflection probes the terrain's world box blends, best first, by its probe usage
    // (no anchor), into out; none when the usage is off or there is no probe manager.
    void GetClosestReflectionProbes(dynamic_array<ReflectionProbeBlendInfo>& out) const;
    Vector3f GetPatchBoundsMultiplier() const;
    void SetPatchBoundsMultiplier(const Vector3f& multiplier);
    void SetNeighbors(Terrain* left, Terrain* top, Terrain* right, Terrain* bottom);

    // Clamped to 0 ... 1; another value than the current one drops every cached detail
    // patch mesh.
    void SetDetailObjectDensity(float density);
    float GetDetailObjectDensity() const { return m_DetailObjectDensity; }
    // Values <= 0 become 0.001 with a warning.
    void SetTreeLODBiasMultiplier(float multiplier);
    float GetTreeLODBiasMultiplier() const { return m_TreeLODBiasMultiplier; }
    // -1 or 0 ... 65535; anything else stores none with an error. which: 0 baked, 1
    // realtime.
    void SetLightmapIndex(int32_t value, int32_t which);
    // Baked index in the low 16 bits, realtime in the high.
    uint32_t GetLightmapIndices() const { return uint32_t(m_LightmapIndex) | (uint32_t(m_LightmapIndexDynamic) << 16); }
    void SetLightmapIndices(uint32_t packed);
    void SetLightmapScaleOffset(const Vector4f& scaleOffset, int32_t which);
    // The stored scale-offset of lightmap 0 or 1.
    const Vector4f& GetLightmapScaleOffset(int32_t which) const { return which == 0 ? m_LightmapTilingOffset : m_LightmapTilingOffsetDynamic; }
    // The scale-offset renderers get: the baked one as stored, the realtime one
    // composed with the dynamic UV transform.
    Vector4f GetEffectiveLightmapScaleOffset(int32_t which) const;
    // Both update the materials when the value changes.
    void SetMaterialType(int32_t type);
    int32_t GetMaterialType() const { return m_MaterialType; }
    void SetMaterialTemplate(int32_t instanceID);
    int32_t GetMaterialTemplate() const { return m_MaterialTemplate; }
    // Each channel clamped to 0 ... 1 and rounded to a byte.
    void SetLegacySpecular(const ColorRGBA& color);
    ColorRGBA32 GetLegacySpecular() const { return m_LegacySpecular; }
    void SetLegacyShininess(float shininess);

    // The surface materials brought up to date with the data, the material type and
    // the template (nothing while out of the manager, or for an unknown type).
    void UpdateMaterials();
    // Null while out of the manager.
    SplatMaterialSet* GetSplatMaterialSet() const { return m_SplatMaterials; }

    // The properties every heightmap patch draws with: copied into the held sheet (a
    // new one when it is shared), or none for null; the sets' patch renderers follow.
    void SetSplatMaterialPropertyBlock(const ShaderPropertySheet* block);
    // A copy of the held sheet into destination, or destination emptied.
    void GetSplatMaterialPropertyBlock(ShaderPropertySheet& destination) const;
    ShaderPropertySheet* GetSplatMaterialPropertySheet() const { return m_SplatMaterialPropertyBlock; }
    // The delayed height edits' pending patch errors computed; with any, every set's
    // errors and bounds read again.
    void ApplyDelayedHeightmapModification();
    // A unit quad in x and z with the normalised terrain position as its UVs (made on
    // first use, hide flags 61): what realtime GI draws the terrain with, placed in its
    // lightmaps by those UVs. Destroyed with the terrain and by Reset.
    Mesh* GetQuadMesh();
    void CleanupOnMainThread() override;

    // The data's change flags: a full refresh destroys every renderer set at once,
    // the rest gather until ApplyPendingChanges.
    void OnTerrainChanged(int32_t flags);
    uint32_t GetPendingChanges() const { return m_PendingChanges; }
    // Adds the instance to the data's trees (false, with the store's error, for an
    // invalid prototype or without data) and brings every set's tree renderer along at
    // once: one made anew when the data had no trees, else the instance added to it.
    bool AddTreeInstance(const TreeInstance& instance);
    // Removes the data's trees of the prototype (-1: any) within the radius of the
    // terrain-relative x-z position; with any removed every set's tree renderer
    // rebuilds. The number removed (0 without data).
    int32_t RemoveTrees(const Vector2f& position, int32_t prototypeIndex, float radius);
    // One tree instance of the data was overwritten: every set's tree renderer updates
    // that instance.
    void OnTreeInstanceChanged(int32_t index);
    // The gathered changes applied to every set (delayed heights: errors reloaded;
    // heights: nodes rebuilt); every set destroyed without data.
    void ApplyPendingChanges();

    // The camera's set, made on first request with create while the terrain has data;
    // null when the camera's culling mask excludes the terrain's layer. frame is the
    // frame count (the time manager's without it).
    TerrainCameraRenderers* GetOrCreateRenderersForCamera(const TerrainCameraReference& camera, bool create);
    // The tree renderer of a new renderer set, plain or camera-facing by the XR state of
    // this moment; null without data.
    TreeLayerRenderer* CreateTreeRenderer();
    TerrainCameraRenderers* GetOrCreateRenderersForCamera(const TerrainCameraReference& camera, bool create, uint32_t frame);
    // Destroys the sets of cameras that are gone and, with m_FreeUnusedRenderingResources,
    // those unused for more than 100 frames.
    void FreeUnusedRenderers();
    void FreeUnusedRenderers(uint32_t frame);
    // Destroys every set and forgets the gathered changes.
    void Flush();
    const dynamic_array<TerrainCameraRenderers>& GetCameraRenderers() const { return m_CameraRenderers; }

    float m_HeightmapPixelError;
    int32_t m_HeightmapMaximumLOD;
    float m_SplatMapDistance;
    float m_TreeDistance;
    float m_TreeBillboardDistance;
    float m_TreeCrossFadeLength;
    int32_t m_TreeMaximumFullLODCount;
    float m_DetailObjectDistance;
    bool m_CastShadows;
    bool m_DrawHeightmap;
    bool m_DrawTreesAndFoliage;
    int32_t m_ReflectionProbeUsage;
    float m_LegacyShininess;
    Vector4f m_DynamicUVST;
    Vector4f m_ChunkDynamicUVST;
    bool m_BakeLightProbesForTrees;
    Hash128 m_ExplicitProbeSetHash;
    bool m_CollectDetailPatches;
    int32_t m_EditorRenderFlags;
    int32_t m_LeftNeighbor = 0;
    int32_t m_RightNeighbor = 0;
    int32_t m_BottomNeighbor = 0;
    int32_t m_TopNeighbor = 0;
    bool m_FreeUnusedRenderingResources;
    // The position the renderer sets were built for (NaN before the first pass).
    Vector3f m_CachedPosition;

private:
    void DestroyQuadMesh();

    bool m_InManager = false;
    int32_t m_TerrainData = 0;
    float m_DetailObjectDensity;
    int32_t m_MaterialType;
    ColorRGBA32 m_LegacySpecular;
    int32_t m_MaterialTemplate = 0;
    Vector4f m_LightmapTilingOffset;
    Vector4f m_LightmapTilingOffsetDynamic;
    uint16_t m_LightmapIndex;
    uint16_t m_LightmapIndexDynamic;
    float m_TreeLODBiasMultiplier;
    uint32_t m_PendingChanges = 0;
    SplatMaterialSet* m_SplatMaterials = nullptr;
    ShaderPropertySheet* m_SplatMaterialPropertyBlock = nullptr;
    Mesh* m_QuadMesh = nullptr;
    dynamic_array<TerrainCameraRenderers> m_CameraRenderers{kMemDynamicArray};
};
