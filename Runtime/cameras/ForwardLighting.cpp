/*
 * Chooses the lights that reach each render node and turns that choice into shader values.
 * BuildPerObjectLightLists scores the lights per node in parallel jobs and merges the sorted
 * results into one array with node offsets. BuildForwardLightBlock divides one such run into a
 * main light, pixel lights, vertex lights and spherical harmonics, appending light pointers to a
 * shared array that the block addresses through firstLight. The set-up functions then write a
 * block or a single light to builtins and keywords. Lists hold indices into the active lights and
 * blocks hold pointers to them, so those lights must stay in place until drawing is done.
 */
#include "Runtime/cameras/ForwardLighting.h"

#include "Runtime/cameras/LightCulling.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/TextureInfo.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"

#include <algorithm>
#include <cmath>

namespace
{
// Built-in indices of the light parameters, looked up by name once.
struct ForwardBuiltinIndices
{
    // Names ending in 0 that stand for arrays give the first element; the set-up code adds the
    // light or axis number, so light 3's colour goes to lightColor0 + 3.
    int lightColor0 = 0;
    int lightPosition0 = 8;
    int spotDirection0 = 16;
    int lightAtten0 = 24;
    int vertexLightParams = 32;
    int worldSpaceLightPos0 = 34;
    int mainLightColor = 35;
    int fourLightPosX0 = 79;
    int fourLightAtten0 = 82;
    int worldToLight = 15;

    ForwardBuiltinIndices()
    {
        FindBuiltinVector("quarn_LightColor0", &lightColor0);
        FindBuiltinVector("quarn_LightPosition0", &lightPosition0);
        FindBuiltinVector("quarn_SpotDirection0", &spotDirection0);
        FindBuiltinVector("quarn_LightAtten0", &lightAtten0);
        FindBuiltinVector("quarn_VertexLightParams", &vertexLightParams);
        FindBuiltinVector("_WorldSpaceLightPos0", &worldSpaceLightPos0);
        FindBuiltinVector("_LightColor0", &mainLightColor);
        FindBuiltinVector("quarn_4LightPosX0", &fourLightPosX0);
        FindBuiltinVector("quarn_4LightAtten0", &fourLightAtten0);
        FindBuiltinMatrix("quarn_WorldToLight", &worldToLight);
    }
};

const ForwardBuiltinIndices& ForwardBuiltins()
{
    // Built on the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static const ForwardBuiltinIndices s_Indices;
    return s_Indices;
}

// Keyword indices of the light keywords.
constexpr int kForwardKeywordSpot = 0;
// The five light-type keywords must keep consecutive indices, because ForwardClearLightKeywords
// loops from the spot keyword to the point-cookie one.
constexpr int kForwardKeywordDirectional = 1;
constexpr int kForwardKeywordDirectionalCookie = 2;
constexpr int kForwardKeywordPoint = 3;
constexpr int kForwardKeywordPointCookie = 4;
constexpr int kForwardKeywordVertexLightOn = 21;
// Two index values mean that a node has no usable lightmap; most tests below check for both, so a
// new test has to decide about each.
constexpr uint16_t kForwardNoLightmap = 0xFFFF;
constexpr uint16_t kForwardNoLightmapMarker = 0xFFFE;

int32_t ForwardLightTextureName()
{
    static const int32_t s_Name = FastPropertyName("_LightTexture0").index;
    return s_Name;
}

void ForwardClearLightKeywords(ShaderPassContext& context)
{
    // The vertex-light keyword lies outside this range and keeps its state; SetupForwardBaseLights
    // switches it by itself.
    for (int keyword = kForwardKeywordSpot; keyword <= kForwardKeywordPointCookie; ++keyword)
        context.keywords.Disable(keyword);
}

// Score of a hit (before the render-mode bias).
float ForwardLightScore(const ActiveLight& light, const AABB& bounds)
{
    float score = light.luminance;
    // A directional light is preferred when it casts shadows at all (its shadow type),
    // whether or not it casts them in this view.
    if (light.lightType == kLightDirectional)
        return light.light != nullptr && light.light->m_Shadows.m_Type != kLightShadowsNone ? score * 16.0f : score;
    const float range = light.range;
    const float d2 = SqrMagnitude(bounds.m_Center - light.position);
    // Falls with the squared distance from the light to the box centre. With luminance 2 and range
    // 10, a centre 2 away scores 2 / (1 + 1) = 1, and one 10 away scores 2 / 26, about 0.077. A
    // light without range scores 0.
    return range > 0.0f ? score / (1.0f + 25.0f * d2 / (range * range)) : 0.0f;
}

bool ForwardBoxesOverlap(const AABB& a, const AABB& b)
{
    const Vector3f d = a.m_Center - b.m_Center;
    // Boxes overlap when, on all three axes, the centres are no further apart than the two half
    // sizes together; touching boxes count as overlapping.
    return std::fabs(d.x) <= a.m_Extent.x + b.m_Extent.x && std::fabs(d.y) <= a.m_Extent.y + b.m_Extent.y &&
        std::fabs(d.z) <= a.m_Extent.z + b.m_Extent.z;
}

// The node's local box against the spot's cone as a frustum: the light's perspective
// (looking down its +z) through the node's object-to-world matrix.
bool ForwardSpotReachesNode(const SharedLightData& light, const TransformInfo& transform)
{
    // The near plane scales with the range but stays at 0.0001 or more, and the far plane is kept
    // at least 0.0001 beyond it, so a range of zero still gives a valid projection.
    const float nearPlane = std::max(0.0001f, light.m_Range * 0.00001f);
    const float farPlane = std::max(light.m_Range, nearPlane + 0.0001f);
    Matrix4x4f projection;
    projection.SetPerspectiveCotan(light.spotCotangent, nearPlane, farPlane);
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    // Read from right to left: node space to world, to light space, z flipped for a projection
    // that looks down negative z, then to clip space. Planes extracted from the whole product lie
    // in the node's own space, so its local box can be tested directly, which is tighter than its
    // world box.
    const Matrix4x4f toClip = projection * flip * light.worldToLocal * transform.worldMatrix;
    Plane planes[6];
    ExtractProjectionPlanes(toClip, planes);
    return IntersectAABBFrustum(transform.localAABB, planes);
}

bool ForwardLightTouchesNode(const ActiveLight& light, const RenderNode& node)
{
    if (light.lightType == kLightDirectional)
        return true;
    const TransformInfo& transform = node.rendererData.transformInfo;
    const Sphere sphere{Vector3f(light.boundingSphere[0], light.boundingSphere[1], light.boundingSphere[2]), light.boundingSphere[3]};
    if (light.lightType == kLightSpot)
    {
        const AABB lightBox(light.boundsCenter, light.boundsExtent);
        // The cheap box test runs first and spares most distant nodes the matrix products. A spot
        // light must have its shared light data here, as the pointer is dereferenced without a
        // test.
        return ForwardBoxesOverlap(lightBox, transform.worldAABB) && ForwardSpotReachesNode(*light.light, transform);
    }
    // The world box is a quick rejection; the second test uses the local box with the node's
    // matrix and so drops lights that touch just the empty corners of the world box.
    return IntersectAABBSphere(transform.worldAABB, sphere) &&
        IntersectTransformedAABBSphere(transform.localAABB, transform.worldMatrix, transform.transformType, sphere);
}

void ForwardSetTexture(ShaderPassContext& context, const TextureInfo& texture)
{
    SetTextureFromInfo(context.properties, ForwardLightTextureName(), texture);
}
} // namespace

