#include "Modules/transport/HostManager.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/networking/tests/LogLines.h"
#include "Modules/transport/tests/StepLatch.h"
#include "Runtime/memory/tests/main/FreshProcess.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>
#include <libwebsockets.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace qnet;

namespace
{
// A port on 127.0.0.1 nobody listens on at the moment of asking: the web-socket
// server takes a port number, not port 0.
uint16_t FreeLoopbackPort()
{
    int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    close(descriptor);
    return ntohs(address.sin_port);
}

struct Event
{
    int32_t type = kNothingEvent;
    int32_t host = -1;
    int32_t connection = 0;
    int32_t channel = -1;
    uint8_t error = 0;
    // The message's size; its bytes only when it fitted the buffer.
    int32_t size = 0;
    std::vector<uint8_t> data;
};

// The web-socket host calls no event-available callback: the script side polls, so
// the tests poll too, once more after each step of the transport's threads (the
// reactor services the host), at most 'steps' steps.
std::vector<Event> ReceiveEvents(size_t want, int32_t type = -1, uint32_t steps = 2000, size_t bufferSize = 70000)
{
    std::vector<Event> events;
    HostManager* manager = GetQNetTransportHostManager();
    std::vector<uint8_t> buffer(bufferSize);
    size_t matching = 0;
    StepLatch::Install(*manager).WaitUntil(
        [&] {
            while (matching < want)
            {
                Event event;
                int32_t received = 0;
                event.type = manager->Receive(event.host, event.connection, event.channel, buffer.data(),
                    static_cast<int32_t>(buffer.size()), received, event.error);
                if (event.type == kNothingEvent)
                    break;
                event.size = received;
                if (event.error == kTransportOk)
                    event.data.assign(buffer.begin(), buffer.begin() + received);
                matching += type < 0 || event.type == type ? 1 : 0;
                events.push_back(std::move(event));
            }
            return matching >= want;
        },
        steps);
    return events;
}

// A web-socket client of the test's own over libwebsockets, serviced on the test
// thread: it writes the frames it is given (whole or in pieces, TLS or not) and keeps
// the frames it receives.
class TestPeer
{
public:
    struct Piece
    {
        std::vector<uint8_t> bytes;
        int flags;
    };

    explicit TestPeer(bool tls)
    {
        memset(m_Protocols, 0, sizeof(m_Protocols));
        m_Protocols[0].name = "quarngame";
        m_Protocols[0].callback = &TestPeer::Callback;
        lws_context_creation_info info;
        memset(&info, 0, sizeof(info));
        info.port = CONTEXT_PORT_NO_LISTEN;
        info.protocols = m_Protocols;
        info.gid = static_cast<gid_t>(-1);
        info.uid = static_cast<uid_t>(-1);
        info.options = tls ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0;
        info.user = this;
        m_Context = lws_create_context(&info);
        m_Tls = tls;
    }
    ~TestPeer()
    {
        if (m_Context != nullptr)
            lws_context_destroy(m_Context);
    }

    bool Connect(uint16_t port)
    {
        lws_client_connect_info info;
        memset(&info, 0, sizeof(info));
        info.context = m_Context;
        info.address = "127.0.0.1";
        info.port = port;
        info.path = "/";
        info.host = "127.0.0.1";
        info.origin = "127.0.0.1";
        info.protocol = "quarngame";
        info.ietf_version_or_minus_one = -1;
        info.ssl_connection =
            m_Tls ? LCCSCF_USE_SSL | LCCSCF_ALLOW_SELFSIGNED | LCCSCF_SKIP_SERVER_CERT_HOSTNAME_CHECK | LCCSCF_ALLOW_INSECURE : 0;
        info.pwsi = &m_Wsi;
        if (lws_client_connect_via_info(&info) == nullptr)
            return false;
        return ServiceUntil([&] { return m_Established || m_Closed; }) && m_Established;
    }
    // Whole frames are written as one piece.
    void Write(const std::vector<uint8_t>& frame) { WritePieces({{frame, LWS_WRITE_BINARY}}); }
    void WritePieces(const std::vector<Piece>& pieces)
    {
        for (const Piece& piece : pieces)
            m_Pending.push_back(piece);
        lws_callback_on_writable(m_Wsi);
        // Until the last piece has left libwebsockets too, not only been handed to it.
        ServiceUntil([&] { return (m_Pending.empty() && lws_partial_buffered(m_Wsi) == 0) || m_Closed; });
    }
    // Each round waits in the service for the peer's next socket event; a round
    // that meets none for 5 s (the host went silent) ends the wait.
    template<typename Condition>
    bool ServiceUntil(Condition condition, int rounds = 5000)
    {
        m_Safety.expired = false;
        for (int round = 0; round < rounds && !m_Safety.expired; ++round)
        {
            if (condition())
                break;
            lws_sul_schedule(m_Context, 0, &m_Safety.timer, &TestPeer::SafetyExpired, 5 * LWS_US_PER_SEC);
            lws_service(m_Context, 0);
        }
        lws_sul_cancel(&m_Safety.timer);
        return condition();
    }

    std::vector<std::vector<uint8_t>> m_Received;
    bool m_Established = false;
    bool m_Closed = false;

private:
    struct SafetyTimer
    {
        lws_sorted_usec_list_t timer; // first: the timer's callback gets its address
        bool expired = false;
    };
    static void SafetyExpired(lws_sorted_usec_list_t* timer) { reinterpret_cast<SafetyTimer*>(timer)->expired = true; }

