#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/ScriptingStringServices.h"

#include <cstdint>

// UTF-16 text that either owns its code units (allocated under the string's label with
// alignment 16) or borrows them, for example the characters of a managed string. A
// borrowing string must not outlive the units it looks at. The units are not
// terminated; an empty string has no units.
//
// Text from UTF-8 is decoded leniently (see UTF8.h): code points above U+FFFF become
// U+FFFD. Ill-formed UTF-8 gives an allocated buffer with length 0.
//
// Not thread-safe: one writer at a time, or any number of readers.
class UTF16String
{
public:
    explicit UTF16String(MemoryLabel label = kMemUTF16String);
    // An empty or null text gives an empty string without units.
    explicit UTF16String(const char* utf8, MemoryLabel label = kMemUTF16String);
    // A null managed string gives an empty string; otherwise its text is converted to
    // UTF-8 by the scripting runtime and decoded into owned units.
    explicit UTF16String(ManagedStringPtr managedString, MemoryLabel label = kMemUTF16String);
    // Owned copies, under the source's label or the given one; an empty other gives an
    // empty string.
    UTF16String(const UTF16String& other);
    UTF16String(const UTF16String& other, MemoryLabel label);
    ~UTF16String();

    // An owned copy under this string's label; assigning a string to itself changes
    // nothing.
    UTF16String& operator=(const UTF16String& other);
    UTF16String& operator=(const char* utf8)
    {
        InitFromUTF8(utf8);
        return *this;
    }

    // Replaces the text by the UTF-8 text, as the constructor does.
    void InitFromUTF8(const char* utf8);
    // Holds and owns units, which must have been allocated under this string's label.
    void TakeOwnership(uint16_t* units, int32_t length);
    // Looks at the managed string's characters without copying them; a null or empty
    // managed string gives an empty string.
    void BorrowManagedString(ManagedStringPtr managedString);
    // A new managed string with this text; an empty string gives null.
    ManagedStringPtr CreateManagedString() const;

    const uint16_t* GetText() const { return m_Text; }
    int32_t GetLength() const { return m_Length; }
    bool IsEmpty() const { return m_Length == 0; }
    bool OwnsText() const { return m_Owns; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }

    uint16_t operator[](int32_t index) const { return m_Text[index]; }

private:
    void FreeText();
    // Decodes byteCount bytes of UTF-8 into a new owned buffer of byteCount units.
    void DecodeOwned(const char* utf8, int32_t byteCount);

    uint16_t* m_Text;
    int32_t m_Length;
    bool m_Owns;
    MemoryLabel m_Label;
};
