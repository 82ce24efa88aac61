/*
 * Checks free functions that join, trim, split, replace, escape, encode, scramble and normalize
 * strings. Most tests run a table of inputs through one function and compare the text that comes
 * back. Many also check the memory label, because some functions pass on the label of their input
 * or output string while others pick their own. Where a function works in place, a string that
 * merely refers to outside bytes shows whether it was left alone or copied before the write.
 */
#include "Runtime/utilities/StringUtilities.h"

#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/utilities/tests/UtilitiesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Strings;
} // namespace

TEST(StringUtilities, ConcatenationAndJoining)
{
    const EngineString joined = StringConcat("a long first half, ", "and the second half");
    EXPECT_EQ(Text(joined), "a long first half, and the second half");
    // The result has no spare room: two halves of 19 characters give a size and a capacity of 38.
    EXPECT_EQ(joined.capacity(), joined.size());
    EXPECT_EQ(Text(StringConcat(nullptr, "b")), "b");

    const struct
    {
        const char* a;
        const char* b;
        const char* expected;
    } cases[] = {{"a", "b", "a/b"}, {"", "b", "b"}, {"a", "", "a"}, {"", "", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(Text(JoinWithSeparator(EngineString(c.a), EngineString("/"), EngineString(c.b))), c.expected);
    // Only the first argument carries kMemTempAlloc, so the joined string takes its label from
    // there.
    EXPECT_EQ(JoinWithSeparator(EngineString("a", 1, kMemTempAlloc), EngineString("/"), EngineString("b")).get_memory_label(),
        kMemTempAlloc);
}

TEST(StringUtilities, TrimAndRemoveWhitespace)
{
    EXPECT_EQ(Text(Trim(EngineString("  x y  "), " ")), "x y");
    EXPECT_EQ(Text(Trim(EngineString("-+x-+"), "+-")), "x");
    EXPECT_EQ(Text(Trim(EngineString(" x "), "")), " x ");
    // A text trimmed away entirely comes back as an empty string under kMemString, not under the
    // label of the input. The check on " x" below shows that a partly trimmed text keeps its
    // label.
    const EngineString allTrimmed = Trim(EngineString("   ", 3, kMemTempAlloc), " ");
    EXPECT_TRUE(allTrimmed.empty());
    EXPECT_EQ(allTrimmed.get_memory_label(), kMemString);
    EXPECT_EQ(Trim(EngineString(" x", 2, kMemTempAlloc), " ").get_memory_label(), kMemTempAlloc);

    EXPECT_EQ(Text(RemoveWhitespace(EngineString(" a\tb\nc "))), "abc");
    EXPECT_EQ(Text(RemoveWhitespace(EngineString("\v\f\r"))), "");
    // The labels go the other way round here than one might expect: text without whitespace keeps
    // its label, but as soon as a character is removed the result is under kMemString.
    const EngineString untouched = RemoveWhitespace(EngineString("abc", 3, kMemTempAlloc));
    EXPECT_EQ(Text(untouched), "abc");
    EXPECT_EQ(untouched.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(RemoveWhitespace(EngineString(" abc", 4, kMemTempAlloc)).get_memory_label(), kMemString);
}

TEST(StringUtilities, SplitStringSkipsEmptyPiecesAndHonoursTheMaximum)
{
    // A maximum of 0 or less means no limit. Otherwise the last piece allowed takes the rest of
    // the text as it stands, separators included: "a,,b" with 2 gives "a" and then ",b", and
    // "a,b,c" with 1 is not split at all. Empty pieces are dropped only while splitting goes on.
    const struct
    {
        const char* text;
        int32_t maximum;
        Strings expected;
    } cases[] = {
        {",a,,b,", 0, {"a", "b"}},
        {"a,b,c", 2, {"a", "b,c"}},
        {"a,,b", 2, {"a", ",b"}},
        {"a,b,c", 1, {"a,b,c"}},
        {"a,b,c", -1, {"a", "b", "c"}},
        {"a,b,c", 3, {"a", "b", "c"}},
        {"a,b,c", 9, {"a", "b", "c"}},
        {",,,", 0, {}},
        {",,,", 1, {",,,"}},
        {"", 0, {}},
        {"", 1, {}},
        {"abc", 0, {"abc"}},
    };
    for (const auto& c : cases)
    {
        dynamic_array<EngineString> pieces;
        SplitString(EngineString(c.text), ',', pieces, c.maximum);
        EXPECT_EQ(Texts(pieces), c.expected) << c.text << " max " << c.maximum;
    }

    dynamic_array<EngineString> pieces;
    // Pieces are added after what the array already holds, so a caller who wants only the new ones
    // must clear it first, as is done further down before the second SplitStringAny call.
    pieces.emplace_back("kept");
    SplitString(EngineString("x.y", 3, kMemTempAlloc), '.', pieces);
    EXPECT_EQ(Texts(pieces), (Strings{"kept", "x", "y"}));
    EXPECT_EQ(pieces[1].get_memory_label(), kMemTempAlloc);

    dynamic_array<EngineString> any;
    SplitStringAny(EngineString("a b\tc,,d"), " \t,", any, 0);
    EXPECT_EQ(Texts(any), (Strings{"a", "b", "c", "d"}));
    any.clear();
    SplitStringAny(EngineString("a b\tc,,d"), " \t,", any, 3);
    EXPECT_EQ(Texts(any), (Strings{"a", "b", "c,,d"}));
}

TEST(StringUtilities, SplitArgumentsHonoursQuotes)
{
    // Quotes group characters and are removed themselves, even inside a word: fo"u"r becomes four.
    // A quoted empty argument is kept, and an unclosed quote runs to the end of the text. A
    // backslash does not escape a quote: in x\"y the backslash stays and the quote is dropped.
    const struct
    {
        const char* text;
        Strings expected;
    } cases[] = {
        {"  one \"two three\"  fo\"u\"r ", {"one", "two three", "four"}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"unclosed quote runs on", {"unclosed quote runs on"}},
        {"x\\\"y", {"x\\y"}},
        {"", {}},
        {" \t\n", {}},
    };
    for (const auto& c : cases)
    {
        dynamic_array<EngineString> arguments;
        SplitArguments(EngineString(c.text), arguments);
        EXPECT_EQ(Texts(arguments), c.expected) << c.text;
    }
}

TEST(StringUtilities, ReplaceAll)
{
    // Matches are taken from left to right, do not overlap, and begin at the start index. For
    // "aaaa" with start 1 the first 'a' is kept, the pair at 1 becomes "b" and a single 'a' is
    // left over, giving "aba". A start past the end, such as 10 for "abc", changes nothing.
    const struct
    {
        const char* text;
        const char* find;
        const char* replacement;
        size_t start;
        const char* expected;
    } cases[] = {
        {"aaaa", "aa", "b", 0, "bb"},
        {"aaaa", "aa", "b", 1, "aba"},
        {"a.b.c", ".", "/", 0, "a/b/c"},
        {"a.b.c", ".", "/", 2, "a.b/c"},
        {"a.b.c", ".", "", 0, "abc"},
        {"a.b.c", ".", "::", 0, "a::b::c"},
        {"abc", "", "x", 0, "abc"},
        {"abc", "abc", "", 0, ""},
        {"abc", "b", "x", 10, "abc"},
    };
    for (const auto& c : cases)
    {
        EngineString text(c.text);
        ReplaceAll(text, c.find, c.replacement, c.start);
        EXPECT_EQ(Text(text), c.expected) << c.text << " " << c.find << " " << c.start;
        EngineString other(c.text, strlen(c.text), kMemTempAlloc);
        ReplaceAllTempAlloc(other, EngineString(c.find), EngineString(c.replacement), c.start);
        EXPECT_EQ(Text(other), c.expected);
        EXPECT_EQ(other.get_memory_label(), kMemTempAlloc);
    }

    // Nothing to replace leaves even a reference as it is.
    static const char kOutside[] = "no match in this text";
    // The string points at kOutside instead of owning a copy. Searches of two bytes and of one
    // byte are both tried, since neither may copy the text when there is no match.
    EngineString reference = EngineString::CreateReference(kOutside, strlen(kOutside));
    ReplaceAll(reference, "zz", "y");
    ReplaceAll(reference, "z", "y");
    EXPECT_TRUE(reference.is_reference());
    // A one-byte replacement makes the text owned before writing.
    ReplaceAll(reference, "o", "0");
    EXPECT_EQ(Text(reference), "n0 match in this text");
    // The outside array must still read as before; writing the zeros through the reference would
    // have changed it.
    EXPECT_STREQ(kOutside, "no match in this text");
}

TEST(StringUtilities, EscapeAndUnescape)
{
    // Newline, carriage return and backslash each turn into two characters. Doubling the backslash
    // is what lets UnescapeString tell a real one from the start of an escape.
    const std::string original = "line one\nline two\r\\end";
    EngineString text(original.c_str());
    EscapeString(text);
    EXPECT_EQ(Text(text), "line one\\nline two\\r\\\\end");
    UnescapeString(text);
    EXPECT_EQ(Text(text), original);

    static const char kOutside[] = "nothing to escape";
    EngineString reference = EngineString::CreateReference(kOutside, strlen(kOutside));
    EscapeString(reference);
    EXPECT_TRUE(reference.is_reference());

    // Unescaping is a single pass from the left. In the text \\n the first two characters become
    // one backslash and the n then stands alone, so no newline appears. Unknown escapes and a
    // backslash at the very end are kept.
    const struct
    {
        const char* escaped;
        const char* expected;
    } cases[] = {{"\\q", "\\q"}, {"end\\", "end\\"}, {"\\\\n", "\\n"}, {"\\n\\r", "\n\r"}, {"plain", "plain"}};
    for (const auto& c : cases)
    {
        EngineString s(c.escaped);
        UnescapeString(s);
        EXPECT_EQ(Text(s), c.expected) << c.escaped;
    }
}

TEST(StringUtilities, PercentEscapeNonPrintableKeepsWellFormedUTF8)
{
    // Each byte of a malformed sequence is escaped on its own as '%' and two upper-case hex
    // digits, while well-formed sequences pass through whole. The byte E9 alone is a lead byte
    // with nothing after it, so it becomes %E9. Tab and 7F are escaped too, but a space is not.
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"plain ~text!", "plain ~text!"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE9", "%E9"},
        {"a\tb", "a%09b"},
        {"\xC0\x80", "%C0%80"},
        {"\xE0\x9F\xBF", "%E0%9F%BF"},                 // overlong three-byte form
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},              // U+20AC
        {"\xED\xA0\x80", "%ED%A0%80"},                 // surrogate
        {"\xEF\xBF\xBE", "%EF%BF%BE"},                 // U+FFFE
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // U+1F600
        {"\xC3", "%C3"},                               // cut off by the terminator
        {"\x7F", "%7F"},
    };
    for (const auto& c : cases)
    {
        const EngineString escaped = PercentEscapeNonPrintable(c.text);
        EXPECT_EQ(Text(escaped), c.expected) << c.text;
        EXPECT_EQ(escaped.get_memory_label(), kMemTempAlloc);
    }

    // Long text crosses the builder's chunks.
    std::string longText;
    std::string expected;
    // 1200 bytes go in and 2000 come out, because every third byte grows to three characters.
    for (int i = 0; i < 400; ++i)
    {
        longText += "ab\x01";
        expected += "ab%01";
    }
    EXPECT_EQ(Text(PercentEscapeNonPrintable(longText.c_str())), expected);
}

TEST(StringUtilities, Base64Encode)
{
    const struct
    {
        const char* bytes;
        const char* expected;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases)
    {
        // The output starts with other text under another label: the encoder must replace the
        // contents and keep the label.
        EngineString output("previous contents", 17, kMemTempAlloc);
        Base64Encode(c.bytes, strlen(c.bytes), output, 0, EngineString("\n"));
        EXPECT_EQ(Text(output), c.expected);
        EXPECT_EQ(output.get_memory_label(), kMemTempAlloc);
    }

    // The 24 bits split into 62, 63, 62, 63, the two values whose digits are not letters or
    // numbers.
    const uint8_t all[3] = {0xFB, 0xFF, 0xBF};
    EngineString output;
    Base64Encode(all, 3, output, 0, EngineString());
    EXPECT_EQ(Text(output), "+/+/");

    // 60 bytes give 60 / 3 * 4 = 80 digits, which a line length of 76 breaks into 76 and 4. A line
    // length of 0 means no breaks.
    uint8_t sixty[60];
    for (int i = 0; i < 60; ++i)
        sixty[i] = uint8_t(i * 5);
    EngineString oneLine;
    Base64Encode(sixty, 60, oneLine, 0, EngineString("\n"));
    ASSERT_EQ(oneLine.size(), 80u);
    EngineString lines;
    Base64Encode(sixty, 60, lines, 76, EngineString("\n"));
    EXPECT_EQ(Text(lines), Text(oneLine).substr(0, 76) + "\n" + Text(oneLine).substr(76));

    // Exactly one full line has no separator after it; short lengths count as 4.
    EngineString fullLine;
    Base64Encode(sixty, 57, fullLine, 76, EngineString("\r\n"));
    EXPECT_EQ(fullLine.size(), 76u);
    EngineString shortLines;
    Base64Encode("abcdef", 6, shortLines, 2, EngineString("|"));
    EXPECT_EQ(Text(shortLines), "YWJj|ZGVm");
}

TEST(StringUtilities, HasURLScheme)
{
    // The text needs a name before "://" and both slashes after the colon. The name may not begin
    // with a digit, as 1a shows.
    const struct
    {
        const char* text;
        bool expected;
    } cases[] = {
        {"abc://x", true}, {"file:///x", true}, {"c:/x", false}, {"://x", false}, {"1a://x", false}, {"http:/x", false}, {"", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(HasURLScheme(EngineString(c.text)), c.expected) << c.text;
        EXPECT_EQ(HasURLScheme(c.text), c.expected) << c.text;
    }
    EXPECT_FALSE(HasURLScheme(static_cast<const char*>(nullptr)));
}

TEST(StringUtilities, ScramblingRoundTrips)
{
    const char key[] = "key";
    const uint8_t input[5] = {0, 1, 2, 0xFE, 0xFF};
    uint8_t scrambled[5];
    ASSERT_TRUE(ScrambleBytes(key, 3, input, 5, scrambled));
    // Byte i is (i + key[i % 3]) XOR input[i], the sum wrapping at 256.
    EXPECT_EQ(scrambled[0], uint8_t('k' ^ 0));
    // Index 4 uses key[4 % 3], the 'e': 4 + 101 = 105, or 0x69, and XOR with 0xFF gives 0x96. The
    // mask depends only on key and index, so running the same call on the result brings the input
    // back.
    EXPECT_EQ(scrambled[4], uint8_t((4 + 'e') ^ 0xFF));
    uint8_t back[5];
    ASSERT_TRUE(ScrambleBytes(key, 3, scrambled, 5, back));
    EXPECT_EQ(memcmp(back, input, 5), 0);

    // At index 1 the sum is 1 + 0xFF = 256, which wraps to 0, so the input byte 1 comes out
    // unchanged.
    const uint8_t highKey[1] = {0xFF};
    uint8_t wrapped[2];
    ASSERT_TRUE(ScrambleBytes(highKey, 1, input, 2, wrapped));
    EXPECT_EQ(wrapped[1], uint8_t(0x00 ^ 1));

    const size_t sizes[] = {0, 1, 1999, 2000, 5000};
    for (size_t size : sizes)
    {
        // The multiplier 31 is odd, so 256 steps in a row reach every byte value. Zeros occur as
        // well, the first at index 231 (231 * 31 + 7 = 28 * 256), which is why the strings are
        // built with an explicit length.
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i)
            data[i] = char(i * 31 + 7);
        const EngineString dataString(data.data(), data.size());
        EngineString hex(kMemTempAlloc);
        ASSERT_TRUE(ScrambleToHex(EngineString("secret"), dataString, hex));
        EXPECT_EQ(hex.size(), size * 2);
        EXPECT_EQ(hex.get_memory_label(), kMemTempAlloc);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), EngineString::npos);

        EngineString restored;
        ASSERT_TRUE(UnscrambleFromHex(EngineString("secret"), hex, restored));
        EXPECT_EQ(Text(restored), data) << size;
    }

    // Upper-case digits read the same; a trailing odd digit is ignored.
    EngineString hex;
    ScrambleToHex(EngineString("k"), EngineString("hello"), hex);
    std::string upper = Text(hex);
    for (char& c : upper)
        c = char(toupper(static_cast<unsigned char>(c)));
    // The text "hello" gives 10 digits, and this eleventh has no partner to form a byte with.
    upper += "F";
    EngineString restored;
    UnscrambleFromHex(EngineString("k"), EngineString(upper.c_str()), restored);
    EXPECT_EQ(Text(restored), "hello");
}

