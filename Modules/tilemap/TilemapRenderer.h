#pragma once

#include "Runtime/math/Vector3Int.h"
#include "Runtime/renderers/Renderer.h"

#include <cstdint>

class Tilemap;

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
    // Components below 1 become 1 (chunk keys divide by them); a change dirties
    // every chunk.
    void SetChunkSize(const Vector3Int& size);
    uint32_t GetMaxChunkCount() const { return m_MaxChunkCount; }
    void SetMaxChunkCount(uint32_t count) { m_MaxChunkCount = count; }
    uint32_t GetMaxFrameAge() const { return m_MaxFrameAge; }
    void SetMaxFrameAge(uint32_t age) { m_MaxFrameAge = age; }
    // 0 bottom to top, left to right; 1 bottom to top, right to left; 2 top to
    // bottom, left to right; 3 top to bottom, right to left.
    int32_t GetSortOrder() const { return m_SortOrder; }
    void SetSortOrder(int32_t order);
    int32_t GetMaskInteraction() const { return m_MaskInteraction; }
    void SetMaskInteraction(int32_t interaction) { m_MaskInteraction = interaction; }

    Tilemap* GetTilemap() const { return m_Tilemap; }
    void SetTilemap(Tilemap* tilemap) { m_Tilemap = tilemap; }
    // The rendered frame count of the last change that invalidates every chunk.
    uint32_t GetDirtyStamp() const { return m_DirtyStamp; }
    void MarkAllChunksDirty();
    // The tilemap's local bounds, when one is linked.
    void UpdateLocalBounds();

private:
    Vector3Int m_ChunkSize = Vector3Int(32, 32, 32);
    uint32_t m_MaxChunkCount = 16;
    uint32_t m_MaxFrameAge = 16;
    int32_t m_SortOrder = 0;
    int32_t m_MaskInteraction = 0;
    Tilemap* m_Tilemap = nullptr;
    uint32_t m_DirtyStamp = 0;
};
