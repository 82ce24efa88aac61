#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class DrawBatcher;
class RendererBase;
class LightProbeContext;
class ProbesOcclusionState;
struct ReflectionProbeDataSet;
struct RenderNode;
struct SharedRenderData;
struct BuiltinShaderParamValues;
struct ShaderPassContext;

// The per-node probe inputs of the render loops: light-probe SH, the light-probe proxy
// volume and the two blended reflection probes. Each has a job state made once per
// render job (writing the defaults into the calling device's block) and a batched
// setter that flushes the open batch when draws are pending, writes the new values
// into the device block and records them as built-in overrides of the next batch.

// The shader record of a light probe proxy volume as a node samples it. The volume
// writes its own; the values below are those of plain construction, the defaults of a
// node outside every volume come from InitDefaultProbeVolumeData. The probe-volume
// values take the origin as the volume's centre and the size as its extent.
struct ProbeVolumeShaderData
{
    int32_t volumeTexture = 0;
    int32_t secondTexture = 0;
    float texelSize = 0.0f;
    Vector3f origin = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f size = Vector3f(0.0f, 0.0f, 0.0f);
    Matrix4x4f worldToVolume = Matrix4x4f::identity;
    int32_t flag = 0;
};
// Both textures the built-in default of entry 3, texel size 1, origin 0, an infinite
// size, identity matrix and flag 1.
void InitDefaultProbeVolumeData(ProbeVolumeShaderData& out);
// The index is read as a signed 16-bit value: -1 (0xFFFF) gives the defaults, any other
// the element whole.
void GetProbeVolumeData(const dynamic_array<ProbeVolumeShaderData>& volumes, int32_t index, ProbeVolumeShaderData& out);

// The render loop's volume records of one frame and its switch.
struct ProbeVolumeDataList
{
    ProbeVolumeDataList();
    // Empties the records; the switch is on only with scene light probes, device support
    // and the active tier's enableLPPV. The scene's probes and the device's support are
    // the caller's: the proxy volume manager passes whether the lightmap settings hold a
    // light probes asset and whether the device supports proxy volumes, then appends a
    // record per volume.
    void Reset(bool sceneHasLightProbes, bool deviceSupportsVolumes);
    // -1 when the switch is off or the renderer's probe usage is not 2; else the index
    // of the proxy volume on a component renderer's GameObject, or on the GameObject its
    // volume override names, -1 without one.
    int32_t GetVolumeIndex(const RendererBase& renderer) const;
    // Copies the other's records into storage of exactly their count that this owns.
    void Assign(const ProbeVolumeDataList& other);

    dynamic_array<ProbeVolumeShaderData> volumes;
    bool enabled = false;
};

// One reflection probe of a node's two-probe blend.
struct ReflectionProbeSample
{
    float boxCenter[3];
    float boxExtent[3];
    int32_t cubemap;
    float hdrDecode[4];
    float position[4];
};
struct ReflectionProbeSampleData
{
    ReflectionProbeSample probes[2];
    float blend;
};
void ClearReflectionProbeSampleData(ReflectionProbeSampleData& sample);
// The node's two-probe reflection sample from a probe data set: the default record
// handed in when the node's reflection probe usage is off, else the set's sample for
// the node's sampling bounds and anchor probe.
void GetRenderNodeReflectionProbeData(const ReflectionProbeDataSet& set, const RenderNode& node,
    const ReflectionProbeSampleData& defaultData, ReflectionProbeSampleData& out);
// The render loops' form: the copy of the manager's set (and its default reflection)
// that the cull's shared render data took; without shared data the manager's own set,
// read on the calling thread; without a manager the built-in black cube, decode values
// (1, 1, 0, 0), an unbounded box, blended whole.
void GetRenderNodeReflectionProbeData(const SharedRenderData* shared, const RenderNode& node, ReflectionProbeSampleData& out);

