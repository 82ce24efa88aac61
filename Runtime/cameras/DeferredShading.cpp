/*
 * Draws a camera's opaque objects with deferred lighting: they are sorted, then classified, and
 * those that qualify are drawn into four or five G-buffer targets by jobs, while the rest are
 * handed back for forward drawing. Reflections and then lights accumulate in target 3, which is
 * the camera target itself in HDR and a separate buffer in LDR that a last pass carries over. One
 * record takes the sorted list, the classification and the lightmaps between the main thread and
 * the jobs. The jobs get it as a plain pointer, so it may be released only after they have
 * finished.
 */
#include "Runtime/cameras/DeferredShading.h"

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/BuiltinLightingState.h"
#include "Runtime/cameras/BuiltinShaderMaterial.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/LightmapSTState.h"
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/cameras/PrePassDepthTextures.h"
#include "Runtime/cameras/PrePassRenderLoop.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/RenderRecordSort.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/renderers/DrawUtil.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// For one camera the events go out in the order 4, 5, 21, 22, 6, 7, 8, 9. The pair 21 and 22 is
// left out when the reflections pass does not run.
constexpr int32_t kDeferredEventBeforeGBuffer = 4;
constexpr int32_t kDeferredEventAfterGBuffer = 5;
constexpr int32_t kDeferredEventBeforeLighting = 6;
constexpr int32_t kDeferredEventAfterLighting = 7;
constexpr int32_t kDeferredEventBeforeFinalPass = 8;
constexpr int32_t kDeferredEventAfterFinalPass = 9;
constexpr int32_t kDeferredEventBeforeReflections = 21;
constexpr int32_t kDeferredEventAfterReflections = 22;
constexpr int32_t kDeferredVectorLightmapFade = 45;
constexpr int32_t kDeferredVectorShadowFadeCenterAndType = 62;
// Indexed by G-buffer target number. The last entry is used only in shadowmask mode 1, and the
// entry of target 3 is not used in HDR, where the camera target takes that place.
constexpr int32_t kDeferredGBufferKinds[5] = {10, 11, 12, 13, 16};
constexpr int32_t kDeferredReflectionsKind = 14;
constexpr uint32_t kDeferredReceivesShadows = 1u << 0;
constexpr uint32_t kDeferredMirrored = 1u << 2;
constexpr uint8_t kDeferredSentForward = 1u << 0;
constexpr uint8_t kDeferredFlagReflections = 1u << 0;
constexpr uint8_t kDeferredFlagDynamicBatching = 1u << 1;
// Lower limit for the objects of one draw job, so that a short list is not split into many jobs
// that each copy a pass context and set up a batcher.
constexpr uint32_t kDeferredMinimumJobObjects = 128;

// Render-state values of the device descriptions.
constexpr uint8_t kDeferredFuncLEqual = 4, kDeferredFuncEqual = 3, kDeferredFuncGreater = 5, kDeferredFuncAlways = 8;
constexpr uint8_t kDeferredStencilKeep = 0, kDeferredStencilZero = 1;
constexpr int32_t kDeferredCullOff = 0, kDeferredCullFront = 1;
constexpr uint8_t kDeferredBlendZero = 0, kDeferredBlendOne = 1, kDeferredBlendOpAdd = 0;

// The unit cube of the built-in resources that probe boxes are drawn with, remembered
// by instance id; null when the resources lack it.
int32_t s_ReflectionProbeBoxMesh = 0;
Mesh* GetReflectionProbeBoxMesh()
{
    // The id is looked up again on each call instead of keeping a pointer. When it no longer finds
    // an object, the mesh is fetched from the resources again.
    Object* object = s_ReflectionProbeBoxMesh != 0 ? InstanceIDToObject(s_ReflectionProbeBoxMesh) : nullptr;
    if (object == nullptr)
    {
        BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr();
        object = resources != nullptr ? resources->GetResource(&Mesh::s_TypeRecord, EngineString("Cube.fbx")) : nullptr;
        // A failed fetch leaves the id at 0, so the next call tries once more.
        s_ReflectionProbeBoxMesh = object != nullptr ? object->GetInstanceID() : 0;
    }
    return object != nullptr && object->IsDerivedFrom(&Mesh::s_TypeRecord) ? static_cast<Mesh*>(object) : nullptr;
}

// Null for id 0, for an id that finds no object and for an object that is not a texture. The probe
// loop then binds texture id 0.
const Texture* ResolveReflectionProbeTexture(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Texture::s_TypeRecord) ? static_cast<const Texture*>(object) : nullptr;
}

// Enabled, compare Equal against the reference under the read mask, the same
// operation on every outcome.
GfxStencilState DeferredReflectionStencil(uint8_t readMask, uint8_t writeMask, uint8_t operation)
{
    GfxStencilState state{};
    state.stencilEnable = 1;
    state.readMask = readMask;
    state.writeMask = writeMask;
    state.front = GfxStencilFaceDesc{kDeferredFuncEqual, operation, operation, operation};
    state.back = state.front;
    return state;
}

// The default blend state: One, Zero, add, every channel written.
void ResetDeferredBlendState(GfxDevice& device)
{
    // Needed after the volume marking, which leaves the colour writes of target 0 switched off.
    // Without it the probe drawn next could write no colour.
    GfxBlendState blend{};
    for (GfxBlendTargetDesc& target : blend.renderTarget)
        target = GfxBlendTargetDesc{0xF, kDeferredBlendOne, kDeferredBlendZero, kDeferredBlendOne, kDeferredBlendZero, kDeferredBlendOpAdd,
            kDeferredBlendOpAdd, 0};
    device.SetBlendState(device.CreateBlendState(blend));
}

// The stencil-write material's pass with the volume-marking states (no layer
// excluded): colour writes off, both faces drawn, bit 4 inverted where a face fails the
// depth test. The pass's channels, -1 when it cannot be applied.
int32_t MarkDeferredVolumeStencil(GfxDevice& device, ShaderPassContext& context)
{
    // The pass is applied first and the states are set after it, so that they replace whatever the
    // pass itself set.
    Material* stencilWrite = Material::GetStencilWriteMaterial();
    const int32_t channels = stencilWrite != nullptr ? ApplyMaterialPass(*stencilWrite, 0, context) : -1;
    GfxBlendState blend{};
    for (GfxBlendTargetDesc& target : blend.renderTarget)
        target = GfxBlendTargetDesc{0xF, kDeferredBlendOne, kDeferredBlendZero, kDeferredBlendOne, kDeferredBlendZero, kDeferredBlendOpAdd,
            kDeferredBlendOpAdd, 0};
    // Clearing the mask of target 0 is enough, since the reflections pass binds a single colour
    // target.
    blend.renderTarget[0].writeMask = 0;
    device.SetBlendState(device.CreateBlendState(blend));
    // Both faces must be drawn for the inversion to work. Geometry inside the box lies behind the
    // front face and before the back face, so one face fails the depth test and the bit ends up
    // set. Geometry before the whole box makes both faces fail, and two inversions cancel.
    // Geometry behind the box makes neither fail.
    device.SetRasterState(device.CreateRasterState(GfxRasterState{kDeferredCullOff, 0, 0.0f, 1}));
    device.SetDepthState(device.CreateDepthState(GfxDepthState{0, kDeferredFuncLEqual}));
    int32_t reference = 0;
    const GfxStencilState marking = MakeLightVolumeStencilState(0, reference);
    device.SetStencilState(device.CreateStencilState(marking), reference);
    // The blend, raster, depth and stencil states have been changed even when this is -1, so the
    // caller has to reset them in either case.
    return channels;
}

BuiltinShaderMaterial s_DeferredShadingMaterial(kBuiltinShaderDeferred, 2);
BuiltinShaderMaterial s_DeferredReflectionsMaterial(kBuiltinShaderDeferredReflections, 1);

uint8_t DeferredTopByte(float value)
{
    // The top byte of a float is its sign and the upper seven exponent bits, so one value spans a
    // factor of four: 0.5 up to 2 gives 0x3F, 2 up to 8 gives 0x40. Negative values start at 0x80,
    // with -1 giving 0xBF and -100 giving 0xC2.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return uint8_t(bits >> 24);
}

uint32_t DeferredLightmapWord(const RenderNode& node)
{
    // Static index in the low half, dynamic index in the high half: static 3 with dynamic 0xFFFF
    // gives 0xFFFF0003. In a comparison of two words the dynamic index therefore decides first.
    return uint32_t(node.rendererData.lightmapIndex[0]) | uint32_t(node.rendererData.lightmapIndex[1]) << 16;
}

