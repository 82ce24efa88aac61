// The per-frame work of one skinned renderer: its skinning record, the skinned vertex
// buffer, the geometry jobs that deform into it, bone matrices from the bone
// transforms, and baking the pose into a mesh.
#include "Runtime/renderers/SkinnedMeshRenderer.h"

#include "Runtime/GfxDevice/BoneMatrixBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/renderers/ClothModuleInterface.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/renderers/SkinnedMeshRendererManager.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <limits>

namespace skinned_dispatch
{
// One CPU-skinned renderer's geometry job: the runner writes the mapped range into the
// leading GeometryJobData, which becomes the record's output override.
struct SkinGeometryJob
{
    // Must stay the first member: request.jobData points at the whole job, and the runner sees
    // only a GeometryJobData at that address.
    GeometryJobData output;
    SkinningData* record;
};

// Runs on a geometry job once the device has mapped the vertex buffer. It moves the mapped pointer
// and size from the job into the record, so that the deformation writes straight into the buffer
// instead of into record->destination.
void RunSkinGeometryJob(void* data)
{
    SkinGeometryJob* job = static_cast<SkinGeometryJob*>(data);
    SkinningData* record = job->record;
    record->outputOverride = job->output.vertexData;
    record->outputOverrideBytes = int32_t(job->output.vertexSize);
    // The record now holds all that the job carried, so the job can go before the deformation
    // starts. The label must match the allocation in DispatchSkinning.
    FreeWithLabel(job, kMemTempJobAlloc);
    DeformSkinnedMeshJob(record);
}

// Plain vertex buffer: the target for each case but compute skinning.
constexpr int32_t kSkinnedBufferBindVertex = 1;
// Vertex and raw: written by compute skinning.
constexpr int32_t kSkinnedBufferBindVertexRaw = 5;
// Update modes: written by compute skinning; by the GPU or the CPU on a device that
// can compute-skin (1, or 2 where the GL family allows it); by the CPU on a device that
// cannot.
constexpr int32_t kSkinnedBufferUsageComputeWritten = 0;
constexpr int32_t kSkinnedBufferUsageDynamic = 1;
constexpr int32_t kSkinnedBufferUsageStreamed = 2;
constexpr int32_t kSkinnedBufferUsageCPUWritten = 3;

} // namespace skinned_dispatch

