/*
 * Draws a camera's opaque objects in the legacy pre-pass order: a base pass into a normals buffer,
 * the lights into a light buffer, then the objects once more reading that buffer.
 * DoPrePassRenderLoop drives this on a sorted copy of the records and runs PrePassDrawObjects
 * twice, first for the base passes and then for the final ones. The base run must come first: it
 * writes the stencil bytes the lights test, gathers the receiver bounds for the shadow maps and
 * fills the forward list. When a needed buffer cannot be made, the caller gets the whole opaque
 * list back to draw forward.
 */
#include "Runtime/cameras/PrePassRenderLoop.h"

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/BuiltinLightingState.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/LightmapSTState.h"
#include "Runtime/cameras/PrePassDepthTextures.h"
#include "Runtime/cameras/PrePassLighting.h"
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/RenderRecordSort.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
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
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/math/Vector4.h"

#include <cmath>
#include <cstring>

namespace
{
// Events 4 and 5 surround the base pass and 8 and 9 the final pass; 6 and 7, which fall between
// them, are fired by RenderPrePassLighting.
constexpr int32_t kPrePassEventBeforeBase = 4;
constexpr int32_t kPrePassEventAfterBase = 5;
constexpr int32_t kPrePassEventBeforeFinal = 8;
constexpr int32_t kPrePassEventAfterFinal = 9;
constexpr int32_t kPrePassNormalsKind = 7;
constexpr int32_t kPrePassBasePassDepthKind = 6;
// Slots in the device's built-in vector table: 45 takes the shadow fade vector and 62 the shadow
// sphere's centre and use flag.
constexpr int32_t kPrePassVectorLightmapFadeIndex = 45;
constexpr int32_t kPrePassVectorShadowFadeCenter = 62;
constexpr uint32_t kPrePassReceivesShadows = 1u << 0;
constexpr uint32_t kPrePassMirrored = 1u << 2;
constexpr int32_t kPrePassPathSubShader = 3;

uint8_t PrePassTopByte(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return uint8_t(bits >> 24);
}

// The shader's own sub-shader for the light pre-pass path; -1 when it has none.
int32_t PrePassPathSubShader(const Shader* shader)
{
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr)
        return -1;
    // An index outside the sub-shader list counts as having none, so callers need only test for a
    // negative result before they call GetSubShader.
    const int32_t sub = runtime->pathSubShader[kPrePassPathSubShader];
    return sub >= 0 && sub < runtime->GetSubShaderCount() ? sub : -1;
}

// The sub-shader a record draws its pre-pass passes with: the record's own, else the
// shader's pre-pass one.
int32_t PrePassSubShader(const RenderObjectData& object)
{
    // Zero is a valid index of the record's own; only a negative one falls back to the shader's
    // path sub-shader, and that may still give -1.
    return object.subShaderIndex >= 0 ? object.subShaderIndex : PrePassPathSubShader(object.shader);
}

// Searches the material's list of switched-off passes by light mode tag, so one entry turns off
// each pass of the sub-shader that carries this tag.
bool PrePassPassDisabled(const MaterialSharedState& material, int32_t tag)
{
    for (int32_t off : material.disabledPasses)
        if (off == tag)
            return true;
    return false;
}

// Draws the passes of one light mode of every object in order, batched while the
// material, pass, key, lightmaps and stencil reference stay the same. The base pass
// also sets each object's stencil byte and grows the receiver bounds.
struct PrePassDrawSetup
{
    const dynamic_array<RenderObjectData>* objects = nullptr;
    const RenderNodeQueue* queue = nullptr;
    int32_t passType = kPassPrePassBase;
    const DeviceStencilState* stencil = nullptr;
    const LayerStencilMap* map = nullptr;
    // Forward, map, stencil, forwardReceivers and the two receiver bounds are dereferenced or used
    // in the base pass only. A base setup must fill them in; the final one leaves them null.
    dynamic_array<RenderObjectData>* forward = nullptr;
    float shadowDistance = 0.0f;
    Vector3f viewAxis = Vector3f(0, 0, 1);
    bool* forwardReceivers = nullptr;
    Vector3f* receiverMin = nullptr;
    Vector3f* receiverMax = nullptr;
    // The probes the objects sample (null: the ambient probe) and the proxy volumes
    // (null: none this frame).
    const LightProbeContext* probes = nullptr;
    const ProbeVolumeDataList* volumes = nullptr;
    // The cull's shared render data (its copy of the reflection probes; null: none).
    const SharedRenderData* shared = nullptr;
    // The frame's lightmaps (final pass; null: no lightmap state is set).
    const SharedLightmapSettingsData* lightmaps = nullptr;
};

