#pragma once

#include "Modules/terrain/SpeedTreeWind.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/math/AABB.h"

#include <cstdint>

class BillboardAsset;
class Material;
class Mesh;
class MeshRenderer;
class ShaderPropertySheet;
class SpeedTreeWindAsset;
class TreeLayerRenderer;
struct SpeedTreeLocalWind;

// One terrain tree instance's SpeedTree wind: evaluated at most once a frame however
// many of its renderers are visible, into two sheets its renderers share.
struct TreeWindRecord
{
    enum : uint8_t
    {
        kUsedThisFrame = 1,
        kProducedWind = 2,
    };
    uint8_t flags = 0;
    uint8_t usedLastFrame = 0;
    uint16_t prototypeIndex = 0;
    AABB bounds;
    SpeedTreeWindAsset* windAsset = nullptr;
    SpeedTreeLocalWind* localWind = nullptr;
    SpeedTreeWindPhases phases;
    // Full layout, shared by the instance's mesh renderers; null without a mesh level.
    ShaderPropertySheet* meshSheet = nullptr;
    // Reduced layout for the billboard; null without one.
    ShaderPropertySheet* billboardSheet = nullptr;

    // Empty sheets get their layouts.
    void SetupSheets();
    // Drops the record's reference to each sheet.
    void ReleaseSheets();
};

// What a tree renderer's wind request answers.
struct TreeWindSheet
{
    ShaderPropertySheet* sheet = nullptr;
    bool valid = false;
    float phase = 0.0f;
};

// The renderers of terrain tree instances: intermediate renderers living in the tree
// layer renderer's pool, drawn by the engine's culling and render loops like scene
// renderers. Layer and layer mask follow the owner.
class TreeIntermediateRenderer : public IntermediateRenderer
{
public:
    enum Kind : int32_t
    {
        kMeshTree = 0,
        kLODTreeMesh = 1,
        kLODTreeBillboard = 2,
    };

    int32_t GetRendererLayer() const override;
    uint32_t GetLayerMask() const override;
    // Moves the renderer: world matrix, its scale class, local and world bounds; the
    // world bounds are answered.
    AABB SetTransform(const Matrix4x4f& matrix, const AABB& localBounds);
    void SetShadows(bool on);

    int32_t GetKind() const { return m_Kind; }
    TreeLayerRenderer* GetOwner() const { return m_Owner; }
    int32_t GetInstanceIndex() const { return m_InstanceIndex; }

protected:
    TreeIntermediateRenderer(int32_t kind, TreeLayerRenderer* owner, int32_t instanceIndex);

    int32_t m_Kind;
    TreeLayerRenderer* m_Owner;
    int32_t m_InstanceIndex;
};

// A mesh tree: the prepared prototype's mesh and material copies; the tree pass writes
// its per-instance constants into its own sheet.
class MeshTreeRenderer final : public TreeIntermediateRenderer
{
public:
    MeshTreeRenderer(TreeLayerRenderer* owner, int32_t instanceIndex, Mesh* mesh, const dynamic_array<Material*>* materials,
        const Matrix4x4f& matrix, const AABB& localBounds);
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    int32_t GetRendererMaterialCount() const override;
    int32_t GetRendererMaterial(int32_t index) const override;
    void SetMesh(Mesh* mesh) { m_Mesh = mesh; }
    Mesh* GetMesh() const { return m_Mesh; }

private:
    const dynamic_array<Material*>* m_Materials;
    Mesh* m_Mesh;
};

// One mesh level of an LODGroup tree, drawn with its source renderer's materials.
class LODTreeMeshRenderer final : public TreeIntermediateRenderer
{
public:
    LODTreeMeshRenderer(TreeLayerRenderer* owner, int32_t instanceIndex, const MeshRenderer& source, const Matrix4x4f& matrix, int32_t windRecord);
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    int32_t GetRendererMaterialCount() const override;
    int32_t GetRendererMaterial(int32_t index) const override;
    // The instance's shared full wind sheet, or none.
    void ApplyWind();
    void SetMesh(Mesh* mesh) { m_Mesh = mesh; }
    Mesh* GetMesh() const { return m_Mesh; }
    int32_t GetWindRecord() const { return m_WindRecord; }
    bool IsWindValid() const { return m_WindValid != 0; }
    bool IsWindOff() const { return m_WindOff != 0; }
    // The prototype's LOD renderer entry this renderer was made from (its local matrix
    // places it again when the instance changes); -1 when none is known.
    void SetLODEntry(int32_t entry) { m_LODEntry = entry; }
    int32_t GetLODEntry() const { return m_LODEntry; }

private:
    const MeshRenderer* m_Source;
    Mesh* m_Mesh;
    int32_t m_WindRecord;
    int32_t m_LODEntry = -1;
    uint8_t m_WindValid = 0;
    uint8_t m_WindOff = 1;
};

// The billboard that ends an LODGroup tree.
class LODTreeBillboardRenderer final : public TreeIntermediateRenderer
{
public:
    LODTreeBillboardRenderer(TreeLayerRenderer* owner, int32_t instanceIndex, int32_t windRecord, int32_t lightProbeUsage);
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    // The instance's reduced wind sheet and first phase, or none.
    void ApplyWind();
    void SetBillboardAsset(BillboardAsset* asset) { m_BillboardAsset = asset; }
    BillboardAsset* GetBillboardAsset() const { return m_BillboardAsset; }
    void SetPlacement(float width, float height, float rotation)
    {
        m_Width = width;
        m_Height = height;
        m_Rotation = rotation;
    }
    int32_t GetWindRecord() const { return m_WindRecord; }
    float GetWindPhase() const { return m_WindPhase; }
    bool IsWindOff() const { return m_WindOff != 0; }

private:
    BillboardAsset* m_BillboardAsset = nullptr;
    int32_t m_WindRecord;
    float m_Width = 1.0f;
    float m_Height = 1.0f;
    float m_Rotation = 0.0f;
    float m_WindPhase = 0.0f;
    uint8_t m_WindOff = 1;
};

// After culling, while the world plays: the wind of every visible LOD tree renderer not
// yet handled (the handled byte is then set).
void ApplyWindToVisibleTreeRenderers(const int32_t* visibleNodeIndices, size_t count, const SceneNode* nodes, uint8_t* handled);

// True when the material resolves and its saved "_WindQuality" is there and not 0.
bool MaterialWantsWind(const Material* material);
