#pragma once

#include "Runtime/objects/Component.h"
#include "Runtime/renderers/RendererBase.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class LODGroup;
class Material;
class MessageDescriptor;
class ShaderPropertySheet;
class Transform;
struct TransformAccess;

extern MessageDescriptor kOnBecameVisible;
extern MessageDescriptor kOnBecameInvisible;
extern MessageDescriptor kOnWillRenderObject;

// The abstract component from which every drawable component derives. It holds what
// they share: one material per sub-mesh slot, an optional per-renderer property sheet
// (the property block), lightmap indices and scale-offsets, shadow, motion-vector and
// probe settings, the sorting layer and order, static-batch information and the links
// to a probe anchor, a light probe volume override and a LOD group. A renderer takes
// part in culling while it has a node in the renderer registry (its scene handle);
// its world matrix and box are kept by the renderer update manager. Main thread only,
// except the transfers (loading thread) and the update jobs, which write the
// transform info of the renderers they are handed.
class Renderer : public Component, public RendererBase
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 25;

    Renderer(RendererType type, MemoryLabel label, CreationMode mode);
    ~Renderer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void ResetWithContext() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void OnSupportedMessagesChanged(uint32_t mask) override;
    void Deactivate(int32_t mode) override;
    bool HasEnabledFlag() override { return true; }
    bool GetEnabled() override { return m_Enabled; }
    void SetEnabled(bool value) override;

    // Renderer's own operations, after Component's.
    virtual void BecameVisible();
    virtual void BecameInvisible();
    virtual void OnAddedToScene() {}
    virtual void OnRemovedFromScene() {}
    virtual int32_t GetLayer() const;
    virtual int32_t GetMaterialCount() const { return int32_t(m_Materials.size()); }
    // The caller keeps the index below the count.
    virtual int32_t GetMaterial(int32_t index) const { return m_Materials[size_t(index)]; }
    virtual int32_t GetSubsetIndex(int32_t materialIndex) const;
    virtual void SetVisibilitySwitch(bool value);
    virtual void ApplySortingLayerAndOrder();

    // The RendererBase operations culling and the render nodes call.
    void RendererBecameVisible() override { BecameVisible(); }
    void RendererBecameInvisible() override { BecameInvisible(); }
    int32_t GetRendererLayer() const override { return GetLayer(); }
    int32_t GetRendererMaterialCount() const override { return GetMaterialCount(); }
    int32_t GetRendererMaterial(int32_t index) const override { return GetMaterial(index); }
    int32_t GetRendererSubsetIndex(int32_t index) const override { return GetSubsetIndex(index); }

    // Materials ---------------------------------------------------------------------
    void SetMaterialCount(int32_t count);
    // No bounds check and no notification: callers resize first.
    void SetMaterialPPtrAt(int32_t instanceID, int32_t index) { m_Materials[size_t(index)] = instanceID; }
    // The renderer's own copy of the material at the index (of the default material for
    // an empty slot or an index past the end; the list grows to hold it).
    Material* GetInstantiatedMaterial(int32_t index, bool quiet);
    const dynamic_array<int32_t>& GetMaterialArray() const { return m_Materials; }

    // Property block ----------------------------------------------------------------
    // Copies the block (whose hash the caller computed) into the renderer's own sheet;
    // nothing when the held sheet has the same hash.
    void SetPropertyBlock(const ShaderPropertySheet& source);
    ShaderPropertySheet& GetWritableCustomProperties();
    void ClearPropertyBlock() { ReleaseCustomProperties(); }
    void ReleaseCustomProperties() { ReleaseCustomPropertiesInternal(); }

    // Lightmaps: which = 0 static, 1 realtime ----------------------------------------
    // -1 and 0..65535 are stored (-1 as 0xFFFF); larger values log and store 0xFFFF.
    void SetLightmapIndex(int32_t value, int32_t which);
    void SetLightmapST(const Vector4f& scaleOffset, int32_t which);

    // Shadows, occlusion, motion vectors ------------------------------------------------
    void SetShadowCastingMode(int32_t mode);
    void SetDynamicOccludee(bool value);
    void SetMotionVectorGenerationMode(int32_t mode) { SetMotionVectorModeBits(mode & 3); }

    // Sorting -----------------------------------------------------------------------
    // An id that names no sorting layer logs and changes nothing.
    void SetSortingLayerID(int32_t id);
    int32_t GetSortingLayerID() const;
    void SetSortingLayerName(const EngineString& name);
    EngineString GetSortingLayerName() const;
    void SetSortingOrder(int16_t order);
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    int16_t GetSortingLayer() const { return m_SortingLayer; }
    int32_t GetStoredSortingLayerID() const { return m_SortingLayerID; }

    // Static batching -------------------------------------------------------------------
    void SetStaticBatchInfo(int32_t firstSubMesh, int32_t subMeshCount);
    void ClearStaticBatchInfo();
    bool IsPartOfStaticBatch() const { return m_Data.staticBatchSubMeshCount != 0; }
    int32_t GetStaticBatchRoot() const { return m_StaticBatchRoot; }
    void SetStaticBatchRoot(int32_t instanceID) { m_StaticBatchRoot = instanceID; }
    void SetProbeAnchor(int32_t instanceID) { m_Data.probeAnchor = instanceID; }
    void SetLightProbeVolumeOverride(int32_t instanceID) { m_Data.lightProbeVolumeOverride = instanceID; }

    // Scene membership and visibility --------------------------------------------------
    int32_t GetSceneHandle() const { return m_SceneHandle; }
    bool IsInScene() const { return m_SceneHandle != -1; }
    // Only the registry, when it moves the node.
    void SetSceneHandleInternal(int32_t handle) { m_SceneHandle = handle; }
    // Adds or removes by the membership rule (enabled, visibility switch, active
    // GameObject), re-applies the sorting key and refreshes the node's shadow and
    // occludee fields.
    void RefreshSceneRegistration();
    bool IsVisibleInScene() const { return GetBecameVisibleFlag() && IsInScene(); }
    bool GetVisibilitySwitch() const { return m_VisibilitySwitch; }

    // Transform and bounds ------------------------------------------------------------
    // The GameObject's transform; for a statically batched renderer its batch root
    // (loaded), else the hidden identity transform.
    Transform* GetTransformForRendering() const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    void UpdateTransformInfo();
    const TransformInfo& GetTransformInfo();
    AABB GetWorldAABB();
    AABB GetLocalAABB();
    // Subclasses call it when their local bounds change.
    void BoundsChanged();
    // -1 and 0 without a LOD group.
    void GetLODGroupIndexAndMask(int32_t& index, uint8_t& mask) const;
    LODGroup* GetLODGroup() const { return m_LODGroup; }
    // Only LODGroup sets and clears the link.
    void SetLODGroupInternal(LODGroup* group) { m_LODGroup = group; }
    // Writes the LOD fields of the renderer's node when it has one.
    void SetNodeLODData(uint32_t groupIndex, uint8_t mask);
    void OrNodeLODMask(uint8_t mask);

    // Class callbacks.
    static void InitializeClass();
    static void PostInitializeClass();
    static void CleanupClass();
    // The hidden identity transform of statically batched renderers; null outside
    // the class's initialisation.
    static Transform* GetIdentityTransform();
    // Number of the GameObject's renderers in the scene (0 when none).
    static int32_t GetSceneRendererCount(int32_t gameObjectInstanceID);

protected:
    void AddToScene();
    void RemoveFromScene();

private:
    bool BelongsInScene();
    void ApplyMembership();
    void DirtyIfInScene();
    void ResizeMaterials(size_t count);

    static void OnLayersChanged(Object* receiver, int32_t messageIndex, MessageData& data);
    static void OnCullSceneChanged(Object* receiver, int32_t messageIndex, MessageData& data);
    static void PropagateSceneCullMask(GameObject& gameObject);
    static void OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count);

    int32_t m_SceneHandle = -1;
    int32_t m_StaticBatchRoot = 0;
    LODGroup* m_LODGroup = nullptr;
    bool m_VisibilitySwitch = true;

protected:
    dynamic_array<int32_t> m_Materials;
    bool m_Enabled = true;
    int32_t m_SortingLayerID = 0;
    int16_t m_SortingOrder = 0;
    int16_t m_SortingLayer = 0;
};

void RegisterRendererType();

// Told when a renderer's sorting layer or order changed (the sorting groups register it
// at start-up to order their members again); none: nothing is told.
typedef void (*RendererSortingChangedCallback)(Renderer& renderer);
void SetRendererSortingChangedCallback(RendererSortingChangedCallback callback);
