#include "Modules/transport/WebSocketHost.h"

#include "Modules/transport/TransportClock.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <libwebsockets.h>

#include <cstring>
#include <new>

namespace qnet
{
namespace
{
constexpr int32_t kLogModeError = 1;
constexpr uint8_t kKeepAliveByte = 255;
constexpr const char* kProtocolName = "quarngame";
constexpr const char* kCipherList =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384:"
    "HIGH:!aNULL:!eNULL:!EXPORT:!DES:!MD5:!PSK:!RC4:!HMAC_SHA1:!SHA1:!DHE-RSA-AES128-GCM-SHA256:!DHE-RSA-AES128-"
    "SHA256:!AES128-GCM-SHA256:!AES128-SHA256:!DHE-RSA-AES256-SHA256:!AES256-GCM-SHA384:!AES256-SHA256";

void LogError(const EngineString& text)
{
    LogMessage(text.c_str(), 0, "", 0, kLogModeError);
}

int ContextCallback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t length)
{
    struct lws_context* context = lws_get_context(wsi);
    WebSocketHost::ContextUser* owner =
        context != nullptr ? static_cast<WebSocketHost::ContextUser*>(lws_context_user(context)) : nullptr;
    if (owner == nullptr || owner->host == nullptr)
        return 0;
    return owner->host->Callback(wsi, static_cast<int>(reason), user, in, length, owner->isServer);
}

void FillProtocols(struct lws_protocols (&protocols)[2], uint16_t receiveBufferSize)
{
    memset(protocols, 0, sizeof(protocols));
    protocols[0].name = kProtocolName;
    protocols[0].callback = &ContextCallback;
    protocols[0].per_session_data_size = sizeof(void*);
    protocols[0].rx_buffer_size = receiveBufferSize;
}

// The protocol records outlive the contexts that point at them.
struct lws_protocols g_ServerProtocols[2];
struct lws_protocols g_ClientProtocols[2];
} // namespace

WebSocketHost::WebSocketHost(const HostTopology& topology, uint16_t maxPacketSize)
    : m_LargestMessage(static_cast<uint32_t>(maxPacketSize) * 128u)
    , m_ReceivedPoolSize(topology.receivedMessagePoolSize)
    , m_HeldLimit(static_cast<uint64_t>(topology.receivedMessagePoolSize) * m_LargestMessage)
    , m_FrameLimit(m_HeldLimit != 0 && m_HeldLimit < kReassemblyLimit ? m_HeldLimit : kReassemblyLimit)
    , m_EntryCount(topology.maxDefaultConnections)
    , m_SentPoolSize(topology.sentMessagePoolSize)
    , m_ReceiveBufferSize(topology.defaultConfig.webSocketReceiveBufferMaxSize)
    , m_DisconnectTimeout(topology.defaultConfig.disconnectTimeout)
    , m_PingTimeout(topology.defaultConfig.pingTimeout)
    , m_CertificatePath(topology.defaultConfig.sslCertFilePath)
    , m_PrivateKeyPath(topology.defaultConfig.sslPrivateKeyFilePath)
    , m_AuthorityPath(topology.defaultConfig.sslCAFilePath)
    , m_ServerUser{this, true}
    , m_ClientUser{this, false}
{
    // The ring holds N ids; head == tail is empty, so N - 1 are ever taken at once.
    m_Ring.resize_initialized(m_EntryCount > 0 ? m_EntryCount : 1, true);
    for (uint16_t i = 0; i < m_EntryCount; ++i)
        m_Ring[i] = static_cast<uint16_t>(i + 1);
    m_RingHead = 0;
    m_RingTail = m_EntryCount > 0 ? m_EntryCount - 1u : 0u;

    m_Tick = m_PingTimeout == 1 ? 1 : m_PingTimeout / 2;
    if (m_Tick == 0)
        m_Tick = 1;
    m_BucketCount = m_DisconnectTimeout / m_Tick + 1;
    m_CurrentBucket = 0;
    m_NextTick = TransportClockMs();
}

