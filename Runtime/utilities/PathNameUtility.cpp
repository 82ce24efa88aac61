/*
 * Cuts, joins and normalises paths as plain '/'-separated text. The simpler functions scan for a
 * slash or a dot and copy out the part on one side of it. ReplacePathRoot, DeletePathRoot and
 * CanonicalizePath first convert backslashes in a private copy, so their later steps need to look
 * for '/' alone. DeletePathRoot pairs SkipPathComponents, which finds where a root ends, with
 * RemoveRootUpTo, which cuts it off. CanonicalizePath and PathContainsComponent work on the pieces
 * from SplitCharsToVector. Nothing is kept between calls.
 */
#include "Runtime/utilities/PathNameUtility.h"

#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/utilities/internal/CharacterClasses.h"

#include <cstring>

namespace
{
// Removes the first min(end - 1, length) characters, end being a position from
// SkipPathComponents; used to cut the roots off a path.
void RemoveRootUpTo(EngineString& text, size_t end)
{
    // The callers start their search at 3 or later, so end is never 0 and this cannot wrap.
    // Stopping one short keeps the '/' that closes the root: "//server/share/dir" gives end 15, 14
    // characters go and "/dir" stays.
    size_t count = end - 1;
    if (count > text.size())
        count = text.size();
    if (count != 0)
        text.erase(0, count);
}

const char* SkipSlashes(const char* p)
{
    while (*p == '/')
        ++p;
    return p;
}
} // namespace

void AppendPathName(EngineString& result, const EngineString& a, const EngineString& b)
{
    // Built aside so that result may be one of the operands.
    EngineString joined(result.get_memory_label());
    const size_t aLength = a.size();
    const size_t bLength = b.size();
    // The extra character is room for a '/' inserted between the two sides.
    if (aLength + bLength >= 16)
        joined.reserve(aLength + bLength + 1);

    if (aLength == 0)
        joined.assign(b);
    else if (bLength == 0)
        joined.assign(a);
    else
    {
        // Both sides are non-empty from here on, which makes a[aLength - 1] and b[0] valid reads.
        const bool aEndsWithSlash = a[aLength - 1] == '/';
        const bool bStartsWithSlash = b[0] == '/';
        joined.assign(a.c_str(), aLength);
        if (aEndsWithSlash && bStartsWithSlash)
            joined.append(b.c_str() + 1, bLength - 1);
        else if (aEndsWithSlash || bStartsWithSlash)
            joined.append(b.c_str(), bLength);
        else
        {
            joined.push_back('/');
            joined.append(b.c_str(), bLength);
        }
    }
    // The cast lets the assignment take over joined's buffer; joined already carries result's
    // label and is not used again.
    result = static_cast<EngineString&&>(joined);
}

EngineString AppendPathName(const EngineString& a, const EngineString& b)
{
    EngineString result;
    AppendPathName(result, a, b);
    return result;
}

EngineString AppendPathNameExtension(const EngineString& path, const EngineString& extension)
{
    if (extension.empty())
        return path;
    EngineString result;
    result.reserve(path.size() + extension.size() + 1);
    result.assign(path.c_str(), path.size());
    result.push_back('.');
    result.append(extension.c_str(), extension.size());
    return result;
}

EngineString EnsurePathNameExtension(const EngineString& path, const EngineString& extension)
{
    if (path.empty() || extension.empty())
        return path;
    // A path without an extension yields the empty text at its terminator, which cannot equal the
    // non-empty extension. A different extension is added to, not replaced: "a.dat" with "txt"
    // becomes "a.dat.txt".
    if (StrICmp(FindPathNameExtension(path.c_str(), path.size()), extension.c_str()) == 0)
        return path;
    return AppendPathNameExtension(path, extension);
}

const char* FindPathNameExtension(const char* path, size_t length)
{
    // i is one past the character looked at, so the unsigned counter stops cleanly at 0 and path +
    // i is already the character after the dot. Meeting a '/' first ends the search, so the dot in
    // "a.b/c" does not count.
    for (size_t i = length; i > 0; --i)
    {
        const char c = path[i - 1];
        if (c == '/')
            break;
        if (c == '.')
            return path + i;
    }
    return path + length;
}

EngineString GetPathNameExtension(const EngineString& path)
{
    const char* extension = FindPathNameExtension(path.c_str(), path.size());
    // The length is the distance from the extension to the end: 5 - 2 = 3 for "a.txt", and 0 when
    // none was found.
    return EngineString(extension, size_t(path.c_str() + path.size() - extension));
}

EngineString DeletePathNameExtension(const EngineString& path)
{
    if (path.empty())
        return path;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name: "a.b/c" has dot 1 and slash 3, so the
    // path is returned whole.
    if (dot != EngineString::npos && (slash == EngineString::npos || slash < dot))
        return EngineString(path.c_str(), dot);
    return path;
}

