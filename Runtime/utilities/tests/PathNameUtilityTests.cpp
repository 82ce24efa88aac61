/*
 * Specifies the path helpers as tables of input and expected text: joining, extensions, parents
 * and components, prefixes, roots and canonical form. Beyond the text, several tests watch the
 * memory label and whether a result is a reference, because those tell an unchanged copy of the
 * input from a newly built string. Other tests hand in references to constant text, which must be
 * left untouched, or use the pointer forms, whose length argument bounds what is read.
 */
#include "Runtime/utilities/PathNameUtility.h"

#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/utilities/tests/UtilitiesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct PairCase
{
    const char* a;
    const char* b;
    const char* expected;
};

struct SingleCase
{
    const char* path;
    const char* expected;
};

// Besides shortening the signatures, this type selects an overload: passing
// GetLastPathNameComponent by name picks the version that takes one EngineString.
typedef EngineString (*PathFunction)(const EngineString&);

// EXPECT does not stop the loop, so one run reports each failing row, and the message carries the
// function name because many functions share this line.
void ExpectSingleCases(PathFunction function, const char* name, const SingleCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(Text(function(EngineString(cases[i].path))), cases[i].expected) << name << " of '" << cases[i].path << "'";
}

// Takes the row count from the array type, so a table can grow without a count to keep in step.
template<size_t N>
void ExpectSingleCases(PathFunction function, const char* name, const SingleCase (&cases)[N])
{
    ExpectSingleCases(function, name, cases, N);
}
} // namespace

TEST(PathNameUtility, AppendPathNameJoinsWithOneSeparator)
{
    // At most one slash is dropped at the joint: "a/" with "//b" keeps two of its three. If either
    // side is empty, the other comes back as it is, with no separator added.
    const PairCase cases[] = {
        {"a", "b", "a/b"},
        {"a/", "b", "a/b"},
        {"a", "/b", "a/b"},
        {"a/", "/b", "a/b"},
        {"a/", "//b", "a//b"},
        {"a//", "/b", "a//b"},
        {"", "b/", "b/"},
        {"a/", "", "a/"},
        {"", "", ""},
        {"archive:/", "", "archive:/"},
        {"a long first folder name", "and a long second one", "a long first folder name/and a long second one"},
        {"0123456", "89abcdef", "0123456/89abcdef"},
    };
    for (const PairCase& c : cases)
    {
        EXPECT_EQ(Text(AppendPathName(EngineString(c.a), EngineString(c.b))), c.expected) << c.a << " + " << c.b;
        // The form with an output parameter writes into the caller's string, which keeps its own
        // label.
        EngineString into(kMemTempAlloc);
        AppendPathName(into, EngineString(c.a), EngineString(c.b));
        EXPECT_EQ(Text(into), c.expected);
        EXPECT_EQ(into.get_memory_label(), kMemTempAlloc);
    }
}

TEST(PathNameUtility, AppendPathNameResultMayBeAnOperandAndSharesAReferenceSide)
{
    EngineString path("folder");
    // The result is also an operand, so its old text must be read before it is overwritten. The
    // second call is the harder case, since "folder/file" has to move back to make room for
    // "root/".
    AppendPathName(path, path, EngineString("file"));
    EXPECT_EQ(Text(path), "folder/file");
    AppendPathName(path, EngineString("root"), path);
    EXPECT_EQ(Text(path), "root/folder/file");

    static const char kOutside[] = "outside/text/that/is/long";
    const EngineString reference = EngineString::CreateReference(kOutside, strlen(kOutside));
    // With one side empty there is nothing to join, so the result is a copy of the reference and
    // still points at the outside characters. That text is static because the reference does not
    // own it.
    const EngineString joined = AppendPathName(EngineString(), reference);
    EXPECT_TRUE(joined.is_reference());
    EXPECT_EQ(joined.c_str(), kOutside);
    EXPECT_EQ(joined.get_memory_label(), kMemString);
}

