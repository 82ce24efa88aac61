/*
 * Works out the ambient probe, probe volume and reflection probe values for a render node and
 * writes them as built-in shader parameters. The Init functions write starting values straight
 * into the calling device's block, with no batcher. The later writes go through the batcher: draws
 * still pending are flushed first, because they were queued under the old values, and the new ones
 * then go into both the batcher's built-in block and its property sheet. The SH and volume states
 * remember what was last written, so a node that needs the same values doesn't break the batch.
 */
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/cameras/CullResults.h"

#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/ReflectionProbeSelection.h"

#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/LightProbeProxyVolume.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererBase.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/TexEnv.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Where the batched setters write: the device block, and the batch's overrides when a
// batcher is given.
struct ProbeValueWriter
{
    BuiltinShaderParamValues& builtins;
    // Null on the Init paths, where values go to the device block alone.
    DrawBatcher* batcher;

    // The block is written first because the recorded copy is read back from it.
    void Vector(int32_t index, float x, float y, float z, float w)
    {
        builtins.SetVector(index, x, y, z, w);
        if (batcher != nullptr)
            batcher->RecordBuiltinVector(index, builtins.vectors[index]);
    }
    // The sheet has one integer key per property, so the top bits carry the kind: matrix 3 becomes
    // 0x80000003, while texture 3 becomes 0xC0000003 and can't collide with it.
    void Matrix(int32_t index, const Matrix4x4f& value)
    {
        builtins.SetMatrix(index, value);
        if (batcher != nullptr)
            batcher->GetBatchPropertySheet().SetMatrix(int32_t(0x80000000u | uint32_t(index)), value.GetPtr());
    }
    void Texture(int32_t index, int32_t textureID, int32_t dimension)
    {
        SetBuiltinTexture(builtins, index, textureID, dimension);
        if (batcher != nullptr)
            batcher->GetBatchPropertySheet().SetTextureID(int32_t(0xC0000000u | uint32_t(index)), textureID, dimension, 0);
    }
};

// The keyword lives in the pass context and the coefficients in the block, so both are updated
// together. The seven vectors are written even when use is false, replacing those of the previous
// node.
void WriteSH(ProbeValueWriter writer, ShaderPassContext& context, const SphericalHarmonicsL2& sh, bool use)
{
    if (use)
        context.keywords.Enable(kKeywordLightProbeSH);
    else
        context.keywords.Disable(kKeywordLightProbeSH);
    Vector4f constants[7];
    sh.GetShaderConstants(constants);
    // Relies on the seven SH vectors having consecutive indices from kBuiltinVectorSHAr.
    for (int i = 0; i < 7; ++i)
        writer.Vector(kBuiltinVectorSHAr + i, constants[i].x, constants[i].y, constants[i].z, constants[i].w);
}

// The origin field is used as the box centre and size as its half extent. With centre 10 and
// extent 4 on one axis, the minimum is 6 and the inverse size 0.5 / 4 = 0.125, so position 14 maps
// to (14 - 6) * 0.125 = 1.
void WriteProbeVolume(ProbeValueWriter writer, const ProbeVolumeShaderData& r, int32_t mode, bool enabled)
{
    const Vector3f& centre = r.origin;
    const Vector3f& extent = r.size;
    writer.Vector(kBuiltinVectorProbeVolumeMin, centre.x - extent.x, centre.y - extent.y, centre.z - extent.z, 0.0f);
    const float extentSquared = extent.x * extent.x + extent.y * extent.y + extent.z * extent.z;
    // Compares squared lengths, which saves a square root. A disabled volume gets a scale of 1, so
    // the infinite default size never reaches the division.
    if (enabled && extentSquared > 1e-5f * 1e-5f)
        writer.Vector(kBuiltinVectorProbeVolumeSizeInv, 0.5f / extent.x, 0.5f / extent.y, 0.5f / extent.z, 0.0f);
    else
        writer.Vector(kBuiltinVectorProbeVolumeSizeInv, 1.0f, 1.0f, 1.0f, 0.0f);
    writer.Matrix(kBuiltinMatrixProbeVolumeWorldToObject, r.worldToVolume);
    writer.Vector(kBuiltinVectorProbeVolumeParams, enabled ? 1.0f : 0.0f, float(r.flag), r.texelSize, 0.0f);
    // Mode 4, which ComputeLightProbeSampleMode gives to some lightmapped nodes, binds the second
    // texture; other modes bind the main one.
    writer.Texture(kBuiltinTexEnvProbeVolumeSH, mode == 4 ? r.secondTexture : r.volumeTexture, kTexDim3D);
}

