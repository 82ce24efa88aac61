#pragma once

#include "Modules/transport/TransportBytes.h"
#include "Modules/transport/TransportConfig.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

struct lws;
struct lws_context;

// The transport's single web-socket host (host id 0xfffe): one server context on a
// port (optional, TLS when certificate and key are given) and one client context,
// both over libwebsockets with the protocol "quarngame". Every user message is one
// binary frame whose byte 0 is the channel id; a frame of the single byte 255 is a
// keep-alive. There are no channels, reliability or fragments of our own.
//
// Threads: the script thread calls Connect, Send, Disconnect and Receive; the
// reactor thread (or the caller of the poll model's step) runs ServiceStep, inside
// which libwebsockets calls back. libwebsockets is touched only on the servicing
// thread: Connect hands its request to it. The two sides meet in locked queues.
namespace qnet
{
// The host's queues: their storage is the transport's memory, as every allocation of
// the transport is.
template<typename T>
using QnetDeque = std::deque<T, LabelAllocator<T, kMemQnet>>;

class WebSocketHost
{
public:
    // Connection entry states, as the UDP slots name them.
    enum EntryState : uint32_t
    {
        kEntryFree = 1,
        kEntryClosing = 2,
        kEntryClosed = 3,
        kEntryConnecting = 4,
        kEntryConnectedPending = 8,
        kEntryConnected = 12,
    };

    struct Frame
    {
        uint16_t connectionId = 0;
        uint8_t channel = 0;
        bool hasData = false;
        // Outgoing: libwebsockets' pre-padding, the channel byte and the message.
        // Incoming: the message. In the host manager's web socket allocator.
        TransportBytes bytes;
    };

    struct Entry
    {
        struct lws* handle = nullptr;
        uint32_t lastReceive = 0;
        uint32_t lastSend = 0;
        uint16_t id = 0;
        std::atomic<uint32_t> state{kEntryFree};
        bool keepAlivePending = false;
        // The keep-alive bucket the entry waits in; -1 while unscheduled.
        int32_t bucket = -1;
        QnetDeque<Frame> outgoing;
        // The pieces of the frame being received, until its last piece; its storage
        // counts against the host's held bytes.
        dynamic_array<uint8_t> assembling{kMemQnet};
        bool dropping = false;
        // Dropped for its length (else for want of room while others wait).
        bool droppingTooLong = false;
    };

    // The record libwebsockets hands back for each context.
    struct ContextUser
    {
        WebSocketHost* host;
        bool isServer;
    };

    // 'maxPacketSize' of the global configuration sets the largest message
    // (MaxPacketSize x 128, the block size of the host's message buffers). At most
    // the topology's ReceivedMessagePoolSize messages (0: any number) wait for the
    // script; one that arrives beyond them is dropped. What the host holds for its
    // peers, the messages waiting and the frames still arriving, is counted by its
    // bytes against the pool's bytes (ReceivedMessagePoolSize x the largest message;
    // none for a pool of 0): a frame that grows beyond them, or beyond
    // kReassemblyLimit, is dropped while it arrives ("Received web socket message is
    // too long to be handled. ..."), and one that finds them held by others is
    // dropped with "No free events for incoming message". A frame larger than the
    // largest message that fits is reported with the too-long line and still handed
    // on. Connection events always wait. These bounds on what arrives are the host's
    // own (only the outgoing pool's count refuses the script): without them a peer's
    // frames take memory without bound while the script does not read.
    WebSocketHost(const HostTopology& topology, uint16_t maxPacketSize);
    ~WebSocketHost();
    WebSocketHost(const WebSocketHost&) = delete;
    WebSocketHost& operator=(const WebSocketHost&) = delete;

    // Creates the contexts: a server on 'port' when it is not 0 (on 'address', or
    // every interface for null), and always the client context. False with the
    // reason logged.
    bool Initialise(const char* address, uint16_t port);
    // The frames waiting to be sent or read take their memory from this allocator
    // (the host manager's web socket allocator); without one, from the heap. Set
    // before Initialise.
    void SetFrameAllocator(TransportLinearAllocator* allocator) { m_FrameAllocator = allocator; }

    uint16_t Connect(const char* address, uint16_t port, uint8_t& error);
    bool Send(uint16_t connectionId, uint8_t channel, const uint8_t* data, uint16_t length, uint8_t& error);
    bool Disconnect(uint16_t connectionId, uint8_t& error);
    // 0 data, 1 connect, 2 disconnect, 3 nothing; the data copied into 'buffer' when
    // it fits, else error 7 with the size in 'received' and the event kept, however
    // often it is refused, for a receive with a buffer large enough. A state
    // notification that finds its entry neither connected-pending nor closed answers
    // 3 (the next call looks at the next event).
    int32_t Receive(int32_t& connectionId, int32_t& channelId, uint8_t* buffer, int32_t bufferSize,
        int32_t& received, uint8_t& error);

