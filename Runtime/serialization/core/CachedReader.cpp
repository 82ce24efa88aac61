/*
 * Moves a cursor through the locked blocks of a cache and handles whatever the inline fast paths
 * cannot: values that straddle blocks, large reads, seeks and bounds faults. InitRead must come
 * first, since the other operations rely on its cache, block size and range; End releases the last
 * block. The position is not stored but derived from the cursor, block start and block index, so
 * these three must change together. A fault sets a sticky flag that the slow paths test before
 * they touch a block.
 */
#include "Runtime/serialization/core/CachedReader.h"

#include "Runtime/serialization/core/CacheReaderBase.h"
#include "Runtime/serialization/core/ResourceImage.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

namespace
{
// Unsigned addition wraps, so a sum smaller than an operand reveals overflow. Clamping to the
// maximum makes an oversized request fail the bounds tests instead of appearing as a small
// position.
size_t SaturatingAdd(size_t a, size_t b)
{
    const size_t sum = a + b;
    return sum < a ? ~size_t(0) : sum;
}

// A cache without storage (an empty byte array) locks a null block. The cursor then
// points into this block of no bytes instead, so that the fast paths' bounds tests
// compute on a real address.
char s_EmptyBlock[1];

void PointAtEmptyBlock(char*& start, char*& end)
{
    if (start == nullptr)
        start = end = s_EmptyBlock;
}
}

CachedReader::CachedReader()
    : m_Cursor(nullptr), m_BlockStart(nullptr), m_BlockEnd(nullptr), m_Cache(nullptr), m_BlockIndex(-1), m_BlockSize(0), m_RangeStart(0),
      m_RangeEnd(0), m_OutOfBounds(false), m_ResourceImages{nullptr, nullptr, nullptr}
{
}

void CachedReader::ReportOutOfBounds()
{
    const EngineString path = m_Cache != nullptr ? m_Cache->GetPathName() : EngineString();
    EngineString message("The file '");
    message += path;
    message += "' is corrupted! Remove it and launch quarn again!\n[Position out of bounds!]";
    LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
    Flag();
}

void CachedReader::ReportOtherLayout()
{
    const EngineString path = m_Cache != nullptr ? m_Cache->GetPathName() : EngineString();
    EngineString message("The file '");
    message += path;
    message += "' does not fit this game: an object's data ends before the fields this game reads from it (the file was written for "
               "another game, or another version of it)";
    LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
    Flag();
}

void CachedReader::Flag()
{
    m_OutOfBounds = true;
    // Every later read takes the slow path, which yields zeros.
    if (m_Cursor >= m_BlockStart && m_Cursor < m_BlockEnd)
        m_BlockEnd = m_Cursor;
}

void CachedReader::CheckOutOfBounds(size_t position, size_t size)
{
    if (m_OutOfBounds)
        return;
    // With a size of 0 this tests a bare position. One equal to the range end passes, so a reader
    // may stand just after its last byte.
    const size_t end = SaturatingAdd(position, size);
    // Three independent tests: one bad access may be reported up to three times.
    if (m_RangeIsOtherLayoutData)
    {
        // One report: the data, not the file, is what does not fit.
        if (end > m_Cache->GetLength() || end > m_RangeEnd || position < m_RangeStart)
            ReportOtherLayout();
        return;
    }
    if (end > m_Cache->GetLength())
        ReportOutOfBounds();
    if (end > m_RangeEnd)
        ReportOutOfBounds();
    if (position < m_RangeStart)
        ReportOutOfBounds();
}

bool CachedReader::SwitchToBlock(int block)
{
    // The old block is released before the new one is locked, so this reader holds at most one
    // lock at a time.
    if (m_BlockIndex >= 0)
        m_Cache->UnlockBlock(m_BlockIndex);
    m_BlockIndex = block;
    const bool locked = m_Cache->LockBlock(block, &m_BlockStart, &m_BlockEnd);
    PointAtEmptyBlock(m_BlockStart, m_BlockEnd);
    if (!locked)
    {
        m_Cursor = m_BlockStart;
        Flag();
        m_BlockEnd = m_BlockStart;
    }
    return !m_OutOfBounds;
}

