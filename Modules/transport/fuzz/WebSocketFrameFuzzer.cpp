// Bytes of a hostile web-socket peer reach the transport's web-socket host over a real
// loopback connection: each input opens a TCP connection to the host's server, asks for
// the "quarngame" protocol, and once the host has reported the connection sends the
// input's frames and closes its side. The host must hand the script only whole messages
// (beyond its largest message too, reported; none beyond its reassembly limit), refuse
// one the script's buffer cannot take only once, and report the connection's end, with
// nothing read or written out of bounds and no connection left behind.
//
// An input's first byte chooses the form: bit 1 set sends the bytes right behind the
// upgrade request, before the host has answered it; bit 0 set sends the remaining bytes
// as they are (headers of any length field, unmasked frames, garbage); clear, they are a
// sequence of frames, each a flags byte (bits 0-3 the opcode, bit 7 the final piece,
// bit 6 the 64-bit length form, bit 5 unmasked), a 16-bit big-endian payload length and
// the payload, which the fuzzer frames and masks as a client does.
//
// The host is serviced on the fuzzer's thread with a simulated clock, one millisecond a
// step. Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the
// seed corpus there instead of fuzzing.
#include "Modules/transport/HostManager.h"
#include "Modules/transport/TransportClock.h"
#include "Modules/transport/TransportConfig.h"
#include "Modules/transport/WebSocketHost.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qnet;

namespace
{
constexpr uint16_t kConnections = 4;
// Far more steps than a loopback exchange needs: a host that has not reported the
// connection's start or end by then never will (a hang of the host's own).
constexpr uint32_t kStepLimit = 200000;
constexpr uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};

WebSocketHost* s_Host = nullptr;
uint16_t s_Port = 0;
uint32_t s_Now = 0;
std::vector<uint8_t> s_Buffer(HostManager::kMaxMessageSize + 16);

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "web socket fuzzer: %s\n", what);
    std::abort();
}

