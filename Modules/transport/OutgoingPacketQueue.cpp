#include "Modules/transport/OutgoingPacketQueue.h"

#include "Modules/networking/Socket.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/AtomicQueue.h"

#include <sys/socket.h>
#include <cerrno>
#include <cstring>

namespace qnet
{
OutgoingPacketQueue::OutgoingPacketQueue(uint32_t capacity, size_t bufferSize, OutgoingReadyCallback ready,
    void* context)
    : m_Capacity(capacity)
    , m_BufferSize(bufferSize)
    , m_Ready(ready)
    , m_ReadyContext(context)
    , m_Outgoing(CreateAtomicQueue(kMemQnet))
    , m_PreparedNodes(CreateAtomicQueue(kMemQnet))
    , m_SpareNodes(CreateAtomicQueue(kMemQnet))
{
    for (uint32_t i = 0; i < capacity; ++i)
    {
        AtomicNode* node = NewNode();
        node->SetPointer(0, NewPacket());
        m_PreparedNodes->Enqueue(node);
    }
    m_Prepared.store(capacity, std::memory_order_relaxed);
}

OutgoingPacketQueue::~OutgoingPacketQueue()
{
    // Packets still waiting are released unsent, then every buffer and node is freed.
    m_FlushRequested.store(true, std::memory_order_relaxed);
    Flush(nullptr);
    while (AtomicNode* node = m_PreparedNodes->Dequeue())
    {
        QuarnDelete(static_cast<OutgoingPacket*>(node->GetPointer(0)), kMemQnet);
        FreeWithLabel(node, kMemQnet);
    }
    while (AtomicNode* node = m_SpareNodes->Dequeue())
        FreeWithLabel(node, kMemQnet);
    DestroyAtomicQueue(m_Outgoing, kMemQnet);
    DestroyAtomicQueue(m_PreparedNodes, kMemQnet);
    DestroyAtomicQueue(m_SpareNodes, kMemQnet);
}

AtomicNode* OutgoingPacketQueue::NewNode()
{
    AtomicNode* node = static_cast<AtomicNode*>(MallocWithLabel(sizeof(AtomicNode), 16, kMemQnet, 0, "", __LINE__));
    node->SetNext(nullptr);
    node->SetPointer(0, nullptr);
    return node;
}

OutgoingPacket* OutgoingPacketQueue::NewPacket()
{
    OutgoingPacket* packet = QUARN_NEW(OutgoingPacket, kMemQnet)();
    packet->bytes.reserve(m_BufferSize);
    return packet;
}

bool OutgoingPacketQueue::QueuePacketForSending(const uint8_t* data, size_t length, const uint8_t* address, uint32_t addressLength)
{
    // The slot is taken before the node is appended, so the count never falls below
    // what waits and two producers cannot both take the last slot.
    uint32_t count = m_Count.load(std::memory_order_relaxed);
    do
    {
        if (m_Capacity != 0 && count + 1 > m_Capacity)
            return false;
    } while (!m_Count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed));

    OutgoingPacket* packet = nullptr;
    AtomicNode* node = m_PreparedNodes->Dequeue();
    if (node != nullptr)
    {
        m_Prepared.fetch_sub(1, std::memory_order_relaxed);
        packet = static_cast<OutgoingPacket*>(node->GetPointer(0));
    }
    else
    {
        node = m_SpareNodes->Dequeue();
        if (node == nullptr)
            node = NewNode();
        packet = NewPacket();
        node->SetPointer(0, packet);
    }
    packet->bytes.assign(data, data + length);
    if (addressLength > sizeof(packet->address))
        addressLength = sizeof(packet->address);
    memcpy(packet->address, address, addressLength);
    packet->addressLength = addressLength;
    m_Outgoing->Enqueue(node);
    // The flush clears the request with an exchange that reads this one, so either it
    // sees the packet or the next packet's request wakes the owner again.
    if (!m_FlushRequested.exchange(true, std::memory_order_acq_rel) && m_Ready != nullptr)
        m_Ready(m_ReadyContext);
    return true;
}

uint32_t OutgoingPacketQueue::Flush(networking::UdpSocket* socket)
{
    if (!m_FlushRequested.exchange(false, std::memory_order_acq_rel))
        return 0;
    uint32_t sent = 0;
    while (AtomicNode* node = m_Outgoing->Dequeue())
    {
        OutgoingPacket* packet = static_cast<OutgoingPacket*>(node->GetPointer(0));
        if (socket != nullptr)
        {
            int64_t result = socket->SendTo(packet->bytes.data(), packet->bytes.size(),
                reinterpret_cast<const sockaddr*>(packet->address), packet->addressLength);
            // A packet the socket refuses is lost; reliability is the protocol's.
            networking::CheckSocketError(result, nullptr, EWOULDBLOCK);
        }
        ++sent;
        m_Count.fetch_sub(1, std::memory_order_relaxed);
        Recycle(node, packet);
    }
    return sent;
}

void OutgoingPacketQueue::Recycle(AtomicNode* node, OutgoingPacket* packet)
{
    // One buffer per packet the queue may hold stays prepared; beyond that (a queue
    // without a limit keeps what it once needed) the buffer is freed.
    if (m_Capacity == 0 || m_Prepared.load(std::memory_order_relaxed) < m_Capacity)
    {
        m_Prepared.fetch_add(1, std::memory_order_relaxed);
        m_PreparedNodes->Enqueue(node);
        return;
    }
    QuarnDelete(packet, kMemQnet);
    node->SetPointer(0, nullptr);
    m_SpareNodes->Enqueue(node);
}
} // namespace qnet
