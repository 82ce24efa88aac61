// The skin data of Mesh (bind poses, bone weights and their derived forms, per-bone
// bounds) and its blend shape operations.
#include "Runtime/meshes/Mesh.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/threads/Log.h"

#include <cstring>

// Replaces the bind poses with a copy of the given matrices. Their count is the number of bones
// that GetCachedBonesBounds checks the weights against and makes boxes for.
void Mesh::SetBindposes(const Matrix4x4f* matrices, uint32_t count)
{
    MakeMeshDataUnique();
    m_SharedData->m_Bindposes.assign(matrices, matrices + count);
}

// Drops what is derived from the bone weights: the per-bone boxes, the two-bone and one-bone
// arrays and the skin buffers on the device. Their getters build them again on demand.
void Mesh::ClearSkinCaches()
{
    // The caches sit in the shared record: a record that others hold is copied first so
    // that their readers never see the arrays change.
    MakeMeshDataUnique();
    m_CachedBonesAABB.Deallocate();
    m_SharedData->m_BoneWeights2.Deallocate();
    m_SharedData->m_BoneIndices1.Deallocate();
    // -1 means not scanned yet, -2 that a negative index was found, and zero or more is the
    // highest index. ValidateBoneIndices relies on these three states.
    m_MaxBoneIndex = -1;
    GfxDevice* device = GetGfxDevice();
    for (GfxBuffer*& buffer : m_SkinBuffers)
    {
        if (buffer != nullptr && device != nullptr)
            device->DeleteBuffer(buffer);
        buffer = nullptr;
    }
}

// Takes one entry per vertex, or a count of zero to remove the weights. On another count it logs,
// returns false and keeps the old weights; the caches are gone by then, but can be rebuilt from
// those weights.
bool Mesh::SetBoneWeights(const BoneWeights4* weights, uint32_t count)
{
    MakeMeshDataUnique();
    ClearSkinCaches();
    if (count == 0)
        m_SharedData->m_BoneWeights.Deallocate();
    else if (count != GetVertexCount())
    {
        LogMessage("Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.", 0, "",
            __LINE__, 1, GetInstanceID());
        return false;
    }
    else
    {
        m_SharedData->m_BoneWeights.assign(weights, weights + count);
        SetVerticesDirty(0);
    }
    ConvertUnsupportedVertexFormats();
    return true;
}

// Gives the influences in the layout asked for, or null when there are no weights or
// bonesPerVertex is not 1, 2 or 4. The four-bone form is the stored array itself; the smaller ones
// are derived once and kept until ClearSkinCaches. The pointer belongs to the record, so it must
// not be held across a change of the weights.
const void* Mesh::GetBoneWeights(int bonesPerVertex)
{
    if (m_SharedData->m_BoneWeights.empty())
        return nullptr;
    if (bonesPerVertex == 4)
        return m_SharedData->m_BoneWeights.data();
    if (bonesPerVertex != 2 && bonesPerVertex != 1)
        return nullptr;
    BoneWeights2Array& two = m_SharedData->m_BoneWeights2;
    dynamic_array<int32_t>& one = m_SharedData->m_BoneIndices1;
    if ((bonesPerVertex == 2 && two.empty()) || (bonesPerVertex == 1 && one.empty()))
        MakeMeshDataUnique();
    // Read through m_SharedData again: after MakeMeshDataUnique the two references taken above may
    // still name the record that was left behind.
    const BoneWeights4Array& weights = m_SharedData->m_BoneWeights;
    if (bonesPerVertex == 2)
    {
        BoneWeights2Array& cache = m_SharedData->m_BoneWeights2;
        if (cache.empty())
        {
            cache.resize_uninitialized(weights.size());
            for (size_t v = 0; v < weights.size(); ++v)
            {
                // The two kept weights are scaled to add up to one again. Weights 0.5, 0.3, 0.1,
                // 0.1 have a sum of 0.8 here and become 0.625 and 0.375.
                const float sum = weights[v].weight[0] + weights[v].weight[1];
                BoneWeights2& out = cache[v];
                if (sum > 0.0f)
                {
                    const float inverse = 1.0f / sum;
                    out.weight[0] = weights[v].weight[0] * inverse;
                    out.weight[1] = weights[v].weight[1] * inverse;
                }
                else
                {
                    // No weight on the first two bones: the first bone takes it all.
                    out.weight[0] = 1.0f;
                    out.weight[1] = 0.0f;
                }
                out.boneIndex[0] = weights[v].boneIndex[0];
                out.boneIndex[1] = weights[v].boneIndex[1];
            }
        }
        return cache.data();
    }
    dynamic_array<int32_t>& cache = m_SharedData->m_BoneIndices1;
    if (cache.empty())
    {
        cache.resize_uninitialized(weights.size());
        for (size_t v = 0; v < weights.size(); ++v)
            cache[v] = weights[v].boneIndex[0];
    }
    return cache.data();
}

// Tells whether the bone indices of the weights lie in 0 to boneCount - 1. The scan's result is
// kept, but boneCount is compared on each call: a highest index of 5 passes for 6 bones and fails
// for 5. Without weights the highest index counts as 0.
bool Mesh::ValidateBoneIndices(int boneCount)
{
    if (m_MaxBoneIndex == -2)
        return false;
    if (m_MaxBoneIndex >= 0)
        return m_MaxBoneIndex < boneCount;
    // Set before the scan so that the early return on a negative index leaves the failure
    // remembered; a full scan overwrites it.
    m_MaxBoneIndex = -2;
    int32_t maximum = 0;
    for (const BoneWeights4& w : m_SharedData->m_BoneWeights)
        for (int32_t index : w.boneIndex)
        {
            if (index < 0)
                return false;
            maximum = index > maximum ? index : maximum;
        }
    m_MaxBoneIndex = maximum;
    return maximum < boneCount;
}

