#include "Runtime/utilities/StringUtilities.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/StringBuilder.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/utilities/internal/CharacterClasses.h"

#include <cctype>
#include <cstring>

namespace
{
// Scrambled bytes up to this many are staged on the stack, more in a TempAlloc block.
constexpr size_t kScrambleStackLimit = 2000;
constexpr size_t kStagingAlignment = 16;
constexpr size_t kPercentEscapeChunkSize = 512;

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUpperHexDigits[] = "0123456789ABCDEF";

inline bool IsWhitespace(char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// A buffer on the stack for small sizes and a TempAlloc block for large ones.
class StagingBuffer
{
public:
    explicit StagingBuffer(size_t size)
        : m_Block(size < kScrambleStackLimit ? nullptr : static_cast<uint8_t*>(MallocWithLabel(size, kStagingAlignment, kMemTempAlloc, 0, "", __LINE__)))
    {
    }
    ~StagingBuffer()
    {
        if (m_Block != nullptr)
            FreeWithLabel(m_Block, kMemTempAlloc);
    }
    StagingBuffer(const StagingBuffer&) = delete;
    StagingBuffer& operator=(const StagingBuffer&) = delete;

    uint8_t* Get() { return m_Block != nullptr ? m_Block : m_Stack; }

private:
    uint8_t* m_Block;
    uint8_t m_Stack[kScrambleStackLimit];
};

template<typename IsSeparator>
void SplitWith(const EngineString& text, IsSeparator isSeparator, dynamic_array<EngineString>& pieces, int32_t maximumCount)
{
    const char* chars = text.c_str();
    const size_t length = text.size();
    size_t pos = 0;
    int32_t remaining = maximumCount;
    for (;;)
    {
        size_t separator = pos;
        while (separator < length && !isSeparator(chars[separator]))
            ++separator;
        if (remaining == 1 || separator == length)
        {
            if (pos < length)
                pieces.push_back(text.substr(pos));
            return;
        }
        if (separator > pos)
        {
            pieces.push_back(text.substr(pos, separator - pos));
            --remaining;
        }
        pos = separator + 1;
        if (pos >= length)
            return;
    }
}

void ReplaceAllWithScratchLabel(EngineString& text, const char* find, size_t findLength, const char* replacement,
    size_t replacementLength, size_t start, MemoryLabel scratchLabel)
{
    if (findLength == 0)
        return;
    const size_t length = text.size();
    if (start > length)
        start = length;

    if (findLength == 1 && replacementLength == 1)
    {
        size_t hit = text.find(find[0], start);
        if (hit == EngineString::npos)
            return;
        const char from = find[0];
        const char to = replacement[0];
        text.MakeOwned();
        char* chars = text.data();
        for (; hit < length; ++hit)
            if (chars[hit] == from)
                chars[hit] = to;
        return;
    }

    size_t hit = text.find(find, start, findLength);
    if (hit == EngineString::npos)
        return;

    EngineString scratch(scratchLabel);
    scratch.reserve(length);
    const char* chars = text.c_str();
    scratch.append(chars, start);
    size_t pos = start;
    while (hit != EngineString::npos)
    {
        scratch.append(chars + pos, hit - pos);
        scratch.append(replacement, replacementLength);
        pos = hit + findLength;
        hit = text.find(find, pos, findLength);
    }
    scratch.append(chars + pos, length - pos);
    text.assign(scratch.c_str(), scratch.size());
}

// Length of the well-formed UTF-8 sequence at p, or 0 when p does not start one.
size_t WellFormedUTF8Length(const unsigned char* p)
{
    const unsigned char lead = p[0];
    size_t length;
    uint32_t value;
    uint32_t shorterMaximum;
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        value = lead & 0x1F;
        shorterMaximum = 0x7F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        value = lead & 0x0F;
        shorterMaximum = 0x7FF;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        value = lead & 0x07;
        shorterMaximum = 0xFFFF;
    }
    else if ((lead & 0xFC) == 0xF8)
    {
        length = 5;
        value = lead & 0x03;
        shorterMaximum = 0x1FFFFF;
    }
    else if ((lead & 0xFE) == 0xFC)
    {
        length = 6;
        value = lead & 0x01;
        shorterMaximum = 0x3FFFFFF;
    }
    else
    {
        return 0;
    }

    // A continuation byte is never 0, so the terminator ends the check.
    for (size_t i = 1; i < length; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value <= shorterMaximum)
        return 0;
    if (length == 3 && ((value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF))
        return 0;
    return length;
}
} // namespace

EngineString StringConcat(const char* a, const char* b)
{
    const size_t aLength = a != nullptr ? strlen(a) : 0;
    const size_t bLength = b != nullptr ? strlen(b) : 0;
    EngineString result;
    result.reserve(aLength + bLength);
    result.append(a, aLength);
    result.append(b, bLength);
    return result;
}

EngineString JoinWithSeparator(const EngineString& a, const EngineString& separator, const EngineString& b)
{
    EngineString result(a);
    if (!a.empty() && !b.empty())
        result.append(separator);
    result.append(b);
    return result;
}

EngineString Trim(const EngineString& text, const char* set)
{
    const char* chars = text.c_str();
    size_t first = 0;
    size_t end = text.size();
    while (first < end && IsInSet(chars[first], set))
        ++first;
    while (end > first && IsInSet(chars[end - 1], set))
        --end;
    if (first == end)
        return EngineString();
    return EngineString(chars + first, end - first, text.get_memory_label());
}

EngineString RemoveWhitespace(const EngineString& text)
{
    const char* chars = text.c_str();
    const size_t length = text.size();
    size_t pos = 0;
    while (pos < length && !IsWhitespace(chars[pos]))
        ++pos;
    if (pos == length)
        return text;

    EngineString result;
    result.reserve(length);
    size_t runStart = 0;
    for (; pos < length; ++pos)
    {
        if (!IsWhitespace(chars[pos]))
            continue;
        result.append(chars + runStart, pos - runStart);
        runStart = pos + 1;
    }
    result.append(chars + runStart);
    return result;
}

void SplitString(const EngineString& text, char separator, dynamic_array<EngineString>& pieces, int32_t maximumCount)
{
    SplitWith(text, [separator](char c) { return c == separator; }, pieces, maximumCount);
}

void SplitStringAny(const EngineString& text, const char* separators, dynamic_array<EngineString>& pieces, int32_t maximumCount)
{
    SplitWith(text, [separators](char c) { return IsInSet(c, separators); }, pieces, maximumCount);
}

void SplitArguments(const EngineString& text, dynamic_array<EngineString>& arguments)
{
    const char* chars = text.c_str();
    const size_t length = text.size();
    size_t pos = 0;
    for (;;)
    {
        while (pos < length && IsWhitespace(chars[pos]))
            ++pos;
        if (pos >= length)
            return;
        const size_t start = pos;
        bool insideQuotes = false;
        while (pos < length && (insideQuotes || !IsWhitespace(chars[pos])))
        {
            if (chars[pos] == '"')
                insideQuotes = !insideQuotes;
            ++pos;
        }
        EngineString argument(chars + start, pos - start);
        ReplaceAll(argument, "\"", "");
        arguments.push_back(static_cast<EngineString&&>(argument));
    }
}

void ReplaceAll(EngineString& text, const char* find, const char* replacement, size_t start)
{
    ReplaceAllWithScratchLabel(text, find, strlen(find), replacement, strlen(replacement), start, kMemString);
}

void ReplaceAll(EngineString& text, const EngineString& find, const EngineString& replacement, size_t start)
{
    ReplaceAllWithScratchLabel(text, find.c_str(), find.size(), replacement.c_str(), replacement.size(), start, kMemString);
}

void ReplaceAllTempAlloc(EngineString& text, const char* find, const char* replacement, size_t start)
{
    ReplaceAllWithScratchLabel(text, find, strlen(find), replacement, strlen(replacement), start, kMemTempAlloc);
}

void ReplaceAllTempAlloc(EngineString& text, const EngineString& find, const EngineString& replacement, size_t start)
{
    ReplaceAllWithScratchLabel(text, find.c_str(), find.size(), replacement.c_str(), replacement.size(), start, kMemTempAlloc);
}

void EscapeString(EngineString& text)
{
    if (strpbrk(text.c_str(), "\r\n\\") == nullptr)
        return;
    const char* chars = text.c_str();
    const size_t length = text.size();
    EngineString scratch;
    scratch.reserve(length + length / 16);
    for (size_t i = 0; i < length; ++i)
    {
        switch (chars[i])
        {
            case '\r':
                scratch.append("\\r", 2);
                break;
            case '\n':
                scratch.append("\\n", 2);
                break;
            case '\\':
                scratch.append("\\\\", 2);
                break;
            default:
                scratch.push_back(chars[i]);
                break;
        }
    }
    text.assign(scratch.c_str(), scratch.size());
}

void UnescapeString(EngineString& text)
{
    if (text.find('\\') == EngineString::npos)
        return;
    const char* chars = text.c_str();
    const size_t length = text.size();
    EngineString scratch;
    scratch.reserve(length);
    for (size_t i = 0; i < length; ++i)
    {
        if (chars[i] != '\\' || i + 1 == length)
        {
            scratch.push_back(chars[i]);
            continue;
        }
        const char next = chars[++i];
        if (next == 'n')
            scratch.push_back('\n');
        else if (next == 'r')
            scratch.push_back('\r');
        else if (next == '\\')
            scratch.push_back('\\');
        else
        {
            scratch.push_back('\\');
            scratch.push_back(next);
        }
    }
    text.assign(scratch.c_str(), scratch.size());
}

EngineString PercentEscapeNonPrintable(const char* text)
{
    StringBuilder builder(kPercentEscapeChunkSize, kMemTempAlloc);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*p != 0)
    {
        const unsigned char c = *p;
        if (c >= 32 && c <= 126)
        {
            // Copy the whole printable run at once.
            const unsigned char* run = p;
            while (*p >= 32 && *p <= 126)
                ++p;
            builder.Append(reinterpret_cast<const char*>(run), size_t(p - run));
            continue;
        }
        const size_t sequenceLength = WellFormedUTF8Length(p);
        if (sequenceLength != 0)
        {
            builder.Append(reinterpret_cast<const char*>(p), sequenceLength);
            p += sequenceLength;
            continue;
        }
        const char escaped[3] = {'%', kUpperHexDigits[c >> 4], kUpperHexDigits[c & 0xF]};
        builder.Append(escaped, sizeof(escaped));
        ++p;
    }
    return builder.ToString();
}

