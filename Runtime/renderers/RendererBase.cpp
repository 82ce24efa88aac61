/*
 * Sets the defaults of the data block that components and intermediate renderers share, and
 * implements the base versions of the renderer operations on it. Node building and visibility
 * callbacks are handed on to the fill and per-type callback code, while the sorting calls pack and
 * unpack bit fields. The sub-renderer argument is ignored here, as the block holds a single
 * sorting entry.
 */
#include "Runtime/renderers/RendererBase.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

namespace
{
// Indexed by RendererType, so the order must follow the enum; a type added there without a name
// here would leave a null entry.
const char* const kRendererTypeNames[kRendererTypeCount] = {
    "Unknown",
    "MeshRenderer",
    "SkinnedMeshRenderer",
    "SpriteRenderer",
    "TilemapRenderer",
    "ParticleRenderer",
    "TrailRenderer",
    "LineRenderer",
    "ParticleSystemRenderer",
    "BillboardRenderer",
    "SpriteMask",
    "IntermediateRenderer",
};
} // namespace

const char* GetRendererTypeName(int32_t type)
{
    return type >= 0 && type < kRendererTypeCount ? kRendererTypeNames[type] : kRendererTypeNames[0];
}

RendererBase::RendererBase(RendererType type)
{
    // Shadow casting mode 1, receive shadows, motion vector mode 1 and dynamic occludee
    // on, no probe use: what a transient renderer keeps; the renderer components then
    // turn light and reflection probe use on.
    m_Data.typeAndShadowCasting = uint8_t((type & 0x3F) | (1 << 6));
    m_Data.flags = 0x05;
    m_Data.probeFlags = 0x04;
}

RendererBase::~RendererBase()
{
    ReleaseCustomPropertiesInternal();
}

int32_t RendererBase::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    return FillRenderNodeFromRenderer(queue, RenderNodeRequest{this, lodFade, nodeIndex, nullptr});
}

void RendererBase::RunTypeCullingCallbacks(const SceneCullingParameters& parameters)
{
    RendererBase* self = this;
    CallRendererTypeVisibleCallbacks(GetRendererType(), &self, 1, parameters);
}

uint32_t RendererBase::GetSortingGroupIndex(int32_t) const
{
    return m_Data.sortingGroup >> 12;
}

void RendererBase::SetSortingGroupIndex(int32_t, uint32_t index)
{
    // Keeps the low 12 bits and masks the index to 20: index 5 over order 3 gives 0x5003.
    m_Data.sortingGroup = (m_Data.sortingGroup & 0xFFFu) | ((index & kNoSortingGroup) << 12);
}

uint32_t RendererBase::GetSortingGroupOrder(int32_t) const
{
    return m_Data.sortingGroup & 0xFFFu;
}

void RendererBase::SetSortingGroupOrder(int32_t, uint32_t order)
{
    m_Data.sortingGroup = (m_Data.sortingGroup & ~0xFFFu) | (order & 0xFFFu);
}

uint64_t RendererBase::GetSortingData(int32_t) const
{
    return uint64_t(m_Data.sortingKey) | (uint64_t(m_Data.sortingGroup) << 32);
}

void RendererBase::SetSortingData(int32_t, uint64_t data)
{
    m_Data.sortingKey = uint32_t(data);
    m_Data.sortingGroup = uint32_t(data >> 32);
}

void RendererBase::DeleteAsIntermediate()
{
    // The object is gone after this call, so callers must not touch it again.
    QuarnDelete(this, kMemRenderer);
}

void RendererBase::ReleaseCustomPropertiesInternal()
{
    if (m_Data.customProperties != nullptr)
    {
        m_Data.customProperties->Release();
        // Cleared so that a later call, such as the destructor's after an explicit release, does
        // not release twice.
        m_Data.customProperties = nullptr;
    }
}
