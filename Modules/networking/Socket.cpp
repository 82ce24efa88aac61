/*
 * Wraps the POSIX socket calls for TCP clients, a listening TCP server and datagram sockets behind
 * one errno-based convention. CheckSocketError sits at the centre: TCP connect, server bind,
 * listen and accept pass their raw results through it, and it decides whether a failure counts and
 * is logged. Sends and receives bypass it and just clear errno on success, so a caller has to read
 * errno before making another system call. Outgoing TCP connections come from static methods that
 * return a bare descriptor, while a socket object closes its descriptor on destruction unless a
 * datagram socket does not own it.
 */
#include "Modules/networking/Socket.h"

#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogEntryRemoval.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace networking
{
namespace
{
constexpr int32_t kLogModeError = 1;

// The identifier groups entries so that Connect can later remove those belonging to one peer.
void LogSocketError(const char* message, int32_t identifier = 0)
{
    LogMessage(message, 0, "", 0, kLogModeError, 0, identifier);
}

void LogSocketErrno(const char* context, int32_t identifier)
{
    // Saved first, because formatting the text may itself change errno.
    int code = errno;
    EngineString text = FormatString("Socket: %s, error: %s(%d)", context, strerror(code), code);
    LogSocketError(text.c_str(), identifier);
}

// Wall-clock milliseconds since the given time. The microsecond part may be negative and still
// adds up: from 10.9 s to 12.1 s gives 2 * 1000 + (-800000 / 1000) = 1200.
int64_t ElapsedMs(const timeval& since)
{
    timeval now;
    gettimeofday(&now, nullptr);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_usec - since.tv_usec) / 1000;
}

// Waits with select until the descriptor is ready, the time is up or a real error occurs. A signal
// only restarts the wait with what is left: a 2500 ms wait interrupted after 900 ms goes on for
// 1600 ms.
bool WaitForDescriptor(int descriptor, int32_t timeoutMs, bool forWriting)
{
    timeval start;
    gettimeofday(&start, nullptr);
    int32_t remaining = timeoutMs;
    for (;;)
    {
        // select overwrites the set and may change the timeout, so both are rebuilt for each try.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(descriptor, &set);
        timeval timeout;
        timeout.tv_sec = remaining / 1000;
        timeout.tv_usec = (remaining % 1000) * 1000;
        int ready = forWriting ? select(descriptor + 1, nullptr, &set, nullptr, &timeout)
                               : select(descriptor + 1, &set, nullptr, nullptr, &timeout);
        // Time-out (0) and errors other than EINTR both end up as false; errno tells them apart
        // only for the error.
        if (ready >= 0 || errno != EINTR)
            return ready == 1;
        int64_t left = timeoutMs - ElapsedMs(start);
        remaining = left > 0 ? static_cast<int32_t>(left) : 0;
    }
}

// Stops at the first failing step, which is logged by its own name. The 5 is the backlog of
// connections waiting to be accepted.
bool BindAndListen(int descriptor, const sockaddr* address, uint32_t length)
{
    if (CheckSocketError(bind(descriptor, address, length), "bind failed"))
        return false;
    return !CheckSocketError(listen(descriptor, 5), "listen failed");
}

// Port comes in host order, address already in network order. The zeroed padding matters to
// Connect, which hashes part of it into its log identifier.
sockaddr_in MakeIPv4Address(in_addr_t address, uint16_t port)
{
    sockaddr_in result;
    memset(&result, 0, sizeof(result));
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = address;
    return result;
}
} // namespace

// The order of the tests matters: success first, then the tolerated code, then silence. For
// example, accept on an empty non-blocking queue gives -1 with EAGAIN; when EAGAIN is tolerated
// this returns false, logs nothing and leaves errno for WouldBlock.
bool CheckSocketError(int64_t result, const char* context, int toleratedErrno, int32_t logIdentifier)
{
    if (result >= 0)
    {
        errno = 0;
        return false;
    }
    if (errno == toleratedErrno)
        return false;
    if (context == nullptr)
        return true;
    LogSocketErrno(context, logIdentifier);
    return true;
}