namespace
{
// The lights of one node appended to `pairs`, sorted most important first. True when
// one of them is a provided light (an extra light of the list).
bool PerObjectLightsForNode(const RenderNode& node, const ActiveLights& lights, dynamic_array<LightIndexAndScore>& pairs)
{
    bool provided = false;
    // The list may already hold the lights of earlier nodes in the same job, so this node's part
    // starts here and the sort below must not reach before it.
    const size_t first = pairs.size();
    const uint16_t lightmap = node.rendererData.lightmapIndex[0];
    const bool lightmapped = lightmap != kForwardNoLightmap && lightmap != kForwardNoLightmapMarker;
    // Masking the layer with 31 keeps the shift inside the 32 bits of the culling mask.
    const uint32_t layerBit = 1u << (uint32_t(node.layer) & 31u);
    const AABB& bounds = node.rendererData.transformInfo.worldAABB;
    for (size_t i = 0; i < lights.lights.size(); ++i)
    {
        const ActiveLight& light = lights.lights[i];
        // Besides lights that mask out the layer, a lightmapped node skips lights with a nonzero
        // lightmapping class.
        if ((light.cullingMask & layerBit) == 0 || (lightmapped && light.lightmappingClass != 0))
            continue;
        if (!ForwardLightTouchesNode(light, node))
            continue;
        pairs.push_back(LightIndexAndScore{int32_t(i), ForwardLightScore(light, bounds) + GetLightImportanceBias(light.renderMode)});
        provided = provided || light.extra != 0;
    }
    // std::sort is not stable, so lights with equal scores may come out in either order.
    std::sort(pairs.begin() + first, pairs.end(), [](const LightIndexAndScore& a, const LightIndexAndScore& b) { return a.score > b.score; });
    return provided;
}

// The top bit of a node offset tells that the node has a provided light; the offset itself has the
// lower 31 bits, and readers must mask the flag off.
constexpr uint32_t kPerObjectProvidedLight = 0x80000000u;
constexpr int32_t kPerObjectMaxOpaqueQueue = 2500;

constexpr int32_t kPerObjectPrePassKind = 3;
constexpr int32_t kPerObjectDeferredKind = 4;

// What the deferred paths cannot light themselves: with few render targets or a mixed
// main light the lightmapped nodes, the nodes whose flag bits 0-1 ask for it, the
// transparent ones and those with a shader lacking the path's pass (pass kind 3 for
// mode 2, else 4). The deferred shading path also hands the forward loop, under a mixed
// main light, the nodes it lights from light probes (no realtime lightmap, a probe
// usage): they keep their lights too, whether or not the scene has probes. The others
// get an offset and no lights.
bool PerObjectLightsNeeded(const RenderNode& node, int32_t passKind, bool fewTargets, bool mainLightMixed)
{
    const uint16_t lightmap = node.rendererData.lightmapIndex[0];
    // Just 0xFFFF counts as no lightmap here, so a node holding the 0xFFFE marker keeps its
    // lights; the mixed-light test below excludes both values.
    if (fewTargets && lightmap != kForwardNoLightmap)
        return true;
    if (mainLightMixed && lightmap != kForwardNoLightmap && lightmap != kForwardNoLightmapMarker)
        return true;
    const uint16_t realtimeLightmap = node.rendererData.lightmapIndex[1];
    if (mainLightMixed && passKind == kPerObjectDeferredKind && (node.rendererData.probeFlags & 3u) != 0 &&
        (realtimeLightmap == kForwardNoLightmap || realtimeLightmap == kForwardNoLightmapMarker))
        return true;
    if ((node.rendererData.flags & 0x3u) != 0)
        return true;
    // One slot that the path cannot draw is enough for the whole node to need lights; slots
    // without a shader decide nothing.
    for (int32_t slot = 0; slot < node.materialCount; ++slot)
    {
        const RenderNodeMaterial& entry = node.materials[slot];
        const Shader* shader = entry.sharedMaterialData != nullptr ? entry.sharedMaterialData->shader : nullptr;
        if (shader == nullptr)
            continue;
        const RuntimeShader* runtime = shader->GetRuntimeShader();
        // A custom queue of 0 or more overrides the shader's. The 2000 is just a placeholder,
        // since a shader without runtime data returns true on the next line anyway.
        const int32_t queue = entry.customRenderQueue >= 0 ? entry.customRenderQueue : (runtime != nullptr ? runtime->renderQueue : 2000);
        if (queue > kPerObjectMaxOpaqueQueue || runtime == nullptr || runtime->pathSubShader[passKind] == -1)
            return true;
    }
    return false;
}

// What the jobs of one build share: each job fills its own pairs and the offsets of
// its node range; the completion merges them into the output.
struct PerObjectLightJobData
{
    explicit PerObjectLightJobData(MemoryLabel label) : needsList(label), offsets(label)
    {
        // Array members cannot take the label in the initialiser list, so it is set on each list
        // here.
        for (dynamic_array<LightIndexAndScore>& list : pairs)
            list.set_memory_label(label);
    }
    // These three are borrowed, not owned: the queue, the lights and the output must live until
    // the fence is done.
    const RenderNodeQueue* queue;
    const ActiveLights* lights;
    PerObjectLightLists* out;
    // Bit i: node i gets its lights (every bit in lighting mode 1 or less).
    dynamic_array<uint32_t> needsList;
    // The range count must not exceed 16, the size of this array and of the pair lists, since a
    // job uses its index for both.
    JobRange ranges[16];
    size_t rangeCount;
    dynamic_array<int32_t> offsets;
    dynamic_array<LightIndexAndScore> pairs[16];
};

void PerObjectLightJob(void* userData, unsigned index)
{
    // Jobs need no lock: a job writes its own pair list and the offsets of its own nodes, and the
    // queue, the lights and the bit list are just read.
    PerObjectLightJobData& data = *static_cast<PerObjectLightJobData*>(userData);
    const JobRange& range = data.ranges[index];
    dynamic_array<LightIndexAndScore>& pairs = data.pairs[index];
    // Room for five lights per node is a starting guess; the list still grows when nodes have
    // more.
    pairs.reserve(size_t(range.count) * 5);
    for (uint64_t node = range.startIndex; node < range.startIndex + range.count; ++node)
    {
        // Counts from the start of this job's own list; the completion adds the base once the
        // sizes of the earlier lists are known.
        const uint32_t offset = uint32_t(pairs.size());
        if ((data.needsList[size_t(node >> 5)] & (1u << (node & 31u))) == 0)
        {
            // The next node starts at the same offset, so this node's run is empty without needing
            // a separate count.
            data.offsets[size_t(node)] = int32_t(offset);
            continue;
        }
        const bool provided = PerObjectLightsForNode(data.queue->GetNode(uint32_t(node)), *data.lights, pairs);
        data.offsets[size_t(node)] = int32_t(offset | (provided ? kPerObjectProvidedLight : 0u));
    }
}

void PerObjectLightCompletion(void* userData)
{
    // Works after the jobs have finished, since it reads their offsets and pair lists and then
    // deletes the shared data.
    PerObjectLightJobData* data = static_cast<PerObjectLightJobData*>(userData);
    PerObjectLightLists& out = *data->out;
    size_t total = 0;
    for (size_t job = 0; job < data->rangeCount; ++job)
        total += data->pairs[job].size();
    const size_t nodeCount = data->offsets.size();
    out.lightIndices.clear();
    out.lightIndices.reserve(total);
    // One offset more than there are nodes: node n's lights run from offset n to offset n + 1, and
    // the last node needs an end too.
    out.nodeOffsets.resize_uninitialized(nodeCount + 1);
    for (size_t job = 0; job < data->rangeCount; ++job)
    {
        const JobRange& range = data->ranges[job];
        // Ranges are merged in order, which keeps the runs in node order. If job 0 gathered 7
        // pairs, job 1 has base 7 and its node at local offset 3 ends up at 10.
        const int32_t base = int32_t(out.lightIndices.size());
        for (uint64_t node = range.startIndex; node < range.startIndex + range.count; ++node)
        {
            const uint32_t offset = uint32_t(data->offsets[size_t(node)]);
            // The flag is taken off before the addition and put back afterwards, so the base is
            // added to the plain offset.
            out.nodeOffsets[size_t(node)] = int32_t(((offset & ~kPerObjectProvidedLight) + uint32_t(base)) | (offset & kPerObjectProvidedLight));
        }
        const dynamic_array<LightIndexAndScore>& pairs = data->pairs[job];
        for (const LightIndexAndScore& pair : pairs)
            out.lightIndices.push_back(pair);
    }
    out.nodeOffsets[nodeCount] = int32_t(out.lightIndices.size());
    // The shared data is freed here and not by the function that scheduled the jobs, which has
    // long returned by then.
    QuarnDelete(data, kMemTempJobAlloc);
}
} // namespace

