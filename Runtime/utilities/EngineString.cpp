/*
 * Stores text in one of three states and moves between them as it is edited. With m_Data null the
 * characters sit in m_Inline; with m_Data set, a non-zero m_Capacity means an owned heap block and
 * a zero one means a reference to characters owned elsewhere. The capacity shares its bytes with
 * the inline buffer, so the order in which the two are read and written matters throughout.
 * Editing leaves referenced characters untouched and first takes a copy or drops the reference.
 * Sources that point into the string itself are detected by address before storage is moved or
 * freed.
 */
#include "Runtime/utilities/EngineString.h"

#include "Runtime/memory/Allocation.h"

#include <cstring>

namespace
{
constexpr size_t kStringBlockAlignment = 16;
// Sources inside the string of fewer characters than this are copied aside on the
// stack by replace; longer ones go to a temporary block.
constexpr size_t kReplaceStackCopyLimit = 2000;

char* AllocateCharacters(size_t capacity, MemoryLabel label)
{
    // Capacities count characters without the terminator, so a block is one byte larger than its
    // capacity.
    return static_cast<char*>(MallocWithLabel(capacity + 1, kStringBlockAlignment, label, 0, "", 0));
}

// Bit set of the bytes of a terminated character list, for the set searches.
struct CharacterSet
{
    explicit CharacterSet(const char* set)
    {
        // The top two bits of a byte choose the word and the low six the bit: 'A' (65) sets bit 1
        // of word 1. Reading the bytes as unsigned keeps those above 127 from giving a negative
        // index. The terminator ends the loop, so a zero byte never belongs to a set.
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(set); *c != 0; ++c)
            bits[*c >> 6] |= uint64_t(1) << (*c & 63);
    }
    bool Contains(char c) const
    {
        const unsigned char u = static_cast<unsigned char>(c);
        return (bits[u >> 6] >> (u & 63)) & 1;
    }
    uint64_t bits[4] = {0, 0, 0, 0};
};
} // namespace

EngineString::EngineString(const char* text)
    : m_Data(nullptr), m_Length(0), m_Label(kMemString)
{
    m_Inline[0] = 0;
    if (text != nullptr)
        CopyIntoNewStorage(text, strlen(text));
}

EngineString::EngineString(const char* text, size_t length, MemoryLabel label)
    : m_Data(nullptr), m_Length(0), m_Label(label)
{
    m_Inline[0] = 0;
    if (text != nullptr && length != 0)
        CopyIntoNewStorage(text, length);
}

EngineString::EngineString(const EngineString& other)
    : m_Data(nullptr), m_Length(0), m_Label(other.m_Label)
{
    m_Inline[0] = 0;
    // Copying a reference gives another reference to the same characters, so the copy also depends
    // on their owner keeping them alive.
    assign(other);
}

EngineString::EngineString(EngineString&& other) noexcept
    : m_Data(other.m_Data), m_Length(other.m_Length), m_Label(other.m_Label)
{
    // Copies the whole buffer because it holds either the inline characters or, for a block or
    // reference, the capacity that tells those two apart.
    memcpy(m_Inline, other.m_Inline, sizeof(m_Inline));
    other.m_Data = nullptr;
    other.m_Length = 0;
    other.m_Inline[0] = 0;
}

EngineString::~EngineString()
{
    if (m_Data != nullptr && m_Capacity != 0)
        FreeWithLabel(m_Data, m_Label);
}

EngineString& EngineString::operator=(EngineString&& other) noexcept
{
    if (this == &other)
        return *this;
    // References go through assign, which copies one that points into this string's
    // own storage; a block under another label is copied rather than stolen.
    if (other.is_reference())
        return assign(other);
    const bool otherOwnsBlock = other.m_Data != nullptr && other.m_Capacity != 0;
    // A block has to be freed under the label it was allocated with, and this string keeps its own
    // label. On this path the other string keeps its text.
    if (otherOwnsBlock && other.m_Label != m_Label)
        return assign(other.c_str(), other.m_Length);

    // Has to come before the copy below, since it reads the old capacity and then writes a
    // terminator into the inline buffer.
    FreeStorage();
    m_Data = other.m_Data;
    memcpy(m_Inline, other.m_Inline, sizeof(m_Inline));
    m_Length = other.m_Length;
    other.m_Data = nullptr;
    other.m_Length = 0;
    other.m_Inline[0] = 0;
    return *this;
}

