#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The stored records of a compute shader (the same in memory and in the stream, field
// for field) and the records the device exchanges with it. Names are interned
// property names in memory and strings in the stream. The transfers are defined with
// the compute shader.

// Where the hidden counter of a compute buffer bound to a slot goes; -1: none.
struct ComputeBufferCounter
{
    static const char* GetTypeString() { return "ComputeBufferCounter"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    int32_t bindpoint = -1;
    int32_t offset = -1;
};

// A constant buffer, texture or buffer of a kernel: the name scripts bind it by, its
// name inside the program and its device slot.
struct ComputeShaderResource
{
    static const char* GetTypeString() { return "ComputeShaderResource"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    FastPropertyName name;
    FastPropertyName generatedName;
    int32_t bindPoint = 0;
    ComputeBufferCounter counter;
};

struct ComputeShaderBuiltinSampler
{
    static const char* GetTypeString() { return "ComputeShaderBuiltinSampler"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    uint32_t sampler = 0;
    int32_t bindPoint = 0;
};

// One value of a constant buffer; more than one row makes a matrix.
struct ComputeShaderParam
{
    static const char* GetTypeString() { return "ComputeShaderParam"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    FastPropertyName name;
    int32_t type = 0;
    int32_t offset = 0;
    int32_t arraySize = 0;
    int32_t rowCount = 0;
    int32_t colCount = 0;
};

struct ComputeShaderCB
{
    static const char* GetTypeString() { return "ComputeShaderCB"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    FastPropertyName name;
    int32_t byteSize = 0;
    dynamic_array<ComputeShaderParam> params;
};

struct ComputeShaderKernel
{
    static const char* GetTypeString() { return "ComputeShaderKernel"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    FastPropertyName name;
    dynamic_array<ComputeShaderResource> cbs;
    dynamic_array<ComputeShaderResource> textures;
    dynamic_array<ComputeShaderBuiltinSampler> builtinSamplers;
    dynamic_array<ComputeShaderResource> inBuffers;
    dynamic_array<ComputeShaderResource> outBuffers;
    dynamic_array<uint8_t> code;
    uint32_t threadGroupSize[3] = {0, 0, 0};
};

// The kernels of one target: a renderer id and, for the OpenGL family, its level.
struct ComputeShaderVariant
{
    static const char* GetTypeString() { return "ComputeShaderVariant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    int32_t targetRenderer = 0;
    int32_t targetLevel = 0;
    dynamic_array<ComputeShaderKernel> kernels;
    dynamic_array<ComputeShaderCB> constantBuffers;
    bool resourcesResolved = false;
};

// A plain uniform of a compute program, as the device reflects it: the name scripts
// set it by, then the device's description (type 0 float, 1 int, other unsigned).
struct ComputeProgramUniform
{
    FastPropertyName name;
    int32_t type = 0;
    int32_t location = -1;
    int32_t arraySize = 1;
    int32_t rows = 1;
    int32_t columns = 1;
    uint8_t flags = 0;
};

// A kernel's resources for the next dispatch, as parallel lists of the kernel's
// tables. Output bind points have bit 31 set while a texture is bound there.
struct ComputeResourceBindings
{
    int textureCount = 0;
    const TextureID* textures = nullptr;
    const int32_t* textureDimensions = nullptr;
    const int32_t* textureBindPoints = nullptr;
    int samplerCount = 0;
    // The sampler code in the high 16 bits, its slot in the low 16.
    const uint32_t* samplers = nullptr;
    int inputCount = 0;
    const ComputeBufferID* inputBuffers = nullptr;
    const int32_t* inputBindPoints = nullptr;
    const ComputeBufferCounter* inputCounters = nullptr;
    int outputCount = 0;
    const ComputeBufferID* outputBuffers = nullptr;
    const TextureID* outputTextures = nullptr;
    const int32_t* outputTextureDimensions = nullptr;
    const uint32_t* outputBindPoints = nullptr;
    const ComputeBufferCounter* outputCounters = nullptr;
};