void Base64Encode(const void* bytes, size_t count, EngineString& output, int32_t lineLength, const EngineString& lineSeparator)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    const size_t encodedLength = (count + 2) / 3 * 4;
    // Line lengths of 1 to 3 would hold no whole group; they count as 4.
    const size_t lineCharacters = lineLength <= 0 ? 0 : lineLength < 4 ? 4 : size_t(lineLength) / 4 * 4;

    size_t reserved = encodedLength;
    if (lineCharacters != 0)
        reserved += (encodedLength + lineCharacters - 1) / lineCharacters * lineSeparator.size();
    output.clear();
    output.reserve(reserved);

    size_t lineUsed = 0;
    for (size_t i = 0; i < count; i += 3)
    {
        if (lineCharacters != 0 && lineUsed == lineCharacters)
        {
            output.append(lineSeparator);
            lineUsed = 0;
        }
        const size_t left = count - i;
        const uint32_t group = (uint32_t(in[i]) << 16) | (left > 1 ? uint32_t(in[i + 1]) << 8 : 0) | (left > 2 ? uint32_t(in[i + 2]) : 0);
        const char encoded[4] = {
            kBase64Alphabet[(group >> 18) & 63],
            kBase64Alphabet[(group >> 12) & 63],
            left > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=',
            left > 2 ? kBase64Alphabet[group & 63] : '=',
        };
        output.append(encoded, 4);
        lineUsed += 4;
    }
}