    static int Callback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t length)
    {
        TestPeer* self = static_cast<TestPeer*>(lws_context_user(lws_get_context(wsi)));
        if (self == nullptr)
            return 0;
        switch (reason)
        {
            case LWS_CALLBACK_CLIENT_ESTABLISHED:
                self->m_Established = true;
                return 0;
            case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
            case LWS_CALLBACK_CLIENT_CLOSED:
                self->m_Closed = true;
                return 0;
            case LWS_CALLBACK_CLIENT_RECEIVE:
            {
                const uint8_t* bytes = static_cast<const uint8_t*>(in);
                if (lws_is_first_fragment(wsi))
                    self->m_Assembling.clear();
                self->m_Assembling.insert(self->m_Assembling.end(), bytes, bytes + length);
                if (lws_is_final_fragment(wsi))
                    self->m_Received.push_back(self->m_Assembling);
                return 0;
            }
            case LWS_CALLBACK_CLIENT_WRITEABLE:
            {
                if (self->m_Pending.empty())
                    return 0;
                Piece piece = self->m_Pending.front();
                self->m_Pending.pop_front();
                std::vector<uint8_t> buffer(LWS_PRE + piece.bytes.size() + 1);
                if (!piece.bytes.empty())
                    memcpy(buffer.data() + LWS_PRE, piece.bytes.data(), piece.bytes.size());
                lws_write(wsi, buffer.data() + LWS_PRE, piece.bytes.size(), static_cast<lws_write_protocol>(piece.flags));
                if (!self->m_Pending.empty())
                    lws_callback_on_writable(wsi);
                return 0;
            }
            default:
                return 0;
        }
    }

    lws_protocols m_Protocols[2];
    lws_context* m_Context = nullptr;
    lws* m_Wsi = nullptr;
    bool m_Tls = false;
    std::deque<Piece> m_Pending;
    std::vector<uint8_t> m_Assembling;
    SafetyTimer m_Safety = {};
};

// A self-signed certificate and its key, written to two files for the host.
struct CertificateFiles
{
    std::string directory;
    std::string certificate;
    std::string key;

    CertificateFiles()
    {
        char pattern[] = "/tmp/quarn-ws-tls-XXXXXX";
        directory = mkdtemp(pattern);
        certificate = directory + "/host.crt";
        key = directory + "/host.key";
        EVP_PKEY* privateKey = EVP_EC_gen("P-256");
        X509* made = X509_new();
        X509_set_version(made, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(made), 1);
        X509_gmtime_adj(X509_getm_notBefore(made), -3600);
        X509_gmtime_adj(X509_getm_notAfter(made), 3600L * 24);
        X509_set_pubkey(made, privateKey);
        X509_NAME* name = X509_get_subject_name(made);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(made, name);
        X509_sign(made, privateKey, EVP_sha256());
        FILE* out = fopen(certificate.c_str(), "w");
        PEM_write_X509(out, made);
        fclose(out);
        out = fopen(key.c_str(), "w");
        PEM_write_PrivateKey(out, privateKey, nullptr, nullptr, 0, nullptr, nullptr);
        fclose(out);
        X509_free(made);
        EVP_PKEY_free(privateKey);
    }
    ~CertificateFiles()
    {
        unlink(certificate.c_str());
        unlink(key.c_str());
        rmdir(directory.c_str());
    }
};

HostTopology WebSocketTopology(uint16_t connections)
{
    ConnectionConfig config;
    config.AddChannel(kQosReliable);
    return HostTopology(config, connections);
}

class WebSocketApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalConfig config;
        ASSERT_TRUE(QNetTransportInit(&config));
        m_Manager = GetQNetTransportHostManager();
    }
    void TearDown() override { QNetTransportShutdown(); }

    HostManager* m_Manager = nullptr;
};
} // namespace

// The host's queues (incoming, outgoing, each entry's, the connect requests) are the
// transport's memory, under its label: they were the global operator new's.
TEST(WebSocketHostMemory, TheHostsQueuesAreTheTransportsMemory)
{
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    {
        WebSocketHost host(WebSocketTopology(4), 1500);
    }
    memory.SetLabelCounting(false);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    EXPECT_LE(3u, memory.GetLabelAllocationCount(kMemQnet));
}

TEST_F(WebSocketApi, BothEndsOfTheHostExchangeMessagesAndDisconnect)
{
    uint16_t port = FreeLoopbackPort();
    ASSERT_EQ(kWebSocketHostId, m_Manager->AddWebSocketHost(WebSocketTopology(8), "127.0.0.1", port));
    uint8_t error = 0;
    int32_t client = m_Manager->Connect(kWebSocketHostId, "127.0.0.1", port, 0, error);
    ASSERT_NE(0, client);
    EXPECT_EQ(kTransportOk, error);
    // The client entry and the server's entry for the same connection.
    std::vector<Event> events = ReceiveEvents(2, kConnectEvent);
    ASSERT_EQ(2u, events.size());
    int32_t server = events[0].connection == client ? events[1].connection : events[0].connection;
    for (const Event& event : events)
    {
        EXPECT_EQ(kConnectEvent, event.type);
        EXPECT_EQ(kWebSocketHostId, event.host);
    }

    struct Case
    {
        const char* name;
        size_t size;
        uint8_t channel;
    };
    // 40000 and 65527 bytes reach libwebsockets' receive callback in many pieces and
    // must still arrive as one message.
    const Case cases[] = {{"100 bytes", 100, 3}, {"40000 bytes", 40000, 0}, {"65527 bytes", 65527, 250}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> toServer(c.size), toClient(c.size);
        for (size_t i = 0; i < c.size; ++i)
        {
            toServer[i] = static_cast<uint8_t>(i * 7);
            toClient[i] = static_cast<uint8_t>(i * 13 + 1);
        }
        ASSERT_TRUE(m_Manager->Send(kWebSocketHostId, client, c.channel, toServer.data(), static_cast<int32_t>(c.size), error));
        ASSERT_TRUE(m_Manager->Send(kWebSocketHostId, server, c.channel, toClient.data(), static_cast<int32_t>(c.size), error));
        events = ReceiveEvents(2);
        ASSERT_EQ(2u, events.size());
        for (const Event& event : events)
        {
            EXPECT_EQ(kDataEvent, event.type);
            EXPECT_EQ(c.channel, event.channel);
            EXPECT_EQ(event.connection == server ? toServer : toClient, event.data);
        }
    }
    // The frames, waiting to be written or read, took their memory from the web
    // socket allocator's blocks, none from beside them.
    EXPECT_GE(m_Manager->GetPools().webSocketFrames->GetBlockCount(), 1u);
    EXPECT_EQ(0u, m_Manager->GetPools().webSocketFrames->GetLiveOverflowCount());

    std::vector<uint8_t> big(65528, 1);
    EXPECT_FALSE(m_Manager->Send(kWebSocketHostId, client, 0, big.data(), 65528, error));
    EXPECT_EQ(kTransportMessageTooLong, error);

    // A buffer too small keeps the message and tells its size.
    ASSERT_TRUE(m_Manager->Send(kWebSocketHostId, client, 1, big.data(), 20, error));
    int32_t connection = 0, channel = 0, received = 0;
    uint8_t small[10];
    int32_t type = kNothingEvent;
    StepLatch::Install(*m_Manager).WaitUntil([&] {
        type = m_Manager->ReceiveFromHost(kWebSocketHostId, connection, channel, small, sizeof(small), received, error);
        return type != kNothingEvent;
    });
    EXPECT_EQ(kDataEvent, type);
    EXPECT_EQ(kTransportMessageTooLong, error);
    EXPECT_EQ(20, received);
    events = ReceiveEvents(1);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(20u, events[0].data.size());
    EXPECT_EQ(server, events[0].connection);

    ASSERT_TRUE(m_Manager->Disconnect(kWebSocketHostId, client, error));
    events = ReceiveEvents(2, kDisconnectEvent);
    ASSERT_EQ(2u, events.size());
    for (const Event& event : events)
    {
        EXPECT_EQ(kDisconnectEvent, event.type);
        EXPECT_EQ(kTransportOk, event.error);
    }
    EXPECT_FALSE(m_Manager->Send(kWebSocketHostId, client, 0, big.data(), 10, error));
    EXPECT_EQ(kTransportWrongConnection, error);
    EXPECT_TRUE(m_Manager->RemoveHost(kWebSocketHostId));
    EXPECT_EQ(nullptr, m_Manager->GetWebSocketHost());
}

