/*
 * Reads a packed stream of parameter records and writes their values into the constant buffers of
 * the bound program. ApplyGpuProgramVKConstants walks the stream once, front to back, finds each
 * record's member by its index and hands the floats to a ConstantBufferValueWriter made for that
 * buffer. The writer cuts the count to what fits, lays the values out and passes them to the
 * shared VKConstantBufferState. How far the stream advances does not depend on what was written,
 * so a cut or unknown value never shifts the records after it.
 */
#include "Runtime/GfxDevice/vulkan/VKProgramParameters.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/VKConstantBufferState.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstring>

namespace
{
// Values assembled for the 16-byte stride or an integer conversion: on the stack
// when small, else in temporary memory.
class StagingBuffer
{
public:
    explicit StagingBuffer(size_t bytes)
    {
        // The local array holds up to 125 scalars at the 16-byte stride (16 x 125 - 12 = 1988
        // bytes); 126 need 2004 and go to temporary memory. m_Data may point into the object
        // itself, so a copy of a StagingBuffer would still point at its source.
        if (bytes <= sizeof(m_Local))
        {
            m_Data = m_Local;
        }
        else
        {
            m_Heap.resize_initialized(bytes, uint8_t(0));
            m_Data = m_Heap.data();
        }
        // The gaps between the 16-byte slots are written to the buffer too, so they must hold
        // zeros and not leftover stack bytes.
        memset(m_Data, 0, bytes);
    }
    uint8_t* Get() { return m_Data; }

private:
    alignas(16) uint8_t m_Local[2000];
    dynamic_array<uint8_t> m_Heap{kMemTempAlloc};
    uint8_t* m_Data;
};

bool IsFloat(const GpuValueParameter& member)
{
    return member.type == 0;
}

// The bytes one element takes in the stream.
size_t StreamElementBytes(const GpuValueParameter* member)
{
    // A record whose index names no member still has to be stepped over; its elements are taken as
    // 16 bytes.
    if (member == nullptr)
        return 16;
    // Tested before the column count, so a matrix takes 64 bytes whatever its columnCount says.
    if ((member->flags & 1) != 0)
        return 64;
    return member->columnCount == 1 ? 4 : 16;
}
} // namespace

uint32_t ConstantBufferValueWriter::Fitting(const GpuValueParameter& member, uint32_t count, uint32_t stride, uint32_t lastBytes) const
{
    // The sign is tested before the cast, and an offset at or past the end stops here, so the
    // subtraction below cannot wrap.
    if (member.index < 0 || uint32_t(member.index) >= m_BufferSize || count == 0)
        return 0;
    const uint32_t room = m_BufferSize - uint32_t(member.index);
    if (lastBytes > room)
        return 0;
    // Only the last element may be shorter than the stride, so it is taken off first. In a 64-byte
    // buffer at offset 16 with stride 16 and lastBytes 4, room is 48 and (48 - 4) / 16 + 1 = 3
    // elements fit, at 16, 32 and 48.
    const uint32_t fit = (room - lastBytes) / stride + 1;
    return count < fit ? count : fit;
}

void ConstantBufferValueWriter::Write(const GpuValueParameter& member, const void* data, size_t bytes)
{
    // WriteMatrices comes here with 0 bytes when not even one column fits.
    if (bytes != 0)
        m_State.Write(m_FenceValue, m_Index, data, bytes, size_t(member.index), false);
}

void ConstantBufferValueWriter::WriteScalars(const GpuValueParameter& member, const float* values, uint32_t count)
{
    if (m_Index < 0)
        return;
    const uint32_t n = Fitting(member, count, 16, 4);
    if (n == 0)
        return;
    // One float needs neither padding nor conversion and goes straight from the caller's memory.
    // One integer still takes the staging path, as 4 bytes.
    if (n == 1 && IsFloat(member))
    {
        Write(member, values, 4);
        return;
    }
    // The last slot ends after its value: three scalars take 36 bytes, at 0, 16 and 32, and the 12
    // bytes after the last one stay untouched.
    const size_t bytes = 16 * size_t(n) - 12;
    StagingBuffer staging(bytes);
    for (uint32_t i = 0; i < n; ++i)
    {
        uint8_t* slot = staging.Get() + 16 * size_t(i);
        if (IsFloat(member))
        {
            memcpy(slot, &values[i], 4);
        }
        else
        {
            const int32_t value = int32_t(values[i]);
            memcpy(slot, &value, 4);
        }
    }
    Write(member, staging.Get(), bytes);
}