void BuildPerObjectLightLists(int32_t lightingMode, const RenderNodeQueue& queue, const ActiveLights& lights, PerObjectLightLists& out,
    JobWaitHandle& fence)
{
    const uint32_t nodeCount = queue.GetNodeCount();
    // Nothing is scheduled and the output keeps its former content, so a caller that reuses the
    // lists must not take them for fresh ones in this case.
    if (nodeCount == 0 || lights.lights.empty())
        return;
    PerObjectLightJobData* data = QUARN_NEW(PerObjectLightJobData, kMemTempJobAlloc)(kMemTempJobAlloc);
    data->queue = &queue;
    data->lights = &lights;
    data->out = &out;
    // One bit per node, rounded up to whole words: 33 nodes take two words.
    if (lightingMode <= 1)
        data->needsList.resize_initialized((size_t(nodeCount) + 31) / 32, ~0u);
    else
    {
        data->needsList.resize_initialized((size_t(nodeCount) + 31) / 32, 0u);
        const int32_t passKind = lightingMode == 2 ? kPerObjectPrePassKind : kPerObjectDeferredKind;
        const bool fewTargets = GetGraphicsCaps().maxMRTs <= 4;
        // When there is a main light it sits at index 0 of the active lights;
        // BuildForwardLightBlock relies on the same order.
        const bool mainLightMixed = lights.hasMainLight && lights.lights[0].lightmappingClass == 1;
        // Decided here on the calling thread, so the bits are complete before a job reads them.
        for (uint32_t node = 0; node < nodeCount; ++node)
            if (PerObjectLightsNeeded(queue.GetNode(node), passKind, fewTargets, mainLightMixed))
                data->needsList[node >> 5] |= 1u << (node & 31u);
    }
    data->offsets.resize_uninitialized(nodeCount);
    // About 500 node-light pairs per job.
    const size_t pairs = size_t(nodeCount) * lights.lights.size();
    // With 300 nodes and 10 lights there are 3000 pairs, so 6 jobs of 50 nodes. With 10 nodes and
    // 1000 lights the 20 jobs would get 0 nodes each, which the lower bound of 1 prevents.
    const size_t jobs = (pairs + 499) / 500;
    const size_t nodesPerJob = std::max<size_t>(1, nodeCount / std::max<size_t>(1, jobs));
    data->rangeCount = SplitIntoJobRanges(data->ranges, nodeCount, nodesPerJob);
    // From here on the data belongs to the jobs and their completion; touching it after this call
    // would race with the delete.
    ScheduleJobParallelFor(fence, PerObjectLightJob, data, uint32_t(data->rangeCount), PerObjectLightCompletion, 1);
}