// How a node's light-probe lighting is sourced: 0 with a realtime lightmap (or a baked
// one outside the LOD-fade case), 4 a baked lightmap with probes in a LOD group of a
// mask above 1 when the pass asks for it, 6 probes, 1 neither. Probes are used when the
// node's light probe usage is on and the context has probe data (bit 1), or the node
// names a fixed probe and the scene has probes (bit 0).
int32_t ComputeLightProbeSampleMode(uint32_t contextFlags, const RenderNode& node, bool passFlag);

// The node's probes occlusion into the batcher's state: (1, 1, 1, 1) unless the object
// uses probe occlusion; then the channels of the one probe a fixed-probe node names, or
// those interpolated in the node's cell ((1, 1, 1, 1) without occlusion data).
void SetNodeProbesOcclusion(ProbesOcclusionState& state, const LightProbeContext& probes, const RenderNode& node,
    bool usesProbeOcclusion);

struct ProbeSHState
{
    // The node's SH by probe sample mode: 1 the context's ambient probe; 2, 4 and 6 the
    // node's fixed probe or its cell, with the mode as the coefficient flags; any other
    // the defaults. Skipped when the mode and all 27 values equal the last applied;
    // otherwise applied as ApplyProbeSH, with LIGHTPROBE_SH for every mode but 0.
    void Apply(const LightProbeContext& probes, const RenderNode& node, int32_t mode);

    // The defaults (those the state started with) and the last applied values.
    SphericalHarmonicsL2 sh[2];
    // The last applied mode.
    int32_t count;
    DrawBatcher* batcher;
    ShaderPassContext* context;
    void* data;
};
// Zeroes the state, clears LIGHTPROBE_SH and writes a zero SH into the device block.
void InitProbeSHState(ProbeSHState& state, DrawBatcher& batcher, ShaderPassContext& context, void* data);
// Flushes pending draws with reason 15, then WriteProbeSHConstants.
void ApplyProbeSH(DrawBatcher& batcher, ShaderPassContext& context, const SphericalHarmonicsL2& sh, bool use);
// The same without the flush.
void ApplyProbeSHNoFlush(DrawBatcher& batcher, ShaderPassContext& context, const SphericalHarmonicsL2& sh, bool use);
// Sets or clears LIGHTPROBE_SH; writes "quarn_SHAr" … "quarn_SHC" into the device block
// and records each with the batch.
void WriteProbeSHConstants(DrawBatcher& batcher, ShaderPassContext& context, const SphericalHarmonicsL2& sh, bool use);

struct ProbeVolumeState
{
    int32_t volumeIndex;
    int32_t mode;
    DrawBatcher* batcher;
    void* data;
};
// State {-1, 6, batcher, data}; the default volume (disabled) goes into the device block.
void InitProbeVolumeState(ProbeVolumeState& state, DrawBatcher& batcher, void* data);
// The record of volume `index` (read as 16 bits; -1 or an index past the records: the
// defaults, disabled) through ApplyProbeVolume, unless it is the state's current one.
void SetProbeVolumeForNode(ProbeVolumeState& state, const ProbeVolumeDataList& volumes, int32_t index);
// Flushes pending draws with reason 1, then writes and records "quarn_ProbeVolumeMin",
// "quarn_ProbeVolumeSizeInv", "quarn_ProbeVolumeWorldToObject", "quarn_ProbeVolumeParams"
// and "quarn_ProbeVolumeSH" (the second SH texture in mode 4).
void ApplyProbeVolume(DrawBatcher& batcher, const ProbeVolumeShaderData& volume, int32_t mode, bool enabled);

struct ReflectionProbeState
{
    ReflectionProbeSampleData sample;
    DrawBatcher* batcher;
    void* data;
};
void InitReflectionProbeState(ReflectionProbeState& state, DrawBatcher& batcher, void* data);
// Flushes pending draws with reason 16, then writes and records the "quarn_SpecCube0_"
// and "quarn_SpecCube1_" vectors and binds the two cubemaps.
void ApplyReflectionProbes(DrawBatcher& batcher, const ReflectionProbeSampleData& sample);