// Uses storage large enough for either family, since a transport socket may be IPv4 or dual-stack
// IPv6, and reads the port from the matching structure.
int32_t GetSocketPort(int descriptor)
{
    sockaddr_storage address;
    socklen_t length = sizeof(address);
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

Socket::Socket(int family, int type, int protocol)
{
    m_Descriptor = socket(family, type, protocol);
    if (m_Descriptor < 0 && errno != 0)
    {
        LogSocketErrno("unable to create socket", 0);
        return;
    }
    errno = 0;
    // With MSG_NOSIGNAL, sending to a peer that has closed fails with EPIPE instead of raising
    // SIGPIPE, which would by default end the process.
    m_Flags = MSG_NOSIGNAL;
}

Socket::Socket(int descriptor) : m_Descriptor(descriptor), m_Flags(MSG_NOSIGNAL) {}

// Closes whatever descriptor is still held; derived classes set it to -1 to prevent that.
Socket::~Socket()
{
    if (m_Descriptor >= 0)
        close(m_Descriptor);
}

bool Socket::SetBlocking(int descriptor, bool blocking)
{
    // F_SETFL replaces the whole set of status flags; it does not add to the present ones.
    return fcntl(descriptor, F_SETFL, blocking ? 0 : O_NONBLOCK) != -1;
}

bool Socket::SetBlocking(bool blocking)
{
    if (SetBlocking(m_Descriptor, blocking))
        return true;
    LogSocketError("failed to set blocking mode");
    return false;
}

bool Socket::SetReuseAddress(bool enable)
{
    int value = enable ? 1 : 0;
    int result = setsockopt(m_Descriptor, SOL_SOCKET, SO_REUSEADDR, &value, sizeof(value));
    if (result != 0 && errno == 0)
        return true;
    return !CheckSocketError(result, "set reusable addr failed");
}

bool Socket::SetOption(int level, int name, const void* value, uint32_t length)
{
    return setsockopt(m_Descriptor, level, name, value, length) == 0;
}

bool Socket::SetOption(int level, int name, bool value)
{
    int number = value ? 1 : 0;
    return setsockopt(m_Descriptor, level, name, &number, sizeof(number)) == 0;
}

bool Socket::Reset()
{
    m_Flags = MSG_NOSIGNAL;
    return true;
}

bool Socket::WaitForReadable(int32_t timeoutMs) const
{
    return WaitForDescriptor(m_Descriptor, timeoutMs, false);
}

bool Socket::WaitForWritable(int32_t timeoutMs) const
{
    return WaitForDescriptor(m_Descriptor, timeoutMs, true);
}

// Tests writability, which is how a non-blocking connect reports its end, whether it succeeded or
// was refused; SO_ERROR then tells the two apart.
int Socket::PollAsyncConnection(int descriptor, int32_t timeoutMs)
{
    fd_set writeSet;
    fd_set exceptionSet;
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptionSet);
    FD_SET(descriptor, &writeSet);
    FD_SET(descriptor, &exceptionSet);
    timeval timeout;
    timeout.tv_sec = timeoutMs / 1000;
    // A timeout of 0 becomes 10 microseconds, so the call is practically a poll. Otherwise 1500 ms
    // is split into 1 s and 500000 microseconds.
    timeout.tv_usec = timeoutMs == 0 ? 10 : (timeoutMs % 1000) * 1000;
    int ready = select(descriptor + 1, nullptr, &writeSet, &exceptionSet, &timeout);
    if (ready == 1)
    {
        int error = 0;
        socklen_t length = sizeof(error);
        // Reading SO_ERROR also clears it on the socket, so the value is moved to errno, where
        // CheckSocketError and the caller can find it.
        getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
        errno = error;
        return error == 0 ? 0 : -1;
    }
    // select leaves errno alone on a time-out; setting it here lets Connect tolerate a connection
    // that is still pending.
    if (ready == 0)
        errno = EINPROGRESS;
    return -1;
}

// Covers a queue with nothing to take or no room, a connect under way and a call cut short by a
// signal: cases where trying again later can succeed.
bool Socket::WouldBlock()
{
    return errno == EAGAIN || errno == EINPROGRESS || errno == EINTR;
}

bool Socket::WasInterrupted()
{
    return errno == EINTR;
}

int Socket::GetLastError()
{
    return errno;
}

void Socket::SetLastError(int code)
{
    errno = code;
}

// Without options the socket must already have a peer, since send carries no address. A short
// count is possible and is returned as it is.
int64_t Socket::Send(const void* data, size_t length, const SendRecvOptions* options)
{
    ssize_t sent = options == nullptr
        ? send(m_Descriptor, data, length, m_Flags)
        : sendto(m_Descriptor, data, length, m_Flags | options->extraFlags, options->address, options->addressLength);
    if (sent >= 0)
        errno = 0;
    return sent;
}