void BuildPerObjectLightListsNow(int32_t lightingMode, const RenderNodeQueue& queue, const ActiveLights& lights, PerObjectLightLists& out)
{
    JobWaitHandle fence;
    BuildPerObjectLightLists(lightingMode, queue, lights, out, fence);
    // The fence is local, so the wait has to happen before it goes out of scope; the output can be
    // read on return.
    WaitForJobs(fence);
}

void AddLightToSH(const AABB& bounds, const SharedLightData& light, SphericalHarmonicsL2& sh, float weight)
{
    Vector3f direction;
    ColorRGBA color = light.finalColor;
    // The harmonics take the direction towards the light, hence the negated forward vector.
    if (light.m_Type == kLightDirectional)
        direction = -light.GetForward();
    else
    {
        const Vector3f toLight = light.GetPosition() - bounds.m_Center;
        const float squared = SqrMagnitude(toLight);
        // A light at the very centre of the object has no direction; zero is used instead of
        // dividing by a vanishing length.
        direction = squared > 1e-30f ? toLight / std::sqrt(squared) : Vector3f(0, 0, 0);
        const float extents = SqrMagnitude(bounds.m_Extent);
        const float range = light.GetEffectiveRange();
        const float range2 = range * range;
        // The squared distance is not taken below the squared half size of the object, so a light
        // inside a large object does not flare up. With range 10, squared distance 4 and squared
        // half size 16, the result is 1 / (0.25 * 16 + 1) = 0.2.
        float attenuation = 1.0f / (25.0f / range2 * std::max(squared, extents) + 1.0f);
        // A light smaller than the object reaches just part of it and is weakened by the ratio:
        // range 2 against a squared half size of 16 gives another factor of 4 / 16 = 0.25.
        if (range2 < extents)
            attenuation *= range2 / extents;
        color = ColorRGBA(color.r * attenuation, color.g * attenuation, color.b * attenuation, color.a * attenuation);
    }
    // The weight lets a light be shared between the harmonics and its pixel pass; a full
    // contribution passes 1.
    sh.AddDirectionalLight(direction, ColorRGBA(color.r * weight, color.g * weight, color.b * weight, color.a * weight));
}

namespace
{
// The fade where the importances around position p are less than 1000 apart; 1 else.
float ForwardBlockFade(const LightIndexAndScore* list, int32_t p)
{
    // Reads the neighbours on both sides, so p must be at least 1 and at most the list's length
    // minus 2; the callers check this.
    const float gap = list[p - 1].score - list[p + 1].score;
    if (gap >= 1000.0f)
        return 1.0f;
    // Places the score between its neighbours: scores 10, 6 and 2 give 4 / 8.001, about 0.5. As
    // the light sinks towards the next one the fade nears 0, so it has vanished when the two swap
    // places. The 0.001 avoids 0 / 0 when all three are equal.
    return std::clamp((list[p].score - list[p + 1].score) / (gap + 0.001f), 0.0f, 1.0f);
}

// One factor per stored light (and the main light's): its baked occlusion at the
// object plus the bias, 1 for lights without occlusion data. In a proxy volume the
// volume's factor for the light's shadow-mask channel, as it is.
void ForwardBlockOcclusionFactors(const ForwardLightBlock& block, const dynamic_array<const ActiveLight*>& lightPointers,
    const ForwardObjectLighting& object, ForwardLightBlock& out)
{
    // The caller passes the same block as input and output, so the counts and the main light must
    // be final before this runs.
    const int32_t stored = block.pixelLightCount + block.vertexLightCount;
    const bool inVolume = block.probeMode >= 2 && object.volumeOcclusion != nullptr;
    const bool occlusion = block.probeMode >= 2 && object.probes != nullptr && object.probeSample != nullptr;
    auto factor = [&](const ActiveLight* light) {
        if (inVolume)
        {
            // The volume keeps its factors per shadow-mask channel (the fill's
            // interpolated channels), so a light with probe occlusion reads its channel.
            if (ProbeOcclusionIndexOfLight(light) < 0)
                return 1.0f;
            const int32_t channel = light->light->m_BakingOutput.occlusionMaskChannel;
            // A channel outside 0 to 3 has no entry in the volume's four factors and leaves the
            // light unchanged.
            return channel >= 0 && channel < 4 ? object.volumeOcclusion[channel] : 1.0f;
        }
        if (!occlusion)
            return 1.0f;
        const int32_t index = ProbeOcclusionIndexOfLight(light);
        const float value = object.fixedProbe ? object.probes->GetProbeOcclusionForLight(object.probeSample->tetrahedron, index)
                                              : object.probes->InterpolateOcclusionForLight(*object.probeSample, index);
        return std::clamp(value + object.occlusionBias, 0.0f, 1.0f);
    };
    out.mainLightFactor = block.mainLight != nullptr ? factor(block.mainLight) : 1.0f;
    if (object.factors == nullptr)
        return;
    // Keeps the factors parallel to the light pointers: the list is brought to firstLight entries,
    // with 1 for any gap, so the factor of a stored light has the same index as its pointer.
    object.factors->resize_initialized(block.firstLight, 1.0f);
    for (int32_t i = 0; i < stored; ++i)
        object.factors->push_back(factor(lightPointers[block.firstLight + uint32_t(i)]));
}
} // namespace

