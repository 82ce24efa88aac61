#include "Modules/tilemap/TilemapRenderer.h"

#include "Modules/tilemap/Tilemap.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/services/TimeManager.h"

#include <algorithm>
#include <cmath>

TypeRecord TilemapRenderer::s_TypeRecord;

namespace
{
constexpr uint32_t kChunkSizeMetaFlags = 0xA00000;

Vector3Int AtLeastOne(const Vector3Int& size)
{
    return Vector3Int(std::max(size.x, 1), std::max(size.y, 1), std::max(size.z, 1));
}
} // namespace

TilemapRenderer::TilemapRenderer(MemoryLabel label, CreationMode mode) : Renderer(kRendererTilemap, label, mode)
{
    SetShadowCastingModeBits(0);
    SetReceiveShadows(false);
    SetLightProbeUsage(0);
    GetTransformInfoInternal().localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

void TilemapRenderer::Awake(int32_t mode)
{
    Renderer::Awake(mode);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive())
        m_Tilemap = gameObject->QueryComponent<Tilemap>();
    if ((mode & 0xD) != 0)
        UpdateLocalBounds();
}

void TilemapRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    m_ChunkSize = AtLeastOne(m_ChunkSize);
}

void TilemapRenderer::ResetWithContext()
{
    Renderer::ResetWithContext();
    m_ChunkSize = Vector3Int(32, 32, 32);
    m_MaxChunkCount = 16;
    m_MaxFrameAge = 16;
    m_DirtyStamp = 0;
    m_MaskInteraction = 0;
}

void TilemapRenderer::MarkAllChunksDirty()
{
    // Without a time manager (no player) no frame has been rendered.
    const TimeManager* time = GetTimeManagerPtr();
    m_DirtyStamp = time != nullptr ? uint32_t(time->GetRenderedFrameCount()) : 0u;
}

void TilemapRenderer::SetChunkSize(const Vector3Int& size)
{
    const Vector3Int clamped = AtLeastOne(size);
    if (clamped == m_ChunkSize)
        return;
    m_ChunkSize = clamped;
    MarkAllChunksDirty();
}

void TilemapRenderer::SetSortOrder(int32_t order)
{
    if (order == m_SortOrder)
        return;
    m_SortOrder = order;
    MarkAllChunksDirty();
}

void TilemapRenderer::UpdateLocalBounds()
{
    if (m_Tilemap != nullptr)
        GetTransformInfoInternal().localAABB = m_Tilemap->GetLocalBounds();
}

// Chunks ----------------------------------------------------------------------

uint32_t HashTilemapChunkKey(int32_t cx, int32_t cy)
{
    const uint64_t x = uint64_t(int64_t(cx));
    const uint64_t y = uint64_t(int64_t(cy));
    const uint64_t a = x + (x << 12) + 0x7ED55D16u;
    const uint64_t b = (y ^ 0xC761C23Cu) ^ a ^ (a >> 19);
    const uint64_t c = b + (b << 5);
    return uint32_t(((c + 0x165667B1u) << 9) ^ (c + 0xE9F8CC1Du));
}

namespace
{
// floor(value / size) in float: rounded to nearest, less one where that passes the
// quotient.
int32_t ChunkOf(float value, float size)
{
    const float quotient = value / size;
    float rounded = std::nearbyint(quotient);
    if (rounded > quotient)
        rounded -= 1.0f;
    return int32_t(std::clamp(rounded, float(INT32_MIN), 2147483520.0f));
}
} // namespace

TilemapChunk& TilemapRenderer::GetOrCreateChunk(const TilemapChunkKey& key)
{
    std::unique_ptr<TilemapChunk>& chunk = m_Chunks[key];
    if (chunk == nullptr)
        chunk = std::make_unique<TilemapChunk>();
    return *chunk;
}

TilemapChunk* TilemapRenderer::FindChunk(const TilemapChunkKey& key)
{
    auto it = m_Chunks.find(key);
    return it != m_Chunks.end() ? it->second.get() : nullptr;
}