// The per-camera record the jobs read: the copy of the opaque list in its draw order,
// what the classification decided and the scene's lightmaps.
// Reference counted: the loop and the device's draw jobs hold it; freed with
// "TempJobAlloc".
struct alignas(16) DeferredLoopData
{
    explicit DeferredLoopData(CameraRenderLoop& renderLoop)
        : loop(&renderLoop), objects(kMemTempJobAlloc), forward(kMemTempJobAlloc), classification(kMemTempJobAlloc)
    {
    }
    ~DeferredLoopData()
    {
        if (lightmaps != nullptr)
            lightmaps->Release();
    }
    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        // Acquire and release ordering lets whoever drops the last reference see the writes that
        // the other holders made before their own release, before the record is destroyed.
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            QuarnDelete(this, kMemTempJobAlloc);
    }

    // Starts at one, the reference of the function that creates the record and releases it on each
    // of its exits.
    std::atomic<int32_t> refs{1};
    // Not owned. The jobs read its node queue and matrices through this pointer, so the loop has
    // to outlive them.
    CameraRenderLoop* loop;
    dynamic_array<RenderObjectData> objects;
    // Filled by the classification job in sorted order. The main thread may read it only after
    // waiting on the classification fence.
    dynamic_array<RenderObjectData> forward;
    DeferredClassifyInput classifyInput;
    DeferredClassifyOutput classification;
    // A counted reference on the frame's lightmap record (null without one).
    SharedLightmapSettingsData* lightmaps = nullptr;
    bool frontToBack = true;
    // Written by the main thread before the draw jobs are started. The sort and classification
    // jobs, which may be running at that time, do not read it.
    uint8_t flags = 0;
};

// One G-buffer draw job: a range of the sorted objects, the global pass context as
// it was when the job was made, and the G-buffer stencil state.
struct alignas(16) DeferredJobData
{
    DeferredJobData() : context(kMemTempJobAlloc) {}
    // An own copy for each job, because the main thread goes on changing the global context.
    ShaderPassContext context;
    const DeviceStencilState* stencil = nullptr;
    int32_t shadowmaskMode = 0;
    // Half-open range [first, end) of positions in the sorted list, which are also the positions
    // in the forward flags.
    uint32_t first = 0;
    uint32_t end = 0;
};

void DeferredSortJob(void* user)
{
    // Sorts in place and has to finish before the classification starts, because the forward flags
    // are stored by position: a later move would make a flag describe another object.
    DeferredLoopData& data = *static_cast<DeferredLoopData*>(user);
    SortGBufferRecords(data.objects.begin(), data.objects.end(), data.loop->GetNodeQueue().GetNodes(), data.frontToBack);
}

void DeferredClassifyJob(void* user)
{
    DeferredLoopData& data = *static_cast<DeferredLoopData*>(user);
    ClassifyDeferredObjects(data.objects, data.classifyInput, data.forward, data.classification);
}

// Both reflection slots: the built-in black cube, decode (1, 1, 0, 0), unbounded.
void DeferredBlackCubeReflections(ReflectionProbeSampleData& out)
{
    // The clear comes first so that the fields not set below, such as the last two decode values,
    // hold what the clear gives them and nothing left from the stack.
    ClearReflectionProbeSampleData(out);
    for (ReflectionProbeSample& probe : out.probes)
    {
        probe.cubemap = int32_t(GetBuiltinBlackCubeTextureID());
        probe.hdrDecode[0] = 1.0f;
        probe.hdrDecode[1] = 1.0f;
        for (float& extent : probe.boxExtent)
            extent = INFINITY;
    }
    out.probes[1].position[3] = 1.0f;
    out.blend = 1.0f;
}

void DrawDeferredGBufferJob(void* record, void* user)
{
    // Walks its range of the sorted objects and gathers neighbours with equal state into batches.
    // It reads the classification without a lock, which works because the classification fence is
    // handed to ExecuteAsync along with the jobs. Everything it changes lives in its own context,
    // batcher and state trackers.
    const DeferredJobData& job = *static_cast<DeferredJobData*>(record);
    const DeferredLoopData& data = *static_cast<DeferredLoopData*>(user);
    const RenderNodeQueue& queue = data.loop->GetNodeQueue();
    ShaderPassContext context(kMemTempJobAlloc);
    // Copied again because the lightmap, shadow mask and LOD keywords and properties change from
    // object to object while the range is drawn.
    context.CopyFrom(job.context);
    DrawBatcher batcher(nullptr, queue, (data.flags & kDeferredFlagDynamicBatching) != 0, true);
    RenderJobDeviceScope scope(&batcher);
    GfxDevice& device = batcher.GetDevice();
    device.SetViewMatrix(data.loop->GetWorldToCamera());
    // The per-object lighting inputs: probe SH, lightmap scale/offsets, proxy volumes,
    // probes occlusion and reflection probes, each written only when it changes.
    const SharedRenderData* shared = data.loop->GetSharedRenderData();
    const LightProbeContext* probes = data.classifyInput.probes;
    const ProbeVolumeDataList* volumes = shared != nullptr && shared->probeVolumes.enabled ? &shared->probeVolumes : nullptr;
    ProbeSHState shState;
    InitProbeSHState(shState, batcher, context, record);
    LightmapSTState lightmapST;
    lightmapST.Init(batcher, &context);
    ProbeVolumeState volumeState;
    InitProbeVolumeState(volumeState, batcher, record);
    ProbesOcclusionState occlusion(batcher);
    ReflectionProbeState reflections;
    InitReflectionProbeState(reflections, batcher, record);
    ReflectionProbeSampleData nodeReflections;
    const bool deferredReflections = (data.flags & kDeferredFlagReflections) != 0;
    if (deferredReflections)
    {
        // The reflections pass lights reflections: both slots sample the black cube.
        DeferredBlackCubeReflections(reflections.sample);
        ApplyReflectionProbes(batcher, reflections.sample);
    }
    int32_t lastVolume = -2;
    int32_t lastSampleMode = -1;
    // With no last material the first object drawn differs from it, since null materials are
    // skipped. The first pass therefore applies its full state.
    const MaterialSharedState* lastMaterial = nullptr;
    const RuntimePass* lastPass = nullptr;
    int32_t lastKey = 0x7FFFFFFF;
    uint32_t lastStencil = 0xFFFFFFFFu;
    uint32_t lastLightmaps = 0xFFFFFFFFu;
    for (uint32_t position = job.first; position < job.end; ++position)
    {
        // Such an object is already in the forward list. Drawing it here as well would draw it
        // twice.
        if ((data.classification.forwardFlags[position] & kDeferredSentForward) != 0)
            continue;
        const RenderObjectData& object = data.objects[position];
        const int32_t sub = GetDeferredSubShader(object);
        // The classification has sent objects without a usable sub-shader forward already. The
        // test keeps a negative value from being used as an index below.
        if (sub < 0)
            continue;
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        MaterialSharedState* material = node.materials[object.materialIndex].sharedMaterialData;
        if (material == nullptr)
            continue;
        const bool mirrored = (node.rendererData.transformInfo.transformType & kDeferredMirrored) != 0;
        const int fadeMode = GetLODFadeMode(node.lodFade);
        // Packs the sub-shader, the mirroring in bit 15 and the LOD fade mode into one number, so
        // that one comparison covers all three. A mirrored object with sub-shader 2 and fade mode
        // 0 gives 0x8002.
        const int32_t key = ((sub & 0x7FFF) | (mirrored ? 0x8000 : 0)) + fadeMode;
        const int32_t sampleMode = GetLightingPathProbeSampleMode(node, probes);
        const uint16_t staticLightmap = node.rendererData.lightmapIndex[0];
        // The two highest values, 0xFFFE and 0xFFFF, do not count as a lightmap index here.
        const bool lightmapped = staticLightmap < 0xFFFE;
        lightmapST.Apply(node);
        batcher.SetLODFade(scope, node.lodFade);
        if (probes != nullptr)
            shState.Apply(*probes, node, sampleMode);
        // The cast through int16_t turns a stored 0xFFFF into -1. The volume is set again when
        // either it or the sample mode differs from the previous object's.
        const int32_t volume = int32_t(int16_t(node.lightProbeProxyVolumeIndex));
        if (volumes != nullptr && (volume != lastVolume || sampleMode != lastSampleMode))
            SetProbeVolumeForNode(volumeState, *volumes, volume);
        lastVolume = volume;
        lastSampleMode = sampleMode;
        if (probes != nullptr)
            SetNodeProbesOcclusion(occlusion, *probes, node, job.shadowmaskMode == 1 && sampleMode > 1 && staticLightmap == 0xFFFF);
        if (!deferredReflections)
        {
            GetRenderNodeReflectionProbeData(shared, node, nodeReflections);
            // Compares the whole structure byte by byte, so neighbours with the same probes and
            // weights skip the update. The stored copy is refreshed before applying, to keep it
            // equal to what the batcher was last given.
            if (memcmp(&nodeReflections, &reflections.sample, sizeof(nodeReflections)) != 0)
            {
                reflections.sample = nodeReflections;
                ApplyReflectionProbes(batcher, nodeReflections);
            }
        }
        // Objects lit by probes or lightmaps are not drawn with the per-object light flag.
        const uint32_t drawFlags = sampleMode > 1 || lightmapped ? node.flags & ~2u : node.flags;
        const uint32_t stencil = ComputeObjectStencilBits(staticLightmap, sampleMode, node.layer, data.classification.stencilMap);
        const uint32_t lightmaps = DeferredLightmapWord(node);
        const RuntimeSubShader& subShader = object.shader->GetRuntimeShader()->GetSubShader(sub);
        // Passes are the inner loop. A shader with two deferred passes therefore switches pass on
        // each draw, and each switch breaks the batch.
        for (size_t passIndex = 0; passIndex < subShader.passes.size(); ++passIndex)
        {
            RuntimePass* pass = subShader.passes[passIndex];
            const int32_t tag = pass->GetLightModeTag();
            if (tag != PassTypeTagIDs[kPassDeferred])
                continue;
            bool disabled = false;
            // The list holds light mode tags, so one entry switches off all passes of the
            // sub-shader that carry this tag.
            for (int32_t off : material->disabledPasses)
                disabled |= off == tag;
            if (disabled)
                continue;
            // The job's own state first, then the node's instancing bits and its
            // custom properties against the open batch's.
            const int32_t reason =
                material != lastMaterial || pass != lastPass || key != lastKey || stencil != lastStencil || lightmaps != lastLightmaps
                    ? int32_t(kBatchBreakMaterial)
                    : batcher.TestPerObjectBreak(node, drawFlags);
            if (reason != kBatchBreakNone)
            {
                // The waiting items were added under the old state and must be drawn with it, so
                // the flush comes before any keyword, texture or device state is changed.
                batcher.Flush(reason);
                context.SetLODFadeKeywords(fadeMode);
                SetOddNegativeScale(device, mirrored);
                // The node's lightmaps and its shadow mask (SHADOWS_SHADOWMASK exactly in
                // shadowmask mode 1).
                LightmapIndices indices;
                indices.staticIndex = staticLightmap;
                indices.dynamicIndex = node.rendererData.lightmapIndex[1];
                if (data.lightmaps != nullptr)
                {
                    // Lightmap and shadow mask setup change the context's textures and keywords,
                    // so they have to come before ApplyShaderPass, which is given that context.
                    SetLightmapState(*data.lightmaps, indices, context);
                    SetShadowMaskTexture(job.shadowmaskMode == 1, *data.lightmaps, indices, context);
                }
                else if (job.shadowmaskMode == 1)
                    context.keywords.Enable(kKeywordShadowsShadowmask);
                else
                    context.keywords.Disable(kKeywordShadowsShadowmask);
                batcher.ApplyShaderPass(context, *material, object.shader, pass, int32_t(passIndex), drawFlags);
                // The object's bits are merged into the reference the device holds after the pass
                // was applied, so this has to follow ApplyShaderPass. Setting it earlier would
                // merge with the reference of the previous pass.
                device.SetStencilState(job.stencil, int32_t(uint32_t(device.GetStencilRef()) | stencil));
                lastMaterial = material;
                lastPass = pass;
                lastKey = key;
                lastStencil = stencil;
                lastLightmaps = lightmaps;
            }
            // Added after a possible flush, so the item belongs to the batch whose state has just
            // been set.
            batcher.Add(DrawBatcherItem{object.nodeIndex, object.subsetIndex});
        }
    }
    batcher.EndBatch();
    // The last object may have been mirrored, so the flag is put back for whatever is drawn next
    // on this device.
    device.SetWorldMatrixMirrored(false);
    context.keywords.Disable(kKeywordInstancingOn);
}