// Unites the per-bone boxes after moving box i by matrices[i], so the result is in whatever space
// the matrices lead to. The outputs are written only once the checks have passed; on false the
// caller must not read them.
bool SkinnedMeshRenderer::ComputeBoundsFromBones(const Matrix4x4f* matrices, int32_t count, Vector3f& outMin, Vector3f& outMax) const
{
    // The mesh caches its per-bone boxes on first use.
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || (mesh->IsSkinned() && !mesh->ValidateBoneIndices(count)))
        return false;
    const dynamic_array<MinMaxAABB>& boxes = mesh->GetCachedBonesBounds();
    // The loop reads one box per matrix, so fewer boxes than matrices would run past the end.
    if (boxes.size() < size_t(count))
        return false;
    const float inf = std::numeric_limits<float>::infinity();
    // Starting inverted lets the first real box replace both corners without a special case.
    outMin = Vector3f(inf, inf, inf);
    outMax = Vector3f(-inf, -inf, -inf);
    for (int32_t i = 0; i < count; ++i)
    {
        const MinMaxAABB& box = boxes[size_t(i)];
        // An inverted infinite box is an empty one. Its centre would be inf + -inf, a NaN, which
        // would spoil the union, so the bone is skipped.
        if (box.min == Vector3f(inf, inf, inf) && box.max == Vector3f(-inf, -inf, -inf))
            continue;
        const Vector3f centre = (box.min + box.max) * 0.5f;
        const Vector3f extent = (box.max - box.min) * 0.5f;
        const Matrix4x4f& m = matrices[i];
        const Vector3f c = m.MultiplyPoint3(centre);
        // Half size of the axis-aligned box around the rotated box: each row's absolute values
        // weight the old extents. With a 90 degree turn about z, the rows are (0,-1,0), (1,0,0),
        // (0,0,1), and an extent of (1,2,3) becomes (2,1,3). Without the absolute values, negative
        // entries would shrink the box.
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

namespace skinned_dispatch
{
// The root bone's pose of this frame as the cloth reads it (main thread only).
struct RootPoseSnapshot
{
    // Handed to CalculateSkinMatrices as the root matrix. It leaves the root's scale out, so the
    // skinned positions keep it.
    Matrix4x4f worldToLocalNoScale;
    // The root's world scale with its rotation taken out (shear kept).
    Matrix3x3f scaleMatrix;
    Quaternionf rotation;
    Vector3f lossyScale;
    Vector3f position;
};

// The cloth's frame sits at the root's position and rotation (the renderer draws the
// cloth there), so what reaches the cloth keeps only the root's world scale.
Matrix3x3f WorldScaleMatrix(const Transform& transform)
{
    // The rotation is passed in so that the hierarchy can take it out of the world matrix and
    // leave scale and shear.
    return transform.GetHierarchy()->GetWorldScaleMatrix(transform.GetHierarchyIndex(), transform.GetRotation());
}
} // namespace skinned_dispatch

// Builds the record that describes one deformation: matrices, weights, source stream and, for the
// CPU, the layout of normals and tangents. It deforms nothing itself. A non-null result carries
// one reference that the caller must release or pass on. Null means there is nothing to skin or
// the pose could not be built. With a batch, pose jobs are only queued, and the caller has to kick
// it.
SkinningData* SkinnedMeshRenderer::PrepareSkinning(uint32_t flags, JobBatchDispatcher* batch)
{
    // Cleared before any early return. AddAsRenderNode skins at once while this is set, so one
    // preparation, even a failed one, settles the request.
    m_SkinOnRenderNode = 0;
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0 || mesh->GetVertexCount() == 0)
        return nullptr;
    const int32_t activeBlend = GetActiveBlendShapeCount();
    // One bone per bind pose. It drops to zero below when the mesh ends up not being skinned.
    int32_t boneCount = int32_t(mesh->GetBindposeCount());
    bool skin = false;
    if (boneCount >= 1)
    {
        // Indices beyond the bind poses would make the deformation read matrices that do not
        // exist, so the renderer is given up for this frame.
        if (mesh->IsSkinned() && !mesh->ValidateBoneIndices(boneCount))
        {
            LogMessage("Bone weights do not match bones.", 0, "", __LINE__, 1, GetInstanceID());
            return nullptr;
        }
        if (mesh->IsSkinned())
        {
            // With neither bone list filled, the Animator is bound on first need. If both are
            // still empty afterwards, the mesh goes through as unskinned instead of failing.
            if (m_Bones.empty() && m_SkeletonIndices.empty())
                BindAnimator();
            skin = !m_Bones.empty() || !m_SkeletonIndices.empty();
        }
    }
    if (!skin)
        boneCount = 0;
    const BlendShapeData& shapes = mesh->GetBlendShapeData();
    // A skinned mesh counts as blended only with active weights, while an unskinned one counts as
    // soon as it has channels. Unskinned with 3 channels and no active weight gives blend = true
    // with a blendShapeCount of 0, and the weight copy further down is skipped.
    const bool blend = !shapes.vertices.empty() && (skin ? activeBlend > 0 : shapes.GetChannelCount() > 0);
    // Blend shapes are applied on the CPU only, so one active shape takes a skinned renderer off
    // the GPU path for the frame. The caller must also allow the GPU: cloth and baking do not,
    // because they need the vertices in memory.
    const bool gpu = !blend && skin && (flags & kPrepareAllowGPU) != 0 && UsesGPUSkinning();
    m_SkinnedChannelMask = mesh->GetAvailableChannels();

    // A record kept by the cloth's pose preparation already holds this frame's matrices.
    const bool kept = m_KeptSkinningData != nullptr && m_KeptSkinningDataValid != 0;
    SkinningData* record = nullptr;
    if (kept)
    {
        record = m_KeptSkinningData;
        // The caller releases what it gets, whereas the kept reference belongs to
        // ReleaseClothPose. The extra reference lets both happen in either order.
        record->AddRef();
    }
    else
        record = SkinningData::Create(int32_t(mesh->GetBindposeCount()), activeBlend);
    // These fields are set for a kept record too, since PrepareClothPose fills in nothing but the
    // matrices.
    record->boneCount = boneCount;
    record->blendShapeCount = blend ? activeBlend : 0;
    record->gpuSkinning = gpu ? 1 : 0;
    record->vertexCount = int32_t(mesh->GetVertexCount());
    if (!skin)
    {
        // Without influences there is no bone to weight by, and the vertices are copied with blend
        // shapes at most.
        record->influences = nullptr;
        record->boneMatrices = nullptr;
        if (m_Cloth != nullptr)
        {
            // The plain copy scales the positions into the cloth's frame.
            record->boneMatrices = record->GetCachedPose();
            const auto* snapshot = static_cast<const skinned_dispatch::RootPoseSnapshot*>(m_RootPoseSnapshot);
            const Transform* root = GetActualRootBone();
            Matrix3x3f scaleMatrix;
            // The snapshot wins over the live transform, so that the scale matches the pose the
            // cloth was prepared with even if the root has moved since.
            if (snapshot != nullptr)
                scaleMatrix = snapshot->scaleMatrix;
            else if (root != nullptr)
                scaleMatrix = skinned_dispatch::WorldScaleMatrix(*root);
            // A single matrix, applied to the whole mesh instead of one per bone.
            record->boneMatrices[0] = Matrix4x4f(scaleMatrix);
        }
    }
    else
    {
        // The quality sets how many influences a vertex uses. The weights must be fetched for that
        // same number, as the deformation reads them by it.
        record->bonesPerVertex = GetEffectiveQuality();
        record->influences = mesh->GetBoneWeights(record->bonesPerVertex);
        record->boneMatrices = record->GetCachedPose();
        if (m_Bones.empty())
        {
            // Skeleton-driven: the animation module's pose job fills the matrices after
            // the Animator's own pose work, and the deformation waits for it.
            SkeletonPoseJob* job = CreateSkeletonPoseJob(*this, record->GetCachedPose(), boneCount, SkeletonPoseMatrices::kSkin);
            // No pose job means no matrices, so the record is given back rather than deformed with
            // unset ones.
            if (job == nullptr)
            {
                SkinningData::Release(record);
                return nullptr;
            }
            AnimationModuleInterface* animation = GetAnimationModule();
            JobWaitHandle* animatorFence = animation != nullptr ? animation->GetAnimatorPoseFence(*m_BoundAnimator) : nullptr;
            const JobWaitHandle after = animatorFence != nullptr ? *animatorFence : JobWaitHandle();
            // The fence is about to be reused. Waiting first keeps an earlier pose job of this
            // renderer from being lost track of while it still runs.
            if (!m_SkinMatrixFence.IsEmpty())
                WaitForJobs(m_SkinMatrixFence);
            // Batched jobs do not start until the caller kicks the batch; without a batch the job
            // is scheduled at once.
            if (batch != nullptr)
                batch->ScheduleJob(m_SkinMatrixFence, SkeletonPoseJobFunction, job, after);
            else
                ScheduleJobAfter(m_SkinMatrixFence, SkeletonPoseJobFunction, job, after);
            // The Animator's fence now ends with this job. Another renderer bound to the same
            // Animator therefore queues behind it, and work that waits for the pose also waits for
            // this reader.
            if (animatorFence != nullptr)
                *animatorFence = m_SkinMatrixFence;
            // The deformation may be scheduled before the matrices exist, and this is what holds
            // it back.
            record->dependency = m_SkinMatrixFence;
        }
        else if (!kept)
        {
            const Transform* root = GetActualRootBone();
            // Explicit bones are read here and now on the calling thread, so this path needs no
            // fence. Leaving the root's scale out matches what PrepareClothPose does for a kept
            // record.
            const Matrix4x4f rootMatrix = root != nullptr ? root->GetWorldToLocalMatrixNoScale() : Matrix4x4f();
            if (!SkinnedMeshRendererManager::CalculateSkinMatrices(*this, rootMatrix, mesh->GetSharedMeshData().m_Bindposes.data(),
                    record->GetCachedPose(), boneCount))
            {
                SkinningData::Release(record);
                return nullptr;
            }
        }
    }
    if (blend && activeBlend > 0)
    {
        // The weights are copied, so later changes on the renderer do not reach a running job. The
        // shape data is only pointed at and has to outlive the deformation.
        memcpy(record->blendShapeWeights, m_BlendShapeWeights.data(), size_t(activeBlend) * sizeof(float));
        record->blendShapeData = &shapes;
    }
    const VertexData& vertices = mesh->GetVertexData();
    const StreamInfo& stream = vertices.GetStream(0);
    // Only stream 0 is deformed, and the output keeps its stride. Data in other streams is not
    // touched here, which is why BakeMesh copies those by itself.
    record->source = vertices.GetDataPtr() + stream.offset;
    record->sourceStride = record->destinationStride = stream.stride;
    // Cloth and baking write to memory of their own and ask for no vertex buffer.
    if ((flags & kPrepareNoVertexBuffer) == 0)
        EnsureSkinnedVertexBuffer(gpu);
    // Byte offsets inside one vertex, needed only by the CPU deformation.
    if (!gpu)
    {
        record->hasNormals = vertices.HasChannel(kShaderChannelNormal) ? 1 : 0;
        record->normalOffset = vertices.GetChannel(kShaderChannelNormal).offset;
        record->hasTangents = vertices.HasChannel(kShaderChannelTangent) ? 1 : 0;
        record->tangentOffset = vertices.GetChannel(kShaderChannelTangent).offset;
        if ((flags & kPrepareClothOutput) != 0)
        {
            // Sized for the whole stream: 1000 vertices of 40 bytes take 40000 bytes. The resize
            // can move the storage, and record->destination points into it, so the array must not
            // be resized again until the deformation and the cloth are done with it.
            m_ClothOutput.resize_uninitialized(size_t(record->destinationStride) * size_t(record->vertexCount));
            record->destination = m_ClothOutput.data();
        }
    }
    return record;
}

