/*
 * Creates compute buffers on the graphics device and moves data between them and memory. The
 * constructor links each object into a circular list, checks its size and asks the device for a
 * buffer; Release undoes both. The array functions turn element ranges into byte ranges and pass
 * them to SetData and GetData, where ClampRange cuts them to whole strides. Without a buffer ID,
 * transfers and counter calls do nothing.
 */
#include "Runtime/shaders/ComputeBuffer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/threads/Log.h"

#include <limits>

namespace
{
constexpr uint32_t kComputeSupportCap = 0x4000;

// The head points at itself when the list is empty, so linking and unlinking never have to test
// for a null neighbour.
ComputeBuffer::ListNode s_AllComputeBuffers = {&s_AllComputeBuffers, &s_AllComputeBuffers, nullptr};

bool ComputeBufferDeviceHasCompute()
{
    return (GetGraphicsCaps().shaderCaps & kComputeSupportCap) != 0;
}

// The byte range of `count` elements at `start` of an array of `length` elements:
// false for negative numbers, a product that overflows or a range past the array.
bool ManagedRange(uint64_t length, uint64_t elementSize, int32_t start, int32_t count, uint64_t& outOffset, uint64_t& outBytes)
{
    // Subtracting start is valid only because start <= length was tested first. With length 10 and
    // start 8, a count of 3 is refused since 2 remain; start 10 with count 0 passes and gives zero
    // bytes.
    if (start < 0 || count < 0 || uint64_t(start) > length || uint64_t(count) > length - uint64_t(start))
        return false;
    // count <= length, and the array exists in memory, so these products fit.
    outOffset = uint64_t(start) * elementSize;
    outBytes = uint64_t(count) * elementSize;
    return true;
}
} // namespace

// Translates type bits one by one into device flags. Type 0 gives 4, type 2 gives 0x14, and type 5
// gives 0x28.
uint32_t ComputeBuffer::DeviceFlagsForType(uint32_t type)
{
    uint32_t flags = 0;
    if ((type & 1u) != 0)
        flags |= 8u;
    if ((type & 2u) != 0)
        flags |= 0x10u;
    if ((type & 4u) != 0)
        flags |= 0x20u;
    if ((type & 256u) != 0)
        flags |= 0x40u;
    // 257 is 1 | 256, so flag 4 is added only when neither of those bits is set.
    if ((type & 257u) == 0)
        flags |= 4u;
    return flags;
}

const ComputeBuffer::ListNode& ComputeBuffer::GetAllBuffers() { return s_AllComputeBuffers; }

// The object enters the list before any check, directly behind the head, so even one that gets no
// device buffer is listed until Release.
ComputeBuffer::ComputeBuffer(uint64_t count, uint64_t stride, uint32_t type) : m_Count(count), m_Stride(stride), m_Type(type)
{
    ListNode* head = &s_AllComputeBuffers;
    m_ListNode.previous = head;
    m_ListNode.next = head->next;
    head->next->previous = &m_ListNode;
    head->next = &m_ListNode;
    // A script's negative count or stride arrives widened with its sign; the device
    // describes a buffer's size in 32 bits.
    constexpr uint64_t kSignBit = uint64_t(1) << 63;
    const bool negative = (count & kSignBit) != 0 || (stride & kSignBit) != 0;
    // Dividing avoids overflow in the product, and testing stride first avoids a division by zero.
    // With stride 16 the largest count is 268435455, or 4294967280 bytes; one more is refused.
    if (negative || (stride != 0 && count > std::numeric_limits<uint32_t>::max() / stride))
    {
        LogMessage("ComputeBuffer: count and stride must not be negative, and count * stride must fit in 4 GB", 0, "", 0, 1);
        m_Count = 0;
        m_Stride = 0;
        return;
    }
    if (!ComputeBufferDeviceHasCompute())
        return;
    GfxDevice* real = GetRealGfxDeviceUnchecked();
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    GfxBufferDesc desc;
    // The check above guarantees that the product fits, so this cast loses nothing.
    desc.size = uint32_t(count * stride);
    desc.target = int32_t(DeviceFlagsForType(type));
    desc.usage = 0;
    desc.stride = uint32_t(stride);
    // The ID comes from the real device when there is one, while the buffer itself is created
    // through the current device.
    desc.computeBufferID = uint32_t((real != nullptr ? real : device)->CreateComputeBufferID());
    m_Buffer = device->CreateBuffer(desc, nullptr);
}