void CachedReader::InitRead(CacheReaderBase* cache, size_t position, size_t size)
{
    // Rebinding without End still releases the old block. This has to precede the assignment of
    // m_Cache, because the lock belongs to the previous cache.
    if (m_BlockIndex >= 0)
        m_Cache->UnlockBlock(m_BlockIndex);
    m_Cache = cache;
    m_BlockSize = cache->GetBlockSize();
    m_RangeStart = position;
    // A size that would overflow leaves the range end at the maximum, and the cache length then
    // acts as the effective limit.
    m_RangeEnd = SaturatingAdd(position, size);
    const size_t block = position / m_BlockSize;
    m_BlockIndex = int32_t(block);
    if (!m_Cache->LockBlock(int(block), &m_BlockStart, &m_BlockEnd))
        m_OutOfBounds = true;
    PointAtEmptyBlock(m_BlockStart, m_BlockEnd);
    // Only the first block is clamped to the range; later blocks are not.
    const size_t blockBase = block * m_BlockSize;
    // With blocks of 256 and a range from 10 to 50, the block end moves to 50, so the fast path
    // refuses byte 50. The subtraction cannot wrap, since the range end is never below the block
    // base.
    if (size_t(m_BlockEnd - m_BlockStart) > m_RangeEnd - blockBase)
        m_BlockEnd = m_BlockStart + (m_RangeEnd - blockBase);
    // Only the starting position is checked. A range that extends past the end of the cache is not
    // reported until something reaches beyond it.
    if (!m_OutOfBounds)
        CheckOutOfBounds(position, 0);
    if (!m_OutOfBounds)
        m_Cursor = m_BlockStart + (position - blockBase);
    else
    {
        m_Cursor = m_BlockStart;
        m_BlockEnd = m_BlockStart;
    }
}

size_t CachedReader::End()
{
    // Taken before the block index is reset, because GetPosition depends on it.
    const size_t position = GetPosition();
    // The fast paths compare only with the block end. This catches a cursor that went beyond the
    // range inside a later, unclamped block.
    if (!m_OutOfBounds)
        CheckOutOfBounds(position, 0);
    if (m_BlockIndex >= 0)
        m_Cache->UnlockBlock(m_BlockIndex);
    m_BlockIndex = -1;
    return position;
}

void CachedReader::SetPosition(size_t position)
{
    if (m_OutOfBounds)
        return;
    CheckOutOfBounds(position, 0);
    if (m_OutOfBounds)
        return;
    const size_t block = position / m_BlockSize;
    // Staying in the same block costs no unlock and lock. After a failed switch the cursor already
    // stands at the block start, so it must not be moved.
    if (int32_t(block) != m_BlockIndex && !SwitchToBlock(int(block)))
        return;
    m_Cursor = m_BlockStart + (position - size_t(m_BlockIndex) * m_BlockSize);
}

// Does not advance the cursor; ReadLarge does that itself.
void CachedReader::CopyFromBlock(char* data, size_t size)
{
    size_t inside = 0;
    if (m_Cursor >= m_BlockStart && m_Cursor < m_BlockEnd)
        inside = std::min(size, size_t(m_BlockEnd - m_Cursor));
    if (m_OutOfBounds)
        inside = 0;
    memcpy(data, m_Cursor, inside);
    memset(data + inside, 0, size - inside);
}

void CachedReader::ReadAcrossBlock(void* data, size_t size)
{
    char* out = static_cast<char*>(data);
    if (m_OutOfBounds)
    {
        memset(out, 0, size);
        return;
    }
    const size_t position = GetPosition();
    // The whole request is checked before anything is copied, so an overrun gives zeros for the
    // entire value and leaves the position unchanged.
    CheckOutOfBounds(position, size);
    if (m_OutOfBounds)
    {
        memset(out, 0, size);
        return;
    }
    // The cursor may stand at or past the end of the locked block. With blocks of 256 and block 0
    // locked, position 256 belongs to block 1, which is locked here.
    SetPosition(position);
    if (m_OutOfBounds)
    {
        memset(out, 0, size);
        return;
    }
    const size_t inside = m_Cursor < m_BlockEnd ? std::min(size, size_t(m_BlockEnd - m_Cursor)) : 0;
    memcpy(out, m_Cursor, inside);
    if (inside == size)
    {
        m_Cursor += size;
        return;
    }
    // For 4 bytes at 254 with blocks of 256, 2 bytes came from block 0. Seeking to 258 locks block
    // 1 and leaves the cursor after the value, so the other 2 bytes are copied from the block
    // start, not from the cursor.
    SetPosition(position + size);
    if (m_OutOfBounds)
    {
        memset(out + inside, 0, size - inside);
        return;
    }
    const size_t rest = size - inside;
    const size_t available = std::min(rest, size_t(m_BlockEnd - m_BlockStart));
    memcpy(out + inside, m_BlockStart, available);
    memset(out + inside + available, 0, rest - available);
}