// Adds the weight buffer that GPU skinning reads. It is looked up after PrepareSkinning because it
// depends on the bonesPerVertex chosen there.
SkinningData* SkinnedMeshRenderer::PrepareSkinningForRender(uint32_t flags, JobBatchDispatcher* batch)
{
    SkinningData* record = PrepareSkinning(flags, batch);
    if (record != nullptr && record->gpuSkinning != 0)
        record->gpuSource = m_CachedMesh->GetSkinBuffer(record->bonesPerVertex);
    return record;
}

bool SkinnedMeshRenderer::UsesGPUSkinning() const
{
    // Cloth reads the deformed vertices in memory, so a renderer with cloth stays on the CPU. The
    // two state objects come from CreateDeviceSkinningState; with neither of them the device has
    // nothing to skin with.
    if (m_Cloth != nullptr || (m_GPUSkinningInfo == nullptr && m_ComputeSkinningState == nullptr))
        return false;
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr || !settings->gpuSkinning || !GetGraphicsCaps().hasGPUSkinning)
        return false;
    // The compute form needs the built-in skinning shader; without it the renderer
    // skins on the CPU rather than drawing a buffer nothing wrote.
    return m_GPUSkinningInfo != nullptr || ResolveGfxSkinningShader();
}

// Makes the output buffer fit the mesh and the way it will be written this frame. A buffer with
// the same description is kept, so calling this each frame is cheap. A renderer that switches
// between GPU and CPU skinning can get a new buffer, because target or usage changes.
void SkinnedMeshRenderer::EnsureSkinnedVertexBuffer(bool gpu)
{
    GfxDevice* device = GetGfxDevice();
    if (m_CachedMesh == nullptr || device == nullptr)
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool compute = caps.CanSkinWithCompute();
    const StreamInfo& stream = m_CachedMesh->GetVertexData().GetStream(0);
    GfxBufferDesc desc;
    desc.size = m_CachedMesh->GetVertexCount() * stream.stride;
    // Only compute writes need the raw binding; GPU skinning without compute and CPU skinning use
    // a plain vertex buffer.
    desc.target = gpu && compute ? skinned_dispatch::kSkinnedBufferBindVertexRaw : skinned_dispatch::kSkinnedBufferBindVertex;
    if (gpu && compute)
        desc.usage = skinned_dispatch::kSkinnedBufferUsageComputeWritten;
    else if (!gpu && !compute)
        desc.usage = skinned_dispatch::kSkinnedBufferUsageCPUWritten;
    else
    {
        const GfxRendererId id = device->GetRenderer();
        const bool glFamily = id == kGfxRendererOpenGLES20 || id == kGfxRendererOpenGLES3x || id == kGfxRendererOpenGLCore;
        desc.usage = glFamily && caps.allowsBufferUpdateMode2 ? skinned_dispatch::kSkinnedBufferUsageStreamed
                                                              : skinned_dispatch::kSkinnedBufferUsageDynamic;
    }
    desc.stride = stream.stride;
    // A raw buffer keeps the compute buffer id it already has.
    if (m_SkinnedVertexBuffer != nullptr)
    {
        // The new description still has an id of 0, so the current one is compared with its id
        // cleared. Otherwise a raw buffer would differ every time and be rebuilt on each call.
        GfxBufferDesc current = m_SkinnedVertexBuffer->GetDesc();
        const uint32_t currentID = current.computeBufferID;
        current.computeBufferID = 0;
        if (memcmp(&current, &desc, sizeof(desc)) == 0)
            return;
        if (desc.target == skinned_dispatch::kSkinnedBufferBindVertexRaw)
            desc.computeBufferID = currentID;
        device->DeleteBuffer(m_SkinnedVertexBuffer);
    }
    // An id is made only when there is none to carry over: for a first raw buffer, or after a
    // plain one.
    if (desc.target == skinned_dispatch::kSkinnedBufferBindVertexRaw && desc.computeBufferID == 0)
        if (GfxDevice* real = GetRealGfxDevice())
            desc.computeBufferID = real->CreateComputeBufferID();
    m_SkinnedVertexBuffer = device->CreateBuffer(desc, nullptr);
}

