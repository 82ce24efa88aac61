#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/renderers/BillboardAsset.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Matrix4x4f;
class ShaderPropertySheet;

// What a billboard's render node draws: the asset data (one reference, released by the
// node's clean-up) and the renderer's placement values.
struct BillboardRenderData
{
    BillboardAssetData* data;
    float scaleX;
    float scaleY;
    float rotation;
    float reserved;
    int32_t rendererID;
};

// The 36-byte vertex of billboard geometry: the billboard's world position, the outline
// vertex, and (scaleX, scaleY, rotation, reserved).
struct BillboardVertex
{
    Vector3f position;
    float corner[2];
    float placement[4];
};
static_assert(sizeof(BillboardVertex) == 36, "a billboard vertex is 36 bytes");

// Draws its BillboardAsset as a camera-facing cut-out (class 227, renderer type 9): at
// the transform's world position, with its world x/y scale and its rotation about the
// vertical axis only. Main thread, except the bounds update jobs and the draws.
class BillboardRenderer final : public Renderer, public BillboardAssetUser
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 227;

    BillboardRenderer(MemoryLabel label, CreationMode mode);
    ~BillboardRenderer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The asset's material, when there is one, is the only material.
    int32_t GetMaterialCount() const override;
    int32_t GetMaterial(int32_t index) const override;
    // -1 without an asset or a loadable material.
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;

    void AssetDestroyed() override;
    void AssetChanged() override;

    int32_t GetBillboardPPtr() const { return m_Billboard; }
    BillboardAsset* GetCachedAsset() const { return m_CachedAsset; }
    void SetBillboard(int32_t assetInstanceID);
    void UpdateCachedAsset();
    float GetScaleX() const { return m_ScaleX; }
    float GetScaleY() const { return m_ScaleY; }
    float GetRotation() const { return m_Rotation; }
    // The wind phase the billboard's vertices carry (fourth placement value), set by the
    // tree it belongs to.
    float GetWindPhase() const { return m_Reserved; }
    void SetWindPhase(float phase) { m_Reserved = phase; }

    // The update-manager job: placement values, world matrix (no rotation, z scaled as
    // x) and box of the billboards of changed transforms.
    static void UpdateBillboardRendererTransforms(RendererUpdateJobData* data, uint32_t jobIndex, const TransformAccess* transforms,
        uint64_t systemMask, uint32_t count);
    // The class registration callback: the update manager's dispatch for renderer type 9.
    static void RegisterClassCallbacks();

private:
    void SetLocalBoundsFromAsset();

    int32_t m_Billboard = 0;
    BillboardAssetUserLink m_AssetUserLink;
    BillboardAsset* m_CachedAsset = nullptr;
    float m_ScaleX = 1.0f;
    float m_ScaleY = 1.0f;
    float m_Rotation = 0.0f;
    float m_Reserved = 0.0f;
};

// False, after one error for the record, for geometry that cannot be drawn: no vertices,
// more than 65535, or an index at or past the vertex count.
bool IsBillboardDataDrawable(BillboardAssetData& data);

// One draw of batched billboards sharing one asset's data: `count` instances listed from
// `first` in the run order, built by `jobCount` geometry jobs.
struct BillboardRun
{
    BillboardAssetData* data;
    uint32_t first;
    uint32_t count;
    uint32_t jobCount;
};
// Groups nodes into runs in node order: each run takes the not yet drawn nodes with its
// first node's data, at most 65535 / vertex count; nodes with a non-positive scale or
// undrawable data are left out. order receives the node positions run after run.
void PlanBillboardRuns(const BillboardRenderData* const* nodes, size_t count, dynamic_array<uint32_t>& order,
    dynamic_array<BillboardRun>& runs);

// Draws billboard nodes; it has no state, so its operations are static.
class BillboardBatchRenderer
{
public:
    // One node at the translation of its world matrix, from its own chunk; nothing for
    // a non-positive scale or undrawable data.
    static void RenderBillboard(const RenderNode& node, uint32_t channels);
    // The nodes in runs of one asset's data (PlanBillboardRuns), each run one chunk
    // filled by geometry jobs and drawn once.
    static void RenderBillboardBatch(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, uint32_t channels);
};

// The draw callbacks of billboard nodes: the node's (the first node's) per-renderer
// properties to the device, then the batch renderer.
void RenderBillboardNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex);
// Releases the asset data a billboard node's record holds.
void ReleaseBillboardNode(RenderNodeQueue& queue, uint32_t nodeIndex);
void RenderBillboardNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext&, uint32_t channels);
// The asset's image table and size for a camera: "quarn_BillboardInfo",
// "quarn_BillboardSize", "quarn_BillboardImageTexCoords", and the camera's basis from
// its world-to-camera matrix and its position (its transform's).
void MakeBillboardMaterialProperties(ShaderPropertySheet& block, const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition,
    const BillboardAssetData& data);

void RegisterBillboardRendererType();