TEST(PathNameUtility, ExtensionsAreAppendedEnsuredReadAndDeleted)
{
    // A non-empty extension gets a dot put before it whatever is already there, so a dot at the
    // end of the name or the start of the extension is doubled.
    const PairCase appendCases[] = {
        {"f", "txt", "f.txt"},
        {"f", "", "f"},
        {"f.", "txt", "f..txt"},
        {"f", ".txt", "f..txt"},
        {"", "txt", ".txt"},
    };
    for (const PairCase& c : appendCases)
        EXPECT_EQ(Text(AppendPathNameExtension(EngineString(c.a), EngineString(c.b))), c.expected) << c.a << " . " << c.b;

    // The present extension is compared without regard to case, and only in the last component:
    // the ".txt" in "a.txt/f" belongs to a folder, so another is added. An empty path stays empty.
    const PairCase ensureCases[] = {
        {"f.TXT", "txt", "f.TXT"},
        {"f.tx", "txt", "f.tx.txt"},
        {"", "txt", ""},
        {"f", "", "f"},
        {"a.txt/f", "txt", "a.txt/f.txt"},
    };
    for (const PairCase& c : ensureCases)
        EXPECT_EQ(Text(EnsurePathNameExtension(EngineString(c.a), EngineString(c.b))), c.expected) << c.a << " . " << c.b;

    const SingleCase getCases[] = {
        {"a/b.c.d", "d"},
        {"a.b/c", ""},
        {"a/b.", ""},
        {".cfg", "cfg"},
        {"", ""},
        {"noext", ""},
    };
    ExpectSingleCases(GetPathNameExtension, "GetPathNameExtension", getCases);

    // The dot goes with the extension, and the last dot decides: "a/b.c.d" loses only ".d". A name
    // that is nothing but an extension leaves its folder part, or nothing.
    const SingleCase deleteCases[] = {
        {"a/b.c", "a/b"},
        {"a.b/c", "a.b/c"},
        {"a.b/", "a.b/"},
        {".cfg", ""},
        {"a/.cfg", "a/"},
        {"a/b.c.d", "a/b.c"},
        {"", ""},
    };
    ExpectSingleCases(DeletePathNameExtension, "DeletePathNameExtension", deleteCases);

    const char text[] = "dir.x/name";
    // Without an extension the pointer is the end of the text, not null, so callers can measure or
    // copy from it without a special case.
    EXPECT_EQ(FindPathNameExtension(text, strlen(text)), text + strlen(text));
    EXPECT_STREQ(FindPathNameExtension("a.bin", 5), "bin");
}