void TilemapRenderer::InvalidateChunkAtCell(const Vector3Int& cell)
{
    if (m_ChunkSize.x <= 0 || m_ChunkSize.y <= 0)
        return;
    const TilemapChunkKey key{ChunkOf(float(cell.x), float(m_ChunkSize.x)), ChunkOf(float(cell.y), float(m_ChunkSize.y))};
    if (TilemapChunk* chunk = FindChunk(key))
        chunk->builtFrame = -1;
}

TilemapChunkRange TilemapRenderer::GetChunkRange(const TilemapVisibleRect& rect) const
{
    const float sx = float(m_ChunkSize.x), sy = float(m_ChunkSize.y);
    return TilemapChunkRange{ChunkOf(rect.minX, sx), ChunkOf(rect.minY, sy), ChunkOf(rect.maxX, sx), ChunkOf(rect.maxY, sy)};
}

uint32_t TilemapRenderer::CountVisibleChunks() const
{
    const TilemapChunkRange range = GetChunkRange(m_VisibleRect);
    if (range.maxX < range.minX || range.maxY < range.minY)
        return 0;
    const int64_t count = (int64_t(range.maxX) - range.minX + 1) * (int64_t(range.maxY) - range.minY + 1);
    return count > 0 && count <= int64_t(UINT32_MAX) ? uint32_t(count) : 0u;
}

std::vector<TilemapChunk*> TilemapRenderer::CollectVisibleChunks(int32_t renderedFrame)
{
    std::vector<TilemapChunk*> chunks;
    if (CountVisibleChunks() == 0)
        return chunks;
    const TilemapChunkRange range = GetChunkRange(m_VisibleRect);
    const bool topDown = m_SortOrder == 2 || m_SortOrder == 3;
    const bool rightToLeft = m_SortOrder == 1 || m_SortOrder == 3;
    for (int64_t row = 0; row <= int64_t(range.maxY) - range.minY; ++row)
    {
        const int32_t cy = int32_t(topDown ? range.maxY - row : range.minY + row);
        for (int64_t column = 0; column <= int64_t(range.maxX) - range.minX; ++column)
        {
            const int32_t cx = int32_t(rightToLeft ? range.maxX - column : range.minX + column);
            if (TilemapChunk* chunk = FindChunk(TilemapChunkKey{cx, cy}))
            {
                chunk->lastUsedFrame = renderedFrame;
                chunks.push_back(chunk);
            }
        }
    }
    return chunks;
}

void TilemapRenderer::EvictChunks(uint32_t renderedFrame)
{
    if (m_MaxChunkCount >= m_Chunks.size())
        return;
    struct Entry
    {
        TilemapChunkKey key;
        int32_t lastUsed;
    };
    std::vector<Entry> entries;
    entries.reserve(m_Chunks.size());
    for (const auto& [key, chunk] : m_Chunks)
        entries.push_back(Entry{key, chunk->lastUsedFrame});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.lastUsed > b.lastUsed; });
    for (auto it = entries.rbegin(); it != entries.rend() && m_Chunks.size() > m_MaxChunkCount; ++it)
    {
        if (uint32_t(it->lastUsed) + m_MaxFrameAge >= renderedFrame)
            break;
        m_Chunks.erase(it->key);
    }
}

template<class TransferFunction>
void TilemapRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        transfer.Transfer(m_ChunkSize, "m_ChunkSize", kChunkSizeMetaFlags);
        transfer.Transfer(m_MaxChunkCount, "m_MaxChunkCount");
        transfer.Transfer(m_MaxFrameAge, "m_MaxFrameAge");
        transfer.Transfer(m_SortOrder, "m_SortOrder");
        transfer.Transfer(m_MaskInteraction, "m_MaskInteraction");
        transfer.Align();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(TilemapRenderer)
template void TilemapRenderer::Transfer(DirectWriteTransfer&);
template void TilemapRenderer::Transfer(TypeTreeGenerateTransfer&);
template void TilemapRenderer::Transfer(DirectReadTransfer&);
