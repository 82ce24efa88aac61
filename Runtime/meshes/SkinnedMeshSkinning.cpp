// The per-frame work of one skinned renderer: its skinning record, the skinned vertex
// buffer, the geometry jobs that deform into it, bone matrices from the bone
// transforms, and baking the pose into a mesh.
#include "Runtime/meshes/SkinnedMeshRenderer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/threads/Log.h"

#include <cstring>
#include <new>
#include <limits>
#include <vector>

namespace skinned_dispatch
{
// One CPU-skinned renderer's geometry job: the runner writes the mapped range into the
// leading GeometryJobData, which becomes the record's output override.
struct SkinGeometryJob
{
    // Has to stay the first member: SkinBatch passes the whole job as jobData and the mapped range
    // is written over the bytes at its start, so a field placed ahead of it would be overwritten.
    GeometryJobData output;
    SkinningData* record;
};

// Joins the mapped range to the record that SkinBatch prepared, then deforms into it.
// DeformSkinnedMeshJob may release the record, so nothing here may touch the record after that
// call.
void RunSkinGeometryJob(void* data)
{
    SkinGeometryJob* job = static_cast<SkinGeometryJob*>(data);
    SkinningData* record = job->record;
    record->outputOverride = job->output.vertexData;
    record->outputOverrideBytes = int32_t(job->output.vertexSize);
    // Everything needed from the job now sits in the record, so its block goes back before the
    // long deformation rather than after it.
    FreeWithLabel(job, kMemTempJobAlloc);
    DeformSkinnedMeshJob(record);
}

constexpr int32_t kSkinnedBufferBindVertex = 1;
// Written by the CPU on a device without compute skinning.
constexpr int32_t kSkinnedBufferUsageCPUWritten = 3;

} // namespace skinned_dispatch

// Unites the cached boxes of the bones, each moved by its matrix, without walking the vertices
// here. matrices must hold count entries. On false the two outputs must not be used: there is no
// mesh, its bone indices do not fit count, or it has fewer cached boxes than count.
bool ComputeSkinnedBoundsFromBones(Mesh* mesh, const Matrix4x4f* matrices, int32_t count, Vector3f& outMin, Vector3f& outMax)
{
    if (mesh == nullptr || (mesh->IsSkinned() && !mesh->ValidateBoneIndices(count)))
        return false;
    const dynamic_array<MinMaxAABB>& boxes = mesh->GetCachedBonesBounds();
    if (boxes.size() < size_t(count))
        return false;
    const float inf = std::numeric_limits<float>::infinity();
    // The box starts inside out so that the first real bone replaces both corners: min(inf, x) and
    // max(-inf, x) both give x.
    outMin = Vector3f(inf, inf, inf);
    outMax = Vector3f(-inf, -inf, -inf);
    for (int32_t i = 0; i < count; ++i)
    {
        const MinMaxAABB& box = boxes[size_t(i)];
        // An inside-out infinite box holds no points. Its centre would be (inf + -inf) * 0.5,
        // which is not a number, so the bone is left out before any arithmetic.
        if (box.min == Vector3f(inf, inf, inf) && box.max == Vector3f(-inf, -inf, -inf))
            continue;
        const Vector3f centre = (box.min + box.max) * 0.5f;
        const Vector3f extent = (box.max - box.min) * 0.5f;
        const Matrix4x4f& m = matrices[i];
        const Vector3f c = m.MultiplyPoint3(centre);
        // Absolute values give the axis-aligned box around the turned one without transforming
        // eight corners. With extents (1, 2, 3) and a quarter turn about z, the first row is (0,
        // -1, 0) and the second (1, 0, 0), so e becomes (2, 1, 3).
        const Vector3f e(std::abs(m.Get(0, 0)) * extent.x + std::abs(m.Get(0, 1)) * extent.y + std::abs(m.Get(0, 2)) * extent.z,
            std::abs(m.Get(1, 0)) * extent.x + std::abs(m.Get(1, 1)) * extent.y + std::abs(m.Get(1, 2)) * extent.z,
            std::abs(m.Get(2, 0)) * extent.x + std::abs(m.Get(2, 1)) * extent.y + std::abs(m.Get(2, 2)) * extent.z);
        outMin = Vector3f(std::min(outMin.x, c.x - e.x), std::min(outMin.y, c.y - e.y), std::min(outMin.z, c.z - e.z));
        outMax = Vector3f(std::max(outMax.x, c.x + e.x), std::max(outMax.y, c.y + e.y), std::max(outMax.z, c.z + e.z));
    }
    return true;
}

