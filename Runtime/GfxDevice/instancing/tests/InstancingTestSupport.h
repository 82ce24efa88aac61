/*
 * Gives instancing tests a recording device and short builders for shader program tables.
 * SetupTestInstancing makes a device current and computes the flags for it; the Add helpers then
 * fill a GpuProgramParameters step by step, from buffer to struct to member, and
 * BuildMatrixStructLayout turns the finished table into an InstancingProps layout. What the code
 * under test asks of the device ends up in the recorder's public vectors, with the order across
 * the kinds of call in its log.
 */
#pragma once

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTest.h"
#include "Runtime/GfxDevice/tests/MemoryBufferDevice.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Parameter type codes of program tables.
constexpr int32_t kTestParamFloat = 0;
constexpr int32_t kTestParamInt = 1;
constexpr int32_t kTestParamBool = 2;
constexpr int32_t kTestParamHalf = 3;

// Tables refer to names by index, so the helpers and the code under test meet on the same
// FastPropertyName index.
inline int32_t TestName(const char* name)
{
    return FastPropertyName(name).index;
}

// A device that keeps what the instanced draws ask of it: the buffer switches, the
// uploaded blocks (through the memory device), the base instance id each property
// application carried and the draws.
class InstancingRecordingDevice : public MemoryBufferDevice
{
public:
    // The renderer is set per instance because SetupInstancingCapabilities picks its flags by it:
    // 17 gives count buckets, 16 the exact size.
    explicit InstancingRecordingDevice(GfxRendererId renderer = kGfxRendererNull) { m_Renderer = renderer; }

    // One SetConstantBuffers call, with the keys copied so that the record outlives the caller's
    // arrays.
    struct BufferSwitch
    {
        std::vector<uint64_t> previous;
        std::vector<uint64_t> keys;
        int instanceCount;
    };
    void SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int instanceCount) override
    {
        BufferSwitch change{{}, {}, instanceCount};
        // With a count of 0 neither key array is read, so both may be null.
        if (count > 0)
        {
            change.previous.assign(previousKeys, previousKeys + count);
            change.keys.assign(keys, keys + count);
        }
        switches.push_back(change);
        log.push_back("SetConstantBuffers " + std::to_string(count) + " " + std::to_string(instanceCount));
    }
    void CommitConstantBufferData(JobWaitHandle& fence, void** data, const uint64_t* keys, const uint32_t* sizes, int count) override
    {
        // Looked at before the call below, which takes the fence by reference and could change it.
        if (!fence.IsEmpty())
            ++fencedCommits;
        MemoryBufferDevice::CommitConstantBufferData(fence, data, keys, sizes, count);
        log.push_back("Commit " + std::to_string(count));
    }
    void SetShaderProperties(const GfxPropertyValues& properties) override
    {
        const int32_t index = properties.FindProperty(kInstancingBaseInstanceIDName.index, kGfxPropertyFloat);
        // -1 records that the application carried no base instance id, which keeps it apart from a
        // real id of 0.
        float baseInstanceID = -1.0f;
        if (index >= 0)
            memcpy(&baseInstanceID, properties.GetValue(index), sizeof(baseInstanceID));
        baseInstanceIDs.push_back(baseInstanceID);
        // Copies the names in the same call as the id, so entry i of appliedNames and of
        // baseInstanceIDs describe the same application.
        appliedNames.push_back(std::vector<int32_t>(properties.GetNames(), properties.GetNames() + properties.GetPropertyCount()));
        log.push_back("SetShaderProperties");
    }
    void SetWorldMatrixMirrored(bool mirrored) override
    {
        log.push_back(std::string("SetWorldMatrixMirrored ") + (mirrored ? "1" : "0"));
    }
    void DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t indexStride, const VertexStreamSource* streams, int streamCount,
        const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration, uint32_t channels) override
    {
        MemoryBufferDevice::DrawBuffersImpl(indexBuffer, indexStride, streams, streamCount, ranges, rangeCount, declaration, channels);
        char line[64];
        // Logs the first range only, so rangeCount must be at least 1; 10 instances from base 0
        // read "Draw 10 0".
        snprintf(line, sizeof(line), "Draw %u %u", ranges[0].instanceCount, ranges[0].baseInstance);
        log.push_back(line);
    }

    std::vector<BufferSwitch> switches;
    std::vector<float> baseInstanceIDs;
    std::vector<std::vector<int32_t>> appliedNames;
    // One line per recorded call in call order, which lets a test check that, say, a commit came
    // before its draw.
    std::vector<std::string> log;
    int fencedCommits = 0;
};