// A second call does nothing: the cleared links skip the unlinking, and the null m_Buffer returns
// early.
void ComputeBuffer::Release()
{
    if (m_ListNode.next != nullptr)
    {
        // The neighbours are joined first, while this node's own links still lead to them.
        m_ListNode.previous->next = m_ListNode.next;
        m_ListNode.next->previous = m_ListNode.previous;
        m_ListNode.previous = nullptr;
        m_ListNode.next = nullptr;
    }
    if (m_Buffer == nullptr)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteBuffer(m_Buffer);
    m_Buffer = nullptr;
}

// Returns how many bytes may be transferred, 0 for none. With stride 16 and count 4 the size is
// 64: 40 bytes at offset 16 become 32, 40 bytes at offset 48 become 16, and offset 8 gives 0
// because it is not on a stride.
uint64_t ComputeBuffer::ClampRange(const void* data, uint64_t byteCount, uint64_t offset) const
{
    if (data == nullptr || byteCount == 0 || GetBufferID() == 0)
        return 0;
    const uint64_t size = m_Stride * m_Count;
    // The order matters: offset < size keeps the subtraction below from wrapping, and a zero
    // stride is caught before the modulo.
    if (offset >= size || m_Stride == 0 || offset % m_Stride != 0)
        return 0;
    const uint64_t room = size - offset;
    const uint64_t n = byteCount < room ? byteCount : room;
    return n - n % m_Stride;
}

void ComputeBuffer::SetData(const void* data, uint64_t byteCount, uint64_t dstOffset)
{
    const uint64_t n = ClampRange(data, byteCount, dstOffset);
    if (n != 0)
        GetGfxDevice()->SetComputeBufferData(GetBufferID(), data, size_t(n), size_t(dstOffset));
}

void ComputeBuffer::GetData(void* data, uint64_t byteCount, uint64_t srcOffset)
{
    const uint64_t n = ClampRange(data, byteCount, srcOffset);
    if (n != 0)
        GetGfxDevice()->GetComputeBufferData(GetBufferID(), data, size_t(n), size_t(srcOffset));
}

// An array range that does not fit is refused whole, whereas the buffer side is only shortened by
// ClampRange. bufferStart counts elements, not strides: with 4-byte elements and stride 16,
// bufferStart 4 is byte 16 and is accepted, but 3 is byte 12 and transfers nothing.
void ComputeBuffer::SetDataFromArray(const void* array, uint64_t arrayLength, uint64_t elementSize, int32_t managedStart,
    int32_t bufferStart, int32_t count)
{
    uint64_t offset = 0, bytes = 0;
    if (array == nullptr || bufferStart < 0 || !ManagedRange(arrayLength, elementSize, managedStart, count, offset, bytes))
        return;
    SetData(static_cast<const uint8_t*>(array) + offset, bytes, uint64_t(bufferStart) * elementSize);
}

void ComputeBuffer::GetDataIntoArray(void* array, uint64_t arrayLength, uint64_t elementSize, int32_t managedStart,
    int32_t bufferStart, int32_t count)
{
    uint64_t offset = 0, bytes = 0;
    // The range is checked before the pointer moves, since here the device writes into the array
    // and must not pass its end.
    if (array == nullptr || bufferStart < 0 || !ManagedRange(arrayLength, elementSize, managedStart, count, offset, bytes))
        return;
    GetData(static_cast<uint8_t*>(array) + offset, bytes, uint64_t(bufferStart) * elementSize);
}

void ComputeBuffer::SetCounterValue(uint32_t value)
{
    if (GetBufferID() != 0 && HasCounter())
        GetGfxDevice()->SetComputeBufferCounterValue(GetBufferID(), value);
}

void ComputeBuffer::CopyCount(ComputeBuffer* source, ComputeBuffer* destination, uint32_t dstOffsetBytes)
{
    if (source == nullptr || destination == nullptr || source->GetBufferID() == 0 || destination->GetBufferID() == 0)
        return;
    if (dstOffsetBytes % 4 != 0)
        LogMessage("dstOffsetBytes must be a multiple of 4", 0, "", 0, 512);
    // Only the source needs a counter; without one the destination keeps its contents.
    if (source->HasCounter())
        GetGfxDevice()->CopyComputeBufferCount(source->GetBufferID(), destination->GetBufferID(), dstOffsetBytes);
}

void* ComputeBuffer::GetNativeBufferPtr()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device->GetNativeBufferPointer(m_Buffer) : nullptr;
}
