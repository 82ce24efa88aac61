// The skinning record's life and the deformation steps around the kernels: blend
// shapes into a temporary copy, the plain copy of records that do not skin, and the
// job form with its output override and release.
#include "Runtime/meshes/SkinningData.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/BlendShapeData.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>
#include <new>

// Create aligns the block to 64 bytes and puts the pose behind the record. A new field that breaks
// the multiple would move the matrices off their boundary.
static_assert(sizeof(SkinningData) % 64 == 0, "the cached pose starts on a 64-byte boundary");

namespace
{
// What the device reads of a record it was handed.
const GfxSkinningRecordAccess s_SkinningRecordAccess = {
    [](const SkinningData* record) { return record->boneCount; },
    [](SkinningData* record) -> const void* {
        // A job may still be writing the matrices, so the device gets the pointer only once that
        // job has finished.
        if (!record->dependency.IsEmpty())
            WaitForJobs(record->dependency);
        return record->boneMatrices;
    },
    [](SkinningData* record) { SkinningData::Release(record); },
};
}

// Allocates the record, its matrices and its blend weights as one block, so one free returns them
// all. Two bones and three shapes take the record, two matrices and 12 bytes of floats. Negative
// or zero bone counts still get one matrix, so boneMatrices[0] exists. The weights are not filled
// here; PrepareSkinning copies them in.
SkinningData* SkinningData::Create(int32_t boneCount, int32_t blendShapeCount)
{
    // The device is told how to read and give back records before the first exists.
    static const bool s_DeviceToldOfRecords = (SetGfxSkinningRecordAccess(&s_SkinningRecordAccess), true);
    (void)s_DeviceToldOfRecords;
    const int32_t poseCount = std::max(boneCount, 1);
    const int32_t weightCount = std::max(blendShapeCount, 0);
    const size_t bytes = sizeof(SkinningData) + size_t(poseCount) * sizeof(Matrix4x4f) + size_t(weightCount) * sizeof(float);
    void* memory = MallocWithLabel(bytes, 64, kMemTempJobAlloc);
    SkinningData* record = new (memory) SkinningData(poseCount);
    record->releaseAfterJob = 1;
    record->boneMatrices = record->GetCachedPose();
    if (weightCount != 0)
        record->blendShapeWeights = reinterpret_cast<float*>(record->GetCachedPose() + poseCount);
    if ((reinterpret_cast<uintptr_t>(record->GetCachedPose()) & 63) != 0)
        LogMessage("cachedPose should be 64-byte aligned", 0, "", __LINE__, 1);
    return record;
}