EngineString EngineString::CreateReference(const char* text, size_t length, MemoryLabel label)
{
    EngineString result(label);
    if (text == nullptr)
        return result;
    result.m_Data = const_cast<char*>(text);
    // Zero capacity is what marks a reference and keeps it from being freed. The text needs no
    // terminator after length characters, so code that copies a reference adds its own.
    result.m_Capacity = 0;
    result.m_Length = length;
    return result;
}

// True when text points at one of the first end bytes of the string. Callers pass m_Length to
// cover the characters, or m_Length + 1 to include the terminator. The addresses are compared as
// integers because ordering pointers into unrelated objects is not defined.
bool EngineString::LiesInside(const char* text, size_t end) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    const uintptr_t first = reinterpret_cast<uintptr_t>(c_str());
    return address >= first && address < first + end;
}

void EngineString::FreeStorage()
{
    if (m_Data != nullptr && m_Capacity != 0)
        FreeWithLabel(m_Data, m_Label);
    m_Data = nullptr;
    m_Length = 0;
    m_Inline[0] = 0;
}

// Overwrites the storage fields without releasing anything, so the caller must already have freed
// or given up an owned block. A new block gets exactly the needed capacity, with no room to spare.
void EngineString::CopyIntoNewStorage(const char* text, size_t length)
{
    if (length <= kInlineCapacity)
    {
        m_Data = nullptr;
        memmove(m_Inline, text, length);
        m_Inline[length] = 0;
    }
    else
    {
        m_Data = AllocateCharacters(length, m_Label);
        m_Capacity = length;
        memcpy(m_Data, text, length);
        m_Data[length] = 0;
    }
    m_Length = length;
}

EngineString& EngineString::assign(const EngineString& other)
{
    if (this == &other)
        return *this;
    if (!other.is_reference())
        return assign(other.c_str(), other.m_Length);

    // A reference into this string's own storage would dangle once that storage is
    // released (or be overwritten by the capacity word when it is the inline buffer),
    // so its characters are copied instead of shared.
    const uintptr_t address = reinterpret_cast<uintptr_t>(other.m_Data);
    const uintptr_t own = reinterpret_cast<uintptr_t>(m_Data != nullptr ? m_Data : m_Inline);
    // The whole storage counts, not just the current text: a block of capacity 40 covers 41 bytes.
    // A string that is itself a reference owns none, so it can take over any other reference
    // directly.
    const size_t ownBytes = m_Data == nullptr ? sizeof(m_Inline) : (m_Capacity != 0 ? m_Capacity + 1 : 0);
    if (address >= own && address < own + ownBytes)
        return assign(other.m_Data, other.m_Length);

    FreeStorage();
    m_Data = other.m_Data;
    m_Capacity = 0;
    m_Length = other.m_Length;
    return *this;
}

EngineString& EngineString::assign(const char* text, size_t length)
{
    if (text == nullptr)
        length = 0;

    // Handles a source within the current text, cutting the length at the text's end. For
    // "abcdef", assigning 10 characters from offset 2 clips the length to 6 - 2 = 4 and leaves
    // "cdef".
    if (text != nullptr && LiesInside(text, m_Length))
    {
        const size_t offset = size_t(text - c_str());
        if (length > m_Length - offset)
            length = m_Length - offset;
        if (is_reference())
        {
            // The referenced characters belong to someone else: take a copy instead
            // of moving them.
            CopyIntoNewStorage(text, length);
            return *this;
        }
        char* chars = data();
        memmove(chars, text, length);
        chars[length] = 0;
        m_Length = length;
        return *this;
    }

    if (m_Data != nullptr && m_Capacity != 0)
    {
        // A large enough block is reused even when the new text would fit inline, which saves an
        // allocation and keeps the capacity for later.
        if (m_Capacity >= length)
        {
            if (length != 0)
                memmove(m_Data, text, length);
            m_Data[length] = 0;
            m_Length = length;
            return *this;
        }
        // The old characters are not needed, so the block is freed and a new one allocated rather
        // than reallocated, which could copy them.
        FreeWithLabel(m_Data, m_Label);
    }
    m_Data = nullptr;
    CopyIntoNewStorage(length != 0 ? text : "", length);
    return *this;
}

EngineString& EngineString::assign(const char* text)
{
    return assign(text, text != nullptr ? strlen(text) : 0);
}

