/*
 * Draws one opaque or transparent list of a camera's objects, split over parallel draw jobs.
 * DoForwardShaderRenderLoop creates a reference-counted loop that copies the objects, gives each
 * drawn one a light block and one entry per pass, sorts the entries in a job and hands ranges of
 * them to draw jobs that wait for that sort. Shadow maps start once the light blocks have shown
 * which lights reach the receivers, and are rendered on the calling thread before the draws are
 * submitted. The draw jobs read the loop's arrays without locks, so entries, lights, flags and
 * cookies must be final before StartRenderJobs. The last reference frees the loop, which can
 * happen on a worker thread after the starting function has returned.
 */
#include "Runtime/cameras/ForwardShaderRenderLoop.h"

#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/cameras/BuiltinLightingState.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/LightProbeProxyVolume.h"
#include "Runtime/cameras/LightProbeProxyVolumeManager.h"
#include "Runtime/cameras/LightmapSTState.h"
#include "Runtime/cameras/ObjectDrawUtilities.h"
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ScreenSpaceShadows.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/cameras/shadows/ShadowMapJob.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/math/Vector4.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// Both queue limits are exclusive ends: queue 2500 still belongs to the opaque list, the
// transparent list begins at 2501, and callbacks of its extra nodes run up to queue 4999.
constexpr int32_t kForwardOpaqueQueueEnd = 2501;
constexpr int32_t kForwardTransparentQueueEnd = 5000;
// Floor for the size of a job. With 300 entries and 8 threads an even split would give 38 entries
// each; the floor raises that to 128 and yields three jobs of 128, 128 and 44.
constexpr uint32_t kForwardMinEntriesPerJob = 128;
// Bit 2 of a node's transform type: the world matrix mirrors.
constexpr uint32_t kForwardOddNegativeScale = 1u << 2;
// Two index values stand for "no lightmap"; ForwardIsLightmapped must test both, or such a node
// would be given a lightmapped subshader.
constexpr uint16_t kLoopNoLightmap = 0xFFFF;
constexpr uint16_t kLoopNoLightmapEither = 0xFFFE;
constexpr uint32_t kForwardNoSortingGroup = 0xFFFFF000u;
// The rendering paths of a shader's per-path subshaders.
constexpr int32_t kForwardShaderPathVertexLit = 0;
constexpr int32_t kForwardShaderPathVertexLitLightmapped = 1;
constexpr int32_t kForwardShaderPathForward = 2;

// State word of an entry: the subshader (bits 0-14), the mirrored transform (15),
// the LOD fade mode (16-17) and the shadow receiver bit (18).
constexpr uint32_t kForwardStateMirrored = 1u << 15;
constexpr uint32_t kForwardStateReceiver = 1u << 18;

// Just the sign of the fade counts: 1 for positive, 3 for negative, 0 for none. Objects that fade
// by different amounts in the same direction therefore get equal state words and can share a
// batch; the amount itself goes to the batcher for each object.
uint32_t ForwardFadeModeBits(float fade)
{
    return fade > 0.0f ? 1u : (fade < 0.0f ? 3u : 0u);
}

// Packs the static index into the low half and the dynamic one into the high half: static 2 with
// dynamic 0xFFFF gives 0xFFFF0002. One comparison then covers both, and in the sorts the dynamic
// index weighs more.
uint32_t ForwardLightmapWord(const RenderNode& node)
{
    return uint32_t(node.rendererData.lightmapIndex[0]) | uint32_t(node.rendererData.lightmapIndex[1]) << 16;
}

// The static index alone decides. A node that has just a dynamic lightmap counts as not
// lightmapped here, although its index still takes part in the lightmap word and so still breaks
// batches.
bool ForwardIsLightmapped(const RenderNode& node)
{
    const uint16_t index = node.rendererData.lightmapIndex[0];
    return index != kLoopNoLightmap && index != kLoopNoLightmapEither;
}

bool ForwardIsStaticBatched(const RenderNode& node)
{
    return node.rendererData.staticBatchSubMeshCount != 0;
}

// The light mode a pass draws under in the forward loop; -1 for the modes it never draws.
int32_t ForwardPassLightMode(const RuntimePass& pass)
{
    // The range test relies on the enumerators from kPassAlways to kPassForwardAdd being
    // contiguous; a pass type inserted between them would be let through here.
    const int32_t type = pass.state.passType;
    return type >= kPassAlways && type <= kPassForwardAdd ? type : -1;
}

// -1, 0 or 1 when a is before, tied with or after b on the static-batching keys.
int ForwardCompareStaticBatches(const RenderObjectData& oa, const RenderNode& na, const RenderObjectData& ob, const RenderNode& nb)
{
    // Static-batched nodes come before the others, so that they form one run within their queue
    // and pass group.
    const bool sa = ForwardIsStaticBatched(na);
    const bool sb = ForwardIsStaticBatched(nb);
    if (sa != sb)
        return sa ? -1 : 1;
    // Both nodes are alike at this point, so neither is batched: 0 tells the sorters to go on with
    // their own keys.
    if (!sa)
        return 0;
    if (oa.batchKey != ob.batchKey)
        return oa.batchKey < ob.batchKey ? -1 : 1;
    // Compared as signed integers, so a word with bit 31 set comes before one without it.
    if (int32_t(na.typeWord) != int32_t(nb.typeWord))
        return int32_t(na.typeWord) < int32_t(nb.typeWord) ? -1 : 1;
    // Ascending first submesh keeps the parts of one static batch next to each other and in
    // submesh order.
    if (na.rendererData.staticBatchFirstSubMesh != nb.rendererData.staticBatchFirstSubMesh)
        return na.rendererData.staticBatchFirstSubMesh < nb.rendererData.staticBatchFirstSubMesh ? -1 : 1;
    // Both are static-batched and tie on all keys. The value 2 differs from 0 on purpose of the
    // callers' tests: it skips their block of further keys and leaves the decision to the object
    // index.
    return 2;
}

// A null shader counts as ID 0, so the sorters can compare objects without testing their shaders
// first.
int32_t ForwardShaderInstanceID(const Shader* shader)
{
    return shader != nullptr ? shader->GetInstanceID() : 0;
}

// The subshader an object draws with on the path, -1 for none; vertexLit tells
// whether it is one of the vertex-lit ones.
int32_t ForwardChooseSubShader(const RenderObjectData& object, int32_t renderingPath, bool lightmapped, bool& vertexLit)
{
    // Set before any return, because BuildEntries passes an uninitialised variable and reads it
    // whenever an index of 0 or more comes back.
    vertexLit = false;
    const RuntimeShader* runtime = object.shader != nullptr ? object.shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr)
        return -1;
    // An index already stored in the object overrides the choice by path, and vertexLit stays
    // false for it. BuildEntries writes its choice into the same field, so running it twice on one
    // loop would make a vertex-lit choice look like a preset one. An index past the shader's
    // subshaders gives -1 and the object is not drawn.
    if (object.subShaderIndex >= 0)
        return object.subShaderIndex < runtime->GetSubShaderCount() ? object.subShaderIndex : -1;
    // Path 0 goes straight to the vertex-lit subshaders. The other paths prefer the forward one
    // and fall back to vertex-lit when the shader has none; if that entry is -1 too, the caller
    // skips the object.
    if (renderingPath != 0 && runtime->pathSubShader[kForwardShaderPathForward] != -1)
        return runtime->pathSubShader[kForwardShaderPathForward];
    vertexLit = true;
    return runtime->pathSubShader[lightmapped ? kForwardShaderPathVertexLitLightmapped : kForwardShaderPathVertexLit];
}

void ForwardReleaseJobData(ForwardRenderJobData* job)
{
    job->Release();
}

// The camera's command-buffer events around the forward objects.
constexpr int32_t kForwardEventBeforeOpaque = 10;
constexpr int32_t kForwardEventAfterOpaque = 11;
constexpr int32_t kForwardEventBeforeTransparent = 16;
constexpr int32_t kForwardEventAfterTransparent = 17;
// The camera's stage callbacks around the lists.
constexpr int32_t kForwardStageBeforeTransparent = 0;
constexpr int32_t kForwardStageOpaque = 1;
constexpr int32_t kForwardStageAfterTransparent = 2;
// Built-in vector "quarn_ShadowFadeCenterAndType".
constexpr int32_t kForwardShadowFadeCenterAndType = 62;

// The lights of the list: the copy the cull's shared render data keeps, not the cull's
// own. The draw jobs point into them, and they may still run after the cull results
// are gone (graphics jobs): the shared render data lives as long as the camera's render
// loop, which every draw job holds. The cull's own lights serve only a loop without
// shared data, which has no nodes to draw.
const ActiveLights& ForwardLoopLights(const CameraRenderLoop& cameraLoop, const CullResults& results)
{
    const SharedRenderData* shared = cameraLoop.GetSharedRenderData();
    return shared != nullptr ? shared->activeLights : results.activeLights;
}

// Gives 0 without quality settings or when they hold no level, since there is then no current
// level to read.
int32_t ForwardQualityShadows()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().shadows : 0;
}

// The shadow state of one pass of a light (its entry: the main shadow light's or that of
// another shadowed light); the shadow keywords off when the object receives none from it
// or it has no shadow texture. Returns whether they are on.
bool ForwardSetPassShadows(const ForwardShaderRenderLoop& loop, const ActiveLight* light, bool receives, BuiltinShaderParamValues& builtins,
    ShaderPassContext& context)
{
    // Each condition that fails, from a light without shadows to a setup that returns false, falls
    // through to the clearing at the end. Without it the keywords of the light drawn before would
    // stay on for this one.
    if (receives && light != nullptr && light->light != nullptr)
    {
        if (light->castsShadows != 0)
        {
            // The main shadow light keeps its entry outside shadowedLights, so it is compared by
            // pointer before the others are searched.
            const ForwardShadowedLight* entry =
                light == loop.mainShadowLight ? &loop.mainShadow : FindShadowedLight(loop.shadowedLights, light);
            if (entry != nullptr &&
                SetupForwardLightShadows(*entry, loop.shadowSetup, *light->light, entry->screenSpace != nullptr, builtins, context))
            {
                // A directional light's map sampled as it is carries its cascades.
                const ShadowCache::Record& record = entry->shadowRecord;
                // With a screen-space collection the cascades have already been resolved into one
                // texture, so their matrices and split distances are needed just for a map that is
                // sampled directly.
                if (entry->screenSpace == nullptr && record.cascadeCount > 0)
                    SetCascadedShadowParameters(builtins, record.cascadeWorldToShadow, record.cascadeCount, record.splitDistances,
                        record.splitSpheres, context);
                return true;
            }
        }
    }
    ClearShadowKeywords(context);
    return false;
}
} // namespace