void WriteReflectionProbes(ProbeValueWriter writer, const ReflectionProbeSampleData& s)
{
    const int32_t first[2] = {kBuiltinVectorSpecCube0HDR, kBuiltinVectorSpecCube1HDR};
    // Each probe fills four consecutive vectors from its HDR index. The blend factor travels in
    // the w of the first probe's box minimum, and the second probe has a constant 1 there.
    for (int p = 0; p < 2; ++p)
    {
        const ReflectionProbeSample& probe = s.probes[p];
        const int32_t hdr = first[p];
        // Indices: HDR, BoxMax, BoxMin, ProbePosition; written HDR, BoxMin, BoxMax, position.
        writer.Vector(hdr, probe.hdrDecode[0], probe.hdrDecode[1], probe.hdrDecode[2], probe.hdrDecode[3]);
        writer.Vector(hdr + 2, probe.boxCenter[0] - probe.boxExtent[0], probe.boxCenter[1] - probe.boxExtent[1],
            probe.boxCenter[2] - probe.boxExtent[2], p == 0 ? s.blend : 1.0f);
        writer.Vector(hdr + 1, probe.boxCenter[0] + probe.boxExtent[0], probe.boxCenter[1] + probe.boxExtent[1],
            probe.boxCenter[2] + probe.boxExtent[2], 1.0f);
        writer.Vector(hdr + 3, probe.position[0], probe.position[1], probe.position[2], probe.position[3]);
    }
    writer.Texture(kBuiltinTexEnvSpecCube0, s.probes[0].cubemap, kTexDimCube);
    writer.Texture(kBuiltinTexEnvSpecCube1, s.probes[1].cubemap, kTexDimCube);
}

BuiltinShaderParamValues& CallingDeviceBuiltins()
{
    return GetGfxDevice()->GetBuiltinParamValues();
}
}

// The values for "no volume". Without a fallback 3D texture the texture ID is 0.
void InitDefaultProbeVolumeData(ProbeVolumeShaderData& out)
{
    const TexEnv* fallback = GetDefaultTexEnv(3, false);
    const int32_t texture = fallback != nullptr ? int32_t(fallback->textureID) : 0;
    const float infinity = std::numeric_limits<float>::infinity();
    out = ProbeVolumeShaderData();
    out.volumeTexture = texture;
    out.secondTexture = texture;
    out.texelSize = 1.0f;
    out.size = Vector3f(infinity, infinity, infinity);
    out.flag = 1;
}

void GetProbeVolumeData(const dynamic_array<ProbeVolumeShaderData>& volumes, int32_t index, ProbeVolumeShaderData& out)
{
    // Only the low 16 bits count, so 65535 and -1 both select the defaults. Any other index must
    // lie inside the array, which SetProbeVolumeForNode ensures before calling.
    const int16_t volume = int16_t(uint16_t(index));
    if (volume == -1)
        InitDefaultProbeVolumeData(out);
    else
        out = volumes[size_t(uint16_t(volume))];
}

ProbeVolumeDataList::ProbeVolumeDataList()
    : volumes(kMemRenderer)
{
}

// Drops the old volumes and decides whether volumes are used at all. Missing graphics settings
// count as off, and GetVolumeIndex then answers -1 for every renderer.
void ProbeVolumeDataList::Reset(bool sceneHasLightProbes, bool deviceSupportsVolumes)
{
    volumes.clear();
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    enabled = sceneHasLightProbes && deviceSupportsVolumes && settings != nullptr &&
        settings->GetTierSettings(GetGraphicsCaps().activeTier).enableLPPV;
}