void BuildForwardLightBlock(const LightIndexAndScore* list, int32_t count, const ActiveLights& lights, int32_t layer, uint32_t flags,
    int32_t pixelLightLimit, dynamic_array<const ActiveLight*>& lightPointers, ForwardLightBlock& block, const ForwardObjectLighting& object)
{
    // A filtered list is copied without the lights accounted for, only when it holds any.
    const auto accountedFor = [&lights](const LightIndexAndScore& entry) { return lights.lights[size_t(entry.index)].accountedFor != 0; };
    dynamic_array<LightIndexAndScore> filtered(kMemTempAlloc);
    // A negative count is treated as an empty list here, which keeps the end of the range from
    // lying before its start.
    if (object.filter && (flags & kForwardLightingVertexLit) == 0 && std::any_of(list, list + std::max(count, 0), accountedFor))
    {
        filtered.reserve(size_t(std::max(count, 0)));
        for (int32_t i = 0; i < count; ++i)
            if (!accountedFor(list[i]))
                filtered.push_back(list[i]);
        // From here on, positions, limits and fades refer to the filtered list; it lives until the
        // function returns, so the pointer stays valid.
        list = filtered.data();
        count = int32_t(filtered.size());
    }
    block = ForwardLightBlock();
    block.sh.SetZero();
    // Must be read before a light is appended, because it marks where this block's run in the
    // shared array starts.
    block.firstLight = uint32_t(lightPointers.size());
    block.probeMode = int32_t((flags >> kForwardLightingProbeModeShift) & 7u);
    const uint32_t layerBit = 1u << (uint32_t(layer) & 31u);
    // Vertex-lit objects take the first eight lights of the sorted list and leave early, without a
    // main light, harmonics or fades.
    if ((flags & kForwardLightingVertexLit) != 0)
    {
        for (int32_t i = 0; i < count && i < 8; ++i)
            lightPointers.push_back(&lights.lights[size_t(list[i].index)]);
        block.vertexLightCount = std::min(count, 8);
        ForwardBlockOcclusionFactors(block, lightPointers, object, block);
        return;
    }
    // The main light is taken from index 0 and not from the list, so it serves the object whatever
    // its score, provided the layer matches and it is not baked for the object.
    if (lights.hasMainLight && !lights.lights.empty() && (lights.lights[0].cullingMask & layerBit) != 0 && lights.lights[0].bakedForObject == 0)
        block.mainLight = &lights.lights[0];
    // Probe modes from 2 on start from zero harmonics instead and get their probe or volume values
    // added further down.
    if (block.probeMode < 2 && object.settingsSH != nullptr)
        block.sh = *object.settingsSH;
    if ((flags & kForwardLightingSkipClassification) == 0)
    {
        const bool drop = (flags & kForwardLightingDropNonPixel) != 0;
        // Pixel lights first, vertex lights after: collected apart, then appended.
        const ActiveLight* vertex[4];
        int32_t vertexCount = 0;
        // Position of the automatic light that used up the pixel limit, or -1 while there is none.
        int32_t cut = -1;
        for (int32_t i = 0; i < count; ++i)
        {
            const ActiveLight& light = lights.lights[size_t(list[i].index)];
            const int32_t mode = light.renderMode;
            const bool directional = light.lightType == kLightDirectional;
            // Already held as the main light; counting it again would light the object twice.
            if (block.mainLight != nullptr && list[i].index == 0)
                continue;
            // Without a main light so far, the first directional light that is neither marked not
            // important nor baked takes the place; later directional ones are sorted like other
            // lights.
            if (block.mainLight == nullptr && directional && mode != kLightRenderNotImportant && light.bakedForObject == 0)
            {
                block.mainLight = &light;
                continue;
            }
            // Important lights go per pixel even beyond the limit, yet they count towards it. With
            // a limit of 2, one important light followed by two automatic ones gives two pixel
            // lights, and the second automatic one falls through.
            bool pixel = mode == kLightRenderImportant || (mode != kLightRenderNotImportant && block.pixelLightCount < pixelLightLimit);
            if (pixel && (flags & kForwardLightingNoPixelLights) == 0)
            {
                lightPointers.push_back(&light);
                ++block.pixelLightCount;
                // An important light that fills the limit sets no cut, since it would stay per
                // pixel whatever its rank.
                if (block.pixelLightCount == pixelLightLimit && mode != kLightRenderImportant)
                    cut = i;
                continue;
            }
            if (drop)
                continue;
            // Vertex slots hold four local lights; directional lights and the local ones after the
            // fourth go into the harmonics.
            if (directional || vertexCount == 4)
                AddLightToSH(object.bounds, *light.light, block.sh, 1.0f);
            else
                vertex[vertexCount++] = &light;
        }
        // Taken before the cut light is repeated among the vertex lights, so that light is not
        // counted twice in the position computed below.
        const int32_t classified = block.pixelLightCount + vertexCount;
        bool insertionFull = false;
        // The cut light fades out per pixel and in on the non-pixel side, where its
        // neighbours' importances are close enough to fade between.
        if (cut >= 1 && cut < count - 1 && list[cut - 1].score - list[cut + 1].score < 1000.0f)
        {
            block.pixelFade = ForwardBlockFade(list, cut);
            if (!drop)
            {
                const ActiveLight& light = lights.lights[size_t(list[cut].index)];
                if (light.lightType == kLightDirectional)
                    AddLightToSH(object.bounds, *light.light, block.sh, 1.0f - block.pixelFade);
                else
                {
                    // The cut light goes to the front of the vertex lights. With four already
                    // there, the last one drops out to make room, and the vertex fade below has to
                    // step one place further back.
                    insertionFull = vertexCount == 4;
                    for (int32_t k = std::min(vertexCount, 3); k > 0; --k)
                        vertex[k] = vertex[k - 1];
                    vertex[0] = &light;
                    vertexCount = std::min(vertexCount + 1, 4);
                }
            }
        }
        // Vertex lights follow directly after the pixel lights, as SetupForwardBaseLights expects.
        // A cut local light then appears in both parts of the run.
        for (int32_t i = 0; i < vertexCount; ++i)
            lightPointers.push_back(vertex[i]);
        block.vertexLightCount = vertexCount;
        if (vertexCount > 0)
        {
            // Finds the last vertex light's position. In a list of local lights with 2 pixel and 4
            // vertex lights, classified is 6 and the last is at 5; when the cut light pushed that
            // one out, the last is at 4.
            const int32_t v = classified - (insertionFull ? 2 : 1);
            if (v > 0 && v < count - 1)
                block.vertexFade = ForwardBlockFade(list, v);
        }
    }
    // The volume's harmonics win for usage 2; if there are none, the object falls through to the
    // probes, as usage 1 does.
    if (block.probeMode >= 2 && object.probeUsage == 2 && object.volumeSH != nullptr)
        block.sh += *object.volumeSH;
    else if (block.probeMode >= 2 && object.probes != nullptr && object.probeSample != nullptr &&
        (object.probeUsage == 1 || object.probeUsage == 2))
    {
        SphericalHarmonicsL2 probe;
        const uint32_t parts = LightProbeContext::kBaked | LightProbeContext::kRealtime;
        // With a fixed probe the sample's tetrahedron field is used as the number of that single
        // probe, so nothing is interpolated.
        if (object.fixedProbe)
            object.probes->GetSingleProbeCoefficients(object.probeSample->tetrahedron, parts, probe);
        else
            object.probes->GetProbeCoefficients(*object.probeSample, parts, probe);
        block.sh += probe;
    }
    // Comes last because it walks the stored lights by the final counts and adds one factor for
    // each.
    ForwardBlockOcclusionFactors(block, lightPointers, object, block);
}