void ConstantBufferValueWriter::WriteVectors(const GpuValueParameter& member, const float* values, uint32_t count)
{
    if (m_Index < 0)
        return;
    // A column count outside 1 to 4 is treated as 4.
    const uint32_t columns = member.columnCount >= 1 && member.columnCount <= 4 ? member.columnCount : 4;
    const uint32_t n = Fitting(member, count, 16, 4 * columns);
    if (n == 0)
        return;
    // Full 16-byte vectors except the last: two three-column vectors give (3 + 8 - 4) * 4 = 28
    // bytes, that is 16 + 12.
    const size_t bytes = (size_t(columns) + 4 * size_t(n) - 4) * 4;
    // The source already has the 16-byte spacing of the buffer, so floats need no staging. The
    // unused components of every vector but the last are copied along.
    if (IsFloat(member))
    {
        Write(member, values, bytes);
        return;
    }
    StagingBuffer staging(bytes);
    for (size_t i = 0; i < bytes / 4; ++i)
    {
        const int32_t value = int32_t(values[i]);
        memcpy(staging.Get() + 4 * i, &value, 4);
    }
    Write(member, staging.Get(), bytes);
}

// The member's type is not looked at: matrix values are copied as floats, with no integer
// conversion.
void ConstantBufferValueWriter::WriteMatrices(const GpuValueParameter& member, const float* values, uint32_t count)
{
    if (m_Index < 0)
        return;
    const uint32_t n = Fitting(member, count, 64, 64);
    size_t bytes = 64 * size_t(n);
    // A matrix smaller than 64 bytes in the layout (a 2 x 2 or 3 x 3 one, 16 bytes a
    // column) may end the buffer: the whole columns that still fit are written.
    if (n < count && member.index >= 0 && uint32_t(member.index) + bytes < m_BufferSize)
    {
        // Less than one whole matrix is left here. With a 112-byte buffer and one matrix at offset
        // 64, n is 0 and room is 48, so three columns (48 bytes) are written.
        const size_t room = m_BufferSize - uint32_t(member.index) - bytes;
        bytes += room / 16 * 16;
    }
    Write(member, values, bytes);
}

const uint8_t* ApplyGpuProgramVKConstants(const GpuProgramParameters& parameters, VKConstantBufferState& state, uint64_t fenceValue,
    const uint8_t* stream)
{
    if (stream == nullptr)
        return nullptr;
    // Values outside every constant buffer have no place on this device.
    for (;;)
    {
        // Each record starts with a 16-bit index and a 16-bit count, copied out because they may
        // be unaligned. The terminator has both fields too, so its four bytes are consumed before
        // the loop ends.
        int16_t index;
        uint16_t count;
        memcpy(&index, stream, 2);
        memcpy(&count, stream + 2, 2);
        stream += 4;
        if (index == -1)
            break;
        const GpuValueParameter* member =
            index >= 0 && size_t(index) < parameters.valueParams.size() ? &parameters.valueParams[size_t(index)] : nullptr;
        stream += StreamElementBytes(member) * count;
    }
    for (size_t k = 0; k < parameters.constantBuffers.size(); ++k)
    {
        const GpuConstantBuffer& buffer = parameters.constantBuffers[k];
        // A negative size becomes 0: nothing fits then, and the buffer's records are only stepped
        // over.
        ConstantBufferValueWriter writer(state, int32_t(k), fenceValue, uint32_t(buffer.size > 0 ? buffer.size : 0));
        for (;;)
        {
            int16_t index;
            uint16_t count;
            memcpy(&index, stream, 2);
            memcpy(&count, stream + 2, 2);
            stream += 4;
            if (index == -1)
                break;
            const GpuValueParameter* member =
                index >= 0 && size_t(index) < buffer.values.size() ? &buffer.values[size_t(index)] : nullptr;
            const size_t elementBytes = StreamElementBytes(member);
            if (member != nullptr)
            {
                // The stream's floats may sit at any byte position.
                const uint8_t* values = stream;
                // A few matrices' worth is copied on the stack; longer arrays on the heap.
                alignas(16) float local[64];
                dynamic_array<float> aligned(kMemTempAlloc);
                if (reinterpret_cast<uintptr_t>(values) % alignof(float) != 0)
                {
                    float* copy = local;
                    // The local array takes 256 bytes: 4 matrices, 16 vectors or 64 scalars.
                    if (elementBytes * count > sizeof(local))
                    {
                        aligned.resize_uninitialized(elementBytes * count / 4);
                        copy = aligned.data();
                    }
                    memcpy(copy, values, elementBytes * count);
                    values = reinterpret_cast<const uint8_t*>(copy);
                }
                const float* floats = reinterpret_cast<const float*>(values);
                if ((member->flags & 1) != 0)
                    writer.WriteMatrices(*member, floats, count);
                else if (member->columnCount == 1)
                    writer.WriteScalars(*member, floats, count);
                else
                    writer.WriteVectors(*member, floats, count);
            }
            // Steps from the untouched stream pointer, since values may point at the aligned copy
            // by now.
            stream += elementBytes * count;
        }
    }
    return stream;
}