WebSocketHost::~WebSocketHost()
{
    // Open connections are closed at once first (their TLS sessions too, which a
    // context destroyed under them would keep); each calls back here one last time,
    // while the queues still exist.
    if (m_Entries != nullptr)
    {
        for (uint16_t i = 1; i <= m_EntryCount; ++i)
        {
            if (m_Entries[i].handle != nullptr)
                lws_set_timeout(m_Entries[i].handle, PENDING_TIMEOUT_CLOSE_SEND, LWS_TO_KILL_SYNC);
        }
    }
    if (m_Client != nullptr)
        lws_context_destroy(m_Client);
    if (m_Server != nullptr)
        lws_context_destroy(m_Server);
    m_Client = nullptr;
    m_Server = nullptr;
    if (m_Entries != nullptr)
    {
        for (uint16_t i = 0; i <= m_EntryCount; ++i)
            m_Entries[i].~Entry();
        FreeWithLabel(m_Entries, kMemQnet);
    }
}

bool WebSocketHost::Initialise(const char* address, uint16_t port)
{
    m_Entries = static_cast<Entry*>(MallocWithLabel(sizeof(Entry) * (m_EntryCount + 1u), 16, kMemQnet));
    uint32_t now = TransportClockMs();
    for (uint16_t i = 0; i <= m_EntryCount; ++i)
    {
        Entry* entry = new (&m_Entries[i]) Entry();
        entry->id = i;
        entry->lastSend = now;
    }

    lws_set_log_level(LLL_ERR, nullptr);

    if (port != 0)
    {
        FillProtocols(g_ServerProtocols, m_ReceiveBufferSize);
        struct lws_context_creation_info info;
        memset(&info, 0, sizeof(info));
        info.port = port;
        info.iface = address;
        info.protocols = g_ServerProtocols;
        info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
        info.gid = static_cast<gid_t>(-1);
        info.uid = static_cast<uid_t>(-1);
        info.user = &m_ServerUser;
        if (!m_CertificatePath.empty() && !m_PrivateKeyPath.empty())
        {
            info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
            info.ssl_cert_filepath = m_CertificatePath.c_str();
            info.ssl_private_key_filepath = m_PrivateKeyPath.c_str();
            if (!m_AuthorityPath.empty())
                info.ssl_ca_filepath = m_AuthorityPath.c_str();
            info.ssl_cipher_list = kCipherList;
        }
        m_Server = lws_create_context(&info);
        if (m_Server == nullptr)
        {
            LogError(EngineString("libwebsocket init failed"));
            return false;
        }
        m_Port = port;
    }

    FillProtocols(g_ClientProtocols, m_ReceiveBufferSize);
    struct lws_context_creation_info info;
    memset(&info, 0, sizeof(info));
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = g_ClientProtocols;
    info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
    info.gid = static_cast<gid_t>(-1);
    info.uid = static_cast<uid_t>(-1);
    info.user = &m_ClientUser;
    m_Client = lws_create_context(&info);
    if (m_Client == nullptr)
    {
        if (m_Server != nullptr)
            lws_context_destroy(m_Server);
        m_Server = nullptr;
        m_Port = -1;
        LogError(EngineString("libwebsocket client init failed"));
        return false;
    }
    return true;
}

bool WebSocketHost::TakeId(uint16_t& id)
{
    MutexAutoLock lock(m_RingLock);
    if (m_EntryCount == 0 || m_RingHead == m_RingTail)
        return false;
    id = m_Ring[m_RingHead];
    m_RingHead = (m_RingHead + 1) % m_EntryCount;
    return id != 0;
}

void WebSocketHost::ReturnId(uint16_t id)
{
    MutexAutoLock lock(m_RingLock);
    if (m_EntryCount == 0)
        return;
    m_Ring[m_RingTail] = id;
    m_RingTail = (m_RingTail + 1) % m_EntryCount;
}