// ---- ForwardShaderRenderLoop ----

ForwardShaderRenderLoop* ForwardShaderRenderLoop::Create(CameraRenderLoop& cameraLoop, const dynamic_array<RenderObjectData>& objects)
{
    // The label matters: the last reference may be dropped by a draw job on a worker, so the
    // memory must be of a kind that any thread may free. The arrays of the loop use the same label
    // for that reason.
    return QUARN_NEW(ForwardShaderRenderLoop, kMemTempJobAlloc)(cameraLoop, objects);
}

ForwardShaderRenderLoop::ForwardShaderRenderLoop(CameraRenderLoop& loop, const dynamic_array<RenderObjectData>& list)
    : cameraLoop(&loop)
    , nodes(&loop.GetNodeQueue())
    , worldToCamera(loop.GetWorldToCamera())
    , objects(kMemTempJobAlloc)
    , lightBlocks(kMemTempJobAlloc)
    , lightPointers(kMemTempJobAlloc)
    , lightFactors(kMemTempJobAlloc)
    , entries(kMemTempJobAlloc)
    , grabPasses(kMemTempJobAlloc)
    , receivers(kMemTempJobAlloc)
    , shadowedLights(kMemTempJobAlloc)
    , m_Label(kMemTempJobAlloc)
{
    // The pixel rect's corner is where the camera's view starts in the target; scissor rects,
    // which are computed as fractions of the view, are moved by it.
    const Rectf pixels = loop.GetCamera().GetPixelRect();
    targetOrigin[0] = pixels.x;
    targetOrigin[1] = pixels.y;
    const GfxDevice* device = GetGfxDevice();
    // Both eyes of a single-pass stereo draw share one scissor rect: no one eye's rect may
    // cut the other eye's half, so those passes draw unscissored.
    scissorLights = device == nullptr || device->GetSinglePassStereo() == 0;
    // The list is copied because BuildEntries writes the chosen subshader into its objects, and
    // because the draw jobs may outlive the caller's array.
    objects.assign(list.data(), list.data() + list.size());
    // Light blocks and receiver flags run parallel to the objects, all addressed by an entry's
    // objectIndex. An object that ends up without a subshader keeps its defaults here and gets no
    // entry, so nothing drawn refers to them.
    lightBlocks.resize_initialized(objects.size());
    receivers.resize_initialized(objects.size(), uint8_t(0));
    // Room for two lights per object.
    lightPointers.reserve(objects.size() * 2);
    lightFactors.reserve(objects.size() * 2);
}

// The grab textures are dropped with the last reference, hence after the draw jobs that were
// handed grabPasses have finished with them.
ForwardShaderRenderLoop::~ForwardShaderRenderLoop()
{
    ClearCameraGrabTextureMap(grabPasses);
}

// fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
// acquire-release order makes what other threads wrote to the loop visible before it is destroyed.
void ForwardShaderRenderLoop::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Copied first, since the member no longer exists after the destructor call that precedes the
    // free.
    const MemoryLabel label = m_Label;
    this->~ForwardShaderRenderLoop();
    FreeWithLabel(this, label);
}

