#pragma once

#include "Modules/terrain/TreeLayerRenderer.h"

#include <memory>

class CameraFacingTreeImposterAtlas;

// The tree renderer built while an XR device is active: its imposters follow only the
// viewer's yaw, in 45-degree steps; billboards face the camera position; mesh trees do
// not flatten but fade out by alpha from the billboard distance A over the cross-fade
// length F while billboards are drawn from A - F on; trees outside the frustum are not
// drawn at all. Main thread.
class CameraFacingTreeLayerRenderer final : public TreeLayerRenderer
{
public:
    CameraFacingTreeLayerRenderer(TreeInstanceStore* store, const Vector3f& terrainPosition);
    ~CameraFacingTreeLayerRenderer() override;

    void Render(const ScriptableCullingParameters& culling, const Light* const* lights, size_t lightCount, int32_t maximumFullLODCount,
        int32_t layer, float treeDistance, float billboardDistance, float crossFadeLength) override;
    void CullNearTrees(const TreeBillboardBatchNode& node, const Plane* planes, dynamic_array<int64_t>& nearList, const Vector3f& camera,
        float billboardStartSqr, float treeDistanceSqr) override;

    CameraFacingTreeImposterAtlas* GetCameraFacingAtlas() const { return m_FacingAtlas.get(); }
    float GetAlphaStart() const { return m_AlphaStart; }
    float GetBillboardEnd() const { return m_BillboardEnd; }
    float GetBillboardStart() const { return m_BillboardStart; }

protected:
    void CreateBillboardMaterial() override;
    TreeImposterAtlas* GetDrawingAtlas() const override;

private:
    // The billboard constants of one draw; the band width is F itself, not (A + F) - A,
    // which loses F's low bits far away.
    void SetDistanceConstants(float treeDistanceSqr, float batch, float fadeLength, const Vector3f& camera);

    TerrainOwned<CameraFacingTreeImposterAtlas> m_FacingAtlas;
    float m_AlphaStart = 0.0f;
    float m_BillboardEnd = 0.0f;
    float m_BillboardStart = 0.0f;
};
