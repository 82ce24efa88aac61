/*
 * Moves the kit's reads and writes through one page buffer, which holds either bytes read from the
 * file or written bytes waiting to go out. A read tries the page, then refills it, then goes
 * straight to the file; a write collects in the page until it no longer fits. Both uses share the
 * page's start and length, so one stream serves either reading or writing, and a writer must call
 * Flush at the end.
 */
#include "Runtime/GI/Enlighten/EnlightenFileStream.h"

#include "Runtime/files/FileAccessor.h"

#include <cstring>

// All or nothing: returns count when every byte arrived and 0 otherwise, also for an empty
// request.
size_t EnlightenFileStream::Read(void* buffer, size_t elementSize, size_t count)
{
    const uint64_t n = uint64_t(elementSize) * count;
    if (n == 0)
        return 0;
    const uint64_t end = m_Position + n;
    if (m_Position >= m_PageStart && end <= m_PageStart + m_PageLength)
    {
        memcpy(buffer, m_Page + (m_Position - m_PageStart), size_t(n));
        m_Position = end;
        return count;
    }
    // Rounds down to a multiple of 4096. At position 5000 the page starts at 4096, so 100 bytes
    // fit; 200 bytes at 8100 would end at 8300, past the page's end at 8192, and are read
    // directly.
    const uint64_t pageStart = m_Position & ~(kPageSize - 1);
    if (end <= pageStart + kPageSize)
    {
        uint64_t got = 0;
        if (!ReadFileAt(pageStart, kPageSize, m_Page, &got))
        {
            // The failed read may have overwritten part of the page, so none of it may be served
            // again.
            m_PageLength = 0;
            m_Ok = 0;
            return 0;
        }
        m_PageStart = pageStart;
        m_PageLength = got;
        // The last page of a file is usually short, which is fine as long as the request ends
        // inside it.
        if (end <= m_PageStart + m_PageLength)
        {
            memcpy(buffer, m_Page + (m_Position - m_PageStart), size_t(n));
            m_Position = end;
            return count;
        }
    }
    m_End = 1;
    if (!ReadDirect(static_cast<uint8_t*>(buffer), n))
        return 0;
    return count;
}

// Reads n bytes at the position straight into the destination. A piece that brings
// nothing (a failed read, or the end of a truncated file) ends the read with ok
// cleared rather than asking again forever.
bool EnlightenFileStream::ReadDirect(uint8_t* destination, uint64_t size)
{
    while (size > 0)
    {
        const uint64_t piece = size < kMaxPiece ? size : kMaxPiece;
        uint64_t got = 0;
        const bool read = ReadFileAt(m_Position, piece, destination, &got);
        (void)read;
        if (got == 0)
        {
            m_Ok = 0;
            return false;
        }
        // The sizes are unsigned: counting more than was asked for would wrap the remainder round
        // to a huge value.
        if (got > piece)
            got = piece;
        m_Position += got;
        destination += got;
        size -= got;
    }
    return true;
}

bool EnlightenFileStream::ReadFileAt(uint64_t position, uint64_t size, void* destination, uint64_t* got)
{
    *got = 0;
    const bool read = position == m_FilePosition ? m_File->Read(size, destination, got) : m_File->ReadAt(position, size, destination, got);
    // After 4096 bytes read at 8192 the file stands at 12288, and a read there needs no seek.
    m_FilePosition = read ? position + *got : ~uint64_t(0);
    return read;
}

bool EnlightenFileStream::WritePending()
{
    if (m_PageLength == 0)
        return true;
    m_FilePosition = ~uint64_t(0);
    uint64_t written = 0;
    const bool ok = m_File->WriteAt(m_PageStart, m_PageLength, m_Page, &written) && written == m_PageLength;
    // Emptied even after a failure, so the same bytes are not written a second time; the cleared
    // ok flag keeps the failure known.
    m_PageLength = 0;
    if (!ok)
        m_Ok = 0;
    return ok;
}

size_t EnlightenFileStream::Write(const void* buffer, size_t elementSize, size_t count)
{
    const uint64_t n = uint64_t(elementSize) * count;
    if (n == 0)
        return 0;
    // The second attempt runs on a freshly emptied page. With 4000 bytes pending from position 0,
    // a write of 200 would end at 4200, so the 4000 go out, the page restarts at 4000 and the 200
    // fit.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // The position may not lie beyond the filled part either, or the gap would go out with
        // stale bytes.
        if (m_Position >= m_PageStart && m_Position + n <= m_PageStart + kPageSize
            && m_Position <= m_PageStart + m_PageLength)
        {
            memcpy(m_Page + (m_Position - m_PageStart), buffer, size_t(n));
            const uint64_t filled = m_Position + n - m_PageStart;
            // Going back to overwrite earlier bytes must not shorten the page.
            if (filled > m_PageLength)
                m_PageLength = filled;
            m_Position += n;
            return count;
        }
        if (attempt == 1)
            break;
        if (!WritePending())
            return 0;
        m_PageStart = m_Position;
        // Too big for the page, so it is written directly; the pending bytes before it have
        // already gone out, which keeps the order.
        if (n > kPageSize)
            break;
    }
    const uint8_t* source = static_cast<const uint8_t*>(buffer);
    uint64_t left = n;
    m_FilePosition = ~uint64_t(0);
    while (left > 0)
    {
        const uint64_t piece = left < kMaxPiece ? left : kMaxPiece;
        // A piece that failed after taking some bytes counts what it took and the
        // write goes on from there; only one that took nothing ends it.
        uint64_t written = 0;
        const bool wrote = m_File->WriteAt(m_Position, piece, source, &written);
        (void)wrote;
        if (written > piece)
            written = piece;
        if (written == 0)
        {
            m_Ok = 0;
            return 0;
        }
        m_Position += written;
        source += written;
        left -= written;
    }
    return count;
}

bool EnlightenFileStream::Flush()
{
    return WritePending();
}