    // One service step on the servicing thread; never waits.
    void ServiceStep(uint32_t now);

    // The removal hand-shake: the script thread asks, the servicing thread lets go
    // and posts the semaphore, the script thread waits for it.
    void RequestStop() { m_StopRequested.store(true); }
    bool IsStopRequested() const { return m_StopRequested.load(); }
    void AcknowledgeStop() { m_Stopped.Signal(); }
    void WaitForStop() { m_Stopped.Wait(); }

    // The server context's bound port, -1 without one.
    int32_t GetPort() const { return m_Port; }
    uint16_t GetEntryCount() const { return m_EntryCount; }
    uint32_t GetEntryState(uint16_t id) const { return id >= 1 && id <= m_EntryCount ? m_Entries[id].state.load() : 0; }
    uint32_t GetBucketCount() const { return m_BucketCount; }
    // The bytes held for the peers: messages waiting for the script and the storage
    // of frames still arriving; at most GetHeldLimit() when that is not 0.
    uint64_t GetHeldBytes() const { return m_HeldBytes.load(); }
    uint64_t GetHeldLimit() const { return m_HeldLimit; }
    uint32_t GetTickLength() const { return m_Tick; }

    // The libwebsockets callback; public for the C trampoline only.
    int Callback(struct lws* wsi, int reason, void* user, void* in, size_t length, bool isServer);

    // A peer's frame that grows beyond this while it arrives is dropped whole: the
    // memory one frame may take.
    static constexpr size_t kReassemblyLimit = 16u * 1024u * 1024u;

private:
    struct ConnectRequest
    {
        uint16_t id;
        uint16_t port;
        EngineString address;
    };

    bool TakeId(uint16_t& id);
    void ReturnId(uint16_t id);
    void QueueIncoming(Frame&& frame);
    // Whether one more data frame may wait for the script.
    bool HasRoomForMessage();
    // Counts 'bytes' more as held: false, with nothing counted, when they do not fit.
    bool TakeHeldBytes(uint64_t bytes);
    void GiveHeldBytes(uint64_t bytes) { m_HeldBytes.fetch_sub(bytes); }
    // Room for 'needed' bytes of the entry's frame (arrived ones), grown by half at
    // most up to 'expected' (the length its header announces, within the frame
    // limit): false when the held bytes cannot take them.
    bool ReserveAssembly(Entry& entry, size_t needed, size_t expected);
    void ReleaseAssembly(Entry& entry);
    void Schedule(Entry& entry);
    void Unschedule(Entry& entry) { entry.bucket = -1; }
    // The entry closed: a disconnect notification is queued (state 3).
    void CloseEntry(Entry& entry);
    void StartConnect(const ConnectRequest& request);
    void HandleFrame(Entry& entry, uint32_t now);
    int Write(Entry& entry, uint32_t now);

    uint32_t m_LargestMessage;
    uint16_t m_ReceivedPoolSize;
    // ReceivedMessagePoolSize x m_LargestMessage, 0 for no limit.
    uint64_t m_HeldLimit;
    // The largest frame the host collects: kReassemblyLimit, or m_HeldLimit below it.
    uint64_t m_FrameLimit;
    std::atomic<uint64_t> m_HeldBytes{0};
    TransportLinearAllocator* m_FrameAllocator = nullptr;
    uint16_t m_EntryCount;
    uint16_t m_SentPoolSize;
    uint16_t m_ReceiveBufferSize;
    uint32_t m_DisconnectTimeout;
    uint32_t m_PingTimeout;
    EngineString m_CertificatePath;
    EngineString m_PrivateKeyPath;
    EngineString m_AuthorityPath;

    Mutex m_RingLock;
    dynamic_array<uint16_t> m_Ring{kMemQnet};
    uint32_t m_RingHead = 0;
    uint32_t m_RingTail = 0;

    Entry* m_Entries = nullptr; // m_EntryCount + 1, entry 0 unused

    uint32_t m_Tick = 1;
    uint32_t m_BucketCount = 1;
    uint32_t m_CurrentBucket = 0;
    uint32_t m_NextTick = 0;

    struct lws_context* m_Server = nullptr;
    struct lws_context* m_Client = nullptr;
    int32_t m_Port = -1;
    ContextUser m_ServerUser;
    ContextUser m_ClientUser;

    Mutex m_OutgoingLock;
    QnetDeque<Frame> m_Outgoing;
    QnetDeque<ConnectRequest> m_ConnectRequests;
    std::atomic<uint32_t> m_OutgoingInUse{0};
    Mutex m_IncomingLock;
    QnetDeque<Frame> m_Incoming;
    // The data frames of m_Incoming.
    uint32_t m_IncomingMessages = 0;

    std::atomic<bool> m_StopRequested{false};
    Semaphore m_Stopped;
};
} // namespace qnet