GfxStencilState DeferredNeutralStencil()
{
    return MakeNeutralStencilState();
}

// The G-buffer targets: every created target has the camera's size, no depth, point
// filtering and the name "Deferred GBuffer". Target 3 is the camera target in HDR;
// target 4 exists only in shadowmask mode 1. False when one cannot be made.
bool CreateGBufferTargets(RenderTexture* cameraTarget, bool hdr, int32_t shadowmaskMode, RenderTexture* targets[5], int32_t& count)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Format 8 is used where the device can render to it and format 0 otherwise. It applies to
    // targets 2 and 3; in HDR the entry of target 3 goes unused.
    const int32_t linearFormat = caps.supportsRenderTextureFormat[8] ? 8 : 0;
    const int32_t formats[5] = {0, 0, linearFormat, linearFormat, 0};
    const int32_t readWrite[5] = {0, 0, 1, 1, 1};
    uint32_t flags = 0;
    (void)cameraTarget;
    count = shadowmaskMode == 1 ? 5 : 4;
    for (int32_t i = 0; i < 5; ++i)
    {
        // Entries at or beyond the count stay null, so target 4 is null outside shadowmask mode 1.
        targets[i] = nullptr;
        if (i >= count)
            continue;
        if (i == 3 && hdr)
        {
            targets[i] = cameraTarget;
            continue;
        }
        targets[i] = GetLoopBuiltinTexture(kDeferredGBufferKinds[i], -1, -1, 0, formats[i], flags, readWrite[i], "Deferred GBuffer");
        if (targets[i] == nullptr)
            return false;
    }
    return true;
}

struct DeferredGBufferSetup
{
    RenderTexture* targets[5] = {};
    int32_t count = 4;
    RenderSurfaceBase* depth = nullptr;
};

