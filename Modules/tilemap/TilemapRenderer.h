#pragma once

#include "Modules/tilemap/TilemapChunkMap.h"
#include "Runtime/math/Vector3Int.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class RenderNodeQueue;
class Tilemap;
class TilemapChunkRenderData;
struct DrawBatcherItem;
struct RenderNodeBatchContext;
struct Plane;
struct SceneCullingParameters;

// One chunk of a renderer: the dirty stamp it was built for (-1: never, or a cell in
// it changed), the rendered frame it was last collected for drawing (-1: never), and
// its built geometry, shared with the render nodes that draw it.
struct TilemapChunk
{
    int32_t builtFrame = -1;
    int32_t lastUsedFrame = -1;
    TilemapChunkRenderData* renderData = nullptr;

    // Starts with empty render data.
    TilemapChunk();
    ~TilemapChunk() { Release(); }
    TilemapChunk(const TilemapChunk&) = delete;
    TilemapChunk& operator=(const TilemapChunk&) = delete;
    // The render data ready to be filled, with one reference for the caller: data that
    // others still hold is replaced by new data, a pending build is waited for and the
    // old batches are dropped.
    TilemapChunkRenderData* MakeRenderDataWritable();
    TilemapChunkRenderData* AddRenderDataReference();
    // Waits for the build and drops the chunk's reference.
    void Release();
};

// Frees a chunk made under "Tilemap" by TilemapRenderer::GetOrCreateChunk.
struct TilemapChunkDelete
{
    void operator()(TilemapChunk* chunk) const;
};

// A rectangle in cells: minimum x, y and maximum x, y.
struct TilemapVisibleRect
{
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = -1.0f;
    float maxY = -1.0f;
};

// Inclusive chunk ranges in x and y; empty when a maximum is below its minimum.
struct TilemapChunkRange
{
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
};

