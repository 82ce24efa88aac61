#include "Modules/networking/SocketStream.h"

#include "Runtime/threads/Log.h"

#include <sys/socket.h>

#include <cerrno>
#include <ctime>

namespace networking
{
namespace
{
uint64_t NowMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}
} // namespace

SocketStream::SocketStream(int descriptor, bool blocking) : Socket(descriptor), m_Blocking(blocking)
{
    if (!Socket::SetBlocking(blocking))
    {
        LogMessage("Unable to set blocking mode for socket stream, shutting down socket!", 0, "", 0, 1);
        Shutdown();
    }
}

int64_t SocketStream::Send(const void* data, size_t length)
{
    if (length == 0)
        return 0;
    const int64_t sent = Socket::Send(data, length, nullptr);
    if (sent < 0 && !WouldBlock())
        OnSocketError();
    return sent;
}

int64_t SocketStream::Recv(void* buffer, size_t size)
{
    if (size == 0)
        return 0;
    const int64_t received = Socket::Recv(buffer, size, nullptr);
    if (received == 0 || (received < 0 && !WouldBlock()))
        OnSocketError();
    return received;
}

bool SocketStream::WouldBlock() const
{
    return errno == EAGAIN || errno == EINPROGRESS || errno == EINTR;
}

bool SocketStream::WasInterrupted() const
{
    return errno == EINTR;
}

bool SocketStream::Shutdown()
{
    if (!m_Connected)
        return true;
    const bool failed = CheckSocketError(shutdown(m_Descriptor, SHUT_RDWR), "failed to shutdown stream", ENOTCONN);
    m_Connected = false;
    return !failed;
}

bool SocketStream::CanSendNonBlocking(size_t) const
{
    return true;
}

bool SocketStream::Poll(int32_t)
{
    return m_Connected;
}

void SocketStream::OnSocketError()
{
    Shutdown();
}

bool SocketStream::TimedOut(bool forReading, uint64_t, int32_t timeoutMs)
{
    return forReading ? !WaitForReadable(timeoutMs) : !WaitForWritable(timeoutMs);
}

bool SendAll(SocketStream& stream, const void* data, size_t length, int32_t timeoutMs)
{
    const uint64_t start = timeoutMs > 0 ? NowMicroseconds() : 0;
    const char* rest = static_cast<const char*>(data);
    while (length > 0 && stream.IsConnected())
    {
        if (stream.IsDraining())
            return false;
        if (timeoutMs > 0 && stream.TimedOut(false, start, timeoutMs))
            return false;
        const int64_t sent = stream.Send(rest, length);
        if (sent > 0)
        {
            rest += sent;
            length -= size_t(sent);
            continue;
        }
        if (stream.WouldBlock())
        {
            if (!stream.Poll(1) || stream.IsDraining())
                return false;
            continue;
        }
        if (sent < 0)
            return false;
    }
    return length == 0;
}

bool RecvAll(SocketStream& stream, void* buffer, size_t length, int32_t timeoutMs)
{
    const uint64_t start = timeoutMs > 0 ? NowMicroseconds() : 0;
    char* rest = static_cast<char*>(buffer);
    while (length > 0 && stream.IsConnected())
    {
        if (timeoutMs > 0 && stream.TimedOut(true, start, timeoutMs))
            return false;
        const int64_t received = stream.Recv(rest, length);
        if (received > 0)
        {
            rest += received;
            length -= size_t(received);
            continue;
        }
        if (received == 0 || !stream.WouldBlock() || !stream.Poll(1))
            return false;
    }
    return length == 0;
}
} // namespace networking