// Fills the light block and receiver flag of each object that has a subshader and appends an entry
// for each pass it draws. It also collects the receivers of the shadowed lights. shadowsOn,
// localShadowsOn and shadowSetup must be set before the call, and the sort may start just after
// it, because appending entries can move the array.
void ForwardShaderRenderLoop::BuildEntries(const CullResults& results, int32_t renderingPath)
{
    const ActiveLights& lights = ForwardLoopLights(*cameraLoop, results);
    const bool vertexLitPath = renderingPath == 0;
    const QualitySettings* quality = GetQualitySettingsPtr();
    // A limit of 0 applies to the vertex-lit path and when there is no quality level to read it
    // from.
    const int32_t pixelLightLimit =
        vertexLitPath || quality == nullptr || quality->GetLevelCount() == 0 ? 0 : quality->GetCurrent().pixelLightCount;
    // The lights of each node from the cull's shared data, as the path that renders
    // started them: a node a deferred path lights itself has none, and is not drawn here.
    // The vertex-lit path has no pixel lights, but its objects take their vertex lights
    // from the lists too.
    SharedRenderData* shared = cameraLoop->GetSharedRenderData();
    // Without shared data or lights there is no list to index, so the pointer below stays null and
    // the objects take the branch that sets ambient light alone.
    const bool withLights = shared != nullptr && !lights.lights.empty();
    const PerObjectLightLists* perObjectLists = withLights ? &shared->GetPerObjectLightLists() : nullptr;
    const bool softVegetation = GetSoftVegetationSetting() != 0;
    Camera& camera = cameraLoop->GetCamera();
    const LightProbeContext* probes = shared != nullptr ? &shared->lightProbeContext : nullptr;
    const LightmapSettings* lightmaps = GetLightmapSettingsOrNull();
    const bool useShadowmask = lightmaps != nullptr && lightmaps->GetUseShadowmask();
    const int32_t shadowmaskMode = quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().shadowmaskMode : 0;
    const Vector3f cameraPosition = cameraLoop->GetCameraPosition();

    entries.reserve(objects.size());
    for (size_t objectIndex = 0; objectIndex < objects.size(); ++objectIndex)
    {
        // A copy: its subShaderIndex keeps the preset value after the array's element is
        // overwritten below, so later code in this loop must use the local subShaderIndex.
        const RenderObjectData object = objects[objectIndex];
        const RenderNode& node = nodes->GetNode(object.nodeIndex);
        const MaterialSharedState* material = node.materials[object.materialIndex].sharedMaterialData;
        const bool lightmapped = ForwardIsLightmapped(node);
        bool vertexLit;
        const int32_t subShaderIndex = material != nullptr ? ForwardChooseSubShader(object, renderingPath, lightmapped, vertexLit) : -1;
        if (subShaderIndex < 0)
            continue;
        const RuntimeSubShader& subShader = object.shader->GetRuntimeShader()->GetSubShader(subShaderIndex);
        // The draw jobs read the subshader from the loop's own copy.
        objects[objectIndex].subShaderIndex = int16_t(subShaderIndex);

        // No pass of the built-in loops asks lightmapped LOD levels to sample probes: the
        // pass flag is off (a lightmapped node draws with its lightmap alone).
        const int32_t probeMode = ComputeLightProbeSampleMode(probes != nullptr ? probes->flags : 0u, node, false);
        // Packs the inputs of the classification into one word. For example, probe mode 2 on an
        // object without a lightmap gives 2 << 2 = 8, and a forward subshader without an additive
        // pass adds 32, for 40.
        uint32_t lighting = lightmapped ? uint32_t(kForwardLightingDropNonPixel) : 0u;
        lighting |= uint32_t(probeMode) << kForwardLightingProbeModeShift;
        if (vertexLit)
            lighting |= kForwardLightingVertexLit;
        else
        {
            // Pixel lights are drawn by the additive pass alone. A subshader without one must not
            // have lights classed as pixel lights, or they would be assigned and then not drawn.
            if (!subShader.hasForwardAdd)
                lighting |= kForwardLightingNoPixelLights;
            if (subShader.forwardBaseOnlyDirectional)
                lighting |= kForwardLightingSkipClassification;
        }
        ForwardLightBlock& block = lightBlocks[objectIndex];
        const AABB& bounds = node.rendererData.transformInfo.worldAABB;
        // The lights of node i end where those of node i + 1 begin, so the node needs the
        // following offset as well; the test also keeps a node beyond the lists from reading past
        // them.
        if (withLights && object.nodeIndex + 1 < perObjectLists->nodeOffsets.size())
        {
            const PerObjectLightLists& perObject = *perObjectLists;
            // Bit 31 is a flag and must be masked off both offsets before they are subtracted.
            // Offsets 0x80000004 and 0x00000007 give first 4 and count 3, and the flag of the
            // first sets the filter below.
            const int32_t first = perObject.nodeOffsets[object.nodeIndex] & 0x7FFFFFFF;
            const int32_t count = (perObject.nodeOffsets[object.nodeIndex + 1] & 0x7FFFFFFF) - first;
            ForwardObjectLighting objectLighting;
            objectLighting.bounds = node.rendererData.transformInfo.worldAABB;
            objectLighting.settingsSH = probes != nullptr ? &probes->ambientProbe : nullptr;
            objectLighting.probes = probes;
            objectLighting.probeSample = &node.lightProbeSample;
            objectLighting.fixedProbe = (node.rendererData.flags & 0x20) != 0;
            objectLighting.probeUsage = node.rendererData.probeFlags & 3;
            objectLighting.occlusionBias = ComputeForwardProbeOcclusionBias(bounds.m_Center, cameraPosition, results.shadowCullingData, useShadowmask,
                shadowmaskMode, node.lightProbeProxyVolumeIndex != RenderNode::kNoProbeIndex);
            // objectLighting points at these two locals once sampling succeeds, so they are
            // declared in the scope of the BuildForwardLightBlock call and must outlive it. A
            // failed sample leaves the pointer null, which means no volume.
            float volumeOcclusion[4];
            SphericalHarmonicsL2 volumeSH;
            if (node.lightProbeProxyVolumeIndex != RenderNode::kNoProbeIndex)
            {
                const LightProbeProxyVolumeManager* volumes = GetLightProbeProxyVolumeManager();
                // The unsigned cast turns a negative index into a very large one, which the size
                // test rejects along with indices that are out of date.
                const uint32_t volumeIndex = uint32_t(node.lightProbeProxyVolumeIndex);
                const LightProbeProxyVolume* volume =
                    volumes != nullptr && volumeIndex < volumes->GetVolumes().size() ? volumes->GetVolumes()[volumeIndex] : nullptr;
                if (volume != nullptr && volume->SampleOcclusion(bounds.m_Center, volumeOcclusion))
                    objectLighting.volumeOcclusion = volumeOcclusion;
                if (volume != nullptr && volume->SampleSH(bounds.m_Center, volumeSH))
                    objectLighting.volumeSH = &volumeSH;
            }
            objectLighting.factors = &lightFactors;
            objectLighting.filter = (uint32_t(perObject.nodeOffsets[object.nodeIndex]) & 0x80000000u) != 0;
            BuildForwardLightBlock(perObject.lightIndices.data() + first, count, lights, node.layer, lighting, pixelLightLimit,
                lightPointers, block, objectLighting);
        }
        else
        {
            block.sh.SetZero();
            if (probes != nullptr && probeMode < 2)
                block.sh = probes->ambientProbe;
            block.probeMode = probeMode;
            // The block's range is empty and starts at the current end of the light array. Its
            // counts stay 0, so loops over its lights run no steps.
            block.firstLight = uint32_t(lightPointers.size());
        }

        // Shadow receivers: the lights whose maps must cover the object.
        if (shadowsOn && (node.rendererData.flags & 1u) != 0 && results.shadowCullingData != nullptr &&
            results.shadowCullingData->IntersectsShadowRange(bounds))
        {
            // The flag becomes part of the state word, which keeps receivers and other objects in
            // separate batches, and without it ForwardSetPassShadows turns shadows off for the
            // object.
            receivers[objectIndex] = 1;
            const float distance = shadowSetup.shadowDistance;
            // The first shadow-casting main light of a receiver's block becomes the list's
            // main shadow light, whose map covers the receivers it lights; another
            // block's shadow-casting main light is one more shadowed light.
            const ActiveLight* blockMain = block.mainLight;
            if (blockMain != nullptr && blockMain->castsShadows != 0)
            {
                if (mainShadowLight == nullptr || mainShadowLight == blockMain)
                {
                    mainShadowLight = blockMain;
                    mainShadow.light = blockMain;
                    mainShadow.receivers.Encapsulate(MinMaxAABB(bounds));
                }
                else
                    AddShadowedLightReceiver(bounds, *blockMain, worldToCamera, shadowedLights, distance);
            }
            // Applies to subshaders whose additive pass handles shadows; for others a map would be
            // rendered that no pass of the object samples.
            if (localShadowsOn && subShader.forwardAddShadows)
                for (int32_t i = 0; i < block.pixelLightCount; ++i)
                {
                    // Pixel lights come first in the block's range, so firstLight + i stays among
                    // them for i below pixelLightCount.
                    const ActiveLight* light = lightPointers[block.firstLight + uint32_t(i)];
                    // The main shadow light already has its own entry. A light with a negative
                    // record index is left out because no map job can be started for it.
                    if (light != mainShadowLight && light->castsShadows != 0 && light->shadowRecordIndex >= 0)
                        AddShadowedLightReceiver(bounds, *light, worldToCamera, shadowedLights, distance);
                }
        }

        // The passes the object draws, in pass order.
        uint32_t candidates[kForwardEntryPassIndexMask + 1];
        uint32_t candidateCount = 0;
        // The bound keeps the pass index within the bits an entry reserves for it, and so also
        // keeps candidates from overflowing. Passes beyond that index are not drawn.
        for (size_t passIndex = 0; passIndex < subShader.passes.size() && passIndex <= kForwardEntryPassIndexMask; ++passIndex)
        {
            const RuntimePass& pass = *subShader.passes[passIndex];
            // Bit 0 of the pass flags marks passes that are drawn while the soft vegetation
            // setting is on and skipped otherwise.
            if ((pass.flags & 1u) != 0 && !softVegetation)
                continue;
            const int32_t mode = ForwardPassLightMode(pass);
            bool fits;
            // A vertex-lit object takes the vertex pass that matches its lightmap state. Otherwise
            // the additive pass needs at least one pixel light: the draw job draws it once per
            // pixel light, so an entry without any would draw nothing and still break a batch.
            if (vertexLit)
                fits = mode == kPassAlways || (mode == kPassVertex && !lightmapped) || (mode == kPassVertexLM && lightmapped);
            else
                fits = mode == kPassAlways || mode == kPassForwardBase || (mode == kPassForwardAdd && block.pixelLightCount > 0);
            if (!fits)
                continue;
            // A material can disable passes by their light mode tag; a pass whose tag is 0 or less
            // cannot be matched and stays.
            const int32_t tag = pass.GetLightModeTag();
            if (tag > 0 && std::find(material->disabledPasses.begin(), material->disabledPasses.end(), tag) != material->disabledPasses.end())
                continue;
            // The mode goes into the bits above the pass index. The mode -1 has been dropped by
            // the test above, so the shift cannot spill ones over the word.
            candidates[candidateCount++] = uint32_t(passIndex) | uint32_t(mode) << kForwardEntryLightModeShift;
        }
        // Counted after the filtering, which is why the passes are collected first: an object with
        // three passes of which one is left counts as single-pass.
        uint32_t objectFlags = candidateCount > 1 ? uint32_t(kForwardEntryMultiPass) : 0u;
        // Objects with a lightmap or with probe mode 2 and above are marked; ForwardRenderJob then
        // clears bit 1 of their instancing flags before it tests and applies the batch.
        if (lightmapped || probeMode >= 2)
            objectFlags |= kForwardEntryNoInstancing;
        for (uint32_t i = 0; i < candidateCount; ++i)
        {
            RuntimePass* pass = subShader.passes[candidates[i] & kForwardEntryPassIndexMask];
            // The flag goes to the first pass that is really drawn, even when earlier passes of
            // the subshader were dropped. The sorters use it to put first passes ahead of later
            // ones.
            uint32_t entryFlags = candidates[i] | objectFlags | (i == 0 ? uint32_t(kForwardEntryFirstPass) : 0u);
            // A grab must see everything drawn before it: the list draws in one job,
            // in order, whether or not its texture could be made now.
            if (pass->kind == RuntimePass::kGrab)
            {
                PrepareCameraGrabTexture(grabPasses, *pass, camera);
                entryFlags |= kForwardEntryGrabPass;
                flags |= kSingleJob;
            }
            // The entry stores the object's index rather than a pointer; sorting moves entries but
            // leaves the objects and their blocks in place.
            entries.push_back(ForwardPassEntry{pass, int32_t(objectIndex), entryFlags});
        }
    }
}

// ---- Shadows ----

float ComputeForwardProbeOcclusionBias(const Vector3f& centre, const Vector3f& cameraPosition, const ShadowCullingInput* input,
    bool useShadowmask, int32_t shadowmaskMode, bool inProxyVolume)
{
    // Inside a proxy volume the bias is 1 whatever the distance or shadowmask mode. Past this
    // test, a bias above 0 needs shadowmask use, mode 1 and a culling input.
    if (inProxyVolume)
        return 1.0f;
    if (!useShadowmask || shadowmaskMode != 1 || input == nullptr)
        return 0.0f;
    const ShadowSphereInfo sphere = GetShadowSphere(*input);
    const Vector4f fade = GetShadowFadeParameters(input->farClip, 1.0f, sphere.shadowDistance, sphere.radius);
    const float distance = Magnitude(centre - cameraPosition);
    // The bias is 1 near the camera and falls to 0 across the shadow fade. With fade.z = 0.1 and
    // fade.w = -4, a centre 40 units away gives 1, one at 45 gives 0.5 and one from 50 on gives 0.
    return 1.0f - std::clamp(distance * fade.z + fade.w, 0.0f, 1.0f);
}

namespace
{
// The light's map from the camera's cache, else its job over the receivers grown by 0.01
// on every side. Whether the light has either.
bool ForwardPrepareLightShadow(ForwardShadowedLight& entry, ShadowCache* cache, CullResults& results)
{
    // The light's data can be null here; the cache lookup is then skipped, as it needs the owner's
    // instance ID for its key.
    const SharedLightData* light = entry.light->light;
    const ShadowCache::Record* record =
        cache != nullptr && light != nullptr ? cache->FindRecord(ShadowCache::LightKey(light->ownerInstanceID)) : nullptr;
    // A record counts as usable when it has both its texture and its shadow data; otherwise the
    // map is rendered anew.
    if (record != nullptr && record->texture != nullptr && record->hasShadowData)
    {
        // The two flags differ: cached means the map was found here and must not be rendered
        // again, inCache means the camera's cache holds the texture, so it must not go back to the
        // pool. A map rendered later for this entry sets the second one alone.
        entry.cached = true;
        entry.inCache = true;
        // The record is copied, cascades included, so the draw jobs read the entry and not the
        // cache.
        entry.shadowRecord = *record;
        entry.worldToShadow = record->worldToShadow;
        entry.shadowMap = record->texture;
        CaptureTextureInfo(entry.shadowTexture, record->texture);
        return true;
    }
    // The margin gives flat receivers some thickness: a floor at height 0 becomes a box from -0.01
    // to 0.01 rather than one without volume.
    MinMaxAABB grown = entry.receivers;
    grown.min -= Vector3f(0.01f, 0.01f, 0.01f);
    grown.max += Vector3f(0.01f, 0.01f, 0.01f);
    // A light without a shadow record gets no job, and the function then reports that it has no
    // map.
    entry.job = entry.light->shadowRecordIndex >= 0 ? StartShadowMapJob(results, *entry.light, entry.light->shadowRecordIndex, grown) : nullptr;
    return entry.job != nullptr;
}
} // namespace