const dynamic_array<MinMaxAABB>& Mesh::GetCachedBonesBounds()
{
    const BindposeArray& bindposes = m_SharedData->m_Bindposes;
    // One box per bind pose marks the cache as filled. This also holds for the early return below
    // on unreadable positions, which leaves default boxes.
    if (m_CachedBonesAABB.size() == bindposes.size())
        return m_CachedBonesAABB;
    if (!ValidateBoneIndices(int(bindposes.size())))
    {
        LogMessage("Bone index is not within the number of bones.", 0, "", __LINE__, 1, GetInstanceID());
        m_CachedBonesAABB.Deallocate();
        return m_CachedBonesAABB;
    }
    m_CachedBonesAABB.resize_initialized(bindposes.size(), MinMaxAABB());
    const VertexData& vertexData = m_SharedData->m_VertexData;
    const BoneWeights4Array& weights = m_SharedData->m_BoneWeights;
    const ChannelInfo& position = vertexData.GetChannel(kShaderChannelVertex);
    if (vertexData.GetDataPtr() == nullptr || position.format != kChannelFormatFloat || position.dimension < 3)
        return m_CachedBonesAABB;
    // The smaller of the two counts, so that neither the weights nor the positions are read past
    // their end.
    const uint32_t count = weights.size() < vertexData.GetVertexCount() ? uint32_t(weights.size()) : vertexData.GetVertexCount();
    const uint8_t* positions = vertexData.GetChannelPointer(kShaderChannelVertex);
    const uint32_t stride = vertexData.GetChannelStride(kShaderChannelVertex);

    // Per-vertex lowest and highest positions over every fully applied blend shape frame.
    dynamic_array<Vector3f> lowest(kMemTempAlloc);
    dynamic_array<Vector3f> highest(kMemTempAlloc);
    const bool widen = !m_Shapes.vertices.empty();
    if (widen)
    {
        lowest.resize_uninitialized(count);
        for (uint32_t v = 0; v < count; ++v)
            memcpy(&lowest[v], positions + size_t(v) * stride, sizeof(Vector3f));
        highest = lowest;
        for (const BlendShapeVertex& entry : m_Shapes.vertices)
        {
            if (entry.index >= count)
                continue;
            // Each frame moves the vertex from where it rests, not from another frame's place.
            Vector3f rest;
            memcpy(&rest, positions + size_t(entry.index) * stride, sizeof(rest));
            const Vector3f moved = rest + entry.vertex;
            lowest[entry.index] = Min(lowest[entry.index], moved);
            highest[entry.index] = Max(highest[entry.index], moved);
        }
    }
    for (uint32_t v = 0; v < count; ++v)
    {
        Vector3f p;
        memcpy(&p, positions + size_t(v) * stride, sizeof(p));
        for (int k = 0; k < 4; ++k)
        {
            // Written as a negated comparison so that a NaN weight is skipped along with zero and
            // negative ones.
            if (!(weights[v].weight[k] > 0.0f))
                continue;
            // In range without a check here: ValidateBoneIndices has passed for this number of
            // bind poses.
            const int32_t bone = weights[v].boneIndex[k];
            const Matrix4x4f& bindpose = bindposes[bone];
            if (widen)
            {
                m_CachedBonesAABB[bone].Encapsulate(bindpose.MultiplyPoint3(lowest[v]));
                m_CachedBonesAABB[bone].Encapsulate(bindpose.MultiplyPoint3(highest[v]));
            }
            else
                m_CachedBonesAABB[bone].Encapsulate(bindpose.MultiplyPoint3(p));
        }
    }
    return m_CachedBonesAABB;
}

// Returns null on success, else the error text from AddFrame. The streams are laid out again just
// when the first shape arrives, which is why hadShapes is read before the frame is added.
const char* Mesh::AddBlendShapeFrame(const char* name, float weight, const Vector3f* positions, const Vector3f* normals,
    const Vector3f* tangents, uint32_t count)
{
    const bool hadShapes = !m_Shapes.IsEmpty();
    const char* error = m_Shapes.AddFrame(name, weight, positions, normals, tangents, count, GetVertexCount());
    if (error == nullptr && !hadShapes)
        ApplyStreamsLayout();
    return error;
}

void Mesh::SetBlendShapeData(const BlendShapeData& shapes)
{
    MakeMeshDataUnique();
    if (&shapes == &m_Shapes)
    {
        NotifyUsers(kOnDidModifyMesh);
        return;
    }
    const bool hadShapes = !m_Shapes.IsEmpty();
    m_Shapes.vertices = shapes.vertices;
    m_Shapes.shapes = shapes.shapes;
    m_Shapes.channels = shapes.channels;
    m_Shapes.fullWeights = shapes.fullWeights;
    // Meshes with shapes keep the fixed split of streams that shape application reads.
    if (hadShapes != !m_Shapes.IsEmpty())
        ApplyStreamsLayout();
    NotifyUsers(kOnDidModifyMesh);
}

void Mesh::ClearBlendShapes()
{
    // Cleared before the layout call, so that the streams are laid out for a mesh without shapes.
    m_Shapes.Clear();
    ApplyStreamsLayout();
}
