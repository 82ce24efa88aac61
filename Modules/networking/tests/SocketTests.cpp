/*
 * Runs the socket layer against the machine's own loopback interface: datagrams between bound
 * sockets, a TCP listener and its connections, addresses turned into text and back, and the choice
 * of broadcast addresses. The first socket of a test asks for port 0, so the system picks a free
 * one, and the test reads that port back before it aims a peer at it. Tests that hold a LogLines
 * check what was logged and also where nothing may be. The refused-connection test installs plain
 * functions as log callbacks, so what they see is passed to it through file-level vectors.
 */
#include "Modules/networking/Socket.h"
#include "Modules/networking/SocketAddress.h"
#include "Modules/networking/tests/LogLines.h"
#include "Runtime/threads/LogEntryRemoval.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace networking;

namespace
{
// A socket bound to port 0 gets its number from the system, so this is of use only after a Bind
// that succeeded. The port comes back in host byte order, ready for Loopback or another Bind.
uint16_t BoundPort(const Socket& socket)
{
    return static_cast<uint16_t>(GetSocketPort(socket.GetDescriptor()));
}

// Takes the port in host byte order and stores it, like the address, in network order. The memset
// also clears the padding of the structure, so no stray stack bytes go to the system.
sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
} // namespace

TEST(SocketLayer, DatagramsTravelBetweenTwoLoopbackSockets)
{
    UdpSocket server;
    UdpSocket client;
    ASSERT_TRUE(server.Bind("127.0.0.1", 0));
    ASSERT_TRUE(client.Bind("127.0.0.1", 0));
    EXPECT_TRUE(server.IsOwned());
    sockaddr_in serverAddress = Loopback(BoundPort(server));

    const char payload[] = "ping";
    // The length 4 leaves out the terminating zero of the literal. The receiving side therefore
    // counts 4 bytes and builds its string with that length.
    ASSERT_EQ(4, client.SendTo(payload, 4, reinterpret_cast<sockaddr*>(&serverAddress), sizeof(serverAddress)));
    // Waiting first gives the datagram time to arrive: the read below does not block and would
    // return -1 on an empty socket.
    ASSERT_TRUE(server.WaitForReadable(5000));
    char buffer[16] = {};
    sockaddr_storage source;
    // Goes in as the room in the buffer and comes back as the length of the address written, here
    // that of a sockaddr_in.
    uint32_t sourceLength = sizeof(source);
    ASSERT_EQ(4, server.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&source), sourceLength));
    EXPECT_EQ(std::string("ping"), std::string(buffer, 4));
    EXPECT_EQ(sizeof(sockaddr_in), sourceLength);
    // The client was bound before it sent, so its port is already fixed and can be compared with
    // the sender's port.
    EXPECT_EQ(BoundPort(client), ntohs(reinterpret_cast<sockaddr_in*>(&source)->sin_port));

    // Nothing more waits: a poll returns at once and a non-blocking read would block.
    EXPECT_FALSE(server.WaitForReadable(0));
    // The read above shrank this to the size of an IPv4 address, so the full room is set again
    // before the next call.
    sourceLength = sizeof(source);
    EXPECT_EQ(-1, server.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&source), sourceLength));
    EXPECT_TRUE(Socket::WouldBlock());
}

TEST(SocketLayer, BindRefusesTextThatIsNoAddressAndABusyPort)
{
    LogLines log;
    UdpSocket wrong;
    // 999 does not fit in one byte of an IPv4 address, so the text is refused before there is
    // anything to bind.
    EXPECT_FALSE(wrong.Bind("999.1.1.1", 0));
    EXPECT_FALSE(wrong.IsOwned());
    EXPECT_TRUE(log.Contains("Wrong ip address {999.1.1.1}"));

    UdpSocket first;
    // This socket lives to the end of the test and so keeps its port taken while the second one
    // asks for it.
    ASSERT_TRUE(first.Bind("127.0.0.1", 0));
    UdpSocket second;
    EXPECT_FALSE(second.Bind("127.0.0.1", BoundPort(first)));
    EXPECT_FALSE(second.IsOwned());
}