TEST(PathNameUtility, UnchangedResultsAreCopiesOfTheInput)
{
    // The only dot here is in the folder, so there is no extension to delete. The label of the
    // result then shows that the input was copied rather than rebuilt.
    EngineString source("a.b/c", 5, kMemTempAlloc);
    EXPECT_EQ(DeletePathNameExtension(source).get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(AppendPathNameExtension(source, EngineString()).get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(StripLeadingSlash(source).get_memory_label(), kMemTempAlloc);

    // Changed results are new strings under String.
    EXPECT_EQ(DeletePathNameExtension(EngineString("x.y", 3, kMemTempAlloc)).get_memory_label(), kMemString);
    EXPECT_EQ(GetPathNameExtension(source).get_memory_label(), kMemString);
    EXPECT_EQ(AppendPathNameExtension(source, EngineString("e")).get_memory_label(), kMemString);
}

TEST(PathNameUtility, ParentFolderDropsTheLastComponentAndItsSeparators)
{
    // Trailing slashes do not count as a component, so "a/b/c/" and "a/b/c" have the same parent.
    // A whole run before the last component is dropped too, except that a path with a root keeps
    // one slash.
    const SingleCase cases[] = {
        {"a/b/c", "a/b"},
        {"a/b/c/", "a/b"},
        {"a//b", "a"},
        {"/a", "/"},
        {"//a", "/"},
        {"/a/b", "/a"},
        {"a", ""},
        {"/", ""},
        {"///", ""},
        {"", ""},
    };
    ExpectSingleCases(GetParentFolder, "GetParentFolder", cases);
    ExpectSingleCases(GetPlatformParentFolder, "GetPlatformParentFolder", cases);

    EXPECT_EQ(Text(DeleteLastPathNameComponent(EngineString("a\\b/c"), "/\\")), "a\\b");
    // The set may hold several separators in any order. The final backslash is skipped first, then
    // "b" and the slash before it are removed, leaving "a".
    EXPECT_EQ(Text(DeleteLastPathNameComponent(EngineString("a/b\\"), "\\/")), "a");
    // With no separators the whole text is one component, so nothing is left.
    EXPECT_EQ(Text(DeleteLastPathNameComponent(EngineString("a/b"), "")), "");

    // The kept part carries the input's label; the lone root is a new string.
    EXPECT_EQ(GetParentFolder(EngineString("a/b", 3, kMemTempAlloc)).get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(GetParentFolder(EngineString("/b", 2, kMemTempAlloc)).get_memory_label(), kMemString);
}

TEST(PathNameUtility, ComponentsAreTakenFromTheEnds)
{
    // Here a trailing slash means an empty last component, unlike in GetParentFolder, which skips
    // it.
    const SingleCase lastCases[] = {
        {"a/b", "b"},
        {"b", "b"},
        {"a/", ""},
        {"/", ""},
        {"", ""},
    };
    ExpectSingleCases(GetLastPathNameComponent, "GetLastPathNameComponent", lastCases);
    for (const SingleCase& c : lastCases)
        EXPECT_EQ(Text(GetLastPathNameComponent(c.path, strlen(c.path))), c.expected);

    // Without a '/' the string form gives a copy, which keeps a reference shared.
    static const char kName[] = "a-long-file-name.bin";
    const EngineString reference = EngineString::CreateReference(kName, strlen(kName));
    // Equal pointers show that the string form returned the shared reference itself, while the
    // form taking a pointer and length builds a string of its own.
    EXPECT_EQ(GetLastPathNameComponent(reference).c_str(), kName);
    EXPECT_FALSE(GetLastPathNameComponent(kName, strlen(kName)).is_reference());

    const char text[] = "x/y/z";
    EXPECT_EQ(FindLastPathNameComponent(text, 5), text + 4);
    // Length 3 limits the search to "x/y", so the later slash is not seen. With length 1 there is
    // no slash in range and the start is returned.
    EXPECT_EQ(FindLastPathNameComponent(text, 3), text + 2);
    EXPECT_EQ(FindLastPathNameComponent(text, 1), text);

    // Everything up to the first slash goes, so for "/a/b" only the slash itself is removed.
    // Without any slash the whole path is the first component and the result is empty.
    const SingleCase firstCases[] = {
        {"/a/b", "a/b"},
        {"a/b/c", "b/c"},
        {"a", ""},
        {"a/", ""},
    };
    ExpectSingleCases(DeleteFirstPathNameComponent, "DeleteFirstPathNameComponent", firstCases);

    // The slash is removed only when some other character follows it, so "/" alone and a double
    // slash stay whole.
    const SingleCase stripCases[] = {
        {"/a", "a"},
        {"//a", "//a"},
        {"/", "/"},
        {"a/", "a/"},
        {"", ""},
    };
    ExpectSingleCases(StripLeadingSlash, "StripLeadingSlash", stripCases);
}

TEST(PathNameUtility, ComponentTests)
{
    struct DotCase
    {
        const char* path;
        bool expected;
    };
    // A dot matters at the start of a component, as in "a/.b", but not at its end, as in "a./b".
    // The empty path is false although it holds no dot.
    const DotCase dotCases[] = {
        {"a/b", true}, {"a/.b", false}, {".a", false}, {"", false}, {"a/b.", true}, {"a/", true}, {"a./b", true},
    };
    for (const DotCase& c : dotCases)
        EXPECT_EQ(HasNoDotComponent(EngineString(c.path)), c.expected) << c.path;

    EXPECT_TRUE(PathContainsComponent(EngineString("Assets/Plugins/X"), EngineString("plugins")));
    EXPECT_TRUE(PathContainsComponent(EngineString("/a//PLUGINS/"), EngineString("Plugins")));
    // Components are compared whole, so "MyPlugins" does not match "plugins". For the same reason
    // a name that itself contains a slash, as on the next line, cannot match.
    EXPECT_FALSE(PathContainsComponent(EngineString("Assets/MyPlugins/X"), EngineString("plugins")));
    EXPECT_FALSE(PathContainsComponent(EngineString("Assets/Plugins"), EngineString("Assets/Plugins")));
    EXPECT_FALSE(PathContainsComponent(EngineString(""), EngineString("")));
}

TEST(PathNameUtility, SplitCharsToVectorKeepsNonEmptyRuns)
{
    const char path[] = "//a//b/";
    EXPECT_EQ(Texts(SplitCharsToVector(path, strlen(path), '/')), (std::vector<std::string>{"a", "b"}));
    const char lines[] = "one\ntwo\n\nthree";
    EXPECT_EQ(Texts(SplitCharsToVector(lines, strlen(lines), '\n')), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(SplitCharsToVector("", 0, '/').empty());
    EXPECT_TRUE(SplitCharsToVector("///", 3, '/').empty());
    // The length bounds the input, not a terminator.
    EXPECT_EQ(Texts(SplitCharsToVector("ab/cd", 4, '/')), (std::vector<std::string>{"ab", "c"}));
}

TEST(PathNameUtility, SeparatorsAndBackslashes)
{
    EXPECT_TRUE(IsPathSeparator('/'));
    EXPECT_FALSE(IsPathSeparator('\\'));

    // The platform separator here is '/', and the conversion leaves a backslash alone. Turning
    // backslashes into slashes is the job of the separate function below.
    EngineString path("a\\b/c");
    ConvertPathSeparatorsToPlatform(path);
    EXPECT_EQ(Text(path), "a\\b/c");

    // The conversion works in place, so this has to be a writable array and not a pointer to a
    // literal.
    char text[] = "\\a\\\\b\\";
    ConvertBackslashesToSlashes(text);
    EXPECT_STREQ(text, "/a//b/");

    static const char kOutside[] = "c:\\a\\b";
    EngineString reference = EngineString::CreateReference(kOutside, strlen(kOutside), kMemTempAlloc);
    // The string must take its own copy of the characters before changing them, since the outside
    // text is constant; the copy stays under the same label.
    ConvertBackslashesToSlashes(reference);
    EXPECT_EQ(Text(reference), "c:/a/b");
    EXPECT_EQ(reference.get_memory_label(), kMemTempAlloc);
    EXPECT_STREQ(kOutside, "c:\\a\\b");
}

TEST(PathNameUtility, SkipPathPrefix)
{
    struct PrefixCase
    {
        const char* path;
        const char* prefix;
        bool atStart;
        bool caseInsensitive;
        const char* expected;
    };
    // At the start, no separator is needed after the prefix: "datax" gives "x". Otherwise the
    // prefix is searched for and all text before it is dropped too, so "root/data/x" gives "x". In
    // the row with "absent" the leading slashes are skipped although nothing matched.
    const PrefixCase cases[] = {
        {"data/x", "data", true, false, "x"},
        {"data///x", "data", true, false, "x"},
        {"datax", "data", true, false, "x"},
        {"data/x", "other", true, false, "data/x"},
        {"DATA/x", "data", true, false, "DATA/x"},
        {"DATA/x", "data", true, true, "x"},
        {"//x", "absent", false, false, "x"},
        {"root/data/x", "data", false, false, "x"},
        {"root/DATA//x", "data", false, true, "x"},
        {"root/DATA//x", "data", false, false, "root/DATA//x"},
    };
    for (const PrefixCase& c : cases)
    {
        const char* result = c.caseInsensitive ? SkipPathPrefixCaseInsensitive(c.path, c.prefix, strlen(c.prefix), c.atStart)
                                               : SkipPathPrefix(c.path, c.prefix, strlen(c.prefix), c.atStart);
        EXPECT_STREQ(result, c.expected) << c.path << " without " << c.prefix;
        // The result points into the caller's path, at the latest at its terminator, so it lives
        // only as long as that path.
        EXPECT_GE(result, c.path);
        EXPECT_LE(result, c.path + strlen(c.path));
    }
    // Only prefixLength characters of the prefix are compared at the start.
    EXPECT_STREQ(SkipPathPrefix("data/x", "datum", 3, true), "a/x");
}

TEST(PathNameUtility, ReplacePathRootCutsByLength)
{
    // Only the length of the old root is used, never its text: "xyz/a/b" loses three characters
    // just as "old/a/b" does. A path shorter than the old root leaves the new root alone, and
    // backslashes come out as slashes on both sides of the joint.
    const struct
    {
        const char* path;
        const char* oldRoot;
        const char* newRoot;
        const char* expected;
    } cases[] = {
        {"old/a/b", "old", "new", "new/a/b"},
        {"xyz/a/b", "old", "new", "new/a/b"},
        {"old\\a", "old", "new\\root", "new/root/a"},
        {"ol", "old", "new", "new"},
        {"old/a", "", "new", "new/old/a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(ReplacePathRoot(EngineString(c.path), EngineString(c.oldRoot), EngineString(c.newRoot))), c.expected)
            << c.path;
}

TEST(PathNameUtility, SkipPathComponents)
{
    const EngineString path("ab/cd/ef");
    // The result is the index just after the last slash passed: from 0, one step passes the slash
    // at 2 and gives 3. When slashes run out, the last position reached is kept, so five steps
    // stop at 6. A start at or past the end is returned unchanged.
    const struct
    {
        size_t start;
        size_t count;
        size_t expected;
    } cases[] = {
        {0, 1, 3}, {0, 2, 6}, {0, 5, 6}, {0, 0, 0}, {3, 1, 6}, {6, 1, 6}, {7, 1, 7}, {8, 1, 8}, {20, 1, 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkipPathComponents(path, c.start, c.count), c.expected) << c.start << ", " << c.count;
    // A slash at the very end puts the result at the length of the path, one past its last
    // character.
    EXPECT_EQ(SkipPathComponents(EngineString("a/"), 0, 3), 2u);
}

TEST(PathNameUtility, DeletePathRootRemovesVolumeDeviceShareAndDrive)
{
    // What follows a drive or share keeps its leading slash, while the device form drops it:
    // "//./device" gives "device". "C:file" has no slash to keep. Backslashes are accepted in the
    // root and come out as slashes in the rest.
    const SingleCase cases[] = {
        {"C:/dir/file", "/dir/file"},
        {"//?/C:/dir/file", "/dir/file"},
        {"\\\\?\\C:\\dir\\file", "/dir/file"},
        {"//server/share/dir", "/dir"},
        {"//?/UNC/server/share/dir", "/dir"},
        {"//./device", "device"},
        {"C:file", "file"},
        {"/usr/lib", "/usr/lib"},
        {"relative/path", "relative/path"},
        {"", ""},
        {"//", ""},
    };
    ExpectSingleCases(DeletePathRoot, "DeletePathRoot", cases);
}

TEST(PathNameUtility, CanonicalizePathResolvesDotsAndSeparators)
{
    // In "/a/./b/../c" the "." is dropped and ".." removes "b", which leaves "/a/c". A slash at
    // the end survives, as in "a//b/", but a path that cancels out, such as "a/..", becomes empty.
    const SingleCase keepRoot[] = {
        {"/a/./b/../c", "/a/c"},
        {"a//b/", "a/b/"},
        {"../a", "../a"},
        {"a/..", ""},
        {"/", ""},
        {"", ""},
        {"//a///b", "/a/b"},
        {"a\\b\\..\\c", "a/c"},
        {"../../a", "a"},
        {"./a/./", "a/"},
    };
    for (const SingleCase& c : keepRoot)
        EXPECT_EQ(Text(CanonicalizePath(EngineString(c.path), false)), c.expected) << c.path;

    // With true, the leading slash goes, and so does a ".." with no folder before it, so the
    // result starts with a plain name or is empty.
    const SingleCase dropRoot[] = {
        {"/a/b", "a/b"},
        {"../a", "a"},
        {"/../a/", "a/"},
        {"/..", ""},
    };
    for (const SingleCase& c : dropRoot)
        EXPECT_EQ(Text(CanonicalizePath(EngineString(c.path), true)), c.expected) << c.path;
}

TEST(PathNameUtility, ToLowerCopiesUnderTheSourceLabel)
{
    // The bytes C3 89 are a capital letter outside ASCII in UTF-8. They must pass through
    // unchanged, because lowering single bytes of such a sequence would corrupt it.
    static const char kOutside[] = "MiXeD/Path_\xC3\x89.TXT";
    const EngineString reference = EngineString::CreateReference(kOutside, strlen(kOutside), kMemTempAlloc);
    const EngineString lowered = ToLower(reference);
    EXPECT_EQ(Text(lowered), "mixed/path_\xC3\x89.txt");
    // The result has to own its characters, since lowering them in place would write to the
    // constant text behind the reference.
    EXPECT_FALSE(lowered.is_reference());
    EXPECT_EQ(lowered.get_memory_label(), kMemTempAlloc);
    EXPECT_STREQ(kOutside, "MiXeD/Path_\xC3\x89.TXT");
}
