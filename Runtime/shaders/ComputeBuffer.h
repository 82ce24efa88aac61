#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstddef>
#include <cstdint>

// A GPU buffer of `count` elements of `stride` bytes that compute kernels read and
// write (bound by its compute buffer id), that scripts fill and read back, and whose
// hidden counter (type bits 2 and 4) can be set and copied into another buffer. A
// plain native object: no instance id, never stored. The device owns the memory;
// without compute support, or for a size the device cannot describe, the buffer has
// no device resource and every operation does nothing. Main thread.
class ComputeBuffer
{
public:
    // Type bits: 1 raw (device flag 8), 2 append (0x10), 4 counter (0x20), 256
    // indirect arguments (0x40); neither 1 nor 256 adds the structured flag 4.
    // The buffer joins the front of the list of all compute buffers, whatever its size.
    ComputeBuffer(uint64_t count, uint64_t stride, uint32_t type);
    ~ComputeBuffer() { Release(); }
    ComputeBuffer(const ComputeBuffer&) = delete;
    ComputeBuffer& operator=(const ComputeBuffer&) = delete;

    // The device flags of a type.
    static uint32_t DeviceFlagsForType(uint32_t type);

    // Gives the device resource back and leaves the list of all compute buffers;
    // twice does nothing the second time.
    void Release();

    // A link of the list of all compute buffers; the list's head has no owner.
    struct ListNode
    {
        ListNode* previous;
        ListNode* next;
        ComputeBuffer* owner;
    };
    // The list's head: its next link is the newest buffer still unreleased, and the
    // walk ends back at the head. Main thread.
    static const ListNode& GetAllBuffers();

    // Copy between memory and the buffer: nothing for null data, 0 bytes, no device
    // resource, an offset at or past the end, stride 0 or an offset that is not a
    // multiple of the stride; a request past the end is cut to whole elements.
    void SetData(const void* data, uint64_t byteCount, uint64_t dstOffset);
    void GetData(void* data, uint64_t byteCount, uint64_t srcOffset);

    // The script forms: `count` elements of `elementSize` bytes from (into) a managed
    // array of `arrayLength` elements at `managedStart`, at buffer element
    // `bufferStart`. Negative numbers or a range past the array copy nothing.
    void SetDataFromArray(const void* array, uint64_t arrayLength, uint64_t elementSize, int32_t managedStart, int32_t bufferStart,
        int32_t count);
    void GetDataIntoArray(void* array, uint64_t arrayLength, uint64_t elementSize, int32_t managedStart, int32_t bufferStart,
        int32_t count);

    // Only for buffers with a counter (type bits 2 or 4).
    void SetCounterValue(uint32_t value);
    // Copies the source's counter into the destination at dstOffsetBytes (warns when
    // that is not a multiple of 4, and copies anyway).
    static void CopyCount(ComputeBuffer* source, ComputeBuffer* destination, uint32_t dstOffsetBytes);

    void* GetNativeBufferPtr();

    uint64_t GetCount() const { return m_Count; }
    uint64_t GetStride() const { return m_Stride; }
    uint32_t GetType() const { return m_Type; }
    GfxBuffer* GetDeviceBuffer() const { return m_Buffer; }
    // The id kernels bind it by; 0 without a device resource.
    ComputeBufferID GetBufferID() const { return m_Buffer != nullptr ? ComputeBufferID(m_Buffer->GetDesc().computeBufferID) : 0; }

private:
    bool HasCounter() const { return (m_Type & 6u) != 0; }
    // The byte count to copy at offset (0: nothing).
    uint64_t ClampRange(const void* data, uint64_t byteCount, uint64_t offset) const;

    uint64_t m_Count = 0;
    uint64_t m_Stride = 0;
    uint32_t m_Type = 0;
    GfxBuffer* m_Buffer = nullptr;
    ListNode m_ListNode = {nullptr, nullptr, this};
};
