/*
 * Draws a camera's motion vectors into a temporary texture and publishes it to the shaders. A
 * full-view pass first writes the motion of the camera itself, then the opaque objects that need
 * their own motion are collected as records, sorted, split into ranges and drawn over it by device
 * jobs. The records point into a copy of the object list that the jobs share, so it must outlive
 * them. At the end the camera's target is bound again and this frame's view-projection is stored
 * for the next one.
 */
#include "Runtime/cameras/MotionVectors.h"

#include "Runtime/cameras/BuiltinShaderSettings.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/PrePassLighting.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/RenderRecordSort.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int32_t kMotionVectorTextureKind = 15;
constexpr int32_t kMotionVectorColorFormat = 13;
// A bit of the renderer flags, whose bits 2 and 3 hold the motion mode. The mirrored bit below
// belongs to another field, the transform type, so the two masks can't be swapped.
constexpr uint8_t kMotionLastPosition = 1u << 1;
constexpr uint32_t kMotionMirrored = 1u << 2;
// Below this many records a range is not split further, whatever the number of workers.
constexpr uint32_t kMotionMinimumJobRecords = 128;

// Kept between frames and filled by GetMotionVectorMaterial. The clean-up just forgets the
// pointer; it does not delete the material.
Material* s_MotionVectorMaterial = nullptr;
void ForgetMotionVectorMaterial(void*)
{
    s_MotionVectorMaterial = nullptr;
}
RegisterRuntimeInitializeAndCleanup s_MotionVectorCleanup(nullptr, ForgetMotionVectorMaterial, 0);
[[maybe_unused]] const int s_MotionVectorAtExit = std::atexit([] { s_MotionVectorCleanup.Unregister(); });

int32_t MotionMode(const RenderNode& node)
{
    // Flags of binary 1010 give mode 2. Mode 0 gets no record at all, and mode 2 is drawn with its
    // motion forced to none.
    return (node.rendererData.flags >> 2) & 3;
}

// The first "MOTIONVECTORS" pass of the shader's active subshader, or null.
RuntimePass* MotionOwnPass(const Shader* shader, int32_t& outIndex)
{
    // Stays -1 when no pass is found, so the index may be used just when the returned pass is not
    // null.
    outIndex = -1;
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const RuntimeSubShader* sub = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    if (sub == nullptr)
        return nullptr;
    for (size_t i = 0; i < sub->passes.size(); ++i)
        if (sub->passes[i]->GetLightModeTag() == PassTypeTagIDs[kPassMotionVectors])
        {
            outIndex = int32_t(i);
            return sub->passes[i];
        }
    return nullptr;
}

// The top byte holds the sign and the upper seven exponent bits, so positive distances fall into
// groups that span a factor of four: 2.0 up to just under 8.0 gives 0x40, and 8.0 gives 0x41.
uint8_t MotionTopByte(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return uint8_t(bits >> 24);
}

// What the draw jobs share: the object copy and the records, in sorted order.
struct MotionVectorDrawData
{
    // Allocated with the job label because the jobs read both arrays. They must not be changed
    // once the jobs have started.
    MotionVectorDrawData() : objects(kMemTempJobAlloc), records(kMemTempJobAlloc) {}
    const RenderNodeQueue* queue = nullptr;
    dynamic_array<RenderObjectData> objects;
    dynamic_array<MotionVectorRecord> records;
    bool dynamicBatching = false;
};

struct alignas(16) MotionVectorJobData
{
    MotionVectorJobData() : context(kMemTempJobAlloc) {}
    ShaderPassContext context;
    // The range is half open: the job draws records from first up to, but not including, end.
    uint32_t first = 0;
    uint32_t end = 0;
};