// Creates only what is absent, so repeated calls are harmless. Both objects can exist together;
// DispatchSkinning then takes the compute path because the bone-matrix buffer is not null.
void SkinnedMeshRenderer::CreateDeviceSkinningState()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    if (m_GPUSkinningInfo == nullptr)
        m_GPUSkinningInfo = device->CreateGPUSkinningInfo();
    if (m_ComputeSkinningState == nullptr && GetGraphicsCaps().CanSkinWithCompute())
    {
        // Raw memory and placement new, so DeleteDeviceSkinningState has to call the destructor
        // and free with this same label.
        void* memory = MallocWithLabel(sizeof(BoneMatrixBuffer), alignof(BoneMatrixBuffer), kMemGfxDevice);
        m_ComputeSkinningState = new (memory) BoneMatrixBuffer();
    }
}

void SkinnedMeshRenderer::DeleteDeviceSkinningState()
{
    if (m_GPUSkinningInfo != nullptr)
        if (GfxDevice* device = GetGfxDevice())
            device->DeleteGPUSkinningInfo(m_GPUSkinningInfo);
    // Forgotten even when there is no device left to delete it, so no stale pointer stays behind.
    m_GPUSkinningInfo = nullptr;
    if (m_ComputeSkinningState != nullptr)
    {
        // The device side goes first, while the object is still alive.
        m_ComputeSkinningState->Release();
        m_ComputeSkinningState->~BoneMatrixBuffer();
        FreeWithLabel(m_ComputeSkinningState, kMemGfxDevice);
        m_ComputeSkinningState = nullptr;
    }
}

void SkinnedMeshRenderer::ReleaseDeviceResources()
{
    if (GfxDevice* device = GetGfxDevice())
    {
        // A geometry job may still be writing into the vertex buffer, so it has to finish before
        // the buffer is deleted.
        if (m_GeometryJobHandle != 0)
            device->WaitOnGeometryJobFence(m_GeometryJobHandle);
        if (m_SkinnedVertexBuffer != nullptr)
            device->DeleteBuffer(m_SkinnedVertexBuffer);
        if (m_PreviousSkinnedVertexBuffer != nullptr)
            device->DeleteBuffer(m_PreviousSkinnedVertexBuffer);
    }
    m_GeometryJobHandle = 0;
    m_SkinnedVertexBuffer = nullptr;
    m_PreviousSkinnedVertexBuffer = nullptr;
    DeleteDeviceSkinningState();
}

void SkinnedMeshRenderer::RecreateDeviceResources()
{
    // Only the skinning state comes back here. The vertex buffer stays null until the next
    // preparation, and AddAsRenderNode skins at once when it finds none.
    CreateDeviceSkinningState();
}

// Dispatch ----------------------------------------------------------------------------------

namespace skinned_dispatch
{
// Hands one prepared record to its consumer: a geometry-job request for a CPU record
// (written at entries[count], count then grows by one; entries has room for it), the
// device's skinning for a GPU one (the compute form when the renderer has a bone-matrix
// buffer). isLastGpuRecord marks the frame's last GPU record for the device.
void DispatchSkinning(SkinnedMeshRenderer& renderer, SkinningData* record, bool isLastGpuRecord, uint32_t& geometryJobHandle,
    GfxDevice& device, GeometryJobRequest* entries, size_t& count, BoneMatrixBuffer* boneBuffer)
{
    // An earlier job may still be writing the buffer that is about to be filled again. The handle
    // is a reference into the renderer, so clearing it here clears it there.
    if (geometryJobHandle != 0)
    {
        device.WaitOnGeometryJobFence(geometryJobHandle);
        geometryJobHandle = 0;
    }
    Mesh* mesh = renderer.GetCachedMesh();
    GfxBuffer* output = renderer.GetSkinnedVertexBuffer();
    if (record->gpuSkinning == 0)
    {
        // The job reads the mesh data on another thread after this function has returned, so the
        // record takes its own hold on the shared data.
        record->sharedMeshData = mesh->AcquireSharedMeshData();
        geometryJobHandle = device.CreateGeometryJobFence();
        // Freed by RunSkinGeometryJob, with the same label.
        auto* job = static_cast<SkinGeometryJob*>(MallocWithLabel(sizeof(SkinGeometryJob), 16, kMemTempJobAlloc));
        job->record = record;
        GeometryJobRequest request;
        request.fence = geometryJobHandle;
        request.jobData = job;
        request.vertexBuffer = output;
        // Without a buffer the request still goes out, with size 0, so the job runs and the record
        // and the job memory are not left behind.
        request.vertexSize = output != nullptr ? output->GetDesc().size : 0;
        entries[count++] = request;
        return;
    }
    // The creator's reference passes to the device with the call that takes the pose;
    // the one added here keeps the record while this function still reads it.
    record->AddRef();
    // The GPU reads the undeformed vertices from the mesh's own stream 0, which must have been
    // uploaded; AddAsRenderNode sees to that before it skins.
    const MeshGPUBuffers::Stream& stream = mesh->GetGPUBuffers().GetVertexStream(0);
    const GfxSkinSource source{stream.buffer, stream.stride};
    GfxBuffer* skinBuffer = static_cast<GfxBuffer*>(const_cast<void*>(record->gpuSource));
    const uint32_t channels = mesh->GetVertexData().GetStream(0).channelMask;
    const uint32_t vertexCount = uint32_t(record->vertexCount);
    const uint32_t bonesPerVertex = uint32_t(record->bonesPerVertex);
    if (boneBuffer == nullptr)
    {
        device.UpdateSkinSourceData(renderer.GetGPUSkinningInfo(), record);
        device.SkinOnGPU(source, skinBuffer, renderer.GetGPUSkinningInfo(), output, vertexCount, bonesPerVertex, channels,
            isLastGpuRecord);
    }
    else
    {
        // The matrices have to be in the buffer before the compute call that reads them.
        boneBuffer->Update(record);
        device.SkinOnGPUWithCompute(source, skinBuffer, boneBuffer->GetBuffer(), output, vertexCount, bonesPerVertex, channels);
    }
    GfxDeviceStats& stats = device.GetFrameStats();
    // Only GPU records are counted here, since CPU records have returned above.
    if (stats.timing)
    {
        stats.m_Draw.skinnedMeshes += 1;
        stats.m_Draw.skinnedVertices += vertexCount;
    }
    SkinningData::Release(record);
}
} // namespace skinned_dispatch