bool HasURLScheme(const EngineString& text)
{
    return HasURLScheme(text.c_str());
}

bool HasURLScheme(const char* text)
{
    if (text == nullptr)
        return false;
    const char* p = text;
    const char* letters = p;
    while (isalpha(static_cast<unsigned char>(*p)))
        ++p;
    return p != letters && p[0] == ':' && p[1] == '/' && p[2] == '/';
}

bool ScrambleBytes(const void* key, size_t keyLength, const void* input, size_t length, void* output)
{
    // Every byte is mixed with a key byte chosen by its position modulo the key length,
    // so there is nothing to scramble with when the key is empty.
    if (keyLength == 0)
        return false;
    const uint8_t* keyBytes = static_cast<const uint8_t*>(key);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    for (size_t i = 0; i < length; ++i)
        out[i] = uint8_t(uint8_t(i + keyBytes[i % keyLength]) ^ in[i]);
    return true;
}

bool ScrambleToHex(const EngineString& key, const EngineString& data, EngineString& output)
{
    if (key.empty())
        return false;
    const size_t length = data.size();
    StagingBuffer staging(length);
    ScrambleBytes(key.c_str(), key.size(), data.c_str(), length, staging.Get());
    output.resize(length * 2);
    BytesToHexString(staging.Get(), length, output.data());
    return true;
}

bool UnscrambleFromHex(const EngineString& key, const EngineString& hex, EngineString& output)
{
    if (key.empty())
        return false;
    const size_t length = hex.size() / 2;
    // Hex texts of fewer than 4000 characters are staged on the stack.
    StagingBuffer staging(length);
    HexStringToBytes(hex.c_str(), length, staging.Get());
    output.resize(length);
    ScrambleBytes(key.c_str(), key.size(), staging.Get(), length, output.data());
    return true;
}

EngineString NormalizeAndResolvePath(const EngineString& path, bool dropRoot)
{
    return CanonicalizePath(DeletePathRoot(path), dropRoot);
}
