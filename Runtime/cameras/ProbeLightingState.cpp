#include "Runtime/cameras/ProbeLightingState.h"

#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <cmath>
#include <cstring>

namespace
{
// Where the batched setters write: the device block, and the batch's overrides when a
// batcher is given.
struct ProbeValueWriter
{
    BuiltinShaderParamValues& builtins;
    DrawBatcher* batcher;

    void Vector(int32_t index, float x, float y, float z, float w)
    {
        builtins.SetVector(index, x, y, z, w);
        if (batcher != nullptr)
            batcher->RecordBuiltinVector(index, builtins.vectors[index]);
    }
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

void WriteSH(ProbeValueWriter writer, ShaderPassContext& context, const SphericalHarmonicsL2& sh, bool use)
{
    if (use)
        context.keywords.Enable(kKeywordLightProbeSH);
    else
        context.keywords.Disable(kKeywordLightProbeSH);
    Vector4f constants[7];
    sh.GetShaderConstants(constants);
    for (int i = 0; i < 7; ++i)
        writer.Vector(kBuiltinVectorSHAr + i, constants[i].x, constants[i].y, constants[i].z, constants[i].w);
}

void WriteProbeVolume(ProbeValueWriter writer, const ProbeVolumeData& r, int32_t mode, bool enabled)
{
    writer.Vector(kBuiltinVectorProbeVolumeMin, r.center[0] - r.extent[0], r.center[1] - r.extent[1], r.center[2] - r.extent[2], 0.0f);
    const float extentSquared = r.extent[0] * r.extent[0] + r.extent[1] * r.extent[1] + r.extent[2] * r.extent[2];
    if (enabled && extentSquared > 1e-5f * 1e-5f)
        writer.Vector(kBuiltinVectorProbeVolumeSizeInv, 0.5f / r.extent[0], 0.5f / r.extent[1], 0.5f / r.extent[2], 0.0f);
    else
        writer.Vector(kBuiltinVectorProbeVolumeSizeInv, 1.0f, 1.0f, 1.0f, 0.0f);
    writer.Matrix(kBuiltinMatrixProbeVolumeWorldToObject, r.worldToObject);
    writer.Vector(kBuiltinVectorProbeVolumeParams, enabled ? 1.0f : 0.0f, float(r.byteParameter), r.floatParameter, 0.0f);
    writer.Texture(kBuiltinTexEnvProbeVolumeSH, r.shTextures[mode == 4 ? 1 : 0], kTexDim3D);
}

void WriteReflectionProbes(ProbeValueWriter writer, const ReflectionProbeSample& s)
{
    const int32_t first[2] = {kBuiltinVectorSpecCube0HDR, kBuiltinVectorSpecCube1HDR};
    for (int p = 0; p < 2; ++p)
    {
        const ReflectionProbeData& probe = s.probes[p];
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

void InitDefaultProbeVolumeData(ProbeVolumeData& out)
{
    out = ProbeVolumeData();
}

void ClearReflectionProbeSampleData(ReflectionProbeSample& sample)
{
    memset(&sample, 0, sizeof(sample));
}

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

void InitProbeVolumeState(ProbeVolumeState& state, DrawBatcher& batcher, void* data)
{
    state = ProbeVolumeState{-1, 6, &batcher, data};
    ProbeVolumeData defaults;
    InitDefaultProbeVolumeData(defaults);
    WriteProbeVolume(ProbeValueWriter{CallingDeviceBuiltins(), nullptr}, defaults, 6, false);
}

void ApplyProbeVolume(DrawBatcher& batcher, const ProbeVolumeData& volume, int32_t mode, bool enabled)
{
    if (batcher.HasPendingDraws())
        batcher.Flush(kBatchBreakChanged);
    WriteProbeVolume(ProbeValueWriter{batcher.GetBuiltins(), &batcher}, volume, mode, enabled);
}

void InitReflectionProbeState(ReflectionProbeState& state, DrawBatcher& batcher, void* data)
{
    ClearReflectionProbeSampleData(state.sample);
    state.batcher = &batcher;
    state.data = data;
    WriteReflectionProbes(ProbeValueWriter{CallingDeviceBuiltins(), nullptr}, state.sample);
}

void ApplyReflectionProbes(DrawBatcher& batcher, const ReflectionProbeSample& sample)
{
    if (batcher.HasPendingDraws())
        batcher.Flush(kBatchBreakReflectionProbes);
    WriteReflectionProbes(ProbeValueWriter{batcher.GetBuiltins(), &batcher}, sample);
}
