#pragma once

#include "Runtime/utilities/EngineString.h"

// Single file names (one path component) valid on the desktop file systems, and a
// reversible flattening of URLs into file names. No state; any thread.

// The nine characters no file name may hold: / ? < > \ : * | and the double quote.
const char* GetInvalidFileNameChars();
bool IsValidFileNameChar(char c);

enum FileNameStatus
{
    kFileNameValid = 0,
    // A separator, a reserved device stem before a dot, or a trailing dot or space.
    kFileNameInvalidForm = 1,
    // A leading space or an invalid character.
    kFileNameInvalidCharacter = 2,
};
FileNameStatus CheckFileName(const EngineString& name);
bool IsValidFileName(const EngineString& name);
// Leading spaces removed, a trailing space or dot made '_', invalid characters made
// '_'; an empty text when no valid name can be made (a reserved device stem).
EngineString MakeValidFileName(const EngineString& name);

// Letters (lowered), digits and spaces pass; "%xx" escapes are decoded where the
// byte passes; runs of '/' become '-'; the query is dropped; every other byte
// becomes "_xx" in lower-case hex.
EngineString EscapeUrlAsFileName(const EngineString& url);
// Decodes every "_xx" (a '_' not followed by hex digits gives a space).
EngineString UnescapeFileName(const EngineString& name);
