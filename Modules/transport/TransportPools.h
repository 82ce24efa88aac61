#pragma once

#include "Modules/transport/TransportLinearAllocator.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The packet buffers the host manager makes in advance and hands round instead of
// allocating one per packet: buffers for the messages received and held for the
// script, and for the packets being sent. Each buffer has room for MaxPacketSize +
// 176 bytes.
namespace qnet
{
struct GlobalConfig;

// A pool of 'count' buffers made at Init, or none made and no limit when 'count' is
// 0. Take hands out a free buffer (a new one when all are out: a buffer is never
// refused, a caller's own limits decide what may be held); Give takes one back, and
// keeps it while the pool holds fewer than 'count' free ones (or always, without a
// limit). A buffer given back keeps its storage, so taking it again allocates
// nothing. Any thread may take and give.
class BufferPool
{
public:
    BufferPool() = default;
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    void Init(uint32_t count, size_t bufferSize);
    // An empty buffer whose capacity is at least the buffer size.
    dynamic_array<uint8_t> Take();
    void Give(dynamic_array<uint8_t>&& buffer);

    size_t GetBufferSize() const { return m_BufferSize; }
    // -1 when the pool has no limit.
    int32_t GetLimit() const { return m_Count == 0 ? -1 : static_cast<int32_t>(m_Count); }
    uint32_t GetFreeCount();
    // Buffers taken and not yet given back; a pool with a limit is over it when more
    // than 'count' are out.
    uint32_t GetInUseCount() const { return m_InUse.load(std::memory_order_relaxed); }
    bool IsOverLimit() const { return m_Count != 0 && GetInUseCount() > m_Count; }

private:
    std::atomic<uint32_t> m_InUse{0};
    Mutex m_Lock;
    dynamic_array<dynamic_array<uint8_t>> m_Free{kMemQnet};
    uint32_t m_Count = 0;
    size_t m_BufferSize = 0;
};

// The three pools of the host manager: received messages (ReactorMaximumReceivedMessages
// buffers) and two send pools (ReactorMaximumSentMessages buffers each): the first
// for the user packets being built, the second for their copies behind the routing
// prefix on connections through a relay server.
struct TransportPools
{
    void Init(const GlobalConfig& config);

    BufferPool received;
    BufferPool send;
    BufferPool relaySend;
    // Reassembled messages (blocks of MaxPacketSize x 128 + 176 bytes), event records
    // (56 bytes each, ReactorMaximumSentMessages of them a block, or 65535 without a
    // limit) and the web-socket host's frames (17 + MaxPacketSize x 128 + 176 bytes).
    std::unique_ptr<TransportLinearAllocator> fragmentedMessages;
    std::unique_ptr<TransportLinearAllocator> workerEvents;
    std::unique_ptr<TransportLinearAllocator> webSocketFrames;
};

// The extra room of every pooled buffer beyond MaxPacketSize.
constexpr size_t kPacketBufferExtra = 176;
} // namespace qnet
