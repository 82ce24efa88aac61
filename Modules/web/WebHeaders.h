#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// The ordered list of HTTP header fields of one request or one response. Names are
// kept as given; every lookup by name ignores ASCII letter case. No pair is ever
// removed. No lock: a request's list is written only before it is sent, a response's
// list only by the thread that runs its transfer.
class WebHeaders
{
public:
    struct Header
    {
        EngineString name;
        EngineString value;
    };

    WebHeaders();

    // The value of the first pair named name (any case), or null.
    const EngineString* Find(const char* name) const;
    // Replaces (replace) or extends with "," and value the pair named name, or appends
    // a new pair. No validation; returns 0.
    int32_t Set(const char* name, const char* value, bool replace);
    // Set for headers from outside the web request system: 32 for a name that is not
    // an HTTP token, 33 for a value outside the field grammar, 34 for a name the
    // system sets itself; the list is unchanged then.
    int32_t SetValidated(const char* name, const char* value, bool replace);
    // Adds the fields of one header line (or a block of lines) as the HTTP library
    // delivers them; the status line and the blank line end up skipped.
    void ParseHeaderLine(const char* bytes, size_t length);

    size_t GetCount() const { return m_Headers.size(); }
    const Header& GetHeader(size_t index) const { return m_Headers[index]; }
    const Header* begin() const { return m_Headers.begin(); }
    const Header* end() const { return m_Headers.end(); }

private:
    Header* FindHeader(const char* name, size_t nameLength);

    dynamic_array<Header> m_Headers;
};

// The checks of SetValidated, for callers that check before they store.
bool IsValidHeaderName(const char* name);
bool IsValidHeaderValue(const char* value, bool commentsAllowed);