// Draws one range of the sorted records with a batcher and device scope of its own. The shared
// data is read through a const reference; what changes per record lives in the job's context, the
// batcher and the device.
void DrawMotionVectorsJob(void* record, void* user)
{
    MotionVectorJobData& job = *static_cast<MotionVectorJobData*>(record);
    const MotionVectorDrawData& data = *static_cast<const MotionVectorDrawData*>(user);
    DrawBatcher batcher(nullptr, *data.queue, false, false);
    RenderJobDeviceScope scope(&batcher);
    GfxDevice& device = batcher.GetDevice();
    // Per-draw values: the batcher sets them on the device after each draw's pass, over
    // what the pass's material or the global properties hold.
    ShaderPropertySheet& sheet = batcher.GetBatchPropertySheet();
    for (uint32_t i = job.first; i < job.end; ++i)
    {
        const MotionVectorRecord& r = data.records[i];
        const RenderObjectData& object = data.objects[size_t(r.objectIndex)];
        const RenderNode& node = data.queue->GetNode(object.nodeIndex);
        // The values set below belong to one record, so a draw still pending from the record
        // before must go out before they change.
        batcher.Flush(kBatchBreakChanged);
        // The fade state of the node's sign: the built-in value and the fade keyword.
        batcher.SetLODFade(scope, node.lodFade > 0.0f ? 1.0f : node.lodFade < 0.0f ? -1.0f : 0.0f);
        // Changes the job's own context, which is why each job gets a copy of the global one.
        job.context.SetLODFadeKeywords(GetLODFadeMode(node.lodFade));
        SetOddNegativeScale(device, (node.rendererData.transformInfo.transformType & kMotionMirrored) != 0);
        const MotionVectorDrawValues values = ComputeMotionVectorDrawValues(node.rendererData.flags, data.dynamicBatching);
        sheet.SetFloat(MotionVectorNames::HasLastPositionData.index, values.hasLastPositionData);
        sheet.SetFloat(MotionVectorNames::ForceNoMotion.index, values.forceNoMotion);
        sheet.SetFloat(MotionVectorNames::MotionVectorDepthBias.index, values.depthBias);
        sheet.SetMatrix(MotionVectorNames::NonJitteredVP.index, r.nonJitteredViewProjection.GetPtr());
        sheet.SetMatrix(MotionVectorNames::PreviousVP.index, r.previousViewProjection.GetPtr());
        sheet.SetMatrix(MotionVectorNames::PreviousM.index, r.previousObjectToWorld.GetPtr());
        // A node with last-position data draws through its own immediate callback,
        // which knows last frame's positions; the others as a batch of one.
        if (r.material != nullptr && r.pass != nullptr)
            batcher.DrawImmediate(job.context, *r.material, r.shader, r.pass, r.passIndex, object.nodeIndex, object.subsetIndex,
                (node.rendererData.flags & kMotionLastPosition) != 0);
    }
    batcher.EndBatch();
    // The mirrored state of the last record would otherwise stay on the device for whatever is
    // drawn next.
    device.SetWorldMatrixMirrored(false);
}
} // namespace

// A target with fewer than two samples gives 0: the motion texture gets no depth of its own and
// the target's depth surface can be used. A multisampled target or none gives 2, a depth buffer in
// the motion texture.
int32_t ChooseMotionVectorDepthFormat(const RenderTexture* cameraTarget)
{
    return cameraTarget != nullptr && cameraTarget->GetAntiAliasing() < 2 ? 0 : 2;
}

MotionVectorDrawValues ComputeMotionVectorDrawValues(uint8_t rendererFlags, bool dynamicBatching)
{
    MotionVectorDrawValues values;
    values.hasLastPositionData = (rendererFlags & kMotionLastPosition) != 0 ? 1.0f : 0.0f;
    // Flags of binary 1010 set both values to 1: bit 1 is the last-position bit, and bits 2 and 3
    // make mode 2.
    values.forceNoMotion = ((rendererFlags >> 2) & 3) == 2 ? 1.0f : 0.0f;
    values.depthBias = dynamicBatching ? -0.001f : 0.0f;
    return values;
}

