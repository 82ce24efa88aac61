#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

// The engine's string: zero-terminated text with a memory label, in one of three forms.
//   inline     data pointer null; up to 15 characters and the terminator live in the
//              object itself (short strings never touch the heap).
//   heap       data pointer set, capacity non-zero; a block of capacity + 1 bytes
//              allocated under the string's label with alignment 16.
//   reference  data pointer set, capacity 0; the string looks at terminated outside
//              characters it neither owns, changes nor frees. Copies of a reference
//              stay references, so the owner of the characters must keep them alive
//              and unchanged while any copy exists.
// The inline form never stores a pointer into the object, so strings are bitwise
// relocatable: containers may move them with plain memory copies.
//
// Labels: a copy takes the label of its source, an assignment keeps the label of its
// target, a string made from a C string takes kMemString. The label never changes.
//
// Writing through data(), begin() or operator[] of a reference string would change the
// outside text; call MakeOwned() first. Every other changing operation makes a
// reference owned (or drops it) by itself.
//
// Not thread-safe: one writer at a time, or any number of readers.
class EngineString
{
public:
    typedef char value_type;
    typedef size_t size_type;
    typedef char* iterator;
    typedef const char* const_iterator;

    static constexpr size_t npos = size_t(-1);
    // Characters the inline buffer holds, terminator excluded.
    static constexpr size_t kInlineCapacity = 15;

    explicit EngineString(MemoryLabel label = kMemString)
        : m_Data(nullptr), m_Length(0), m_Label(label)
    {
        m_Inline[0] = 0;
    }
    // Implicit on purpose: C strings convert freely. A null text gives the empty string.
    EngineString(const char* text);
    // Copies length characters (which need not be terminated).
    EngineString(const char* text, size_t length, MemoryLabel label = kMemString);
    EngineString(const EngineString& other);
    // Steals the storage and the label; other is left empty (inline) under its label.
    EngineString(EngineString&& other) noexcept;
    ~EngineString();

    EngineString& operator=(const EngineString& other) { return assign(other); }
    // Steals the storage when the labels match; otherwise copies, since a block must be
    // freed under the label it was allocated with. References are shared as by assign.
    EngineString& operator=(EngineString&& other) noexcept;
    EngineString& operator=(const char* text) { return assign(text); }

    // A string that refers to length outside characters, followed by a terminator,
    // without copying them.
    static EngineString CreateReference(const char* text, size_t length, MemoryLabel label = kMemString);

    const char* c_str() const { return m_Data != nullptr ? m_Data : m_Inline; }
    const char* data() const { return c_str(); }
    char* data() { return m_Data != nullptr ? m_Data : m_Inline; }
    size_t size() const { return m_Length; }
    size_t length() const { return m_Length; }
    bool empty() const { return m_Length == 0; }
    // Characters the storage holds without growing: 15 inline, the block's capacity on
    // the heap, the length for a reference.
    size_t capacity() const
    {
        if (m_Data == nullptr)
            return kInlineCapacity;
        return m_Capacity != 0 ? m_Capacity : m_Length;
    }
    MemoryLabel get_memory_label() const { return m_Label; }
    bool is_reference() const { return m_Data != nullptr && m_Capacity == 0; }
    bool is_inline() const { return m_Data == nullptr; }

    // Assigning a reference string shares its characters; everything else is copied.
    // A source inside the string's own text is moved down without allocating (the
    // count is cut at the end of the old text).
    EngineString& assign(const EngineString& other);
    EngineString& assign(const char* text, size_t length);
    EngineString& assign(const char* text);

    // Growth doubles the usable capacity (at least to the needed length). The source
    // may be (a part of) the string itself.
    EngineString& append(const char* text, size_t length);
    EngineString& append(const char* text);
    EngineString& append(const EngineString& other) { return append(other.c_str(), other.size()); }
    EngineString& append(size_t count, char c);
    EngineString& operator+=(char c)
    {
        push_back(c);
        return *this;
    }
    EngineString& operator+=(const char* text) { return append(text); }
    EngineString& operator+=(const EngineString& other) { return append(other.c_str(), other.size()); }
    void push_back(char c)
    {
        // A reference's usable capacity is its length, so it always takes the slow path.
        if (m_Length < capacity())
        {
            char* chars = data();
            chars[m_Length] = c;
            chars[++m_Length] = 0;
            return;
        }
        append(&c, 1);
    }