// Gives up one reference, and only the last one tears the record down. Null is ignored. The
// acquire-release decrement makes what other threads wrote before their release visible to the
// thread that frees.
void SkinningData::Release(SkinningData* record)
{
    if (record == nullptr)
        return;
    if (record->referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The wait comes before anything is given back, because the jobs it covers may still be using
    // the record or the mesh data.
    if (!record->dependency.IsEmpty())
        WaitForJobs(record->dependency);
    if (record->sharedMeshData != nullptr)
        record->sharedMeshData->Release();
    // The record was built by placement new in labelled memory, so the destructor is called by
    // hand and the block is freed under the label Create used.
    record->~SkinningData();
    FreeWithLabel(record, kMemTempJobAlloc);
}

namespace skinning_blend
{
// Touches three floats only, so a fourth tangent component keeps its value.
inline void AddScaled(uint8_t* at, const Vector3f& delta, float factor)
{
    float* v = reinterpret_cast<float*>(at);
    v[0] += delta.x * factor;
    v[1] += delta.y * factor;
    v[2] += delta.z * factor;
}

// Calls apply(frame, factor) for the frames that weight w selects in channel c, with
// the factor rules of both blend forms: factors at or below the threshold are skipped,
// the others clamped to 1.
template<class Apply>
void ForEachAppliedFrame(const BlendShapeData& data, int channel, float w, Apply&& apply)
{
    // Written as a negated comparison so that a weight that is not a number is rejected too.
    if (!(w > kBlendShapeWeightEpsilon))
        return;
    const MeshBlendShapeChannel& info = data.channels[channel];
    const int32_t first = info.frameIndex;
    const int32_t count = info.frameCount;
    if (count <= 0)
        return;
    const float* fullWeights = data.fullWeights.data() + first;
    auto applyFactor = [&](int32_t frame, float factor) {
        if (!(factor > kBlendShapeWeightEpsilon))
            return;
        apply(data.shapes[frame], std::min(factor, 1.0f));
    };
    // Below the first frame the shape fades in from the base mesh: with full weights 50 and 100, w
    // = 25 applies the first frame by 0.5. A single frame also comes here, and applyFactor holds
    // it at 1 for larger weights.
    if (w < fullWeights[0] || count == 1)
    {
        applyFactor(first, w / fullWeights[0]);
        return;
    }
    int32_t j = 0;
    while (j < count - 1 && w > fullWeights[j + 1])
        ++j;
    // Past the last frame's full weight there is no frame to blend towards: the last
    // frame applies whole.
    if (j == count - 1)
    {
        applyFactor(first + j, 1.0f);
        return;
    }
    // Between two frames both are applied with factors that add up to 1. With full weights 50 and
    // 100, w = 75 gives t = 0.5 and half of each; w = 100 gives t = 1, and the first frame's
    // factor of 0 is skipped.
    const float t = (w - fullWeights[j]) / (fullWeights[j + 1] - fullWeights[j]);
    applyFactor(first + j, 1.0f - t);
    applyFactor(first + j + 1, t);
}
} // namespace skinning_blend

// Writes the whole source stream to target and adds the deltas there, leaving the mesh's vertices
// untouched. target needs sourceStride * vertexCount bytes. Deltas from several channels add up on
// the same vertex.
void ApplyBlendShapes(const SkinningData& record, uint8_t* target)
{
    const size_t stride = size_t(record.sourceStride);
    memcpy(target, record.source, stride * size_t(record.vertexCount));
    if (record.blendShapeData == nullptr)
        return;
    const BlendShapeData& data = *record.blendShapeData;
    // The record can carry more or fewer weights than the mesh has channels; the smaller count
    // keeps both arrays in range.
    const int channelCount = std::min(record.blendShapeCount, data.GetChannelCount());
    const bool normals = record.hasNormals != 0;
    const bool tangents = normals && record.hasTangents != 0;
    const size_t normalOffset = size_t(record.normalOffset);
    const size_t tangentOffset = size_t(record.tangentOffset);
    for (int channel = 0; channel < channelCount; ++channel)
    {
        skinning_blend::ForEachAppliedFrame(data, channel, record.blendShapeWeights[channel],
            [&](const MeshBlendShape& frame, float factor) {
                const BlendShapeVertex* vertex = data.vertices.data() + frame.firstVertex;
                const BlendShapeVertex* end = vertex + frame.vertexCount;
                const bool frameNormals = normals && frame.hasNormals;
                const bool frameTangents = tangents && frame.hasNormals && frame.hasTangents;
                for (; vertex != end; ++vertex)
                {
                    uint8_t* v = target + size_t(vertex->index) * stride;
                    skinning_blend::AddScaled(v, vertex->vertex, factor);
                    if (frameNormals)
                        skinning_blend::AddScaled(v + normalOffset, vertex->normal, factor);
                    if (frameTangents)
                        skinning_blend::AddScaled(v + tangentOffset, vertex->tangent, factor);
                }
            });
    }
}

// The same blending for four vertices, added to values the caller has already loaded. The arrays
// hold x, y and z in groups of four, so vertex 2 uses elements 2, 6 and 10. Tangents are not
// handled, and without shape data the arrays stay as they are.
void ApplyBlendShapesToVertexQuad(const SkinningData& record, const uint32_t vertexIndices[4], float positions[12],
    float normals[12])
{
    if (record.blendShapeData == nullptr)
        return;
    const BlendShapeData& data = *record.blendShapeData;
    const int channelCount = std::min(record.blendShapeCount, data.GetChannelCount());
    for (int channel = 0; channel < channelCount; ++channel)
    {
        skinning_blend::ForEachAppliedFrame(data, channel, record.blendShapeWeights[channel],
            [&](const MeshBlendShape& frame, float factor) {
                const BlendShapeVertex* run = data.vertices.data() + frame.firstVertex;
                const BlendShapeVertex* runEnd = run + frame.vertexCount;
                const bool frameNormals = record.hasNormals != 0 && frame.hasNormals;
                for (int k = 0; k < 4; ++k)
                {
                    // The binary search needs each frame's vertices in ascending index order. A
                    // vertex the frame does not move is simply absent and gets no delta.
                    const BlendShapeVertex* found = std::lower_bound(run, runEnd, vertexIndices[k],
                        [](const BlendShapeVertex& v, uint32_t index) { return v.index < index; });
                    if (found == runEnd || found->index != vertexIndices[k])
                        continue;
                    positions[k] += found->vertex.x * factor;
                    positions[4 + k] += found->vertex.y * factor;
                    positions[8 + k] += found->vertex.z * factor;
                    if (frameNormals)
                    {
                        normals[k] += found->normal.x * factor;
                        normals[4 + k] += found->normal.y * factor;
                        normals[8 + k] += found->normal.z * factor;
                    }
                }
            });
    }
}

namespace skinning_copy
{
// No bones and no blend shapes: a byte copy, with the positions turned by the first
// matrix's 3x3 part when the record carries one (the cloth hand-off).
void CopyVertices(const SkinningData& record)
{
    const size_t sourceStride = size_t(record.sourceStride);
    const size_t destinationStride = size_t(record.destinationStride);
    const size_t count = size_t(record.vertexCount);
    // With different strides, each vertex is cut to the shorter one: from 32 to 24 bytes, the last
    // 8 are dropped.
    if (sourceStride == destinationStride)
        memcpy(record.destination, record.source, sourceStride * count);
    else
        for (size_t i = 0; i < count; ++i)
            memcpy(record.destination + i * destinationStride, record.source + i * sourceStride,
                std::min(sourceStride, destinationStride));
    if (record.boneMatrices == nullptr)
        return;
    const float* m = record.boneMatrices[0].GetPtr();
    for (size_t i = 0; i < count; ++i)
    {
        float p[3];
        memcpy(p, record.source + i * sourceStride, sizeof(p));
        // Column-major, without elements 12 to 14, so the positions are turned but not moved.
        // Normals and tangents stay as copied.
        const float out[3] = {m[0] * p[0] + m[4] * p[1] + m[8] * p[2], m[1] * p[0] + m[5] * p[1] + m[9] * p[2],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2]};
        memcpy(record.destination + i * destinationStride, out, sizeof(out));
    }
}
} // namespace skinning_copy