void CollectMotionVectorRecords(const dynamic_array<RenderObjectData>& objects, const RenderNode* nodes, const MotionVectorRecord& templ,
    dynamic_array<MotionVectorRecord>& out)
{
    // An object adds one record at most, so this is enough room for the whole loop.
    out.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
    {
        const RenderObjectData& object = objects[i];
        const RenderNode& node = nodes[object.nodeIndex];
        const int32_t mode = MotionMode(node);
        if (mode == 0)
            continue;
        int32_t ownIndex;
        RuntimePass* own = MotionOwnPass(object.shader, ownIndex);
        const TransformInfo& transform = node.rendererData.transformInfo;
        const bool lastPosition = (node.rendererData.flags & kMotionLastPosition) != 0;
        // An object that has not moved is already covered by the full-view camera pass. It is
        // drawn all the same when it has last-position data, a motion pass of its own, or mode 2,
        // whose draw has to replace the camera motion behind it.
        if (!lastPosition && own == nullptr && mode != 2 && CompareApproximately(transform.worldMatrix, transform.prevWorldMatrix, 0.00001f))
            continue;
        // The copy brings the frame's two view-projections and the built-in material with its
        // pass. An object with its own motion pass then replaces material, shader, pass and index
        // together, as the index is meaningful for that shader alone.
        MotionVectorRecord& record = out.emplace_back(templ);
        record.objectIndex = int32_t(i);
        record.previousObjectToWorld = transform.prevWorldMatrix;
        if (own != nullptr)
        {
            // A plain pointer without a new reference, so the node's material data must stay alive
            // until the jobs are done.
            record.material = node.materials[object.materialIndex].sharedMaterialData;
            record.shader = object.shader;
            record.pass = own;
            record.passIndex = ownIndex;
        }
    }
}

// Compares the coarse distance group before the subset word and the exact distance after it.
// Distances 3 and 5 share group 0x40, so the subset word decides between them first, while 9 is in
// group 0x41 and comes later whatever its word.
bool CompareMotionVectorRecords(const MotionVectorRecord& ra, const MotionVectorRecord& rb, const RenderObjectData* objects, const RenderNode* nodes)
{
    const RenderObjectData& a = objects[ra.objectIndex];
    const RenderObjectData& b = objects[rb.objectIndex];
    if (a.layeringKey != b.layeringKey)
        return a.layeringKey < b.layeringKey;
    if (a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    const uint8_t topA = MotionTopByte(a.sortDistance);
    const uint8_t topB = MotionTopByte(b.sortDistance);
    if (topA != topB)
        return topA < topB;
    if (a.subsetAndSortWord != b.subsetAndSortWord)
        return a.subsetAndSortWord > b.subsetAndSortWord;
    // Unordered distances count as different: this key alone decides then.
    if (!(a.sortDistance == b.sortDistance))
        return a.sortDistance > b.sortDistance;
    const uint16_t wordA = nodes[a.nodeIndex].drawOrder;
    const uint16_t wordB = nodes[b.nodeIndex].drawOrder;
    if (wordA != wordB)
        return wordA > wordB;
    // Each record has its own object index, so two different records never tie and the order does
    // not depend on the sort method.
    return ra.objectIndex < rb.objectIndex;
}

void SortMotionVectorRecords(MotionVectorRecord* first, MotionVectorRecord* last, const RenderObjectData* objects, const RenderNode* nodes)
{
    SortRenderRecords(first, last,
        [objects, nodes](const MotionVectorRecord& a, const MotionVectorRecord& b) { return CompareMotionVectorRecords(a, b, objects, nodes); });
}

void SplitMotionVectorJobs(uint32_t count, uint32_t workers, dynamic_array<uint32_t>& outFirsts)
{
    const uint32_t w = std::max(1u, workers);
    // With 1000 records and 4 workers the size is 251 and the list becomes 0, 251, 502, 753, 1000.
    // With 100 records the minimum of 128 applies and gives 0, 100.
    const uint32_t size = std::max(count / w + 1, kMotionMinimumJobRecords);
    outFirsts.clear();
    uint32_t first = 0;
    do
    {
        outFirsts.push_back(first);
        first += size;
    } while (first < count);
    // The closing count makes the list one longer than the number of ranges. No records give 0, 0:
    // one empty range, as the loop body runs once.
    outFirsts.push_back(count);
}

Material* GetMotionVectorMaterial()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& setting = settings->GetBuiltinShaderSettings(kBuiltinShaderMotionVectors);
    if (setting.m_Mode == 0 || setting.m_Shader == 0 || !GetGraphicsCaps().hasMotionVectors)
        return nullptr;
    setting.GetOrCreateMaterial(&s_MotionVectorMaterial, 3);
    const Shader* shader = s_MotionVectorMaterial != nullptr ? s_MotionVectorMaterial->GetShader() : nullptr;
    // The cached material may have been made for another shader, so it counts just when its shader
    // is the one now set and is supported. The cache keeps the material; callers must not delete
    // it.
    return shader != nullptr && shader->GetInstanceID() == setting.m_Shader && shader->IsSupported() ? s_MotionVectorMaterial : nullptr;
}