// Bone matrices ---------------------------------------------------------------------------

// Preparation -------------------------------------------------------------------------------

SkinningData* SkinnedMeshRenderer::PrepareSkinning(uint32_t flags)
{
    // Builds the record that a later deformation runs from; no vertex is deformed here. Null means
    // there is nothing to skin, and the failures after Create release the record first. A caller
    // that receives a record must see to its release: BakeMesh does so itself, SkinBatch leaves it
    // to the job.
    m_SkinOnRenderNode = 0;
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0 || mesh->GetVertexCount() == 0)
        return nullptr;
    const int32_t activeBlend = GetActiveBlendShapeCount();
    int32_t boneCount = int32_t(mesh->GetBindposeCount());
    bool skin = false;
    if (boneCount >= 1)
    {
        if (mesh->IsSkinned() && !mesh->ValidateBoneIndices(boneCount))
        {
            LogMessage("Bone weights do not match bones.", 0, "", __LINE__, 1, GetInstanceID());
            return nullptr;
        }
        if (mesh->IsSkinned())
        {
            // With neither bone transforms nor skeleton indices, the animator is bound first and
            // both lists are looked at again. If they are still empty, skin stays false and the
            // mesh is treated as one without bones instead of being refused.
            if (m_Bones.empty() && m_SkeletonIndices.empty())
                BindAnimator();
            skin = !m_Bones.empty() || !m_SkeletonIndices.empty();
        }
    }
    if (!skin)
        boneCount = 0;
    const BlendShapeData& shapes = mesh->GetBlendShapeData();
    // A skinned mesh takes the blend path only with active weights. An unskinned one with channels
    // but activeBlend 0 sets blend as well, yet its blendShapeCount becomes 0, so
    // DeformSkinnedMesh falls through to the plain copy.
    const bool blend = !shapes.vertices.empty() && (skin ? activeBlend > 0 : shapes.GetChannelCount() > 0);
    m_SkinnedChannelMask = mesh->GetAvailableChannels();

    // Sized by the bind poses and not by boneCount, which may just have been set to 0.
    SkinningData* record = SkinningData::Create(int32_t(mesh->GetBindposeCount()), activeBlend);
    record->boneCount = boneCount;
    record->blendShapeCount = blend ? activeBlend : 0;
    record->gpuSkinning = 0;
    record->vertexCount = int32_t(mesh->GetVertexCount());
    if (!skin)
    {
        record->influences = nullptr;
        // Create pointed this at the cached pose. Left set, it would make CopyVertices turn the
        // positions by a matrix that was not calculated here.
        record->boneMatrices = nullptr;
    }
    else
    {
        record->bonesPerVertex = GetEffectiveQuality();
        record->influences = mesh->GetBoneWeights(record->bonesPerVertex);
        if (m_Bones.empty())
        {
            // Skeleton-driven skinning needs the animation module's pose job.
            SkinningData::Release(record);
            return nullptr;
        }
        const Transform* root = GetActualRootBone();
        const Matrix4x4f rootMatrix = root != nullptr ? root->GetWorldToLocalMatrixNoScale() : Matrix4x4f();
        // The matrices go straight into the record's own block, where boneMatrices already points,
        // so success needs no further assignment.
        if (!CalculateSkinMatrices(rootMatrix, mesh->GetSharedMeshData().m_Bindposes.data(), record->GetCachedPose(), boneCount))
        {
            SkinningData::Release(record);
            return nullptr;
        }
    }
    if (blend && activeBlend > 0)
    {
        // The weights are copied, so later changes to the renderer's weights do not reach a job
        // already under way. The shapes themselves are only pointed to.
        memcpy(record->blendShapeWeights, m_BlendShapeWeights.data(), size_t(activeBlend) * sizeof(float));
        record->blendShapeData = &shapes;
    }
    const VertexData& vertices = mesh->GetVertexData();
    const StreamInfo& stream = vertices.GetStream(0);
    // Only stream 0 is deformed, and source points into the mesh's vertex data instead of copying
    // it, so that data must outlive the deformation. The strides start out equal; BakeMesh
    // replaces the destination stride with that of its target.
    record->source = vertices.GetDataPtr() + stream.offset;
    record->sourceStride = record->destinationStride = stream.stride;
    if ((flags & kPrepareNoVertexBuffer) == 0)
        EnsureSkinnedVertexBuffer();
    record->hasNormals = vertices.HasChannel(kShaderChannelNormal) ? 1 : 0;
    record->normalOffset = vertices.GetChannel(kShaderChannelNormal).offset;
    record->hasTangents = vertices.HasChannel(kShaderChannelTangent) ? 1 : 0;
    record->tangentOffset = vertices.GetChannel(kShaderChannelTangent).offset;
    if ((flags & kPrepareClothOutput) != 0)
    {
        // Cloth output lands in an array the renderer owns. Resizing may move it, so a destination
        // taken from an earlier record must not be used after this.
        m_ClothOutput.resize_uninitialized(size_t(record->destinationStride) * size_t(record->vertexCount));
        record->destination = m_ClothOutput.data();
    }
    return record;
}