void CachedReader::ReadLarge(void* data, size_t size)
{
    char* out = static_cast<char*>(data);
    if (m_OutOfBounds)
    {
        memset(out, 0, size);
        return;
    }
    size_t position = GetPosition();
    CheckOutOfBounds(position, size);
    if (m_OutOfBounds)
    {
        memset(out, 0, size);
        return;
    }

    // The rest of the current block.
    if (position % m_BlockSize != 0)
    {
        // Align4 can push the cursor past the locked block, so the right block may have to be
        // locked first.
        if (int32_t(position / m_BlockSize) != m_BlockIndex)
            SetPosition(position);
        const size_t boundary = (position / m_BlockSize + 1) * m_BlockSize;
        const size_t n = std::min(size, boundary - position);
        CopyFromBlock(out, n);
        position += n;
        out += n;
        m_Cursor += n;
        size -= n;
    }

    // Whole blocks straight from the storage into the destination.
    const size_t fileEnd = std::min(m_Cache->GetLength(), position + size);
    const size_t whole = fileEnd > position ? (fileEnd - position) / m_BlockSize : 0;
    if (whole > 0 && !m_OutOfBounds)
    {
        const size_t bytes = whole * m_BlockSize;
        if (!m_Cache->ReadDirect(out, position, bytes))
            Flag();
        out += bytes;
        position += bytes;
        // The cursor now points beyond the locked block. It serves only to carry the position, and
        // the next slow path locks the matching block before reading through it.
        m_Cursor += bytes;
        size -= bytes;
    }

    // The remainder through the blocks, one piece per block at most.
    while (size > 0)
    {
        const size_t n = std::min(size, m_BlockSize);
        if (!m_OutOfBounds)
            CheckOutOfBounds(position, n);
        if (m_OutOfBounds)
        {
            memset(out, 0, n);
        }
        else
        {
            SetPosition(position);
            CopyFromBlock(out, n);
            // CopyFromBlock returns no count, so the part it found is worked out again. Once
            // flagged, it has already zeroed the whole piece, and nothing remains to fetch.
            const size_t inside = m_OutOfBounds ? n : std::min(n, size_t(m_BlockEnd - m_Cursor));
            if (inside < n)
            {
                SetPosition(position + n);
                const size_t rest = n - inside;
                if (m_OutOfBounds)
                    memset(out + inside, 0, rest);
                else
                {
                    const size_t available = std::min(rest, size_t(m_BlockEnd - m_BlockStart));
                    memcpy(out + inside, m_BlockStart, available);
                    memset(out + inside + available, 0, rest - available);
                }
            }
            else
                m_Cursor += n;
        }
        position += n;
        out += n;
        size -= n;
    }
}

void CachedReader::SkipSlow(size_t size)
{
    if (m_OutOfBounds)
        return;
    // Saturation turns a huge skip into an out-of-bounds position; a wrapped sum could land on an
    // earlier valid one.
    SetPosition(SaturatingAdd(GetPosition(), size));
}

size_t CachedReader::GetBytesLeft() const
{
    const size_t position = GetPosition();
    // Both limits matter: the range may end before the cache does, or extend beyond it.
    const size_t end = std::min(m_RangeEnd, m_Cache->GetLength());
    return end > position ? end - position : 0;
}

bool CachedReader::CheckArraySize(int64_t count, size_t elementBytes)
{
    // Tested before the flag, so an empty array succeeds even on a faulted reader.
    if (count == 0)
        return true;
    if (m_OutOfBounds)
        return false;
    // Counting empty elements as one byte avoids a division by zero and still bounds the count.
    const size_t bytes = elementBytes == 0 ? 1 : elementBytes;
    // Dividing avoids the overflow that count * bytes could cause. With 10 bytes left and elements
    // of 4, two fit and a count of 3 is refused. The sign is tested before the cast, which would
    // turn a negative count into a huge one.
    if (count < 0 || uint64_t(count) > GetBytesLeft() / bytes)
    {
        ReportOutOfBounds();
        return false;
    }
    return true;
}

// Keeps the pointers without taking ownership; a null array clears all three.
void CachedReader::SetResourceImageGroup(ResourceImage* const images[3])
{
    for (int i = 0; i < 3; ++i)
        m_ResourceImages[i] = images != nullptr ? images[i] : nullptr;
}

const uint8_t* CachedReader::GetResourceImageData(int kind, size_t offset, size_t size)
{
    ResourceImage* image = kind >= 0 && kind < 3 ? m_ResourceImages[kind] : nullptr;
    const EngineString path = m_Cache != nullptr ? m_Cache->GetPathName() : EngineString();
    if (image == nullptr)
    {
        EngineString message("Resource image for '");
        message += path;
        message += "' couldn't be loaded!";
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        return nullptr;
    }
    // The offset is tested first so that the subtraction cannot wrap. In an image of 100 bytes,
    // offset 90 with size 20 fails because only 10 bytes remain.
    if (offset > image->GetSize() || size > image->GetSize() - offset)
    {
        LogMessage(FormatString("Resource image data of '%s' is out of range (offset %zu, %zu bytes, image of %u bytes)", path.c_str(), offset,
                       size, image->GetSize())
                       .c_str(),
            0, "", __LINE__, 0x1);
        return nullptr;
    }
    return image->GetData() + offset;
}