int64_t Socket::Recv(void* buffer, size_t size, SendRecvOptions* options)
{
    ssize_t received;
    if (options == nullptr)
    {
        received = recvfrom(m_Descriptor, buffer, size, m_Flags, nullptr, nullptr);
    }
    else
    {
        // A separate socklen_t takes the kernel's answer. Without an address buffer no length is
        // passed, and the caller's value is written back unchanged.
        socklen_t length = options->addressLength;
        received = recvfrom(m_Descriptor, buffer, size, m_Flags | options->extraFlags, options->address,
            options->address != nullptr ? &length : nullptr);
        options->addressLength = length;
    }
    if (received >= 0)
        errno = 0;
    return received;
}

// The caller owns the returned descriptor and must close it. 'quiet' silences every message here,
// while 'logErrors' false silences just those about the connection itself. With a timeout of 0, a
// connect still in progress yields EINPROGRESS twice, both tolerated, so the descriptor is
// returned before the connection is complete; PollAsyncConnection can then follow it up.
int Socket::Connect(const sockaddr* address, uint32_t addressLength, int32_t timeoutMs, bool quiet, bool logErrors)
{
    int32_t identifier = 0;
    if (address != nullptr)
    {
        // The eight bytes after the port, then the port: one identifier per peer.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(address);
        uint32_t crc = CRC32Update(CRC32Begin(), bytes + 4, 8);
        identifier = static_cast<int32_t>(CRC32End(CRC32Update(crc, bytes + 2, 2)));
    }
    int descriptor = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (CheckSocketError(descriptor, quiet ? nullptr : "failed to create socket", 0, identifier))
        return -1;
    // Has to precede connect, or the call could block for the system's own timeout regardless of
    // timeoutMs.
    if (!SetBlocking(descriptor, false) && !quiet)
        LogSocketError("unable to set blocking mode", identifier);

    const char* connectContext = (!quiet && logErrors) ? "connect failed" : nullptr;
    bool failed = CheckSocketError(connect(descriptor, address, addressLength), connectContext, EINPROGRESS, identifier);
    // The wait is judged as the connect is: a connection still in progress when it
    // ends is handed back, only a refusal or an error fails.
    if (!failed && timeoutMs != -1)
        failed = CheckSocketError(PollAsyncConnection(descriptor, timeoutMs), connectContext, EINPROGRESS, identifier);
    if (!failed)
    {
        // What the failed tries to this peer logged is over.
        RemoveLogEntriesWithIdentifier(identifier);
        return descriptor;
    }
    if (connectContext != nullptr)
        LogSocketError("connect failed", identifier);
    // Nothing else holds the descriptor on this path, so it is released here.
    close(descriptor);
    return -1;
}

int Socket::Connect(const char* ipv4, uint16_t port, int32_t timeoutMs, bool quiet, bool logErrors)
{
    sockaddr_in address = MakeIPv4Address(inet_addr(ipv4), port);
    return Connect(reinterpret_cast<const sockaddr*>(&address), sizeof(address), timeoutMs, quiet, logErrors);
}

void Socket::Close(int descriptor)
{
    close(descriptor);
}

UdpSocket::UdpSocket(bool owned) : Socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), m_Owned(owned), m_Family(AF_INET) {}

// On failure the object ends up without ownership, and an owned descriptor is closed at once.
// Adopting -1 takes this path too, because fcntl rejects it.
UdpSocket::UdpSocket(AdoptTag, int descriptor) : Socket(descriptor), m_Owned(descriptor != -1)
{
    if (Socket::SetBlocking(false))
        return;
    CloseIfOwned();
    PrintToLog("Error: cannot set socket in non block mode\n");
    m_Owned = false;
}

// Runs before the base destructor, so hiding a descriptor that is not owned keeps the base from
// closing it.
UdpSocket::~UdpSocket()
{
    if (!m_Owned)
        m_Descriptor = -1;
}

// Resetting to -1 makes a second call harmless and keeps the base destructor from closing a number
// the system may have reused.
void UdpSocket::CloseIfOwned()
{
    if (m_Owned && m_Descriptor >= 0)
    {
        close(m_Descriptor);
        m_Descriptor = -1;
    }
}

bool UdpSocket::SetBroadcast()
{
    return SetOption(SOL_SOCKET, SO_BROADCAST, true);
}