// Keeps the buffer while the description stays the same: 100 vertices of 40 bytes ask for 4000
// bytes each time. A change in vertex count or stride deletes the buffer and creates another,
// which is why SkinBatch reads m_SkinnedVertexBuffer only after PrepareSkinning.
void SkinnedMeshRenderer::EnsureSkinnedVertexBuffer()
{
    GfxDevice* device = GetGfxDevice();
    if (m_CachedMesh == nullptr || device == nullptr)
        return;
    const StreamInfo& stream = m_CachedMesh->GetVertexData().GetStream(0);
    GfxBufferDesc desc;
    desc.size = m_CachedMesh->GetVertexCount() * stream.stride;
    desc.target = skinned_dispatch::kSkinnedBufferBindVertex;
    desc.usage = skinned_dispatch::kSkinnedBufferUsageCPUWritten;
    desc.stride = stream.stride;
    if (m_SkinnedVertexBuffer != nullptr && memcmp(&m_SkinnedVertexBuffer->GetDesc(), &desc, sizeof(desc)) == 0)
        return;
    if (m_SkinnedVertexBuffer != nullptr)
        device->DeleteBuffer(m_SkinnedVertexBuffer);
    m_SkinnedVertexBuffer = device->CreateBuffer(desc, nullptr);
}

// Dispatch ----------------------------------------------------------------------------------

