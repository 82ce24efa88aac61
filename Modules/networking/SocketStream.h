#pragma once

#include "Modules/networking/Socket.h"

#include <cstddef>
#include <cstdint>

namespace networking
{
// A byte stream over a connected TCP descriptor, sending and receiving on it directly.
// It adopts the descriptor (closed with the stream). A failure other than "would
// block" ends the connection; the peer closing it shows as a receive of 0. One thread
// at a time. The buffered and threaded streams of the same interface are not built.
class SocketStream : public Socket
{
public:
    SocketStream(int descriptor, bool blocking);

    // 0 for no bytes (no system call); else the bytes sent or -1.
    virtual int64_t Send(const void* data, size_t length);
    // 0 for no room or when the peer closed (the stream ends then); else the bytes or -1.
    virtual int64_t Recv(void* buffer, size_t size);
    virtual bool IsBlocking() const { return m_Blocking; }
    virtual bool IsConnected() const { return m_Connected; }
    virtual bool IsDraining() const { return false; }
    // errno says the call would block (EAGAIN, EINPROGRESS or EINTR).
    virtual bool WouldBlock() const;
    virtual bool WasInterrupted() const;
    // Ends the connection (both directions); false only when that failed.
    virtual bool Shutdown();
    virtual bool CanSendNonBlocking(size_t length) const;
    // Moves nothing: the connected flag.
    virtual bool Poll(int32_t timeoutMs);
    virtual void OnSocketError();
    // Waits up to timeoutMs for the descriptor to become readable (or writable); true
    // when it did not.
    virtual bool TimedOut(bool forReading, uint64_t startMicroseconds, int32_t timeoutMs);

protected:
    bool m_Blocking = false;
    bool m_Connected = true;
};

// Every byte handed over (true), or the stream ended, drained or ran out of time
// (false); a timeout of 0 or below waits as long as the stream lives.
bool SendAll(SocketStream& stream, const void* data, size_t length, int32_t timeoutMs);
// The whole buffer filled (true), or the stream ended, closed or ran out of time.
bool RecvAll(SocketStream& stream, void* buffer, size_t length, int32_t timeoutMs);
} // namespace networking