// Runs after BuildEntries, when the receiver bounds are complete, because each map is fitted to
// them. A main light that gets neither a cached map nor a job is cleared together with its entry.
// Other lights in the same position keep their entry, and RenderShadowMaps skips it.
const ActiveLight* ForwardShaderRenderLoop::PrepareShadowMaps(CullResults& results)
{
    ShadowCache* cache = cameraLoop->GetShadowCache();
    if (mainShadowLight != nullptr && !ForwardPrepareLightShadow(mainShadow, cache, results))
    {
        mainShadowLight = nullptr;
        mainShadow = ForwardShadowedLight();
    }
    for (ForwardShadowedLight& entry : shadowedLights)
        ForwardPrepareLightShadow(entry, cache, results);
    return mainShadowLight;
}

// Renders the light's map or takes the cached one, collects a directional light's cascades into
// screen space where the tier does so, and hands a new map to the camera's cache. The caller must
// make sure that the entry has a job or is cached; the job is dereferenced without a test. It
// changes the target and matrices, which RenderShadowMaps sets up again afterwards.
void ForwardShaderRenderLoop::RenderLightShadow(ForwardShadowedLight& entry, ShaderPassContext& context)
{
    GfxDevice& device = *GetGfxDevice();
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValues();
    Camera& camera = cameraLoop->GetCamera();
    const SharedLightData& light = *entry.light->light;
    const bool singlePassStereo = camera.UsesSinglePassStereo();
    SetShadowKeywords(context, light.m_Type, light.m_Shadows.m_Type, shadowSetup.shadowProjection, false, shadowSetup.softAllowed);
    device.SetViewMatrix(worldToCamera);
    RenderTexture* map = entry.shadowMap;
    ShadowMapJob* job = entry.job;
    if (!entry.cached)
    {
        // In single-pass stereo the map is rendered under the view that encloses both
        // eyes: the device's combined culling view, the one the camera's stereo cull
        // culled by.
        Camera::MatrixState saved;
        // Stays null outside single-pass stereo or without a VR module; the map is then rendered
        // under the camera's own matrices, and nothing needs restoring.
        VRDeviceModuleInterface* xr = singlePassStereo ? GetVRDeviceModule() : nullptr;
        if (xr != nullptr)
        {
            camera.GetMatrixState(saved);
            Matrix4x4f stereoView;
            Matrix4x4f stereoProjection;
            xr->GetCullingViewAndProjection(camera, stereoView, stereoProjection);
            camera.SetWorldToCameraMatrix(stereoView);
            camera.SetProjectionMatrix(stereoProjection);
        }
        map = RenderShadowMap(*job, context, 0);
        // The camera's matrices go back right after the map, so that the screen-space collection
        // below works with the real view.
        if (xr != nullptr)
            camera.SetMatrixState(saved);
        // The draw jobs use this captured information instead of the texture object, which may be
        // back in the pool by the time they run.
        CaptureTextureInfo(entry.shadowTexture, map);
        entry.shadowMap = map;
        entry.screenSpace = nullptr;
        entry.ownsScreenSpace = false;
        // The first matrix serves lights with a single map; a directional light's further cascades
        // go into shadowRecord, which is filled next and read by ForwardSetPassShadows.
        entry.worldToShadow = job->worldToShadow[0];
        if (light.m_Type == kLightDirectional)
            ShadowCache::FillDirectionalRecord(entry.shadowRecord, map, *job);
    }
    // A directional light's cascades are collected into screen space when the tier uses
    // them; the map stays, for the camera's cache, and the entry owns its collection.
    // A kept map is collected again for this list's view (the cache lives through both
    // eyes of a stereo render).
    const bool collect = map != nullptr && light.m_Type == kLightDirectional && TierUsesCascadedShadowMaps();
    if (collect)
    {
        RenderTexture* collected = nullptr;
        // A cached map has no job any more, so its cascades come from the record. A new one takes
        // them from the job, and its built-ins and cascade parameters are set before the
        // collection is drawn.
        if (entry.cached)
            collected = CollectCachedDirectionalShadows(camera, light, entry.shadowRecord, context, 0);
        else
        {
            SetForwardLightShadowBuiltins(shadowSetup, light, entry.shadowTexture, entry.worldToShadow, builtins, context);
            SetCascadedShadowParameters(builtins, job->worldToShadow, job->splits.count, job->splits.distances, job->splitSpheres, context);
            collected = CollectScreenSpaceShadows(camera, light, map, job->shadowType, job->shadowProjection, context, 0, true);
        }
        // The draw code tells by screenSpace whether to sample a collection or the map. Ownership
        // is recorded separately, so that EndRendering returns the collection even when the map
        // stays in the cache.
        entry.screenSpace = collected;
        entry.ownsScreenSpace = collected != nullptr;
        CaptureTextureInfo(entry.shadowTexture, collected);
    }
    else
        ClearShadowKeywords(context);
    // A newly rendered map stays with the camera for the rest of its render, a
    // directional light's with its cascades.
    ShadowCache* cache = cameraLoop->GetShadowCache();
    // Without a cache the map is left out and inCache stays false, so that EndRendering gives the
    // texture back to the pool.
    if (!entry.cached && map != nullptr && cache != nullptr)
    {
        const uint64_t key = ShadowCache::LightKey(light.ownerInstanceID);
        if (light.m_Type == kLightDirectional && job != nullptr)
            cache->InsertDirectional(key, map, *job);
        else
            cache->Insert(key, map, entry.worldToShadow);
        // From here on the texture belongs to the cache. Without the flag EndRendering would
        // release a texture that a later list of this camera may still find there.
        entry.inCache = true;
    }
}

// Works on the calling thread while the sort job may be running, which is possible because it
// touches the shadow entries and not the sorted ones. It ends with the keywords cleared:
// StartRenderJobs copies the globals into each job, and a keyword left on would be in all the
// copies.
void ForwardShaderRenderLoop::RenderShadowMaps(ShaderPassContext& context, uint32_t extraFlags)
{
    ClearShadowKeywords(context);
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    BuiltinShaderParamValues& builtins = device->GetBuiltinParamValues();
    // The fade centre is set even when the list has no shadows of its own, as long as there is a
    // culling input. It must be read here: shadowInput is set to null after this call.
    if (const ShadowCullingInput* input = shadowInput)
    {
        const ShadowSphereInfo sphere = GetShadowSphere(*input);
        builtins.SetVector(kForwardShadowFadeCenterAndType, sphere.centerAndUse.x, sphere.centerAndUse.y, sphere.centerAndUse.z,
            sphere.centerAndUse.w);
    }
    if (!shadowsOn)
        return;
    // Set when any light is shadowed. It also decides below whether the camera must be set up
    // again; without shadowed lights the target was not changed and that cost is saved.
    if (mainShadowLight != nullptr || !shadowedLights.empty())
        flags |= kHasShadows;
    // Entries with neither a job nor a cached map are passed over, which meets the precondition of
    // RenderLightShadow.
    if (mainShadowLight != nullptr && (mainShadow.job != nullptr || mainShadow.cached))
        RenderLightShadow(mainShadow, context);
    for (ForwardShadowedLight& entry : shadowedLights)
        if (entry.job != nullptr || entry.cached)
            RenderLightShadow(entry, context);
    if ((flags & kHasShadows) == 0)
        return;
    // The maps took the target, the viewport and the camera's matrices and built-ins.
    cameraLoop->GetCamera().SetupRender(context, extraFlags | kRenderFlagSetRenderTarget);
    ClearShadowKeywords(context);
}

namespace
{
// Drops the entry's map job once the jobs that still read its caster nodes (the
// instance data fills of its draws) are done.
void ForwardReleaseShadowJob(ForwardShadowedLight& entry)
{
    if (entry.job == nullptr)
        return;
    entry.job->nodes.SyncPrepareJobs();
    ReleaseShadowMapJob(entry.job);
    entry.job = nullptr;
}

// An owned collection goes back to the pool; of the rest, what the camera's cache
// holds stays there. The draw jobs may still be running (graphics jobs): they draw with
// the captured texture ids, and they read the texture fields of the entry (a
// screen-space collection or not), which therefore stay as they were. The device runs
// their draws before anything recorded after them here.
void ForwardReleaseShadowTextures(const ForwardShadowedLight& entry, RenderBufferManager& pool)
{
    // The three tests release each texture at most once. The first and third both concern the
    // screen-space texture and exclude each other through ownsScreenSpace; the second handles the
    // map. An owned collection is released even when its map is cached, because the cache holds
    // the map alone.
    if (entry.ownsScreenSpace && entry.screenSpace != nullptr)
        pool.ReleaseTempBuffer(entry.screenSpace);
    if (!entry.inCache && entry.shadowMap != nullptr)
        pool.ReleaseTempBuffer(entry.shadowMap);
    if (!entry.inCache && !entry.ownsScreenSpace && entry.screenSpace != nullptr)
        pool.ReleaseTempBuffer(entry.screenSpace);
}
} // namespace

void ForwardShaderRenderLoop::ReleaseShadowJobs()
{
    ForwardReleaseShadowJob(mainShadow);
    for (ForwardShadowedLight& entry : shadowedLights)
        ForwardReleaseShadowJob(entry);
}

// Called once the draw jobs have been submitted. The map jobs are dropped first, also when there
// is no pool. A main shadow light that was cleared has an empty entry, so its textures are
// skipped.
void ForwardShaderRenderLoop::EndRendering()
{
    ReleaseShadowJobs();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr)
        return;
    if (mainShadowLight != nullptr)
        ForwardReleaseShadowTextures(mainShadow, *pool);
    for (const ForwardShadowedLight& entry : shadowedLights)
        ForwardReleaseShadowTextures(entry, *pool);
}

// ---- Sorting ----

ForwardOpaqueSorter::ForwardOpaqueSorter(const ForwardShaderRenderLoop& loop, bool toFront)
    : objects(loop.objects.data()), nodes(loop.nodes->GetNodes()), frontToBack(toFront)
{
}

// Both sorters keep bare pointers to the loop's objects and to the queue's nodes, so neither array
// may grow or move while a sort is running.
ForwardTransparentSorter::ForwardTransparentSorter(const ForwardShaderRenderLoop& loop)
    : objects(loop.objects.data()), nodes(loop.nodes->GetNodes())
{
}