TEST_F(WebSocketApi, FramesFromAPeer)
{
    uint16_t port = FreeLoopbackPort();
    ASSERT_EQ(kWebSocketHostId, m_Manager->AddWebSocketHost(WebSocketTopology(4), "127.0.0.1", port));
    TestPeer peer(false);
    ASSERT_TRUE(peer.Connect(port));
    std::vector<Event> events = ReceiveEvents(1);
    ASSERT_EQ(1u, events.size());
    ASSERT_EQ(kConnectEvent, events[0].type);

    std::vector<uint8_t> pieced(3001);
    pieced[0] = 9;
    for (size_t i = 1; i < pieced.size(); ++i)
        pieced[i] = static_cast<uint8_t>(i);
    // A keep-alive and an empty frame give nothing; one byte gives an empty message
    // on its channel; a frame written in three pieces arrives whole.
    peer.Write(std::vector<uint8_t>{255});
    peer.Write(std::vector<uint8_t>());
    peer.Write(std::vector<uint8_t>{7});
    peer.WritePieces({{std::vector<uint8_t>(pieced.begin(), pieced.begin() + 1000), LWS_WRITE_BINARY | LWS_WRITE_NO_FIN},
        {std::vector<uint8_t>(pieced.begin() + 1000, pieced.begin() + 2000), LWS_WRITE_CONTINUATION | LWS_WRITE_NO_FIN},
        {std::vector<uint8_t>(pieced.begin() + 2000, pieced.end()), LWS_WRITE_CONTINUATION}});
    peer.Write(std::vector<uint8_t>{1, 'x'});
    events = ReceiveEvents(3);
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(kDataEvent, events[0].type);
    EXPECT_EQ(7, events[0].channel);
    EXPECT_TRUE(events[0].data.empty());
    EXPECT_EQ(9, events[1].channel);
    EXPECT_EQ(std::vector<uint8_t>(pieced.begin() + 1, pieced.end()), events[1].data);
    EXPECT_EQ(1, events[2].channel);
    EXPECT_EQ(std::vector<uint8_t>({'x'}), events[2].data);
    EXPECT_TRUE(ReceiveEvents(1, -1, 20).empty());

    // The host's answer reaches the peer as channel byte and message.
    uint8_t error = 0;
    uint8_t answer[] = {4, 5, 6};
    ASSERT_TRUE(m_Manager->Send(kWebSocketHostId, events[0].connection, 2, answer, 3, error));
    ASSERT_TRUE(peer.ServiceUntil([&] { return !peer.m_Received.empty(); }));
    EXPECT_EQ(std::vector<uint8_t>({2, 4, 5, 6}), peer.m_Received[0]);
}

// A peer's frame the script's buffer cannot take is reported (error 7 with its size)
// and kept, however many receives refuse it, until a receive with a buffer large
// enough takes it; the peer's next frames come after it. A second refusal in a row
// dropped the frame: a script that polled twice before growing its buffer lost it.
TEST_F(WebSocketApi, AFrameTheScriptsBufferCannotTakeIsKeptUntilABufferTakesIt)
{
    LogLines log;
    uint16_t port = FreeLoopbackPort();
    ASSERT_EQ(kWebSocketHostId, m_Manager->AddWebSocketHost(WebSocketTopology(4), "127.0.0.1", port));
    TestPeer peer(false);
    ASSERT_TRUE(peer.Connect(port));
    std::vector<Event> events = ReceiveEvents(1);
    ASSERT_EQ(1u, events.size());
    ASSERT_EQ(kConnectEvent, events[0].type);

    // The largest message the script can send, and one byte more, behind the channel.
    const size_t largest = static_cast<size_t>(HostManager::kMaxMessageSize);
    std::vector<uint8_t> fits(1 + largest, 0x11), over(2 + largest, 0x22);
    fits[0] = 5;
    over[0] = 6;
    peer.Write(over);
    peer.Write(fits);
    peer.Write(std::vector<uint8_t>{3, 'a'});

    // A script's buffer of the largest message it can send refuses the larger one,
    // every time.
    for (int refusal = 0; refusal < 3; ++refusal)
    {
        SCOPED_TRACE(refusal);
        events = ReceiveEvents(1, -1, 2000, largest);
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(kWebSocketHostId, events[0].host);
        EXPECT_EQ(kDataEvent, events[0].type);
        EXPECT_EQ(kTransportMessageTooLong, events[0].error);
        EXPECT_EQ(static_cast<int32_t>(largest + 1), events[0].size);
    }

    // A script that grows its buffer to the size it was told reads it, then the rest.
    events = ReceiveEvents(3, -1, 2000, largest + 1);
    typedef std::pair<int32_t, std::vector<uint8_t>> Message;
    std::vector<Message> messages;
    for (const Event& event : events)
    {
        EXPECT_EQ(kTransportOk, event.error);
        EXPECT_EQ(kDataEvent, event.type);
        messages.push_back(Message(event.channel, event.data));
    }
    const std::vector<Message> expected = {Message(6, std::vector<uint8_t>(over.begin() + 1, over.end())),
        Message(5, std::vector<uint8_t>(fits.begin() + 1, fits.end())), Message(3, std::vector<uint8_t>{'a'})};
    EXPECT_EQ(expected, messages);
    // Both fit the host's message buffers (MaxPacketSize 2000 x 128 bytes).
    EXPECT_FALSE(log.Contains("Received web socket message is too long to be handled"));
}