void PrePassDrawObjects(const PrePassDrawSetup& setup, ShaderPassContext& context, const Matrix4x4f& view)
{
    DrawBatcher batcher(nullptr, *setup.queue, false, true);
    RenderJobDeviceScope scope(&batcher);
    GfxDevice& device = batcher.GetDevice();
    device.SetViewMatrix(view);
    const MaterialSharedState* lastMaterial = nullptr;
    const RuntimePass* lastPass = nullptr;
    // The "last" values describe the state of the open batch. The null material alone forces the
    // first draw to set its state, since objects with a null material never get that far.
    int32_t lastKey = 0x7FFFFFFF;
    uint32_t lastStencil = 0xFFFFFFFFu;
    uint32_t lastLightmaps = 0xFFFFFFFFu;
    const bool base = setup.passType == kPassPrePassBase;
    const int32_t tag = PassTypeTagIDs[setup.passType];
    // The base pass writes normals: each object's reflection probes. The final pass
    // lights: each object's lightmap scale/offsets, probe SH and proxy volume; it writes
    // no reflection probe values and leaves what the base pass set.
    ReflectionProbeState reflections{{}, &batcher, nullptr};
    if (base)
        InitReflectionProbeState(reflections, batcher, nullptr);
    ReflectionProbeSampleData nodeReflections;
    ProbeSHState shState;
    InitProbeSHState(shState, batcher, context, nullptr);
    LightmapSTState lightmapST;
    lightmapST.Init(batcher, &context);
    ProbeVolumeState volumeState;
    InitProbeVolumeState(volumeState, batcher, nullptr);
    int32_t lastVolume = -2;
    int32_t lastSampleMode = -1;
    for (const RenderObjectData& object : *setup.objects)
    {
        const RenderNode& node = setup.queue->GetNode(object.nodeIndex);
        const int32_t sub = PrePassSubShader(object);
        const AABB& bounds = node.rendererData.transformInfo.worldAABB;
        bool receiver = false;
        if (base)
        {
            const Vector3f& e = bounds.m_Extent;
            const Vector3f& v = setup.viewAxis;
            // Half the length of the box along the view axis. With extents (1, 2, 3) and axis
            // (0.6, 0, 0.8) it is 0.6 + 2.4 = 3, so an object at view depth 52 starts at 49 and
            // still counts as near for a shadow distance of 50.
            const float projected = std::fabs(v.x) * e.x + std::fabs(v.y) * e.y + std::fabs(v.z) * e.z;
            const bool near = object.viewDepth <= setup.shadowDistance || object.viewDepth - projected <= setup.shadowDistance;
            receiver = near && (node.rendererData.flags & kPrePassReceivesShadows) != 0;
            // Receivers grow the bounds whichever path draws them, so the shadow maps also cover
            // the receivers that end up in the forward list.
            if (receiver || sub < 0)
            {
                if (receiver)
                {
                    *setup.receiverMin = Vector3f(std::fmin(setup.receiverMin->x, bounds.m_Center.x - e.x),
                        std::fmin(setup.receiverMin->y, bounds.m_Center.y - e.y), std::fmin(setup.receiverMin->z, bounds.m_Center.z - e.z));
                    *setup.receiverMax = Vector3f(std::fmax(setup.receiverMax->x, bounds.m_Center.x + e.x),
                        std::fmax(setup.receiverMax->y, bounds.m_Center.y + e.y), std::fmax(setup.receiverMax->z, bounds.m_Center.z + e.z));
                }
                // No pre-pass sub-shader: the record is handed to the forward list here. This
                // happens in the base pass only, so an object is not listed twice.
                if (sub < 0)
                {
                    *setup.forwardReceivers |= receiver;
                    setup.forward->push_back(object);
                    continue;
                }
            }
        }
        // Reached with a negative index only in the final pass; the base pass has already put such
        // an object on the forward list.
        if (sub < 0)
            continue;
        MaterialSharedState* material = node.materials[object.materialIndex].sharedMaterialData;
        if (material == nullptr)
            continue;
        const bool mirrored = (node.rendererData.transformInfo.transformType & kPrePassMirrored) != 0;
        const int fadeMode = GetLODFadeMode(node.lodFade);
        // Packs what must match within a batch besides material and pass: the sub-shader in the
        // low 15 bits, mirroring in bit 15, and the fade mode added on top. Sub-shader 2,
        // mirrored, with fade mode 1 gives 0x8003.
        const int32_t key = ((sub & 0x7FFF) | (mirrored ? 0x8000 : 0)) + fadeMode;
        // Static index in the low half, dynamic in the high half: static 2 with dynamic 0xFFFF
        // packs to 0xFFFF0002. A change in either one breaks the batch.
        const uint32_t lightmaps = uint32_t(node.rendererData.lightmapIndex[0]) | uint32_t(node.rendererData.lightmapIndex[1]) << 16;
        const int32_t sampleMode = GetLightingPathProbeSampleMode(node, setup.probes);
        const uint16_t staticLightmap = node.rendererData.lightmapIndex[0];
        const bool lightmapped = staticLightmap != 0xFFFF && staticLightmap != 0xFFFE;
        // The final pass uses a constant 0, so the stencil value never splits its batches. In the
        // base pass, objects that differ only in layer bit or probe bit cannot share one.
        const uint32_t stencil = base ? ComputeObjectStencilBits(staticLightmap, sampleMode, node.layer, *setup.map) : 0u;
        // Flag value 2 is dropped for lightmapped objects and for sample modes above 1. The batch
        // test and ApplyShaderPass must be given the same reduced flags, or a batch could be
        // judged by other flags than it is drawn with.
        const uint32_t drawFlags = sampleMode > 1 || lightmapped ? node.flags & ~2u : node.flags;
        if (!base)
            lightmapST.Apply(node);
        batcher.SetLODFade(scope, node.lodFade);
        if (base)
        {
            GetRenderNodeReflectionProbeData(setup.shared, node, nodeReflections);
            // Compares the raw bytes with the sample applied last, so neighbours in the sorted
            // order that share their probes skip setting them again.
            if (memcmp(&nodeReflections, &reflections.sample, sizeof(nodeReflections)) != 0)
            {
                reflections.sample = nodeReflections;
                ApplyReflectionProbes(batcher, nodeReflections);
            }
        }
        else
        {
            if (setup.probes != nullptr)
                shState.Apply(*setup.probes, node, sampleMode);
            // The index is read as a signed 16-bit number, so a stored 0xFFFF becomes -1. A new
            // sample mode also sets the volume again, even when the index stays the same.
            const int32_t volume = int32_t(int16_t(node.lightProbeProxyVolumeIndex));
            if (setup.volumes != nullptr && (volume != lastVolume || sampleMode != lastSampleMode))
                SetProbeVolumeForNode(volumeState, *setup.volumes, volume);
            lastVolume = volume;
            lastSampleMode = sampleMode;
        }
        const RuntimeSubShader& subShader = object.shader->GetRuntimeShader()->GetSubShader(sub);
        // An object may have several passes with the wanted tag. They are drawn object by object,
        // so with two such passes the pass changes at each step and no two draws share a batch.
        for (size_t passIndex = 0; passIndex < subShader.passes.size(); ++passIndex)
        {
            RuntimePass* pass = subShader.passes[passIndex];
            if (pass->GetLightModeTag() != tag || PrePassPassDisabled(*material, tag))
                continue;
            // The pass's own state first, then the node's instancing bits and its
            // custom properties against the open batch's.
            const int32_t reason =
                material != lastMaterial || pass != lastPass || key != lastKey || stencil != lastStencil || lightmaps != lastLightmaps
                    ? int32_t(kBatchBreakMaterial)
                    : batcher.TestPerObjectBreak(node, drawFlags);
            if (reason != kBatchBreakNone)
            {
                // The flush has to come before the state changes below: the items gathered so far
                // belong to the old material, keywords, mirroring and lightmaps.
                batcher.Flush(reason);
                context.SetLODFadeKeywords(fadeMode);
                SetOddNegativeScale(device, mirrored);
                if (!base && setup.lightmaps != nullptr)
                {
                    LightmapIndices indices;
                    indices.staticIndex = staticLightmap;
                    indices.dynamicIndex = node.rendererData.lightmapIndex[1];
                    SetLightmapState(*setup.lightmaps, indices, context);
                }
                batcher.ApplyShaderPass(context, *material, object.shader, pass, int32_t(passIndex), drawFlags);
                // The object's bits are ORed onto the device's reference as it stands after
                // ApplyShaderPass, hence the order: a reference of 0x01 with object bits 0xC0
                // gives 0xC1. The state's write mask 0xCF leaves bits 4 and 5 of the buffer
                // untouched.
                if (base)
                    device.SetStencilState(setup.stencil, int32_t(stencil | uint32_t(device.GetStencilRef())));
                lastMaterial = material;
                lastPass = pass;
                lastKey = key;
                lastStencil = stencil;
                lastLightmaps = lightmaps;
            }
            batcher.Add(DrawBatcherItem{object.nodeIndex, object.subsetIndex});
        }
    }
    // The last batch has no following state change to flush it, so it is closed here. The
    // instancing keyword and the mirrored flag are then reset because the context and the device
    // are used further after this call.
    batcher.EndBatch();
    context.keywords.Disable(kKeywordInstancingOn);
    device.SetWorldMatrixMirrored(false);
}
} // namespace