TEST(SocketLayer, CheckSocketErrorToleratesOneErrnoAndReportsOthers)
{
    LogLines log;
    // errno is set by hand, as a failed system call would leave it, right before each check, since
    // other calls in between may change it.
    errno = EAGAIN;
    EXPECT_FALSE(CheckSocketError(-1, "accept failed", EAGAIN));
    EXPECT_EQ(EAGAIN, errno);
    EXPECT_TRUE(log.Lines().empty());

    errno = EBADF;
    // Without a message the error still counts, so the result is true, but nothing is written to
    // the log.
    EXPECT_TRUE(CheckSocketError(-1, nullptr));
    EXPECT_TRUE(log.Lines().empty());

    errno = EBADF;
    EXPECT_TRUE(CheckSocketError(-1, "accept failed"));
    EXPECT_TRUE(log.Contains(std::string("Socket: accept failed, error: ") + strerror(EBADF) + "(" + std::to_string(EBADF) + ")"));

    // The result decides, not errno: 3 is a success, so the old EBADF is not reported and errno is
    // cleared to 0.
    errno = EBADF;
    EXPECT_FALSE(CheckSocketError(3, "accept failed"));
    EXPECT_EQ(0, errno);
}

TEST(SocketLayer, ResolveLiteralAddressByFamily)
{
    LogLines log;
    sockaddr_storage address;
    int32_t length = ResolveLiteralAddress("10.0.0.1", 9000, reinterpret_cast<sockaddr*>(&address), sizeof(address), AF_INET6);
    ASSERT_EQ(static_cast<int32_t>(sizeof(sockaddr_in6)), length);
    const sockaddr_in6& mapped = reinterpret_cast<const sockaddr_in6&>(address);
    EXPECT_EQ(AF_INET6, mapped.sin6_family);
    EXPECT_EQ(9000, ntohs(mapped.sin6_port));
    EXPECT_TRUE(IN6_IS_ADDR_V4MAPPED(&mapped.sin6_addr));
    EXPECT_EQ(std::string("::ffff:10.0.0.1:9000"), AddressToString(reinterpret_cast<sockaddr*>(&address), length).c_str());

    length = ResolveLiteralAddress("10.0.0.1", 9000, reinterpret_cast<sockaddr*>(&address), sizeof(address), AF_INET);
    // 16 is the size of a sockaddr_in. The same length is handed on to the calls below, which read
    // the address by it.
    ASSERT_EQ(16, length);
    EXPECT_EQ(std::string("10.0.0.1:9000"), AddressToString(reinterpret_cast<sockaddr*>(&address), length).c_str());
    char host[64];
    int32_t port = 0;
    GetLiteralNameInfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof(host), port);
    EXPECT_STREQ("10.0.0.1", host);
    EXPECT_EQ(9000, port);
    EXPECT_TRUE(log.Lines().empty());

    // Family 7 is neither AF_INET nor AF_INET6. The call returns -1, and the logged line names
    // both the address and the port.
    EXPECT_EQ(-1, ResolveLiteralAddress("10.0.0.1", 9000, reinterpret_cast<sockaddr*>(&address), sizeof(address), 7));
    EXPECT_TRUE(log.Contains("invalid address {10.0.0.1} or port {9000}\n"));

    // Names are never looked up, and a missing text is refused silently.
    log.Clear();
    EXPECT_EQ(-1, ResolveLiteralAddress("localhost", 1, reinterpret_cast<sockaddr*>(&address), sizeof(address), AF_INET));
    // The expected text is taken from gai_strerror because its wording belongs to the C library
    // and differs between systems.
    EXPECT_TRUE(log.Contains(std::string("getaddrinfo: ") + gai_strerror(EAI_NONAME) + "\n"));
    // The lookup's own reason is reported: an IPv6 text asked for as IPv4 is of the
    // wrong family, not an unknown name.
    log.Clear();
    EXPECT_EQ(-1, ResolveLiteralAddress("::1", 1, reinterpret_cast<sockaddr*>(&address), sizeof(address), AF_INET));
    EXPECT_TRUE(log.Contains(std::string("getaddrinfo: ") + gai_strerror(EAI_ADDRFAMILY) + "\n"));
    log.Clear();
    EXPECT_EQ(-1, ResolveLiteralAddress(nullptr, 1, reinterpret_cast<sockaddr*>(&address), sizeof(address), AF_INET));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(SocketLayer, AddressToStringOfARefusedAddress)
{
    LogLines log;
    sockaddr_storage address;
    memset(&address, 0, sizeof(address));
    // No address family the lookup knows has this number, so getnameinfo fails. The caller then
    // gets a fixed placeholder text, and the reason goes to the log.
    address.ss_family = 77;
    EXPECT_EQ(std::string("xxxx:xx"), AddressToString(reinterpret_cast<sockaddr*>(&address), sizeof(sockaddr_in)).c_str());
    EXPECT_TRUE(log.Contains("getnameinfo: "));
}

