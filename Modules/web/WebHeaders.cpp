/*
 * Stores header fields from two sources in one list. Outside callers go through SetValidated,
 * which checks the name, the value and the reserved names before it hands over to Set. Received
 * bytes go through ParseHeaderLine, which splits them into fields and stores them without those
 * checks. Both paths look for an existing pair first, ignoring case, so a repeated name changes
 * that pair's value and does not add a second pair.
 */
#include "Modules/web/WebHeaders.h"

#include "Modules/web/WebError.h"
#include "Runtime/utilities/TextConversion.h"

#include <cctype>
#include <cstring>

namespace
{
const char kTokenSeparators[] = "()<>@,;:\\\"/[]?={}";

// Headers the transport or the HTTP library sets; compared exactly.
const char* const kForbiddenNames[] = {
    "Accept-Charset", "Access-Control-Request-Headers", "Access-Control-Request-Method", "Connection",
    "Content-Length", "Date", "DNT", "Expect", "Host", "Keep-Alive", "Origin", "Referer", "TE", "Trailer",
    "Transfer-Encoding", "Upgrade", "Via", "X-Quarn-Version",
};

// Headers whose values may not carry parenthesised comments; compared without case.
const char* const kNoCommentNames[] = {"Accept-Encoding", "Accept-Language", "From"};

// The length is compared first because name may be a slice of a longer line with no terminator; it
// also stops "Accept" from matching "Accept-Encoding".
bool NameEquals(const EngineString& stored, const char* name, size_t nameLength)
{
    return stored.size() == nameLength && StrNICmp(stored.c_str(), name, nameLength) == 0;
}

bool IsWhiteSpace(char c)
{
    // isspace is undefined for negative values other than EOF, which a plain char of 128 or more
    // can become, hence the cast.
    return isspace(static_cast<unsigned char>(c)) != 0;
}
} // namespace

bool IsValidHeaderName(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return false;
    for (const char* c = name; *c != 0; ++c)
    {
        const unsigned char byte = static_cast<unsigned char>(*c);
        // The range already excludes space, control characters and non-ASCII bytes, so the
        // separator list holds printable characters only.
        if (byte < 33 || byte > 126 || strchr(kTokenSeparators, byte) != nullptr)
            return false;
    }
    return true;
}

// Walks the value once, tracking whether it is inside a quoted string and how deeply parentheses
// are nested. Null passes because Set stores it as an empty value.
bool IsValidHeaderValue(const char* value, bool commentsAllowed)
{
    if (value == nullptr)
        return true;
    bool inQuote = false;
    int depth = 0;
    for (const char* c = value; *c != 0; ++c)
    {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '\\')
        {
            if (!inQuote)
                return false;
            if (c[1] == 0)
                return false; // nothing left to escape: the quote cannot close
            // Steps over the escaped character, so an escaped quote does not end the quoted
            // string.
            ++c;
            continue;
        }
        if (byte == '"')
        {
            inQuote = !inQuote;
            continue;
        }
        if (!inQuote && (byte == '(' || byte == ')'))
        {
            if (!commentsAllowed)
                return false;
            // Closing before opening fails at once, as in "a)" where depth becomes -1; "(a" gets
            // through the loop with depth 1 and fails at the final return.
            depth += byte == '(' ? 1 : -1;
            if (depth < 0)
                return false;
            continue;
        }
        if (byte == '\r')
        {
            // Only a folded line: CR LF and then a space or a tab.
            if (c[1] != '\n' || (c[2] != ' ' && c[2] != '\t'))
                return false;
            // Together with the loop's own increment this passes all three bytes of the fold.
            c += 2;
            continue;
        }
        if (byte < 32 || byte > 126)
            return false;
    }
    if (inQuote)
        return false;
    return !commentsAllowed || depth == 0;
}

WebHeaders::WebHeaders() : m_Headers(kMemWebRequest)
{
}

WebHeaders::Header* WebHeaders::FindHeader(const char* name, size_t nameLength)
{
    for (Header& header : m_Headers)
    {
        if (NameEquals(header.name, name, nameLength))
            return &header;
    }
    return nullptr;
}