// Frames up to the script's receive buffer arrive, beyond the largest message a
// script can send and beyond the host's message buffers; one larger than those is
// reported and handed on all the same. Dropped as they arrived, frames of 65,535 and
// 300,000 bytes never reached a buffer of 300,000 bytes.
TEST_F(WebSocketApi, FramesTheScriptsReceiveCanTakeAreDelivered)
{
    LogLines log;
    uint16_t port = FreeLoopbackPort();
    ASSERT_EQ(kWebSocketHostId, m_Manager->AddWebSocketHost(WebSocketTopology(4), "127.0.0.1", port));
    TestPeer peer(false);
    ASSERT_TRUE(peer.Connect(port));
    std::vector<Event> events = ReceiveEvents(1);
    ASSERT_EQ(1u, events.size());
    ASSERT_EQ(kConnectEvent, events[0].type);
    const auto tooLong = [&log] {
        size_t count = 0;
        for (const std::string& line : log.Lines())
            count += line.find("Received web socket message is too long to be handled. Max message length should be <= {256000}")
                    != std::string::npos
                ? 1
                : 0;
        return count;
    };

    std::vector<std::vector<uint8_t>> frames;
    for (size_t size : {size_t(65535), size_t(300000)})
    {
        std::vector<uint8_t> frame(size);
        for (size_t i = 0; i < size; ++i)
            frame[i] = static_cast<uint8_t>(i * 31 + size);
        frame[0] = static_cast<uint8_t>(size % 250);
        frames.push_back(frame);
        peer.Write(frame);
    }
    events = ReceiveEvents(2, -1, 2000, 300000);
    ASSERT_EQ(2u, events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(frames[i].size());
        EXPECT_EQ(kDataEvent, events[i].type);
        EXPECT_EQ(kTransportOk, events[i].error);
        EXPECT_EQ(frames[i][0], events[i].channel);
        EXPECT_EQ(std::vector<uint8_t>(frames[i].begin() + 1, frames[i].end()), events[i].data);
    }
    // Only the larger one is beyond the host's message buffers.
    EXPECT_EQ(1u, tooLong());
}