TEST(SocketLayer, CreateBoundUdpSocketOnLoopbackAndOnABusyPort)
{
    LogLines log;
    int32_t family = 0;
    int descriptor = CreateBoundUdpSocket("127.0.0.1", 0, family);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(AF_INET, family);
    int32_t port = GetSocketPort(descriptor);
    EXPECT_GT(port, 0);

    int32_t secondFamily = 0;
    // The first descriptor is still open, so the bind fails. The family is set all the same,
    // because it is known from the host before the bind is tried.
    EXPECT_EQ(-1, CreateBoundUdpSocket("127.0.0.1", static_cast<uint16_t>(port), secondFamily));
    EXPECT_TRUE(log.Contains("Socket: bind failed, error: Only one usage of each socket address"));
    EXPECT_EQ(AF_INET, secondFamily);
    // The function returns a bare descriptor, so the caller has to close it; here that comes
    // before the variable is used again.
    Socket::Close(descriptor);

    // A literal IPv6 host takes the IPv6 result (where the machine has IPv6).
    descriptor = CreateBoundUdpSocket("::1", 0, family);
    // A failure here is no test failure, so the test also passes on a machine without IPv6.
    if (descriptor >= 0)
    {
        EXPECT_EQ(AF_INET6, family);
        Socket::Close(descriptor);
    }
}

