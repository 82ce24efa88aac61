#include "Runtime/cameras/CommandBuffer.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <cstring>

CommandBuffer::CommandBuffer(MemoryLabel label)
    : m_Label(label)
    , m_Stream(label, 256, 8192)
    , m_Sheets(label)
    , m_Fences(label)
    , m_Name("Unnamed command buffer")
{
}

CommandBuffer* CommandBuffer::Create(MemoryLabel label)
{
    return new (NewWithLabel(sizeof(CommandBuffer), label, 16, "", __LINE__)) CommandBuffer(label);
}

void CommandBuffer::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemoryLabel label = m_Label;
    this->~CommandBuffer();
    FreeWithLabel(this, label);
}

void CommandBuffer::AppendCommand(int32_t kind, const void* payload, size_t size)
{
    const size_t padded = (size + 3) & ~size_t(3);
    uint8_t* record = static_cast<uint8_t*>(m_Stream.Append(sizeof(kind) + padded, 4));
    if (record == nullptr)
        return;
    std::memcpy(record, &kind, sizeof(kind));
    if (size != 0)
        std::memcpy(record + sizeof(kind), payload, size);
    std::memset(record + sizeof(kind) + size, 0, padded - size);
}

void CommandBuffer::AddSetGlobalFloat(int32_t nameID, float value)
{
    struct
    {
        int32_t nameID;
        float value;
    } payload{nameID, value};
    AppendCommand(kCommandSetGlobalFloat, &payload, sizeof(payload));
}

void CommandBuffer::AddSetGlobalVector(int32_t nameID, const float value[4])
{
    struct
    {
        int32_t nameID;
        float value[4];
    } payload{nameID, {value[0], value[1], value[2], value[3]}};
    AppendCommand(kCommandSetGlobalVector, &payload, sizeof(payload));
}

void CommandBuffer::AddSetGlobalMatrix(int32_t nameID, const float value[16])
{
    struct
    {
        int32_t nameID;
        float value[16];
    } payload;
    payload.nameID = nameID;
    std::memcpy(payload.value, value, sizeof(payload.value));
    AppendCommand(kCommandSetGlobalMatrix, &payload, sizeof(payload));
}

void CommandBuffer::AddSetGlobalArray(CommandBufferCommand kind, int32_t nameID, const float* values, int32_t count)
{
    const size_t floats = kind == kCommandSetGlobalMatrixArray ? 16 : (kind == kCommandSetGlobalVectorArray ? 4 : 1);
    const size_t bytes = count > 0 ? size_t(count) * floats * sizeof(float) : 0;
    const int32_t header[2] = {nameID, count > 0 ? count : 0};
    AppendCommand(kind, header, sizeof(header));
    // The values follow the header at once (their size is a multiple of 4).
    if (bytes == 0)
        return;
    if (void* data = m_Stream.Append(bytes, 4))
        std::memcpy(data, values, bytes);
}

void CommandBuffer::AddClearRenderTarget(uint32_t mask, const float color[4], uint32_t stencil, float depth)
{
    struct
    {
        float color[4];
        uint32_t mask;
        float depth;
        uint32_t stencil;
    } payload{{color[0], color[1], color[2], color[3]}, mask, depth, stencil};
    AppendCommand(kCommandClearRenderTarget, &payload, sizeof(payload));
}

void CommandBuffer::AddReleaseTemporaryRT(int32_t nameID)
{
    AppendCommand(kCommandReleaseTemporaryRT, &nameID, sizeof(nameID));
}

void CommandBuffer::AddSetViewport(const float rect[4])
{
    AppendCommand(kCommandSetViewport, rect, 4 * sizeof(float));
}

void CommandBuffer::AddSetGlobalDepthBias(float bias, float slopeBias)
{
    const float payload[2] = {bias, slopeBias};
    AppendCommand(kCommandSetGlobalDepthBias, payload, sizeof(payload));
}

void CommandBuffer::AddSetViewProjectionMatrices(const Matrix4x4f* view, const Matrix4x4f* projection)
{
    uint8_t payload[2 * 16 * sizeof(float) + 2];
    const Matrix4x4f& p = projection != nullptr ? *projection : Matrix4x4f::identity;
    const Matrix4x4f& v = view != nullptr ? *view : Matrix4x4f::identity;
    std::memcpy(payload, p.GetPtr(), 16 * sizeof(float));
    std::memcpy(payload + 16 * sizeof(float), v.GetPtr(), 16 * sizeof(float));
    payload[32 * sizeof(float)] = projection != nullptr ? 1 : 0;
    payload[32 * sizeof(float) + 1] = view != nullptr ? 1 : 0;
    AppendCommand(kCommandSetViewProjectionMatrices, payload, sizeof(payload));
}

void CommandBuffer::AddSetShaderKeyword(int32_t keywordIndex, bool enable)
{
    const int32_t payload[2] = {keywordIndex, enable ? 1 : 0};
    AppendCommand(kCommandSetShaderKeyword, payload, sizeof(payload));
}

int32_t CommandBuffer::AddPropertySheet(const ShaderPropertySheet* block)
{
    if (block == nullptr)
        return -1;
    m_Sheets.push_back(QUARN_NEW(ShaderPropertySheet, m_Label)(m_Label, *block));
    return int32_t(m_Sheets.size() - 1);
}

int32_t CommandBuffer::AddEmptyPropertySheet()
{
    m_Sheets.push_back(QUARN_NEW(ShaderPropertySheet, m_Label)(m_Label));
    return int32_t(m_Sheets.size() - 1);
}

void CommandBuffer::AddFenceCommand(CommandBufferCommand kind, GPUFence* fence, int32_t stage)
{
    if (fence == nullptr)
        return;
    fence->Retain();
    m_Fences.push_back(fence);
    const CommandBufferFence payload{fence, stage};
    AppendCommand(kind, &payload, sizeof(payload));
}

CommandBuffer* CommandBuffer::CreateCopy() const
{
    CommandBuffer* copy = Create(m_Label);
    copy->m_Stream.CopyFrom(m_Stream);
    copy->m_Name = m_Name;
    for (const ShaderPropertySheet* sheet : m_Sheets)
        copy->m_Sheets.push_back(QUARN_NEW(ShaderPropertySheet, m_Label)(m_Label, *sheet));
    for (GPUFence* fence : m_Fences)
    {
        fence->Retain();
        copy->m_Fences.push_back(fence);
    }
    return copy;
}

void CommandBuffer::Clear()
{
    m_Stream.Clear();
    for (ShaderPropertySheet* sheet : m_Sheets)
        sheet->Release();
    m_Sheets.clear();
    for (GPUFence* fence : m_Fences)
        fence->Release();
    m_Fences.clear();
}