// Draws the Tilemap of its GameObject in chunks of cells. This holds the component:
// its settings and stored form, the link to the tilemap, the local bounds and the
// stamp that tells chunks built before it to rebuild. Main thread.
class TilemapRenderer final : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 483693784;

    TilemapRenderer(MemoryLabel label, CreationMode mode);
    ~TilemapRenderer() override = default;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Links the tilemap when active; waking with data takes its bounds.
    void Awake(int32_t mode) override;
    // Chunk size components below 1 become 1.
    void CheckConsistency() override;
    // The defaults; the sort order stays.
    void ResetWithContext() override;

    const Vector3Int& GetChunkSize() const { return m_ChunkSize; }
    // Stored as given (CheckConsistency raises components below 1); a change dirties
    // every chunk.
    void SetChunkSize(const Vector3Int& size);
    // Chunks of a size whose x or y is below 1 hold no cells: such a renderer has no
    // visible chunks and builds and draws none.
    bool HasChunkLayout() const { return m_ChunkSize.x > 0 && m_ChunkSize.y > 0; }
    uint32_t GetMaxChunkCount() const { return m_MaxChunkCount; }
    void SetMaxChunkCount(uint32_t count) { m_MaxChunkCount = count; }
    uint32_t GetMaxFrameAge() const { return m_MaxFrameAge; }
    void SetMaxFrameAge(uint32_t age) { m_MaxFrameAge = age; }
    // 0 bottom to top, left to right; 1 bottom to top, right to left; 2 top to
    // bottom, left to right; 3 top to bottom, right to left.
    int32_t GetSortOrder() const { return m_SortOrder; }
    void SetSortOrder(int32_t order);
    int32_t GetMaskInteraction() const { return m_MaskInteraction; }
    void SetMaskInteraction(int32_t interaction)
    {
        m_MaskInteraction = interaction;
        ApplyMaskInteraction();
    }

    Tilemap* GetTilemap() const { return m_Tilemap; }
    void SetTilemap(Tilemap* tilemap) { m_Tilemap = tilemap; }
    // The rendered frame count of the last change that invalidates every chunk.
    uint32_t GetDirtyStamp() const { return m_DirtyStamp; }
    void MarkAllChunksDirty();
    // The tilemap's local bounds, when one is linked.
    void UpdateLocalBounds();

    // Chunks ------------------------------------------------------------------
    // The chunks by coordinate, the map's table under the renderer's own label.
    const TilemapChunkMap& GetChunks() const { return m_Chunks; }
    // The chunk at the coordinate, made (never built, under "Tilemap") when missing.
    TilemapChunk& GetOrCreateChunk(const TilemapChunkKey& key);
    TilemapChunk* FindChunk(const TilemapChunkKey& key);
    // The chunk holding the cell must be built again; nothing when it does not exist.
    void InvalidateChunkAtCell(const Vector3Int& cell);
    // floor(min / size) to floor(max / size) per axis, in float.
    TilemapChunkRange GetChunkRange(const TilemapVisibleRect& rect) const;
    const TilemapVisibleRect& GetVisibleRect() const { return m_VisibleRect; }
    void SetVisibleRect(const TilemapVisibleRect& rect) { m_VisibleRect = rect; }
    // Chunks in the visible rectangle's range; 0 for an empty range.
    uint32_t CountVisibleChunks() const;
    // The existing chunks of the visible range in draw order (m_SortOrder), each
    // stamped as used at the frame.
    std::vector<TilemapChunk*> CollectVisibleChunks(int32_t renderedFrame);
    // Above m_MaxChunkCount chunks, frees the least recently used ones older than
    // m_MaxFrameAge frames until the count is met or a chunk is too recent.
    void EvictChunks(uint32_t renderedFrame);
    // Frees every chunk.
    void ClearChunks() { m_Chunks.Clear(); }

    // Drawing -----------------------------------------------------------------
    // Run by culling for each camera that sees the renderer (six planes): finds the
    // visible chunks, queues their cells' animation, follows the material and has
    // missing or stale chunks built.
    void UpdateVisibleChunks(const Plane* planes);
    // The visible rectangle: the chunks of the tilemap's bounds whose boxes meet the
    // planes; left as it is when the bounds hold no chunk.
    void ComputeVisibleRectangle(const Plane* planes);
    // Builds the missing and stale chunks of the range (inclusive): the cells are
    // gathered on job workers (waited for here), the meshes built on them after.
    void ScheduleChunkBuilds(const TilemapChunkRange& range);
    uint32_t GetMaterialHash() const { return m_MaterialHash; }
    // "_MaskInteraction" of the custom properties follows m_MaskInteraction.
    void ApplyMaskInteraction();
    // A node requested for this renderer alone: none (-1) with two or more materials
    // (with a warning) or nothing visible.
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    // Frees the chunks with the renderer's other main-thread data.
    void CleanupOnMainThread() override;
    // Culling hands visible tilemap renderers to UpdateVisibleChunks while any is in
    // the scene.
    void OnAddedToScene() override;
    void OnRemovedFromScene() override;
    static void OnVisibleTilemapRenderers(RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters);
    // The batched draw of tilemap render nodes (the queue's batch callback): one texture's
    // batches are merged across chunks and across consecutive nodes of one mask
    // interaction into dynamic-geometry draws, transformed to world space while copied.
    static void DrawNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
        const RenderNodeBatchContext&, uint32_t channels);
    // Class set-up and clean-up: render nodes, bounds updates, the visibility callback.
    static void InitializeRendering();
    static void CleanupRendering();

private:
    Vector3Int m_ChunkSize = Vector3Int(32, 32, 32);
    uint32_t m_MaxChunkCount = 16;
    uint32_t m_MaxFrameAge = 16;
    int32_t m_SortOrder = 0;
    int32_t m_MaskInteraction = 0;
    Tilemap* m_Tilemap = nullptr;
    uint32_t m_DirtyStamp = 0;
    uint32_t m_MaterialHash = 0;
    static int32_t s_InScene;
    TilemapVisibleRect m_VisibleRect;
    TilemapChunkMap m_Chunks;
};