void SkinnedMeshRenderer::SkinBatch(int32_t mode, SkinnedMeshRenderer* const* renderers, size_t count)
{
    // Issues one geometry job for each renderer whose preparation succeeds and leaves its fence in
    // m_GeometryJobHandle for later readers to wait on. The jobs are scheduled together after the
    // loop, so a renderer must not be listed twice: its second turn would wait on a fence whose
    // job has not been scheduled yet.
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || mode != 1)
        return;
    std::vector<GeometryJobRequest> requests;
    requests.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        SkinnedMeshRenderer& renderer = *renderers[i];
        // Renderers with a cloth are collected by CollectClothRenderers instead. Their handle is
        // left as it was, which SkinImmediately then reports as false.
        if (renderer.m_Cloth != nullptr)
            continue;
        SkinningData* record = renderer.PrepareSkinning(kPrepareAllowGPU);
        if (record == nullptr)
            continue;
        record->releaseAfterJob = 1;
        // A renderer has room for one handle, so the previous job has to finish before its fence
        // is replaced; afterwards nothing could wait for it.
        if (renderer.m_GeometryJobHandle != 0)
        {
            device->WaitOnGeometryJobFence(renderer.m_GeometryJobHandle);
            renderer.m_GeometryJobHandle = 0;
        }
        Mesh* mesh = renderer.m_CachedMesh;
        // The job reads the mesh data after this function has returned. The reference taken here
        // is given back by SkinningData::Release.
        record->sharedMeshData = mesh->AcquireSharedMeshData();
        renderer.m_GeometryJobHandle = device->CreateGeometryJobFence();
        auto* job = static_cast<skinned_dispatch::SkinGeometryJob*>(
            MallocWithLabel(sizeof(skinned_dispatch::SkinGeometryJob), 16, kMemTempJobAlloc));
        job->record = record;
        GeometryJobRequest request;
        request.fence = renderer.m_GeometryJobHandle;
        request.jobData = job;
        request.vertexBuffer = renderer.m_SkinnedVertexBuffer;
        request.vertexSize = renderer.m_SkinnedVertexBuffer != nullptr ? renderer.m_SkinnedVertexBuffer->GetDesc().size : 0;
        requests.push_back(request);
    }
    if (!requests.empty())
        device->ScheduleGeometryJobs(skinned_dispatch::RunSkinGeometryJob, requests.data(), int(requests.size()));
}

// Issues the job without waiting for it; AddAsRenderNode does the waiting. The old handle is
// cleared first because the return value reads the same field, and a leftover handle would pass
// for success.
bool SkinnedMeshRenderer::SkinImmediately()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    if (m_GeometryJobHandle != 0)
    {
        device->WaitOnGeometryJobFence(m_GeometryJobHandle);
        m_GeometryJobHandle = 0;
    }
    SkinnedMeshRenderer* self = this;
    SkinBatch(1, &self, 1);
    // A geometry job was issued exactly when preparation succeeded.
    return m_GeometryJobHandle != 0;
}

// Render node ---------------------------------------------------------------------------------

int32_t SkinnedMeshRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr)
        return -1;
    if ((mesh->GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged)) != 0)
        mesh->CreateGPUMesh();
    // The buffer is normally filled by the batch already. Skinning happens here only when it was
    // put off to this point or no buffer exists yet, and a failure means no node is added.
    if ((m_SkinOnRenderNode != 0 || m_SkinnedVertexBuffer == nullptr) && !SkinImmediately())
        return -1;
    if (m_GeometryJobHandle != 0)
    {
        // The job must have finished writing the vertex buffer before the node hands that buffer
        // to drawing.
        if (GfxDevice* device = GetGfxDevice())
            device->WaitOnGeometryJobFence(m_GeometryJobHandle);
        m_GeometryJobHandle = 0;
    }
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{this, lodFade, nodeIndex, nullptr});
    RenderNode& node = queue.GetNode(uint32_t(index));
    node.typeWord = mesh->GetMeshID();
    void* block = queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(MeshRenderingData));
    MeshRenderingData* data = block != nullptr ? new (block) MeshRenderingData() : nullptr;
    if (data != nullptr)
        data->Init(*mesh, nullptr, GetInstanceID(), m_SkinnedVertexBuffer, m_PreviousSkinnedVertexBuffer);
    node.customData = data;
    node.drawCallback = DrawMeshNodeCallback;
    node.cleanupCallback = ReleaseMeshNodeCallback;
    node.flags = m_SkinnedMotionVectors ? 2u : 0u;
    return index;
}

// Baking ------------------------------------------------------------------------------------

