/*
 * Manages the life of a reference-counted block of mesh geometry: it is created or cloned with one
 * reference and destroyed by the Release that drops the last. Two memory labels are in play, one
 * for the record itself and one for the vertex data and submeshes, and a clone takes over both
 * from its source.
 */
#include "Runtime/meshes/SharedMeshData.h"

#include "Runtime/memory/Allocation.h"

#include <new>

SharedMeshData::SharedMeshData(MemoryLabel recordLabel, MemoryLabel ownerLabel)
    : m_MemLabel(recordLabel)
    , m_SubMeshes(ownerLabel)
{
    m_VertexData.SetOwnerLabel(ownerLabel);
}

SharedMeshData::~SharedMeshData()
{
    m_BoneIndices1.Deallocate();
    m_BoneWeights2.Deallocate();
    m_BoneWeights.Deallocate();
    m_Bindposes.Deallocate();
    m_SubMeshes.Deallocate();
    m_IndexBuffer.Deallocate();
    m_VertexData.Deallocate();
}

SharedMeshData* SharedMeshData::Create(MemoryLabel label, MemoryLabel recordLabel)
{
    if (recordLabel < 0)
        recordLabel = label;
    void* memory = NewWithLabel(sizeof(SharedMeshData), recordLabel, 16, __FILE__, __LINE__);
    SharedMeshData* data = new (memory) SharedMeshData(recordLabel, label);
    data->m_SubMeshes.resize_initialized(1);
    return data;
}

SharedMeshData* SharedMeshData::Clone(const SharedMeshData& source)
{
    void* memory = NewWithLabel(sizeof(SharedMeshData), source.m_MemLabel, 16, __FILE__, __LINE__);
    SharedMeshData* data = new (memory) SharedMeshData(source.m_MemLabel, source.m_VertexData.GetOwnerLabel());
    // Copies all the channels the source has, under the source's owner label. The reference count
    // is not copied, so the clone starts at its own count of 1.
    data->m_VertexData.CloneChannels(source.m_VertexData, source.m_VertexData.GetChannelMask(), source.m_VertexData.GetOwnerLabel());
    data->m_IndexBuffer = source.m_IndexBuffer;
    data->m_SubMeshes = source.m_SubMeshes;
    data->m_Bindposes = source.m_Bindposes;
    data->m_BoneWeights = source.m_BoneWeights;
    data->m_BoneWeights2 = source.m_BoneWeights2;
    data->m_BoneIndices1 = source.m_BoneIndices1;
    data->m_IndexFormat = source.m_IndexFormat;
    return data;
}

void SharedMeshData::Release() const
{
    // fetch_sub returns the count before the drop, so 1 means this was the last reference.
    // Acquire-release ordering makes the other threads' earlier use of the record happen before
    // its destruction.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    SharedMeshData* self = const_cast<SharedMeshData*>(this);
    // The label lives inside the record, so it must be read before the destructor runs.
    const MemoryLabel label = m_MemLabel;
    self->~SharedMeshData();
    FreeWithLabel(self, label);
}

bool SharedMeshData::ChannelFormatsMatch(uint32_t channels, const VertexFormatPair* formats) const
{
    // Mask bits outside this channel range are ignored, and an empty mask matches.
    for (int channel = kShaderChannelColor; channel <= kShaderChannelTexCoord3; ++channel)
    {
        if ((channels & (1u << channel)) == 0)
            continue;
        const ChannelInfo& info = m_VertexData.GetChannel(channel);
        if (info.format != formats[channel].format || info.dimension != formats[channel].dimension)
            return false;
    }
    return true;
}