void WebSocketHost::QueueIncoming(Frame&& frame)
{
    MutexAutoLock lock(m_IncomingLock);
    if (frame.hasData)
        ++m_IncomingMessages;
    m_Incoming.push_back(std::move(frame));
}

bool WebSocketHost::HasRoomForMessage()
{
    MutexAutoLock lock(m_IncomingLock);
    return m_ReceivedPoolSize == 0 || m_IncomingMessages < m_ReceivedPoolSize;
}

bool WebSocketHost::TakeHeldBytes(uint64_t bytes)
{
    uint64_t held = m_HeldBytes.load();
    do
    {
        if (m_HeldLimit != 0 && (bytes > m_HeldLimit || held > m_HeldLimit - bytes))
            return false;
    } while (!m_HeldBytes.compare_exchange_weak(held, held + bytes));
    return true;
}

bool WebSocketHost::ReserveAssembly(Entry& entry, size_t needed, size_t expected)
{
    dynamic_array<uint8_t>& bytes = entry.assembling;
    size_t capacity = bytes.capacity();
    if (needed <= capacity)
        return true;
    if (needed > m_FrameLimit)
        return false;
    // Grown by half as the pieces come, never past the length the header announces:
    // a frame holds about the bytes that have arrived, so peers that announce long
    // frames and send them slowly cannot take the held bytes from the others. To
    // exactly what is needed when the held bytes have no more room.
    size_t grown = capacity + capacity / 2;
    if (grown > expected)
        grown = expected;
    if (grown < needed)
        grown = needed;
    if (!TakeHeldBytes(grown - capacity))
    {
        grown = needed;
        if (!TakeHeldBytes(grown - capacity))
            return false;
    }
    bytes.reserve(grown);
    return true;
}

void WebSocketHost::ReleaseAssembly(Entry& entry)
{
    GiveHeldBytes(entry.assembling.capacity());
    entry.assembling.Deallocate();
    entry.dropping = false;
    entry.droppingTooLong = false;
}

uint16_t WebSocketHost::Connect(const char* address, uint16_t port, uint8_t& error)
{
    error = kTransportOk;
    uint16_t id = 0;
    if (!TakeId(id))
    {
        LogError(EngineString("no reosurces for connection"));
        error = kTransportNoResources;
        return 0;
    }
    // The entry is connecting before the servicing thread sees the request, so its
    // callbacks find it so.
    m_Entries[id].state.store(kEntryConnecting);
    MutexAutoLock lock(m_OutgoingLock);
    m_ConnectRequests.push_back({id, port, EngineString(address != nullptr ? address : "")});
    return id;
}

void WebSocketHost::StartConnect(const ConnectRequest& request)
{
    Entry& entry = m_Entries[request.id];
    if (entry.state.load() != kEntryConnecting)
        return;
    struct lws_client_connect_info info;
    memset(&info, 0, sizeof(info));
    info.context = m_Client;
    info.address = request.address.c_str();
    info.port = request.port;
    info.ssl_connection = 0;
    info.path = "/";
    info.host = request.address.c_str();
    info.origin = request.address.c_str();
    info.protocol = kProtocolName;
    info.local_protocol_name = kProtocolName;
    info.ietf_version_or_minus_one = -1;
    info.userdata = &entry;
    entry.handle = nullptr;
    struct lws* wsi = lws_client_connect_via_info(&info);
    if (wsi == nullptr)
    {
        LogError(FormatString("Cannot create connection to {%s}:{%d}", request.address.c_str(),
            static_cast<int32_t>(request.port)));
        // The id was already handed to the script: it learns of the failure as a
        // disconnect event, unless the failure's callback has told it already.
        if (entry.state.load() == kEntryConnecting)
            CloseEntry(entry);
        return;
    }
    if (entry.state.load() == kEntryConnecting)
        entry.handle = wsi;
}

