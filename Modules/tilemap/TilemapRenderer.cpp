#include "Modules/tilemap/TilemapRenderer.h"

#include "Modules/tilemap/Tilemap.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/services/TimeManager.h"

#include <algorithm>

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