void SetLightKeyword(const SharedLightData& light, ShaderPassContext& context)
{
    // Enabling a keyword does not turn the others off, so the previous light's type has to be
    // cleared first.
    ForwardClearLightKeywords(context);
    switch (light.m_Type)
    {
    case kLightSpot:
        context.keywords.Enable(kForwardKeywordSpot);
        break;
    case kLightDirectional:
        context.keywords.Enable(light.hasCookie ? kForwardKeywordDirectionalCookie : kForwardKeywordDirectional);
        break;
    case kLightPoint:
        context.keywords.Enable(light.hasCookie ? kForwardKeywordPointCookie : kForwardKeywordPoint);
        break;
    default:
        break;
    }
}

bool ComputeWorldToLightMatrix(const SharedLightData& light, Matrix4x4f& out)
{
    const float range = light.GetEffectiveRange();
    Matrix4x4f scale;
    switch (light.m_Type)
    {
    case kLightSpot:
    {
        Matrix4x4f projection = Matrix4x4f::identity;
        projection.Get(3, 3) = 0.0f;
        // Puts a multiple of the depth into w, so that xy / w covers the cone. With a cotangent of
        // 1 the matrix gives w = 2z, and a point on the cone's edge at x = z divides to 0.5. The
        // uniform scale cancels in this division.
        projection.Get(3, 2) = 2.0f / light.spotCotangent;
        scale.SetScale(Vector3f(1.0f / range, 1.0f / range, 1.0f / range));
        out = projection * scale * light.worldToLocal;
        return true;
    }
    case kLightPoint:
        // Light-space positions are divided by the range, so a point at exactly the range has
        // length 1.
        scale.SetScale(Vector3f(1.0f / range, 1.0f / range, 1.0f / range));
        out = scale * light.worldToLocal;
        return true;
    case kLightDirectional:
    {
        // False leaves the output unset; the callers then skip the matrix and whatever was bound
        // before stays.
        if (!light.hasCookie)
            return false;
        const float inverse = 1.0f / light.m_CookieSize;
        scale.SetScale(Vector3f(inverse, inverse, 0.0f));
        Matrix4x4f translate;
        // Moves the middle of the cookie to 0.5. With a cookie size of 10, a point 5 to the side
        // lands at 0.5 + 0.5 = 1; z is flattened to 0.
        translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
        out = translate * scale * light.worldToLocal;
        return true;
    }
    default:
        return false;
    }
}

namespace
{
void ForwardSetColorAndTexture(const SharedLightData& light, BuiltinShaderParamValues& builtins, ShaderPassContext& context,
    const TextureInfo& defaultSpotTexture, const TextureInfo& defaultPointTexture, float factor)
{
    const ColorRGBA& c = light.shaderData.color;
    builtins.SetVector(ForwardBuiltins().mainLightColor, c.r * factor, c.g * factor, c.b * factor, c.a * factor);
    // A cookie flag without a texture id falls back to the default spot or point texture. A
    // directional light without a cookie binds nothing and leaves the former texture in place.
    if (light.hasCookie && light.cookieInfo.textureID != 0)
    {
        // The whole description, so the cookie's texel size and decode values replace
        // those of whatever the pass bound before.
        const LightCookieInfo& cookie = light.cookieInfo;
        TextureInfo info;
        info.textureID = cookie.textureID;
        info.dimension = cookie.dimension;
        info.auxiliary = cookie.auxiliary[0];
        info.flag = uint8_t(cookie.auxiliary[1]);
        info.texelSize[0] = cookie.texelSize[0];
        info.texelSize[1] = cookie.texelSize[1];
        info.width = float(cookie.gpuWidth);
        info.height = float(cookie.gpuHeight);
        for (int i = 0; i < 4; ++i)
            info.decodeValues[i] = cookie.decodeValues[i];
        ForwardSetTexture(context, info);
    }
    else if (light.m_Type == kLightSpot)
        ForwardSetTexture(context, defaultSpotTexture);
    else if (light.m_Type == kLightPoint)
        ForwardSetTexture(context, defaultPointTexture);
}
} // namespace

void SetupForwardAddLight(const SharedLightData& light, BuiltinShaderParamValues& builtins, ShaderPassContext& context,
    const TextureInfo& defaultSpotTexture, const TextureInfo& defaultPointTexture, float intensity)
{
    if (light.m_Type == kLightDirectional)
    {
        const Vector3f forward = light.GetForward();
        // The fourth component tells the two cases apart: 0 with a direction towards the light, 1
        // with a position.
        builtins.SetVector(ForwardBuiltins().worldSpaceLightPos0, -forward.x, -forward.y, -forward.z, 0.0f);
    }
    else
    {
        const Vector3f position = light.GetPosition();
        builtins.SetVector(ForwardBuiltins().worldSpaceLightPos0, position.x, position.y, position.z, 1.0f);
    }
    Matrix4x4f worldToLight;
    if (ComputeWorldToLightMatrix(light, worldToLight))
        builtins.SetMatrix(ForwardBuiltins().worldToLight, worldToLight);
    SetLightKeyword(light, context);
    ForwardSetColorAndTexture(light, builtins, context, defaultSpotTexture, defaultPointTexture, intensity);
}

