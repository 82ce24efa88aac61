#include "Modules/transport/TransportPools.h"

#include "Modules/transport/TransportConfig.h"

namespace qnet
{
void BufferPool::Init(uint32_t count, size_t bufferSize)
{
    MutexAutoLock lock(m_Lock);
    m_Count = count;
    m_BufferSize = bufferSize;
    m_Free.clear();
    m_Free.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        m_Free.emplace_back(kMemQnet).reserve(bufferSize);
}

dynamic_array<uint8_t> BufferPool::Take()
{
    dynamic_array<uint8_t> buffer(kMemQnet);
    {
        MutexAutoLock lock(m_Lock);
        if (!m_Free.empty())
        {
            buffer = std::move(m_Free.back());
            m_Free.pop_back();
        }
    }
    m_InUse.fetch_add(1, std::memory_order_relaxed);
    buffer.clear();
    if (buffer.capacity() < m_BufferSize)
        buffer.reserve(m_BufferSize);
    return buffer;
}

void BufferPool::Give(dynamic_array<uint8_t>&& buffer)
{
    dynamic_array<uint8_t> dropped(kMemQnet);
    uint32_t inUse = m_InUse.load(std::memory_order_relaxed);
    while (inUse > 0 && !m_InUse.compare_exchange_weak(inUse, inUse - 1, std::memory_order_relaxed))
    {
    }
    MutexAutoLock lock(m_Lock);
    // Buffers that grew past the size (a reassembled message) are not kept.
    if (buffer.capacity() == 0 || buffer.capacity() > 2 * m_BufferSize || (m_Count != 0 && m_Free.size() >= m_Count))
    {
        dropped = std::move(buffer);
        return;
    }
    m_Free.push_back(std::move(buffer));
}

uint32_t BufferPool::GetFreeCount()
{
    MutexAutoLock lock(m_Lock);
    return static_cast<uint32_t>(m_Free.size());
}

void TransportPools::Init(const GlobalConfig& config)
{
    size_t bufferSize = static_cast<size_t>(config.maxPacketSize) + kPacketBufferExtra;
    received.Init(config.reactorMaximumReceivedMessages, bufferSize);
    send.Init(config.reactorMaximumSentMessages, bufferSize);
    relaySend.Init(config.reactorMaximumSentMessages, bufferSize);
    size_t longest = static_cast<size_t>(config.maxPacketSize) * 128 + kPacketBufferExtra;
    size_t events = config.reactorMaximumSentMessages != 0 ? config.reactorMaximumSentMessages : 65535;
    fragmentedMessages = std::make_unique<TransportLinearAllocator>(kMemQnet, longest, 32,
        "Received fragmented message allocator");
    workerEvents = std::make_unique<TransportLinearAllocator>(kMemQnet, 56 * events, 16, "Worker events allocator");
    webSocketFrames = std::make_unique<TransportLinearAllocator>(kMemQnet, 17 + longest, 32, "web socket allocator");
}
} // namespace qnet