bool WebSocketHost::Send(uint16_t connectionId, uint8_t channel, const uint8_t* data, uint16_t length, uint8_t& error)
{
    error = kTransportOk;
    if (connectionId < 1 || connectionId > m_EntryCount || m_Entries[connectionId].state.load() != kEntryConnected)
    {
        error = kTransportWrongConnection;
        return false;
    }
    if (m_SentPoolSize != 0 && m_OutgoingInUse.load() > m_SentPoolSize)
    {
        error = kTransportNoResources;
        return false;
    }
    if (length > m_LargestMessage)
        LogError(FormatString("Message too long; The max message length shoule be <= {%d} bytes",
            static_cast<int32_t>(m_LargestMessage)));
    Frame frame;
    frame.connectionId = connectionId;
    frame.channel = channel;
    frame.hasData = true;
    uint8_t* bytes = frame.bytes.Allocate(m_FrameAllocator, LWS_PRE + 1u + length);
    bytes[LWS_PRE] = channel;
    if (length > 0)
        memcpy(bytes + LWS_PRE + 1, data, length);
    m_OutgoingInUse.fetch_add(1);
    MutexAutoLock lock(m_OutgoingLock);
    m_Outgoing.push_back(std::move(frame));
    return true;
}

bool WebSocketHost::Disconnect(uint16_t connectionId, uint8_t& error)
{
    error = kTransportOk;
    if (connectionId < 1 || connectionId > m_EntryCount || m_Entries[connectionId].state.load() != kEntryConnected)
    {
        error = kTransportWrongOperation;
        return false;
    }
    if (m_SentPoolSize != 0 && m_OutgoingInUse.load() > m_SentPoolSize)
    {
        error = kTransportNoResources;
        return false;
    }
    // The servicing thread may have closed the entry meanwhile; then it stays closed.
    uint32_t expected = kEntryConnected;
    if (!m_Entries[connectionId].state.compare_exchange_strong(expected, kEntryClosing))
    {
        error = kTransportWrongOperation;
        return false;
    }
    Frame frame;
    frame.connectionId = connectionId;
    m_OutgoingInUse.fetch_add(1);
    MutexAutoLock lock(m_OutgoingLock);
    m_Outgoing.push_back(std::move(frame));
    return true;
}

int32_t WebSocketHost::Receive(int32_t& connectionId, int32_t& channelId, uint8_t* buffer, int32_t bufferSize,
    int32_t& received, uint8_t& error)
{
    error = kTransportOk;
    received = 0;
    MutexAutoLock lock(m_IncomingLock);
    if (m_Incoming.empty())
        return 3;
    if (!m_Incoming.front().hasData)
    {
        // A state notification: what it reports is read from its entry's state. One
        // that finds the entry in another state (a connection that closed before its
        // connect was read reports its disconnect at the first of its two
        // notifications) reports nothing.
        uint16_t id = m_Incoming.front().connectionId;
        m_Incoming.pop_front();
        if (id < 1 || id > m_EntryCount)
            return 3;
        Entry& entry = m_Entries[id];
        int32_t type = 3;
        uint32_t expected = kEntryConnectedPending;
        if (entry.state.compare_exchange_strong(expected, kEntryConnected))
            type = 1;
        expected = kEntryClosed;
        if (type == 3 && entry.state.compare_exchange_strong(expected, kEntryFree))
        {
            ReturnId(id);
            type = 2;
        }
        if (type != 3)
        {
            connectionId = id;
            channelId = 0;
        }
        return type;
    }
    Frame& frame = m_Incoming.front();
    received = static_cast<int32_t>(frame.bytes.size());
    if (buffer == nullptr || bufferSize < received)
    {
        // Kept, however often it is refused, for a call with a buffer large
        // enough: the script learns the size it needs from this answer.
        connectionId = frame.connectionId;
        channelId = frame.channel;
        error = kTransportMessageTooLong;
        return 0;
    }
    if (received > 0)
        memcpy(buffer, frame.bytes.data(), frame.bytes.size());
    connectionId = frame.connectionId;
    channelId = frame.channel;
    GiveHeldBytes(frame.bytes.size());
    m_Incoming.pop_front();
    --m_IncomingMessages;
    return 0;
}