// Layer and queue come first because they fix what must be drawn in order; the keys after them are
// there to reduce overdraw and state changes. The object index settles remaining ties between
// objects.
bool ForwardOpaqueSorter::operator()(const ForwardPassEntry& a, const ForwardPassEntry& b) const
{
    const RenderObjectData& oa = objects[a.objectIndex];
    const RenderObjectData& ob = objects[b.objectIndex];
    if (oa.layeringKey != ob.layeringKey)
        return oa.layeringKey < ob.layeringKey;
    if (oa.renderQueue != ob.renderQueue)
        return oa.renderQueue < ob.renderQueue;
    // Within a queue the first passes of all objects come before any later pass, so additive
    // passes draw over a finished base.
    const uint32_t firstA = a.flags & kForwardEntryFirstPass;
    const uint32_t firstB = b.flags & kForwardEntryFirstPass;
    if (firstA != firstB)
        return firstA > firstB;
    const RenderNode& na = nodes[oa.nodeIndex];
    const RenderNode& nb = nodes[ob.nodeIndex];
    const int statics = ForwardCompareStaticBatches(oa, na, ob, nb);
    // A decision on the static keys is final. With 2 the block below is skipped as well, so static
    // parts keep their submesh order instead of being ordered by depth.
    if (statics == -1 || statics == 1)
        return statics < 0;
    if (statics == 0)
    {
        if (frontToBack)
        {
            // The top byte of a float holds its sign and seven exponent bits, which gives coarse
            // depth groups. Distances of -3 and -5 both give 0xC0 and tie, so state decides
            // between them; -10 gives 0xC1 and comes later. A finer comparison here would scatter
            // objects that could share a batch.
            const uint32_t da = std::bit_cast<uint32_t>(oa.sortDistance) >> 24;
            const uint32_t db = std::bit_cast<uint32_t>(ob.sortDistance) >> 24;
            if (da != db)
                return da < db;
        }
        // The next keys put entries with equal lightmaps, shader, batch key and pass side by side,
        // since ForwardBreakReason compares an entry just with the one before it.
        const uint32_t la = ForwardLightmapWord(na);
        const uint32_t lb = ForwardLightmapWord(nb);
        if (la != lb)
            return la < lb;
        const int32_t sa = ForwardShaderInstanceID(oa.shader);
        const int32_t sb = ForwardShaderInstanceID(ob.shader);
        if (sa != sb)
            return sa < sb;
        if (oa.batchKey != ob.batchKey)
            return oa.batchKey < ob.batchKey;
        if (a.GetPassIndex() != b.GetPassIndex())
            return a.GetPassIndex() < b.GetPassIndex();
        if (oa.subsetAndSortWord != ob.subsetAndSortWord)
            return oa.subsetAndSortWord > ob.subsetAndSortWord;
        // Within equal state the full distance orders the entries, greater values first; this is
        // the reverse of the transparent order.
        if (oa.sortDistance != ob.sortDistance)
            return oa.sortDistance > ob.sortDistance;
        if (na.drawOrder != nb.drawOrder)
            return na.drawOrder > nb.drawOrder;
    }
    return a.objectIndex < b.objectIndex;
}

// Distance ranks right after layer and queue, ahead of all state keys, because blended objects
// must be drawn in depth order even if that costs batches. Smaller values of sortDistance are
// drawn first.
bool ForwardTransparentSorter::operator()(const ForwardPassEntry& a, const ForwardPassEntry& b) const
{
    const RenderObjectData& oa = objects[a.objectIndex];
    const RenderObjectData& ob = objects[b.objectIndex];
    if (oa.layeringKey != ob.layeringKey)
        return oa.layeringKey < ob.layeringKey;
    if (oa.renderQueue != ob.renderQueue)
        return oa.renderQueue < ob.renderQueue;
    if (oa.sortDistance != ob.sortDistance)
        return oa.sortDistance < ob.sortDistance;
    // Words from 0xFFFFF000 on belong to no group.
    if ((oa.sortingGroupWord < kForwardNoSortingGroup || ob.sortingGroupWord < kForwardNoSortingGroup) &&
        oa.sortingGroupWord != ob.sortingGroupWord)
        return oa.sortingGroupWord < ob.sortingGroupWord;
    const RenderNode& na = nodes[oa.nodeIndex];
    const RenderNode& nb = nodes[ob.nodeIndex];
    if (na.drawOrder != nb.drawOrder)
        return na.drawOrder < nb.drawOrder;
    // Materials of one node share its distance and draw order, so their order in the node decides,
    // which keeps overlapping layers of one object stable.
    if (oa.nodeIndex == ob.nodeIndex && oa.batchKey != ob.batchKey && oa.materialIndex != ob.materialIndex)
        return oa.materialIndex < ob.materialIndex;
    // Ranks below the distance here, unlike in the opaque order: the passes of one object stay
    // together instead of waiting for the first passes of objects in front of it.
    const uint32_t firstA = a.flags & kForwardEntryFirstPass;
    const uint32_t firstB = b.flags & kForwardEntryFirstPass;
    if (firstA != firstB)
        return firstA > firstB;
    const int statics = ForwardCompareStaticBatches(oa, na, ob, nb);
    if (statics == -1 || statics == 1)
        return statics < 0;
    if (statics == 0)
    {
        const uint32_t la = ForwardLightmapWord(na);
        const uint32_t lb = ForwardLightmapWord(nb);
        if (la != lb)
            return la < lb;
        const int32_t sa = ForwardShaderInstanceID(oa.shader);
        const int32_t sb = ForwardShaderInstanceID(ob.shader);
        if (sa != sb)
            return sa < sb;
        if (oa.batchKey != ob.batchKey)
            return oa.batchKey < ob.batchKey;
        if (a.GetPassIndex() != b.GetPassIndex())
            return a.GetPassIndex() < b.GetPassIndex();
    }
    return a.objectIndex < b.objectIndex;
}

// Sorts the range in place. std::sort is not stable, so entries that the sorter calls equal may
// end up in either order.
void SortForwardOpaqueEntries(ForwardPassEntry* first, uint32_t count, const ForwardOpaqueSorter& sorter)
{
    std::sort(first, first + count, sorter);
}

void SortForwardTransparentEntries(ForwardPassEntry* first, uint32_t count, const ForwardTransparentSorter& sorter)
{
    std::sort(first, first + count, sorter);
}

// The job owns its record and deletes it at the end. It holds no reference to the loop; the draw
// jobs wait for its fence and hold theirs, which keeps the loop alive meanwhile.
void SortForwardOpaqueJob(void* data)
{
    ForwardSortJobData* job = static_cast<ForwardSortJobData*>(data);
    SortForwardOpaqueEntries(job->first, job->count, ForwardOpaqueSorter(*job->loop, job->frontToBack));
    QuarnDelete(job, kMemTempJobAlloc);
}

void SortForwardTransparentJob(void* data)
{
    ForwardSortJobData* job = static_cast<ForwardSortJobData*>(data);
    SortForwardTransparentEntries(job->first, job->count, ForwardTransparentSorter(*job->loop));
    QuarnDelete(job, kMemTempJobAlloc);
}

// ---- Draw jobs ----

ForwardRenderJobData::ForwardRenderJobData(const ShaderPassContext& globals) : context(kMemTempJobAlloc)
{
    // Each job works on its own copy, so keywords and properties it changes reach neither the
    // other jobs nor the globals.
    context.CopyFrom(globals);
}

ForwardRenderJobData::~ForwardRenderJobData() = default;

// A record starts with the reference of StartRenderJobs and gets a second for the device.
// Whichever is dropped last frees it, so the starting function and the job can finish in either
// order.
void ForwardRenderJobData::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemoryLabel recordLabel = label;
    this->~ForwardRenderJobData();
    FreeWithLabel(this, recordLabel);
}

// Lets go of the camera's render loop as soon as the job has run, even if the record itself lives
// longer. The pointer is cleared so that a second call does nothing.
void ForwardRenderJobData::ReleaseAfterRun()
{
    if (cameraLoop != nullptr)
        cameraLoop->Release();
    cameraLoop = nullptr;
}

