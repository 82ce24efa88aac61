#pragma once

#include "Runtime/math/Matrix4x4.h"

#include <cstdint>

// The built-in shader values a device keeps for every draw: the engine fills them
// (camera matrices, lights, fog, time, LOD fade, probes …) and the back end uploads
// them to the programs that use the built-in parameter names. One block per device,
// written only by the thread that owns the device.
//
// The indices are the low 30 bits of the built-in FastPropertyName ids (vectors
// tagged 0x40000000, matrices 0x80000000, textures 0xC0000000); the names are in
// Runtime/GfxDevice/BuiltinShaderParamNames.

constexpr int kBuiltinVectorCount = 117;
constexpr int kBuiltinMatrixCount = 22;
constexpr int kBuiltinTexEnvCount = 23;

enum BuiltinMatrixIndex : int32_t
{
    kBuiltinMatrixProjection = 0,
    kBuiltinMatrixView = 1,
    kBuiltinMatrixInverseView = 2,
    kBuiltinMatrixViewProjection = 3,
    kBuiltinMatrixLightmap = 10,
    kBuiltinMatrixProjector = 11,
    kBuiltinMatrixProjectorDistance = 12,
    kBuiltinMatrixProjectorClip = 13,
    kBuiltinMatrixGUIClipTexture = 14,
    kBuiltinMatrixProbeVolumeWorldToObject = 18,
};

enum BuiltinVectorIndex : int32_t
{
    kBuiltinVectorLightPosition0 = 8,
    kBuiltinVectorLightAtten0 = 24,
    kBuiltinVectorWorldTransformParams = 37,
    kBuiltinVectorProjectionParams = 38,
    kBuiltinVectorOcclusionMaskSelector = 46,
    kBuiltinVectorProbesOcclusion = 47,
    kBuiltinVectorLightShadowBias = 53,
    kBuiltinVectorLODFade = 64,
    kBuiltinVectorLightmapST = 65,
    kBuiltinVectorDynamicLightmapST = 66,
    kBuiltinVectorSHAr = 67, // SHAr, SHAg, SHAb, SHBr, SHBg, SHBb, SHC follow in order
    kBuiltinVectorSpecCube0HDR = 98,
    kBuiltinVectorSpecCube0BoxMax = 99,
    kBuiltinVectorSpecCube0BoxMin = 100,
    kBuiltinVectorSpecCube0ProbePosition = 101,
    kBuiltinVectorSpecCube1HDR = 102,
    kBuiltinVectorSpecCube1BoxMax = 103,
    kBuiltinVectorSpecCube1BoxMin = 104,
    kBuiltinVectorSpecCube1ProbePosition = 105,
    kBuiltinVectorBillboardNormal = 106,
    kBuiltinVectorBillboardTangent = 107,
    kBuiltinVectorBillboardCameraParams = 108,
    kBuiltinVectorProbeVolumeMin = 109,
    kBuiltinVectorProbeVolumeSizeInv = 110,
    kBuiltinVectorProbeVolumeParams = 111,
};

enum BuiltinTexEnvIndex : int32_t
{
    kBuiltinTexEnvWhite = 0,
    kBuiltinTexEnvLightmap = 10,
    kBuiltinTexEnvLightmapInd = 11,
    kBuiltinTexEnvShadowMask = 12,
    kBuiltinTexEnvDynamicLightmap = 13,
    kBuiltinTexEnvDynamicDirectionality = 14,
    kBuiltinTexEnvSpecCube0 = 20,
    kBuiltinTexEnvSpecCube1 = 21,
    kBuiltinTexEnvProbeVolumeSH = 22,
};

// One built-in texture entry (24 bytes).
struct BuiltinTexEnvSlot
{
    int32_t textureID;
    // The dimension of the assigned texture (0 none after a reset).
    int32_t dimension;
    // The dimension the shader side expects; 1 (any) after a reset.
    int32_t declaredDimension;
    // Cleared by every assignment.
    int32_t multisampled;
    int32_t reserved;
    // A built-in texture this slot stands for, or -1.
    int32_t redirect;
};
static_assert(sizeof(BuiltinTexEnvSlot) == 24, "built-in texture entries are six words");

struct BuiltinShaderParamValues
{
    // The dirty byte: set by every change; the back end clears it when it has
    // uploaded the values.
    bool changed;
    float vectors[kBuiltinVectorCount][4];
    Matrix4x4f matrices[kBuiltinMatrixCount];
    BuiltinTexEnvSlot texEnvs[kBuiltinTexEnvCount];
    // 1.0 while the XR path renders, else 0.0.
    float xrFlagValue;

    // Every vector and matrix zero, "quarn_LightPosition0" to "quarn_LightPosition7"
    // (1, 0, 0, 0), every texture entry {0, 0, 1, 0, 0, -1}, not dirty.
    void Reset();

    void SetVector(int32_t index, float x, float y, float z, float w)
    {
        changed = true;
        float* v = vectors[index];
        v[0] = x;
        v[1] = y;
        v[2] = z;
        v[3] = w;
    }
    void SetVector(int32_t index, const float value[4]) { SetVector(index, value[0], value[1], value[2], value[3]); }
    void SetMatrix(int32_t index, const Matrix4x4f& value)
    {
        changed = true;
        matrices[index] = value;
    }

    float GetProjectionSign() const { return vectors[kBuiltinVectorProjectionParams][0]; }
    void SetProjectionSign(float sign) { vectors[kBuiltinVectorProjectionParams][0] = sign; }
};

// The device base's name for the same block.
using BuiltinShaderValues = BuiltinShaderParamValues;

// Assigns a device texture to a built-in texture entry. When the entry declares a
// dimension other than "any" and the texture's differs, logs "Error assigning %s
// texture to %s texture property '%s': Dimensions must match" as an error; the
// assignment stands either way.
void SetBuiltinTexture(BuiltinShaderParamValues& values, int32_t index, int32_t textureID, int32_t dimension);

// The reset above (the device base's constructor and context copies call it).
void InitBuiltinValueBlock(BuiltinShaderValues& values);
