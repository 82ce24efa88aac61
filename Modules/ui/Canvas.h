#pragma once

#include "Modules/ui/CanvasBatching.h"
#include "Modules/ui/CanvasRenderData.h"
#include "Runtime/legacy-effects/CanvasBatchIntermediateRenderer.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Camera;
class GfxBuffer;
class Transform;

// Render modes of a canvas (only the root's counts).
enum CanvasRenderMode : int32_t
{
    kCanvasScreenSpaceOverlay = 0,
    kCanvasCameraPlane = 1,
    kCanvasInWorld = 2,
};

// The component that makes a GameObject with a RectTransform the root or a nested
// part of a user-interface tree. The canvas renderers below it write their drawing
// state into its render data; the canvas orders them, has them batched and draws the
// batches. A canvas under another active canvas is nested: it draws as part of its
// parent unless it overrides sorting, in which case it sorts among the root canvases.
//
// Setters clamp or silently ignore what the canvas's mode or place in the tree does
// not allow. Root-applied setters change the root whichever canvas is asked. Main
// thread only; the batch jobs read the render data between scheduling and fence.
class Canvas : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 223;

    Canvas(MemoryLabel label, CreationMode mode);
    ~Canvas() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void OnWillDestroy() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Drops the batches and asks for a full rebuild of order and batches.
    virtual void InvalidateBatches();

    // Hierarchy queries.
    Canvas* GetRootCanvas();
    bool IsRootCanvas() const { return m_ParentCanvas == nullptr; }
    // The first canvas from this one up that overrides sorting or has no parent.
    Canvas* GetSortingRoot();
    // The first canvas from this one up that overrides pixel perfect or has no parent.
    Canvas* GetPixelPerfectSource();
    Canvas* GetParentCanvas() const { return m_ParentCanvas; }

    // Effective values (root, sorting root or pixel-perfect source as documented).
    // The render mode is the root's, a camera-plane root without a live camera
    // counting as overlay.
    int32_t GetRenderMode();
    int32_t GetStoredRenderMode() const { return m_RenderMode; }
    Camera* GetWorldCamera();
    int32_t GetWorldCameraInstanceID() { return GetRootCanvas()->m_Camera; }
    float GetScaleFactor() { return GetRootCanvas()->m_ScaleFactor; }
    float GetReferencePixelsPerUnit() { return GetRootCanvas()->m_ReferencePixelsPerUnit; }
    bool GetPixelPerfect() { return GetPixelPerfectSource()->m_PixelPerfect; }
    bool GetOverridePixelPerfect() const { return m_OverridePixelPerfect; }
    bool GetOverrideSorting() const { return m_OverrideSorting; }
    float GetPlaneDistance() const { return m_PlaneDistance; }
    int32_t GetAdditionalShaderChannels() const { return m_AdditionalShaderChannelsFlag; }
    int32_t GetSortingOrder() { return GetSortingRoot()->m_SortingOrder; }
    int32_t GetSortingLayerID() { return GetSortingRoot()->m_SortingLayerID; }
    // The name of the canvas's own layer id; empty when not in the layer list.
    EngineString GetSortingLayerName() const;
    int32_t GetCachedSortingLayerValue() const { return m_CachedSortingLayerValue; }
    int32_t GetTargetDisplay() { return GetRootCanvas()->m_TargetDisplay; }
    // The root's grid size, 0 read as 0.1.
    float GetNormalizedSortingGridSize();
    int32_t GetSortingGridSizeInteger() { return int32_t(GetNormalizedSortingGridSize()); }
    bool GetReceivesEvents() const { return m_ReceivesEvents; }
    bool IsBeingDestroyed() const { return m_IsBeingDestroyed; }
    bool UsesAutoOverlayProjection() const { return m_UseAutoOverlayProjection; }
    const Matrix4x4f& GetOverlayProjectionMatrix() const { return m_OverlayProjection; }

    void SetRenderMode(int32_t mode);
    void SetWorldCamera(Camera* camera);
    void SetWorldCameraInstanceID(int32_t instanceID);
    void SetScaleFactor(float factor);
    void SetReferencePixelsPerUnit(float value);
    void SetPlaneDistance(float distance);
    void SetPixelPerfect(bool value);
    void SetOverridePixelPerfect(bool value);
    void SetOverrideSorting(bool value);
    void SetSortingOrder(int32_t order);
    void SetSortingLayerID(int32_t id);
    void SetSortingLayerName(const EngineString& name);
    void SetTargetDisplay(int32_t display);
    void SetNormalizedSortingGridSize(float size);
    void SetSortingGridSizeInteger(int32_t size) { SetNormalizedSortingGridSize(float(size)); }
    void SetAdditionalShaderChannels(int32_t flags);
    void SetOverlayProjection(const Matrix4x4f& matrix);

    // Hierarchy and order.
    void UpdateParentCanvas();
    void AddNestedCanvas(Canvas* child);
    void RemoveNestedCanvas(Canvas* child);
    const dynamic_array<Canvas*>& GetNestedCanvases() const { return m_NestedCanvases; }
    void OnOverrideSortingChanged();
    void OnCanvasHierarchyChanged();
    static void OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count);
    void CacheRootWorldToLocal();
    void ProcessTRSChanges();
    float GetGroupAlpha();
    const MinMaxAABB& GetBounds();
    const MinMaxAABB& GetSortingRootBounds() { return GetSortingRoot()->GetBounds(); }
    // Appends the instructions of node's subtree in hierarchy order: each renderer
    // owned by canvas, and one placeholder per nested canvas met through a renderer.
    static void CollectInstructions(JobWaitHandle& fence, Transform& node, Canvas& canvas, int32_t& nestedCounter);
    static bool NestedCanvasLess(Canvas* a, Canvas* b);
    void SortNestedCanvases();
    void AssignRenderOrder(int32_t& counter);
    void AssignRenderOrderFromSortingRoot();
    int32_t GetSortingGridCellSize();
    // The per-frame pass: wait for the previous jobs, re-cache, reorder, flush the
    // dirty renderers and, when flagged, rebuild the batches; then the nested canvases.
    void UpdateBatches(bool updateRect);
    // Fits a root overlay or camera canvas's RectTransform to its display or camera
    // (then, with alignWithCamera, places a camera canvas in front of its camera);
    // nested canvases only recurse.
    void UpdateCanvasRectTransform(bool alignWithCamera);
    // Puts a camera-plane root m_PlaneDistance in front of its camera, facing its way.
    void AlignWithCamera();
    // Pixels covered: the camera's pixel rectangle for a camera canvas, else the
    // target display's size.
    Rectf GetPixelRect();
    // The projection an overlay canvas draws with (identity view and world).
    const Matrix4x4f& GetOverlayProjection();
    float GetNestedOrder() const { return m_NestedOrder; }

    // Drawing.
    // Waits for the batch jobs and the geometry job.
    void WaitForBatches();
    // Whether any draw call of the batch clips ("_UseClipRect" not 0).
    bool BatchUsesRectClipping(const CanvasBatch& batch) const;
    // Draws one batch on the current device, the clip keyword switched for it.
    void DrawBatch(const CanvasBatch& batch, GfxBuffer* vertexBuffer, GfxBuffer* indexBuffer);
    // Draws the canvas and its nested canvases with the overlay projection.
    void RenderOverlay();
    // Queues the batches of the canvas and its nested canvases as render nodes of the
    // camera (null: of every camera); drawIndex numbers them across one emission.
    // Unless force, a camera that is not in its managers gets nothing.
    void AddRenderNodes(Camera* camera, uint16_t& drawIndex, bool force);
    void CreateRenderNode(const CanvasBatch& batch, int32_t layer, Camera* camera, uint16_t drawIndex, const Matrix4x4f& matrix);
    // The sort value of this canvas's render nodes: the sorting root's layer and order.
    uint64_t GetRenderNodeSortingData();

    // The render nodes made for the frame that no camera list has deleted yet.
    const CanvasBatchNodeList& GetRenderNodes() const { return m_RenderNodes; }
    CanvasRenderData& GetRenderData() { return m_RenderData; }
    CanvasBatchData& GetBatchData() { return m_Batches; }
    JobWaitHandle& GetBatchJobFence() { return m_Batches.m_BatchJobFence; }
    void SetDirtyFlags(uint16_t flags) { m_RenderData.m_DirtyFlags |= flags; }
    // Sets m_BoundsDirty on this canvas and every canvas above it.
    void MarkBoundsDirtyUpward();

    static void InitializeClass();
    static void CleanupClass();