// Moves the text to a block of at least twice the old capacity, so that repeated appends rarely
// reallocate: from capacity 40, a need of 41 gives 80 and a need of 100 gives 100. m_Length must
// still be the old length here, as it says how much to copy. m_Capacity is set last because
// writing it destroys the inline characters.
void EngineString::Grow(size_t needed)
{
    const size_t oldCapacity = capacity();
    const size_t newCapacity = needed > 2 * oldCapacity ? needed : 2 * oldCapacity;
    if (m_Data == nullptr)
    {
        char* block = AllocateCharacters(newCapacity, m_Label);
        memcpy(block, m_Inline, m_Length + 1);
        m_Data = block;
    }
    else if (m_Capacity != 0)
    {
        m_Data = static_cast<char*>(ReallocWithLabel(m_Data, newCapacity + 1, kStringBlockAlignment, m_Label, 0, "", 0));
    }
    else
    {
        char* block = AllocateCharacters(newCapacity, m_Label);
        memcpy(block, m_Data, m_Length);
        block[m_Length] = 0;
        m_Data = block;
    }
    m_Capacity = newCapacity;
}

EngineString& EngineString::append(const char* text, size_t length)
{
    // This also covers a null text of length 0, which Concatenate passes on for a null C string.
    if (length == 0)
        return *this;
    const size_t newLength = m_Length + length;
    if (newLength > capacity())
    {
        // Growing can free the block that text points into, so its offset is kept and turned back
        // into a pointer in the new block.
        const bool inside = LiesInside(text, m_Length);
        const size_t offset = inside ? size_t(text - c_str()) : 0;
        Grow(newLength);
        if (inside)
            text = m_Data + offset;
    }
    char* chars = data();
    memmove(chars + m_Length, text, length);
    chars[newLength] = 0;
    m_Length = newLength;
    return *this;
}

EngineString& EngineString::append(const char* text)
{
    return text != nullptr ? append(text, strlen(text)) : *this;
}

EngineString& EngineString::append(size_t count, char c)
{
    if (count == 0)
        return *this;
    const size_t newLength = m_Length + count;
    if (newLength > capacity())
        Grow(newLength);
    char* chars = data();
    memset(chars + m_Length, c, count);
    chars[newLength] = 0;
    m_Length = newLength;
    return *this;
}

EngineString& EngineString::insert(size_t pos, const char* src)
{
    return replace(pos, 0, src, src != nullptr ? strlen(src) : 0);
}

EngineString& EngineString::replace(size_t pos, size_t count, const char* src, size_t srcLength)
{
    // Referenced characters must not be edited. A src pointing into them stays usable, because
    // dropping a reference frees nothing.
    MakeOwned();
    if (pos > m_Length)
        pos = m_Length;
    if (count > m_Length - pos)
        count = m_Length - pos;
    // A null src with a different length still resizes the gap at pos, but its characters are not
    // filled in; the caller has to write them.
    if (src == nullptr && srcLength == count)
        return *this;

    // A source inside the string would be overwritten by the shifts below.
    char stackCopy[kReplaceStackCopyLimit];
    char* tempBlock = nullptr;
    if (src != nullptr && srcLength != 0 && LiesInside(src, m_Length + 1))
    {
        char* copy = stackCopy;
        if (srcLength >= kReplaceStackCopyLimit)
            copy = tempBlock = static_cast<char*>(MallocWithLabel(srcLength, 1, kMemTempAlloc, 0, "", 0));
        memcpy(copy, src, srcLength);
        src = copy;
    }

    // Replacing 2 characters at 1 in "abcdef" with "WXYZ" gives a tail of 3 and a new length of 8;
    // "def" moves from 3 to 5, giving "aWXYZdef".
    const size_t tail = m_Length - pos - count;
    const size_t newLength = m_Length - count + srcLength;
    if (srcLength < count)
    {
        char* chars = data();
        memmove(chars + pos + srcLength, chars + pos + count, tail);
    }
    // A longer replacement needs the room before its tail can move right, while a shorter one has
    // already moved its tail left. Growing copies by the old m_Length, which is therefore updated
    // only afterwards.
    if (newLength > capacity())
        Grow(newLength);
    char* chars = data();
    if (srcLength > count)
        memmove(chars + pos + srcLength, chars + pos + count, tail);
    chars[newLength] = 0;
    m_Length = newLength;
    if (src != nullptr && srcLength != 0)
        memcpy(chars + pos, src, srcLength);

    if (tempBlock != nullptr)
        FreeWithLabel(tempBlock, kMemTempAlloc);
    return *this;
}

