#pragma once

#include <cstdint>

// A fixed-size byte ring of variable-length records: any number of producer
// threads append without locks, one consumer reads them in the order they were
// reserved. A record is a 32-bit payload length followed by the payload padded to
// a multiple of 4 bytes; a payload that runs past the buffer end continues at its
// start (the length word never straddles the end).
//
// A producer reserves room (a compare-and-swap on the reserve position), copies
// its payload, then commits. Commits become visible strictly in reservation order:
// a producer whose predecessor has not committed yet sleeps a microsecond at a
// time, so the consumer never sees a record before those reserved ahead of it.
// One 4-byte gap always separates the reserve position from the read position, so
// equal positions mean empty; the largest payload that can ever fit is therefore
// size - 8 bytes. Nothing blocks on a semaphore: a full ring makes Reserve answer
// null at once.
class EventRingBuffer
{
public:
    // size must be a power of two, at least 16; positions wrap with size - 1.
    // Another size logs an error and leaves the ring without room.
    void Initialize(int32_t size);
    void Free();

    // Room for a record of payloadLength bytes: the address of its length word
    // (already holding the length), or null when the ring is full for now. A
    // record that could never fit (payload above size - 8) is refused with an
    // error. Any producer thread.
    uint32_t* Reserve(uint32_t payloadLength);
    // Copies length bytes from source into the reserved record's payload at the
    // offset (wrapping at the buffer end), then publishes the record once every
    // earlier reservation is published. A null source or a length of 0 only
    // publishes. Each reserved record must be committed exactly once.
    void Commit(uint32_t* record, const void* source, uint32_t offset, uint32_t length);

    // Consumer only. The oldest committed record's payload length, or false when
    // the ring is empty.
    bool PeekNextLength(uint32_t& payloadLength) const;
    // Consumer only. Copies the oldest committed record's payload into the
    // destination and frees its room: the payload rounded up to a multiple of 4
    // bytes, or as much of that as fits when the destination holds at least the
    // payload itself. False when the ring is empty; false after logging an error,
    // leaving the record in place, when the destination is smaller than the
    // payload. The payload length is stored in payloadLength (when given) in both
    // of those cases too, except when empty.
    bool Read(void* destination, uint32_t destinationSize, uint32_t* payloadLength = nullptr);
    // Consumer only. Read without freeing the record's room yet: the room of every
    // record read this way is given back at once by the next ReleaseRead (or Read),
    // so that a consumer draining several records moves the read position, which
    // producers watch, once.
    bool ReadHeld(void* destination, uint32_t destinationSize, uint32_t* payloadLength = nullptr);
    void ReleaseRead();

    int32_t GetSize() const { return m_Size; }

private:
    static uint32_t RoundedLength(uint32_t payloadLength) { return (payloadLength + 3) & ~3u; }

    uint8_t* m_BufferStart = nullptr;
    uint8_t* m_BufferEnd = nullptr;
    int32_t m_Size = 0;
    int32_t m_ReadPosition = 0;
    int32_t m_CommitPosition = 0;
    int32_t m_ReservePosition = 0;
    // Consumer only: where its next read starts (ahead of m_ReadPosition while records
    // are held), and the commit position it last saw, so that it reads the producers'
    // position only when it has read everything it knew of. (A like hint of the read
    // position for producers is unsafe: one producer's stale copy, stored after
    // another's fresh one, would show room that unread records hold.)
    int32_t m_ReadCursor = 0;
    mutable int32_t m_CommitSeen = 0;
};
