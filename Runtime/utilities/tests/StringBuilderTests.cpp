/*
 * Checks a string builder that gathers text in chunks of a fixed size and joins them on request.
 * Bytes go in through Append, or straight into memory handed out by GetWriteRange, which also
 * commits what the caller wrote before. The tests pick small chunks so that a few bytes cross a
 * boundary, then compare GetLength and ToString with the expected text.
 */
#include "Runtime/utilities/StringBuilder.h"

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/tests/UtilitiesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Text of the given length whose bytes differ from chunk to chunk.
std::string ChunkPattern(size_t length)
{
    // Without i / 13 the letters would repeat every 26 bytes. The extra term shifts them: byte 0
    // is 'a', while byte 13 is (91 + 1) % 26 = 14, an 'o'. Chunks that are lost or joined in the
    // wrong order then change the text.
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = char('a' + (i * 7 + i / 13) % 26);
    return text;
}
} // namespace

TEST(StringBuilder, EmptyBuilderGivesAnEmptyStringUnderItsLabel)
{
    StringBuilder builder(16, kMemTempAlloc);
    EXPECT_EQ(builder.GetLength(), 0u);
    const EngineString text = builder.ToString();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.get_memory_label(), kMemTempAlloc);
    builder.Append("", 0);
    EXPECT_EQ(builder.GetLength(), 0u);
}

TEST(StringBuilder, ExactlyOneChunkThenOneMoreByte)
{
    StringBuilder builder(8, kMemString);
    builder.Append("01234567", 8);
    EXPECT_EQ(builder.GetLength(), 8u);

    // The chunk is full but no second one was made: a clear-flag range is empty.
    char* end = nullptr;
    char* free = builder.GetWriteRange(end, false);
    EXPECT_EQ(free, end);

    builder.Append("8", 1);
    EXPECT_EQ(builder.GetLength(), 9u);
    end = nullptr;
    free = builder.GetWriteRange(end, false);
    // Nine bytes fill the first chunk of 8 and put 1 in the second, which leaves 7 free.
    EXPECT_EQ(end - free, 7);
    EXPECT_EQ(Text(builder.ToString()), "012345678");
}

TEST(StringBuilder, LongTextSpansChunksAndReadsBackUnchanged)
{
    const size_t lengths[] = {1, 63, 64, 65, 1000, 4096 + 5};
    for (size_t length : lengths)
    {
        StringBuilder builder(64, kMemTempAlloc);
        const std::string text = ChunkPattern(length);
        // Appended in uneven pieces so that pieces straddle chunk ends.
        size_t done = 0;
        // Pieces run 1, 4, 13, 40, 24 and so on; the fifth covers bytes 58 to 81 and so crosses
        // the chunk end at 64. The + 1 keeps a piece from becoming 0, which would never advance.
        for (size_t piece = 1; done < length; piece = piece * 3 % 97 + 1)
        {
            const size_t count = piece < length - done ? piece : length - done;
            builder.Append(text.data() + done, count);
            done += count;
        }
        EXPECT_EQ(builder.GetLength(), length);
        const EngineString result = builder.ToString();
        EXPECT_EQ(Text(result), text);
        EXPECT_EQ(result.get_memory_label(), kMemTempAlloc);
    }
}

TEST(StringBuilder, DirectWritersCommitThroughGetWriteRange)
{
    StringBuilder builder(5, kMemString);
    const std::string text = "direct writing over chunks";

    char* end = nullptr;
    char* out = builder.GetWriteRange(end, true);
    for (char c : text)
    {
        if (out == end)
        {
            end = out;
            out = builder.GetWriteRange(end, true);
            ASSERT_LT(out, end);
        }
        *out++ = c;
    }
    // The builder learns from end where writing stopped. The 26 bytes use only 1 of the sixth
    // chunk's 5, so leaving end at the chunk's end would commit 30.
    end = out;
    builder.GetWriteRange(end, false);
    EXPECT_EQ(builder.GetLength(), text.size());
    EXPECT_EQ(Text(builder.ToString()), text);

    // Appending goes on right after the committed bytes.
    builder.Append("!", 1);
    EXPECT_EQ(Text(builder.ToString()), text + "!");
}

TEST(StringBuilder, GetWriteRangeAddsAChunkOnlyWhenAsked)
{
    StringBuilder builder(4, kMemString);
    char* end = nullptr;
    // The first call makes a chunk whatever the flag.
    char* out = builder.GetWriteRange(end, false);
    ASSERT_EQ(end - out, 4);
    memcpy(out, "abcd", 4);
    end = out + 4;
    char* again = builder.GetWriteRange(end, false);
    EXPECT_EQ(again, end);
    EXPECT_EQ(builder.GetLength(), 4u);

    // The same position is handed in a second time. A commit counts up to a position rather than
    // adding to the length, so it stays 4.
    end = again;
    char* fresh = builder.GetWriteRange(end, true);
    EXPECT_EQ(end - fresh, 4);
    EXPECT_EQ(builder.GetLength(), 4u);
    EXPECT_EQ(Text(builder.ToString()), "abcd");
}

TEST(StringBuilder, NumbersAreAppendedAsDecimalText)
{
    StringBuilder builder(4, kMemString);
    builder.Append(int32_t(-7));
    builder.Append(uint8_t(255));
    builder.Append(0.5);
    // The pieces "-7", "255" and "0.500000" have 2 + 3 + 8 = 13 characters, spread over chunks of
    // 4.
    EXPECT_EQ(builder.GetLength(), 13u);
    EXPECT_EQ(Text(builder.ToString()), "-72550.500000");

    StringBuilder all(32, kMemString);
    all.Append(int8_t(-128));
    all.Append(",", 1);
    all.Append(int16_t(-32768));
    all.Append(",", 1);
    all.Append(uint16_t(65535));
    all.Append(",", 1);
    all.Append(uint32_t(4294967295u));
    all.Append(",", 1);
    all.Append(int64_t(-9223372036854775807 - 1));
    all.Append(",", 1);
    all.Append(uint64_t(18446744073709551615u));
    all.Append(",", 1);
    all.Append(1.25f);
    EXPECT_EQ(Text(all.ToString()), "-128,-32768,65535,4294967295,-9223372036854775808,18446744073709551615,1.250000");
}

TEST(StringBuilder, ZeroChunkSizeHoldsNothing)
{
    StringBuilder builder(0, kMemString);
    builder.Append("abc", 3);
    EXPECT_EQ(builder.GetLength(), 0u);
    char* end = nullptr;
    char* out = builder.GetWriteRange(end, true);
    EXPECT_EQ(out, end);
    EXPECT_TRUE(builder.ToString().empty());
}