// Clears and binds the targets, fires events 4 and 5 around the draw jobs.
void RenderDeferredGBuffer(DeferredLoopData& data, RenderTexture* cameraTarget, bool hdr, JobWaitHandle& classification,
    DeferredGBufferSetup& setup, ShaderPassContext& globals)
{
    GfxDevice& device = *GetGfxDevice();
    Camera& camera = data.loop->GetCamera();
    device.SetWorldMatrixMirrored(false);
    const DeviceStencilState* stencil = device.CreateStencilState(MakeObjectStencilState());
    RenderTexture* cameraOwner = cameraTarget;
    // The camera's own depth buffer when it was given one, else its target's.
    RenderSurfaceBase* separate = camera.GetSeparateDepthBuffer();
    setup.depth = separate != nullptr ? separate : cameraTarget != nullptr ? cameraTarget->GetDepthSurface() : nullptr;
    if (hdr)
    {
        // In HDR the camera target doubles as G-buffer target 3. It gets the camera's own clear
        // here and is left out of the shared clear to zero below. In LDR the camera's clear is
        // done in the final pass instead.
        RenderSurfaceBase* color = cameraTarget != nullptr ? cameraTarget->GetColorSurface() : nullptr;
        RenderTexture::SetActiveMultiple(1, &color, setup.depth, &cameraOwner, 0, -1, 0, 1);
        camera.Clear(true);
    }
    // A camera with clear flags 4 keeps its depth, so the clear mask falls from 7 to 1 and the
    // bind flags from 13 to 5.
    const bool keepDepth = camera.GetClearFlags() == 4;
    const uint32_t clearFlags = keepDepth ? 1u : 7u;
    const uint32_t bindFlags = keepDepth ? 5u : 13u;
    if (setup.count == 5)
    {
        // Target 4 starts at one while the others start at zero, and a single clear takes one
        // colour, so it is bound and cleared by itself.
        RenderTexture::SetActive(setup.targets[4], 0, -1, 0, bindFlags);
        device.Clear(clearFlags, ColorRGBAf{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 0);
    }
    // Targets 0-3, without the camera target in HDR, are cleared together.
    RenderSurfaceBase* listB[4];
    RenderTexture* ownersB[4];
    int32_t countB = 0;
    for (int32_t i = 0; i < 4; ++i)
    {
        if (i == 3 && hdr)
            continue;
        listB[countB] = setup.targets[i]->GetColorSurface();
        ownersB[countB] = setup.targets[i];
        ++countB;
    }
    RenderTexture::SetActiveMultiple(countB, listB, setup.depth, ownersB, 0, -1, 0, bindFlags);
    device.Clear(clearFlags, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
    // The targets just cleared stay bound when they are the full set, as in LDR with four targets.
    // In HDR with four targets only three were cleared together, and with a fifth target one is
    // missing as well, so the whole set is bound for drawing.
    if (setup.count != countB)
    {
        RenderSurfaceBase* listA[5];
        for (int32_t i = 0; i < setup.count; ++i)
            listA[i] = setup.targets[i]->GetColorSurface();
        RenderTexture::SetActiveMultiple(setup.count, listA, setup.depth, setup.targets, 0, -1, 0, 1);
    }
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    // The clear above wiped the depth, with any mask the HDR target's clear drew: the
    // headset's mask goes into the G-buffer's depth before the objects do.
    if (xr != nullptr)
        xr->DrawOcclusionMesh();
    device.SetViewMatrix(data.loop->GetWorldToCamera());
    if (xr != nullptr)
        xr->SetCameraViewportRect(camera.GetNormalizedViewportRect());
    FireCameraEvent(camera, kDeferredEventBeforeGBuffer, globals);

    // The frame's lightmaps, for the draw jobs.
    const SharedRenderData* shared = data.loop->GetSharedRenderData();
    // The reference keeps the lightmap record alive for the draw jobs and is given back when the
    // shared record is destroyed. It must be in place before ExecuteAsync, since the jobs read the
    // pointer.
    if (data.lightmaps == nullptr && shared != nullptr && shared->lightmapFrameData != nullptr)
    {
        data.lightmaps = shared->lightmapFrameData;
        data.lightmaps->AddRef();
    }
    const BuildSettings* build = GetBuildSettingsPtr();
    const GfxThreadingMode mode = GetGfxThreadingMode();
    // Dynamic batching needs the build setting and is left off in both jobs threading modes.
    if (build != nullptr && build->enableDynamicBatching && mode != kGfxThreadingLegacyJobs && mode != kGfxThreadingNativeJobs)
        data.flags |= kDeferredFlagDynamicBatching;

    const uint32_t n = uint32_t(data.objects.size());
    const uint32_t threads = uint32_t(std::max(1, device.GetParallelRenderingThreadCount(int(n))));
    // With 1000 objects and 4 threads the size is 251, giving four jobs, the last with 247
    // objects. With 300 objects it would be 76, which is raised to 128 and gives jobs of 128, 128
    // and 44. The thread count is at least one, so the division is defined.
    const uint32_t size = std::max(n / threads + 1, kDeferredMinimumJobObjects);
    dynamic_array<DeferredJobData*> jobs(kMemTempAlloc);
    Vector4f lightmapDecode, dynamicLightmapDecode;
    GetLightmapDecodeValues(lightmapDecode, dynamicLightmapDecode);
    // The second condition makes one job with an empty range when there are no objects, so
    // ExecuteAsync is not called with an empty list. The break then ends the loop.
    for (uint32_t first = 0; first < n || jobs.empty(); first += size)
    {
        DeferredJobData* job = QUARN_NEW(DeferredJobData, kMemTempJobAlloc)();
        // Taken after event 4, which was fired with these globals, so each job starts from the
        // context as the event left it.
        job->context.CopyFrom(globals);
        // With the lightmaps' decode values.
        SetLightTextureProperties(lightmapDecode, dynamicLightmapDecode, job->context);
        job->stencil = stencil;
        job->shadowmaskMode = data.classifyInput.shadowmaskMode;
        job->first = first;
        job->end = std::min(first + size, n);
        jobs.push_back(job);
        if (n == 0)
            break;
    }
    device.ExecuteAsync(int(jobs.size()), DrawDeferredGBufferJob, reinterpret_cast<void**>(jobs.data()), &data, classification);
    // The job records and the shared data are freed below: the device's render jobs
    // (graphics-jobs modes) finish first.
    device.SyncPendingJobs();
    FireCameraEvent(camera, kDeferredEventAfterGBuffer, globals);
    for (DeferredJobData* job : jobs)
        QuarnDelete(job, kMemTempJobAlloc);
}

void DeferredReleaseData(DeferredLoopData* data)
{
    if (data != nullptr)
        data->Release();
}

// The default reflection over all deferred pixels into the reflections target, then
// each enabled reflection probe's box blended over it (less important and larger
// probes first), then the target blended into target 3.
void RenderDeferredReflections(DeferredLoopData& data, RenderTexture* cameraTarget, RenderTexture* emission, bool hdr, ShaderPassContext& globals)
{
    Material* material = GetDeferredReflectionsMaterial();
    Camera& camera = data.loop->GetCamera();
    GfxDevice& device = *GetGfxDevice();
    // The camera's colour format: the tier's HDR format, else 8, else the XR eye format.
    const int32_t format = camera.GetTargetFormat(hdr, false, false);
    RenderTexture* reflections = GetLoopBuiltinTexture(kDeferredReflectionsKind, -1, -1, 0, format, 0, 0, "Deferred Reflections");
    // Returns before the target is bound and before event 21, so without the material or the
    // texture neither reflection event is fired.
    if (material == nullptr || reflections == nullptr)
        return;
    RenderSurfaceBase* color = reflections->GetColorSurface();
    RenderSurfaceBase* depth = cameraTarget != nullptr ? cameraTarget->GetDepthSurface() : nullptr;
    RenderTexture::SetActiveMultiple(1, &color, depth, &reflections, 0, -1, 0, 0);
    // The target starts at zero. Where neither the default reflection nor a probe draws, nothing
    // is contributed.
    device.Clear(1, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
    device.SetWorldMatrixMirrored(false);
    FireCameraEvent(camera, kDeferredEventBeforeReflections, globals);

    // Both limits are pulled slightly inwards, so quads and tests stay just inside the clip range:
    // near 0.3 becomes 0.3003 and far 1000 becomes 999.
    const float nearDistance = camera.GetNear() * 1.001f;
    const float farDistance = camera.GetFar() * 0.999f;
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    // The camera looks along its negative z axis, so the third column is negated. A column of
    // almost no length becomes the zero vector below, which avoids a division by nearly zero.
    Vector3f viewDirection(-cameraToWorld.Get(0, 2), -cameraToWorld.Get(1, 2), -cameraToWorld.Get(2, 2));
    const float viewLength = Magnitude(viewDirection);
    viewDirection = viewLength > 1e-5f ? viewDirection / viewLength : Vector3f(0.0f, 0.0f, 0.0f);
    // The camera's own position along the view direction. Subtracting it from a box centre's
    // projection gives the depth of that centre before the camera.
    const float viewOffset = Dot(viewDirection, data.loop->GetCameraPosition());
    const DeviceRasterState* frontCulled = device.CreateRasterState(GfxRasterState{kDeferredCullFront, 0, 0.0f, 1});
    const DeviceDepthState* depthGreater = device.CreateDepthState(GfxDepthState{0, kDeferredFuncGreater});
    const DeviceDepthState* depthAlways = device.CreateDepthState(GfxDepthState{0, kDeferredFuncAlways});
    const DeviceStencilState* neutral = device.CreateStencilState(MakeNeutralStencilState());
    // Passes where bit 7 is set, with reference 0x80, and leaves the stencil unchanged.
    const DeviceStencilState* insideGeometry = device.CreateStencilState(DeferredReflectionStencil(0x80, 0xFF, kDeferredStencilKeep));
    // Passes where bits 7 and 4 are both set, and writes zero through mask 0x10 on each outcome. A
    // stencil of 0x95 passes and becomes 0x85. Bit 4 is thus used up by the draw while bit 7
    // survives for later probes.
    const DeviceStencilState* insideVolume = device.CreateStencilState(DeferredReflectionStencil(0x90, 0x10, kDeferredStencilZero));
    device.SetStencilState(neutral, 0);

    // The default reflection: the manager's texture, else the built-in black cube.
    ReflectionProbeManager* probes = GetReflectionProbeManager();
    BuiltinShaderValues& builtins = device.GetBuiltinParamValues();
    // Stays true when there is no manager. With the fallback texture the full-view draw below is
    // skipped, and the target keeps its cleared black.
    bool fallback = true;
    Texture* defaultTexture = probes != nullptr ? probes->GetDefaultTexture(&fallback) : GetBuiltinBlackCubeTexture();
    SetBuiltinTexture(builtins, kBuiltinTexEnvSpecCube0, defaultTexture != nullptr ? defaultTexture->GetTextureID() : 0, 4);
    const Vector4f defaultDecode = probes != nullptr ? probes->GetDefaultTextureHDRDecodeValues(fallback ? nullptr : defaultTexture)
                                                     : Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    builtins.SetVector(kBuiltinVectorSpecCube0HDR, defaultDecode.x, defaultDecode.y, defaultDecode.z, defaultDecode.w);
    builtins.SetVector(kBuiltinVectorSpecCube0BoxMax, INFINITY, INFINITY, INFINITY, 1.0f);
    builtins.SetVector(kBuiltinVectorSpecCube0BoxMin, -INFINITY, -INFINITY, -INFINITY, 1.0f);
    // The last component is the box projection switch, as in the probe loop below: 0 here, because
    // the default reflection has no box to project onto.
    builtins.SetVector(kBuiltinVectorSpecCube0ProbePosition, 0.0f, 0.0f, 0.0f, 0.0f);
    builtins.SetVector(kBuiltinVectorSpecCube1ProbePosition, 0.0f, 0.0f, 0.0f, 1.0f);
    globals.properties.SetFloat(DeferredShadingNames::LightAsQuad.index, 1.0f);
    material->SetFloat(DeferredShadingNames::SrcBlend.index, 1.0f);
    material->SetFloat(DeferredShadingNames::DstBlend.index, 0.0f);
    // The default reflection reads the ambient probe of the loop's light probe context.
    const SharedRenderData* shared = data.loop->GetSharedRenderData();
    SphericalHarmonicsL2 ambient;
    // Zero is what the shader gets when the loop has no shared render data.
    ambient.SetZero();
    if (shared != nullptr)
        ambient = shared->lightProbeContext.ambientProbe;
    SetProbeSHDirect(builtins, globals, ambient, true);
    static const float kFullView[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (!fallback)
    {
        // Only where deferred geometry wrote its stencil bit.
        const Matrix4x4f savedView = device.GetViewMatrix();
        const Matrix4x4f savedProjection = device.GetProjectionMatrix();
        device.SetUnitOrthoProjection(0.0f, camera.GetFar());
        const int32_t channels = ApplyMaterialPass(*material, 0, globals);
        device.SetDepthState(depthAlways);
        device.SetStencilState(insideGeometry, 0x80);
        if (channels != -1)
            DrawLightQuad(device, camera, channels, kFullView, nearDistance);
        device.SetViewMatrix(savedView);
        device.SetProjectionMatrix(savedProjection);
    }

    // The probes, blended over the default reflection.
    dynamic_array<ReflectionProbe*> sorted(kMemTempAlloc);
    // A copy, because the sort below must not reorder the manager's own list.
    if (probes != nullptr)
        sorted.assign(probes->GetEnabledProbes().begin(), probes->GetEnabledProbes().end());
    // The probes are painted over each other, so the one sorted last wins. More important probes
    // therefore come later, and at equal importance the smaller ones do.
    std::sort(sorted.begin(), sorted.end(), [](const ReflectionProbe* a, const ReflectionProbe* b) {
        const ReflectionProbeDrawInfo infoA{a->m_Importance, a->GetExtents()};
        const ReflectionProbeDrawInfo infoB{b->m_Importance, b->GetExtents()};
        return CompareReflectionProbes(&infoA, &infoB);
    });
    material->SetFloat(DeferredShadingNames::SrcBlend.index, 5.0f);
    material->SetFloat(DeferredShadingNames::DstBlend.index, 10.0f);
    Mesh* cube = !sorted.empty() ? GetReflectionProbeBoxMesh() : nullptr;
    for (ReflectionProbe* probe : sorted)
    {
        const AABB bounds = probe->GetWorldBounds();
        const Vector3f centre = bounds.m_Center;
        const Vector3f extent = bounds.m_Extent;
        const float blend = probe->m_BlendDistance;
        // The drawn box is larger than the probe's bounds by the blend distance on every side,
        // leaving room for the fade. For an extent of 5 and a blend distance of 1 it is 6, and the
        // unit cube is scaled by 12. The box limits given to the shader remain at the plain
        // extent.
        const Vector3f drawn = extent + Vector3f(blend, blend, blend);
        Matrix4x4f box;
        box.SetScale(drawn * 2.0f);
        box.Get(0, 3) = centre.x;
        box.Get(1, 3) = centre.y;
        box.Get(2, 3) = centre.z;
        const Texture* texture = ResolveReflectionProbeTexture(probe->GetTexture());
        SetBuiltinTexture(builtins, kBuiltinTexEnvSpecCube0, texture != nullptr ? texture->GetTextureID() : 0, 4);
        const Vector4f decode = probe->GetTextureHDRDecodeValues();
        builtins.SetVector(kBuiltinVectorSpecCube0HDR, decode.x, decode.y, decode.z, decode.w);
        builtins.SetVector(kBuiltinVectorSpecCube0BoxMin, centre.x - extent.x, centre.y - extent.y, centre.z - extent.z, 1.0f);
        builtins.SetVector(kBuiltinVectorSpecCube0BoxMax, centre.x + extent.x, centre.y + extent.y, centre.z + extent.z, 1.0f);
        const GameObject* gameObject = probe->GetGameObjectPtr();
        const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
        const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
        builtins.SetVector(kBuiltinVectorSpecCube0ProbePosition, position.x, position.y, position.z, probe->m_BoxProjection ? 1.0f : 0.0f);
        // Only the last component, the blend distance, changes. The first three are written back
        // as they are.
        float* second = builtins.vectors[kBuiltinVectorSpecCube1ProbePosition];
        builtins.SetVector(kBuiltinVectorSpecCube1ProbePosition, second[0], second[1], second[2], ReflectionProbeBlendDistanceValue(blend));

        const Matrix4x4f savedView = device.GetViewMatrix();
        const Matrix4x4f savedProjection = device.GetProjectionMatrix();
        // Half the diagonal of the grown box, the radius of a sphere around it: 7 for half sizes
        // 2, 3 and 6. The near and far tests use this sphere, so they can report a hit that the
        // box itself does not have, but miss none.
        const float radius = Magnitude(drawn);
        const float z = Dot(viewDirection, centre) - viewOffset;
        const bool nearHit = nearDistance >= z - radius;
        const bool farHit = z + radius >= farDistance;
        // A sphere that reaches beyond both limits gets a quad over the full view. For a centre at
        // depth 10 and radius 7 the span is 3 to 17, so with limits 0.3003 and 999 neither test
        // holds and the stencil marking below is used. At depth 5 the span starts at -2 and the
        // near test holds.
        if (nearHit && farHit)
        {
            device.SetUnitOrthoProjection(0.0f, camera.GetFar());
            globals.properties.SetFloat(DeferredShadingNames::LightAsQuad.index, 1.0f);
            const int32_t channels = ApplyMaterialPass(*material, 0, globals);
            // A forced culling mode would drop the quad's faces.
            const bool forced = device.GetForcedCullMode() != -1;
            if (forced)
                device.SetForceCullMode(kDeferredCullOff);
            if (channels != -1)
                DrawLightQuad(device, camera, channels, kFullView, nearDistance);
            if (forced)
                device.SetForceCullMode(-1);
        }
        else if (nearHit || farHit)
        {
            globals.properties.SetFloat(DeferredShadingNames::LightAsQuad.index, 0.0f);
            const int32_t channels = ApplyMaterialPass(*material, 0, globals);
            // The near plane may cut away the box's front faces, so the back faces are drawn with
            // the reversed depth test, which passes where geometry lies before them. These states
            // are set after the pass was applied, so that they replace the pass's own.
            if (nearHit)
            {
                device.SetRasterState(frontCulled);
                device.SetDepthState(depthGreater);
            }
            device.SetStencilState(insideGeometry, 0x80);
            if (channels != -1 && cube != nullptr)
                DrawUtil::DrawMesh(uint32_t(channels), *cube, box, -1);
        }
        else
        {
            globals.properties.SetFloat(DeferredShadingNames::LightAsQuad.index, 0.0f);
            // Bit 4 marks the pixels whose geometry lies inside the box.
            const int32_t marking = MarkDeferredVolumeStencil(device, globals);
            // The marking draw comes first because the coloured draw below tests the bit that it
            // sets.
            if (marking != -1 && cube != nullptr)
                DrawUtil::DrawMesh(uint32_t(marking), *cube, box, -1);
            ResetDeferredBlendState(device);
            const int32_t channels = ApplyMaterialPass(*material, 0, globals);
            // Set after the material's pass, so that this stencil test is the one in force. It
            // limits the probe to the marked pixels and clears their marks for the next box.
            device.SetStencilState(insideVolume, 0x90);
            if (channels != -1 && cube != nullptr)
                DrawUtil::DrawMesh(uint32_t(channels), *cube, box, -1);
        }
        device.SetViewMatrix(savedView);
        device.SetProjectionMatrix(savedProjection);
    }
    // The stencil test of the last probe must not stay on for the event or for the blend into
    // target 3.
    device.SetStencilState(neutral, 0);
    FireCameraEvent(camera, kDeferredEventAfterReflections, globals);

    // Added into the emission buffer.
    if (material->GetPassCount() <= 1 || emission == nullptr)
        return;
    // In HDR both factors are 1, so the reflections are added to what target 3 holds. The LDR
    // buffer is encoded and takes another pair of factors.
    material->SetFloat(DeferredShadingNames::SrcBlend.index, hdr ? 1.0f : 2.0f);
    material->SetFloat(DeferredShadingNames::DstBlend.index, hdr ? 1.0f : 0.0f);
    // The target is published as a texture only now, after the last draw into it, and is read by
    // pass 1 while target 3 is bound.
    RenderTexture::SetGlobalShaderProperty(reflections, DeferredShadingNames::CameraReflectionsTexture.index, &globals);
    globals.properties.SetFloat(DeferredShadingNames::LightAsQuad.index, 1.0f);
    RenderSurfaceBase* emissionColor = emission->GetColorSurface();
    RenderTexture::SetActiveMultiple(1, &emissionColor, nullptr, &emission, 0, -1, 0, 0);
    device.ResetActiveRenderSurfaceState();
    const Matrix4x4f view = device.GetViewMatrix();
    const Matrix4x4f projection = device.GetProjectionMatrix();
    device.SetUnitOrthoProjection(0.0f, camera.GetProjectionFar());
    const int32_t channels = ApplyMaterialPass(*material, 1, globals);
    if (channels != -1)
        DrawLightQuad(device, camera, channels, kFullView, camera.GetNear() * 1.001f);
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
}

void RenderDeferredLights(DeferredLoopData& data, const PrePassLightList& list, RenderTexture* cameraTarget, const DeferredGBufferSetup& setup,
    const float fade[4], bool hdr, ShaderPassContext& globals, Material& material)
{
    GfxDevice& device = *GetGfxDevice();
    Camera& camera = data.loop->GetCamera();
    LoadLightShapeMeshes();
    if (setup.targets[2] != nullptr)
    {
        // The same normals are published under the current and the last name.
        RenderTexture::SetGlobalShaderProperty(setup.targets[2], DeferredShadingNames::CameraNormalsTexture.index, &globals);
        RenderTexture::SetGlobalShaderProperty(setup.targets[2], DeferredShadingNames::LastCameraNormalsTexture.index, &globals);
    }
    // Lights are drawn as filled shapes even when the camera shows wireframe. The old setting is
    // put back at the end.
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    device.SetWorldMatrixMirrored(false);
    const DeviceStencilState* neutral = device.CreateStencilState(DeferredNeutralStencil());
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedProjection = device.GetProjectionMatrix();
    // The lights are drawn from an identity world matrix. All three matrices are saved before it
    // and restored after event 7.
    device.SetWorldMatrix(Matrix4x4f::identity);
    FireCameraEvent(camera, kDeferredEventBeforeLighting, globals);
    LightPassState s;
    s.qualityShadows = GetLightPassQualityShadows(s.shadowProjection);
    s.loop = data.loop;
    s.material = &material;
    s.device = &device;
    s.context = &globals;
    s.cameraTarget = cameraTarget;
    s.depthSurface = setup.depth;
    s.lightBuffer = setup.targets[3];
    s.neutral = neutral;
    // The state points at local copies of the matrices, so it must not be kept beyond this
    // function.
    s.savedView = &savedView;
    s.savedProjection = &savedProjection;
    s.fade = fade;
    s.map = &data.classification.stencilMap;
    s.hdr = hdr;
    // Tells the light pass that shadow receivers exist among the objects drawn forward later, not
    // just in the G-buffer.
    s.forwardReceivers = data.classification.forwardReceivers;
    s.deferred = true;
    for (const PrePassLightEntry& entry : list.entries)
        RenderLightIntoBuffer(s, entry);
    // The main light is kept outside the entry list and drawn after it, if there is one.
    if (list.mainLight.light != nullptr)
        RenderLightIntoBuffer(s, list.mainLight);
    // Drops the shadow keywords that the last light may have left in the global context, so they
    // do not reach the draws that follow.
    ClearLightShadowKeywords(globals);
    device.SetStencilState(neutral, 0);
    FireCameraEvent(camera, kDeferredEventAfterLighting, globals);
    device.SetWorldMatrix(savedWorld);
    device.SetViewMatrix(savedView);
    device.SetProjectionMatrix(savedProjection);
    device.SetWireframe(wireframe);
}

// LDR: the encoded light buffer into the camera target with pass 1.
void RenderDeferredFinalPass(DeferredLoopData& data, RenderTexture* cameraTarget, RenderTexture* lightBuffer, RenderSurfaceBase* depth,
    ShaderPassContext& globals, Material& material)
{
    GfxDevice& device = *GetGfxDevice();
    Camera& camera = data.loop->GetCamera();
    device.SetWorldMatrixMirrored(false);
    // A camera without a target texture draws to the back buffer.
    RenderSurfaceBase* color = cameraTarget != nullptr ? cameraTarget->GetColorSurface() : device.GetBackBufferColorSurface();
    RenderTexture* owner = cameraTarget;
    RenderTexture::SetActiveMultiple(1, &color, depth, &owner, 0, -1, 0, 0);
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    // 128 is 0x80, the stencil bit that the reflection draws test for deferred geometry.
    globals.properties.SetFloat(DeferredShadingNames::StencilNonBackground.index, 128.0f);
    // In LDR the camera target has not had the camera's clear until this point, so it comes before
    // the light buffer is drawn over it.
    camera.Clear(true);
    if (lightBuffer != nullptr)
        RenderTexture::SetGlobalShaderProperty(lightBuffer, DeferredShadingNames::LightBuffer.index, &globals);
    else
        globals.properties.SetTextureByNameID(DeferredShadingNames::LightBuffer.index, GetBuiltinWhiteTexture());
    FireCameraEvent(camera, kDeferredEventBeforeFinalPass, globals);
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    BlitWithMaterial(globals, nullptr, cameraTarget, -1, material, 1, 0, -1, scale, offset);
    FireCameraEvent(camera, kDeferredEventAfterFinalPass, globals);
    device.SetWireframe(wireframe);
}
} // namespace

// May be null. The deferred path then returns false and leaves all objects to the forward loop.
Material* GetDeferredShadingMaterial()
{
    return s_DeferredShadingMaterial.Get();
}

// May be null. The G-buffer jobs then apply each object's own reflection probes, and the
// reflections pass is skipped.
Material* GetDeferredReflectionsMaterial()
{
    return s_DeferredReflectionsMaterial.Get();
}

bool CompareGBufferRecords(const RenderObjectData& a, const RenderObjectData& b, const RenderNode* nodes, bool frontToBack)
{
    if (a.layeringKey != b.layeringKey)
        return a.layeringKey < b.layeringKey;
    if (a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    const RenderNode& na = nodes[a.nodeIndex];
    const RenderNode& nb = nodes[b.nodeIndex];
    const uint16_t markerA = na.rendererData.staticBatchSubMeshCount;
    const uint16_t markerB = nb.rendererData.staticBatchSubMeshCount;
    // Static-batched objects come first and are ordered without regard to distance. Equal batch
    // keys stay together, and within them the first sub-mesh index rises, so neighbouring pieces
    // of a static batch follow each other.
    if (markerA != 0 && markerB != 0)
    {
        if (a.batchKey != b.batchKey)
            return a.batchKey < b.batchKey;
        if (na.typeWord != nb.typeWord)
            return int32_t(na.typeWord) < int32_t(nb.typeWord);
        return na.rendererData.staticBatchFirstSubMesh < nb.rendererData.staticBatchFirstSubMesh;
    }
    if ((markerA != 0) != (markerB != 0))
        return markerA != 0;
    if (frontToBack)
    {
        // Only the coarse top byte is compared, so objects at roughly the same distance count as
        // equal and can still be grouped by lightmap and batch key below. For negative values the
        // smaller magnitude comes first: -1 before -100, as 0xBF is below 0xC2.
        const uint8_t topA = DeferredTopByte(a.sortDistance);
        const uint8_t topB = DeferredTopByte(b.sortDistance);
        if (topA != topB)
            return topA < topB;
    }
    const uint32_t lightmapA = DeferredLightmapWord(na);
    const uint32_t lightmapB = DeferredLightmapWord(nb);
    if (lightmapA != lightmapB)
        return lightmapA < lightmapB;
    if (a.batchKey != b.batchKey)
        return a.batchKey < b.batchKey;
    if (a.subsetAndSortWord != b.subsetAndSortWord)
        return a.subsetAndSortWord > b.subsetAndSortWord;
    return a.sortDistance > b.sortDistance;
}

void SortGBufferRecords(RenderObjectData* first, RenderObjectData* last, const RenderNode* nodes, bool frontToBack)
{
    SortRenderRecords(first, last,
        [nodes, frontToBack](const RenderObjectData& a, const RenderObjectData& b) { return CompareGBufferRecords(a, b, nodes, frontToBack); });
}

int32_t GetDeferredSubShader(const RenderObjectData& object)
{
    // An index set on the object is taken as it is. Otherwise the shader's entry for path 4 is
    // used if it lies within the sub-shader count, and -1 means that the object cannot be drawn
    // deferred. The classification and the draw jobs both ask here, so they agree.
    if (object.subShaderIndex >= 0)
        return object.subShaderIndex;
    const RuntimeShader* runtime = object.shader != nullptr ? object.shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr)
        return -1;
    const int32_t sub = runtime->pathSubShader[4];
    return sub >= 0 && sub < runtime->GetSubShaderCount() ? sub : -1;
}

void ClassifyDeferredObjects(const dynamic_array<RenderObjectData>& objects, const DeferredClassifyInput& input,
    dynamic_array<RenderObjectData>& forward, DeferredClassifyOutput& out)
{
    const size_t n = objects.size();
    // Every object may end up forward, so room for all of them is reserved at once.
    forward.reserve(n);
    out.forwardFlags.resize_initialized(n, uint8_t(0));
    const Vector3f v = input.viewAxis;
    for (size_t i = 0; i < n; ++i)
    {
        const RenderObjectData& object = objects[i];
        const RenderNode& node = input.nodes[object.nodeIndex];
        const int32_t sub = GetDeferredSubShader(object);
        const AABB& bounds = node.rendererData.transformInfo.worldAABB;
        const Vector3f& e = bounds.m_Extent;
        // Half the depth of the bounding box along the view axis. An axis of (0.6, 0, 0.8) and
        // extents of (1, 2, 3) give 0.6 + 2.4 = 3. An object at view depth 52 then starts at 49
        // and still counts as near for a shadow distance of 50.
        const float projected = std::fabs(v.x) * e.x + std::fabs(v.y) * e.y + std::fabs(v.z) * e.z;
        const bool near = object.viewDepth <= input.shadowDistance || object.viewDepth - projected <= input.shadowDistance;
        const bool receiver = near && (node.rendererData.flags & kDeferredReceivesShadows) != 0;
        // Widens the common box of all shadow receivers, both deferred and forward. Adding the
        // same object a second time, as one branch below does, changes nothing.
        auto grow = [&]() {
            out.receiverMin = Vector3f(std::fmin(out.receiverMin.x, bounds.m_Center.x - e.x), std::fmin(out.receiverMin.y, bounds.m_Center.y - e.y),
                std::fmin(out.receiverMin.z, bounds.m_Center.z - e.z));
            out.receiverMax = Vector3f(std::fmax(out.receiverMax.x, bounds.m_Center.x + e.x), std::fmax(out.receiverMax.y, bounds.m_Center.y + e.y),
                std::fmax(out.receiverMax.z, bounds.m_Center.z + e.z));
        };
        if (receiver)
        {
            grow();
            if (sub < 0)
            {
                out.forwardReceivers = true;
                forward.push_back(object);
                out.forwardFlags[i] = kDeferredSentForward;
                continue;
            }
        }
        if (sub < 0)
        {
            forward.push_back(object);
            out.forwardFlags[i] = kDeferredSentForward;
            continue;
        }
        const uint16_t staticLightmap = node.rendererData.lightmapIndex[0];
        const bool lightmapped = staticLightmap < 0xFFFE;
        const int32_t sampleMode = GetLightingPathProbeSampleMode(node, input.probes);
        // Mode 2 means that the device cannot bind the fifth target for the shadow mask, so
        // objects with a static index other than 0xFFFF go forward. The second condition sends
        // lightmapped and probe-lit objects forward when the main light asks for it. An index of
        // 0xFFFE counts for the first condition but is not lightmapped in the second.
        if ((staticLightmap != 0xFFFF && input.shadowmaskMode == 2) || (input.mainLightBakesLightmapped && (lightmapped || sampleMode > 1)))
        {
            if (receiver)
            {
                grow();
                out.forwardReceivers = true;
            }
            forward.push_back(object);
            out.forwardFlags[i] = kDeferredSentForward;
            continue;
        }
        // Collects the layers of objects drawn deferred only, as the forward cases have left the
        // loop body before this. The mask by 31 keeps the shift in range.
        out.drawnLayers |= 1u << (uint32_t(node.layer) & 31u);
    }
    // A layer needs a stencil bit only if it was drawn and some light excludes it. Drawn layers
    // 0x0B with excluded layers 0x06 leave just layer 1.
    BuildLayerStencilMap(out.drawnLayers & input.lightsExcludedLayers, out.stencilMap);
}

bool CompareReflectionProbes(const ReflectionProbeDrawInfo* a, const ReflectionProbeDrawInfo* b)
{
    // A null entry counts as importance 1 with size zero, so among entries of importance 1 it
    // sorts after those that have a size.
    const int32_t importanceA = a != nullptr ? a->importance : 1;
    const int32_t importanceB = b != nullptr ? b->importance : 1;
    if (importanceA != importanceB)
        return importanceA < importanceB;
    const float sizeA = a != nullptr ? SqrMagnitude(a->extent) : 0.0f;
    const float sizeB = b != nullptr ? SqrMagnitude(b->extent) : 0.0f;
    return sizeA > sizeB;
}

float ReflectionProbeBlendDistanceValue(float blendDistance)
{
    // Zero, negative and NaN distances all give 0.001, since each of them fails the comparison.
    return blendDistance > 0.001f ? blendDistance : 0.001f;
}

bool RenderDeferredShading(CameraRenderLoop& loop, const dynamic_array<RenderObjectData>& opaque, dynamic_array<RenderObjectData>& forward,
    CullResults& results, RenderTexture*& outDepth, RenderTexture*& outDepthNormals, bool& outDepthMade)
{
    // Cleared before the first return, so the caller finds null and false on each failure.
    outDepth = nullptr;
    outDepthNormals = nullptr;
    outDepthMade = false;
    ShaderPassContext& globals = *GetDefaultPassContextPtr();
    GfxDevice& device = *GetGfxDevice();
    const ShaderKeywordSet savedKeywords = globals.keywords;
    Material* material = GetDeferredShadingMaterial();
    // Without the material the objects are not lost: the forward loop draws them all.
    // Kept on purpose rather than drawing nothing: a missing or unusable deferred shader
    // (the setting's error is logged) would otherwise leave the camera without any opaque
    // object, and the path falls back the same way when a G-buffer target cannot be made.
    if (material == nullptr)
    {
        forward = opaque;
        return false;
    }
    Camera& camera = loop.GetCamera();
    const GraphicsCaps& caps = GetGraphicsCaps();
    DeferredLoopData* data = QUARN_NEW(DeferredLoopData, kMemTempJobAlloc)(loop);
    // The jobs reorder their own copy. The caller's list stays as it was and serves as the forward
    // list if a target cannot be made.
    data->objects = opaque;
    const int32_t sortMode = camera.GetOpaqueSortMode();
    // Sort mode 1 asks for front to back. Mode 0 leaves it to the device: front to back, except on
    // a tile-based GPU.
    data->frontToBack = sortMode == 1 || (sortMode == 0 && !caps.isTileBasedGPU);
    JobWaitHandle sortFence;
    JobWaitHandle classificationFence;
    ScheduleJob(sortFence, DeferredSortJob, data);

    const ActiveLights& lights = results.activeLights;
    // The sort job may already be running, and it does not read this input. The classification job
    // does, so all fields must be filled before that job is scheduled below.
    DeferredClassifyInput& input = data->classifyInput;
    input.nodes = loop.GetNodeQueue().GetNodes();
    const Matrix4x4f& view = loop.GetWorldToCamera();
    input.viewAxis = Vector3f(view.Get(2, 0), view.Get(2, 1), view.Get(2, 2));
    const LightPassShadowFade shadowFade = GetLightPassShadowFade(results, camera.GetFar());
    input.shadowDistance = shadowFade.shadowDistance;
    // Lights with a shadow mask need a fifth render target. With at least five available the mode
    // is 1 and the mask gets target 4; with fewer it is 2 and the affected objects go forward.
    if (lights.directionalShadowMask || lights.selectedShadowMask)
        input.shadowmaskMode = caps.maxMRTs >= 5 ? 1 : 2;
    input.mainLightBakesLightmapped = lights.hasMainLight && !lights.lights.empty() && lights.lights[0].light != nullptr &&
        lights.lights[0].light->GetLightmapUsage() == 1;
    input.lightsExcludedLayers = GetLayersExcludedByLights(lights);
    const SharedRenderData* shared = loop.GetSharedRenderData();
    input.probes = shared != nullptr ? &shared->lightProbeContext : nullptr;
    ScheduleJobAfter(classificationFence, DeferredClassifyJob, data, sortFence);
    // The classification depends on the sort, so waiting on its fence covers both jobs.
    sortFence = JobWaitHandle();

    const float* fade = shadowFade.fade;
    BuiltinShaderValues& builtins = device.GetBuiltinParamValues();
    const float* sphere = shadowFade.centerAndUse;
    builtins.SetVector(kDeferredVectorShadowFadeCenterAndType, sphere[0], sphere[1], sphere[2], sphere[3]);
    SetLightPassAmbient(builtins);
    RenderTexture* target = camera.GetCurrentTargetTexture();
    if (target != nullptr)
        target->Create();
    // Set before the G-buffer is drawn, because the flag both makes the objects sample the black
    // cube there and starts the reflections pass afterwards. If the two disagreed, reflections
    // would be counted twice or not at all.
    if (GetDeferredReflectionsMaterial() != nullptr)
        data->flags |= kDeferredFlagReflections;
    // Off for the G-buffer, reflections and lights, and copied into each job's context. It is
    // switched on again before the final pass and on the failure exit.
    globals.applyStencil = false;
    builtins.SetVector(kDeferredVectorLightmapFade, fade[0], fade[1], 1.0f, 1.0f);

    const bool hdr = camera.IsHDR();
    DeferredGBufferSetup setup;
    if (!CreateGBufferTargets(target, hdr, input.shadowmaskMode, setup.targets, setup.count))
    {
        // A G-buffer target is missing: nothing is drawn deferred, every object forward.
        WaitForJobs(classificationFence);
        forward = opaque;
        globals.applyStencil = true;
        globals.keywords = savedKeywords;
        data->Release();
        return false;
    }
    RenderDeferredGBuffer(*data, target, hdr, classificationFence, setup, globals);
    outDepth = setup.targets[0];
    WaitForJobs(classificationFence);
    // Valid only after the wait above, since the classification job fills this list.
    forward = data->forward;

    DeferredClassifyOutput& classified = data->classification;
    // The bounds still have their infinite start values if no object receives shadows. Otherwise
    // the margin gives flat receivers some thickness: a ground plane at height 0 spans -0.01 to
    // 0.01.
    if (classified.receiverMin.x != INFINITY || classified.receiverMax.x != -INFINITY)
    {
        classified.receiverMin = classified.receiverMin - Vector3f(0.01f, 0.01f, 0.01f);
        classified.receiverMax = classified.receiverMax + Vector3f(0.01f, 0.01f, 0.01f);
    }
    PrePassLightList list;
    BuildPrePassLightList(list, lights, &results, loop.GetShadowCache(), classified.receiverMin, classified.receiverMax);

    RenderSurfaceBase* separateDepth = camera.GetSeparateDepthBuffer();
    int32_t depthID = separateDepth != nullptr ? int32_t(separateDepth->textureID)
                      : target != nullptr      ? int32_t(target->GetSecondaryTextureID())
                                               : 0;
    const ActiveLight* main = lights.hasMainLight && !lights.lights.empty() ? &lights.lights[0] : nullptr;
    const bool mainShadows = main != nullptr && main->lightType == kLightDirectional && main->castsShadows != 0;
    const bool depthWanted = (camera.GetDepthTextureMode() & 1) != 0;
    // Objects left for the forward loop are not in the G-buffer's depth. The main light's shadows
    // and a requested depth texture need them, so their depth is added before any light is drawn.
    if (caps.canSampleDepthSurfaces && (mainShadows || depthWanted))
    {
        RenderForwardObjectsIntoDepth(loop, target, forward, setup.targets[0]->GetColorSurface(), setup.depth,
            target != nullptr ? target->GetWidth() : 0, target != nullptr ? target->GetHeight() : 0, depthWanted);
        if (hdr && target != nullptr)
        {
            // The depth draw bound other surfaces, so in HDR the camera target is bound again.
            RenderSurfaceBase* color = target->GetColorSurface();
            RenderTexture::SetActiveMultiple(1, &color, setup.depth, &target, 0, -1, 0, 0);
        }
    }
    RenderTexture* copy = nullptr;
    ResolvePrePassDepthTexture(device, target != nullptr ? target->GetDepthFormat() : 2, copy, depthID, outDepthMade);
    if (copy != nullptr)
        outDepth = copy;
    if (caps.canSampleDepthSurfaces && target != nullptr)
    {
        const Vector2f texel = target->GetTexelSize();
        for (const FastPropertyName* name : {&DeferredShadingNames::CameraDepthTexture, &DeferredShadingNames::LastCameraDepthTexture})
            globals.properties.SetTextureIDWithSize(TexturePropertyName{name->index, -1, -1, -1}, depthID, target->GetWidth(), target->GetHeight(),
                texel.x, texel.y);
    }
    for (int32_t i = 0; i < setup.count; ++i)
        RenderTexture::SetGlobalShaderProperty(setup.targets[i], DeferredShadingNames::CameraGBufferTextures[i].index, &globals);

    if ((data->flags & kDeferredFlagReflections) != 0)
        RenderDeferredReflections(*data, target, setup.targets[3], hdr, globals);
    // The G-buffer was drawn with 1 in the last two components. The lights get the real fade
    // values.
    builtins.SetVector(kDeferredVectorLightmapFade, fade[0], fade[1], fade[2], fade[3]);
    RenderDeferredLights(*data, list, target, setup, fade, hdr, globals, *material);
    globals.applyStencil = true;
    if (hdr)
    {
        // In HDR the lights went straight into the camera target, so there is nothing left to
        // copy. The two events are still fired for whatever is attached to them.
        FireCameraEvent(camera, kDeferredEventBeforeFinalPass, globals);
        FireCameraEvent(camera, kDeferredEventAfterFinalPass, globals);
    }
    else
        RenderDeferredFinalPass(*data, target, setup.targets[3], setup.depth, globals, *material);
    if ((camera.GetDepthTextureMode() & 2) != 0)
        outDepthNormals = PrePassRenderDepthNormals(loop);

    // With a separate depth buffer the target's colour goes back with that buffer, so
    // that the stencil clear below and the forward objects after the path use it.
    if (separateDepth != nullptr)
    {
        RenderSurfaceBase* color = target != nullptr ? target->GetColorSurface() : device.GetBackBufferColorSurface();
        RenderTexture::SetActiveMultiple(1, &color, separateDepth, &target, 0, -1, 0, 0);
    }
    else
        RenderTexture::SetActive(target, 0, -1, 0, 0);
    // Done after the final pass, which still needs the geometry bits, and with the depth buffer
    // bound that the forward objects will use.
    if (camera.GetClearStencilAfterLightingPass())
        device.Clear(4, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
    device.SetViewMatrix(loop.GetWorldToCamera());
    device.SetWorldMatrixMirrored(false);
    builtins.vectors[kBuiltinVectorWorldTransformParams][3] = 1.0f;
    ReleasePrePassLightList(list);
    // The draw jobs were synchronised and the classification was waited on, so no job uses the
    // record any more.
    DeferredReleaseData(data);
    globals.keywords = savedKeywords;
    return true;
}

bool RenderLightingPath(CameraRenderLoop& loop, int32_t renderingPath, CullResults& results, dynamic_array<RenderObjectData>& forward,
    RenderTexture*& depth, RenderTexture*& depthNormals, bool& depthMade)
{
    depth = nullptr;
    depthNormals = nullptr;
    depthMade = false;
    if (renderingPath == kRenderPathDeferred)
        return RenderDeferredShading(loop, loop.GetOpaqueObjects(), forward, results, depth, depthNormals, depthMade);
    if (renderingPath == kRenderPathPrePass)
        return DoPrePassRenderLoop(loop, loop.GetOpaqueObjects(), forward, results, depth, depthNormals, depthMade);
    // For any other path nothing is drawn and the forward list is left untouched, so false alone
    // does not mean that the list was filled. When the deferred path returns false, it holds all
    // opaque objects.
    return false;
}
