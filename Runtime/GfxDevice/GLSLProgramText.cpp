/*
 * Cuts the blocks of one stage out of a combined GLSL text and splits the names of struct array
 * members. Both work by plain substring search, not by parsing GLSL, so a directive inside a
 * comment counts like a real one and a directive with a space after the hash is not found. They
 * share no state and work on their arguments alone.
 */
#include "Runtime/GfxDevice/GLSLProgramText.h"

#include "Runtime/utilities/FormatString.h"

#include <cstdlib>
#include <cstring>

namespace
{
bool IsBlockSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}

EngineString& ExtractIfdefBlocks(EngineString& result, const EngineString& name, const EngineString& source,
    EngineString* remainder)
{
    result = EngineString(source.get_memory_label());
    if (remainder != nullptr)
        remainder->clear();
    EngineString key("#ifdef ");
    key += name;
    const size_t length = source.size();
    size_t search = 0;
    size_t lastEnd = EngineString::npos; // position just past the last taken block
    bool taken = false;
    for (;;)
    {
        // A longer name that merely begins with this one is passed over: for VERTEX, "#ifdef
        // VERTEX2" fails the white-space test, and so does a key that ends the text.
        size_t keyAt = source.find(key, search);
        while (keyAt != EngineString::npos && !(keyAt + key.size() < length && IsBlockSpace(source[keyAt + key.size()])))
            keyAt = source.find(key, keyAt + 1);
        if (keyAt == EngineString::npos)
            break;
        const size_t contentStart = keyAt + key.size();
        size_t walk = contentStart;
        int depth = 1;
        size_t closeAt = EngineString::npos;
        while (depth > 0)
        {
            const size_t endif = source.find("#endif", walk);
            if (endif == EngineString::npos)
                break;
            // This search also finds "#ifdef" and "#ifndef" but not "#endif", so whichever
            // directive comes first decides whether the depth rises or falls.
            const size_t nestedIf = source.find("#if", walk);
            if (nestedIf == EngineString::npos || endif < nestedIf)
            {
                --depth;
                walk = endif + 1;
                if (depth == 0)
                    closeAt = endif;
            }
            else
            {
                ++depth;
                walk = nestedIf + 1;
            }
        }
        if (closeAt == EngineString::npos)
            break;
        result.append(source.c_str() + contentStart, closeAt - contentStart);
        if (remainder != nullptr)
        {
            // In "#endif#ifdef" the next key starts one character before lastEnd; the comparison
            // then keeps the unsigned length from wrapping.
            const size_t from = taken ? lastEnd : 0;
            if (keyAt > from)
                remainder->append(source.c_str() + from, keyAt - from);
        }
        taken = true;
        lastEnd = closeAt + 7 < length ? closeAt + 7 : length;
        search = closeAt + 1;
    }
    if (remainder != nullptr)
    {
        if (!taken)
        {
            if (remainder != &source)
                *remainder = source;
        }
        else if (lastEnd < length)
        {
            remainder->append(source.c_str() + lastEnd, length - lastEnd);
        }
    }
    return result;
}

bool ParseStructArrayMemberName(const char* name, EngineString& structName, EngineString& memberName, int32_t& index,
    EngineString& error)
{
    const char* close = strstr(name, "].");
    if (close == nullptr)
        return false;
    if (strstr(close + 1, "].") != nullptr)
    {
        error = FormatString("struct parameter '%s' has nested arrays", name);
        return true;
    }
    const char* open = strchr(name, '[');
    const char* digits = open != nullptr && open < close ? open + 1 : close;
    const EngineString indexText(digits, size_t(close - digits));
    index = int32_t(strtol(indexText.c_str(), nullptr, 10));
    // strtol gives 0 for unreadable text as well, so index 0 is accepted only from the exact text
    // "0"; "[]", "[x]" and "[00]" are refused.
    if (index == 0 && strcmp(indexText.c_str(), "0") != 0)
    {
        error = FormatString("array index of struct parameter '%s' cannot be recognized", name);
        return true;
    }
    // For "lights[3].color" this gives "lights" and "color", with 3 already in index.
    structName = EngineString(name, size_t((open != nullptr && open < close ? open : close) - name));
    memberName = EngineString(close + 2);
    return true;
}
