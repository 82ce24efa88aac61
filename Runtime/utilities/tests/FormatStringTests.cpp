/*
 * Exercises printf-style formatting into strings and caller buffers, and the expansion of numbered
 * placeholders. FormatString and FormatStringFixedBuffer cut long output at the same length but
 * differ in the memory label of the result, so both are run past the cut. The list-taking calls go
 * through one variadic helper, since a va_list can only be started inside such a function.
 */
#include "Runtime/utilities/FormatString.h"

#include "Runtime/utilities/tests/UtilitiesTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace
{
// Calls both list-taking functions on the same list, then reads the next
// argument from it: the list must still be at its start.
int FormatTwiceThenReadFirst(char* buffer, size_t size, int* length, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VsnPrintf(buffer, size, format, args);
    *length = VsnPrintfLength(format, args);
    const EngineString again = FormatStringV(format, args);
    // In C, a va_list that a callee has read from is indeterminate afterwards, so this read works
    // only if each call above consumed its own copy. With "%d-%s" and 42, a list that had moved on
    // would not give 42 here.
    const int first = va_arg(args, int);
    va_end(args);
    EXPECT_STREQ(buffer, again.c_str());
    return first;
}

TEST(FormatString, FormatsPrintfStyle)
{
    const EngineString text = FormatString("%s=%d (%.2f) %c%%", "frames", 60, 16.666, 'x');
    EXPECT_EQ("frames=60 (16.67) x%", Text(text));
    EXPECT_EQ(kMemString, text.get_memory_label());
    EXPECT_TRUE(FormatString("%s", "").empty());
}

TEST(FormatString, LongOutputIsCutAfter10239Characters)
{
    struct Case
    {
        int width;
        size_t expected;
    };
    // "%0*d" takes its width from the arguments and pads with zeros, so the width is the full
    // output length. Width 10240 is the first to lose a character, its final 7.
    const Case cases[] = {{15, 15}, {16, 16}, {10239, 10239}, {10240, 10239}, {20000, 10239}};
    for (const Case& c : cases)
    {
        const EngineString text = FormatString("%0*d", c.width, 7);
        ASSERT_EQ(c.expected, text.size()) << c.width;
        EXPECT_EQ('0', text.c_str()[0]);
        EXPECT_EQ('\0', text.c_str()[c.expected]);
        // The cut keeps the beginning: the final '7' survives only when it fits.
        EXPECT_EQ(c.width <= 10239 ? '7' : '0', text.c_str()[c.expected - 1]) << c.width;
    }
}

TEST(FormatString, FixedBufferUsesTempAllocLabel)
{
    const EngineString shortText = FormatStringFixedBuffer("%d KB", 12);
    EXPECT_EQ("12 KB", Text(shortText));
    EXPECT_EQ(kMemTempAlloc, shortText.get_memory_label());

    // The label must stay kMemTempAlloc when the output is cut as well, not just for short text.
    const EngineString longText = FormatStringFixedBuffer("%0*d", 30000, 1);
    EXPECT_EQ(10239u, longText.size());
    EXPECT_EQ(kMemTempAlloc, longText.get_memory_label());
}

TEST(FormatString, BufferFormattingReportsFullLengthAndLeavesListUsable)
{
    char buffer[8];
    // "hello 12345" has 11 characters, but 8 bytes hold 7 of them and the terminator. As with
    // snprintf, the return value is the uncut length, so a caller can detect the cut by comparing
    // it with the buffer size.
    EXPECT_EQ(11, SnPrintf(buffer, sizeof(buffer), "%s %d", "hello", 12345));
    EXPECT_STREQ("hello 1", buffer);

    char big[64];
    int length = 0;
    EXPECT_EQ(42, FormatTwiceThenReadFirst(big, sizeof(big), &length, "%d-%s", 42, "x"));
    EXPECT_STREQ("42-x", big);
    EXPECT_EQ(4, length);
}

TEST(FormatPlaceholders, ExpandsNumberedPlaceholders)
{
    struct Case
    {
        const char* format;
        const char* args[4]; // null-terminated
        const char* expected;
    };
    const Case cases[] = {
        {"{0} and {1}", {"a", "b", nullptr}, "a and b"},
        {"{1}{0}{1}", {"x", "yz", nullptr}, "yzxyz"},
        {"{{x}} {2}", {"a", nullptr}, "{x} {2}"},
        {"{{x}}", {nullptr}, "{{x}}"},       // no arguments: a plain copy
        {"{z}x", {"a", nullptr}, "x"},        // non-digit group is dropped
        {"{0,8}|{0abc}", {"v", nullptr}, "v|v"}, // text after the digit is ignored
        {"a}b", {"v", nullptr}, "a}b"},       // a single '}' is copied
        {"{7", {"v", nullptr}, "{7}"},        // unknown placeholder is closed
        {"{7abc} ok", {"v", nullptr}, "{7abc} ok"},
        {"x{0", {"v", nullptr}, "xv"},        // unclosed placeholder ends the walk
        {"x{zzz", {"v", nullptr}, "x"},       // unclosed group drops the rest
        {"x{", {"v", nullptr}, "x"},
        {"{0}{1}", {"", "", nullptr}, ""},
        {"", {"v", nullptr}, ""},
    };
    for (const Case& c : cases)
    {
        // Array slots that a row leaves out are null, so the argument list ends at the row's first
        // null and later slots are not read. The extra nullptr would end a row that filled all
        // four.
        const EngineString text = FormatPlaceholders(c.format, c.args[0], c.args[1], c.args[2], c.args[3], nullptr);
        EXPECT_EQ(c.expected, Text(text)) << c.format;
        EXPECT_EQ(kMemString, text.get_memory_label()) << c.format;
    }
}

TEST(FormatPlaceholders, TakesAtMostTenArguments)
{
    // Placeholder indexes start at 0, so {9} is the tenth argument. The eleventh must neither be
    // picked up nor disturb the first ten.
    const EngineString text = FormatPlaceholders("{9}{0}", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", nullptr);
    EXPECT_EQ("90", Text(text));
}

TEST(FormatPlaceholders, LargeOutputUsesHeapScratch)
{
    // Outputs around the 2000-byte stack limit, terminator included.
    const size_t sizes[] = {1998, 1999, 2000, 5000};
    for (size_t size : sizes)
    {
        // The brackets add two characters, so size 1998 yields 2000. Having them on both sides of
        // the argument also exposes a lost first or last byte.
        const std::string argument(size, 'q');
        const EngineString text = FormatPlaceholders("<{0}>", argument.c_str(), nullptr);
        EXPECT_EQ("<" + argument + ">", Text(text)) << size;
    }
}
} // namespace