// Walks backwards in three steps: over trailing separators, over the last name, then over the
// separators before it. For "a//b/" end goes from 5 to 4, separator stops at 3, runStart goes from
// 2 to 1, and "a" is returned.
EngineString DeleteLastPathNameComponent(const EngineString& path, const char* separators)
{
    const char* text = path.c_str();
    size_t end = path.size();
    if (end == 0 || *separators == 0)
        return EngineString();

    while (end > 0 && IsInSet(text[end - 1], separators))
        --end;
    if (end == 0)
        return EngineString();

    // end - 1 is the last character of the last component; find the separator before it.
    size_t separator = end - 1;
    while (separator > 0 && !IsInSet(text[separator - 1], separators))
        --separator;
    // The name starts the text, so nothing stands before it; returning here also keeps separator -
    // 1 from wrapping.
    if (separator == 0)
        return EngineString();

    // separator - 1 is the last separator of the run; skip back over the whole run.
    size_t runStart = separator - 1;
    while (runStart > 0 && IsInSet(text[runStart - 1], separators))
        --runStart;
    // Only separators precede the name, so the parent is the root, written as "/" whatever the set
    // holds.
    if (runStart == 0)
        return EngineString("/");
    return path.substr(0, runStart);
}

EngineString GetParentFolder(const EngineString& path)
{
    return DeleteLastPathNameComponent(path, "/");
}

EngineString GetPlatformParentFolder(const EngineString& path)
{
    // The argument is a set of characters, not a two-character separator, so naming '/' twice
    // changes nothing.
    return DeleteLastPathNameComponent(path, "//");
}

const char* FindLastPathNameComponent(const char* path, size_t length)
{
    for (size_t i = length; i > 0; --i)
        if (path[i - 1] == '/')
            return path + i;
    return path;
}

EngineString GetLastPathNameComponent(const char* path, size_t length)
{
    // length only bounds the search for '/'; the copy runs to the terminator, so the text must be
    // terminated at that length.
    return EngineString(FindLastPathNameComponent(path, length));
}

EngineString GetLastPathNameComponent(const EngineString& path)
{
    const char* last = FindLastPathNameComponent(path.c_str(), path.size());
    // Equality means no '/' was found, since even a slash at index 0 would give path + 1.
    if (last == path.c_str())
        return path;
    return EngineString(last);
}

EngineString DeleteFirstPathNameComponent(const EngineString& path)
{
    const size_t slash = path.find('/');
    if (slash == EngineString::npos)
        return EngineString();
    return EngineString(path.c_str() + slash + 1, path.size() - slash - 1);
}

EngineString StripLeadingSlash(const EngineString& path)
{
    if (path.size() >= 2 && path[0] == '/' && path[1] != '/')
        return EngineString(path.c_str() + 1, path.size() - 1);
    return path;
}

bool HasNoDotComponent(const EngineString& path)
{
    const size_t length = path.size();
    if (length == 0)
        return false;
    const char* text = path.c_str();
    if (text[0] == '.')
        return false;
    // Writing the bound as i + 1 < length keeps text[i + 1] inside the path. Names such as ".cfg"
    // count as well as "." and "..", while "a.b" does not.
    for (size_t i = 0; i + 1 < length; ++i)
        if (text[i] == '/' && text[i + 1] == '.')
            return false;
    return true;
}

// Whole components are compared, so "b" is not found in "a/bc". A name that is empty or contains
// '/' never matches, because the split yields no such component.
bool PathContainsComponent(const EngineString& path, const EngineString& name)
{
    const EngineString lowerPath = ToLower(path);
    const EngineString lowerName = ToLower(name);
    const dynamic_array<EngineString> components = SplitCharsToVector(lowerPath.c_str(), lowerPath.size(), '/');
    for (const EngineString& component : components)
        if (component == lowerName)
            return true;
    return false;
}

dynamic_array<EngineString> SplitCharsToVector(const char* characters, size_t length, char separator)
{
    dynamic_array<EngineString> parts;
    size_t runStart = 0;
    // Going up to and including length closes the last run as if a separator followed it; the
    // bound is tested before characters[i] is read. In "a//b" i = 1 emits "a", i = 2 finds an
    // empty run and i = 4 emits "b".
    for (size_t i = 0; i <= length; ++i)
    {
        if (i < length && characters[i] != separator)
            continue;
        if (i > runStart)
            parts.emplace_back(characters + runStart, i - runStart);
        runStart = i + 1;
    }
    return parts;
}

void ConvertPathSeparatorsToPlatform(EngineString&)
{
}