void SkinnedMeshRenderer::BakeMesh(Mesh& target)
{
    // Deforms on the calling thread, directly into the target's stream 0. Baking a mesh into
    // itself is refused because the target is resized while the source is still being read.
    Mesh* source = m_CachedMesh;
    if (source == nullptr || &target == source)
        return;
    const int32_t rootBone = m_RootBone;
    // Cleared so that the pose is not taken relative to the chosen root bone, and restored on the
    // last line. No path returns in between, and a new early return would lose the renderer's root
    // bone.
    m_RootBone = 0;
    if (SkinningData* record = PrepareSkinning(kPrepareNoVertexBuffer))
    {
        const VertexData& from = source->GetVertexData();
        uint32_t streamMasks[kMaxVertexStreams];
        from.GetStreamMasks(streamMasks);
        // PrepareSkinning has just set this mask from the source mesh, so the masks can only be
        // trimmed after that call.
        for (uint32_t& mask : streamMasks)
            mask &= m_SkinnedChannelMask;
        VertexFormatPair formats[kShaderChannelCount];
        from.GetChannelFormats(formats);
        target.MakeMeshDataUnique();
        // The baked vertices already contain the pose, so the target must not keep weights that
        // would have it skinned again.
        target.SetBoneWeights(nullptr, 0);
        target.ResizeVerticesWithLayout(from.GetVertexCount(), m_SkinnedChannelMask, m_SkinnedChannelMask, streamMasks, formats);
        VertexData& to = target.GetWritableSharedMeshData().m_VertexData;
        record->destination = to.GetDataPtr() + to.GetStream(0).offset;
        record->destinationStride = to.GetStream(0).stride;
        DeformSkinnedMesh(*record);
        // Deformation writes stream 0 alone. The other streams are copied unchanged, and only
        // where both meshes lay the stream out identically, since the copy is one run of bytes.
        for (int s = 1; s < kMaxVertexStreams; ++s)
            if (from.GetStream(s).channelMask != 0 && from.GetStream(s) == to.GetStream(s))
                memcpy(to.GetDataPtr() + to.GetStream(s).offset, from.GetDataPtr() + from.GetStream(s).offset,
                    size_t(from.GetStream(s).stride) * from.GetVertexCount());
        SkinningData::Release(record);

        const SharedMeshData& sourceData = source->GetSharedMeshData();
        SharedMeshData& targetData = target.GetWritableSharedMeshData();
        // When both meshes share one data block there is nothing to copy, and assigning the arrays
        // from their own ranges would not be valid.
        if (&sourceData != &targetData)
        {
            targetData.m_IndexFormat = sourceData.m_IndexFormat;
            targetData.m_IndexBuffer.assign(sourceData.m_IndexBuffer.begin(), sourceData.m_IndexBuffer.end());
            targetData.m_SubMeshes.assign(sourceData.m_SubMeshes.begin(), sourceData.m_SubMeshes.end());
        }
        target.SetChannelsDirty(m_SkinnedChannelMask, true);

        // Bounds from the bones, relative to the rendering transform without scale.
        const int32_t count = int32_t(source->GetBindposeCount());
        std::vector<Matrix4x4f> matrices(static_cast<size_t>(count));
        const Transform* rendering = GetTransformForRendering();
        Vector3f lo, hi;
        if (count != 0 && rendering != nullptr && CalculateBoneWorldMatrices(matrices.data(), count))
        {
            const Matrix4x4f relative = rendering->GetWorldToLocalMatrixNoScale();
            for (Matrix4x4f& m : matrices)
                m = relative * m;
            // Corners become centre and extent: lo (-1, 0, 0) and hi (3, 2, 0) give centre (1, 1,
            // 0) and extent (2, 1, 0).
            if (ComputeSkinnedBoundsFromBones(source, matrices.data(), count, lo, hi))
                target.SetBounds(AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f));
        }
    }
    m_RootBone = rootBone;
}
