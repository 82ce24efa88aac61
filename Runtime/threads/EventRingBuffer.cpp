/*
 * Variable-length records pass through a byte ring governed by three offsets: Reserve moves the
 * reserve position, Commit moves the commit position over the same steps, and the read position
 * follows last. Each step is 4 plus the rounded payload length, masked to the size, so the offsets
 * meet at record starts. The consumer advances a private cursor, and ReleaseRead publishes it,
 * which gives Reserve its room back.
 */
#include "Runtime/threads/EventRingBuffer.h"

#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

void EventRingBuffer::Initialize(int32_t size)
{
    m_ReadPosition = 0;
    m_CommitPosition = 0;
    m_ReservePosition = 0;
    m_ReadCursor = 0;
    m_CommitSeen = 0;
    m_BufferStart = nullptr;
    m_BufferEnd = nullptr;
    m_Size = 0;
    // After a rejected size m_Size stays 0, so Reserve refuses even an empty payload: its 4-byte
    // record exceeds 0 - 4.
    if (size < 16 || (size & (size - 1)) != 0)
    {
        const EngineString message = FormatString("EventRingBuffer size %d is not a power of two of at least 16 bytes", size);
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        return;
    }
    m_BufferStart = static_cast<uint8_t*>(MallocWithLabel(size_t(size), 16, kMemThread, 0, "", __LINE__));
    if (m_BufferStart == nullptr)
        return;
    m_BufferEnd = m_BufferStart + size;
    m_Size = size;
}

void EventRingBuffer::Free()
{
    FreeWithLabel(m_BufferStart, kMemThread);
    m_BufferStart = nullptr;
    m_BufferEnd = nullptr;
    m_Size = 0;
}

uint32_t* EventRingBuffer::Reserve(uint32_t payloadLength)
{
    // Positions are reduced modulo the size, so a record as long as the ring would
    // look like it fits and overwrite unread ones: refuse it outright.
    const int64_t recordLength = 4 + int64_t(RoundedLength(payloadLength));
    // Lengths near the 32-bit limit are caught first because rounding would wrap: 0xFFFFFFFD + 3
    // becomes 0 and would pass as a 4-byte record.
    if (payloadLength > 0xFFFFFFF0u || recordLength > int64_t(m_Size) - 4)
    {
        const EngineString message = FormatString("EventRingBuffer cannot hold a record of %u bytes; the ring has %d bytes",
            payloadLength, m_Size);
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        return nullptr;
    }

    const int32_t mask = m_Size - 1;
    int32_t reserve = __atomic_load_n(&m_ReservePosition, __ATOMIC_ACQUIRE);
    for (;;)
    {
        const int32_t read = __atomic_load_n(&m_ReadPosition, __ATOMIC_ACQUIRE);
        const int32_t end = reserve + int32_t(recordLength);
        const int32_t next = end & mask;
        // With size 16, read 8 and reserve 12, a 4-byte payload gives end 20 and next 4, which
        // fits; an 8-byte payload gives next 8, which is refused because meeting the read position
        // would look empty.
        if (reserve < read ? end >= read : (next != end && next >= read))
            return nullptr;
        if (__atomic_compare_exchange_n(&m_ReservePosition, &reserve, next, false, __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE))
            break;
    }
    uint32_t* record = reinterpret_cast<uint32_t*>(m_BufferStart + reserve);
    *record = payloadLength;
    return record;
}

void EventRingBuffer::Commit(uint32_t* record, const void* source, uint32_t offset, uint32_t length)
{
    const int32_t mask = m_Size - 1;
    const int32_t position = int32_t(reinterpret_cast<uint8_t*>(record) - m_BufferStart);
    if (source != nullptr && length != 0)
    {
        const int32_t payload = (position + 4 + int32_t(offset)) & mask;
        // With size 16, a payload offset of 12 and a length of 8, 4 bytes go there and 4 to the
        // buffer start.
        const uint32_t first = payload + length <= uint32_t(m_Size) ? length : uint32_t(m_Size - payload);
        memcpy(m_BufferStart + payload, source, first);
        memcpy(m_BufferStart, static_cast<const uint8_t*>(source) + first, length - first);
    }

    // The step uses the stored length word, not the length argument, so a partial copy still
    // publishes the whole record.
    const int32_t next = (position + 4 + int32_t(RoundedLength(*record))) & mask;
    int32_t commit = __atomic_load_n(&m_CommitPosition, __ATOMIC_ACQUIRE);
    for (;;)
    {
        if (commit != position)
        {
            // An earlier reservation is still being written.
            Thread::Sleep(0.000001);
            commit = __atomic_load_n(&m_CommitPosition, __ATOMIC_ACQUIRE);
            continue;
        }
        if (__atomic_compare_exchange_n(&m_CommitPosition, &commit, next, false, __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE))
            return;
    }
}

bool EventRingBuffer::PeekNextLength(uint32_t& payloadLength) const
{
    const int32_t read = m_ReadCursor;
    if (read == m_CommitSeen)
    {
        // This acquire load pairs with the swap in Commit, so the length word and payload written
        // before that swap can be read.
        m_CommitSeen = __atomic_load_n(&m_CommitPosition, __ATOMIC_ACQUIRE);
        if (read == m_CommitSeen)
            return false;
    }
    payloadLength = *reinterpret_cast<const uint32_t*>(m_BufferStart + read);
    return true;
}

bool EventRingBuffer::Read(void* destination, uint32_t destinationSize, uint32_t* payloadLength)
{
    const bool read = ReadHeld(destination, destinationSize, payloadLength);
    // Runs even when ReadHeld fails, so records held earlier are freed although this one stays.
    ReleaseRead();
    return read;
}

bool EventRingBuffer::ReadHeld(void* destination, uint32_t destinationSize, uint32_t* payloadLength)
{
    uint32_t length;
    if (!PeekNextLength(length))
        return false;
    if (payloadLength != nullptr)
        *payloadLength = length;
    if (destinationSize < length)
    {
        const EngineString message = FormatString("EventRingBuffer record of %u bytes does not fit the destination of %u bytes",
            length, destinationSize);
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        return false;
    }

    const int32_t read = m_ReadCursor;
    const uint32_t rounded = RoundedLength(length);
    // For a 5-byte payload, rounded to 8, a destination of 6 receives 6 bytes and one of 10
    // receives 8.
    const uint32_t copied = rounded < destinationSize ? rounded : destinationSize;
    const int32_t payload = (read + 4) & (m_Size - 1);
    const uint32_t first = payload + copied <= uint32_t(m_Size) ? copied : uint32_t(m_Size - payload);
    if (copied != 0)
    {
        memcpy(destination, m_BufferStart + payload, first);
        memcpy(static_cast<uint8_t*>(destination) + first, m_BufferStart, copied - first);
    }
    m_ReadCursor = (read + 4 + int32_t(rounded)) & (m_Size - 1);
    return true;
}

void EventRingBuffer::ReleaseRead()
{
    // Only the consumer moves this position while the ring is in use, so a relaxed look is enough;
    // the release store keeps producers from reusing room before the copies out of it are done.
    if (__atomic_load_n(&m_ReadPosition, __ATOMIC_RELAXED) != m_ReadCursor)
        __atomic_store_n(&m_ReadPosition, m_ReadCursor, __ATOMIC_RELEASE);
}