// A port on 127.0.0.1 nobody listens on at the moment of asking: the server takes a
// port number, not port 0.
uint16_t FreeLoopbackPort()
{
    int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (descriptor < 0 || bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail("no free loopback port");
    close(descriptor);
    return ntohs(address.sin_port);
}

void StartHost()
{
    ConnectionConfig config;
    config.AddChannel(kQosReliable);
    HostTopology topology(config, kConnections);
    // A small pool, so that messages beyond it are dropped too.
    topology.receivedMessagePoolSize = 16;
    s_Port = FreeLoopbackPort();
    // The host's largest message stays below the script's buffer, so that a message can
    // be beyond the one, the other or both.
    s_Host = new WebSocketHost(topology, 400);
    if (!s_Host->Initialise("127.0.0.1", s_Port))
        Fail("the fuzzed host could not start its server");
    s_Now = TransportClockMs();
}

// Reads and forgets whatever the host sent the peer (the handshake's answer, pongs,
// keep-alives, its closing frame); false once the host has closed the connection.
bool DrainPeer(int peer)
{
    uint8_t scratch[4096];
    for (;;)
    {
        const ssize_t got = recv(peer, scratch, sizeof(scratch), MSG_DONTWAIT);
        if (got > 0)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

// Services the host one step and takes its next event: 0 data, 1 connect, 2 disconnect,
// 3 nothing. A data event's message is one the host could collect; one larger than the
// buffer is refused with its size and kept, and taken at once with a buffer of that
// size, as a script that grows its buffer does.
int32_t Step(int32_t& connection)
{
    s_Now += 1;
    s_Host->ServiceStep(s_Now);
    int32_t channel = 0, received = 0;
    uint8_t error = 0;
    const int32_t type = s_Host->Receive(connection, channel, s_Buffer.data(), static_cast<int32_t>(s_Buffer.size()),
        received, error);
    const bool tooLong = error == kTransportMessageTooLong;
    if (error != kTransportOk && !tooLong)
        Fail("a receive failed");
    if (tooLong && (type != 0 || received <= static_cast<int32_t>(s_Buffer.size())))
        Fail("a message the buffer takes was refused");
    if (tooLong)
    {
        std::vector<uint8_t> grown(static_cast<size_t>(received));
        int32_t again = 0;
        const int32_t kept = s_Host->Receive(connection, channel, grown.data(), received, again, error);
        if (kept != 0 || error != kTransportOk || again != received)
            Fail("a refused message was not kept for a buffer large enough");
    }
    if (type == 0 && (received < 0 || static_cast<size_t>(received) >= WebSocketHost::kReassemblyLimit))
        Fail("a message larger than the host collects reached the script");
    return type;
}

// libFuzzer's timeout alarm interrupts blocking calls once a second: a connect goes on
// by itself after it, a send is asked again.
bool Connect(int peer, const sockaddr_in& address)
{
    if (connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return true;
    if (errno != EINTR)
        return false;
    for (;;)
    {
        pollfd wait = {peer, POLLOUT, 0};
        const int ready = poll(&wait, 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        int error = 0;
        socklen_t length = sizeof(error);
        if (ready != 1 || getsockopt(peer, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return false;
        errno = error;
        return error == 0;
    }
}

bool SendAll(int peer, const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t sent = send(peer, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

void AppendFrame(std::vector<uint8_t>& out, uint8_t flags, const uint8_t* payload, size_t length)
{
    out.push_back(static_cast<uint8_t>((flags & 0x80) | (flags & 0x0f)));
    const bool masked = (flags & 0x20) == 0;
    const uint8_t maskBit = masked ? 0x80 : 0;
    if ((flags & 0x40) != 0)
    {
        out.push_back(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(length) >> shift));
    }
    else if (length < 126)
        out.push_back(static_cast<uint8_t>(maskBit | length));
    else
    {
        out.push_back(maskBit | 126);
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
    }
    if (masked)
        out.insert(out.end(), kMask, kMask + 4);
    for (size_t i = 0; i < length; ++i)
        out.push_back(masked ? static_cast<uint8_t>(payload[i] ^ kMask[i & 3]) : payload[i]);
}

std::vector<uint8_t> FramesOf(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    size_t position = 0;
    while (size - position >= 3)
    {
        const uint8_t flags = data[position];
        size_t length = static_cast<size_t>(data[position + 1] << 8 | data[position + 2]);
        position += 3;
        if (length > size - position)
            length = size - position;
        AppendFrame(out, flags, data + position, length);
        position += length;
    }
    return out;
}

const char kUpgrade[] = "GET / HTTP/1.1\r\n"
                        "Host: 127.0.0.1\r\n"
                        "Upgrade: websocket\r\n"
                        "Connection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Protocol: quarngame\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n";
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<uint8_t> bytes = (data[0] & 1) != 0 ? std::vector<uint8_t>(data + 1, data + size)
                                                          : FramesOf(data + 1, size - 1);

    // Each connection comes from an address of its own in 127.0.0.0/8: the peer closes
    // first, and its closed connections' ports wait out their time on each address.
    static uint32_t s_Source = 0;
    s_Source = (s_Source + 1) % 0xfffeu;
    const int peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source;
    memset(&source, 0, sizeof(source));
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + s_Source);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(s_Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (peer < 0 || bind(peer, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0 ||
        !Connect(peer, address))
    {
        std::fprintf(stderr, "web socket fuzzer: %s\n", std::strerror(errno));
        Fail("the peer could not reach the host");
    }
    const int one = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (!SendAll(peer, reinterpret_cast<const uint8_t*>(kUpgrade), sizeof(kUpgrade) - 1))
        Fail("the peer could not send its upgrade request");
    // The host may close the connection while the bytes arrive: a refused send ends the
    // peer's part early.
    const bool early = (data[0] & 2) != 0;
    if (early)
    {
        SendAll(peer, bytes.data(), bytes.size());
        shutdown(peer, SHUT_WR);
    }

    // The connection's start (or its end, when the host closed it at once).
    int32_t connection = 0;
    int32_t type = 3;
    uint32_t steps = 0;
    for (; steps < kStepLimit; ++steps)
    {
        DrainPeer(peer);
        type = Step(connection);
        if (type == 1 || type == 2)
            break;
    }
    if (type != 1 && type != 2)
        Fail("the host never reported the peer's connection");

    if (type == 1)
    {
        const int32_t ours = connection;
        if (!early)
        {
            SendAll(peer, bytes.data(), bytes.size());
            shutdown(peer, SHUT_WR);
        }
        bool ended = false;
        for (steps = 0; steps < kStepLimit && !ended; ++steps)
        {
            DrainPeer(peer);
            int32_t from = 0;
            const int32_t event = Step(from);
            if ((event == 0 || event == 2) && from != ours)
                Fail("an event of another connection");
            ended = event == 2;
        }
        if (!ended)
            Fail("the host never reported the end of the peer's connection");
    }
    close(peer);
    // Whatever the end left behind comes out now.
    for (uint32_t i = 0; i < 8; ++i)
    {
        int32_t from = 0;
        if (Step(from) == 1)
            Fail("a connection nobody opened");
    }
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    auto message = [](uint8_t channel, size_t length) {
        std::vector<uint8_t> bytes(length + 1);
        bytes[0] = channel;
        for (size_t i = 1; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
        return bytes;
    };
    auto record = [](std::vector<uint8_t>& input, uint8_t flags, const std::vector<uint8_t>& payload) {
        input.push_back(flags);
        input.push_back(static_cast<uint8_t>(payload.size() >> 8));
        input.push_back(static_cast<uint8_t>(payload.size()));
        input.insert(input.end(), payload.begin(), payload.end());
    };
    constexpr uint8_t kFinal = 0x80, kLong = 0x40, kText = 1, kBinary = 2, kContinuation = 0, kClose = 8, kPing = 9;
    std::vector<std::vector<uint8_t>> seeds;
    // Whole messages, a keep-alive and an empty frame.
    std::vector<uint8_t> whole = {0};
    record(whole, kFinal | kBinary, message(3, 20));
    record(whole, kFinal | kBinary, {255});
    record(whole, kFinal | kBinary, {});
    record(whole, kFinal | kText, message(1, 4));
    record(whole, kFinal | kBinary | kLong, message(2, 300));
    seeds.push_back(whole);
    // A message in three pieces with a ping between them, then a closing frame.
    std::vector<uint8_t> pieces = {0};
    const std::vector<uint8_t> pieced = message(9, 3000);
    record(pieces, kBinary, std::vector<uint8_t>(pieced.begin(), pieced.begin() + 1000));
    record(pieces, kFinal | kPing, {'p'});
    record(pieces, kContinuation, std::vector<uint8_t>(pieced.begin() + 1000, pieced.begin() + 2000));
    record(pieces, kFinal | kContinuation, std::vector<uint8_t>(pieced.begin() + 2000, pieced.end()));
    record(pieces, kFinal | kClose, {0x03, 0xe8});
    seeds.push_back(pieces);
    // In pieces, a message beyond the host's largest (reported, handed on) and one beyond
    // the script's buffer (refused, then taken with a buffer of its size), and one that fits
    // after them.
    std::vector<uint8_t> over = {0};
    for (size_t size : {size_t(400 * 128 + 10), s_Buffer.size() + 10})
    {
        const std::vector<uint8_t> large = message(5, size);
        for (size_t offset = 0; offset < large.size(); offset += 16000)
        {
            const size_t end = offset + 16000 < large.size() ? offset + 16000 : large.size();
            record(over, static_cast<uint8_t>((end == large.size() ? kFinal : 0) | (offset == 0 ? kBinary : kContinuation)),
                std::vector<uint8_t>(large.begin() + static_cast<std::ptrdiff_t>(offset),
                    large.begin() + static_cast<std::ptrdiff_t>(end)));
        }
    }
    record(over, kFinal | kBinary, message(4, 10));
    seeds.push_back(over);
    // The same messages right behind the upgrade request.
    seeds.push_back(whole);
    seeds.back()[0] = 2;
    // More messages than the host keeps for the script.
    std::vector<uint8_t> many = {0};
    for (int i = 0; i < 24; ++i)
        record(many, kFinal | kBinary, message(static_cast<uint8_t>(i), static_cast<size_t>(i)));
    seeds.push_back(many);
    // Raw: a frame announcing far more than follows, and an unmasked frame.
    std::vector<uint8_t> raw;
    AppendFrame(raw, kFinal | kBinary | kLong, nullptr, 0);
    raw[2] = 0x7f;
    seeds.push_back(std::vector<uint8_t>{1});
    seeds.back().insert(seeds.back().end(), raw.begin(), raw.end());
    std::vector<uint8_t> unmasked;
    const std::vector<uint8_t> body = message(6, 8);
    AppendFrame(unmasked, kFinal | kBinary | 0x20, body.data(), body.size());
    seeds.push_back(std::vector<uint8_t>{1});
    seeds.back().insert(seeds.back().end(), unmasked.begin(), unmasked.end());

    int index = 0;
    for (const std::vector<uint8_t>& seed : seeds)
    {
        if (!WriteFuzzSeedFile(folder + "/web-socket-" + std::to_string(index++), seed[0], seed.data() + 1, seed.size() - 1))
            return 1;
    }
    return 0;
}