void SetupForwardBaseLights(const ForwardLightBlock& block, const ActiveLight* const* lightPointers, BuiltinShaderParamValues& builtins,
    ShaderPassContext& context, const TextureInfo& defaultSpotTexture, const TextureInfo& defaultPointTexture, const float* lightFactors)
{
    // Skips the pixel lights at the start of the block's run; they are drawn one by one through
    // SetupForwardAddLight.
    const ActiveLight* const* vertexLights = lightPointers + block.firstLight + block.pixelLightCount;
    if (block.vertexLightCount > 0)
    {
        // One row per axis and one column per light, so each vector carries the same coordinate of
        // four lights. Unused columns keep position 0 and attenuation 1, and their black colour
        // keeps them from adding light.
        float positions[3][4] = {};
        float attenuation[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (int32_t i = 0; i < 4; ++i)
        {
            if (i >= block.vertexLightCount)
            {
                builtins.SetVector(ForwardBuiltins().lightColor0 + i, 0.0f, 0.0f, 0.0f, 0.0f);
                continue;
            }
            const SharedLightData& light = *vertexLights[i]->light;
            float fade = 1.0f;
            // A pixel fade other than 1 means that the first vertex light is the repeated cut
            // light, which takes the rest: a fade of 0.7 leaves 0.3 here. The last light takes the
            // vertex fade, unless it is that same first one.
            if (i == 0 && block.pixelFade != 1.0f)
                fade = 1.0f - block.pixelFade;
            else if (i == block.vertexLightCount - 1)
                fade = block.vertexFade;
            if (lightFactors != nullptr)
                fade *= lightFactors[block.firstLight + uint32_t(block.pixelLightCount + i)];
            const ColorRGBA& c = light.shaderData.color;
            builtins.SetVector(ForwardBuiltins().lightColor0 + i, c.r * fade, c.g * fade, c.b * fade, c.a * fade);
            const Vector3f position = light.GetPosition();
            positions[0][i] = position.x;
            positions[1][i] = position.y;
            positions[2][i] = position.z;
            const float range = light.GetEffectiveRange();
            attenuation[i] = AttenuationFromRange(range);
        }
        for (int32_t axis = 0; axis < 3; ++axis)
            builtins.SetVector(ForwardBuiltins().fourLightPosX0 + axis, positions[axis]);
        builtins.SetVector(ForwardBuiltins().fourLightAtten0, attenuation);
        context.keywords.Enable(kForwardKeywordVertexLightOn);
    }
    else
        context.keywords.Disable(kForwardKeywordVertexLightOn);

    if (block.mainLight == nullptr)
    {
        // Zeros replace the values of the previous object's main light, which would otherwise
        // still light this one.
        builtins.SetVector(ForwardBuiltins().worldSpaceLightPos0, 0.0f, 0.0f, 0.0f, 0.0f);
        builtins.SetVector(ForwardBuiltins().mainLightColor, 0.0f, 0.0f, 0.0f, 0.0f);
        ForwardClearLightKeywords(context);
        return;
    }
    const SharedLightData& light = *block.mainLight->light;
    const Vector3f forward = light.GetForward();
    builtins.SetVector(ForwardBuiltins().worldSpaceLightPos0, -forward.x, -forward.y, -forward.z, 0.0f);
    Matrix4x4f worldToLight;
    if (ComputeWorldToLightMatrix(light, worldToLight))
        builtins.SetMatrix(ForwardBuiltins().worldToLight, worldToLight);
    SetLightKeyword(light, context);
    ForwardSetColorAndTexture(light, builtins, context, defaultSpotTexture, defaultPointTexture, block.mainLightFactor);
}

void SetupVertexLights(int32_t count, const LightShaderData* lights, const Matrix4x4f& view, BuiltinShaderParamValues& builtins,
    ShaderPassContext& context)
{
    // The builtin arrays have eight slots for vertex lights, so larger counts are cut and negative
    // ones become 0.
    count = std::clamp(count, 0, 8);
    bool anySpot = false;
    bool anyLocal = false;
    for (int32_t i = 0; i < count; ++i)
    {
        const LightShaderData& light = lights[i];
        builtins.SetVector(ForwardBuiltins().lightColor0 + i, light.color.GetPtr());
        const Vector3f p(light.position.x, light.position.y, light.position.z);
        if (light.type == kLightDirectional)
        {
            // For a directional light the position field holds a direction, so just the rotation
            // of the view is applied; a local light needs the translation as well.
            const Vector3f v = view.MultiplyVector3(p);
            builtins.SetVector(ForwardBuiltins().lightPosition0 + i, -v.x, -v.y, -v.z, 0.0f);
        }
        else
        {
            const Vector3f v = view.MultiplyPoint3(p);
            builtins.SetVector(ForwardBuiltins().lightPosition0 + i, v.x, v.y, v.z, 1.0f);
            anyLocal = true;
        }
        if (light.spotAngle > 0.0f)
        {
            const Vector3f d = view.MultiplyVector3(Vector3f(light.spotDirection.x, light.spotDirection.y, light.spotDirection.z));
            builtins.SetVector(ForwardBuiltins().spotDirection0 + i, -d.x, -d.y, -d.z, 0.0f);
            const float radians = light.spotAngle * 3.14159265358979323846f / 180.0f;
            const float cosHalf = std::cos(radians * 0.5f);
            const float cosQuarter = std::cos(radians * 0.25f);
            const float difference = cosQuarter - cosHalf;
            // Holds the cosine of the half angle and the inverse width of the soft edge. For a 60
            // degree spot these are 0.866 and 1 / (0.966 - 0.866), about 10, so (c - x) * y runs
            // from 0 at 30 degrees off the axis to 1 at 15. Equal cosines give 1 instead of a
            // division by zero.
            builtins.SetVector(ForwardBuiltins().lightAtten0 + i, cosHalf, difference != 0.0f ? 1.0f / difference : 1.0f, light.attenuation,
                light.range * light.range);
            anySpot = true;
        }
        else
        {
            builtins.SetVector(ForwardBuiltins().spotDirection0 + i, 0.0f, 0.0f, 1.0f, 0.0f);
            builtins.SetVector(ForwardBuiltins().lightAtten0 + i, -1.0f, 1.0f, light.attenuation, light.range * light.range);
        }
    }
    // Unused slots are made black so that lights of an earlier draw do not linger in them.
    for (int32_t i = count; i < 8; ++i)
    {
        builtins.SetVector(ForwardBuiltins().lightPosition0 + i, 0.0f, 0.0f, 1.0f, 0.0f);
        builtins.SetVector(ForwardBuiltins().lightColor0 + i, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    builtins.SetVector(ForwardBuiltins().vertexLightParams, float(count), 0.0f, 1.0f, 0.0f);
    ForwardClearLightKeywords(context);
    // One spot among the lights selects the spot variant for all of them, since it covers the
    // point case too; with directional lights alone, both keywords stay off.
    if (anySpot)
        context.keywords.Enable(kForwardKeywordSpot);
    else if (anyLocal)
        context.keywords.Enable(kForwardKeywordPoint);
}

void SetupVertexLitLights(const ForwardLightBlock& block, const ActiveLight* const* lightPointers, const float* lightFactors,
    const Matrix4x4f& view, BuiltinShaderParamValues& builtins, ShaderPassContext& context)
{
    // Works on copies, so scaling the colours does not alter the light data shared with other
    // objects.
    LightShaderData records[8];
    const int32_t count = std::clamp(block.vertexLightCount, 0, 8);
    const uint32_t first = block.firstLight + uint32_t(block.pixelLightCount);
    for (int32_t i = 0; i < count; ++i)
    {
        const ActiveLight& light = *lightPointers[first + uint32_t(i)];
        records[i] = light.light->shaderData;
        const float scale = light.vertexIntensity * (lightFactors != nullptr ? lightFactors[first + uint32_t(i)] : 1.0f);
        records[i].color = ColorRGBA(records[i].color.r * scale, records[i].color.g * scale, records[i].color.b * scale, 1.0f);
    }
    SetupVertexLights(count, records, view, builtins, context);
}

bool SameForwardLightBlock(const ForwardLightBlock& a, const ForwardLightBlock& b, const ActiveLight* const* lights, const float* factors,
    size_t factorCount)
{
    // The block's start is left out on purpose, as equal runs may lie at different places in the
    // shared array. Harmonics and probe mode are not compared either, so a caller that depends on
    // them must check them itself.
    if (a.mainLight != b.mainLight || a.pixelLightCount != b.pixelLightCount || a.vertexLightCount != b.vertexLightCount ||
        std::fabs(a.mainLightFactor - b.mainLightFactor) > 1e-6f || std::fabs(a.pixelFade - b.pixelFade) > 1e-6f ||
        std::fabs(a.vertexFade - b.vertexFade) > 1e-6f)
        return false;
    // A missing factor counts as 1, the same value that the set-up functions use without a factor
    // list.
    auto factorAt = [&](size_t at) { return factors != nullptr && at < factorCount ? factors[at] : 1.0f; };
    // The counts were found equal above, so a's number of lights serves for both runs.
    const int32_t count = a.pixelLightCount + a.vertexLightCount;
    for (int32_t i = 0; i < count; ++i)
    {
        const size_t atA = size_t(a.firstLight) + size_t(i);
        const size_t atB = size_t(b.firstLight) + size_t(i);
        if (lights[atA] != lights[atB] || std::fabs(factorAt(atA) - factorAt(atB)) > 1e-6f)
            return false;
    }
    return true;
}

void SetLightScissorRect(const float* const eyeRects[2], bool stereo, const float transform[4], bool applyOffset, GfxDevice& device)
{
    // The eye the device renders now (the XR device sets it per eye); the only eye
    // outside stereo.
    const int32_t eye = stereo && device.GetActiveStereoEye() == 1 ? 1 : 0;
    const float* r = eyeRects[eye];
    Rectf rect;
    // The transform holds the offset in its first two values and the scale in the last two. A
    // rectangle at 0.25 with width 0.5, scale 800 and offset 100 gives x = 300 and width 400.
    rect.x = r[0] * transform[2];
    rect.width = r[2] * transform[2];
    rect.y = r[1] * transform[3];
    rect.height = r[3] * transform[3];
    if (applyOffset)
    {
        // Added after scaling and to the origin alone, because an offset in pixels must not change
        // the size.
        rect.x += transform[0];
        rect.y += transform[1];
    }
    device.SetScissorRect(RoundRectToPixels(rect));
}

void SetScissorEnabled(bool on, const RectInt& rect, GfxDevice& device)
{
    if (on)
        device.SetScissorRect(rect);
    else
        device.DisableScissor();
}

void ComputeLightScreenRect(const Matrix4x4f& worldToClip, const float sphere[4], float out[4])
{
    // Starts inside out, with the minimum at 1 and the maximum at 0, so the first projected corner
    // replaces both.
    float minimum[2] = {1.0f, 1.0f};
    float maximum[2] = {0.0f, 0.0f};
    for (int corner = 0; corner < 8; ++corner)
    {
        // The corner's three bits choose the sign per axis: corner 5 is plus x, minus y, plus z.
        // The cube around the sphere is projected, so the rectangle is somewhat larger than the
        // sphere needs.
        const Vector3f p(sphere[0] + ((corner & 1) != 0 ? sphere[3] : -sphere[3]), sphere[1] + ((corner & 2) != 0 ? sphere[3] : -sphere[3]),
            sphere[2] + ((corner & 4) != 0 ? sphere[3] : -sphere[3]));
        float clip[4];
        for (int row = 0; row < 4; ++row)
            clip[row] = worldToClip.Get(row, 0) * p.x + worldToClip.Get(row, 1) * p.y + worldToClip.Get(row, 2) * p.z + worldToClip.Get(row, 3);
        if (clip[3] <= 1e-5f)
        {
            // A corner behind the camera's plane projects nowhere useful: the whole view.
            minimum[0] = minimum[1] = 0.0f;
            maximum[0] = maximum[1] = 1.0f;
            break;
        }
        for (int axis = 0; axis < 2; ++axis)
        {
            // Maps clip coordinates from -1..1 to 0..1: x = 2 with w = 4 gives 0.5 and then 0.75.
            // Clamping each corner keeps the rectangle within the view.
            const float v = std::clamp(clip[axis] / clip[3] * 0.5f + 0.5f, 0.0f, 1.0f);
            minimum[axis] = std::min(minimum[axis], v);
            maximum[axis] = std::max(maximum[axis], v);
        }
    }
    out[0] = minimum[0];
    out[1] = minimum[1];
    // Position and size, not two corners. A sphere wholly to one side has its corners clamped to
    // the same border, which gives a size of 0 on that axis.
    out[2] = std::max(maximum[0] - minimum[0], 0.0f);
    out[3] = std::max(maximum[1] - minimum[1], 0.0f);
}
