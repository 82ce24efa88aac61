#pragma once

#include <cstddef>
#include <cstdint>

class GpuProgramParameters;
class VKConstantBufferState;
struct GpuValueParameter;

// Writes parameter values into one constant buffer of the bound program (its shadow
// copy in the constant-buffer state) in the buffer's std140 layout. A value that
// would run past the buffer's end is cut to the elements that fit, never written
// past it. Index -1 makes every write a no-op.
class ConstantBufferValueWriter
{
public:
    ConstantBufferValueWriter(VKConstantBufferState& state, int32_t index, uint64_t fenceValue, uint32_t bufferSize)
        : m_State(state), m_Index(index), m_FenceValue(fenceValue), m_BufferSize(bufferSize)
    {
    }

    // One-column members: a single float of a float member as its 4 bytes; else each
    // element in the first 4 bytes of a 16-byte slot (16 x count - 12 bytes), the
    // float values truncated to integers for members of integer type.
    void WriteScalars(const GpuValueParameter& member, const float* values, uint32_t count);
    // count four-component vectors, 16 bytes apart, the last cut to the member's
    // columns; components truncated to integers for members of integer type.
    void WriteVectors(const GpuValueParameter& member, const float* values, uint32_t count);
    // count 64-byte matrices as they are; where the buffer ends inside the next one,
    // its whole 16-byte columns that fit.
    void WriteMatrices(const GpuValueParameter& member, const float* values, uint32_t count);

private:
    // How many elements of stride bytes, the last of lastBytes, fit from the offset.
    uint32_t Fitting(const GpuValueParameter& member, uint32_t count, uint32_t stride, uint32_t lastBytes) const;
    void Write(const GpuValueParameter& member, const void* data, size_t bytes);

    VKConstantBufferState& m_State;
    int32_t m_Index;
    uint64_t m_FenceValue;
    uint32_t m_BufferSize;
};

// Writes the constant-buffer section of a parameter value stream into the program's
// constant buffers (the state prepared for the parameters' buffer list, in that
// order): the values outside every buffer are read past, then each buffer's records
// up to its terminator. Answers the stream position of the texture records that
// follow.
const uint8_t* ApplyGpuProgramVKConstants(const GpuProgramParameters& parameters, VKConstantBufferState& state, uint64_t fenceValue,
    const uint8_t* stream);
