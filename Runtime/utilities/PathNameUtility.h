#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array_fwd.h"

#include <cstddef>

// Paths are EngineString text with '/' as the only separator (also the platform's).
// These functions work on the text alone: they never touch the file system, resolve
// links or know the current folder, and a backslash is an ordinary character except
// where a function says it converts backslashes first. None of them fails: every
// input, the empty one included, has a defined result.
//
// Results are new strings under the label String, except where a function returns
// its input unchanged: then it returns a copy as copy construction makes it (the
// input's label, and a reference input gives a reference to the same characters).
// No state; any thread, as long as no thread changes a string another one reads.

// Joins two paths with one '/': when a ends with '/' and b starts with '/' exactly one
// '/' is dropped ("a/" + "//b" is "a//b"); when only one side has it they are simply
// concatenated; when neither has it a '/' is inserted. An empty side gives the other
// side as assignment shares it.
EngineString AppendPathName(const EngineString& a, const EngineString& b);
// The same join written into result, which keeps its own label. result may be a or b.
void AppendPathName(EngineString& result, const EngineString& a, const EngineString& b);

// The path, ".", then the extension; an empty extension gives a copy of the path.
// Neither side is inspected, so "f." and "txt" give "f..txt".
EngineString AppendPathNameExtension(const EngineString& path, const EngineString& extension);
// The path unchanged when it is empty, the extension is empty or the path already has
// that extension (compared ignoring ASCII case); otherwise AppendPathNameExtension.
EngineString EnsurePathNameExtension(const EngineString& path, const EngineString& extension);
// The extension of the last component, without its dot: the text after the last '.'
// that follows the last '/'. Empty when there is none or when the dot is the last
// character; ".cfg" gives "cfg".
EngineString GetPathNameExtension(const EngineString& path);
// The first character of the extension inside the given range, or the end of the range
// (path + length, the terminator of a terminated text) when it has none.
const char* FindPathNameExtension(const char* path, size_t length);
// The path without the extension of its last component and without that dot;
// ".cfg" becomes empty and "a/.cfg" becomes "a/". A copy when there is no extension.
EngineString DeletePathNameExtension(const EngineString& path);

// The path without its last component and the run of separators before it; a
// character is a separator when it is in the terminated set. Separators at the end are
// skipped first. A single name (or only separators) gives an empty result, a name
// right after a leading run of separators gives "/". An empty set gives an empty result.
EngineString DeleteLastPathNameComponent(const EngineString& path, const char* separators);
// DeleteLastPathNameComponent with '/' as the only separator: "a/b/c/" gives "a/b",
// "/a" gives "/", "a" gives an empty path.
EngineString GetParentFolder(const EngineString& path);
// The same with the portable and the platform separator as the set; both are '/' here,
// so the result is always that of GetParentFolder.
EngineString GetPlatformParentFolder(const EngineString& path);

// The text after the last '/' of the terminated range (the whole text when it holds
// none, an empty result when it ends with '/'), as a new string under String.
EngineString GetLastPathNameComponent(const char* path, size_t length);
// The same text; a path without '/' is returned as a copy of itself.
EngineString GetLastPathNameComponent(const EngineString& path);
// The first character after the last '/' in the range, or path when it holds none.
const char* FindLastPathNameComponent(const char* path, size_t length);
// The text after the first '/'; empty when the path holds none.
EngineString DeleteFirstPathNameComponent(const EngineString& path);
// The path without one leading '/', unless a second '/' follows it or the path is only
// "/"; otherwise a copy.
EngineString StripLeadingSlash(const EngineString& path);
// False for an empty path and for a path in which the first character, or the character
// after any '/', is '.'; true otherwise.
bool HasNoDotComponent(const EngineString& path);
// True when one of the '/'-separated components equals name, ignoring ASCII case.
bool PathContainsComponent(const EngineString& path, const EngineString& name);

// The non-empty runs of characters between separators, in order, each a new string
// under String; runs of separators give no empty elements. Used with '/' for path
// components and with '\n' for lines of text.
dynamic_array<EngineString> SplitCharsToVector(const char* characters, size_t length, char separator);

inline bool IsPathSeparator(char c)
{
    return c == '/';
}

// Converts the separators to the platform's form, which is '/' already: no change.
void ConvertPathSeparatorsToPlatform(EngineString& path);

// Replaces every backslash by '/' in place; a reference string first becomes an owned
// copy (same length and label), so the referenced text is never changed.
void ConvertBackslashesToSlashes(EngineString& path);
// Replaces every backslash by '/' in place, up to the terminator.
void ConvertBackslashesToSlashes(char* path);

// Skips a known prefix and the '/' characters after it; the result points into path.
// At start: when the path does not begin with the first prefixLength characters of
// prefix the path itself is returned; otherwise the position after the prefix, moved
// past any '/' that follow. Anywhere: the position after the first occurrence of the
// whole prefix (or the start of the path when it does not occur), moved past any '/'
// that follow, so leading slashes are skipped even without the prefix.
const char* SkipPathPrefix(const char* path, const char* prefix, size_t prefixLength, bool atStart);
// SkipPathPrefix comparing and searching ignoring ASCII case.
const char* SkipPathPrefixCaseInsensitive(const char* path, const char* prefix, size_t prefixLength, bool atStart);

// Cuts as many characters from the front of path as oldRoot has (without comparing
// them with it) and joins newRoot with the rest (AppendPathName). All three are taken
// with backslashes turned into '/'.
EngineString ReplacePathRoot(const EngineString& path, const EngineString& oldRoot, const EngineString& newRoot);

// The position just after the n-th '/' at or after start, n being the smaller of count
// and the number of such separators; start itself when there is no '/' there, count is
// 0 or start + 1 exceeds the length.
size_t SkipPathComponents(const EngineString& path, size_t start, size_t count);
// The path, backslashes turned into '/', without its long-path ("//?/", "//?/UNC/"),
// device ("//./"), share ("//server/share") and drive ("C:") roots, applied in that
// order: "C:/dir/file" and "//?/C:/dir/file" give "/dir/file", "//server/share/dir"
// gives "/dir", "//./device" gives "device".
EngineString DeletePathRoot(const EngineString& path);
// The path, backslashes turned into '/', with runs of '/' collapsed and "." and ".."
// components resolved textually: ".." removes the component before it, whatever that
// is; a ".." with nothing before it is dropped when dropRoot is set and kept otherwise.
// A leading '/' is kept unless dropRoot is set, a trailing one is kept; when no
// component is left the result is empty ("/" and "a/.." give "").
EngineString CanonicalizePath(const EngineString& path, bool dropRoot);
