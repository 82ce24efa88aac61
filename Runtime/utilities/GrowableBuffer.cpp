#include "Runtime/utilities/GrowableBuffer.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>

GrowableBuffer::GrowableBuffer(MemoryLabel label, size_t initialCapacity, size_t growthStep)
    : m_Label(label)
    , m_GrowthStep(growthStep)
{
    m_Data = static_cast<uint8_t*>(MallocWithLabel(initialCapacity, kAlignment, m_Label, 0, __FILE__, __LINE__));
    m_Capacity = m_Data != nullptr ? initialCapacity : 0;
    m_Reserved = m_Capacity;
}

GrowableBuffer::GrowableBuffer(const GrowableBuffer& other)
    : m_Label(other.m_Label)
    , m_GrowthStep(other.m_GrowthStep)
{
    CopyFrom(other);
}

GrowableBuffer::~GrowableBuffer()
{
    if (m_Data != nullptr)
        FreeWithLabel(m_Data, m_Label);
}

void GrowableBuffer::CopyFrom(const GrowableBuffer& other)
{
    if (&other == this)
        return;
    if (m_Data != nullptr)
        FreeWithLabel(m_Data, m_Label);
    m_Label = other.m_Label;
    m_GrowthStep = other.m_GrowthStep;
    m_Data = static_cast<uint8_t*>(MallocWithLabel(other.m_Capacity, kAlignment, m_Label, 0, __FILE__, __LINE__));
    m_Capacity = m_Data != nullptr ? other.m_Capacity : 0;
    m_Reserved = m_Capacity;
    m_Used = m_Data != nullptr ? other.m_Used : 0;
    if (m_Used != 0)
        std::memcpy(m_Data, other.m_Data, m_Used);
}

void GrowableBuffer::Grow(size_t from, size_t to)
{
    const size_t capacity = m_Capacity + std::max(m_GrowthStep, to > from ? to - from : 0);
    if (capacity > m_Reserved)
    {
        // The storage runs ahead of the capacity by an eighth, so a long recording is
        // not copied once per step (quadratic in its length) while holding at most an
        // eighth more than its capacity.
        const size_t reserve = std::max(capacity, m_Reserved + m_Reserved / 8);
        void* data = ReallocWithLabel(m_Data, reserve, kAlignment, m_Label, 0, __FILE__, __LINE__);
        if (data == nullptr)
            return;
        m_Data = static_cast<uint8_t*>(data);
        m_Reserved = reserve;
    }
    m_Capacity = capacity;
}

void* GrowableBuffer::Append(size_t size, size_t alignment)
{
    const size_t mask = alignment > 1 ? alignment - 1 : 0;
    const size_t position = (m_Used + mask) & ~mask;
    const size_t end = position + ((size + mask) & ~mask);
    // A write past the old capacity by more than one growth covers (only when the
    // alignment gap exceeds the step) grows again until it fits.
    while (m_Capacity < end)
    {
        const size_t before = m_Capacity;
        Grow(position, end);
        if (m_Capacity == before)
            return nullptr;
    }
    m_Used = end;
    return m_Data + position;
}
