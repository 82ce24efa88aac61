#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

// A reference-counted C string for text that many owners share (object names above
// all). The value is one pointer to characters, which are either
//   common   a pointer into the static common-strings block (CommonStringTable.h),
//            never counted or freed; equal common names have equal pointers, and
//   counted  the characters of a heap block laid out as {int32 reference count,
//            int32 MemoryLabel, characters, terminator}, freed under its stored label
//            by whichever owner drops the last reference.
// The empty value (default, after Clear) is the block's final empty name; after
// Release the value is null.
//
// The count changes only atomically, so values may be shared across threads; a single
// SharedCString object must not be changed and read by several threads at once.
class SharedCString
{
public:
    SharedCString();
    explicit SharedCString(const char* text, MemoryLabel label = kMemString);
    SharedCString(const SharedCString& other);
    SharedCString(SharedCString&& other) noexcept;
    ~SharedCString() { Release(); }

    // Shares the other's value; assigning a value to itself changes nothing.
    SharedCString& operator=(const SharedCString& other);
    SharedCString& operator=(SharedCString&& other) noexcept;

    // The common-strings entry when one has the same text, else a new counted copy
    // under the label. The new value is taken before the old one is released, so
    // assigning a string its own c_str() keeps the text. Null is taken as empty.
    void Assign(const char* text) { Assign(text, kMemString); }
    void Assign(const char* text, MemoryLabel label);

    // Releases the value and sets the empty value.
    void Clear();
    // Drops this owner's reference and leaves the value null.
    void Release();

    // The characters; null only after Release.
    const char* c_str() const { return m_Str; }
    bool empty() const { return m_Str == nullptr || m_Str[0] == 0; }
    // True for null and for pointers into the common-strings block.
    bool IsCommon() const;
    // The count of a counted value; 0 for null and common values.
    int32_t GetRefCount() const;
    // The label a counted value was allocated under; kMemString otherwise.
    MemoryLabel GetMemoryLabel() const;

private:
    static void Retain(const char* str);
    static void ReleaseValue(const char* str);

    const char* m_Str;
};

// Equal texts (common names compare by address first).
bool operator==(const SharedCString& a, const SharedCString& b);
inline bool operator!=(const SharedCString& a, const SharedCString& b) { return !(a == b); }
