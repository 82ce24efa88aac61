/*
 * Checks and repairs single file names, and turns URLs into file names and escaped names back into
 * text. MakeValidFileName edits a copy and then runs CheckFileName on it, so both follow the same
 * rules. EscapeUrlAsFileName and UnescapeFileName share the "_xx" form: an underscore and two hex
 * digits for one byte. The functions keep no state between calls, and results are returned as new
 * strings.
 */
#include "Runtime/utilities/FileNameUtility.h"

#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/internal/CharacterClasses.h"

#include <cstdio>
#include <cstring>

namespace
{
const char kInvalidFileNameChars[] = "/?<>\\:*|\"";
const char kUrlPassingChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

// Compares exactly length characters, so the stem needs no terminator. The length is tested first,
// which keeps the reads inside the stem.
bool IsReservedDeviceStem(const char* stem, size_t length)
{
    if (length == 3)
        return memcmp(stem, "con", 3) == 0 || memcmp(stem, "nul", 3) == 0 || memcmp(stem, "prn", 3) == 0;
    if (length == 4)
        return (memcmp(stem, "com", 3) == 0 || memcmp(stem, "lpt", 3) == 0) && IsDigit(stem[3]);
    return false;
}

// strchr also finds the terminator of its list, so without the test for 0 a zero byte would pass.
bool Passes(char c) { return c != 0 && strchr(kUrlPassingChars, c) != nullptr; }

void AppendLowered(EngineString& out, const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        out += ToLower(text[i]);
}

// The uint8_t parameter keeps the escape at two digits: a char of value 0xE9 gives "_e9", not a
// sign-extended number.
void AppendEscape(EngineString& out, uint8_t byte) { out += FormatString("_%02x", unsigned(byte)); }
}

const char* GetInvalidFileNameChars() { return kInvalidFileNameChars; }

// Zero is accepted explicitly, as strchr would otherwise match the terminator of the list and
// report it as invalid.
bool IsValidFileNameChar(char c) { return c == 0 || strchr(kInvalidFileNameChars, c) == nullptr; }

FileNameStatus CheckFileName(const EngineString& name)
{
    const char* text = name.c_str();
    const size_t length = name.size();
    // Tested before the character loop: both separators are also in the invalid list, and would
    // otherwise be reported as kFileNameInvalidCharacter.
    if (name.find('/') != EngineString::npos || name.find('\\') != EngineString::npos)
        return kFileNameInvalidForm;
    // An empty name skips these tests and the loop, and so counts as valid.
    if (length != 0)
    {
        // The stem ends at the first dot: "con.a.b" is refused, while "con" without a dot is not
        // tested here.
        const size_t dot = name.find('.');
        if (dot != EngineString::npos && IsReservedDeviceStem(text, dot))
            return kFileNameInvalidForm;
        const char last = text[length - 1];
        if (last == '.' || last == ' ')
            return kFileNameInvalidForm;
        if (text[0] == ' ')
            return kFileNameInvalidCharacter;
    }
    for (size_t i = 0; i < length; ++i)
        if (!IsValidFileNameChar(text[i]))
            return kFileNameInvalidCharacter;
    return kFileNameValid;
}

bool IsValidFileName(const EngineString& name) { return CheckFileName(name) == kFileNameValid; }

EngineString MakeValidFileName(const EngineString& name)
{
    EngineString result(name);
    size_t leading = 0;
    while (leading < result.size() && result[leading] == ' ')
        ++leading;
    if (leading != 0)
        result.erase(0, leading);
    if (result.empty())
        return result;
    // A copy of a reference string is still a reference, and the writes below go through
    // operator[], which would change the outside text.
    result.MakeOwned();
    // This reference into the storage stays good because nothing below changes the length.
    // Example: "  a:b." becomes "a:b.", then "a:b_", then "a_b_".
    char& last = result[result.size() - 1];
    if (last == ' ' || last == '.')
        last = '_';
    for (size_t i = 0; i < result.size(); ++i)
        if (!IsValidFileNameChar(result[i]))
            result[i] = '_';
    // Replacing characters cannot cure a reserved stem, so "con.txt" arrives here unchanged and
    // gives the empty string.
    if (CheckFileName(result) != kFileNameValid)
        return EngineString(kMemString);
    return result;
}

EngineString EscapeUrlAsFileName(const EngineString& url)
{
    EngineString out;
    const char* text = url.c_str();
    const size_t length = url.size();
    size_t p = 0;
    while (p < length)
    {
        size_t j = p;
        while (j < length && Passes(text[j]))
            ++j;
        AppendLowered(out, text + p, j - p);
        if (j >= length)
            break;
        const char c = text[j];
        // Both digits must lie inside the text. A '%' too close to the end falls through to the
        // last branch and becomes "_25".
        if (c == '%' && j + 2 < length)
        {
            uint8_t v = uint8_t(HexDigitValue(text[j + 1]) << 4 | HexDigitValue(text[j + 2]));
            // A decoded byte follows the same rules as a plain one: "%41" gives 'a'. A decoded '?'
            // becomes "_3f" and does not end the text, and each "%2F" gives its own '-'.
            if (v >= 'A' && v <= 'Z')
                v = uint8_t(v - 'A' + 'a');
            if ((v >= 'a' && v <= 'z') || (v >= '0' && v <= '9') || v == ' ')
                out += char(v);
            else if (v == '/')
                out += '-';
            else
                AppendEscape(out, v);
            p = j + 3;
        }
        else if (c == '?')
            break;
        else if (c == '/')
        {
            while (j < length && text[j] == '/')
                ++j;
            out += '-';
            p = j;
        }
        else
        {
            AppendEscape(out, uint8_t(c));
            p = j + 1;
        }
    }
    return out;
}

EngineString UnescapeFileName(const EngineString& name)
{
    EngineString out;
    const char* text = name.c_str();
    const size_t length = name.size();
    size_t end = 0;
    for (;;)
    {
        const size_t underscore = name.find('_', end);
        if (underscore == EngineString::npos)
            break;
        out.append(text + end, underscore - end);
        // At most three of the four zeroed bytes are filled, so sscanf finds a terminator and
        // reads no more than two digits.
        char piece[4] = {};
        const size_t take = length - underscore < 3 ? length - underscore : 3;
        memcpy(piece, text + underscore, take);
        // Stays 32, a space, when sscanf finds no hex digit; the three characters are consumed all
        // the same. Example: "a_3ab" gives "a:b".
        unsigned value = 32;
        sscanf(piece, "_%x", &value);
        out += char(value & 0xFF);
        end = underscore + 3;
        // A name can end inside an escape: for "a_3" end is 4 and length 3, and length - end below
        // would wrap around.
        if (end >= length)
            return out;
    }
    out.append(text + end, length - end);
    return out;
}