// Sets the capacity to the requested size, which may also shrink a block, but never below the
// current length. A block or reference that fits goes back to the inline buffer, and a reference
// always ends up as an owned copy.
void EngineString::reserve(size_t newCapacity)
{
    if (newCapacity < m_Length)
        newCapacity = m_Length;

    if (m_Data == nullptr)
    {
        if (newCapacity <= kInlineCapacity)
            return;
        char* block = AllocateCharacters(newCapacity, m_Label);
        memcpy(block, m_Inline, m_Length + 1);
        m_Data = block;
        m_Capacity = newCapacity;
    }
    else if (m_Capacity != 0)
    {
        if (newCapacity > kInlineCapacity)
        {
            m_Data = static_cast<char*>(ReallocWithLabel(m_Data, newCapacity + 1, kStringBlockAlignment, m_Label, 0, "", 0));
            m_Capacity = newCapacity;
            return;
        }
        char* block = m_Data;
        memcpy(m_Inline, block, m_Length + 1);
        m_Data = nullptr;
        FreeWithLabel(block, m_Label);
    }
    else
    {
        const char* referenced = m_Data;
        if (newCapacity > kInlineCapacity)
        {
            char* block = AllocateCharacters(newCapacity, m_Label);
            memcpy(block, referenced, m_Length);
            block[m_Length] = 0;
            m_Data = block;
            m_Capacity = newCapacity;
            return;
        }
        m_Data = nullptr;
        memcpy(m_Inline, referenced, m_Length);
        m_Inline[m_Length] = 0;
    }
}

void EngineString::MakeOwned()
{
    if (!is_reference())
        return;
    const char* referenced = m_Data;
    m_Data = nullptr;
    CopyIntoNewStorage(referenced, m_Length);
}

// Added characters are left unset, and only the terminator is written. Room is reserved exactly
// rather than doubled, so growing in small steps may reallocate each time.
void EngineString::resize(size_t newLength)
{
    MakeOwned();
    if (newLength > capacity())
        reserve(newLength);
    data()[newLength] = 0;
    m_Length = newLength;
}

void EngineString::resize(size_t newLength, char fill)
{
    const size_t oldLength = m_Length;
    resize(newLength);
    if (newLength > oldLength)
        memset(data() + oldLength, fill, newLength - oldLength);
}

void EngineString::clear()
{
    // Dropping the reference first makes the terminator below land in the inline buffer instead of
    // in someone else's characters. An owned block is kept for reuse.
    if (is_reference())
        m_Data = nullptr;
    m_Length = 0;
    data()[0] = 0;
}

EngineString EngineString::substr(size_t pos, size_t count) const
{
    if (pos > m_Length)
        pos = m_Length;
    if (count > m_Length - pos)
        count = m_Length - pos;
    // The result is a copy even when this string is a reference, so it does not depend on the
    // original characters.
    return EngineString(c_str() + pos, count, m_Label);
}

size_t EngineString::find(char c, size_t pos) const
{
    if (pos >= m_Length)
        return npos;
    const char* chars = c_str();
    const void* found = memchr(chars + pos, c, m_Length - pos);
    return found != nullptr ? size_t(static_cast<const char*>(found) - chars) : npos;
}

size_t EngineString::find(const char* s, size_t pos, size_t sLength) const
{
    // Subtracting from the length, after checking pos, avoids the overflow that pos + sLength
    // could cause. An empty s is found at pos itself, including at the very end.
    if (pos > m_Length || sLength > m_Length - pos)
        return npos;
    if (sLength == 0)
        return pos;
    const char* chars = c_str();
    const void* found = memmem(chars + pos, m_Length - pos, s, sLength);
    return found != nullptr ? size_t(static_cast<const char*>(found) - chars) : npos;
}

size_t EngineString::find(const char* s, size_t pos) const
{
    return find(s, pos, strlen(s));
}

size_t EngineString::rfind(char c, size_t pos) const
{
    if (m_Length == 0)
        return npos;
    const size_t last = pos < m_Length ? pos : m_Length - 1;
    const char* chars = c_str();
    const void* found = memrchr(chars, c, last + 1);
    return found != nullptr ? size_t(static_cast<const char*>(found) - chars) : npos;
}