void ConvertBackslashesToSlashes(EngineString& path)
{
    path.MakeOwned();
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

void ConvertBackslashesToSlashes(char* path)
{
    for (; *path != 0; ++path)
        if (*path == '\\')
            *path = '/';
}

const char* SkipPathPrefix(const char* path, const char* prefix, size_t prefixLength, bool atStart)
{
    // The match need not end at a component boundary: prefix "ab" on "abc/d" gives "c/d".
    if (atStart)
    {
        if (StrNCmp(path, prefix, prefixLength) != 0)
            return path;
        return SkipSlashes(path + prefixLength);
    }
    const char* found = StrStr(path, prefix);
    // prefixLength must be the full length of prefix here, as the search uses all of it. With
    // "res", "x/res//a" is found at 2, moves to 5 and ends at "a".
    return SkipSlashes(found != nullptr ? found + prefixLength : path);
}

const char* SkipPathPrefixCaseInsensitive(const char* path, const char* prefix, size_t prefixLength, bool atStart)
{
    if (atStart)
    {
        if (StrNICmp(path, prefix, prefixLength) != 0)
            return path;
        return SkipSlashes(path + prefixLength);
    }
    const char* found = StrIStr(path, prefix);
    return SkipSlashes(found != nullptr ? found + prefixLength : path);
}

EngineString ReplacePathRoot(const EngineString& path, const EngineString& oldRoot, const EngineString& newRoot)
{
    EngineString rest(path);
    EngineString oldCopy(oldRoot);
    EngineString newCopy(newRoot);
    ConvertBackslashesToSlashes(rest);
    ConvertBackslashesToSlashes(oldCopy);
    ConvertBackslashesToSlashes(newCopy);
    // Conversion keeps lengths, so oldRoot's size still fits. The smaller size is taken so that a
    // path shorter than oldRoot leaves an empty rest and the result is newRoot.
    const size_t cut = oldCopy.size() < rest.size() ? oldCopy.size() : rest.size();
    rest.erase(0, cut);
    return AppendPathName(newCopy, rest);
}

size_t SkipPathComponents(const EngineString& path, size_t start, size_t count)
{
    const size_t length = path.size();
    if (start + 1 > length)
        return start;
    size_t current = path.find('/', start);
    if (current == EngineString::npos || count == 0)
        return start;
    // i counts the slashes passed, current being the latest. For "a/b/c" from 0 with count 2,
    // current goes from 1 to 3 and 4 is returned; a larger count gives 4 too, as no slash follows.
    for (size_t i = 1;; ++i)
    {
        if (i == count || current + 1 == length)
            return current + 1;
        const size_t next = path.find('/', current + 1);
        if (next == EngineString::npos)
            return current + 1;
        current = next;
    }
}

EngineString DeletePathRoot(const EngineString& path)
{
    EngineString text(path);
    ConvertBackslashesToSlashes(text);

    // The "//?/" and "//./" forms are handled before the plain "//" test, which they would also
    // pass: "//./device" taken as a share would give "/device" instead of "device".
    if (text.size() >= 4 && memcmp(text.c_str(), "//?/", 4) == 0)
    {
        const bool unc = text.size() >= 8 && memcmp(text.c_str() + 4, "UNC/", 4) == 0;
        const bool drive = text.find(':', 4) != EngineString::npos;
        // The start lies one past the prefix because RemoveRootUpTo cuts one less than it is
        // given. When no slash follows, start comes back and exactly the prefix goes. For
        // "//?/C:/dir" the slash at 6 gives 7, leaving "/dir".
        RemoveRootUpTo(text, SkipPathComponents(text, unc ? 9 : 5, drive ? 1 : 2));
    }
    if (text.size() >= 4 && memcmp(text.c_str(), "//./", 4) == 0)
        RemoveRootUpTo(text, SkipPathComponents(text, 5, 1));
    if (text.size() > 1 && text[0] == '/' && text[1] == '/')
        RemoveRootUpTo(text, SkipPathComponents(text, 3, 2));
    if (!text.empty())
    {
        const size_t colon = text.find(':');
        if (colon != EngineString::npos)
            text.erase(0, colon + 1);
    }
    return text;
}

EngineString CanonicalizePath(const EngineString& path, bool dropRoot)
{
    EngineString text(path);
    ConvertBackslashesToSlashes(text);

    // No "//" can start before the previous hit once it has been collapsed, so each
    // search goes on from there.
    for (size_t pos = text.find("//"); pos != EngineString::npos; pos = text.find("//", pos))
        text.replace(pos, 2, "/", 1);

    if (text.empty())
        return text;
    // Both ends are noted now because splitting loses them.
    const bool startsWithSlash = text[0] == '/';
    const bool endsWithSlash = text[text.size() - 1] == '/';

    dynamic_array<EngineString> components = SplitCharsToVector(text.c_str(), text.size(), '/');
    dynamic_array<EngineString> kept;
    kept.reserve(components.size());
    for (EngineString& component : components)
    {
        if (component == ".")
            continue;
        // With "a/../../b" the first ".." removes "a" and the second finds nothing left, giving
        // "../b", or "b" when dropRoot is set.
        if (component == "..")
        {
            if (!kept.empty())
            {
                kept.pop_back();
                continue;
            }
            if (dropRoot)
                continue;
        }
        kept.push_back(static_cast<EngineString&&>(component));
    }

    EngineString result;
    if (kept.empty())
        return result;
    // One for a leading '/', then each component with the '/' written after it.
    size_t totalLength = 1;
    for (const EngineString& component : kept)
        totalLength += component.size() + 1;
    result.reserve(totalLength);
    if (startsWithSlash && !dropRoot)
        result.push_back('/');
    for (const EngineString& component : kept)
    {
        result.append(component);
        result.push_back('/');
    }
    // The loop leaves a '/' after the last component, which stays only if the input ended with
    // one. kept is not empty here, so the size is at least 1.
    if (!endsWithSlash)
        result.resize(result.size() - 1);
    return result;
}