// Mode 0 deforms the renderers with cloth and returns only when their vertices are with the cloth
// module. Mode 1 starts the skinning of those without cloth for drawing and does not wait for CPU
// jobs: each renderer's fence does that later. Other modes do nothing. The output of mode 0
// reaches the vertex buffers through UploadClothOutputs.
void SkinnedMeshRenderer::SkinBatch(int32_t mode, SkinnedMeshRenderer* const* renderers, size_t count)
{
    GfxDevice* device = GetGfxDevice();
    if (mode == 0)
    {
        // Cloth: deform on job workers into each renderer's cloth output, then hand the
        // vertices to the cloth module.
        StackOrTempArray<SkinningData*> records(count);
        StackOrTempArray<JobWaitHandle> jobs(count);
        // Cut to the smaller array, so a short allocation leaves renderers out instead of writing
        // past the end.
        count = std::min(records.size(), jobs.size());
        JobBatchDispatcher batch;
        for (size_t i = 0; i < count; ++i)
        {
            SkinnedMeshRenderer& renderer = *renderers[i];
            if (renderer.m_Cloth == nullptr)
                continue;
            SkinningData* record = renderer.PrepareSkinningForRender(kPrepareNoVertexBuffer | kPrepareClothOutput);
            if (record == nullptr)
            {
                // The kept pose belongs to this frame only and must not survive a failed
                // preparation.
                renderer.ReleaseClothPose();
                continue;
            }
            // The record is read again after the job, for its destination and offsets, so the job
            // must not release it. The loop below does.
            record->releaseAfterJob = 0;
            records[i] = record;
            batch.ScheduleJob(jobs[i], DeformSkinnedMeshJob, record);
        }
        // Must come before the waits, which would otherwise wait for jobs that have not been
        // started.
        batch.KickJobs();
        for (size_t i = 0; i < count; ++i)
        {
            // Skipped renderers have no record and no job to wait for.
            if (records[i] == nullptr)
                continue;
            WaitForJobs(jobs[i]);
            renderers[i]->HandSkinnedVerticesToCloth(*records[i], false);
            SkinningData::Release(records[i]);
            renderers[i]->ReleaseClothPose();
        }
        return;
    }
    if (device == nullptr || mode != 1)
        return;
    // The renderers and records prepared this frame, and the geometry-job entries of the
    // CPU records: temporary arrays on the stack while they are small.
    StackOrTempArray<SkinnedMeshRenderer*> prepared(count);
    StackOrTempArray<SkinningData*> records(count);
    StackOrTempArray<GeometryJobRequest> entries(count);
    count = std::min({ prepared.size(), records.size(), entries.size() });
    size_t preparedCount = 0;
    // The skeleton-pose jobs of Animator-driven renderers start together after the loop.
    JobBatchDispatcher poseJobs;
    for (size_t i = 0; i < count; ++i)
    {
        SkinnedMeshRenderer& renderer = *renderers[i];
        if (renderer.m_Cloth != nullptr)
            continue;
        SkinningData* record = renderer.PrepareSkinningForRender(kPrepareAllowGPU, &poseJobs);
        if (record == nullptr)
            continue;
        // Nothing here reads a CPU record after its job has been scheduled, so its reference is
        // left to the job.
        record->releaseAfterJob = 1;
        // Packed without gaps: with A, B and C, where B has cloth, A and C land in slots 0 and 1.
        prepared[preparedCount] = &renderer;
        records[preparedCount] = record;
        ++preparedCount;
    }
    // Has to happen before the dispatch below. GPU records are consumed there, and their matrices
    // come from these jobs.
    poseJobs.KickJobs();
    // GPU records go to the device back to back, the last flagged so that the device
    // can finish its batch.
    size_t lastGpuRecord = preparedCount;
    // Finds the last GPU record. For CPU, GPU, GPU, CPU it is 2; without any GPU record the value
    // stays at preparedCount, which no index matches.
    for (size_t i = 0; i < preparedCount; ++i)
        if (records[i]->gpuSkinning != 0)
            lastGpuRecord = i;
    size_t entryCount = 0;
    for (size_t i = 0; i < preparedCount; ++i)
    {
        SkinnedMeshRenderer& renderer = *prepared[i];
        skinned_dispatch::DispatchSkinning(renderer, records[i], i == lastGpuRecord, renderer.m_GeometryJobHandle, *device,
            entries.data(), entryCount, renderer.m_ComputeSkinningState);
    }
    // All CPU records go in a single call. The requests live in a temporary array, while the job
    // data they point to is on the heap and outlasts it.
    if (entryCount != 0)
        device->ScheduleGeometryJobs(skinned_dispatch::RunSkinGeometryJob, entries.data(), int(entryCount));
}

bool SkinnedMeshRenderer::SkinImmediately()
{
    // Skins this one renderer outside a batch, for a node that needs its vertices now. True means
    // the work was handed over, not that it has finished: a CPU job is still tracked by
    // m_GeometryJobHandle.
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    if (m_GeometryJobHandle != 0)
    {
        device->WaitOnGeometryJobFence(m_GeometryJobHandle);
        m_GeometryJobHandle = 0;
    }
    // No batch is passed, so a pose job starts by itself and needs no kick.
    SkinningData* record = PrepareSkinningForRender(kPrepareAllowGPU);
    if (record == nullptr)
        return false;
    record->releaseAfterJob = 1;
    GeometryJobRequest entry;
    size_t entryCount = 0;
    // The only record is also the last GPU record, and a single request on the stack is enough.
    skinned_dispatch::DispatchSkinning(*this, record, true, m_GeometryJobHandle, *device, &entry, entryCount, m_ComputeSkinningState);
    if (entryCount != 0)
        device->ScheduleGeometryJobs(skinned_dispatch::RunSkinGeometryJob, &entry, int(entryCount));
    return true;
}

