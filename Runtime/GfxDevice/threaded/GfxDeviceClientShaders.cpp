// The client's shaders: their property sheets, stage flags and prepared stage values,
// recorded when serializing and on the real device otherwise.

#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GfxBackendDevice.h"
#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/GfxDevice/internal/DeviceErrorLog.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

// The values travel flattened; the worker reads them in place.
void GfxDeviceClient::SetShaderProperties(const GfxPropertyValues& properties)
{
    // A sheet without properties sets nothing, on either path.
    if (properties.IsEmpty())
        return;
    if (!m_Serializing)
    {
        m_RealDevice->SetShaderProperties(properties);
        return;
    }
    const uint32_t size = uint32_t(properties.GetFlattenedSize());
    PutCommand(kGfxCmdSetShaderProperties);
    Put<uint64_t>(size, 8);
    if (size <= m_CurrentQueue->GetLargestContiguousBlock())
    {
        if (void* destination = m_CurrentQueue->GetWriteDataPointer((size + 3) & ~3u, 4))
            properties.WriteFlattened(destination);
    }
    else
    {
        m_ShaderValueScratch.resize_uninitialized(size);
        properties.WriteFlattened(m_ShaderValueScratch.data());
        m_CurrentQueue->WriteStreamingData(m_ShaderValueScratch.data(), size, 4, kGfxStreamPieceSize);
    }
}

void GfxDeviceClient::SetStageFlags(const GpuProgramBindings& programs)
{
    ClientRecordingContext& context = *m_CurrentContext;
    for (bool& flag : context.stageFlags)
        flag = false;
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        const GpuProgram* program = programs.programs[stage];
        if (program == nullptr)
            continue;
        context.stageFlags[stage] = program->m_BackendKind == stage;
        // A program of type 6 holds the vertex and the fragment stage.
        if (program->m_BackendKind == 6)
            context.stageFlags[1] = context.stageFlags[2] = true;
    }
    context.shadersSet = true;
}

namespace
{
// Past one block of value records ({index, element count} then the elements), which
// ends with the index -1; an index says the element size through the table's order
// (scalars, then vectors, then matrices).
const uint8_t* SkipStageValueBlock(const uint8_t* position, int32_t floatCount, int32_t vectorCount)
{
    for (;;)
    {
        int16_t index;
        uint16_t count;
        memcpy(&index, position, 2);
        memcpy(&count, position + 2, 2);
        position += 4;
        if (index < 0)
            return position;
        const size_t elementBytes = index < floatCount ? 4 : index < floatCount + vectorCount ? 16 : 64;
        position += count * elementBytes;
    }
}

int32_t StageStreamWord(const uint8_t*& position)
{
    int32_t value;
    memcpy(&value, position, 4);
    position += 4;
    return value;
}

// The length of a stage's prepared value stream as its table wrote it: the values,
// the constant buffers' values, the textures, the buffers (ended by -1) and the
// samplers.
uint32_t MeasureStageValueStream(const GpuProgramParameters& parameters, const uint8_t* stream)
{
    const uint8_t* position = SkipStageValueBlock(stream, parameters.floatCount, parameters.vectorCount);
    for (const GpuConstantBuffer& buffer : parameters.constantBuffers)
        position = SkipStageValueBlock(position, buffer.floatCount, buffer.vectorCount);
    position += size_t(StageStreamWord(position)) * sizeof(GfxTextureParam);
    while (StageStreamWord(position) != -1)
        position += 4;
    position += size_t(StageStreamWord(position)) * 8;
    return uint32_t(position - stream);
}
} // namespace

// Values the caller prepared: they travel as they are, and a recording that holds
// them plays once (nothing says where they came from, so nothing could refresh them).
void GfxDeviceClient::SetShadersMainThread(const GpuProgramBindings& programs)
{
    SetStageFlags(programs);
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            SetRealDeviceShaders(programs);
        return;
    }
    MarkNotReplayable();
    PutShaderSetup(programs);
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        if (programs.programs[stage] == nullptr)
            continue;
        const uint8_t* stream = programs.streams[stage];
        const uint32_t size = stream != nullptr && programs.parameters[stage] != nullptr
            ? MeasureStageValueStream(*programs.parameters[stage], stream)
            : 0;
        PutStageValues(stream, size);
    }
    SubmitCommands();
}

void GfxDeviceClient::SetShadersWithProperties(const GpuProgramBindings& programs, const GfxPropertyValues* properties,
    const GfxPropertyValues* globalProperties)
{
    SetStageFlags(programs);
    if (!m_Serializing)
    {
        GpuProgramBindings stages;
        PrepareGpuProgramStageValues(programs, properties, globalProperties, stages, m_ShaderValueScratch);
        SetRealDeviceShaders(stages);
        return;
    }
    PutShaderSetup(programs);
    ClientRecordingContext& context = *m_CurrentContext;
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        if (programs.programs[stage] == nullptr)
            continue;
        m_ShaderValueScratch.resize_uninitialized(0);
        bool defaultTexture = false;
        if (const GpuProgramParameters* parameters = programs.parameters[stage])
        {
            // Patches name places in the recording buffer: the values follow their
            // 32-bit size, which starts on the 4-byte grid.
            const uint64_t valuesAt = m_IsRecording ? uint64_t(m_CurrentQueue->GetCurrentSize()) + 4 : 0;
            parameters->PrepareValuesWithFallback(properties, globalProperties, m_ShaderValueScratch, valuesAt,
                m_IsRecording ? &context.patches : nullptr, &defaultTexture);
        }
        // A default texture stands for one that is missing now: it is not patched.
        if (defaultTexture)
            context.notReplayable = true;
        PutStageValues(m_ShaderValueScratch.data(), uint32_t(m_ShaderValueScratch.size()));
    }
    SubmitCommands();
}

void GfxDeviceClient::SetRealDeviceShaders(const GpuProgramBindings& stages)
{
    if (GfxBackendDevice* backend = dynamic_cast<GfxBackendDevice*>(m_RealDevice))
        backend->SetShadersThreadable(stages);
    else
        m_RealDevice->SetShadersMainThread(stages);
    m_RealDevice->ClearChangeMask();
}

void GfxDeviceClient::PutShaderSetup(const GpuProgramBindings& programs)
{
    GfxShaderSetupRecord record = {};
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        record.programs[stage] = ClientAddressOf(programs.programs[stage]);
        record.parameters[stage] = ClientAddressOf(programs.programs[stage] != nullptr ? programs.parameters[stage] : nullptr);
    }
    PutCommand(kGfxCmdSetShadersMainThread);
    Put(record, 8);
}

void GfxDeviceClient::PutStageValues(const void* values, uint32_t size)
{
    Put<uint32_t>(size);
    if (size != 0)
    {
        if (void* destination = m_CurrentQueue->GetWriteDataPointer((size + 3) & ~3u, 4))
            memcpy(destination, values, size);
    }
}
