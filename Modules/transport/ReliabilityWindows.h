#pragma once

#include <cstddef>
#include <cstdint>

// The windows behind a connection's reliability (current protocol variant): the map
// of received packet ids, the receive window of reliable container ids and the send
// side's record of which ids the peer acknowledged. Used only by the worker that
// serves the connection.
namespace qnet
{
// The 512 packet ids up to the newest received one.
class PacketIdWindow
{
public:
    enum Result
    {
        kNewer, // counted, 'lost' tells how many ids were skipped
        kOlder, // an older id seen for the first time
        kDuplicate,
        kTooOld, // beyond the map: neither a duplicate nor counted
        kEnormousJump, // more than 512 ids ahead
    };

    // Starts at 'id' with every bit set, so that nothing before it counts as lost.
    void Start(uint16_t id);
    bool IsStarted() const { return m_Started; }
    Result Receive(uint16_t id, uint32_t& lost);
    uint16_t Newest() const { return m_Newest; }

private:
    bool IsSet(uint32_t back) const { return (m_Bits[back / 64] >> (back % 64) & 1u) != 0; }
    void Set(uint32_t back) { m_Bits[back / 64] |= 1ull << (back % 64); }
    void Shift(uint32_t count);

    uint64_t m_Bits[8] = {};
    uint16_t m_Newest = 0;
    bool m_Started = false;
};

// The window of reliable container ids received: 8 x 'byteCount' ids ending at the
// top, which starts at 32 x AcksType and moves in whole bytes.
class ReceivedReliableWindow
{
public:
    void Reset(uint32_t acksType);
    // True when the id is accepted; a duplicate or an id outside the window is not.
    bool Accept(uint16_t id);
    uint16_t Top() const { return m_Top; }
    uint32_t ByteCount() const { return m_ByteCount; }
    // The acknowledgement section: the top big-endian, then the bytes oldest first.
    size_t Write(uint8_t* out) const;

private:
    uint8_t m_Bytes[16] = {};
    uint32_t m_ByteCount = 0;
    uint16_t m_Top = 0;
};

// Which of the ids sent the peer acknowledged, and which new id may be sent.
class SentReliableWindow
{
public:
    void Reset(uint32_t acksType);
    // Takes the next id into 'id'; false when the window is full (the oldest
    // unacknowledged id would leave it). Ids run on modulo 65536: 0 follows 65535 and
    // is sent like any other, since the peer's receive window waits for every id.
    bool NextId(uint16_t& id);
    // Merges a received acknowledgement section (the top and 'ByteCount' bytes);
    // calls 'released' for each id newly acknowledged. False for a top beyond the
    // local one (ids acknowledged that were never sent).
    template<typename Release>
    bool Acknowledge(uint16_t incomingTop, const uint8_t* bytes, Release released);
    uint16_t Top() const { return m_Top; }
    uint32_t ByteCount() const { return m_ByteCount; }
    bool IsAcknowledged(uint16_t id) const;

private:
    void Advance();

    uint8_t m_Bytes[16] = {};
    uint32_t m_ByteCount = 0;
    uint16_t m_Top = 0;
    uint16_t m_LastId = 0;
};

template<typename Release>
bool SentReliableWindow::Acknowledge(uint16_t incomingTop, const uint8_t* bytes, Release released)
{
    uint16_t ahead = static_cast<uint16_t>(incomingTop - m_Top);
    if (ahead != 0 && ahead < 0x8000)
        return false;
    uint32_t shift = static_cast<uint16_t>(m_Top - incomingTop) / 8;
    for (uint32_t j = 0; j + shift < m_ByteCount; ++j)
    {
        uint8_t fresh = static_cast<uint8_t>(bytes[j + shift] & ~m_Bytes[j]);
        if (fresh == 0)
            continue;
        m_Bytes[j] |= fresh;
        uint16_t byteTop = static_cast<uint16_t>(m_Top - 8 * (m_ByteCount - 1 - j));
        for (uint32_t k = 0; k < 8; ++k)
        {
            if ((fresh >> k & 1u) != 0)
                released(static_cast<uint16_t>(byteTop - k));
        }
    }
    Advance();
    return true;
}
} // namespace qnet