// A peer that sends while the script does not read fills the host's queue only up to
// the topology's received-message pool; its frames beyond are dropped, as a UDP host
// drops messages it has no events for, and the host takes frames again once the script
// has read. Without a bound the host kept every frame (150 of 60 KB against a pool of
// 32 kept 123, the rest still on their way).
TEST_F(WebSocketApi, APeerSendingToAScriptThatDoesNotReadFillsOnlyTheReceivedMessagePool)
{
    LogLines log;
    uint16_t port = FreeLoopbackPort();
    HostTopology topology = WebSocketTopology(4);
    topology.receivedMessagePoolSize = 32;
    ASSERT_EQ(kWebSocketHostId, m_Manager->AddWebSocketHost(topology, "127.0.0.1", port));
    TestPeer peer(false);
    ASSERT_TRUE(peer.Connect(port));
    std::vector<Event> events = ReceiveEvents(1);
    ASSERT_EQ(1u, events.size());
    ASSERT_EQ(kConnectEvent, events[0].type);

    constexpr uint32_t kFrames = 150;
    std::vector<TestPeer::Piece> frames;
    for (uint32_t i = 0; i < kFrames; ++i)
    {
        std::vector<uint8_t> frame(1000, static_cast<uint8_t>(i));
        frame[0] = 1;
        frames.push_back({frame, LWS_WRITE_BINARY});
    }
    peer.WritePieces(frames);
    const auto refused = [&log] {
        uint32_t count = 0;
        for (const std::string& line : log.Lines())
            count += line.find("No free events for incoming message") != std::string::npos ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(StepLatch::Install(*m_Manager).WaitUntil([&] { return refused() >= kFrames - 32; }, 500));
    EXPECT_EQ(kFrames - 32, refused());

    events = ReceiveEvents(kFrames, -1, 20);
    ASSERT_EQ(32u, events.size());
    for (uint32_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(kDataEvent, events[i].type);
        ASSERT_EQ(999u, events[i].data.size());
        EXPECT_EQ(static_cast<uint8_t>(i), events[i].data[1]);
    }
    peer.Write(std::vector<uint8_t>{2, 'b'});
    events = ReceiveEvents(1);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(std::vector<uint8_t>{'b'}, events[0].data);
}

namespace
{
// Web-socket clients of the test's own in one libwebsockets context, serviced on the
// test thread: each connection writes the same pieces, all of them at once, so the
// host reads them side by side (it reads each connection's socket once a step).
class PeerGroup
{
public:
    explicit PeerGroup(size_t count) : m_Peers(count)
    {
        memset(m_Protocols, 0, sizeof(m_Protocols));
        m_Protocols[0].name = "quarngame";
        m_Protocols[0].callback = &PeerGroup::Callback;
        lws_context_creation_info info;
        memset(&info, 0, sizeof(info));
        info.port = CONTEXT_PORT_NO_LISTEN;
        info.protocols = m_Protocols;
        info.gid = static_cast<gid_t>(-1);
        info.uid = static_cast<uid_t>(-1);
        m_Context = lws_create_context(&info);
    }
    ~PeerGroup()
    {
        if (m_Context != nullptr)
            lws_context_destroy(m_Context);
    }

    bool Connect(uint16_t port)
    {
        for (Peer& peer : m_Peers)
        {
            lws_client_connect_info info;
            memset(&info, 0, sizeof(info));
            info.context = m_Context;
            info.address = "127.0.0.1";
            info.port = port;
            info.path = "/";
            info.host = "127.0.0.1";
            info.origin = "127.0.0.1";
            info.protocol = "quarngame";
            info.ietf_version_or_minus_one = -1;
            info.userdata = &peer;
            info.pwsi = &peer.wsi;
            if (lws_client_connect_via_info(&info) == nullptr)
                return false;
        }
        return ServiceUntil([&] {
            for (const Peer& peer : m_Peers)
            {
                if (!peer.established)
                    return false;
            }
            return true;
        });
    }
    // Every connection writes the pieces; until they have left libwebsockets too.
    void WritePieces(const std::vector<TestPeer::Piece>& pieces)
    {
        for (Peer& peer : m_Peers)
        {
            for (const TestPeer::Piece& piece : pieces)
                peer.pending.push_back(piece);
            lws_callback_on_writable(peer.wsi);
        }
        ServiceUntil([&] {
            for (const Peer& peer : m_Peers)
            {
                if (!peer.closed && (!peer.pending.empty() || lws_partial_buffered(peer.wsi) != 0))
                    return false;
            }
            return true;
        });
    }

private:
    struct Peer
    {
        lws* wsi = nullptr;
        bool established = false;
        bool closed = false;
        std::deque<TestPeer::Piece> pending;
    };
    struct SafetyTimer
    {
        lws_sorted_usec_list_t timer; // first: the timer's callback gets its address
        bool expired = false;
    };
    static void SafetyExpired(lws_sorted_usec_list_t* timer) { reinterpret_cast<SafetyTimer*>(timer)->expired = true; }

    // Each round waits in the service for the next socket event; a round that meets
    // none for 5 s ends the wait.
    template<typename Condition>
    bool ServiceUntil(Condition condition)
    {
        m_Safety.expired = false;
        for (int round = 0; round < 100000 && !m_Safety.expired; ++round)
        {
            if (condition())
                break;
            lws_sul_schedule(m_Context, 0, &m_Safety.timer, &PeerGroup::SafetyExpired, 5 * LWS_US_PER_SEC);
            lws_service(m_Context, 0);
        }
        lws_sul_cancel(&m_Safety.timer);
        return condition();
    }

    static int Callback(lws* wsi, lws_callback_reasons reason, void*, void*, size_t)
    {
        Peer* peer = static_cast<Peer*>(lws_wsi_user(wsi));
        if (peer == nullptr)
            return 0;
        switch (reason)
        {
            case LWS_CALLBACK_CLIENT_ESTABLISHED:
                peer->established = true;
                return 0;
            case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
            case LWS_CALLBACK_CLIENT_CLOSED:
                peer->closed = true;
                return 0;
            case LWS_CALLBACK_CLIENT_WRITEABLE:
            {
                if (peer->pending.empty())
                    return 0;
                TestPeer::Piece piece = std::move(peer->pending.front());
                peer->pending.pop_front();
                std::vector<uint8_t> buffer(LWS_PRE + piece.bytes.size() + 1);
                if (!piece.bytes.empty())
                    memcpy(buffer.data() + LWS_PRE, piece.bytes.data(), piece.bytes.size());
                lws_write(wsi, buffer.data() + LWS_PRE, piece.bytes.size(), static_cast<lws_write_protocol>(piece.flags));
                if (!peer->pending.empty())
                    lws_callback_on_writable(wsi);
                return 0;
            }
            default:
                return 0;
        }
    }

    std::vector<Peer> m_Peers;
    lws_protocols m_Protocols[2];
    lws_context* m_Context = nullptr;
    SafetyTimer m_Safety = {};
};

// Whether every byte the peers wrote to the host's port has been read by the host:
// the kernel's TCP table shows nothing waiting in the peers' send queues nor in the
// host's receive queues of that port.
bool HostHasReadEverything(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    bool seen = false;
    while (std::getline(table, line))
    {
        unsigned local = 0, localPort = 0, remote = 0, remotePort = 0, state = 0;
        unsigned long transmit = 0, receive = 0;
        if (sscanf(line.c_str(), " %*d: %x:%x %x:%x %x %lx:%lx", &local, &localPort, &remote, &remotePort, &state, &transmit,
                &receive) != 7)
            continue;
        if (localPort == port && remotePort != 0)
        {
            seen = true;
            if (receive != 0)
                return false;
        }
        if (remotePort == port && transmit != 0)
            return false;
    }
    return seen;
}

uint64_t AllocatedBytes()
{
    return GetMemoryManager().GetTotalAllocatedMemory();
}
} // namespace

// What the host holds for its peers, frames waiting for the script and frames still
// arriving, stays within its received-message pool's bytes (ReceivedMessagePoolSize x
// the largest message: 16 x 256,000 bytes here); a frame larger than that is dropped as
// it arrives with the too-long line. Held by count alone, 16 frames of 15 MiB waiting
// for a script that does not read took 240 MiB, and 8 peers each sending 15 MiB of a
// frame and never its last piece held 120 MiB for as long as they stayed connected.
// The host reads each connection's socket once a reactor step (every millisecond
// here), so the frames come from many peers at once.
TEST(WebSocketHostMemory, WhatTheHostHoldsForItsPeersStaysWithinItsPoolsBytes)
{
    GlobalConfig config;
    config.threadAwakeTimeout = 1;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    struct Shutdown
    {
        ~Shutdown() { QNetTransportShutdown(); }
    } shutdown;
    LogLines log;
    uint16_t port = FreeLoopbackPort();
    HostTopology topology = WebSocketTopology(24);
    topology.receivedMessagePoolSize = 16;
    topology.defaultConfig.webSocketReceiveBufferMaxSize = 65535;
    // Peers that wait for their turn are not closed for their silence.
    topology.defaultConfig.disconnectTimeout = 60000;
    ASSERT_EQ(kWebSocketHostId, manager->AddWebSocketHost(topology, "127.0.0.1", port));
    WebSocketHost* host = manager->GetWebSocketHost();
    const uint64_t bound = 16u * 256000u;
    EXPECT_EQ(bound, host->GetHeldLimit());
    // Room for what libwebsockets, the logs and the test's own records take meanwhile.
    const uint64_t slack = 1u << 20;
    StepLatch& steps = StepLatch::Install(*manager);
    const auto tooLong = [&log] {
        size_t count = 0;
        for (const std::string& line : log.Lines())
            count += line.find("Received web socket message is too long to be handled. Max message length should be <= {256000}")
                    != std::string::npos
                ? 1
                : 0;
        return count;
    };
    TestPeer witness(false);
    ASSERT_TRUE(witness.Connect(port));
    ASSERT_EQ(1u, ReceiveEvents(1).size());

    struct Case
    {
        const char* name;
        size_t peers;
        size_t frameSize;
        // Whether the peers send the frame's last piece.
        bool whole;
        // The frames the host keeps for the script.
        uint32_t kept;
    };
    const Case cases[] = {
        {"16 frames of 200,000 bytes", 16, 200000, true, 16},
        {"16 frames of 15 MiB", 16, 15u << 20, true, 0},
        {"8 peers each sending 15 MiB of a frame, never its last piece", 8, 15u << 20, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            PeerGroup peers(c.peers);
            ASSERT_TRUE(peers.Connect(port));
            ASSERT_EQ(c.peers, ReceiveEvents(c.peers, kConnectEvent).size());
            log.Clear();
            std::vector<uint8_t> frame(c.frameSize, 0x5A);
            frame[0] = 3;
            const uint64_t before = AllocatedBytes();
            peers.WritePieces({{frame, c.whole ? LWS_WRITE_BINARY : LWS_WRITE_BINARY | LWS_WRITE_NO_FIN}});
            ASSERT_TRUE(steps.WaitUntil([&] { return HostHasReadEverything(port); }));
            // The host's threads let go of what they took while reading.
            steps.WaitUntil([&] { return AllocatedBytes() <= before + bound + slack; }, 50);
            const int64_t grown = static_cast<int64_t>(AllocatedBytes()) - static_cast<int64_t>(before);
            EXPECT_LE(grown, static_cast<int64_t>(bound + slack));
            EXPECT_LE(host->GetHeldBytes(), bound);
            EXPECT_EQ(c.whole ? c.peers - c.kept : 0u, tooLong());
            // The script reads at last: what was kept, whole; a frame after them arrives.
            std::vector<Event> events = ReceiveEvents(c.peers, -1, c.kept == c.peers ? 2000 : 20, c.frameSize);
            ASSERT_EQ(c.kept, events.size());
            for (const Event& event : events)
                EXPECT_EQ(c.frameSize - 1, event.data.size());
            witness.Write(std::vector<uint8_t>{4, 'z'});
            events = ReceiveEvents(1);
            ASSERT_EQ(1u, events.size());
            EXPECT_EQ(std::vector<uint8_t>{'z'}, events[0].data);
        }
        // Gone, the peers' frames still arriving went with them.
        EXPECT_EQ(c.peers, ReceiveEvents(c.peers, kDisconnectEvent).size());
        EXPECT_EQ(0u, host->GetHeldBytes());
    }
}

namespace
{
// A peer over a plain socket that writes the handshake and frame headers itself, so a
// frame can announce a length and bring only a part of it.
class RawPeer
{
public:
    ~RawPeer()
    {
        if (m_Socket >= 0)
            close(m_Socket);
    }
    bool Connect(uint16_t port)
    {
        m_Socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address;
        memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (connect(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return false;
        // A host that never answers ends the wait.
        timeval safety = {5, 0};
        setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &safety, sizeof(safety));
        const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                    "Sec-WebSocket-Protocol: quarngame\r\nOrigin: 127.0.0.1\r\n\r\n";
        if (!WriteAll(request.data(), request.size()))
            return false;
        std::string answer;
        char c = 0;
        while (answer.find("\r\n\r\n") == std::string::npos && recv(m_Socket, &c, 1, 0) == 1)
            answer.push_back(c);
        return answer.rfind("HTTP/1.1 101", 0) == 0;
    }
    // A binary frame's header announcing 'announced' payload bytes (masked with a zero
    // key, as a client's frames are), followed by the first of them: the channel.
    bool WriteFrameStart(uint64_t announced, uint8_t channel)
    {
        uint8_t bytes[15] = {0x82, 0x80 | 127};
        for (int i = 0; i < 8; ++i)
            bytes[2 + i] = static_cast<uint8_t>(announced >> (56 - 8 * i));
        bytes[14] = channel;
        return WriteAll(bytes, sizeof(bytes));
    }

private:
    bool WriteAll(const void* data, size_t size)
    {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0)
        {
            ssize_t written = send(m_Socket, bytes, size, MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            bytes += written;
            size -= static_cast<size_t>(written);
        }
        return true;
    }

    int m_Socket = -1;
};
} // namespace

// A frame holds the bytes that have arrived, not those its header announces: peers
// that announce long frames within the host's bytes and send one byte of them leave
// room for the others' frames. Held at the announced length from the first piece, two
// peers announcing half of the bound each took all of it, and a third peer's frame of
// 100 bytes was dropped with "No free events for incoming message". A frame announced
// beyond the bound is dropped at its first piece, as before.
TEST(WebSocketHostMemory, PeersAnnouncingLongFramesHoldOnlyTheBytesTheySent)
{
    GlobalConfig config;
    config.threadAwakeTimeout = 1;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    struct Shutdown
    {
        ~Shutdown() { QNetTransportShutdown(); }
    } shutdown;
    LogLines log;
    uint16_t port = FreeLoopbackPort();
    HostTopology topology = WebSocketTopology(16);
    topology.receivedMessagePoolSize = 16;
    topology.defaultConfig.disconnectTimeout = 60000;
    ASSERT_EQ(kWebSocketHostId, manager->AddWebSocketHost(topology, "127.0.0.1", port));
    WebSocketHost* host = manager->GetWebSocketHost();
    const uint64_t bound = 16u * 256000u;
    ASSERT_EQ(bound, host->GetHeldLimit());
    StepLatch& steps = StepLatch::Install(*manager);
    TestPeer witness(false);
    ASSERT_TRUE(witness.Connect(port));
    ASSERT_EQ(1u, ReceiveEvents(1).size());

    struct Case
    {
        const char* name;
        size_t peers;
        uint64_t announced;
    };
    const Case cases[] = {
        {"two peers announcing half of the bound each", 2, bound / 2},
        {"one peer announcing more than the bound", 1, bound + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        {
            std::vector<std::unique_ptr<RawPeer>> peers;
            for (size_t i = 0; i < c.peers; ++i)
            {
                peers.push_back(std::make_unique<RawPeer>());
                ASSERT_TRUE(peers.back()->Connect(port));
            }
            ASSERT_EQ(c.peers, ReceiveEvents(c.peers, kConnectEvent).size());
            for (std::unique_ptr<RawPeer>& peer : peers)
                ASSERT_TRUE(peer->WriteFrameStart(c.announced, 3));
            ASSERT_TRUE(steps.WaitUntil([&] { return HostHasReadEverything(port); }));
            // One byte each, give or take the growth of a frame's storage.
            EXPECT_LE(host->GetHeldBytes(), 16u * c.peers);

            std::vector<uint8_t> frame(100, 0x5A);
            frame[0] = 4;
            witness.Write(frame);
            std::vector<Event> events = ReceiveEvents(1);
            ASSERT_EQ(1u, events.size());
            EXPECT_EQ(kDataEvent, events[0].type);
            EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 1, frame.end()), events[0].data);
            EXPECT_FALSE(log.Contains("No free events for incoming message"));
        }
        EXPECT_EQ(c.peers, ReceiveEvents(c.peers, kDisconnectEvent).size());
        EXPECT_EQ(0u, host->GetHeldBytes());
    }
}

namespace
{
#define SECURE_CHECK(condition)                                                                                  \
    do                                                                                                           \
    {                                                                                                            \
        if (!(condition))                                                                                        \
        {                                                                                                        \
            fprintf(stderr, "secure exchange: %s failed at line %d\n", #condition, __LINE__);                     \
            return false;                                                                                        \
        }                                                                                                        \
    } while (false)

// A TLS peer connects with the host's self-signed certificate; one message each way,
// then the host disconnects it.
bool SecureExchange()
{
    CertificateFiles files;
    HostTopology topology = WebSocketTopology(4);
    SECURE_CHECK(topology.defaultConfig.SetSSLCertFilePath(files.certificate.c_str()));
    SECURE_CHECK(topology.defaultConfig.SetSSLPrivateKeyFilePath(files.key.c_str()));
    GlobalConfig config;
    SECURE_CHECK(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    uint16_t port = FreeLoopbackPort();
    SECURE_CHECK(manager->AddWebSocketHost(topology, "127.0.0.1", port) == kWebSocketHostId);
    {
        TestPeer peer(true);
        SECURE_CHECK(peer.Connect(port));
        peer.Write(std::vector<uint8_t>{5, 'h', 'i'});
        std::vector<Event> events = ReceiveEvents(2);
        SECURE_CHECK(events.size() == 2u);
        SECURE_CHECK(events[0].type == kConnectEvent);
        SECURE_CHECK(events[1].type == kDataEvent && events[1].channel == 5);
        SECURE_CHECK(events[1].data == std::vector<uint8_t>({'h', 'i'}));
        uint8_t error = 0;
        uint8_t answer[] = {'o', 'k'};
        SECURE_CHECK(manager->Send(kWebSocketHostId, events[0].connection, 1, answer, 2, error));
        SECURE_CHECK(peer.ServiceUntil([&] { return !peer.m_Received.empty(); }));
        SECURE_CHECK(peer.m_Received[0] == std::vector<uint8_t>({1, 'o', 'k'}));
        SECURE_CHECK(manager->Disconnect(kWebSocketHostId, events[0].connection, error));
        SECURE_CHECK(peer.ServiceUntil([&] { return peer.m_Closed; }));
    }
    QNetTransportShutdown();
    return true;
}
#undef SECURE_CHECK
} // namespace

// A peer that connects and leaves before the script reads anything leaves two state
// notifications: the first reports its disconnect; the second finds the entry free,
// has nothing to report and answers "nothing" (the next call gives the next peer's
// connect). It went on to the next event in the same call.
TEST_F(WebSocketApi, AConnectionGoneBeforeItsConnectIsReadGivesItsDisconnectThenNothing)
{
    uint16_t port = FreeLoopbackPort();
    ASSERT_EQ(kWebSocketHostId, m_Manager->AddWebSocketHost(WebSocketTopology(4), "127.0.0.1", port));
    WebSocketHost* host = m_Manager->GetWebSocketHost();
    ASSERT_NE(nullptr, host);
    const auto entriesIn = [host](uint32_t state) {
        int count = 0;
        for (uint16_t id = 1; id <= host->GetEntryCount(); ++id)
            count += host->GetEntryState(id) == state ? 1 : 0;
        return count;
    };
    {
        TestPeer gone(false);
        ASSERT_TRUE(gone.Connect(port));
    }
    // The host has queued both of the first peer's notifications.
    ASSERT_TRUE(StepLatch::Install(*m_Manager).WaitUntil([&] { return entriesIn(WebSocketHost::kEntryClosed) == 1; }, 2000));
    TestPeer next(false);
    ASSERT_TRUE(next.Connect(port));
    ASSERT_TRUE(StepLatch::Install(*m_Manager).WaitUntil([&] { return entriesIn(WebSocketHost::kEntryConnectedPending) == 1; }, 2000));

    std::vector<int32_t> types;
    for (int call = 0; call < 3; ++call)
    {
        int32_t hostId = -1, connection = 0, channel = -1, received = 0;
        uint8_t error = 0;
        uint8_t buffer[16];
        types.push_back(m_Manager->Receive(hostId, connection, channel, buffer, int32_t(sizeof(buffer)), received, error));
        EXPECT_EQ(kTransportOk, error);
    }
    EXPECT_EQ((std::vector<int32_t>{kDisconnectEvent, kNothingEvent, kConnectEvent}), types);
}

// libwebsockets 4.1 keeps the OpenSSL contexts of a context that served a TLS session
// until the process ends; the exchange runs in a run of the test program of its own
// that ends with _exit, so the leak check does not count them. Memory errors still
// end that run with a failure. The exchange itself, in that run:
TEST(WebSocketTls, DISABLED_SecureExchangeInItsOwnProcess)
{
    if (getenv("QUARN_WEBSOCKET_TLS_CHILD") == nullptr)
        return;
    _exit(SecureExchange() ? 0 : 1);
}

TEST(WebSocketTls, SecureHostWithTheTestsCertificate)
{
    const int status = RunTestInFreshProcess("WebSocketTls.DISABLED_SecureExchangeInItsOwnProcess", {"QUARN_WEBSOCKET_TLS_CHILD=1"});
    ASSERT_NE(-1, status);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(WebSocketApi, ConnectionsBeyondTheRingAndFailedConnections)
{
    LogLines log;
    // No server port: a client-only host. Nothing listens on the target, so each
    // connection fails, and a failed connection must end in a disconnect that gives
    // its id back.
    ASSERT_EQ(kWebSocketHostId, m_Manager->AddWebSocketHost(WebSocketTopology(4), "127.0.0.1", 0));
    uint16_t closedPort = FreeLoopbackPort();
    uint8_t error = 0;
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i)
    {
        ids.push_back(m_Manager->Connect(kWebSocketHostId, "127.0.0.1", closedPort, 0, error));
        EXPECT_NE(0, ids.back());
    }
    EXPECT_EQ(0, m_Manager->Connect(kWebSocketHostId, "127.0.0.1", closedPort, 0, error));
    EXPECT_EQ(kTransportNoResources, error);
    EXPECT_TRUE(log.Contains("no reosurces for connection"));

    std::vector<Event> events = ReceiveEvents(3, kDisconnectEvent);
    ASSERT_EQ(3u, events.size());
    for (const Event& event : events)
        EXPECT_EQ(kDisconnectEvent, event.type);
    EXPECT_NE(0, m_Manager->Connect(kWebSocketHostId, "127.0.0.1", closedPort, 0, error));
}

TEST_F(WebSocketApi, RefusedHostsAndOperations)
{
    LogLines log;
    struct Case
    {
        const char* name;
        const char* certificate;
        const char* key;
        bool tooLongKey;
    };
    const Case cases[] = {
        {"certificate without key", "/tmp/host.crt", "", false},
        {"key without certificate", "", "/tmp/host.key", false},
        {"key path beyond 1023 bytes", "/tmp/host.crt", nullptr, true},
    };
    std::string longPath = "/" + std::string(1100, 'k');
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostTopology topology = WebSocketTopology(4);
        topology.defaultConfig.SetSSLCertFilePath(c.certificate);
        EXPECT_EQ(!c.tooLongKey, topology.defaultConfig.SetSSLPrivateKeyFilePath(c.tooLongKey ? longPath.c_str() : c.key));
        EXPECT_EQ(-1, m_Manager->AddWebSocketHost(topology, "127.0.0.1", FreeLoopbackPort()));
        EXPECT_EQ(nullptr, m_Manager->GetWebSocketHost());
    }

    uint8_t error = 0;
    EXPECT_TRUE(m_Manager->RemoveHost(kWebSocketHostId));
    EXPECT_EQ(0, m_Manager->Connect(kWebSocketHostId, "127.0.0.1", 1, 0, error));
    EXPECT_EQ(kTransportWrongHost, error);
    EXPECT_TRUE(log.Contains("web socket host doesn't exist"));

    ASSERT_EQ(kWebSocketHostId, m_Manager->AddWebSocketHost(WebSocketTopology(4), "127.0.0.1", 0));
    EXPECT_EQ(-1, m_Manager->AddWebSocketHost(WebSocketTopology(4), "127.0.0.1", 0));
    EXPECT_TRUE(log.Contains("web socket server has been already existed"));
    EXPECT_EQ(0, m_Manager->Connect(kWebSocketHostId, "127.0.0.1", 1, 3, error));
    EXPECT_EQ(kTransportWrongConnection, error);
    EXPECT_TRUE(log.Contains("Web socket doesn't support exception connections"));
    EXPECT_FALSE(m_Manager->CheckHost(kWebSocketHostId));
    EXPECT_TRUE(log.Contains("the function called has not been supported for web sockets communication"));
    EXPECT_FALSE(m_Manager->Disconnect(kWebSocketHostId, 1, error));
    EXPECT_EQ(kTransportWrongOperation, error);
}

namespace
{
std::atomic<double> g_WebSocketClock{1000.0};
double WebSocketClock()
{
    return g_WebSocketClock.load();
}
} // namespace

TEST(WebSocketKeepAlive, IdlePeerGetsAKeepAliveThenIsClosed)
{
    g_WebSocketClock.store(1000.0);
    SetTransportClockReading(WebSocketClock);
    GlobalConfig config;
    ASSERT_TRUE(QNetTransportInit(&config));
    HostManager* manager = GetQNetTransportHostManager();
    HostTopology topology = WebSocketTopology(4);
    topology.defaultConfig.pingTimeout = 500;
    topology.defaultConfig.disconnectTimeout = 2000;
    uint16_t port = FreeLoopbackPort();
    ASSERT_EQ(kWebSocketHostId, manager->AddWebSocketHost(topology, "127.0.0.1", port));
    EXPECT_EQ(9u, manager->GetWebSocketHost()->GetBucketCount());
    EXPECT_EQ(250u, manager->GetWebSocketHost()->GetTickLength());

    TestPeer peer(false);
    ASSERT_TRUE(peer.Connect(port));
    std::vector<Event> events = ReceiveEvents(1);
    ASSERT_EQ(1u, events.size());
    ASSERT_EQ(kConnectEvent, events[0].type);

    // Past the ping interval the host sends the one-byte keep-alive, and no more.
    g_WebSocketClock.store(1600.0);
    ASSERT_TRUE(peer.ServiceUntil([&] { return !peer.m_Received.empty(); }));
    EXPECT_EQ(std::vector<uint8_t>({255}), peer.m_Received[0]);
    EXPECT_FALSE(peer.m_Closed);

    // Nothing received for longer than the disconnect time-out: the host closes.
    g_WebSocketClock.store(3100.0);
    ASSERT_TRUE(peer.ServiceUntil([&] { return peer.m_Closed; }));
    events = ReceiveEvents(1);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(kDisconnectEvent, events[0].type);
    EXPECT_EQ(kTransportOk, events[0].error);

    QNetTransportShutdown();
    SetTransportClockReading(nullptr);
}