// The result points into the list itself, so do not keep it across later additions.
const EngineString* WebHeaders::Find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const size_t length = strlen(name);
    for (const Header& header : m_Headers)
    {
        if (NameEquals(header.name, name, length))
            return &header.value;
    }
    return nullptr;
}

int32_t WebHeaders::Set(const char* name, const char* value, bool replace)
{
    if (value == nullptr)
        value = "";
    Header* existing = FindHeader(name, strlen(name));
    if (existing != nullptr)
    {
        if (replace)
            existing->value.assign(value);
        else
        {
            // Joins without a space: "a" extended with "b" becomes "a,b".
            existing->value.append(",", 1);
            existing->value.append(value);
        }
        return kWebErrorOK;
    }
    Header header{EngineString(name, strlen(name), kMemWebRequest), EngineString(value, strlen(value), kMemWebRequest)};
    m_Headers.push_back(std::move(header));
    return kWebErrorOK;
}

// The order of the checks decides which code a caller sees when several apply. The name check
// comes first also because it rejects null, which the comparisons after it and Set's strlen rely
// on.
int32_t WebHeaders::SetValidated(const char* name, const char* value, bool replace)
{
    if (!IsValidHeaderName(name))
        return kWebErrorHeaderNameContainsInvalidCharacters;
    bool commentsAllowed = true;
    for (const char* noComments : kNoCommentNames)
    {
        if (StrICmp(name, noComments) == 0)
            commentsAllowed = false;
    }
    if (!IsValidHeaderValue(value, commentsAllowed))
        return kWebErrorHeaderValueContainsInvalidCharacters;
    if (BeginsWithCaseInsensitive(name, "sec-") || BeginsWithCaseInsensitive(name, "proxy-"))
        return kWebErrorCannotOverrideSystemHeaders;
    for (const char* forbidden : kForbiddenNames)
    {
        if (strcmp(name, forbidden) == 0)
            return kWebErrorCannotOverrideSystemHeaders;
    }
    return Set(name, value, replace);
}

// Works on a counted buffer that needs no terminator. Each pass consumes a line and the line
// breaks after it, so the position always advances and blank lines vanish.
void WebHeaders::ParseHeaderLine(const char* bytes, size_t length)
{
    if (bytes == nullptr)
        return;
    size_t position = 0;
    while (position < length)
    {
        // One line: up to the next CR or LF; a run of them ends it.
        size_t lineEnd = position;
        while (lineEnd < length && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n')
            ++lineEnd;
        const char* line = bytes + position;
        const size_t lineLength = lineEnd - position;
        position = lineEnd;
        while (position < length && (bytes[position] == '\r' || bytes[position] == '\n'))
            ++position;

        // The first colon ends the name, so later ones stay in the value. A status line such as
        // "HTTP/1.1 200 OK" has none and is skipped.
        const void* colon = memchr(line, ':', lineLength);
        if (colon == nullptr)
            continue;
        const size_t nameLength = size_t(static_cast<const char*>(colon) - line);
        size_t valueStart = nameLength + 1;
        // For "Age: 5" nameLength is 3 and valueStart moves from 4 to 5, leaving a value of length
        // 1. Only leading white space is dropped.
        while (valueStart < lineLength && IsWhiteSpace(line[valueStart]))
            ++valueStart;
        const char* value = line + valueStart;
        const size_t valueLength = lineLength - valueStart;

        Header* existing = FindHeader(line, nameLength);
        if (existing != nullptr)
        {
            // An empty repeat clears the stored value; a non-empty one is joined to it with a
            // comma.
            if (valueLength == 0)
                existing->value.assign("", 0);
            else
            {
                existing->value.append(",", 1);
                existing->value.append(value, valueLength);
            }
            continue;
        }
        Header header{EngineString(line, nameLength, kMemWebRequest), EngineString(value, valueLength, kMemWebRequest)};
        m_Headers.push_back(std::move(header));
    }
}
