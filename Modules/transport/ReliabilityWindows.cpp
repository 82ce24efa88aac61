/*
 * Tracks 16-bit ids in bitmaps that slide forward, using wrapping differences so that order
 * survives the step from 65535 to 0. PacketIdWindow keeps the newest id at bit 0 and moves older
 * ones to higher bits. The two reliable windows keep their oldest ids in byte 0 and move by whole
 * bytes, and only when the bytes leaving are full. ReceivedReliableWindow::Write produces the
 * layout that SentReliableWindow merges, so both ends need the same byte count.
 */
#include "Modules/transport/ReliabilityWindows.h"

#include "Modules/transport/TransportClock.h"
#include "Modules/transport/TransportConfig.h"
#include "Modules/transport/TransportPacket.h"

#include <cstring>

namespace qnet
{
void PacketIdWindow::Start(uint16_t id)
{
    for (uint64_t& word : m_Bits)
        word = ~0ull;
    m_Newest = id;
    m_Started = true;
}

void PacketIdWindow::Shift(uint32_t count)
{
    if (count >= 512)
    {
        memset(m_Bits, 0, sizeof(m_Bits));
        return;
    }
    uint32_t words = count / 64;
    uint32_t bits = count % 64;
    // Runs from the top word down because each word is built from lower ones not yet overwritten.
    // A shift of 70 is 1 word and 6 bits: word 3 becomes word 2 << 6 joined with word 1 >> 58.
    for (int i = 7; i >= 0; --i)
    {
        int from = i - static_cast<int>(words);
        uint64_t value = 0;
        if (from >= 0)
        {
            value = m_Bits[from] << bits;
            if (bits != 0 && from >= 1)
                value |= m_Bits[from - 1] >> (64 - bits);
        }
        m_Bits[i] = value;
    }
}

PacketIdWindow::Result PacketIdWindow::Receive(uint16_t id, uint32_t& lost)
{
    lost = 0;
    if (!m_Started)
    {
        Start(id);
        return kNewer;
    }
    // Wraps with the ids: from 65534 to 1 is 3 ahead. A gap is counted in 'lost' only when it
    // leaves the map unfilled, so a late packet can still fill it.
    uint16_t ahead = static_cast<uint16_t>(id - m_Newest);
    if (ahead > 0 && ahead < 32767)
    {
        // Refused before any change, so the window stays where it was.
        if (ahead > 512)
            return kEnormousJump;
        // The ids that leave the map: the oldest 'ahead' positions.
        for (uint32_t back = 512 - ahead; back < 512; ++back)
            lost += IsSet(back) ? 0 : 1;
        Shift(ahead);
        m_Newest = id;
        Set(0);
        return kNewer;
    }
    uint16_t back = static_cast<uint16_t>(m_Newest - id);
    if (back > 511)
        return kTooOld;
    if (IsSet(back))
        return kDuplicate;
    Set(back);
    return kOlder;
}

void ReceivedReliableWindow::Reset(uint32_t acksType)
{
    // An AcksType outside 1 to 4 has no window (and never one beyond the map).
    m_ByteCount = GetAcksWindowSize(acksType) / 8;
    m_Top = static_cast<uint16_t>(8 * m_ByteCount);
    memset(m_Bytes, 0, sizeof(m_Bytes));
}

bool ReceivedReliableWindow::Accept(uint16_t id)
{
    if (m_ByteCount == 0)
        return false;
    if (IsSequenceAfter16(id, m_Top))
    {
        uint32_t beyond = static_cast<uint16_t>(id - m_Top);
        if (beyond > 8 * m_ByteCount)
            return false;
        // Rounds up to whole bytes. With 4 bytes and the top at 32, id 33 is 1 beyond and needs 1
        // byte, so ids 1 to 8 must all have arrived; the top then becomes 40.
        uint32_t advance = (beyond + 7) / 8;
        for (uint32_t j = 0; j < advance; ++j)
        {
            if (m_Bytes[j] != 0xFF)
                return false;
        }
        memmove(m_Bytes, m_Bytes + advance, m_ByteCount - advance);
        memset(m_Bytes + m_ByteCount - advance, 0, advance);
        m_Top = static_cast<uint16_t>(m_Top + 8 * advance);
    }
    uint32_t back = static_cast<uint16_t>(m_Top - id);
    if (back >= 8 * m_ByteCount)
        return false;
    // The last byte holds the newest ids, with bit 0 for the top: for 4 bytes and top 32, id 1 is
    // 31 back, which is byte 0, bit 7.
    uint8_t& byte = m_Bytes[m_ByteCount - 1 - back / 8];
    uint8_t bit = static_cast<uint8_t>(1u << (back % 8));
    if ((byte & bit) != 0)
        return false;
    byte |= bit;
    return true;
}

size_t ReceivedReliableWindow::Write(uint8_t* out) const
{
    WriteBigEndian16(out, m_Top);
    memcpy(out + 2, m_Bytes, m_ByteCount);
    return 2 + m_ByteCount;
}

void SentReliableWindow::Reset(uint32_t acksType)
{
    // An AcksType outside 1 to 4 has no window (and never one beyond the map).
    m_ByteCount = GetAcksWindowSize(acksType) / 8;
    m_Top = static_cast<uint16_t>(8 * m_ByteCount);
    m_LastId = 0;
    memset(m_Bytes, 0, sizeof(m_Bytes));
}

bool SentReliableWindow::NextId(uint16_t& id)
{
    if (m_ByteCount == 0)
        return false;
    uint16_t next = static_cast<uint16_t>(m_LastId + 1);
    // With a 32-id window ids 1 to 32 go out, then 33 waits until Advance has raised the top. A
    // refusal leaves m_LastId unchanged, so the same id is tried again.
    if (IsSequenceAfter16(next, m_Top))
        return false;
    m_LastId = next;
    id = next;
    return true;
}

bool SentReliableWindow::IsAcknowledged(uint16_t id) const
{
    uint32_t back = static_cast<uint16_t>(m_Top - id);
    // Outside the map, an id past the top is not acknowledged, while an older one is, since ids
    // leave only in fully acknowledged bytes.
    if (back >= 8 * m_ByteCount)
        return !IsSequenceAfter16(id, m_Top);
    return (m_Bytes[m_ByteCount - 1 - back / 8] >> (back % 8) & 1u) != 0;
}

void SentReliableWindow::Advance()
{
    // The byte count test keeps the memmove length from wrapping below zero; the zero byte shifted
    // in ends the loop.
    while (m_ByteCount > 0 && m_Bytes[0] == 0xFF)
    {
        memmove(m_Bytes, m_Bytes + 1, m_ByteCount - 1);
        m_Bytes[m_ByteCount - 1] = 0;
        m_Top = static_cast<uint16_t>(m_Top + 8);
    }
}
} // namespace qnet