namespace
{
// What the last entry drew with: a change breaks the batch.
struct ForwardLastDrawState
{
    // Null until something has been drawn and again after a callback. Since BuildEntries leaves
    // out objects without a material, the next entry then differs at the first comparison and sets
    // up all its state.
    const MaterialSharedState* material = nullptr;
    const RuntimePass* pass = nullptr;
    uint32_t stateWord = 0;
    uint32_t lightmapWord = 0;
    const ForwardLightBlock* lightBlock = nullptr;
    // An additive draw leaves its own light and shadow state behind, so the entry after it must
    // start a new batch whatever else matches.
    bool additive = false;
};

// The occlusion factors of the block's lights, null when the loop keeps none for them.
const float* ForwardBlockFactors(const ForwardShaderRenderLoop& loop, const ForwardLightBlock& block)
{
    // Tests for the last light of the block, so a block has factors for all its lights or is
    // treated as having none. The result is the start of the whole array, because factors share
    // their positions with the light pointers.
    const size_t end = size_t(block.firstLight) + size_t(block.pixelLightCount + block.vertexLightCount);
    return loop.lightFactors.size() >= end ? loop.lightFactors.data() : nullptr;
}

// Collects in one word what must be equal within a batch. Subshader 1 on a mirrored receiver that
// fades with a negative value gives 1 + 0x8000 + 0x30000 + 0x40000 = 0x78001.
uint32_t ForwardStateWord(const RenderObjectData& object, int32_t subShader, const RenderNode& node, bool receivesShadows)
{
    uint32_t word = uint32_t(subShader) & 0x7FFFu;
    if ((node.rendererData.transformInfo.transformType & kForwardOddNegativeScale) != 0)
        word |= kForwardStateMirrored;
    word |= ForwardFadeModeBits(node.lodFade) << 16;
    if (receivesShadows)
        word |= kForwardStateReceiver;
    (void)object;
    return word;
}

// Runs the extra nodes from the job's cursor whose render queue is below `queueEnd`:
// the callbacks of type 1, after which nothing of the last draw state holds.
void ForwardRunExtraNodes(const RenderNodeQueue& queue, ForwardRenderJobData& job, ShaderPassContext& context, ForwardLastDrawState& last,
    int32_t queueEnd)
{
    // Stops at the first node at or above queueEnd, which relies on the extra nodes being in
    // ascending queue order. The cursor stays in the job, so the next call goes on from there and
    // no callback runs twice; nodes of other types or without a callback are stepped over.
    for (; job.extraCursor < queue.GetExtraNodeCount(); ++job.extraCursor)
    {
        const RenderExtraNode& node = queue.GetExtraNode(job.extraCursor);
        if (node.renderQueue >= queueEnd)
            return;
        if (node.type != 1 || node.callback == nullptr)
            continue;
        context.keywords.Disable(kKeywordInstancingOn);
        last = ForwardLastDrawState();
        node.callback(queue, job.extraCursor, context);
    }
}

// The reason the entry breaks the running batch; 0 when it joins it.
int32_t ForwardBreakReason(const ForwardLastDrawState& last, const MaterialSharedState* material, const RuntimePass* pass,
    uint32_t stateWord, uint32_t lightmapWord, const ForwardLightBlock& block, const dynamic_array<const ActiveLight*>& lights,
    const dynamic_array<float>& factors, const RenderNode& node, uint32_t instancingFlags, DrawBatcher& batcher)
{
    // The first difference found names the reason, so the order of the tests decides what is
    // reported when several things change at once.
    if (material != last.material)
        return kBatchBreakMaterial;
    if (pass != last.pass)
        return kBatchBreakPass;
    if (((stateWord ^ last.stateWord) & kForwardStateMirrored) != 0)
        return kBatchBreakOddNegativeScale;
    if (((stateWord ^ last.stateWord) & kForwardStateReceiver) != 0)
        return kBatchBreakShadowReceiver;
    // The mirror and receiver bits are known to be equal here, so what differs is the subshader or
    // the fade mode.
    if (stateWord != last.stateWord)
        return kBatchBreakChanged;
    if (lightmapWord != last.lightmapWord)
        return kBatchBreakLightmapScaleOffset;
    // Light blocks are compared by content, since each object has its own. Two objects lit by the
    // same lights can share a batch, and the block of the first one then serves both.
    if (last.lightBlock == nullptr || !SameForwardLightBlock(block, *last.lightBlock, lights.data(), factors.data(), factors.size()))
        return kBatchBreakLightBlock;
    // The node's instancing bits and its custom properties against the batch's.
    return batcher.TestPerObjectBreak(node, instancingFlags);
}
} // namespace

// Draws the entries from firstEntry to endEntry. An entry that differs from the last one flushes
// the running batch and sets up its state; one that matches is just added to it. Additive entries
// are drawn at once, light by light. Several of these jobs may run at the same time, so the loop's
// counters are updated atomically at the end.
void ForwardRenderJob(ForwardRenderJobData& job, ForwardShaderRenderLoop& loop)
{
    const RenderNodeQueue& queue = *loop.nodes;
    DrawBatcher batcher(&job, queue, (loop.flags & ForwardShaderRenderLoop::kDynamicBatching) != 0,
        (loop.flags & ForwardShaderRenderLoop::kInstancing) != 0);
    RenderJobDeviceScope scope(&batcher);
    GfxDevice& device = batcher.GetDevice();
    BuiltinShaderParamValues& builtins = batcher.GetBuiltins();
    ShaderPassContext& context = job.context;
    device.SetViewMatrix(loop.worldToCamera);
    // Remembered because additive lights change the scissor; it is put back after each scissored
    // light and once more at the end of the job.
    const bool scissorEnabled = device.IsScissorEnabled();
    const RectInt scissor = device.GetScissorRect();

    ForwardLastDrawState last;
    ProbeSHState shState;
    InitProbeSHState(shState, batcher, context, &job);
    LightmapSTState lightmapST;
    lightmapST.Init(batcher, &context);
    SphericalHarmonicsL2 defaultSH;
    defaultSH.SetZero();
    // Starts at the zero SH, marked unused, so a job whose first entries need no probe light
    // applies nothing. The pointer later refers to light blocks, which stay in place while the
    // jobs run.
    const SphericalHarmonicsL2* lastSH = &defaultSH;
    bool lastSHUsed = false;
    const bool runExtraNodes = !loop.cameraLoop->StopsBeforeQueueCallbacks();
    const SharedRenderData* shared = loop.cameraLoop->GetSharedRenderData();
    const ProbeVolumeDataList* volumes = shared != nullptr && shared->probeVolumes.enabled ? &shared->probeVolumes : nullptr;
    const SharedLightmapSettingsData* lightmapData = shared != nullptr ? shared->lightmapFrameData : nullptr;
    ProbeVolumeState volumeState;
    InitProbeVolumeState(volumeState, batcher, &job);
    ReflectionProbeState reflections;
    InitReflectionProbeState(reflections, batcher, &job);
    ReflectionProbeSampleData nodeReflections;
    bool shadowKeywordsSet = false;
    // Extra nodes below the job's first queue belong to the jobs before it.
    while (job.extraCursor < queue.GetExtraNodeCount() && queue.GetExtraNode(job.extraCursor).renderQueue < job.currentQueue)
        ++job.extraCursor;
    for (uint32_t e = job.firstEntry; e < job.endEntry; ++e)
    {
        const ForwardPassEntry& entry = loop.entries[e];
        const RenderObjectData& object = loop.objects[size_t(entry.objectIndex)];
        const RenderNode& node = queue.GetNode(object.nodeIndex);
        MaterialSharedState* material = node.materials[object.materialIndex].sharedMaterialData;
        const ForwardLightBlock& block = loop.lightBlocks[size_t(entry.objectIndex)];
        // Pending draws must be flushed before the callbacks of the new queue run, or they would
        // appear after them. The end is the object's queue plus 1, so for an object in queue 2000
        // the callbacks up to and including 2000 run before it.
        if (object.renderQueue > job.currentQueue)
        {
            batcher.Flush(kBatchBreakChanged);
            job.currentQueue = object.renderQueue;
            if (runExtraNodes)
                ForwardRunExtraNodes(queue, job, context, last, job.currentQueue + 1);
        }
        const int32_t mode = entry.GetLightMode();
        uint32_t instancingFlags = node.flags;
        // Clears the bit for this use alone; the node, which other jobs may be reading, is left as
        // it is.
        if ((entry.flags & kForwardEntryNoInstancing) != 0)
            instancingFlags &= ~2u;
        const bool additive = mode == kPassForwardAdd;
        const int32_t subShader = object.subShaderIndex;
        const bool receives = loop.receivers[size_t(entry.objectIndex)] != 0;
        const uint32_t stateWord = ForwardStateWord(object, subShader, node, receives);
        const uint32_t lightmapWord = ForwardLightmapWord(node);
        LightmapIndices lightmapIndices;
        lightmapIndices.staticIndex = node.rendererData.lightmapIndex[0];
        lightmapIndices.dynamicIndex = node.rendererData.lightmapIndex[1];
        // An additive entry on either side forces a break without looking at the rest, because its
        // light setup fits no other entry.
        const int32_t reason = additive || last.additive
            ? int32_t(kBatchBreakLightMode)
            : ForwardBreakReason(last, material, entry.pass, stateWord, lightmapWord, block, loop.lightPointers, loop.lightFactors, node, instancingFlags,
                  batcher);
        if (reason != kBatchBreakNone)
        {
            // The flush comes before any change of state: the waiting objects were collected for
            // the old material, keywords and winding and must be drawn with them.
            batcher.Flush(reason);
            last = ForwardLastDrawState{material, entry.pass, stateWord, lightmapWord, &block, additive};
            context.SetLODFadeKeywords(GetLODFadeMode(node.lodFade));
            SetOddNegativeScale(device, (stateWord & kForwardStateMirrored) != 0);
        }
        // Runs for entries that join a batch too, as the lightmap placement and the fade amount
        // below belong to the object and not to the batch.
        lightmapST.Apply(node);
        if (mode == kPassVertexLM)
            SetLightmapMatrixForNode(lightmapST, node, device);
        batcher.SetLODFade(scope, node.lodFade);
        // The base pass lights with the block's SH (probes from mode 2 on), the others
        // with the default; set only when it changes.
        const SphericalHarmonicsL2& sh = mode == kPassForwardBase ? block.sh : defaultSH;
        const bool shUsed = mode == kPassForwardBase && block.probeMode >= 2;
        // Compares the bytes and not the pointers, so neighbouring objects with equal light in
        // different blocks do not set it again.
        if (shUsed != lastSHUsed || memcmp(&sh, lastSH, sizeof(sh)) != 0)
        {
            ApplyProbeSH(batcher, context, sh, shUsed);
            lastSH = &sh;
            lastSHUsed = shUsed;
        }

        if (volumes != nullptr)
            SetProbeVolumeForNode(volumeState, *volumes, node.lightProbeProxyVolumeIndex);
        GetRenderNodeReflectionProbeData(shared, node, nodeReflections);
        if (memcmp(&nodeReflections, &reflections.sample, sizeof(nodeReflections)) != 0)
        {
            reflections.sample = nodeReflections;
            ApplyReflectionProbes(batcher, nodeReflections);
        }

        if (additive)
        {
            // Drawn alone, once per pixel light.
            for (int32_t i = 0; i < block.pixelLightCount; ++i)
            {
                const ActiveLight& light = *loop.lightPointers[block.firstLight + uint32_t(i)];
                const uint32_t at = block.firstLight + uint32_t(i);
                // The factors may be fewer than the lights; a missing one counts as 1, as in the
                // comparison of light blocks.
                const float factor = at < loop.lightFactors.size() ? loop.lightFactors[at] : 1.0f;
                // The fade applies to the last pixel light, the one at the limit. With three
                // lights, a fade of 0.25 and factors of 0.8, the first two draw at 0.8 and the
                // third at 0.2.
                const float intensity = (i == block.pixelLightCount - 1 ? block.pixelFade : 1.0f) * factor;
                SetupForwardAddLight(*light.light, builtins, context, loop.spotCookie, loop.attenuation, intensity);
                // A shadowed light takes its occlusion from the node's volume.
                if (volumes != nullptr)
                    SetProbeVolumeForNode(volumeState, *volumes, light.castsShadows != 0 ? node.lightProbeProxyVolumeIndex : -1);
                // A local light draws only where its sphere is on screen.
                // A stereo cull gives each eye its rect.
                const bool stereo = light.stereo != 0;
                const float* const eyeRects[2] = {light.screenRect, stereo ? light.stereoScreenRect : light.screenRect};
                const float* eyeRect = eyeRects[stereo && device.GetActiveStereoEye() == 1 ? 1 : 0];
                // A rect without width or height does not limit the draw, and directional lights
                // reach the whole view, so both are drawn with the scissor unchanged.
                const bool scissored = loop.scissorLights && light.lightType != kLightDirectional && eyeRect[2] > 0.0f && eyeRect[3] > 0.0f;
                if (scissored)
                {
                    // Turns the fractions into target pixels. With an origin of (100, 0) and a
                    // target of 800 by 600, the rect 0.25, 0.5, 0.5, 0.25 becomes x 300, y 300,
                    // width 400, height 150.
                    const float transform[4] = {loop.targetOrigin[0], loop.targetOrigin[1], float(job.targetWidth), float(job.targetHeight)};
                    SetLightScissorRect(eyeRects, stereo, transform, true, device);
                }
                // Gathers whether any light turned the shadow keywords on, so that the clean-up at
                // the end runs even if a later light turned them off again.
                shadowKeywordsSet |= ForwardSetPassShadows(loop, &light, receives, builtins, context);
                if (lightmapData != nullptr)
                    SetOcclusionMaskAndShadowMask(job.shadowmask, *light.light, *lightmapData, lightmapIndices, context);
                // Bypasses the batch, because the light, shadow and scissor state set above is
                // valid for this one draw.
                batcher.DrawImmediate(context, *material, object.shader, entry.pass, entry.GetPassIndex(), object.nodeIndex,
                    object.subsetIndex, false, &loop.grabPasses);
                // Put back before the next light, which may be unscissored and would otherwise be
                // cut to this light's rect.
                if (scissored)
                    SetScissorEnabled(scissorEnabled, scissor, device);
            }
            // The entry is not added to the batcher, so the base-pass code below does not see it;
            // last.additive makes the next entry start afresh.
            continue;
        }
        if (reason != kBatchBreakNone)
        {
            // Light setup happens once per batch; entries that join have passed the light block
            // comparison. A pass of another mode gets zero vertex lights, so none are left over
            // from a vertex-lit pass.
            if (mode == kPassForwardBase)
            {
                SetupForwardBaseLights(block, loop.lightPointers.data(), builtins, context, loop.spotCookie, loop.attenuation,
                    ForwardBlockFactors(loop, block));
                const bool shadowed = ForwardSetPassShadows(loop, block.mainLight, receives, builtins, context);
                shadowKeywordsSet |= shadowed;
                // Unshadowed, the main light's baked occlusion comes from its shadow mask.
                if (block.mainLight == nullptr || block.mainLight->light == nullptr)
                    context.keywords.Disable(kKeywordShadowsShadowmask);
                else if (!shadowed && lightmapData != nullptr)
                    SetOcclusionMaskAndShadowMask(job.shadowmask, *block.mainLight->light, *lightmapData, lightmapIndices, context);
            }
            else if (mode == kPassVertex || mode == kPassVertexLM)
            {
                device.SetWorldMatrix(Matrix4x4f::identity);
                SetupVertexLitLights(block, loop.lightPointers.data(), ForwardBlockFactors(loop, block), loop.worldToCamera, builtins,
                    context);
            }
            else
                SetupVertexLights(0, nullptr, loop.worldToCamera, builtins, context);
            if (lightmapData != nullptr)
                SetLightmapState(*lightmapData, lightmapIndices, context);
            // Comes after lights, shadow keywords and lightmap state, all of which go into the
            // context that is passed here; a keyword set later would miss this batch.
            batcher.ApplyShaderPass(context, *material, object.shader, entry.pass, entry.GetPassIndex(), instancingFlags,
                (entry.flags & kForwardEntryMultiPass) != 0, &loop.grabPasses);
        }
        // The object is drawn later, when a break or the end of the job flushes the batch.
        batcher.Add(DrawBatcherItem{object.nodeIndex, object.subsetIndex});
    }
    // The last batch must be drawn before the keyword, winding and scissor are put back below.
    batcher.EndBatch();
    context.keywords.Disable(kKeywordInstancingOn);
    device.SetWorldMatrixMirrored(false);
    if (shadowKeywordsSet)
        ClearShadowKeywords(context);
    SetScissorEnabled(scissorEnabled, scissor, device);
    // The last job runs the callbacks that no entry reached, below the list's end. An empty list
    // still gets one job, so its callbacks run as well.
    if (job.lastJob && runExtraNodes)
        ForwardRunExtraNodes(queue, job, context, last, job.queueEnd);

    const DrawBatcher::Stats& stats = batcher.GetStats();
    // The jobs add to shared sums, and nothing is ordered by these values, so relaxed atomics are
    // enough.
    loop.batches.fetch_add(stats.batches, std::memory_order_relaxed);
    loop.drawCalls.fetch_add(stats.drawCalls, std::memory_order_relaxed);
    loop.instancedBatches.fetch_add(stats.instancedBatches, std::memory_order_relaxed);
}

