/*
 * Moves bytes between callers and a TCP descriptor, either directly or through a pair of byte
 * queues. On a buffered stream Send appends to one queue and Recv takes from the other, while
 * FlushSendQueue and FillReceiveQueue make the socket calls, run by Poll or by the threaded
 * stream's loops. Each queue relies on one producer at the tail and one consumer at the head, with
 * atomic counters between them. A socket error leaves received bytes readable there, whereas
 * Shutdown also closes both queues and wakes their waiters. SendAll and RecvAll repeat the partial
 * calls until a whole buffer has gone through.
 */
#include "Modules/networking/SocketStream.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace networking
{
namespace
{
// Monotonic time, so the differences taken for timeouts do not jump when the wall clock is set.
uint64_t NowMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

// Has to run before another call can change errno. An interrupted call counts as one to retry, so
// a signal does not end the connection.
bool ErrnoWouldBlock()
{
    return errno == EAGAIN || errno == EINPROGRESS || errno == EINTR;
}

void LogSemaphoreFailure(const char* verb)
{
    LogMessage(FormatString("Failed to %s a semaphore (%s)\n", verb, strerror(errno)).c_str(), 0, "", 0, 1);
}

// The smallest power of two not below the value: 1024 stays, 3072 becomes 4096, 0 becomes 1. Block
// offsets are cut out with size - 1 as a mask, which works for such sizes only.
uint32_t RoundUpToPowerOfTwo(uint32_t value)
{
    uint32_t result = 1;
    while (result < value)
        result <<= 1;
    return result;
}
} // namespace

// m_Count is 1 for a pending signal, 0 for none, and negative for the number of waiting threads.
// The sem_t is touched only when a thread has to sleep or be woken.
CappedSemaphore::CappedSemaphore()
{
    if (sem_init(&m_Semaphore, 0, 0) != 0)
        LogSemaphoreFailure("open");
}

CappedSemaphore::~CappedSemaphore()
{
    if (sem_destroy(&m_Semaphore) != 0)
        LogSemaphoreFailure("destroy");
}

// Two signals with nobody waiting take the count from 0 to 1 and stop there. A waiter therefore
// cannot count signals and has to test its condition again after each return from Wait.
void CappedSemaphore::Signal()
{
    int32_t old = m_Count.load();
    do
    {
        if (old >= 1)
            return;
    } while (!m_Count.compare_exchange_weak(old, old + 1));
    // A negative old count means a thread is in sem_wait or on its way there and needs the post;
    // from 0 the raised count alone is the signal.
    if (old < 0 && sem_post(&m_Semaphore) != 0)
        LogSemaphoreFailure("post to");
}

// Takes a pending 1 to 0 and returns at once, or takes 0 to -1 and sleeps. The count drops before
// the sleep, so a Signal arriving in between sees -1 and posts, and sem_wait then returns
// directly.
void CappedSemaphore::Wait()
{
    int32_t old = m_Count.load();
    do
    {
        if (old <= -INT_MAX)
            return;
    } while (!m_Count.compare_exchange_weak(old, old - 1));
    if (old - 1 >= 0)
        return;
    // Leaving on EINTR would return without a signal while the count stays lowered, so an
    // interrupted wait starts again.
    while (sem_wait(&m_Semaphore) != 0)
        if (errno != EINTR)
        {
            LogSemaphoreFailure("wait on");
            return;
        }
}

// Both queues keep their blocks in network memory.
StreamByteQueue::Block* StreamByteQueue::MakeBlock(uint32_t size)
{
    Block* block = QUARN_NEW(Block, kMemNetwork)();
    block->size = RoundUpToPowerOfTwo(size);
    block->data = static_cast<uint8_t*>(MallocWithLabel(block->size, 16, kMemNetwork));
    return block;
}

void StreamByteQueue::FreeBlock(Block* block)
{
    FreeWithLabel(block->data, kMemNetwork);
    QuarnDelete(block, kMemNetwork);
}

StreamByteQueue::StreamByteQueue(uint32_t limit) : m_Limit(limit)
{
    m_Head = m_Tail = MakeBlock(1024);
    m_Capacity = m_Head->size;
}

// Frees the chain with whatever is still unread in it; producer and consumer must both be finished
// by then.
StreamByteQueue::~StreamByteQueue()
{
    for (Block* block = m_Head; block != nullptr;)
    {
        Block* next = block->next.load();
        FreeBlock(block);
        block = next;
    }
}

// Positions only grow, wrapping as unsigned numbers: their difference is the fill, their low bits
// the offset. With size 1024, write 1500 and read 1000, 500 bytes are used and writing goes on at
// offset 476; 548 bytes remain to the block's end but 524 are free, so room is 524 unless the
// limit leaves less. A consumer active meanwhile can only add room.
uint8_t* StreamByteQueue::TailRoom(uint32_t& room)
{
    Block& tail = *m_Tail;
    const uint32_t write = tail.write.load();
    const uint32_t used = write - tail.read.load();
    const uint32_t queued = m_Queued.load();
    const uint32_t underLimit = queued < m_Limit ? m_Limit - queued : 0;
    const uint32_t contiguous = tail.size - (write & (tail.size - 1));
    room = tail.size - used;
    if (underLimit < room)
        room = underLimit;
    if (contiguous < room)
        room = contiguous;
    return tail.data + (write & (tail.size - 1));
}

void StreamByteQueue::Appended(uint32_t count)
{
    Block& tail = *m_Tail;
    // Counted before they are published: the taker can only take bytes it sees, so
    // the count it lowers never goes below zero.
    m_Queued.fetch_add(count);
    tail.write.fetch_add(count);
    // The new block is as large as the present total, so an undrained chain doubles: 1024, another
    // 1024, then 2048. Once the first is freed the total is 3072, which MakeBlock rounds up to
    // 4096. At the limit no block is linked, and the full tail is reused as the consumer takes
    // from it.
    if (tail.write.load() - tail.read.load() == tail.size && m_Queued.load() < m_Limit)
    {
        Block* block = MakeBlock(m_Capacity);
        m_Capacity += block->size;
        tail.next.store(block);
        m_Tail = block;
    }
}

// A short count does not mean a full queue: the rest may fit at the start of the same block or in
// one just linked, so callers repeat with what is left.
uint32_t StreamByteQueue::Append(const void* data, uint32_t length)
{
    uint32_t room = 0;
    uint8_t* target = TailRoom(room);
    const uint32_t count = length < room ? length : room;
    if (count == 0)
        return 0;
    memcpy(target, data, count);
    Appended(count);
    return count;
}

// Bytes that wrap round the block's end come in two turns: with size 1024, read at 1000 and 100
// bytes waiting, this gives 24, and after Taken(24) the other 76 from offset 0. The pointer holds
// until Taken, which may free the block.
const uint8_t* StreamByteQueue::HeadBytes(uint32_t& count)
{
    // The producer links a new block only after it filled the tail: a consumer that
    // drained the head before the link saw no next block in Taken and kept it, with
    // the bytes that came since in the next one.
    DropDrainedHead();
    const Block& head = *m_Head;
    const uint32_t read = head.read.load();
    const uint32_t bytes = head.write.load() - read;
    const uint32_t contiguous = head.size - (read & (head.size - 1));
    count = bytes < contiguous ? bytes : contiguous;
    return head.data + (read & (head.size - 1));
}

void StreamByteQueue::Taken(uint32_t count)
{
    m_Head->read.fetch_add(count);
    // Lowered after the read position moves, so for a moment the count is too high rather than too
    // low and the producer stays within the limit.
    m_Queued.fetch_sub(count);
    DropDrainedHead();
}

void StreamByteQueue::DropDrainedHead()
{
    // Once the next block is linked the producer writes no more into the head, so its
    // write position is final.
    for (Block* next = m_Head->next.load(); next != nullptr && m_Head->read.load() == m_Head->write.load();
         next = m_Head->next.load())
    {
        Block* head = m_Head;
        m_Capacity -= head->size;
        m_Head = next;
        FreeBlock(head);
    }
}

uint32_t StreamByteQueue::Take(void* buffer, uint32_t size)
{
    uint32_t available = 0;
    const uint8_t* source = HeadBytes(available);
    const uint32_t count = size < available ? size : available;
    if (count == 0)
        return 0;
    memcpy(buffer, source, count);
    Taken(count);
    return count;
}

SocketStream::SocketStream(int descriptor, bool blocking) : Socket(descriptor), m_Blocking(blocking)
{
    if (!Socket::SetBlocking(blocking))
    {
        LogMessage("Unable to set blocking mode for socket stream, shutting down socket!", 0, "", 0, 1);
        // During construction this is SocketStream's own Shutdown even for a derived stream, whose
        // queues do not exist yet.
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
    // A receive of 0 bytes stands for a closed peer below, so an empty buffer is turned away
    // before it could end the stream.
    if (size == 0)
        return 0;
    const int64_t received = Socket::Recv(buffer, size, nullptr);
    if (received == 0 || (received < 0 && !WouldBlock()))
        OnSocketError();
    return received;
}

bool SocketStream::WouldBlock() const
{
    return ErrnoWouldBlock();
}

bool SocketStream::WasInterrupted() const
{
    return errno == EINTR;
}

// Clears m_Connected even when the system call fails, so a repeated call returns true without
// touching the descriptor.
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

// Ignores the start time: each call waits up to timeoutMs anew, so in SendAll and RecvAll the
// limit applies to each step, not to the whole transfer.
bool SocketStream::TimedOut(bool forReading, uint64_t, int32_t timeoutMs)
{
    return forReading ? !WaitForReadable(timeoutMs) : !WaitForWritable(timeoutMs);
}

BufferedSocketStream::BufferedSocketStream(int descriptor, uint32_t sendLimit, uint32_t receiveLimit, bool blocking)
    : SocketStream(descriptor, blocking), m_SendQueue(sendLimit), m_ReceiveQueue(receiveLimit)
{
}

// A result of 0 means no room at the moment; WouldBlock is true while connected, so SendAll then
// polls and tries again. The signal wakes a writer sleeping on an empty queue.
int64_t BufferedSocketStream::Send(const void* data, size_t length)
{
    if (!m_Connected)
        return -1;
    const uint32_t offered = length > UINT32_MAX ? UINT32_MAX : uint32_t(length);
    const uint32_t taken = m_SendQueue.Append(data, offered);
    m_SendQueue.dataEvent.Signal();
    return taken;
}

int64_t BufferedSocketStream::Recv(void* buffer, size_t size)
{
    if (!m_Connected && !m_Draining)
        return 0;
    const uint32_t wanted = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
    const uint32_t taken = m_ReceiveQueue.Take(buffer, wanted);
    m_ReceiveQueue.spaceEvent.Signal();
    if (taken > 0)
        return taken;
    // Nothing queued: -1 while connected means try later. Otherwise the draining is over, and
    // Shutdown settles the final state before the end is reported as 0.
    if (m_Connected)
        return -1;
    Shutdown();
    return 0;
}

bool BufferedSocketStream::IsConnected() const
{
    if (m_Draining && m_ReceiveQueue.GetQueued() > 0)
        return true;
    return m_Connected;
}

bool BufferedSocketStream::Shutdown()
{
    const bool result = SocketStream::Shutdown();
    m_Draining = false;
    // Done even if the connection was already down, since OnSocketError wakes nobody and a writer
    // may still sleep. Close comes before the signals, or a woken waiter would find the queue open
    // and sleep again.
    for (StreamByteQueue* queue : {&m_SendQueue, &m_ReceiveQueue})
    {
        queue->Close();
        queue->spaceEvent.Signal();
        queue->dataEvent.Signal();
    }
    return result;
}

bool BufferedSocketStream::CanSendNonBlocking(size_t length) const
{
    return length <= size_t(m_SendQueue.GetLimit() - m_SendQueue.GetQueued());
}

// Makes at least one pass, then goes on while bytes move and time is left; the signed comparison
// makes a timeout of 0 or below a single pass. The lock keeps two polling threads from acting as
// two consumers or producers of one queue.
bool BufferedSocketStream::Poll(int32_t timeoutMs)
{
    if (!m_Connected)
        return false;
    MutexAutoLock lock(m_PollLock);
    const uint64_t start = NowMicroseconds();
    bool progressed = false;
    do
    {
        const bool sent = FlushSendQueue();
        const bool received = FillReceiveQueue();
        progressed = sent || received;
    } while (progressed && m_Connected && int64_t(NowMicroseconds() - start) < int64_t(timeoutMs) * 1000);
    return m_Connected;
}

void BufferedSocketStream::OnSocketError()
{
    // Set before m_Connected drops: Recv reads m_Connected first, so once it sees false it also
    // finds the draining flag and does not report the end while bytes wait.
    m_Draining = m_ReceiveQueue.GetQueued() > 0;
    if (m_Connected)
    {
        CheckSocketError(shutdown(m_Descriptor, SHUT_RDWR), "failed to shutdown stream", ENOTCONN);
        m_Connected = false;
    }
}

// Measures the whole transfer from its start and never waits; Poll does that in SendAll and
// RecvAll. Both ask only with a timeout above 0, which the unsigned product needs.
bool BufferedSocketStream::TimedOut(bool, uint64_t startMicroseconds, int32_t timeoutMs)
{
    return NowMicroseconds() - startMicroseconds > uint64_t(timeoutMs) * 1000u;
}

bool BufferedSocketStream::FlushSendQueue()
{
    if (m_SendQueue.GetQueued() == 0)
    {
        if (!m_Blocking)
            return false;
        while (!m_SendQueue.IsClosed() && m_SendQueue.GetQueued() == 0)
            m_SendQueue.dataEvent.Wait();
        m_SendQueue.spaceEvent.Signal();
        return true;
    }
    uint32_t count = 0;
    const uint8_t* bytes = m_SendQueue.HeadBytes(count);
    // Bytes being appended are counted just before they can be seen.
    if (count == 0)
        return false;
    const int64_t sent = Socket::Send(bytes, count, nullptr);
    if (sent <= 0)
    {
        if (sent < 0 && !ErrnoWouldBlock())
            OnSocketError();
        return false;
    }
    // The kernel may accept fewer bytes than offered; only those leave the queue, and the rest is
    // offered again next time.
    m_SendQueue.Taken(uint32_t(sent));
    m_SendQueue.spaceEvent.Signal();
    return true;
}

bool BufferedSocketStream::FillReceiveQueue()
{
    if (m_ReceiveQueue.GetQueued() >= m_ReceiveQueue.GetLimit())
    {
        if (!m_Blocking)
            return false;
        while (!m_ReceiveQueue.IsClosed() && m_ReceiveQueue.GetQueued() >= m_ReceiveQueue.GetLimit())
            m_ReceiveQueue.spaceEvent.Wait();
    }
    uint32_t room = 0;
    uint8_t* target = m_ReceiveQueue.TailRoom(room);
    // Possible below the limit: with a limit of 2048 and two full blocks of 1024, taking the first
    // leaves 1024 queued but the tail still full. A receive with no room would return 0 and pass
    // for a closed peer.
    if (room == 0)
        return false;
    const int64_t received = Socket::Recv(target, room, nullptr);
    if (received == 0 || (received < 0 && !ErrnoWouldBlock()))
        OnSocketError();
    if (received <= 0)
        return false;
    m_ReceiveQueue.Appended(uint32_t(received));
    m_ReceiveQueue.dataEvent.Signal();
    return true;
}

// The reader thread becomes the only producer of the receive queue and the writer the only
// consumer of the send queue; the caller holds the other two ends. The threads start last, when
// the queues they use exist.
ThreadedSocketStream::ThreadedSocketStream(int descriptor, uint32_t sendLimit, uint32_t receiveLimit)
    : BufferedSocketStream(descriptor, sendLimit, receiveLimit, false)
{
    m_Reader.SetName("QuarnSocketReader");
    m_Writer.SetName("QuarnSocketWriter");
    m_Reader.Run(&ThreadedSocketStream::ReaderLoop, this, 0, -1);
    m_Writer.Run(&ThreadedSocketStream::WriterLoop, this, 0, -1);
}

// The threads use queues that the base class destroys, so both must have exited before this body
// ends. Shutdown comes first, as it clears m_Connected and wakes a sleeping writer.
ThreadedSocketStream::~ThreadedSocketStream()
{
    Shutdown();
    m_Reader.WaitForExit(true);
    m_Writer.WaitForExit(true);
}

// Waits in slices of 10 ms so that it notices a cleared m_Connected even when no data arrives.
void* ThreadedSocketStream::ReaderLoop(void* data)
{
    ThreadedSocketStream& stream = *static_cast<ThreadedSocketStream*>(data);
    while (stream.m_Connected.load())
        if (stream.WaitForReadable(10))
            stream.FillReceiveQueue();
    return nullptr;
}

void* ThreadedSocketStream::WriterLoop(void* data)
{
    ThreadedSocketStream& stream = *static_cast<ThreadedSocketStream*>(data);
    while (stream.m_Connected.load())
    {
        while (!stream.m_SendQueue.IsClosed() && stream.m_SendQueue.GetQueued() == 0)
            stream.m_SendQueue.dataEvent.Wait();
        if (stream.WaitForWritable(10))
            stream.FlushSendQueue();
    }
    return nullptr;
}

// On a buffered stream true means that the bytes are in the send queue, not that they were sent.
// Draining ends the attempt at once, because the connection behind the queue is gone.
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

// On false the buffer may already hold part of the data, and the caller is not told how much. A
// draining stream still counts as connected, so a message that arrived whole before the peer
// closed can be read to its end.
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
