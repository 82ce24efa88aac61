#pragma once

#include "Runtime/math/Matrix4x4.h"

#include <cstdint>

// The built-in shader values a device keeps for every draw: the engine fills them
// (camera matrices, lights, fog, time …) and the back end uploads them to the
// programs that use the built-in parameter names.

constexpr int kBuiltinVectorCount = 117;
constexpr int kBuiltinMatrixCount = 22;
constexpr int kBuiltinTexEnvCount = 23;

// Indices of the values the device itself writes.
enum BuiltinMatrixIndex : int32_t
{
    kBuiltinMatrixProjection = 0,
    kBuiltinMatrixView = 1,
    kBuiltinMatrixInverseView = 2,
    kBuiltinMatrixViewProjection = 3,
};

enum BuiltinVectorIndex : int32_t
{
    kBuiltinVectorLightAtten0 = 24,
    kBuiltinVectorProjectionParams = 38,
};

// One built-in texture slot.
struct BuiltinTexEnvSlot
{
    int32_t textureID;
    int32_t samplerState;
    int32_t dimension;
    int32_t multisampled;
    int32_t reserved;
    // A built-in texture this slot stands for, or -1.
    int32_t redirect;
};

struct BuiltinShaderValues
{
    // Set by every change; the back end clears it when it has uploaded the values.
    bool changed;
    float vectors[kBuiltinVectorCount][4];
    Matrix4x4f matrices[kBuiltinMatrixCount];
    BuiltinTexEnvSlot texEnvs[kBuiltinTexEnvCount];
    // 1.0 while the XR path renders, else 0.0.
    float xrFlagValue;

    float GetProjectionSign() const { return vectors[kBuiltinVectorProjectionParams][0]; }
    void SetProjectionSign(float sign) { vectors[kBuiltinVectorProjectionParams][0] = sign; }
};

// Clears the changed flag and every value, sets the second component of the eight
// light attenuation vectors to 1.0 and every texture slot to {0, 0, 1, 0, 0, -1}.
void InitBuiltinValueBlock(BuiltinShaderValues& values);