namespace
{
// Both references may be gone after the releases below: the record is not touched after its own
// release, and the loop goes last, because its destructor may run right here on a worker.
void ForwardRenderJobEntry(void* record, void* userData)
{
    ForwardRenderJobData& job = *static_cast<ForwardRenderJobData*>(record);
    ForwardShaderRenderLoop& loop = *static_cast<ForwardShaderRenderLoop*>(userData);
    ForwardRenderJob(job, loop);
    job.ReleaseAfterRun();
    // The device's reference to the record ends with the job.
    job.Release();
    // Each job holds the list for as long as it runs.
    loop.Release();
}
} // namespace

void ForwardShaderRenderLoop::StartRenderJobs(const JobWaitHandle& sortFence, bool opaque, const ShaderPassContext& globals)
{
    GfxDevice& device = *GetGfxDevice();
    const uint32_t count = uint32_t(entries.size());
    // One job when a grab pass needs the list drawn in order, otherwise what the device suggests,
    // and at least 1 so that the division below is valid.
    const uint32_t threads = (flags & kSingleJob) != 0 ? 1u : uint32_t(std::max(device.GetParallelRenderingThreadCount(int(count)), 1));
    // 1000 entries on 4 threads give 251 per job and so four jobs of 251, 251, 251 and 247. The
    // added 1 keeps the rounding from creating a fifth.
    const uint32_t perJob = std::max(count / threads + 1, kForwardMinEntriesPerJob);
    const QualitySettings* quality = GetQualitySettingsPtr();
    const bool shadowmask = quality == nullptr || quality->GetLevelCount() == 0 || quality->GetCurrent().shadowmaskMode == 0;
    // At least one job, even for an empty list: it runs the callbacks of the extra nodes.
    jobCount = std::max((count + perJob - 1) / perJob, 1u);
    dynamic_array<ForwardRenderJobData*> jobs(kMemTempAlloc);
    jobs.resize_uninitialized(jobCount);
    const RectInt viewport = device.GetViewport();
    for (uint32_t i = 0; i < jobCount; ++i)
    {
        ForwardRenderJobData* job = QUARN_NEW(ForwardRenderJobData, kMemTempJobAlloc)(globals);
        // Clamped to the count, so that an empty list gets the range 0 to 0 and the last job ends
        // with the entries.
        job->firstEntry = std::min(i * perJob, count);
        job->endEntry = std::min(job->firstEntry + perJob, count);
        job->queueBegin = opaque ? 0 : kForwardOpaqueQueueEnd;
        job->queueEnd = opaque ? kForwardOpaqueQueueEnd : kForwardTransparentQueueEnd;
        job->currentQueue = job->queueBegin;
        job->targetWidth = viewport.width;
        job->targetHeight = viewport.height;
        job->lastJob = i + 1 == jobCount;
        job->shadowmask = shadowmask;
        job->cameraLoop = cameraLoop;
        // Each job holds the camera's render loop and the list. Both are counted before anything
        // is submitted, since a job may finish and release them while this function is still
        // running.
        cameraLoop->AddRef();
        AddRef();
        // The device's reference, dropped when the job has run.
        job->AddRef();
        jobs[i] = job;
    }
    JobWaitHandle fence = sortFence;
    // With a single job no cursor has to be found, as it starts at the beginning of its queue
    // range. Later jobs begin in the middle of the list and must know which callbacks earlier jobs
    // run.
    if (nodes->GetExtraNodeCount() != 0 && count != 0 && jobCount > 1)
    {
        ForwardExtraNodeCursorSetup* setup = QUARN_NEW(ForwardExtraNodeCursorSetup, kMemTempJobAlloc)();
        // The cursor job gets its own copy of the pointers, because the local array is gone when
        // this function returns.
        setup->jobs = static_cast<ForwardRenderJobData**>(MallocWithLabel(sizeof(ForwardRenderJobData*) * jobCount, 16, kMemTempJobAlloc));
        std::copy(jobs.begin(), jobs.end(), setup->jobs);
        setup->loop = this;
        setup->jobCount = jobCount;
        setup->firstQueue = jobs[0]->currentQueue;
        setup->entriesPerJob = perJob;
        // The cursors depend on the sorted order, so this job waits for the sort, and the draw
        // jobs wait on the fence it fills and so for both.
        ScheduleJobAfter(fence, AssignForwardJobExtraNodeCursors, setup, sortFence);
    }
    device.ExecuteAsync(int(jobCount), ForwardRenderJobEntry, reinterpret_cast<void**>(jobs.data()), this, fence);
    // Drops the reference each record was created with; the device's reference keeps it alive
    // until its job has run.
    std::for_each(jobs.begin(), jobs.end(), ForwardReleaseJobData);
}