TEST(SocketLayer, BroadcastAddressesAreCollectedOnceAscending)
{
    const uint32_t upBroadcast = IFF_UP | IFF_BROADCAST;
    struct Case
    {
        const char* name;
        // Entry i of the flags and entry i of the broadcast addresses describe the same interface;
        // the count after them says how many entries are in use.
        uint32_t flags[3];
        uint32_t broadcast[3];
        size_t interfaces;
        int32_t expectedCount;
        uint32_t expected[3];
    };
    // In the second row the first interface is not up and the second does not broadcast, so of 1,
    // 2 and 3 only 3 is left and the count is 1. In the third, 9, 4 and 7 come out as 4, 7, 9.
    const Case cases[] = {
        {"two interfaces share one address", {upBroadcast, upBroadcast, 0}, {0x0A0000FFu, 0x0A0000FFu, 0}, 2, 1, {0x0A0000FFu}},
        {"down or not broadcasting left out", {IFF_BROADCAST, IFF_UP, upBroadcast}, {1, 2, 3}, 3, 1, {3}},
        {"ascending by stored value", {upBroadcast, upBroadcast, upBroadcast}, {9, 4, 7}, 3, 3, {4, 7, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint32_t addresses[3] = {};
        ASSERT_EQ(c.expectedCount, CollectBroadcastAddresses(c.flags, c.broadcast, c.interfaces, addresses, 3));
        for (int32_t i = 0; i < c.expectedCount; ++i)
            EXPECT_EQ(c.expected[i], addresses[i]);
    }

    // The machine's own interfaces: loopback never broadcasts.
    uint32_t addresses[16];
    // The count may be 0, as on a machine with loopback alone; the loop then has nothing to check.
    int32_t count = GetBroadcastAddresses(addresses, 16);
    ASSERT_GE(count, 0);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_NE(htonl(INADDR_LOOPBACK), addresses[i]);
}

TEST(SocketLayer, TcpListenAcceptAndConnectOnLoopback)
{
    LogLines log;
    ServerSocket server(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_TRUE(server.Listen("127.0.0.1", 0, false));
    EXPECT_TRUE(server.IsListening());
    // A second Listen is refused and logged, and the first one stays in force: the connection
    // below still reaches it.
    EXPECT_FALSE(server.Listen("127.0.0.1", 0, false));
    EXPECT_TRUE(log.Contains("already listening"));

    int32_t port = server.GetPort();
    ASSERT_GT(port, 0);
    // The system completes the connection while it waits in the listener's queue, so one thread
    // can connect first and accept afterwards.
    int client = Socket::Connect("127.0.0.1", static_cast<uint16_t>(port), 5000, false, true);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(server.WaitForReadable(5000));
    int accepted = server.Accept();
    ASSERT_GE(accepted, 0);

    Socket clientSocket(client);
    Socket acceptedSocket(accepted);
    ASSERT_EQ(3, clientSocket.Send("abc", 3, nullptr));
    ASSERT_TRUE(acceptedSocket.WaitForReadable(5000));
    // One byte longer than the message and zeroed, so the three received bytes end in a zero and
    // can be compared as a string.
    char buffer[4] = {};
    EXPECT_EQ(3, acceptedSocket.Recv(buffer, sizeof(buffer), nullptr));
    EXPECT_STREQ("abc", buffer);

    // Nobody waiting: accepting again is silent.
    log.Clear();
    EXPECT_EQ(-1, server.Accept());
    EXPECT_TRUE(log.Lines().empty());
}

namespace
{
// Filled by the callbacks below in order of arrival: identifiers of logged connection failures
// here, identifiers asked to be removed in the next one.
std::vector<int32_t> g_FailureIdentifiers;
std::vector<int32_t> g_RemovedIdentifiers;

// Keeps the identifier only of messages that begin with "connect failed", so other log lines do
// not disturb the count the test checks.
void KeepFailureIdentifier(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t, int32_t identifier,
                           void*)
{
    if (strncmp(message.c_str(), "connect failed", strlen("connect failed")) == 0)
        g_FailureIdentifiers.push_back(identifier);
}

void KeepRemovedIdentifier(int32_t identifier)
{
    g_RemovedIdentifiers.push_back(identifier);
}
} // namespace

// What a refused connection logged is taken back once a connection to the same peer
// succeeds; a failure takes nothing back.
TEST(SocketLayer, AConnectionThatSucceedsRemovesWhatItsFailedTriesLogged)
{
    // The vectors outlive the test, so a repeated run in the same process would otherwise start
    // with old entries.
    g_FailureIdentifiers.clear();
    g_RemovedIdentifiers.clear();
    uint16_t port = 0;
    {
        // Finds a free port. The test counts on the probe giving it up at the end of this block,
        // so that the next connection meets a port where nobody listens and is refused.
        ServerSocket probe(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_TRUE(probe.Listen("127.0.0.1", 0, false));
        port = static_cast<uint16_t>(probe.GetPort());
    }
    SetLogMessageHandler(&KeepFailureIdentifier);
    SetRemoveLogEntriesCallback(&KeepRemovedIdentifier);
    EXPECT_EQ(-1, Socket::Connect("127.0.0.1", port, 5000, false, true));
    ASSERT_EQ(1u, g_FailureIdentifiers.size());
    EXPECT_NE(0, g_FailureIdentifiers[0]);
    EXPECT_TRUE(g_RemovedIdentifiers.empty());

    ServerSocket server(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The same port as before, because a success takes back only what was logged for the same
    // peer.
    ASSERT_TRUE(server.Listen("127.0.0.1", port, false));
    const int client = Socket::Connect("127.0.0.1", port, 5000, false, true);
    // Both callbacks are taken out before the ASSERT, which leaves the test when it fails and
    // would keep them installed for later tests.
    SetRemoveLogEntriesCallback(nullptr);
    RemoveLogMessageHandler(&KeepFailureIdentifier);
    ASSERT_GE(client, 0);
    Socket::Close(client);
    EXPECT_EQ(std::vector<int32_t>{g_FailureIdentifiers[0]}, g_RemovedIdentifiers);
}

// A connection still being made when the wait for it ends is handed back as it is
// (non-blocking, still connecting), as a connect in progress is: only a refusal fails.
TEST(SocketLayer, AConnectionStillInProgressWhenTheWaitEndsIsHandedBack)
{
    // A listener whose queue is full and that never accepts: later connections stay
    // in progress (their SYNs are dropped and sent again).
    const int listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, listen(listener, 0));
    socklen_t length = sizeof(address);
    // The bind asked for port 0; this writes the chosen port into the address that the connections
    // below use.
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i)
    {
        // Non-blocking, so connect returns at once. Its result is not checked: some fillers get
        // into the queue while others stay in progress.
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, IPPROTO_TCP);
        ASSERT_GE(filler, 0);
        connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        fillers.push_back(filler);
    }
    LogLines log;
    // With the queue full no answer comes within the wait of 50, so the call ends by its time
    // limit and not by a refusal.
    const int client = Socket::Connect(reinterpret_cast<const sockaddr*>(&address), sizeof(address), 50, false, true);
    EXPECT_GE(client, 0);
    EXPECT_FALSE(log.Contains("connect failed"));
    if (client >= 0)
        Socket::Close(client);
    for (int filler : fillers)
        close(filler);
    close(listener);
}