size_t EngineString::rfind(const char* s, size_t pos) const
{
    const size_t sLength = strlen(s);
    if (sLength > m_Length)
        return npos;
    const char* chars = c_str();
    // Starts no later than the last place where s still fits: 4 for a length of 6 and an s of 2.
    // The index is unsigned, so zero is tested before the decrement. An empty s matches at the
    // starting index.
    for (size_t i = pos < m_Length - sLength ? pos : m_Length - sLength;; --i)
    {
        if (memcmp(chars + i, s, sLength) == 0)
            return i;
        if (i == 0)
            return npos;
    }
}

size_t EngineString::find_first_of(const char* set, size_t pos) const
{
    // Building the set once makes each character's test a single bit lookup, however long the set
    // is.
    const CharacterSet characters(set);
    const char* chars = c_str();
    for (size_t i = pos; i < m_Length; ++i)
        if (characters.Contains(chars[i]))
            return i;
    return npos;
}

size_t EngineString::find_first_not_of(const char* set, size_t pos) const
{
    const CharacterSet characters(set);
    const char* chars = c_str();
    for (size_t i = pos; i < m_Length; ++i)
        if (!characters.Contains(chars[i]))
            return i;
    return npos;
}

size_t EngineString::find_last_of(const char* set, size_t pos) const
{
    // Without this check, m_Length - 1 would wrap around and the loop would read far outside the
    // text.
    if (m_Length == 0)
        return npos;
    const CharacterSet characters(set);
    const char* chars = c_str();
    for (size_t i = pos < m_Length ? pos : m_Length - 1;; --i)
    {
        if (characters.Contains(chars[i]))
            return i;
        if (i == 0)
            return npos;
    }
}

size_t EngineString::find_last_not_of(const char* set, size_t pos) const
{
    if (m_Length == 0)
        return npos;
    const CharacterSet characters(set);
    const char* chars = c_str();
    for (size_t i = pos < m_Length ? pos : m_Length - 1;; --i)
    {
        if (!characters.Contains(chars[i]))
            return i;
        if (i == 0)
            return npos;
    }
}

// Compares bytes as unsigned values, and on a tie the shorter text comes first: "ab" against "abc"
// agrees on 2 bytes and gives -1. A null s of length 0 is never read and compares as empty text.
int EngineString::compare(const char* s, size_t sLength) const
{
    const size_t common = m_Length < sLength ? m_Length : sLength;
    const int result = common != 0 ? memcmp(c_str(), s, common) : 0;
    if (result != 0)
        return result;
    return m_Length < sLength ? -1 : (m_Length > sLength ? 1 : 0);
}

int EngineString::compare(const char* s) const
{
    return compare(s, s != nullptr ? strlen(s) : 0);
}

bool operator==(const EngineString& a, const EngineString& b)
{
    return a.size() == b.size() && memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool operator==(const EngineString& a, const char* b)
{
    if (b == nullptr)
        return a.empty();
    const size_t length = strlen(b);
    return a.size() == length && memcmp(a.c_str(), b, length) == 0;
}

namespace
{
EngineString Concatenate(const char* a, size_t aLength, const char* b, size_t bLength, MemoryLabel label)
{
    EngineString result(label);
    // Reserving the total up front lets both appends work without growing, and a short result
    // stays inline.
    result.reserve(aLength + bLength);
    result.append(a, aLength);
    result.append(b, bLength);
    return result;
}
} // namespace

EngineString operator+(const EngineString& a, const EngineString& b)
{
    return Concatenate(a.c_str(), a.size(), b.c_str(), b.size(), a.get_memory_label());
}

// With a C string on either side the result is new text and takes the label String.
EngineString operator+(const EngineString& a, const char* b)
{
    return Concatenate(a.c_str(), a.size(), b, b != nullptr ? strlen(b) : 0, kMemString);
}

EngineString operator+(const char* a, const EngineString& b)
{
    return Concatenate(a, a != nullptr ? strlen(a) : 0, b.c_str(), b.size(), kMemString);
}

EngineString operator+(const EngineString& a, char b)
{
    // The address of the parameter serves as a one-character text; no terminator is needed because
    // the length is passed explicitly.
    return Concatenate(a.c_str(), a.size(), &b, 1, a.get_memory_label());
}
