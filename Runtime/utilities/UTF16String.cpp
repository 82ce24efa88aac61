/*
 * Keeps a run of UTF-16 units together with the knowledge of whether they must be freed. Replacing
 * the text starts with FreeText, which makes the object empty; then units are allocated under
 * m_Label, adopted from the caller or merely pointed at inside a managed string. UTF-8 input goes
 * through the lenient decoder, and the way back to a managed string goes through a temporary UTF-8
 * copy.
 */
#include "Runtime/utilities/UTF16String.h"

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/UTF8.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

UTF16String::UTF16String(MemoryLabel label)
    : m_Text(nullptr)
    , m_Length(0)
    , m_Owns(false)
    , m_Label(label)
{
}

UTF16String::UTF16String(const char* utf8, MemoryLabel label)
    : UTF16String(label)
{
    InitFromUTF8(utf8);
}

UTF16String::UTF16String(ManagedStringPtr managedString, MemoryLabel label)
    : UTF16String(label)
{
    if (managedString == nullptr)
        return;
    const EngineString utf8 = GetScriptingStringServices().ConvertStringToUTF8(managedString);
    if (!utf8.empty())
        DecodeOwned(utf8.c_str(), int32_t(utf8.size()));
}

UTF16String::UTF16String(const UTF16String& other)
    : UTF16String(other, other.m_Label)
{
}

// The delegated constructor has to set the fields first, because operator= calls FreeText, which
// reads m_Owns and m_Text.
UTF16String::UTF16String(const UTF16String& other, MemoryLabel label)
    : UTF16String(label)
{
    *this = other;
}

UTF16String::~UTF16String()
{
    FreeText();
}

UTF16String& UTF16String::operator=(const UTF16String& other)
{
    if (this == &other)
        return *this;
    FreeText();
    if (other.m_Length == 0)
        return *this;
    // m_Label stays unchanged by assignment, so the buffer is later freed under the label it was
    // allocated with.
    m_Text = static_cast<uint16_t*>(MallocWithLabel(size_t(other.m_Length) * sizeof(uint16_t), 16, m_Label, 0, "", __LINE__));
    memcpy(m_Text, other.m_Text, size_t(other.m_Length) * sizeof(uint16_t));
    m_Length = other.m_Length;
    m_Owns = true;
    return *this;
}

void UTF16String::InitFromUTF8(const char* utf8)
{
    FreeText();
    if (utf8 == nullptr || utf8[0] == 0)
        return;
    DecodeOwned(utf8, int32_t(strlen(utf8)));
}

void UTF16String::TakeOwnership(uint16_t* units, int32_t length)
{
    FreeText();
    m_Text = units;
    m_Length = length;
    m_Owns = true;
}

void UTF16String::BorrowManagedString(ManagedStringPtr managedString)
{
    FreeText();
    if (managedString == nullptr)
        return;
    ScriptingStringServices& services = GetScriptingStringServices();
    const int32_t length = services.GetStringLength(managedString);
    if (length <= 0)
        return;
    // m_Owns is still false from FreeText, which keeps the destructor from freeing the runtime's
    // characters.
    m_Text = const_cast<uint16_t*>(services.GetStringChars(managedString));
    m_Length = length;
}

ManagedStringPtr UTF16String::CreateManagedString() const
{
    if (m_Length == 0)
        return nullptr;
    // Four UTF-8 bytes per unit at most, and the terminator.
    const size_t size = 4 * size_t(m_Length) + 1;
    char* utf8 = static_cast<char*>(CallocWithLabel(size, 1, 16, kMemTempAlloc, 0, "", __LINE__));
    int32_t byteCount = 0;
    UTF16ToUTF8Buffer(m_Text, m_Length, utf8, byteCount);
    utf8[byteCount] = 0;
    ManagedStringPtr result = GetScriptingStringServices().CreateString(utf8);
    FreeWithLabel(utf8, kMemTempAlloc);
    return result;
}

void UTF16String::FreeText()
{
    // Tests the pointer and not the length, because ill-formed input leaves an owned buffer with
    // length 0.
    if (m_Owns && m_Text != nullptr)
        FreeWithLabel(m_Text, m_Label);
    m_Text = nullptr;
    m_Length = 0;
    m_Owns = false;
}

void UTF16String::DecodeOwned(const char* utf8, int32_t byteCount)
{
    // One unit per byte is enough: a decoded sequence takes at least one byte and gives one unit.
    m_Text = static_cast<uint16_t*>(MallocWithLabel(size_t(byteCount) * sizeof(uint16_t), 16, m_Label, 0, "", __LINE__));
    m_Owns = true;
    int32_t produced = 0;
    UTF8ToUTF16Buffer(utf8, byteCount, m_Text, produced);
    m_Length = produced;
}
