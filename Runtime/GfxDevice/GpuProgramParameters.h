#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class GfxDevice;
class GfxPropertyValues;

// The parameter table of one compiled program stage: which shader properties the
// program reads, where each one goes (constant-buffer offset, uniform location,
// texture unit, buffer binding) and in what shape. Built once by a run of Add* calls
// closed by FinishAdding, read-only afterwards.
//
// The parameter value stream the back ends read when they apply a program:
// 1. global value records {int16 parameter index, uint16 count, count elements of
//    4 (scalar), 16 (vector) or 64 (matrix) bytes}, ended by {-1, 0};
// 2. the same per constant buffer, indices into that buffer's values;
// 3. int32 texture count, then that many 16-byte GfxTextureParam records;
// 4. buffer records {int32 parameter index, int32 buffer handle} ended by int32 -1;
// 5. int32 sampler count, then that many 8-byte GfxSamplerBinding records.

struct GpuValueParameter
{
    int32_t nameId;
    int32_t index;
    int32_t arraySize;
    int32_t type;
    uint8_t rowCount;
    uint8_t columnCount;
    // Bit 0: a matrix; bit 1: a matrix declared as an array of four-component vectors.
    uint8_t flags;
};

struct GpuStructMember
{
    int32_t nameId;
    int32_t index;
    int32_t type;
    uint8_t rowCount;
    uint8_t columnCount;
};

struct GpuStructParameter
{
    int32_t nameId;
    int32_t index;
    int32_t structSize;
    int32_t arraySize;
    dynamic_array<GpuStructMember> members{kMemDynamicArray};
};

struct GpuTextureParameter
{
    int32_t nameId;
    int32_t index;
    int32_t samplerIndex;
    int32_t multiSampled;
    int32_t dimension;
};

struct GpuBufferParameter
{
    int32_t nameId;
    int32_t index;
    int32_t counterBinding;
    int32_t counterOffset;
};

// A random-write target of a program.
struct GpuUAVParameter
{
    int32_t nameId;
    int32_t index;
    int32_t originalIndex;
};

// A sampler state bound at a point (the program's own samplers).
struct GpuSamplerParameter
{
    int32_t bindPoint;
    uint32_t sampler;
};

struct GpuImageParameter
{
    int32_t nameId;
    int32_t binding;
};

struct GpuConstantBuffer
{
    int32_t nameId = -1;
    dynamic_array<GpuValueParameter> values{kMemDynamicArray};
    dynamic_array<GpuStructParameter> structParams{kMemDynamicArray};
    int32_t size = 0;
    int32_t bindPoint = -1;
    // 0 filled from properties, 1 per-instance data, 2 filled by the engine itself.
    int32_t kind = 0;
    int32_t floatCount = 0;
    int32_t vectorCount = 0;
    int32_t matrixCount = 0;
};

struct GpuBuiltinMatrixParameter
{
    int32_t index = -1;
    int16_t rowCount = 0;
    int16_t columnCount = 0;
    int32_t cbNameId = 0;
    int32_t cbSize = 0;
    bool columnVectors = false;
};

// Slots of the built-in matrices a program may read.
enum GpuBuiltinMatrixSlot : int
{
    kGpuBuiltinObjectToWorld = 0,
    kGpuBuiltinWorldToObject = 1,
    kGpuBuiltinMatrixV = 2,
    kGpuBuiltinMatrixInvV = 3,
    kGpuBuiltinProjection = 4,
    kGpuBuiltinMatrixVP = 5,
    kGpuBuiltinMatrixCount = 6,
};

// The set of every property name a shader's programs use: sorted, distinct ids under
// a spin lock (adders from several programs may run on different threads).
struct GpuPropertyNameSet
{
    // 0 free, n > 0 held by n readers, kWriterValue held by Insert.
    static constexpr uint32_t kWriterValue = 0xFFFFFFF1u;
    mutable std::atomic<uint32_t> lock{0};
    dynamic_array<int32_t> ids{kMemDynamicArray};

    void Insert(int32_t id);
    bool Contains(int32_t id) const;
    // Contains, under the read side of the lock: for sets that another thread may
    // still be filling.
    bool ContainsLocked(int32_t id) const;
};

// Where a stream written with fallback holds a value that did not come from the
// per-draw values, so that a recorded stream can be refreshed later.
struct ParameterPatch
{
    uint64_t streamOffset;
    int32_t nameId;
    int32_t sourceOffset;
    int32_t textureIndex;
    int16_t samplerIndex;
    int16_t availableCount;
    int16_t paramCount;
};

// Patch lists per kind: scalars, vectors, matrices, textures, buffers, and the totals
// (elements for the value kinds, patches for textures and buffers).
struct ParameterPatchTable
{
    enum Kind
    {
        kScalar = 0,
        kVector,
        kMatrix,
        kTexture,
        kBuffer,
        kKindCount
    };
    dynamic_array<ParameterPatch> patches[kKindCount] = {dynamic_array<ParameterPatch>(kMemDynamicArray), dynamic_array<ParameterPatch>(kMemDynamicArray),
        dynamic_array<ParameterPatch>(kMemDynamicArray), dynamic_array<ParameterPatch>(kMemDynamicArray),
        dynamic_array<ParameterPatch>(kMemDynamicArray)};
    uint64_t totals[kKindCount] = {};
    void Clear()
    {
        for (int kind = 0; kind < kKindCount; ++kind)
        {
            patches[kind].resize_uninitialized(0);
            totals[kind] = 0;
        }
    }
};