// Cloth ---------------------------------------------------------------------------------------

bool SkinnedMeshRenderer::PrepareClothPose()
{
    // Captures the pose at the start of a cloth frame: the root snapshot and, for explicit bones,
    // the skin matrices. PrepareSkinning then uses the kept record instead of reading the
    // transforms again. SkinBatch in mode 0 drops both when the vertices have been handed over.
    ClothModuleInterface* cloth = GetClothModule();
    Mesh* mesh = m_CachedMesh;
    if (m_Cloth == nullptr || mesh == nullptr || cloth == nullptr)
        return false;
    cloth->CheckMeshChanged(*m_Cloth, *this);
    cloth->UpdateCollisionSpheres(*m_Cloth);
    // A set-up may have unlinked the cloth (it failed, or it went with its renderer).
    if (m_Cloth == nullptr || m_CachedMesh == nullptr)
        return false;
    // Read again, as the set-up above may have changed the mesh.
    mesh = m_CachedMesh;
    // Drops what an earlier frame may have left before the pointers are overwritten.
    ReleaseClothPose();
    const int32_t boneCount = int32_t(mesh->GetBindposeCount());
    m_KeptSkinningData = SkinningData::Create(boneCount, GetActiveBlendShapeCount());
    // Stays 0 until the matrices are known to be good, so a half-filled record is not picked up.
    m_KeptSkinningDataValid = 0;
    void* memory = MallocWithLabel(sizeof(skinned_dispatch::RootPoseSnapshot), 16, kMemTempJobAlloc);
    // ReleaseClothPose frees this memory without running a destructor, so the members must not
    // come to own anything.
    auto* snapshot = new (memory) skinned_dispatch::RootPoseSnapshot();
    m_RootPoseSnapshot = snapshot;
    const Transform* root = GetActualRootBone();
    if (root != nullptr)
    {
        snapshot->worldToLocalNoScale = root->GetWorldToLocalMatrixNoScale();
        snapshot->scaleMatrix = skinned_dispatch::WorldScaleMatrix(*root);
        snapshot->rotation = root->GetRotation();
        snapshot->lossyScale = root->GetLossyScale();
        snapshot->position = root->GetPosition();
    }
    const bool skins = boneCount != 0 && mesh->IsSkinned() && (!m_Bones.empty() || !m_SkeletonIndices.empty());
    // Only explicit bones are evaluated here. For a skeleton-driven renderer, PrepareSkinning
    // schedules the pose job even with a kept record, so its matrices are filled then.
    if (skins && !m_Bones.empty() &&
        !SkinnedMeshRendererManager::CalculateSkinMatrices(*this, snapshot->worldToLocalNoScale,
            mesh->GetSharedMeshData().m_Bindposes.data(), m_KeptSkinningData->GetCachedPose(), boneCount))
    {
        ReleaseClothPose();
        return false;
    }
    m_KeptSkinningDataValid = 1;
    return true;
}

void SkinnedMeshRenderer::ReleaseClothPose()
{
    // Gives up only the renderer's own reference; a record that PrepareSkinning returned has one
    // more and lives on.
    SkinningData::Release(m_KeptSkinningData);
    m_KeptSkinningData = nullptr;
    m_KeptSkinningDataValid = 0;
    if (m_RootPoseSnapshot != nullptr)
    {
        FreeWithLabel(m_RootPoseSnapshot, kMemTempJobAlloc);
        m_RootPoseSnapshot = nullptr;
    }
}

void SkinnedMeshRenderer::HandSkinnedVerticesToCloth(const SkinningData& record, bool readBack)
{
    ClothModuleInterface* cloth = GetClothModule();
    // A record prepared without kPrepareClothOutput has no destination and so nothing to hand
    // over.
    if (cloth == nullptr || m_Cloth == nullptr || record.destination == nullptr)
        return;
    uint8_t* positions = record.destination;
    // The pointers lead into interleaved vertices, so the cloth must step by the stride. With a
    // stride of 40 and a normal offset of 12, the normals lie at bytes 12, 52, 92. A null pointer
    // tells that the mesh lacks the channel. The memory is still m_ClothOutput, not a copy made
    // here.
    cloth->SetUpSkinnedBuffers(*m_Cloth, positions, record.hasNormals != 0 ? positions + record.normalOffset : nullptr,
        record.hasTangents != 0 ? positions + record.tangentOffset : nullptr, record.destinationStride, readBack);
}

void SkinnedMeshRenderer::RedoClothSkinning()
{
    // Does the work of SkinBatch's mode 0 for one renderer, at once and on the calling thread, and
    // asks for read-back when it hands the vertices over.
    ClothModuleInterface* cloth = GetClothModule();
    // The cloth job owns the cloth output until it has been waited for.
    if (cloth != nullptr)
        cloth->FinishSimulation();
    if (cloth != nullptr && m_Cloth != nullptr)
    {
        cloth->CheckMeshChanged(*m_Cloth, *this);
        // Tested again because the mesh check can unlink the cloth.
        if (m_Cloth != nullptr)
            cloth->UpdateCollisionSpheres(*m_Cloth);
    }
    SkinningData* record = PrepareSkinning(kPrepareNoVertexBuffer | kPrepareClothOutput);
    if (record == nullptr)
        return;
    // Returns with the output written, so the record can be released right after the hand-over.
    DeformSkinnedMesh(*record);
    HandSkinnedVerticesToCloth(*record, true);
    SkinningData::Release(record);
}