// Answers from the setting, the shader and the device alone. Unlike GetMotionVectorMaterial it
// creates no material.
bool SupportsMotionVectors()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return false;
    const BuiltinShaderSettings& setting = settings->GetBuiltinShaderSettings(kBuiltinShaderMotionVectors);
    if (setting.m_Mode == 0 || setting.m_Shader == 0)
        return false;
    // Loaded from its file when it is not in memory.
    Object* object = InstanceIDToObject(setting.m_Shader);
    const Shader* shader = object != nullptr && object->IsDerivedFrom(&Shader::s_TypeRecord) ? static_cast<const Shader*>(object) : nullptr;
    return shader != nullptr && shader->IsSupported() && GetGraphicsCaps().hasMotionVectors;
}

void CameraRenderLoop::RenderMotionVectors()
{
    Camera& camera = *m_Camera;
    if (!WantsMotionVectors(camera.GetDepthTextureMode()))
        return;
    Material* material = GetMotionVectorMaterial();
    if (material == nullptr || m_Nodes == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    ShaderPassContext& globals = *GetDefaultPassContextPtr();

    // This frame's view-projection without jitter, for the device's conventions.
    MotionVectorRecord templ;
    const bool stereo = camera.GetStereoEnabled();
    // The eye the device renders now (set per eye by the XR device).
    const int32_t eye = device.GetActiveStereoEye() == 1 ? 1 : 0;
    Matrix4x4f projection = stereo ? camera.GetStereoNonJitteredProjectionMatrix(eye) : camera.GetNonJitteredProjectionMatrix();
    // Flipped in y where texture coordinates start at the top, as the device flips what
    // it renders into the motion texture.
    const bool openGLConventions = GetGraphicsCaps().usesOpenGLTextureCoords;
    // Converted before the multiplication below, because the product goes to the shaders as it is.
    device.CalculateDeviceProjectionMatrix(projection, openGLConventions, !openGLConventions);
    const Matrix4x4f& view = stereo ? camera.GetStereoViewMatrix(eye) : camera.GetWorldToCameraMatrix();
    templ.nonJitteredViewProjection = projection * view;
    templ.previousViewProjection = stereo ? camera.GetStereoPreviousViewProjectionMatrix(eye) : camera.GetPreviousViewProjectionMatrix();
    int32_t passIndex;
    RuntimePass* pass = MotionOwnPass(material->GetShader(), passIndex);
    // Returns before the material data is acquired, so there is nothing to release on this path.
    if (pass == nullptr)
        return;
    // Holds a reference while the records copy this pointer; it is released when no motion texture
    // can be had, and otherwise after the jobs have finished.
    templ.material = material->AcquireSharedMaterialData();
    templ.shader = material->GetShader();
    templ.pass = pass;
    templ.passIndex = passIndex;

    RenderTexture* target = camera.GetCurrentTargetTexture();
    const int32_t depthFormat = ChooseMotionVectorDepthFormat(target);
    // The camera manager's texture as the pool gives it: its own name and filtering.
    const CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* stack = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    RenderTexture* motion = stack != nullptr
        ? CreateTemporaryBuiltinRenderTexture(*stack, kMotionVectorTextureKind, -1, -1, depthFormat, kMotionVectorColorFormat, 0, 0, 1)
        : nullptr;
    if (motion == nullptr)
    {
        templ.material->Release();
        return;
    }
    motion->Create();
    RenderSurfaceBase* color = motion->GetColorSurface();
    // The camera's separate depth buffer when it has one, whatever the texture's own.
    RenderSurfaceBase* separate = camera.GetSeparateDepthBuffer();
    // The second choice must match ChooseMotionVectorDepthFormat: with format 0 the motion texture
    // was asked for without depth, so the target's surface takes its place.
    RenderSurfaceBase* depth = separate != nullptr                   ? separate
                               : depthFormat == 0 && target != nullptr ? target->GetDepthSurface()
                                                                       : motion->GetDepthSurface();
    RenderTexture::SetActiveMultiple(1, &color, depth, &motion, 0, -1, 0, 0);

    // Camera motion over the whole view.
    const Matrix4x4f savedView = device.GetViewMatrix();
    // The full-view pass replaces both matrices with a unit view; they are put back before the
    // objects are drawn.
    const Matrix4x4f savedProjection = device.GetProjectionMatrix();
    device.SetUnitOrthoProjection(0.0f, camera.GetProjectionFar());
    // Set before the pass is applied, so that the quad is drawn with this frame's matrices and not
    // those of an earlier camera or eye.
    material->SetMatrix(MotionVectorNames::PreviousVP.index, templ.previousViewProjection.GetPtr());
    material->SetMatrix(MotionVectorNames::NonJitteredVP.index, templ.nonJitteredViewProjection.GetPtr());
    // Pass 1 goes with format 0 and pass 2 with a motion texture that has its own depth. A result
    // of -1 means the pass could not be applied, and the quad is left out.
    const int32_t channels = ApplyMaterialPass(*material, depthFormat == 0 ? 1 : 2, globals);
    static const float kFullView[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (channels != -1)
        DrawLightQuad(device, camera, channels, kFullView, camera.GetProjectionNear());
    device.SetViewMatrix(savedView);
    device.SetProjectionMatrix(savedProjection);

    // The objects, sorted, then drawn one by one in the device's jobs.
    MotionVectorDrawData* data = QUARN_NEW(MotionVectorDrawData, kMemTempJobAlloc)();
    data->queue = m_Nodes;
    // The records refer to positions in this copy, so the sort below moves the records and leaves
    // the objects in place.
    data->objects = m_Opaque;
    const BuildSettings* build = GetBuildSettingsPtr();
    data->dynamicBatching = build != nullptr && build->enableDynamicBatching;
    CollectMotionVectorRecords(data->objects, m_Nodes->GetNodes(), templ, data->records);
    SortMotionVectorRecords(data->records.begin(), data->records.end(), data->objects.data(), m_Nodes->GetNodes());
    dynamic_array<uint32_t> firsts(kMemTempAlloc);
    SplitMotionVectorJobs(uint32_t(data->records.size()), GetJobQueueWorkerCount(), firsts);
    dynamic_array<MotionVectorJobData*> jobs(kMemTempAlloc);
    // Stops one short of the list's end, since the last entry is just the end of the last range.
    for (size_t i = 0; i + 1 < firsts.size(); ++i)
    {
        MotionVectorJobData* job = QUARN_NEW(MotionVectorJobData, kMemTempJobAlloc)();
        job->context.CopyFrom(globals);
        job->first = firsts[i];
        job->end = std::min(firsts[i + 1], uint32_t(data->records.size()));
        jobs.push_back(job);
    }
    device.ExecuteAsync(int(jobs.size()), DrawMotionVectorsJob, reinterpret_cast<void**>(jobs.data()), data, JobWaitHandle());
    // The job records and the shared data are freed below: the device's render jobs
    // (graphics-jobs modes) finish first.
    device.SyncPendingJobs();
    for (MotionVectorJobData* job : jobs)
        QuarnDelete(job, kMemTempJobAlloc);
    QuarnDelete(data, kMemTempJobAlloc);
    templ.material->Release();

    if (separate != nullptr)
    {
        RenderSurfaceBase* targetColor = target != nullptr ? target->GetColorSurface() : device.GetBackBufferColorSurface();
        // The motion texture was bound with the separate depth buffer, so that buffer is bound
        // again together with the camera's colour surface, or the back buffer's when there is no
        // target.
        RenderTexture::SetActiveMultiple(1, &targetColor, separate, &target, 0, -1, 0, 0);
    }
    else
        RenderTexture::SetActive(target, 0, -1, 0, 0);
    // Published after the target has been switched back, so the texture is no longer bound for
    // writing when shaders read it.
    RenderTexture::SetGlobalShaderProperty(motion, MotionVectorNames::CameraMotionVectorsTexture.index, &globals);
    // Stored last because the previous view-projection was read from the camera above. In stereo
    // it goes to the eye just drawn, so the other eye's history is kept.
    if (stereo)
        camera.SetLastStereoNonJitteredViewProjection(eye, templ.nonJitteredViewProjection);
    else
        camera.SetLastNonJitteredViewProjection(templ.nonJitteredViewProjection);
}
