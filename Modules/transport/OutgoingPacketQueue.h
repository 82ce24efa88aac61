#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class AtomicQueue;
struct AtomicNode;

namespace networking
{
class UdpSocket;
}

// The packets a host's protocol engine has built, waiting for the reactor to send
// them: workers (and the reactor itself, answering what it reads) append, only the
// reactor takes them off and calls sendto, in order, in one batch per step.
//
// Three lock-free queues: the outgoing packets, prepared nodes each carrying a
// packet buffer made in advance (one per packet the queue may hold), and spare
// nodes without a buffer. A sent packet's buffer goes back to the prepared nodes,
// so a warm queue allocates nothing.
namespace qnet
{
struct OutgoingPacket
{
    dynamic_array<uint8_t> bytes{kMemQnet};
    uint8_t address[128] = {};
    uint32_t addressLength = 0;
};

// Called when a packet is queued and no flush has been asked for since the last
// one: the owner wakes the thread that flushes.
typedef void (*OutgoingReadyCallback)(void* context);

class OutgoingPacketQueue
{
public:
    // 'capacity' packets may wait at most (0: no limit, and no buffer made in
    // advance); each buffer holds 'bufferSize' bytes.
    OutgoingPacketQueue(uint32_t capacity, size_t bufferSize, OutgoingReadyCallback ready, void* context);
    ~OutgoingPacketQueue();
    OutgoingPacketQueue(const OutgoingPacketQueue&) = delete;
    OutgoingPacketQueue& operator=(const OutgoingPacketQueue&) = delete;

    // Copies the datagram into a queued packet; false, and nothing queued, when the
    // queue already holds 'capacity' packets.
    bool QueuePacketForSending(const uint8_t* data, size_t length, const uint8_t* address, uint32_t addressLength);
    // Sends every queued packet in order on the socket (with a null socket they are
    // released unsent); their number. One thread flushes at a time.
    uint32_t Flush(networking::UdpSocket* socket);

    // -1 without a limit.
    int32_t GetCapacity() const { return m_Capacity == 0 ? -1 : static_cast<int32_t>(m_Capacity); }
    uint32_t GetCount() const { return m_Count.load(std::memory_order_relaxed); }
    uint32_t GetPreparedCount() const { return m_Prepared.load(std::memory_order_relaxed); }

private:
    AtomicNode* NewNode();
    OutgoingPacket* NewPacket();
    void Recycle(AtomicNode* node, OutgoingPacket* packet);

    uint32_t m_Capacity;
    size_t m_BufferSize;
    OutgoingReadyCallback m_Ready;
    void* m_ReadyContext;
    AtomicQueue* m_Outgoing;
    AtomicQueue* m_PreparedNodes;
    AtomicQueue* m_SpareNodes;
    // Packets queued or being queued (a slot is taken before the node is appended).
    std::atomic<uint32_t> m_Count{0};
    std::atomic<uint32_t> m_Prepared{0};
    // Set by the first packet queued after a flush began; the flush clears it.
    std::atomic<bool> m_FlushRequested{false};
};
} // namespace qnet