bool UdpSocket::SetReceiveBufferSize(int32_t bytes)
{
    return SetOption(SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

// Success takes ownership even if the socket was created without it; every failure gives it up,
// after closing a descriptor that was owned.
bool UdpSocket::Bind(const char* ipv4, uint16_t port)
{
    if (m_Descriptor == -1)
    {
        LogSocketError("Socket doesn't exist");
        m_Owned = false;
        return false;
    }
    in_addr_t address = INADDR_ANY;
    if (ipv4 != nullptr)
    {
        address = inet_addr(ipv4);
        if (address == INADDR_NONE)
        {
            EngineString text = FormatString("Wrong ip address {%s}", ipv4);
            LogSocketError(text.c_str());
            CloseIfOwned();
            m_Owned = false;
            return false;
        }
    }
    if (!Socket::SetBlocking(false))
    {
        LogSocketError("Cannot switch socket to unblock mode");
        CloseIfOwned();
        m_Owned = false;
        return false;
    }
    sockaddr_in bound = MakeIPv4Address(address, port);
    if (bind(m_Descriptor, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) != 0)
    {
        CloseIfOwned();
        m_Owned = false;
        return false;
    }
    m_Owned = true;
    return true;
}

int64_t UdpSocket::SendTo(const void* data, size_t length, const sockaddr* address, uint32_t addressLength)
{
    // The record keeps the caller's pointer, not a copy of the address; it is not written through
    // here.
    m_SendRecord.address = const_cast<sockaddr*>(address);
    m_SendRecord.addressLength = addressLength;
    ssize_t sent = sendto(m_Descriptor, data, length, m_Flags | m_SendRecord.extraFlags, address, addressLength);
    if (sent >= 0)
        errno = 0;
    return sent;
}

int64_t UdpSocket::RecvFrom(void* buffer, size_t size, sockaddr* address, uint32_t& addressLength)
{
    m_ReceiveRecord.address = address;
    // Records the buffer size offered; the length actually filled in goes only to the caller's
    // reference.
    m_ReceiveRecord.addressLength = addressLength;
    socklen_t length = addressLength;
    ssize_t received = recvfrom(m_Descriptor, buffer, size, m_Flags | m_ReceiveRecord.extraFlags, address, &length);
    addressLength = length;
    if (received >= 0)
        errno = 0;
    return received;
}

void UdpSocket::Close()
{
    CloseIfOwned();
    m_Owned = false;
}

ServerSocket::ServerSocket(int family, int type, int protocol) : Socket(family, type, protocol)
{
    // Set before any bind, so that a restarted server can take its port again while old
    // connections linger in TIME_WAIT.
    SetReuseAddress(true);
}

bool ServerSocket::Listen(uint16_t port, bool blocking)
{
    sockaddr_in address = MakeIPv4Address(INADDR_ANY, port);
    return Listen(reinterpret_cast<const sockaddr*>(&address), sizeof(address), blocking);
}

bool ServerSocket::Listen(const char* ipv4, uint16_t port, bool blocking)
{
    sockaddr_in address = MakeIPv4Address(inet_addr(ipv4), port);
    return Listen(reinterpret_cast<const sockaddr*>(&address), sizeof(address), blocking);
}

// Both other overloads end here. Listening is marked only after bind and listen have succeeded,
// and a second call is then refused.
bool ServerSocket::Listen(const sockaddr* address, uint32_t addressLength, bool blocking)
{
    if (m_Listening)
    {
        LogSocketError("already listening");
        return false;
    }
    if (!SetBlocking(blocking))
        return false;
    if (!BindAndListen(m_Descriptor, address, addressLength))
        return false;
    m_Listening = true;
    return true;
}

// Returns a bare descriptor owned by the caller, or -1. An empty queue on a non-blocking socket is
// not logged.
int ServerSocket::Accept()
{
    int descriptor = accept(m_Descriptor, nullptr, nullptr);
    CheckSocketError(descriptor, "accept failed", EAGAIN);
    return descriptor;
}

int ServerSocket::Accept(sockaddr* address, uint32_t& addressLength)
{
    socklen_t length = addressLength;
    int descriptor = accept(m_Descriptor, address, &length);
    addressLength = length;
    CheckSocketError(descriptor, "accept failed", EAGAIN);
    return descriptor;
}

// Asks the system rather than remembering the request, so listening on port 0 reveals the port
// that was assigned.
int32_t ServerSocket::GetPort() const
{
    sockaddr_in address;
    socklen_t length = sizeof(address);
    if (getsockname(m_Descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}
} // namespace networking