// Runs after the cloth has written its results into m_ClothOutput: copies them into the vertex
// buffers and takes over the bounds the cloth produced.
void SkinnedMeshRenderer::UploadClothOutputs(SkinnedMeshRenderer* const* renderers, size_t count)
{
    GfxDevice* device = GetGfxDevice();
    for (size_t i = 0; i < count; ++i)
    {
        SkinnedMeshRenderer& renderer = *renderers[i];
        if (renderer.m_CachedMesh == nullptr || renderer.m_ClothOutput.empty())
            continue;
        // Cloth output is always written by the CPU, so the buffer is requested in its non-GPU
        // form.
        renderer.EnsureSkinnedVertexBuffer(false);
        if (device != nullptr && renderer.m_SkinnedVertexBuffer != nullptr)
        {
            // The smaller of both sizes, so that neither the output nor the buffer is overrun if
            // they differ.
            const size_t bytes = std::min<size_t>(renderer.m_ClothOutput.size(), renderer.m_SkinnedVertexBuffer->GetDesc().size);
            if (void* mapped = device->BeginBufferWrite(renderer.m_SkinnedVertexBuffer, 0, bytes))
            {
                memcpy(mapped, renderer.m_ClothOutput.data(), bytes);
                device->EndBufferWrite(renderer.m_SkinnedVertexBuffer, bytes);
            }
        }
        // An output can outlast its cloth. Its vertices are still uploaded, but there are no cloth
        // bounds to take over.
        if (renderer.m_Cloth == nullptr)
            continue;
        const Transform* root = renderer.GetActualRootBone();
        AABB bounds = renderer.m_ClothWorldBounds;
        // The cloth reports its bounds in world space, while the renderer keeps them local to the
        // root bone. The full matrix, scale included, is used here.
        if (root != nullptr)
            bounds = TransformAABB(bounds, root->GetWorldToLocalMatrix());
        renderer.m_AABB = bounds;
        // Marked as up to date, so these bounds are not replaced by recomputed ones; the manager
        // and the base renderer are told next.
        renderer.m_DirtyAABB = false;
        if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
            manager->LocalAABBChanged(renderer, bounds);
        renderer.BoundsChanged();
    }
}

// Particle shapes -------------------------------------------------------------------------------

SkinningData* SkinnedMeshRenderer::PrepareForParticleShape(const Matrix4x4f& matrix)
{
    // Fills a record for a particle shape that samples this mesh. The matrix given by the caller
    // takes the place of the root's, so the caller picks the space of the result. No vertex stream
    // or destination is set, since nothing is deformed here. The caller owns the returned
    // reference.
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr)
        return nullptr;
    const int32_t activeBlend = GetActiveBlendShapeCount();
    const int32_t boneCount = int32_t(mesh->GetBindposeCount());
    SkinningData* record = SkinningData::Create(boneCount, activeBlend);
    record->boneCount = boneCount;
    record->blendShapeCount = activeBlend;
    record->gpuSkinning = 0;
    record->vertexCount = int32_t(mesh->GetVertexCount());
    // The shape module blends the sampled normals with the frames' normal deltas only
    // when the mesh has normals of its own.
    record->hasNormals = mesh->HasChannel(kShaderChannelNormal) ? 1 : 0;
    // Bad bone indices lead to an unskinned record here, not to a failure as in PrepareSkinning.
    const bool skins = boneCount != 0 && mesh->IsSkinned() && mesh->ValidateBoneIndices(boneCount) &&
        (!m_Bones.empty() || !m_SkeletonIndices.empty());
    if (skins)
    {
        record->bonesPerVertex = GetEffectiveQuality();
        record->influences = mesh->GetBoneWeights(record->bonesPerVertex);
        SkinnedMeshRendererManager::CalculateSkinMatrices(*this, matrix, mesh->GetSharedMeshData().m_Bindposes.data(),
            record->GetCachedPose(), boneCount);
    }
    const BlendShapeData& shapes = mesh->GetBlendShapeData();
    if (shapes.GetChannelCount() > 0 && activeBlend > 0)
    {
        // Copied for the same reason as in PrepareSkinning: the record may be read after the
        // renderer's weights have changed.
        memcpy(record->blendShapeWeights, m_BlendShapeWeights.data(), size_t(activeBlend) * sizeof(float));
        record->blendShapeData = &shapes;
    }
    return record;
}

// Render node ---------------------------------------------------------------------------------

void DrawSkinnedSubMesh(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex,
    bool withPreviousFrame)
{
    // Draws one submesh from the node's own data without going back to the renderer. The buffers
    // were fixed when AddAsRenderNode filled the node.
    const RenderNode& node = queue.GetNode(nodeIndex);
    const MeshRenderingData* data = static_cast<const MeshRenderingData*>(node.customData);
    GfxDevice* device = GetGfxDevice();
    // AddAsRenderNode leaves customData null when the queue had no memory for it, and such a node
    // draws nothing.
    if (data == nullptr || device == nullptr)
        return;
    MeshBuffers buffers;
    DrawBuffersRange range;
    if (!data->GetMeshBuffers(channels, subMeshIndex, buffers, range, false, withPreviousFrame))
        return;
    device->SetWorldMatrixAndType(node.rendererData.transformInfo.worldMatrix, node.rendererData.transformInfo.transformType);
    // The node only refers to these properties, so they must live until the draw.
    if (node.rendererData.customProperties != nullptr)
        device->SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
    device->DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, channels);
}

namespace skinned_dispatch
{
// Fits the node's callback signature, which has no room for the previous-frame choice.
void DrawSkinnedSubMeshCallback(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex)
{
    DrawSkinnedSubMesh(queue, nodeIndex, channels, subMeshIndex, false);
}

// The motion-vector pass draws a node with last-position data through this one.
void DrawSkinnedSubMeshWithPreviousFrameCallback(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels,
    int32_t subMeshIndex)
{
    DrawSkinnedSubMesh(queue, nodeIndex, channels, subMeshIndex, true);
}

// Bit 1 of the renderer flags byte a node copies: the node has last frame's positions.
constexpr uint8_t kRendererFlagLastPositionData = 1u << 1;
} // namespace skinned_dispatch