// The "Deferred BasePassDepth" texture: the base passes drawn once more, unbatched, into
// a depth texture of their own, for devices that cannot sample the depth buffer.
RenderTexture* PrePassRenderBasePassDepth(CameraRenderLoop& loop, const dynamic_array<RenderObjectData>& objects, ShaderPassContext& context)
{
    RenderTexture* texture = GetLoopBuiltinTexture(kPrePassBasePassDepthKind, -1, -1, 2, 1, 0, 0, "Deferred BasePassDepth");
    if (texture == nullptr)
        return nullptr;
    // The new texture becomes the active target and stays so on return; the caller must set its
    // own target before it draws anything else.
    RenderTexture::SetActive(texture, 0, -1, 0, 0);
    GfxDevice& device = *GetGfxDevice();
    device.Clear(7, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
    device.SetViewMatrix(loop.GetWorldToCamera());
    const RenderNodeQueue& queue = loop.GetNodeQueue();
    DrawBatcher batcher(nullptr, queue, false, false);
    RenderJobDeviceScope scope(&batcher);
    const int32_t tag = PassTypeTagIDs[kPassPrePassBase];
    for (const RenderObjectData& object : objects)
    {
        // The shader's own pre-pass sub-shader, whatever sub-shader the record names.
        const int32_t sub = PrePassPathSubShader(object.shader);
        // Records that have only a sub-shader index of their own are skipped here, although
        // PrePassDrawObjects draws them.
        if (sub < 0)
            continue;
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        MaterialSharedState* material = node.materials[object.materialIndex].sharedMaterialData;
        if (material == nullptr)
            continue;
        batcher.SetLODFade(scope, node.lodFade);
        context.SetLODFadeKeywords(GetLODFadeMode(node.lodFade));
        SetOddNegativeScale(device, (node.rendererData.transformInfo.transformType & kPrePassMirrored) != 0);
        const RuntimeSubShader& subShader = object.shader->GetRuntimeShader()->GetSubShader(sub);
        for (size_t passIndex = 0; passIndex < subShader.passes.size(); ++passIndex)
            if (subShader.passes[passIndex]->GetLightModeTag() == tag)
                batcher.DrawImmediate(context, *material, object.shader, subShader.passes[passIndex], int32_t(passIndex), object.nodeIndex,
                    object.subsetIndex);
    }
    device.SetWorldMatrixMirrored(false);
    return texture;
}

// Strict order for the sort: layering key and render queue first, then static-batched objects
// before others, then state, with exact distance near the end. Each test returns only on a
// difference, and records equal in everything give false both ways round, as a sort predicate
// must.
bool ComparePrePassRecords(const RenderObjectData& a, const RenderObjectData& b, const RenderNode* nodes, bool frontToBack)
{
    if (a.layeringKey != b.layeringKey)
        return a.layeringKey < b.layeringKey;
    if (a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    const RenderNode& na = nodes[a.nodeIndex];
    const RenderNode& nb = nodes[b.nodeIndex];
    const bool batchedA = na.rendererData.staticBatchSubMeshCount != 0;
    const bool batchedB = nb.rendererData.staticBatchSubMeshCount != 0;
    // Two static-batched objects are ordered by key, type word and first sub-mesh alone. Distance
    // and lightmaps are not consulted, which keeps the pieces of one batch in sub-mesh order.
    if (batchedA && batchedB)
    {
        if (a.batchKey != b.batchKey)
            return a.batchKey < b.batchKey;
        // The words are compared as signed numbers, so one with its top bit set sorts before zero.
        if (na.typeWord != nb.typeWord)
            return int32_t(na.typeWord) < int32_t(nb.typeWord);
        return na.rendererData.staticBatchFirstSubMesh < nb.rendererData.staticBatchFirstSubMesh;
    }
    if (batchedA != batchedB)
        return batchedA;
    // Only the coarse bucket is compared here, so state still decides the order within a bucket:
    // distances 2 and 7 both give 0x40 and go on to the lightmap and batch key tests.
    if (frontToBack)
    {
        const uint8_t topA = PrePassTopByte(a.sortDistance);
        const uint8_t topB = PrePassTopByte(b.sortDistance);
        if (topA != topB)
            return topA < topB;
    }
    // The dynamic index sits in the high half and so weighs more: static 5 with dynamic 0
    // (0x00000005) comes before static 0 with dynamic 1 (0x00010000).
    const uint32_t lightmapA = uint32_t(na.rendererData.lightmapIndex[0]) | uint32_t(na.rendererData.lightmapIndex[1]) << 16;
    const uint32_t lightmapB = uint32_t(nb.rendererData.lightmapIndex[0]) | uint32_t(nb.rendererData.lightmapIndex[1]) << 16;
    if (lightmapA != lightmapB)
        return lightmapA < lightmapB;
    if (a.batchKey != b.batchKey)
        return a.batchKey < b.batchKey;
    // From here on the order is descending: the larger sort word, then the larger distance value,
    // goes first, and at equal distance the higher draw order.
    if (a.subsetAndSortWord != b.subsetAndSortWord)
        return a.subsetAndSortWord > b.subsetAndSortWord;
    if (a.sortDistance == b.sortDistance)
        return na.drawOrder > nb.drawOrder;
    return a.sortDistance > b.sortDistance;
}

// Sorts the range in place. The records hold only node indices, so the nodes must be the array of
// the queue the records were made from and must not change during the sort.
void SortPrePassRecords(RenderObjectData* first, RenderObjectData* last, const RenderNode* nodes, bool frontToBack)
{
    SortRenderRecords(first, last,
        [nodes, frontToBack](const RenderObjectData& a, const RenderObjectData& b) { return ComparePrePassRecords(a, b, nodes, frontToBack); });
}

// True when the path has run: forward then holds the records the caller must still draw. False
// when it has not: forward is the full opaque list. The base pass appends to forward without
// clearing it, so entries the caller left there remain on success.
bool DoPrePassRenderLoop(CameraRenderLoop& loop, const dynamic_array<RenderObjectData>& opaque, dynamic_array<RenderObjectData>& forward,
    CullResults& results, RenderTexture*& outDepth, RenderTexture*& outDepthNormals, bool& outDepthCopied)
{
    outDepth = nullptr;
    outDepthNormals = nullptr;
    outDepthCopied = false;
    GfxDevice& device = *GetGfxDevice();
    ShaderPassContext& globals = *GetDefaultPassContextPtr();
    Camera& camera = loop.GetCamera();
    const GraphicsCaps& caps = GetGraphicsCaps();
    const RenderNodeQueue& queue = loop.GetNodeQueue();

    // The normals buffer first: without it the path cannot run and draws nothing.
    RenderTexture* target = camera.GetCurrentTargetTexture();
    if (target != nullptr)
        target->Create();
    RenderTexture* normals = GetLoopBuiltinTexture(kPrePassNormalsKind, -1, -1, 0, 0, 0, 0, "Deferred NormalsSpec");
    if (normals == nullptr)
    {
        forward = opaque;
        return false;
    }

    // The sort works on a copy, so the opaque list keeps its order and can be handed back
    // unchanged if the path fails.
    dynamic_array<RenderObjectData> objects(opaque, kMemTempAlloc);
    const int32_t sortMode = camera.GetOpaqueSortMode();
    // Mode 1 forces the front-to-back buckets, mode 0 uses them except on tile-based GPUs, and
    // other modes leave them out.
    const bool frontToBack = sortMode == 1 || (sortMode == 0 && !caps.isTileBasedGPU);
    SortPrePassRecords(objects.begin(), objects.end(), queue.GetNodes(), frontToBack);

    const LightPassShadowFade shadowFade = GetLightPassShadowFade(results, camera.GetFar());
    const float shadowDistance = shadowFade.shadowDistance;
    const float* fade = shadowFade.fade;
    BuiltinShaderValues& builtins = device.GetBuiltinParamValues();
    builtins.SetVector(kPrePassVectorLightmapFadeIndex, fade[0], fade[1], fade[2], fade[3]);
    const float* sphere = shadowFade.centerAndUse;
    builtins.SetVector(kPrePassVectorShadowFadeCenter, sphere[0], sphere[1], sphere[2], sphere[3]);
    SetLightPassAmbient(builtins);

    const ActiveLights& lights = results.activeLights;
    LayerStencilMap map;
    // The same map goes to the base pass, which writes the bits, and to the lighting, which tests
    // them. If one light's mask is 0xFFFFFAFF and the others are full, layers 8 and 10 are
    // excluded and get bits 3 and 2; an object on layer 10 without a lightmap, sample mode 0, then
    // writes 0x80 | 0x40 | 0x04 = 0xC4.
    BuildLayerStencilMap(GetLayersExcludedByLights(lights), map);
    // Stays off through the base pass and the lighting and is switched on again right after the
    // lights, before the failure test. A return added in between would have to restore it too.
    globals.applyStencil = false;

    // Base pass.
    device.SetWorldMatrixMirrored(false);
    const DeviceStencilState* stencil = device.CreateStencilState(MakeObjectStencilState());
    RenderSurfaceBase* normalsColor = normals->GetColorSurface();
    // The base pass writes depth and stencil into the camera target's own surface, not a private
    // one, because the lights are later tested against what it leaves there.
    RenderSurfaceBase* depth = target != nullptr ? target->GetDepthSurface() : nullptr;
    // Clear flags of 4 change the action argument of SetActiveMultiple and the flags of the
    // following Clear together; the two have to stay in step.
    const bool keep = camera.GetClearFlags() == 4;
    RenderTexture::SetActiveMultiple(1, &normalsColor, depth, &normals, 0, -1, 0, keep ? 4 : 12);
    device.Clear(keep ? 1 : 7, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    // The headset's mask into the normals pass's depth before the base passes draw.
    if (xr != nullptr)
        xr->DrawOcclusionMesh();
    device.SetViewMatrix(loop.GetWorldToCamera());
    if (xr != nullptr)
        xr->SetCameraViewportRect(camera.GetNormalizedViewportRect());
    FireCameraEvent(camera, kPrePassEventBeforeBase, globals);
    // Room for a sixteenth of the objects plus one, so 11 for 160 objects; the list grows if more
    // turn up.
    forward.reserve(objects.size() / 16 + 1);
    bool forwardReceivers = false;
    // Inverted bounds, so that the first receiver replaces both corners. Without a receiver they
    // stay at plus and minus infinity and reach BuildPrePassLightList that way.
    Vector3f receiverMin(INFINITY, INFINITY, INFINITY);
    Vector3f receiverMax(-INFINITY, -INFINITY, -INFINITY);
    PrePassDrawSetup base;
    base.objects = &objects;
    base.queue = &queue;
    base.passType = kPassPrePassBase;
    base.stencil = stencil;
    base.map = &map;
    base.forward = &forward;
    base.shadowDistance = shadowDistance;
    const Matrix4x4f& view = loop.GetWorldToCamera();
    // The third row of the view matrix is the camera's depth axis in world space. Its sign does
    // not matter, since the extent projection uses absolute values.
    base.viewAxis = Vector3f(view.Get(2, 0), view.Get(2, 1), view.Get(2, 2));
    base.forwardReceivers = &forwardReceivers;
    base.receiverMin = &receiverMin;
    base.receiverMax = &receiverMax;
    const SharedRenderData* shared = loop.GetSharedRenderData();
    base.probes = shared != nullptr ? &shared->lightProbeContext : nullptr;
    base.volumes = shared != nullptr && shared->probeVolumes.enabled ? &shared->probeVolumes : nullptr;
    base.shared = shared;
    PrePassDrawObjects(base, globals, view);
    FireCameraEvent(camera, kPrePassEventAfterBase, globals);
    outDepth = normals;

    if (receiverMin.x != INFINITY || receiverMax.x != -INFINITY)
    {
        // The margin gives flat receivers some thickness: a ground plane at y = 0 with no height
        // becomes a box from -0.01 to 0.01.
        receiverMin = receiverMin - Vector3f(0.01f, 0.01f, 0.01f);
        receiverMax = receiverMax + Vector3f(0.01f, 0.01f, 0.01f);
    }
    PrePassLightList list;
    // Must follow the base pass, which supplies the receiver bounds. The shadow jobs started here
    // belong to the list until ReleasePrePassLightList, which runs whether or not the lighting
    // succeeds.
    BuildPrePassLightList(list, lights, &results, loop.GetShadowCache(), receiverMin, receiverMax);

    int32_t depthID = target != nullptr ? int32_t(target->GetSecondaryTextureID()) : 0;
    RenderSurfaceBase* depthColor = normalsColor;
    RenderSurfaceBase* depthSurface = depth;
    const bool es2 = device.GetRenderer() == kGfxRendererOpenGLES20;
    if (es2)
    {
        // Without a sampleable depth buffer the base passes draw their own depth; a
        // texture that cannot be had leaves the normals buffer as the depth output.
        if (RenderTexture* baseDepth = PrePassRenderBasePassDepth(loop, objects, globals))
        {
            outDepth = baseDepth;
            // The ID, both surfaces and the output switch over together, so that the forward
            // objects drawn below and the lighting use the same depth texture.
            depthID = baseDepth->GetTextureID();
            depthColor = baseDepth->GetColorSurface();
            depthSurface = baseDepth->GetDepthSurface();
            outDepthCopied = true;
        }
    }
    // When the cull found a main light, it is the first entry of the active lights.
    const ActiveLight* main = lights.hasMainLight && !lights.lights.empty() ? &lights.lights[0] : nullptr;
    const bool mainShadows = main != nullptr && main->lightType == kLightDirectional && main->castsShadows != 0;
    const bool depthWanted = (camera.GetDepthTextureMode() & 1) != 0;
    // Objects on the forward list were not drawn by the base pass, so their depth is added here
    // for the main light's shadows or the camera's depth texture. The list is complete by now, and
    // this has to happen before the depth is resolved for reading.
    if (caps.canSampleDepthSurfaces && (mainShadows || depthWanted))
        RenderForwardObjectsIntoDepth(loop, target, forward, depthColor, depthSurface, target != nullptr ? target->GetWidth() : 0,
            target != nullptr ? target->GetHeight() : 0, depthWanted);
    if (!es2)
    {
        RenderTexture* copy = nullptr;
        // May replace the depth ID and the copied flag. Without a copy, the normals buffer stays
        // the depth output.
        ResolvePrePassDepthTexture(device, target != nullptr ? target->GetDepthFormat() : 2, copy, depthID, outDepthCopied);
        if (copy != nullptr)
            outDepth = copy;
    }

    RenderTexture* lightBuffer = nullptr;
    const bool lit = RenderPrePassLighting(loop, list, target, depthID, normals, lightBuffer, fade, map, forwardReceivers);
    globals.applyStencil = true;
    ReleasePrePassLightList(list);
    if (!lit)
    {
        // The light buffer could not be had: the objects are drawn forward instead.
        forward = opaque;
        // Unlike the early return above, the depth output may already be set here, so the caller
        // must go by the return value and not by a null output.
        return false;
    }
    // Only after the lighting, which still needs the layer and object bits.
    if (camera.GetClearStencilAfterLightingPass())
        device.Clear(4, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);

    // Final pass.
    device.SetWorldMatrixMirrored(false);
    RenderTexture::SetActive(target, 0, -1, 0, 0);
    camera.Clear(true);
    // A null buffer with a true result means that no light material was there. The substitute is
    // the value that adds no light: black where light is added (HDR), white where it is multiplied
    // in (LDR).
    if (lightBuffer != nullptr)
        RenderTexture::SetGlobalShaderProperty(lightBuffer, LegacyDeferredNames::LightBuffer.index, &globals);
    else
        globals.properties.SetTextureByNameID(LegacyDeferredNames::LightBuffer.index,
            camera.IsHDR() ? GetBuiltinBlackTexture() : GetBuiltinWhiteTexture());
    FireCameraEvent(camera, kPrePassEventBeforeFinal, globals);
    Vector4f lightmapDecode, dynamicLightmapDecode;
    GetLightmapDecodeValues(lightmapDecode, dynamicLightmapDecode);
    // The decode values have to be in the context before the final passes, which read the
    // lightmaps set per batch.
    SetLightTextureProperties(lightmapDecode, dynamicLightmapDecode, globals);
    PrePassDrawSetup finalPass;
    finalPass.objects = &objects;
    finalPass.queue = &queue;
    finalPass.passType = kPassPrePassFinal;
    finalPass.probes = base.probes;
    finalPass.volumes = base.volumes;
    finalPass.lightmaps = shared != nullptr ? shared->lightmapFrameData : nullptr;
    // The same sorted records and view as the base pass; forward objects are skipped, since they
    // are left to the caller.
    PrePassDrawObjects(finalPass, globals, view);
    FireCameraEvent(camera, kPrePassEventAfterFinal, globals);

    if ((camera.GetDepthTextureMode() & 2) != 0)
    {
        outDepthNormals = PrePassRenderDepthNormals(loop);
        // Rendering the depth-normals texture changes the active target, so the camera's is set
        // again for whatever is drawn after this path.
        RenderTexture::SetActive(target, 0, -1, 0, 0);
    }
    device.SetViewMatrix(loop.GetWorldToCamera());
    device.SetWorldMatrixMirrored(false);
    return true;
}
