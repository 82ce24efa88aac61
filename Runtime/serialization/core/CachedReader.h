#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CacheReaderBase;
class ResourceImage;

// The read stream of the transfer back ends: a cursor into the one locked block of a
// CacheReaderBase, so that a value inside the block costs one comparison and a copy;
// everything else takes an out-of-line slow path.
//
// The reader enforces a readable range [start, start + size). A read, skip or
// position outside the range or the file logs "The file '<path>' is corrupted!
// Remove it and launch quarn again!\n[Position out of bounds!]", sets the sticky
// out-of-bounds flag, and from then on every read yields zero bytes and the position
// stops advancing, so End reports the position reached before the fault. A block the
// cache cannot read in full sets the flag as well (the cache logs it).
//
// Short-lived (one per object read), used by one thread, never owns its cache. Only
// construction clears the flag.
class CachedReader
{
public:
    CachedReader();

    // Binds the reader to the range [position, position + size) and positions it at
    // position. A flagged reader is neither checked nor positioned.
    void InitRead(CacheReaderBase* cache, size_t position, size_t size);
    // Unlocks the block and returns the absolute position reached.
    size_t End();

    // One value of a fixed size.
    template<typename T>
    void Read(T& value)
    {
        if (m_Cursor + sizeof(T) <= m_BlockEnd)
        {
            memcpy(&value, m_Cursor, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
            ReadAcrossBlock(&value, sizeof(T));
    }

    // Any number of bytes.
    void Read(void* data, size_t size)
    {
        if (m_Cursor <= m_BlockEnd && size <= size_t(m_BlockEnd - m_Cursor))
        {
            memcpy(data, m_Cursor, size);
            m_Cursor += size;
        }
        else
            ReadLarge(data, size);
    }

    // The slow path of a single value that runs past the end of the block (at most
    // one block long).
    void ReadAcrossBlock(void* data, size_t size);

    void Skip(size_t size)
    {
        if (m_Cursor <= m_BlockEnd && size <= size_t(m_BlockEnd - m_Cursor))
            m_Cursor += size;
        else
            SkipSlow(size);
    }

    void SetPosition(size_t position);
    size_t GetPosition() const { return size_t(m_Cursor - m_BlockStart) + size_t(m_BlockIndex) * m_BlockSize; }
    // Aligns the absolute position to 4 (block sizes are multiples of 4). No check; a
    // cursor moved past the block end takes the slow path on the next read.
    void Align4() { m_Cursor = m_BlockStart + ((size_t(m_Cursor - m_BlockStart) + 3) & ~size_t(3)); }

    // The bounded size read that every container, string and byte block read goes
    // through: true when count elements of at least elementBytes bytes each can lie
    // in what remains of the readable range from the current position. Otherwise
    // (a negative count included) the reader reports and flags the read as one past
    // the end and returns false, and the caller reads no element. A flagged reader
    // answers true only for a count of 0.
    bool CheckArraySize(int64_t count, size_t elementBytes);
    // Bytes from the current position to the end of the readable range (0 when past it).
    size_t GetBytesLeft() const;

    bool IsOutOfBounds() const { return m_OutOfBounds; }
    // The range is data laid out by this game's own code (a script behaviour's fields,
    // read straight in): a read outside it means the data was written for another
    // layout, so it logs, once, "The file '<path>' does not fit this game: an object's
    // data ends before the fields this game reads from it (the file was written for
    // another game, or another version of it)" instead of calling the file corrupted.
    // The flag and the zeros are as for any overrun.
    void ReportRangeOverrunAsOtherLayout() { m_RangeIsOtherLayoutData = true; }
    // Reports (position, size) as out of bounds when it is, unless already flagged.
    void CheckOutOfBounds(size_t position, size_t size);

    void SetResourceImageGroup(ResourceImage* const images[3]);
    // The byte at offset in the image of the kind (0 to 2); null when that image is
    // absent ("Resource image for '<path>' couldn't be loaded!") or the range
    // [offset, offset + size) lies outside it (the out-of-bounds report; the caller
    // reads nothing).
    const uint8_t* GetResourceImageData(int kind, size_t offset, size_t size = 0);

    CacheReaderBase* GetCache() const { return m_Cache; }
    size_t GetRangeStart() const { return m_RangeStart; }
    size_t GetRangeEnd() const { return m_RangeEnd; }

private:
    void ReadLarge(void* data, size_t size);
    void SkipSlow(size_t size);
    void ReportOutOfBounds();
    void ReportOtherLayout();
    // Sets the flag and closes the fast path, so later reads yield zeros.
    void Flag();
    // Unlocks the current block and locks the given one; false (flagged) when the
    // block could not be read.
    bool SwitchToBlock(int block);
    // Copies the part of [m_Cursor, m_Cursor + size) that lies inside the locked
    // block, zero-filling the rest.
    void CopyFromBlock(char* data, size_t size);

    char* m_Cursor;
    char* m_BlockStart;
    char* m_BlockEnd;
    CacheReaderBase* m_Cache;
    int32_t m_BlockIndex;
    size_t m_BlockSize;
    size_t m_RangeStart;
    size_t m_RangeEnd;
    bool m_OutOfBounds;
    bool m_RangeIsOtherLayoutData = false;
    ResourceImage* m_ResourceImages[3];
};