void WebSocketHost::Schedule(Entry& entry)
{
    entry.bucket = -1;
    uint32_t offset = m_PingTimeout / m_Tick;
    if (offset < 1)
        offset = 1;
    if (offset >= m_BucketCount)
    {
        LogError(FormatString("Requested timeout for ping is to big: {%d}", static_cast<int32_t>(m_PingTimeout)));
        return;
    }
    entry.bucket = static_cast<int32_t>((m_CurrentBucket + offset) % m_BucketCount);
}

void WebSocketHost::CloseEntry(Entry& entry)
{
    Unschedule(entry);
    entry.keepAlivePending = false;
    entry.handle = nullptr;
    ReleaseAssembly(entry);
    while (!entry.outgoing.empty())
    {
        entry.outgoing.pop_front();
        m_OutgoingInUse.fetch_sub(1);
    }
    Frame frame;
    frame.connectionId = entry.id;
    entry.state.store(kEntryClosed);
    QueueIncoming(std::move(frame));
}

void WebSocketHost::ServiceStep(uint32_t now)
{
    // Connect requests and outgoing events of the script thread, at most
    // SentMessagePoolSize - 1 events a step (the rest wait for the next).
    QnetDeque<ConnectRequest> requests;
    QnetDeque<Frame> moving;
    {
        MutexAutoLock lock(m_OutgoingLock);
        requests.swap(m_ConnectRequests);
        size_t limit = m_SentPoolSize > 1 ? m_SentPoolSize - 1u : m_Outgoing.size();
        if (m_SentPoolSize == 1)
            limit = 1;
        while (!m_Outgoing.empty() && moving.size() < limit)
        {
            moving.push_back(std::move(m_Outgoing.front()));
            m_Outgoing.pop_front();
        }
    }
    for (const ConnectRequest& request : requests)
        StartConnect(request);
    for (Frame& frame : moving)
    {
        Entry& entry = m_Entries[frame.connectionId];
        uint32_t state = entry.state.load();
        if (state == kEntryConnected && frame.hasData && entry.handle != nullptr)
        {
            entry.outgoing.push_back(std::move(frame));
            lws_callback_on_writable(entry.handle);
            continue;
        }
        if (state == kEntryClosing && entry.handle != nullptr)
            lws_callback_on_writable(entry.handle);
        m_OutgoingInUse.fetch_sub(1);
    }

    // The keep-alive wheel: each tick visits the bucket that was current.
    while (IsTimeAfter(now, m_NextTick))
    {
        m_NextTick += m_Tick;
        int32_t visited = static_cast<int32_t>(m_CurrentBucket);
        m_CurrentBucket = (m_CurrentBucket + 1) % m_BucketCount;
        for (uint16_t i = 1; i <= m_EntryCount; ++i)
        {
            Entry& entry = m_Entries[i];
            if (entry.bucket != visited)
                continue;
            Unschedule(entry);
            if (entry.handle == nullptr)
                continue;
            if (IsTimeAfter(now, entry.lastReceive + m_DisconnectTimeout))
            {
                entry.state.store(kEntryClosing);
                lws_close_reason(entry.handle, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
                lws_callback_on_writable(entry.handle);
            }
            else if (IsTimeAfter(now, entry.lastSend + m_PingTimeout))
            {
                entry.keepAlivePending = true;
                lws_callback_on_writable(entry.handle);
            }
            else
            {
                // Sent within the ping interval after all (an interval that is not a
                // whole number of ticks): watched on.
                Schedule(entry);
            }
        }
    }

    // A negative wait services what is ready and returns.
    if (m_Server != nullptr)
        lws_service(m_Server, -1);
    if (m_Client != nullptr)
        lws_service(m_Client, -1);
}

void WebSocketHost::HandleFrame(Entry& entry, uint32_t now)
{
    entry.lastReceive = now;
    dynamic_array<uint8_t> bytes(kMemQnet);
    bytes.swap(entry.assembling);
    // The collected frame's storage goes at the end of this call; the message copied
    // out of it counts in its place.
    GiveHeldBytes(bytes.capacity());
    // An empty frame carries not even a channel: nothing to deliver.
    if (bytes.empty())
        return;
    // Larger than the host's message buffers, it takes memory beside them: reported,
    // and handed on all the same.
    if (bytes.size() > m_LargestMessage)
        PrintToLog("Received web socket message is too long to be handled. Max message length should be <= {%d}\n",
            static_cast<int32_t>(m_LargestMessage));
    if (bytes[0] == kKeepAliveByte)
        return;
    // The script reads no faster than this: the peer's frames beyond are lost, as a
    // UDP host's messages are when its pool is used up.
    if (!HasRoomForMessage() || !TakeHeldBytes(bytes.size() - 1))
    {
        PrintToLog("No free events for incoming message\n");
        return;
    }
    Frame frame;
    frame.connectionId = entry.id;
    frame.channel = bytes[0];
    frame.hasData = true;
    uint8_t* message = frame.bytes.Allocate(m_FrameAllocator, bytes.size() - 1);
    if (bytes.size() > 1)
        memcpy(message, bytes.data() + 1, bytes.size() - 1);
    QueueIncoming(std::move(frame));
}

int WebSocketHost::Write(Entry& entry, uint32_t now)
{
    if (!entry.outgoing.empty())
    {
        entry.lastSend = now;
        Schedule(entry);
        entry.keepAlivePending = false;
        Frame& frame = entry.outgoing.front();
        size_t length = frame.bytes.size() - LWS_PRE;
        int written = lws_write(entry.handle, frame.bytes.data() + LWS_PRE, length, LWS_WRITE_BINARY);
        entry.outgoing.pop_front();
        m_OutgoingInUse.fetch_sub(1);
        if (written < 0)
            return -1;
        // One frame a writable turn; the next turn takes the next.
        if (!entry.outgoing.empty() || entry.state.load() == kEntryClosing)
        {
            lws_callback_on_writable(entry.handle);
            return 0;
        }
    }
    if (entry.state.load() == kEntryClosing)
    {
        // A script's disconnect is a normal closure too: the peer is told 1000, as
        // after the silence time-out, rather than a close without a status.
        lws_close_reason(entry.handle, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
        CloseEntry(entry);
        return -1;
    }
    if (entry.keepAlivePending)
    {
        Schedule(entry);
        entry.keepAlivePending = false;
        entry.lastSend = now;
        uint8_t keepAlive[LWS_PRE + 1];
        keepAlive[LWS_PRE] = kKeepAliveByte;
        if (lws_write(entry.handle, keepAlive + LWS_PRE, 1, LWS_WRITE_BINARY) < 0)
            return -1;
    }
    return 0;
}

int WebSocketHost::Callback(struct lws* wsi, int reason, void* user, void* in, size_t length, bool isServer)
{
    switch (reason)
    {
        case LWS_CALLBACK_ESTABLISHED:
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        case LWS_CALLBACK_CLOSED:
        case LWS_CALLBACK_CLIENT_CLOSED:
        case LWS_CALLBACK_RECEIVE:
        case LWS_CALLBACK_CLIENT_RECEIVE:
        case LWS_CALLBACK_CLIENT_RECEIVE_PONG:
        case LWS_CALLBACK_SERVER_WRITEABLE:
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            break;
        default:
            // Context, poll and HTTP-stage callbacks carry no entry.
            return 0;
    }
    uint32_t now = TransportClockMs();
    // The server keeps the entry in the connection's session data; a client
    // connection was given its entry as user data.
    Entry* entry = nullptr;
    if (isServer)
        entry = user != nullptr ? *static_cast<Entry**>(user) : nullptr;
    else
        entry = static_cast<Entry*>(lws_wsi_user(wsi));
    if (entry != nullptr && (entry < m_Entries + 1 || entry > m_Entries + m_EntryCount))
        entry = nullptr;
    // A callback for a connection the entry no longer holds is not the entry's.
    bool owned = entry != nullptr && entry->handle == wsi;

    switch (reason)
    {
        case LWS_CALLBACK_ESTABLISHED:
        {
            uint16_t id = 0;
            if (user == nullptr || !TakeId(id))
            {
                lws_close_reason(wsi, LWS_CLOSE_STATUS_UNEXPECTED_CONDITION, nullptr, 0);
                return -1;
            }
            Entry& fresh = m_Entries[id];
            fresh.handle = wsi;
            fresh.lastReceive = now;
            fresh.lastSend = now;
            ReleaseAssembly(fresh);
            fresh.state.store(kEntryConnectedPending);
            *static_cast<Entry**>(user) = &fresh;
            Frame frame;
            frame.connectionId = id;
            QueueIncoming(std::move(frame));
            Schedule(fresh);
            return 0;
        }
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
        {
            if (entry == nullptr || entry->state.load() != kEntryConnecting)
                return -1;
            entry->handle = wsi;
            entry->lastReceive = now;
            entry->lastSend = now;
            ReleaseAssembly(*entry);
            entry->state.store(kEntryConnectedPending);
            Frame frame;
            frame.connectionId = entry->id;
            QueueIncoming(std::move(frame));
            Schedule(*entry);
            return 0;
        }
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
            // The connection never came about: the entry closes, so the script sees a
            // disconnect instead of a connection that stays connecting.
            if (entry != nullptr && entry->state.load() == kEntryConnecting)
                CloseEntry(*entry);
            return 0;
        case LWS_CALLBACK_CLOSED:
        case LWS_CALLBACK_CLIENT_CLOSED:
        {
            if (!owned)
                return -1;
            uint32_t state = entry->state.load();
            if (state == kEntryFree || state == kEntryClosed)
                return 0;
            CloseEntry(*entry);
            return -1;
        }
        case LWS_CALLBACK_RECEIVE:
        case LWS_CALLBACK_CLIENT_RECEIVE:
        {
            if (!owned)
                return 0;
            uint32_t state = entry->state.load();
            if (state != kEntryConnectedPending && state != kEntryConnected)
                return 0;
            entry->lastReceive = now;
            if (lws_is_first_fragment(wsi))
                ReleaseAssembly(*entry);
            // libwebsockets hands a large frame over in pieces: collect them up to the
            // last one, within the bytes the host holds for its peers, a frame beyond
            // them (or beyond the reassembly limit) no further.
            if (!entry->dropping)
            {
                size_t needed = entry->assembling.size() + length;
                // The rest of the frame its header announces: one announced beyond the
                // limit is dropped at its first piece.
                size_t expected = needed + lws_remaining_packet_payload(wsi);
                if (expected > m_FrameLimit || !ReserveAssembly(*entry, needed, expected))
                {
                    bool tooLong = expected > m_FrameLimit;
                    ReleaseAssembly(*entry);
                    entry->dropping = true;
                    entry->droppingTooLong = tooLong;
                }
                else if (length > 0)
                {
                    const uint8_t* bytes = static_cast<const uint8_t*>(in);
                    entry->assembling.insert(entry->assembling.end(), bytes, bytes + length);
                }
            }
            if (!lws_is_final_fragment(wsi))
                return 0;
            if (entry->dropping)
            {
                if (entry->droppingTooLong)
                    PrintToLog("Received web socket message is too long to be handled. Max message length should be <= {%d}\n",
                        static_cast<int32_t>(m_LargestMessage));
                else
                    PrintToLog("No free events for incoming message\n");
                ReleaseAssembly(*entry);
                return 0;
            }
            HandleFrame(*entry, now);
            return 0;
        }
        case LWS_CALLBACK_CLIENT_RECEIVE_PONG:
            if (owned)
                entry->lastReceive = now;
            return 0;
        case LWS_CALLBACK_SERVER_WRITEABLE:
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            if (!owned)
                return 0;
            return Write(*entry, now);
        default:
            return 0;
    }
}
} // namespace qnet