TEST(StringUtilities, ScramblingRefusesAnEmptyKey)
{
    const uint8_t input[3] = {1, 2, 3};
    // The 9s show that a refused call leaves the output untouched. The two hex functions below are
    // held to the same rule through their preset strings.
    uint8_t output[3] = {9, 9, 9};
    EXPECT_FALSE(ScrambleBytes("", 0, input, 3, output));
    EXPECT_EQ(output[0], 9);
    EXPECT_EQ(output[2], 9);

    EngineString hex("unchanged");
    EXPECT_FALSE(ScrambleToHex(EngineString(), EngineString("data"), hex));
    EXPECT_EQ(Text(hex), "unchanged");
    EngineString data("unchanged");
    EXPECT_FALSE(UnscrambleFromHex(EngineString(), EngineString("0a0b"), data));
    EXPECT_EQ(Text(data), "unchanged");
}

TEST(StringUtilities, NormalizeAndResolvePath)
{
    // Backslashes become slashes, the drive is dropped, ".." cancels "dir" and "." disappears. The
    // flag decides whether the leading slash is removed. In the last case the server name goes the
    // way of the drive, ".." cancels "share", and the trailing slash stays.
    EXPECT_EQ(Text(NormalizeAndResolvePath(EngineString("C:\\dir\\..\\x\\.\\y"), false)), "/x/y");
    EXPECT_EQ(Text(NormalizeAndResolvePath(EngineString("C:\\dir\\..\\x\\.\\y"), true)), "x/y");
    EXPECT_EQ(Text(NormalizeAndResolvePath(EngineString("//server/share/../a/"), true)), "a/");
}
