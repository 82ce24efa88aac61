#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/SphericalHarmonics.h"

#include <cstdint>

class DrawBatcher;
struct BuiltinShaderParamValues;
struct ShaderPassContext;

// The per-node probe inputs of the render loops: light-probe SH, the light-probe proxy
// volume and the two blended reflection probes. Each has a job state made once per
// render job (writing the defaults into the calling device's block) and a batched
// setter that flushes the open batch when draws are pending, writes the new values
// into the device block and records them as built-in overrides of the next batch.

// A light probe proxy volume as a node samples it.
struct ProbeVolumeData
{
    int32_t shTextures[2] = {0, 0};
    float floatParameter = 0.0f;
    float center[3] = {0.0f, 0.0f, 0.0f};
    float extent[3] = {0.0f, 0.0f, 0.0f};
    Matrix4x4f worldToObject = Matrix4x4f::identity;
    uint8_t byteParameter = 0;
};
// The record of a node outside every volume.
void InitDefaultProbeVolumeData(ProbeVolumeData& out);

// One reflection probe of a node's two-probe blend.
struct ReflectionProbeData
{
    float boxCenter[3];
    float boxExtent[3];
    int32_t cubemap;
    float hdrDecode[4];
    float position[4];
};
struct ReflectionProbeSample
{
    ReflectionProbeData probes[2];
    float blend;
};
void ClearReflectionProbeSampleData(ReflectionProbeSample& sample);

struct ProbeSHState
{
    SphericalHarmonicsL2 sh[2];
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
// Flushes pending draws with reason 1, then writes and records "quarn_ProbeVolumeMin",
// "quarn_ProbeVolumeSizeInv", "quarn_ProbeVolumeWorldToObject", "quarn_ProbeVolumeParams"
// and "quarn_ProbeVolumeSH" (the second SH texture in mode 4).
void ApplyProbeVolume(DrawBatcher& batcher, const ProbeVolumeData& volume, int32_t mode, bool enabled);

struct ReflectionProbeState
{
    ReflectionProbeSample sample;
    DrawBatcher* batcher;
    void* data;
};
void InitReflectionProbeState(ReflectionProbeState& state, DrawBatcher& batcher, void* data);
// Flushes pending draws with reason 16, then writes and records the "quarn_SpecCube0_"
// and "quarn_SpecCube1_" vectors and binds the two cubemaps.
void ApplyReflectionProbes(DrawBatcher& batcher, const ReflectionProbeSample& sample);
