/*
 * Implements a string handle of one pointer, whose text is either an entry of a static table or a
 * heap block with its count in front. IsCounted tells the two apart by address, and a header is
 * touched only after it says yes. Assign searches the table first and allocates only on a miss.
 * Copies share the pointer and raise the count; moves hand the reference over and leave the source
 * empty.
 */
#include "Runtime/utilities/SharedCString.h"

#include "Runtime/utilities/CommonStringTable.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

namespace
{
// Header of a counted block, directly in front of the characters.
struct CountedHeader
{
    int32_t refCount;
    MemoryLabel label;
};
static_assert(sizeof(CountedHeader) == 8, "counted characters start 8 bytes into the block");

constexpr size_t kCountedBlockAlignment = 16;

// Valid only for a pointer that IsCounted accepts; a common string has no header in front of it.
CountedHeader* HeaderOf(const char* str)
{
    return reinterpret_cast<CountedHeader*>(const_cast<char*>(str) - sizeof(CountedHeader));
}

bool IsCounted(const char* str)
{
    return str != nullptr && !IsCommonStringPointer(str);
}
} // namespace

SharedCString::SharedCString()
    : m_Str(GetCommonStringEmpty())
{
}

SharedCString::SharedCString(const char* text, MemoryLabel label)
    : m_Str(nullptr)
{
    Assign(text, label);
}

SharedCString::SharedCString(const SharedCString& other)
    : m_Str(other.m_Str)
{
    Retain(m_Str);
}

SharedCString::SharedCString(SharedCString&& other) noexcept
    : m_Str(other.m_Str)
{
    // The reference moves with the pointer, so the count stays as it is.
    other.m_Str = GetCommonStringEmpty();
}

SharedCString& SharedCString::operator=(const SharedCString& other)
{
    const char* old = m_Str;
    // Equal pointers already share one value, so no count changes; this covers self-assignment
    // too.
    if (old == other.m_Str)
        return *this;
    Retain(other.m_Str);
    m_Str = other.m_Str;
    ReleaseValue(old);
    return *this;
}

SharedCString& SharedCString::operator=(SharedCString&& other) noexcept
{
    if (this == &other)
        return *this;
    const char* old = m_Str;
    m_Str = other.m_Str;
    other.m_Str = GetCommonStringEmpty();
    ReleaseValue(old);
    return *this;
}

void SharedCString::Assign(const char* text, MemoryLabel label)
{
    if (text == nullptr)
        text = "";
    const char* value = FindCommonString(GetCommonStringTable(), text);
    if (value == nullptr)
    {
        const size_t length = strlen(text);
        // A text of 4 characters takes 8 + 4 + 1 = 13 bytes, with the characters at offset 8.
        char* block = static_cast<char*>(MallocWithLabel(sizeof(CountedHeader) + length + 1, kCountedBlockAlignment, label, 0, "", 0));
        CountedHeader* header = reinterpret_cast<CountedHeader*>(block);
        header->refCount = 1;
        header->label = label;
        char* characters = block + sizeof(CountedHeader);
        memcpy(characters, text, length + 1);
        value = characters;
    }
    const char* old = m_Str;
    m_Str = value;
    ReleaseValue(old);
}

void SharedCString::Clear()
{
    Release();
    m_Str = GetCommonStringEmpty();
}

void SharedCString::Release()
{
    const char* old = m_Str;
    m_Str = nullptr;
    ReleaseValue(old);
}

bool SharedCString::IsCommon() const
{
    return !IsCounted(m_Str);
}

int32_t SharedCString::GetRefCount() const
{
    if (!IsCounted(m_Str))
        return 0;
    // Only a snapshot: other owners may change the count right after the load.
    return __atomic_load_n(&HeaderOf(m_Str)->refCount, __ATOMIC_RELAXED);
}

MemoryLabel SharedCString::GetMemoryLabel() const
{
    return IsCounted(m_Str) ? HeaderOf(m_Str)->label : kMemString;
}

void SharedCString::Retain(const char* str)
{
    // Relaxed is enough here: the caller's existing reference keeps the block alive during the
    // increment.
    if (IsCounted(str))
        __atomic_fetch_add(&HeaderOf(str)->refCount, 1, __ATOMIC_RELAXED);
}

void SharedCString::ReleaseValue(const char* str)
{
    if (!IsCounted(str))
        return;
    CountedHeader* header = HeaderOf(str);
    // The releaser that drops the last reference frees; acquire-release so that its
    // free happens after every other owner's last use.
    if (__atomic_fetch_add(&header->refCount, -1, __ATOMIC_ACQ_REL) == 1)
        FreeWithLabel(header, header->label);
}

bool operator==(const SharedCString& a, const SharedCString& b)
{
    if (a.c_str() == b.c_str())
        return true;
    // Null, the state after Release, equals only null and not the empty text.
    if (a.c_str() == nullptr || b.c_str() == nullptr)
        return false;
    return strcmp(a.c_str(), b.c_str()) == 0;
}