    // Replaces count characters at pos by srcLength characters of src. pos is clamped to
    // the length and count to what remains after pos. A null src only makes room: the
    // tail is shifted and the gap left for the caller to fill. src may lie inside the
    // string. A reference becomes owned first.
    EngineString& replace(size_t pos, size_t count, const char* src, size_t srcLength);
    EngineString& replace(size_t pos, size_t count, const EngineString& src) { return replace(pos, count, src.c_str(), src.size()); }
    EngineString& insert(size_t pos, const char* src, size_t srcLength) { return replace(pos, 0, src, srcLength); }
    EngineString& insert(size_t pos, const char* src);
    EngineString& insert(size_t pos, const EngineString& src) { return replace(pos, 0, src.c_str(), src.size()); }
    EngineString& erase(size_t pos, size_t count = npos) { return replace(pos, count, nullptr, 0); }

    // Sets the storage to exactly the given capacity (never below the length): 15 or
    // less goes inline, more to a heap block of capacity + 1 bytes.
    void reserve(size_t newCapacity);
    // Grows to exactly the new length when needed (no doubling); new characters are
    // not initialised by the first form.
    void resize(size_t newLength);
    void resize(size_t newLength, char fill);
    // Empties the text; a heap block is kept, a reference is dropped.
    void clear();
    // A reference becomes an owned copy of exactly its length; others stay as they are.
    void MakeOwned();

    // min(count, length - pos) characters from pos (pos clamped to the length), under
    // this string's label.
    EngineString substr(size_t pos, size_t count = npos) const;

    // Searches return npos when nothing is found. Sets are terminated character lists.
    size_t find(char c, size_t pos = 0) const;
    size_t find(const char* s, size_t pos = 0) const;
    size_t find(const char* s, size_t pos, size_t sLength) const;
    size_t find(const EngineString& s, size_t pos = 0) const { return find(s.c_str(), pos, s.size()); }
    size_t rfind(char c, size_t pos = npos) const;
    size_t rfind(const char* s, size_t pos = npos) const;
    size_t find_first_of(const char* set, size_t pos = 0) const;
    size_t find_first_not_of(const char* set, size_t pos = 0) const;
    size_t find_last_of(const char* set, size_t pos = npos) const;
    size_t find_last_not_of(const char* set, size_t pos = npos) const;

    // Byte-wise, unsigned: <0, 0 or >0. A shorter string that is a prefix is less.
    int compare(const char* s, size_t sLength) const;
    int compare(const EngineString& other) const { return compare(other.c_str(), other.size()); }
    int compare(const char* s) const;

    char operator[](size_t index) const { return c_str()[index]; }
    char& operator[](size_t index) { return data()[index]; }
    char front() const { return c_str()[0]; }
    char back() const { return c_str()[m_Length - 1]; }

    char* begin() { return data(); }
    char* end() { return data() + m_Length; }
    const char* begin() const { return c_str(); }
    const char* end() const { return c_str() + m_Length; }

private:
    // Grows the usable capacity to max(2 x capacity, needed) as an owned block; the
    // caller sets the new length and terminator.
    void Grow(size_t needed);
    // Frees an owned heap block and leaves the string inline and empty.
    void FreeStorage();
    // Stores the copied characters in a fresh inline buffer or exact heap block; the
    // old storage must already be released or be a reference.
    void CopyIntoNewStorage(const char* text, size_t length);
    bool LiesInside(const char* text, size_t end) const;

    char* m_Data;
    union
    {
        size_t m_Capacity;
        char m_Inline[kInlineCapacity + 1];
    };
    size_t m_Length;
    MemoryLabel m_Label;
};

bool operator==(const EngineString& a, const EngineString& b);
bool operator==(const EngineString& a, const char* b);
inline bool operator==(const char* a, const EngineString& b) { return b == a; }
inline bool operator!=(const EngineString& a, const EngineString& b) { return !(a == b); }
inline bool operator!=(const EngineString& a, const char* b) { return !(a == b); }
inline bool operator!=(const char* a, const EngineString& b) { return !(b == a); }
// Byte-wise order of unsigned bytes; on an equal common prefix the shorter is less.
inline bool operator<(const EngineString& a, const EngineString& b) { return a.compare(b) < 0; }

// Two strings (or a string and a character) give the label of the left string; with a
// C string on either side the result is new text under kMemString.
EngineString operator+(const EngineString& a, const EngineString& b);
EngineString operator+(const EngineString& a, const char* b);
EngineString operator+(const char* a, const EngineString& b);
EngineString operator+(const EngineString& a, char b);
