#pragma once

#include <cstddef>
#include <cstdint>

struct sockaddr;

// The thin socket layer under the engine's own networking: the transport's UDP host
// sockets and the TCP client and server sockets. IPv4 is the rule; only the
// transport's bind and address functions (SocketAddress.h) use IPv6, always in
// dual-stack mode.
//
// No operation throws: failures return false or -1 and leave errno set, so a caller
// may classify them with WouldBlock or WasInterrupted afterwards. The classes hold no
// locks; one object is used by one thread at a time.
namespace networking
{
// What a caller passes for one send or receive: flags OR-ed with the socket's own,
// and the peer's address (or the buffer for it) with its length.
struct SendRecvOptions
{
    int32_t extraFlags = 0;
    sockaddr* address = nullptr;
    uint32_t addressLength = 0;
};

// The error convention behind every tested call. A result of 0 or more clears errno
// and is no error. Otherwise an errno equal to 'toleratedErrno' is no error either
// (errno kept); with a null context the failure is silent; else "Socket: %s, error:
// %s(%d)" is logged as an error under 'logIdentifier'. True means an error.
bool CheckSocketError(int64_t result, const char* context, int toleratedErrno = 0, int32_t logIdentifier = 0);

// The local port of a bound descriptor in host order, -1 on failure (silent).
int32_t GetSocketPort(int descriptor);

class Socket
{
public:
    Socket(int family, int type, int protocol);
    explicit Socket(int descriptor);
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int GetDescriptor() const { return m_Descriptor; }
    int32_t GetFlags() const { return m_Flags; }

    bool SetBlocking(bool blocking);
    static bool SetBlocking(int descriptor, bool blocking);
    bool SetReuseAddress(bool enable);
    bool SetOption(int level, int name, const void* value, uint32_t length);
    bool SetOption(int level, int name, bool value);
    // Puts the flags back to MSG_NOSIGNAL.
    bool Reset();

    // Select on the one descriptor; true only when it is ready. EINTR repeats the wait
    // with the time left (0 makes the last try a poll).
    bool WaitForReadable(int32_t timeoutMs) const;
    bool WaitForWritable(int32_t timeoutMs) const;
    // Whether a non-blocking connect finished: 0 when it did without error (SO_ERROR
    // stored in errno), -1 otherwise (EINPROGRESS on time-out).
    static int PollAsyncConnection(int descriptor, int32_t timeoutMs);

    static bool WouldBlock();
    static bool WasInterrupted();
    static int GetLastError();
    static void SetLastError(int code);

    // The byte count, or -1; errno is cleared after success.
    int64_t Send(const void* data, size_t length, const SendRecvOptions* options);
    int64_t Recv(void* buffer, size_t size, SendRecvOptions* options);

    // A TCP client connection to the address: the connected, non-blocking descriptor,
    // or -1. A timeout of -1 does not wait for the connection to finish.
    static int Connect(const sockaddr* address, uint32_t addressLength, int32_t timeoutMs, bool quiet, bool logErrors);
    static int Connect(const char* ipv4, uint16_t port, int32_t timeoutMs, bool quiet, bool logErrors);

    static void Close(int descriptor);

protected:
    int m_Descriptor = -1;
    int32_t m_Flags = 0;
};

// The datagram socket of a transport host.
class UdpSocket : public Socket
{
public:
    // A new IPv4 UDP socket; 'owned' false leaves ownership to Bind.
    explicit UdpSocket(bool owned = true);
    // Adopts a descriptor (owned when not -1) and makes it non-blocking; the family
    // stays 0 until the owner sets it.
    struct AdoptTag {};
    UdpSocket(AdoptTag, int descriptor);
    ~UdpSocket() override;

    bool IsOwned() const { return m_Owned; }
    int32_t GetFamily() const { return m_Family; }
    void SetFamily(int32_t family) { m_Family = family; }

    bool SetBroadcast();
    bool SetReceiveBufferSize(int32_t bytes);
    // Binds the IPv4 text (null: any address) and port, non-blocking.
    bool Bind(const char* ipv4, uint16_t port);
    int64_t SendTo(const void* data, size_t length, const sockaddr* address, uint32_t addressLength);
    // 'addressLength' is the buffer's size in, the address's length out.
    int64_t RecvFrom(void* buffer, size_t size, sockaddr* address, uint32_t& addressLength);
    void Close();

private:
    void CloseIfOwned();

    bool m_Owned = false;
    SendRecvOptions m_SendRecord;
    SendRecvOptions m_ReceiveRecord;
    int32_t m_Family = 0;
};

class ServerSocket : public Socket
{
public:
    ServerSocket(int family, int type, int protocol);

    bool IsListening() const { return m_Listening; }
    bool Listen(uint16_t port, bool blocking);
    bool Listen(const char* ipv4, uint16_t port, bool blocking);
    bool Listen(const sockaddr* address, uint32_t addressLength, bool blocking);
    int Accept();
    int Accept(sockaddr* address, uint32_t& addressLength);
    int32_t GetPort() const;

private:
    bool m_Listening = false;
};
} // namespace networking