int32_t ProbeVolumeDataList::GetVolumeIndex(const RendererBase& renderer) const
{
    if (!enabled || renderer.GetLightProbeUsage() != 2)
        return -1;
    // A component renderer takes the volume on its GameObject, else the one on the
    // GameObject its volume override names.
    const Renderer* component = renderer.GetRendererType() <= 10 ? dynamic_cast<const Renderer*>(&renderer) : nullptr;
    // Renderers that aren't components have no GameObject to search, so they get no volume.
    if (component == nullptr)
        return -1;
    const GameObject* own = component->GetGameObjectPtr();
    // A volume on the renderer's own GameObject ends the search, even if its index is -1; the
    // override is then not consulted.
    if (const LightProbeProxyVolume* volume = own != nullptr ? own->QueryComponent<LightProbeProxyVolume>() : nullptr)
        return volume->GetVolumeIndex();
    // The render-node fills call this on worker threads, where nothing may be loaded:
    // an override whose object is not in the instance-id table names no volume.
    const int32_t override = renderer.GetRendererData().lightProbeVolumeOverride;
    // An override of 0 means none and skips the lookup. The cast also turns an ID that belongs to
    // something other than a GameObject into no volume.
    const GameObject* other = override != 0 ? dynamic_cast<const GameObject*>(FindInstanceIDInTable(override)) : nullptr;
    const LightProbeProxyVolume* volume = other != nullptr ? other->QueryComponent<LightProbeProxyVolume>() : nullptr;
    return volume != nullptr ? volume->GetVolumeIndex() : -1;
}

// Copies the volumes only; the enabled flag stays as it was. The other list must be a different
// object, since this one is cleared before the copy.
void ProbeVolumeDataList::Assign(const ProbeVolumeDataList& other)
{
    // An array that merely refers to memory it doesn't own is replaced by an empty one with the
    // same label, so the copy can't write into that memory.
    if (!volumes.owns_data())
        volumes = dynamic_array<ProbeVolumeShaderData>(volumes.get_memory_label());
    volumes.clear();
    volumes.reserve(other.volumes.size());
    volumes.assign(other.volumes.begin(), other.volumes.end());
}