private:
    void SendHierarchyChanged();
    void SendDimensionsChanged();
    void UpdateTransformInterest(bool interested);
    void SetSortingLayerIDChecked(int32_t id);

    int32_t m_RenderMode = kCanvasInWorld;
    int32_t m_Camera = 0;
    bool m_UseAutoOverlayProjection = true;
    Matrix4x4f m_OverlayProjection;
    CanvasRenderData m_RenderData;
    CanvasBatchData m_Batches;
    Canvas* m_ParentCanvas = nullptr;
    float m_NestedOrder = 0.0f;
    float m_ScaleFactor = 1.0f;
    float m_ReferencePixelsPerUnit = 100.0f;
    bool m_PixelPerfect = false;
    bool m_OverridePixelPerfect = false;
    bool m_ReceivesEvents = true;
    float m_PlaneDistance = 100.0f;
    int32_t m_SortingLayerID = 0;
    int16_t m_SortingOrder = 0;
    int8_t m_TargetDisplay = 0;
    bool m_OverrideSorting = false;
    MinMaxAABB m_Bounds;
    bool m_BoundsDirty = true;
    float m_SortingBucketNormalizedSize = 0.0f;
    bool m_IsBeingDestroyed = false;
    int32_t m_AdditionalShaderChannelsFlag = 0;
    float m_LastPlaneDistance = 100.0f;
    bool m_LastPixelPerfect = false;
    bool m_LastOverrideSorting = false;
    float m_LastSortingBucketSize = 0.0f;
    int16_t m_CachedSortingLayerValue = 0;
    dynamic_array<Canvas*> m_NestedCanvases;
    CanvasBatchNodeList m_RenderNodes;
};

void RegisterCanvasType();
// The built-in UI materials, made once on first use (on the error shader when the UI
// shader is missing); never null while a shader exists.
class Material;
Material* GetDefaultCanvasMaterial();
Material* GetOverdrawCanvasMaterial();
Material* GetETC1CanvasMaterial();
// The stencil clear, viewport, screen parameters and depth mode of a display's
// overlay canvases.
void SetupOverlayRendering(int32_t display);

// The size of a display: its record's for 1 <= display < the display count, else the
// screen manager's (0 x 0 without one).
Vector2f GetTargetDisplaySize(int32_t display);