// Walks the sorted entries once and notes where each draw job takes over the extra nodes, so that
// each callback runs in one job. It takes no reference to the loop; the draw jobs that wait for it
// hold theirs.
void AssignForwardJobExtraNodeCursors(void* data)
{
    ForwardExtraNodeCursorSetup* setup = static_cast<ForwardExtraNodeCursorSetup*>(data);
    const ForwardShaderRenderLoop& loop = *setup->loop;
    const RenderNodeQueue& queue = *loop.nodes;
    const bool freeze = loop.cameraLoop->StopsBeforeQueueCallbacks();
    const uint32_t extraCount = queue.GetExtraNodeCount();
    uint32_t cursor = 0;
    int32_t current = setup->firstQueue;
    for (uint32_t e = 0; e < uint32_t(loop.entries.size()); ++e)
    {
        const uint32_t jobIndex = e / setup->entriesPerJob;
        // Written before the job's first entry is looked at, so that the job itself runs the
        // callbacks due at that entry. With 128 entries per job, a callback in queue 2100 and the
        // queue rising from 2000 to 2200 at entry 200, the job from 128 starts before the callback
        // and runs it, and the job from 256 starts after it.
        if (e % setup->entriesPerJob == 0 && jobIndex < setup->jobCount)
        {
            setup->jobs[jobIndex]->extraCursor = cursor;
            setup->jobs[jobIndex]->currentQueue = current;
        }
        const int32_t entryQueue = loop.objects[size_t(loop.entries[e].objectIndex)].renderQueue;
        if (entryQueue > current)
        {
            // When the camera stops before callbacks the jobs run none, so the cursor does not
            // move. Otherwise it passes the same nodes a draw job passes when its queue rises.
            if (!freeze)
                while (cursor < extraCount && entryQueue >= queue.GetExtraNode(cursor).renderQueue)
                    ++cursor;
            current = entryQueue;
        }
    }
    // The pointer array and the setup belong to this job; the records themselves are left to the
    // draw jobs.
    FreeWithLabel(setup->jobs, kMemTempJobAlloc);
    QuarnDelete(setup, kMemTempJobAlloc);
}

// Runs one list from start to end on the calling thread and returns its counts. Without default
// globals or a device it returns the initial counts before anything has been created.
ForwardLoopStats DoForwardShaderRenderLoop(CameraRenderLoop& cameraLoop, const dynamic_array<RenderObjectData>& objects,
    CullResults& results, bool opaque, bool dynamicBatchingOff, bool clearTarget, uint32_t extraFlags)
{
    ForwardLoopStats stats;
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    GfxDevice* device = GetGfxDevice();
    if (globals == nullptr || device == nullptr)
        return stats;
    Camera& camera = cameraLoop.GetCamera();
    ForwardShaderRenderLoop* loop = ForwardShaderRenderLoop::Create(cameraLoop, objects);
    const int32_t renderingPath = results.sceneCullingParameters.renderingPath;

    // Shadows for an opaque list of a lit path, local lights' too.
    float shadowDistance = 0.0f;
    // The tests before the last one keep shadowDistance at 0 for a transparent list, the
    // vertex-lit path or a missing culling input.
    loop->shadowsOn = opaque && renderingPath != 0 && results.shadowCullingData != nullptr && GetShadowsEnabledAndDistance(true, shadowDistance);
    // A game built without shadows of local lights gives its spot and point lights none
    // (the build settings' switch, which the loops read beside the quality level's).
    const BuildSettings* build = GetBuildSettingsPtr();
    // Without build settings local shadows count as included.
    loop->localShadowsOn = loop->shadowsOn && (build == nullptr || build->hasLocalLightShadows);
    loop->shadowInput = results.shadowCullingData;
    if (loop->shadowsOn)
    {
        const ShadowSphereInfo sphere = GetShadowSphere(*results.shadowCullingData);
        const QualitySettings* quality = GetQualitySettingsPtr();
        loop->shadowSetup.cameraFar = results.shadowCullingData->farClip;
        loop->shadowSetup.shadowDistance = sphere.shadowDistance;
        loop->shadowSetup.fadeRadius = sphere.radius;
        loop->shadowSetup.shadowProjection = quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().shadowProjection : 0;
        // Whether soft shadows are allowed follows the screen-space decision, which also sets the
        // loop's flag just below.
        loop->shadowSetup.softAllowed = UseScreenSpaceShadows(ForwardQualityShadows(), shadowDistance);
        if (loop->shadowSetup.softAllowed)
            loop->flags |= ForwardShaderRenderLoop::kScreenSpaceShadows;
    }
    loop->BuildEntries(results, renderingPath);
    loop->PrepareShadowMaps(results);

    const int32_t sortMode = camera.GetOpaqueSortMode();
    // No device here removes hidden surfaces, so the default mode sorts front to back too.
    const bool frontToBack = sortMode == 0 || sortMode == 1;
    // The job gets the address of the entries, so none may be appended from here on.
    ForwardSortJobData* sort = QUARN_NEW(ForwardSortJobData, kMemTempJobAlloc)();
    *sort = ForwardSortJobData{loop->entries.data(), uint32_t(loop->entries.size()), loop, frontToBack};
    JobWaitHandle sortFence;
    // Started before the shadow maps, so that sorting overlaps with their rendering on this
    // thread.
    ScheduleJob(sortFence, opaque ? SortForwardOpaqueJob : SortForwardTransparentJob, sort);

    // Must come before the clear and the callbacks below, since shadow maps take the render target
    // and the camera is set up for it again at the end.
    loop->RenderShadowMaps(*globals, extraFlags);
    // The cull's input may be gone before the draw jobs run: nothing after the maps reads it.
    loop->shadowInput = nullptr;
    Vector4f lightmapDecode, dynamicLightmapDecode;
    GetLightmapDecodeValues(lightmapDecode, dynamicLightmapDecode);
    SetLightTextureProperties(lightmapDecode, dynamicLightmapDecode, *globals);
    device->SetViewMatrix(loop->worldToCamera);
    if (clearTarget)
        camera.Clear();
    else
        device->ResetActiveRenderSurfaceState();
    const RenderSettings& settings = GetRenderSettings();
    settings.ApplyAmbientColors();
    // Skipped for a transparent list and for a call flagged as leftovers.
    if (opaque && (extraFlags & kForwardLoopLeftovers) == 0)
        if (VRDeviceModuleInterface* xr = GetVRDeviceModule())
            xr->SetCameraViewportRect(camera.GetNormalizedViewportRect());
    camera.InvokeStageCallbacks(opaque ? kForwardStageOpaque : kForwardStageBeforeTransparent);
    CommandBufferEventLists& events = camera.GetCommandBuffers();
    events.ExecuteEvent(opaque ? kForwardEventBeforeOpaque : kForwardEventBeforeTransparent, -1, *globals, nullptr);
    const GfxThreadingMode mode = GetGfxThreadingMode();
    // Dynamic batching needs the build's switch, a caller that does not forbid it, and a threading
    // mode other than the two named here.
    if ((build == nullptr || build->enableDynamicBatching) && !dynamicBatchingOff && mode != kGfxThreadingLegacyJobs &&
        mode != kGfxThreadingNativeJobs)
        loop->flags |= ForwardShaderRenderLoop::kDynamicBatching;
    if (camera.GetCameraType() != 4)
        loop->flags |= ForwardShaderRenderLoop::kInstancing;
    // Spot lights without a cookie of their own use the scene's; without one they fall
    // off by the attenuation texture too.
    const Texture* spotCookie = settings.GetSpotCookie();
    CaptureTextureInfo(loop->spotCookie, spotCookie != nullptr ? spotCookie : GetBuiltinAttenuationTexture());
    CaptureTextureInfo(loop->attenuation, GetBuiltinAttenuationTexture());
    // The flags and cookie textures above must be set by now, because the jobs may start at once.
    // The globals are copied in this call; later changes to them do not reach the jobs.
    loop->StartRenderJobs(sortFence, opaque, *globals);
    // Sets the list's view again for the callbacks and command buffers that follow the draws.
    device->SetViewMatrix(loop->worldToCamera);
    if (!opaque)
        camera.InvokeStageCallbacks(kForwardStageAfterTransparent);
    events.ExecuteEvent(opaque ? kForwardEventAfterOpaque : kForwardEventAfterTransparent, -1, *globals, nullptr);
    loop->EndRendering();

    stats.jobs = loop->jobCount;
    stats.entries = uint32_t(loop->entries.size());
    // Read right after submission: in modes where the draw jobs may still be running, these three
    // sums can lack what unfinished jobs have yet to add.
    stats.batches = loop->batches.load(std::memory_order_relaxed);
    stats.drawCalls = loop->drawCalls.load(std::memory_order_relaxed);
    stats.instancedBatches = loop->instancedBatches.load(std::memory_order_relaxed);
    stats.shadowedLights = uint32_t(loop->shadowedLights.size());
    // A shadowed light counts as having a map when a texture was captured for it, so this number
    // can be smaller than shadowedLights.
    for (const ForwardShadowedLight& entry : loop->shadowedLights)
        stats.shadowMaps += entry.shadowTexture.textureID != 0 ? 1u : 0u;
    if (loop->mainShadowLight != nullptr && loop->mainShadow.shadowTexture.textureID != 0)
    {
        stats.mainShadowCollected = loop->mainShadow.screenSpace != nullptr;
        stats.mainShadowMap = !stats.mainShadowCollected;
    }
    // Drops the reference from Create, after the last read of the loop. Draw jobs that are still
    // running hold their own and free it when they are done.
    loop->Release();
    return stats;
}