class GpuProgramParameters
{
public:
    GpuProgramParameters();

    void AddVectorParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t columnCount, int32_t cbIndex,
        int32_t structIndex, GpuPropertyNameSet* names);
    void AddMatrixParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t rowCount, int32_t columnCount,
        int32_t cbIndex, int32_t structIndex, GpuPropertyNameSet* names)
    {
        AddMatrixParamWithFlags(name, index, arraySize, type, rowCount, columnCount, cbIndex, structIndex, 1, names);
    }
    void AddMatrixParamWithFlags(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t rowCount,
        int32_t columnCount, int32_t cbIndex, int32_t structIndex, uint32_t flags, GpuPropertyNameSet* names);
    void AddTextureParam(const char* name, int32_t index, int32_t samplerIndex, bool multiSampled, int32_t dimension,
        GpuPropertyNameSet* names);
    void AddBufferParam(const char* name, int32_t index, GpuPropertyNameSet* names, int32_t counterBinding, int32_t counterOffset);
    void AddUAVParam(const char* name, int32_t index, int32_t originalIndex, GpuPropertyNameSet* names);
    // Orders every value list scalars, vectors, matrices and counts them; computes the
    // stream size estimate. Called once after the last addition.
    void FinishAdding();
    // Appends the value stream of the values one record holds: a parameter the record
    // lacks gets no record, an array takes at most its parameter's element count, a
    // texture of id 0 or of another dimension than the parameter's (unless that is
    // "any") is skipped, and no samplers are written. Engine-filled constant buffers
    // (kind 2) get their terminator alone.
    void PrepareValues(const GfxPropertyValues& values, dynamic_array<uint8_t>& out) const;
    // Appends the stream with every parameter's value: from the per-draw values, else
    // the global values, else the calling thread's device's built-in values, else a
    // default, as the installed resolver finds them (GfxPropertyResolver.h); a value
    // record always has the parameter's element count (missing elements are zero).
    // With a patch table, every value taken from the global values, a built-in or a
    // default is listed at baseOffset plus its position; usesDefaultTexture (when
    // given) tells whether a default texture was bound.
    void PrepareValuesWithFallback(const GfxPropertyValues* values, const GfxPropertyValues* globalValues, dynamic_array<uint8_t>& out,
        uint64_t baseOffset = 0, ParameterPatchTable* patchTable = nullptr, bool* usesDefaultTexture = nullptr) const;

    int32_t floatCount = 0;
    int32_t vectorCount = 0;
    int32_t matrixCount = 0;
    int32_t valueStreamSizeEstimate = 0;
    dynamic_array<GpuValueParameter> valueParams{kMemDynamicArray};
    dynamic_array<GpuTextureParameter> textureParams{kMemDynamicArray};
    dynamic_array<GpuBufferParameter> bufferParams{kMemDynamicArray};
    dynamic_array<GpuConstantBuffer> constantBuffers{kMemDynamicArray};
    dynamic_array<GpuImageParameter> imageParams{kMemDynamicArray};
    dynamic_array<GpuSamplerParameter> samplerParams{kMemDynamicArray};
    dynamic_array<GpuUAVParameter> uavParams{kMemDynamicArray};
    dynamic_array<int32_t> atomicCounterBindings{kMemDynamicArray};
    GpuBuiltinMatrixParameter builtinMatrices[kGpuBuiltinMatrixCount];
    // Earlier registrations of each built-in matrix: index, buffer name id, buffer size.
    struct Extra
    {
        int32_t index = -1;
        int32_t cbNameId = 0;
        int32_t cbSize = 0;
    };
    Extra builtinMatrixExtras[kGpuBuiltinMatrixCount][4];
};

// Writers of the value stream, for back ends and tests that build one by hand.
class GpuParameterStreamWriter
{
public:
    explicit GpuParameterStreamWriter(dynamic_array<uint8_t>& out) : m_Out(out) {}
    // One value record: elementBytes per element (4, 16 or 64).
    void Value(int16_t parameterIndex, uint16_t count, const void* data, size_t elementBytes);
    void EndValues();
    void Textures(int32_t count, const void* records);
    void EndBuffers() { Int(-1); }
    void Buffer(int32_t parameterIndex, int32_t handle)
    {
        Int(parameterIndex);
        Int(handle);
    }
    void Samplers(int32_t count) { Int(count); }
    // The stream for no values at all: terminators, no textures, buffers or samplers.
    void Empty(int constantBufferCount);

private:
    void Int(int32_t value);
    dynamic_array<uint8_t>& m_Out;
};

// Stream readers for the back ends: each takes the position of a count word and
// returns the position just past its records.
const uint8_t* ApplyStreamTextures(const uint8_t* position, GfxDevice& device, int shaderStage);
const uint8_t* ApplyStreamSamplers(const uint8_t* position, GfxDevice& device, int shaderStage);