// Blend shapes come before bones, since their deltas belong to the unposed mesh. The wait comes
// first because the pose may still be in the making, and a record without a destination is left
// undeformed.
void DeformSkinnedMesh(SkinningData& record)
{
    if (!record.dependency.IsEmpty())
        WaitForJobs(record.dependency);
    if (record.destination == nullptr)
        return;
    const bool skin = record.boneCount != 0;
    const bool blend = record.blendShapeCount != 0;
    if (!skin && !blend)
    {
        skinning_copy::CopyVertices(record);
        return;
    }
    if (!blend)
    {
        SkinVertices(record);
        return;
    }
    const size_t bytes = size_t(record.sourceStride) * size_t(record.vertexCount);
    // At least one byte is requested, so an empty mesh does not ask the allocator for zero.
    uint8_t* blended = static_cast<uint8_t*>(MallocWithLabel(std::max<size_t>(bytes, 1), 16, kMemTempAlloc));
    ApplyBlendShapes(record, blended);
    if (skin)
    {
        const uint8_t* original = record.source;
        // SkinVertices reads from source, so the blended copy stands in for the mesh during the
        // call. The pointer is put back before the copy is freed, or the record would be left
        // pointing at freed memory.
        record.source = blended;
        SkinVertices(record);
        record.source = original;
    }
    else
        memcpy(record.destination, blended, bytes);
    FreeWithLabel(blended, kMemTempAlloc);
}

// An override takes precedence over the destination already set. The release also happens when
// nothing was deformed, and it may free the record, so it has to stay the last use.
void DeformSkinnedMeshJob(void* userData)
{
    SkinningData& record = *static_cast<SkinningData*>(userData);
    if (record.outputOverride != nullptr)
        record.destination = static_cast<uint8_t*>(record.outputOverride);
    DeformSkinnedMesh(record);
    if (record.releaseAfterJob != 0)
        SkinningData::Release(&record);
}