void SetNodeProbesOcclusion(ProbesOcclusionState& state, const LightProbeContext& probes, const RenderNode& node,
    bool usesProbeOcclusion)
{
    // Nodes without probe occlusion still set all ones, so the state doesn't keep the previous
    // node's values.
    float value[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (usesProbeOcclusion)
    {
        // With the fixed-probe bit the sample's cell is the probe the owner chose.
        if ((node.rendererData.flags & 0x20) != 0)
            probes.GetProbeOcclusionChannels(node.lightProbeSample.tetrahedron, value);
        else
            probes.InterpolateOcclusionChannels(node.lightProbeSample, value);
    }
    state.Set(value);
}

void ClearReflectionProbeSampleData(ReflectionProbeSampleData& sample)
{
    memset(&sample, 0, sizeof(sample));
}

void GetRenderNodeReflectionProbeData(const ReflectionProbeDataSet& set, const RenderNode& node,
    const ReflectionProbeSampleData& defaultData, ReflectionProbeSampleData& out)
{
    // The usage is held in bits 6 and 7 of the flags: 0x40 gives 1 and 0xC0 gives 3.
    const int32_t usage = int32_t((node.rendererData.flags >> 6) & 3u);
    if (usage == kReflectionProbeUsageOff)
    {
        out = defaultData;
        return;
    }
    // The first anchor index is read as signed 16-bit, so 0xFFFF becomes -1; the second is passed
    // on without that step.
    const int32_t anchor = int32_t(int16_t(node.probeAnchorIndices[0]));
    set.GetSampleData(node.probeBounds, anchor, int32_t(node.probeAnchorIndices[1]), usage, out);
}

// Takes the probes from the shared render data if it has them, else from the manager. With
// neither, a black cubemap in an infinite box is built by hand.
void GetRenderNodeReflectionProbeData(const SharedRenderData* shared, const RenderNode& node, ReflectionProbeSampleData& out)
{
    ClearReflectionProbeSampleData(out);
    if (shared != nullptr && shared->hasReflectionProbeData)
    {
        GetRenderNodeReflectionProbeData(shared->reflectionProbeData, node, shared->reflectionProbeData.m_DefaultSampleData, out);
        return;
    }
    if (const ReflectionProbeManager* manager = GetReflectionProbeManager())
    {
        const ReflectionProbeDataSet& set = manager->GetProbeDataSet();
        GetRenderNodeReflectionProbeData(set, node, set.m_DefaultSampleData, out);
        return;
    }
    // The sample was cleared above, so only the nonzero fields need setting here.
    const float infinity = std::numeric_limits<float>::infinity();
    ReflectionProbeSample& probe = out.probes[0];
    probe.cubemap = int32_t(GetBuiltinBlackCubeTextureID());
    probe.hdrDecode[0] = 1.0f;
    probe.hdrDecode[1] = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
        probe.boxExtent[axis] = infinity;
    out.probes[1].position[3] = 1.0f;
    out.blend = 1.0f;
}

// Returns 0 for no probe lighting, 1 for the ambient probe, and 4 or 6 for sampled probes. The LOD
// mask and passFlag matter only to lightmapped nodes: with lightmap 3 in slot 0, LOD mask 2 and
// probes available, the result is 4 if passFlag is set and 0 if not. Without a lightmap, available
// probes give 6 either way.
int32_t ComputeLightProbeSampleMode(uint32_t contextFlags, const RenderNode& node, bool passFlag)
{
    const bool probes = ((node.rendererData.probeFlags & 3u) != 0 && (contextFlags & 2u) != 0) ||
        ((node.rendererData.flags & 0x20u) != 0 && (contextFlags & 1u) != 0);
    // Both 0xFFFE and 0xFFFF mean that no lightmap is assigned.
    auto isLightmap = [](uint16_t index) { return index != 0xFFFE && index != 0xFFFF; };
    if (isLightmap(node.rendererData.lightmapIndex[1]))
        return 0;
    const bool lightmapped = isLightmap(node.rendererData.lightmapIndex[0]);
    if (node.lodMask > 1 && probes && passFlag)
        return lightmapped ? 4 : 6;
    if (lightmapped)
        return 0;
    return probes ? 6 : 1;
}

// In this state sh[0] stays zero for unlit nodes, sh[1] holds the coefficients last applied and
// count holds the mode last applied, not a number of probes. The batcher and context are kept by
// pointer, so they must outlive the state.
void InitProbeSHState(ProbeSHState& state, DrawBatcher& batcher, ShaderPassContext& context, void* data)
{
    state.sh[0].SetZero();
    state.sh[1].SetZero();
    state.count = 0;
    state.batcher = &batcher;
    state.context = &context;
    state.data = data;
    WriteSH(ProbeValueWriter{CallingDeviceBuiltins(), nullptr}, context, state.sh[0], false);
}

void WriteProbeSHConstants(DrawBatcher& batcher, ShaderPassContext& context, const SphericalHarmonicsL2& sh, bool use)
{
    WriteSH(ProbeValueWriter{batcher.GetBuiltins(), &batcher}, context, sh, use);
}

// Leaves pending draws alone; callers whose queued draws need the old coefficients go through
// ApplyProbeSH. Seven properties are reserved, one for each SH vector.
void ApplyProbeSHNoFlush(DrawBatcher& batcher, ShaderPassContext& context, const SphericalHarmonicsL2& sh, bool use)
{
    batcher.GetBatchPropertySheet().ReserveProperties(7);
    WriteProbeSHConstants(batcher, context, sh, use);
}

void ApplyProbeSH(DrawBatcher& batcher, ShaderPassContext& context, const SphericalHarmonicsL2& sh, bool use)
{
    if (batcher.HasPendingDraws())
        batcher.Flush(kBatchBreakProbeSH);
    ApplyProbeSHNoFlush(batcher, context, sh, use);
}

// Picks the node's coefficients by mode and applies them only if something changed.
void ProbeSHState::Apply(const LightProbeContext& probes, const RenderNode& node, int32_t mode)
{
    SphericalHarmonicsL2 values;
    int32_t applied = mode;
    if (mode == 1)
        values = probes.ambientProbe;
    else if (mode == 2 || mode == 4 || mode == 6)
    {
        if ((node.rendererData.flags & 0x20) != 0)
            probes.GetSingleProbeCoefficients(node.lightProbeSample.tetrahedron, uint32_t(mode), values);
        else
            probes.GetProbeCoefficients(node.lightProbeSample, uint32_t(mode), values);
    }
    else
    {
        // Every other mode is folded into 0, so moving between two such modes isn't seen as a
        // change.
        values = sh[0];
        applied = 0;
    }
    // The mode is compared too, since equal coefficients can still need a different keyword. The
    // byte comparison treats 0.0 and -0.0 as different, which costs an extra write but never
    // misses a change.
    if (applied == count && memcmp(&values, &sh[1], sizeof(values)) == 0)
        return;
    sh[1] = values;
    count = applied;
    ApplyProbeSH(*batcher, *context, values, applied != 0);
}

void InitProbeVolumeState(ProbeVolumeState& state, DrawBatcher& batcher, void* data)
{
    // Index -1 matches the defaults written below, so leading nodes without a volume cause no
    // flush.
    state = ProbeVolumeState{-1, 6, &batcher, data};
    ProbeVolumeShaderData defaults;
    InitDefaultProbeVolumeData(defaults);
    WriteProbeVolume(ProbeValueWriter{CallingDeviceBuiltins(), nullptr}, defaults, 6, false);
}

void SetProbeVolumeForNode(ProbeVolumeState& state, const ProbeVolumeDataList& volumes, int32_t index)
{
    int32_t volume = int16_t(uint16_t(index));
    // An index outside the list falls back to the defaults. With two volumes, 5 and then 7 both
    // become -1, and the second returns early.
    if (volume < 0 || size_t(volume) >= volumes.volumes.size())
        volume = -1;
    // Only the index is compared, so the list's contents must not change while a state is in use.
    if (volume == state.volumeIndex)
        return;
    ProbeVolumeShaderData data;
    GetProbeVolumeData(volumes.volumes, volume, data);
    ApplyProbeVolume(*state.batcher, data, state.mode, volume != -1);
    state.volumeIndex = volume;
}

void ApplyProbeVolume(DrawBatcher& batcher, const ProbeVolumeShaderData& volume, int32_t mode, bool enabled)
{
    if (batcher.HasPendingDraws())
        batcher.Flush(kBatchBreakChanged);
    WriteProbeVolume(ProbeValueWriter{batcher.GetBuiltins(), &batcher}, volume, mode, enabled);
}

void InitReflectionProbeState(ReflectionProbeState& state, DrawBatcher& batcher, void* data)
{
    // The cleared sample is also what gets written, so the state and the device block start out
    // equal.
    ClearReflectionProbeSampleData(state.sample);
    state.batcher = &batcher;
    state.data = data;
    WriteReflectionProbes(ProbeValueWriter{CallingDeviceBuiltins(), nullptr}, state.sample);
}

// Nothing is compared here: each call with draws pending ends the batch, even for an identical
// sample, and no ReflectionProbeState is updated.
void ApplyReflectionProbes(DrawBatcher& batcher, const ReflectionProbeSampleData& sample)
{
    if (batcher.HasPendingDraws())
        batcher.Flush(kBatchBreakReflectionProbes);
    WriteReflectionProbes(ProbeValueWriter{batcher.GetBuiltins(), &batcher}, sample);
}