// Adds the renderer to the queue and returns its node index, or -1 when there is no mesh or it
// could not be skinned. The order matters: upload the mesh, skin it, wait for the vertices, then
// fill the node that points to them.
int32_t SkinnedMeshRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr)
        return -1;
    // Comes before skinning, because the GPU path reads the mesh's uploaded vertices and weights.
    if ((mesh->GetChangeFlags() & (Mesh::kVerticesChanged | Mesh::kIndicesChanged)) != 0)
        mesh->CreateGPUMesh();
    // Normally SkinBatch has filled the buffer already. This catches a renderer that was marked
    // for late skinning or has never had a buffer.
    if ((m_SkinOnRenderNode != 0 || m_SkinnedVertexBuffer == nullptr) && !SkinImmediately())
        return -1;
    // The CPU job must have finished writing before a node can draw from the buffer.
    if (m_GeometryJobHandle != 0)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->WaitOnGeometryJobFence(m_GeometryJobHandle);
        m_GeometryJobHandle = 0;
    }
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{this, lodFade, nodeIndex, nullptr});
    RenderNode& node = queue.GetNode(uint32_t(index));
    node.typeWord = mesh->GetMeshID();
    // The memory comes from the queue, not the heap, so it is constructed in place and never
    // deleted here.
    void* block = queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(MeshRenderingData));
    MeshRenderingData* data = block != nullptr ? new (block) MeshRenderingData() : nullptr;
    if (data != nullptr)
        data->Init(*mesh, nullptr, GetInstanceID(), m_SkinnedVertexBuffer, m_PreviousSkinnedVertexBuffer);
    node.customData = data;
    node.drawCallback = skinned_dispatch::DrawSkinnedSubMeshCallback;
    node.drawImmediateCallback = skinned_dispatch::DrawSkinnedSubMeshWithPreviousFrameCallback;
    node.cleanupCallback = ReleaseMeshNodeCallback;
    // The fill copies the renderer's flags byte, so the bit is both set and cleared to match this
    // frame. Flags of 0b101 become 0b111 with motion vectors, and 0b111 becomes 0b101 without; the
    // other bits stay.
    if (m_SkinnedMotionVectors)
        node.rendererData.flags |= skinned_dispatch::kRendererFlagLastPositionData;
    else
        node.rendererData.flags &= uint8_t(~skinned_dispatch::kRendererFlagLastPositionData);
    return index;
}

// Baking ------------------------------------------------------------------------------------

void SkinnedMeshRenderer::BakeMesh(Mesh& target)
{
    // Writes the current pose into target as a plain, unskinned mesh, always on the CPU. Baking a
    // mesh into itself is refused, since the source would be resized while it is being read.
    Mesh* source = m_CachedMesh;
    if (source == nullptr || &target == source)
        return;
    const int32_t rootBone = m_RootBone;
    // Cleared for the bake so that the assigned root bone does not take part in the pose. There is
    // no return between here and the end, so it is always put back.
    m_RootBone = 0;
    if (SkinningData* record = PrepareSkinning(kPrepareNoVertexBuffer))
    {
        const VertexData& from = source->GetVertexData();
        uint32_t streamMasks[kMaxVertexStreams];
        from.GetStreamMasks(streamMasks);
        // Channels the skinned mesh does not provide are dropped from each stream's layout.
        for (uint32_t& mask : streamMasks)
            mask &= m_SkinnedChannelMask;
        VertexFormatPair formats[kShaderChannelCount];
        from.GetChannelFormats(formats);
        // Other meshes may share target's data, so it gets its own before anything is written.
        target.MakeMeshDataUnique();
        // The pose is baked into the positions, and leftover weights would deform them a second
        // time.
        target.SetBoneWeights(nullptr, 0);
        target.ResizeVerticesWithLayout(from.GetVertexCount(), m_SkinnedChannelMask, m_SkinnedChannelMask, streamMasks, formats);
        VertexData& to = target.GetWritableSharedMeshData().m_VertexData;
        // Taken after the resize, which can move the data. The stride is also read anew, because
        // target's layout can differ from the source's.
        record->destination = to.GetDataPtr() + to.GetStream(0).offset;
        record->destinationStride = to.GetStream(0).stride;
        DeformSkinnedMesh(*record);
        // Streams above 0 hold nothing that skinning changes, so they are copied as bytes, but
        // only where both layouts are equal.
        for (int s = 1; s < kMaxVertexStreams; ++s)
            if (from.GetStream(s).channelMask != 0 && from.GetStream(s) == to.GetStream(s))
                memcpy(to.GetDataPtr() + to.GetStream(s).offset, from.GetDataPtr() + from.GetStream(s).offset,
                    size_t(from.GetStream(s).stride) * from.GetVertexCount());
        SkinningData::Release(record);

        const SharedMeshData& sourceData = source->GetSharedMeshData();
        SharedMeshData& targetData = target.GetWritableSharedMeshData();
        // Assigning a container from its own range is not allowed, so data that is still shared is
        // left alone.
        if (&sourceData != &targetData)
        {
            targetData.m_IndexFormat = sourceData.m_IndexFormat;
            targetData.m_IndexBuffer.assign(sourceData.m_IndexBuffer.begin(), sourceData.m_IndexBuffer.end());
            targetData.m_SubMeshes.assign(sourceData.m_SubMeshes.begin(), sourceData.m_SubMeshes.end());
        }
        target.SetChannelsDirty(m_SkinnedChannelMask, true);

        // Bounds from the bones, relative to the rendering transform without scale.
        const int32_t count = int32_t(source->GetBindposeCount());
        StackOrTempArray<Matrix4x4f, 2000, 16> matrices(static_cast<size_t>(count));
        const Transform* rendering = GetTransformForRendering();
        Vector3f lo, hi;
        // The order of the tests matters: the array must have its full size before the matrices
        // are written to it, and the bounds are computed only from matrices that were found. If
        // any test fails, target keeps the bounds it has.
        if (count != 0 && matrices.size() == size_t(count) && rendering != nullptr
            && GetBoneMatricesRelativeTo(rendering->GetWorldToLocalMatrixNoScale(), matrices.data(), count)
            && ComputeBoundsFromBones(matrices.data(), count, lo, hi))
            target.SetBounds(AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f));
    }
    m_RootBone = rootBone;
}