// An instance matrix moved x along the first axis.
inline Matrix4x4f Translation(float x)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 3) = x;
    return m;
}

// Capabilities of a device with instancing for a renderer, the flags computed.
inline void SetupTestInstancing(InstancingRecordingDevice& device, uint32_t maxConstantBufferSize = 65536, int32_t maxInstances = 1000)
{
    // These capabilities are process-wide and stay changed after the test.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.shaderCaps |= 0x800;
    caps.maxConstantBufferSize = maxConstantBufferSize;
    caps.backend.maxInstanceCount = maxInstances;
    // Must come before the setup, which reads the renderer from the calling thread's device.
    SetGfxDeviceForThread(&device);
    // The setup writes the instance limit for renderers 11 and 17 only; without the reset, a 1000
    // from an earlier device would show up under the next renderer.
    ResetInstancingCapabilities();
    SetupInstancingCapabilities();
}

// A per-instance buffer ("QuarnInstancing..." in shaders: kind 1).
inline GpuConstantBuffer& AddInstancingBuffer(GpuProgramParameters& program, const char* name, int32_t size)
{
    // The reference points into the program's own list, so finish one buffer before adding the
    // next, which may move it.
    GpuConstantBuffer& buffer = program.constantBuffers.emplace_back();
    buffer.nameId = TestName(name);
    buffer.size = size;
    buffer.kind = 1;
    return buffer;
}

inline void AddValue(GpuConstantBuffer& buffer, const char* name, int32_t offset, int32_t arraySize, int32_t type, int rows, int columns)
{
    GpuValueParameter value{};
    value.nameId = TestName(name);
    // The offset goes into index, counted from the start of the buffer.
    value.index = offset;
    value.arraySize = arraySize;
    value.type = type;
    value.rowCount = uint8_t(rows);
    value.columnCount = uint8_t(columns);
    buffer.values.push_back(value);
}

inline GpuStructParameter& AddStruct(GpuConstantBuffer& buffer, const char* name, int32_t offset, int32_t structSize, int32_t arraySize)
{
    // As with buffers, the reference is good until another struct is added to the same buffer.
    GpuStructParameter& structure = buffer.structParams.emplace_back();
    structure.nameId = TestName(name);
    structure.index = offset;
    structure.structSize = structSize;
    structure.arraySize = arraySize;
    return structure;
}

inline void AddMember(GpuStructParameter& structure, const char* name, int32_t offset, int32_t type, int rows, int columns)
{
    // A member's offset counts from the start of its struct, not of the buffer.
    structure.members.push_back(GpuStructMember{TestName(name), offset, type, uint8_t(rows), uint8_t(columns)});
}

// The resizable form: one array of structs declared with 2 elements.
inline void BuildMatrixStructLayout(InstancingProps& layout, GpuProgramParameters& program, int32_t structSize = 128, int32_t inverseOffset = 64)
{
    // Sized for the 2 declared elements: 2 * 128 = 256 bytes by default. Each element holds two
    // 4x4 float matrices of 64 bytes, hence the default inverse offset of 64.
    GpuConstantBuffer& buffer = AddInstancingBuffer(program, "QuarnInstancingProps", structSize * 2);
    GpuStructParameter& structure = AddStruct(buffer, "quarn_Instances", 0, structSize, 2);
    AddMember(structure, "quarn_ObjectToWorldArray", 0, kTestParamFloat, 4, 4);
    AddMember(structure, "quarn_WorldToObjectArray", inverseOffset, kTestParamFloat, 4, 4);
    // The layout is filled last, once the table is complete, since it is built from what the
    // program holds at that moment.
    const GpuProgramParameters* programs[] = {&program};
    layout.FillFromPrograms(programs, 1);
}
