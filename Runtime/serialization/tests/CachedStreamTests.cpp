/*
 * Checks block-wise reading and writing through caches, and what happens past the end.
 * CachedReader and CachedWriter work in one locked block and ask their cache for the next, while
 * whole blocks of a large read go through ReadDirect. RecordingCache stands behind most reader
 * tests and shows which blocks were locked and which reads bypassed them; later tests use array,
 * block list and file caches. A reader is opened on a range with InitRead, flags itself when a
 * block fails or the range is overrun, at the latest in End, and gives its lock back in End.
 */
#include "Runtime/serialization/core/BlockListCacheReader.h"
#include "Runtime/serialization/FileCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/CachedReader.h"
#include "Runtime/serialization/core/CachedWriter.h"
#include "Runtime/serialization/core/ResourceImage.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A cache over a byte vector that records how it is used and can fail one block.
class RecordingCache : public CacheReaderBase
{
public:
    RecordingCache(size_t length, size_t blockSize) : m_Bytes(length), m_BlockSize(blockSize)
    {
        // The value follows from the position, so a test can tell whether a byte came from the
        // right place. The pattern repeats after 256 bytes.
        for (size_t i = 0; i < length; ++i)
            m_Bytes[i] = char(i * 7 + 1);
    }

    bool ReadDirect(void* data, size_t position, size_t size) override
    {
        // Copies without a range check, so the reader may only ask for bytes inside the vector.
        directReads.emplace_back(position, size);
        memcpy(data, m_Bytes.data() + position, size);
        return true;
    }
    bool LockBlock(int block, char** start, char** end) override
    {
        locks.push_back(block);
        ++locked;
        // Both ends are clamped: the last block may be short, and a block past the data is empty,
        // with start equal to end.
        const size_t begin = std::min(size_t(block) * m_BlockSize, m_Bytes.size());
        *start = m_Bytes.data() + begin;
        *end = m_Bytes.data() + std::min(begin + m_BlockSize, m_Bytes.size());
        // A failing block hands out zeros and still counts as locked, so the reader has to unlock
        // it too. The zeros overwrite m_Bytes itself, so the block's old contents are gone for
        // later reads as well.
        if (block == failingBlock)
        {
            memset(*start, 0, size_t(*end - *start));
            return false;
        }
        return true;
    }
    // The counter returns to 0 only if each LockBlock was matched by an unlock.
    void UnlockBlock(int) override { --locked; }
    size_t GetBlockSize() const override { return m_BlockSize; }
    EngineString GetPathName() const override { return EngineString("recording"); }
    size_t GetLength() const override { return m_Bytes.size(); }

    // Has to stay the same formula as the fill in the constructor.
    char Expected(size_t position) const { return char(position * 7 + 1); }

    std::vector<std::pair<size_t, size_t>> directReads;
    std::vector<int> locks;
    int locked = 0;
    int failingBlock = -1;

private:
    std::vector<char> m_Bytes;
    size_t m_BlockSize;
};

TEST(CachedReaderTest, ReadOfTwentyThousandBytesSplitsIntoBlockTailDirectBlocksAndRest)
{
    RecordingCache cache(30000, 7168);
    CachedReader reader;
    reader.InitRead(&cache, 100, 20000);
    std::vector<char> data(20000);
    reader.Read(data.data(), data.size());
    ASSERT_EQ(cache.directReads.size(), 1u);
    // The range runs from 100 to 20100. 7068 bytes finish block 0, block 1 is read straight into
    // the destination, and the last 5764 bytes come out of block 2.
    EXPECT_EQ(cache.directReads[0], std::make_pair(size_t(7168), size_t(7168)));
    EXPECT_EQ(reader.GetPosition(), 20100u);
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(data[i], cache.Expected(100 + i)) << i;
    EXPECT_EQ(reader.End(), 20100u);
    EXPECT_FALSE(reader.IsOutOfBounds());
    EXPECT_EQ(cache.locked, 0);
}

TEST(CachedReaderTest, ReadEndingAtBlockEndStaysOnTheFastPath)
{
    RecordingCache cache(64, 16);
    CachedReader reader;
    reader.InitRead(&cache, 0, 64);
    uint32_t values[4];
    for (uint32_t& value : values)
        reader.Read(value);
    // Four 4-byte values end exactly at 16, and block 1 is not locked until a byte of it is asked
    // for.
    EXPECT_EQ(cache.locks, std::vector<int>{0});
    uint8_t byte;
    reader.Read(byte);
    EXPECT_EQ(cache.locks, (std::vector<int>{0, 1}));
    EXPECT_EQ(byte, uint8_t(cache.Expected(16)));
    // A value across a block boundary.
    reader.SetPosition(30);
    uint32_t across;
    // Takes bytes 30 and 31 from block 1 and bytes 32 and 33 from block 2.
    reader.Read(across);
    char expected[4] = {cache.Expected(30), cache.Expected(31), cache.Expected(32), cache.Expected(33)};
    EXPECT_EQ(memcmp(&across, expected, 4), 0);
    EXPECT_EQ(reader.GetPosition(), 34u);
    reader.End();
}

TEST(CachedReaderTest, ReadPastTheRangeZeroFillsFlagsAndReportsOnce)
{
    SerializationLogCapture log;
    RecordingCache cache(64, 16);
    CachedReader reader;
    reader.InitRead(&cache, 4, 6);
    char first[6];
    // Ends exactly at 10, the end of the range, which is still allowed.
    reader.Read(first, 6);
    EXPECT_EQ(first[5], cache.Expected(9));
    uint8_t past = 0xFF;
    reader.Read(past);
    EXPECT_EQ(past, 0);
    EXPECT_TRUE(reader.IsOutOfBounds());
    // Only one bound is violated, the range end at 10, because the cache itself goes on to 64;
    // hence one message.
    EXPECT_EQ(log.CountExact(OutOfBoundsMessage("recording")), 1);
    // Valid bytes read afterwards are zeros too, without a new report.
    reader.SetPosition(4);
    uint8_t valid = 0xFF;
    reader.Read(valid);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(log.CountExact(OutOfBoundsMessage("recording")), 1);
    // End gives the range end, 10, in spite of the move back to 4 after the overrun.
    EXPECT_EQ(reader.End(), 10u);
}

// A range read as data laid out by this game's own code (a script behaviour's fields):
// a read past the range, inside the file or past its end, says the file does not fit
// this game, once, and never that it is corrupted; the reader is flagged and reads zeros
// as for any overrun.
TEST(CachedReaderTest, AnOverrunOfDataOfAnotherLayoutSaysTheFileDoesNotFitThisGame)
{
    const std::string otherLayout = "The file 'recording' does not fit this game: an object's data ends before the fields this game "
                                    "reads from it (the file was written for another game, or another version of it)";
    // | range start | range size | bytes read | what the overrun passes |
    const struct
    {
        size_t start;
        size_t size;
        size_t read;
        const char* what;
    } cases[] = {{4, 6, 7, "the range"}, {60, 4, 8, "the range and the file"}};
    for (const auto& c : cases)
    {
        SerializationLogCapture log;
        RecordingCache cache(64, 16);
        CachedReader reader;
        reader.InitRead(&cache, c.start, c.size);
        // Called after InitRead and before the first read, so that the overrun below is already
        // reported in the other wording.
        reader.ReportRangeOverrunAsOtherLayout();
        // Filled with ones so that a zero afterwards proves the reader wrote it.
        char bytes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        reader.Read(bytes, c.read);
        EXPECT_TRUE(reader.IsOutOfBounds()) << c.what;
        EXPECT_EQ(bytes[c.read - 1], 0) << c.what;
        // One message even in the second case, where the read would end at 68 and pass both the
        // range and the file at 64. An ordinary reader reports each violated bound.
        EXPECT_EQ(log.CountExact(otherLayout), 1) << c.what;
        EXPECT_EQ(log.Count("is corrupted!"), 0) << c.what;
        reader.End();
    }
}

TEST(CachedReaderTest, FastPathIsClosedOnceFlagged)
{
    RecordingCache cache(64, 64);
    CachedReader reader;
    reader.InitRead(&cache, 0, 32);
    char large[40];
    reader.Read(large, sizeof(large)); // past the range: flagged, position unchanged
    EXPECT_TRUE(reader.IsOutOfBounds());
    uint32_t value = 1;
    reader.Read(value);
    // The range's own 32 bytes are valid and start with the value 1, so a read served from the
    // block would give data instead of 0.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(reader.End(), 0u);
}

TEST(CachedReaderTest, SkipToTheRangeEndIsAllowedAndOneFurtherFlags)
{
    SerializationLogCapture log;
    RecordingCache cache(64, 32);
    CachedReader reader;
    reader.InitRead(&cache, 0, 10);
    // Position 10 equals the range end and is allowed; only going beyond it counts as an overrun.
    reader.Skip(10);
    EXPECT_FALSE(reader.IsOutOfBounds());
    reader.Skip(1);
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(reader.End(), 10u);

    // In a later block, whose end is not clamped, a read past the range end is only
    // caught by End.
    CachedReader later;
    later.InitRead(&cache, 0, 40);
    later.SetPosition(36);
    uint64_t value;
    // Bytes 36 to 43 lie inside block 1, which spans 32 to 63, but pass the range end at 40. The
    // flag is therefore final only after End.
    later.Read(value);
    EXPECT_FALSE(later.IsOutOfBounds());
    EXPECT_EQ(later.End(), 44u);
    EXPECT_TRUE(later.IsOutOfBounds());
}

TEST(CachedReaderTest, OneBadAccessCanViolateAllThreeTests)
{
    SerializationLogCapture log;
    RecordingCache cache(16, 16);
    CachedReader reader;
    reader.InitRead(&cache, 8, 4);
    reader.CheckOutOfBounds(2, 100); // past the file, past the range, before the range
    // Bytes 2 to 101 are checked against a range of 8 to 11 in a 16-byte cache, which gives one
    // message for each bound.
    EXPECT_EQ(log.CountExact(OutOfBoundsMessage("recording")), 3);
    CachedReader second;
    second.InitRead(&cache, 8, 4);
    // A huge size does not wrap around.
    second.Skip(~size_t(0) - 2);
    // In size_t arithmetic 8 + (~0 - 2) comes out as 5, which lies before both ends. Comparing
    // that sum with the ends alone would miss the overrun.
    EXPECT_TRUE(second.IsOutOfBounds());
}

TEST(CachedReaderTest, Align4MovesToTheNextMultipleOfFour)
{
    RecordingCache cache(64, 16);
    // Alignment goes by the position in the cache, not by the distance from the range start: a
    // range starting at 17 moves to 20, although nothing of it has been read yet. Positions 16 and
    // 20 stay where they are.
    const size_t expected[] = {0, 4, 4, 4, 4};
    for (size_t offset = 0; offset < 5; ++offset)
    {
        CachedReader reader;
        reader.InitRead(&cache, 16 + offset, 32);
        reader.Align4();
        EXPECT_EQ(reader.GetPosition(), 16 + expected[offset]) << offset;
        reader.End();
    }
}

TEST(CachedReaderTest, FailedBlockReadZeroFillsAndFlags)
{
    RecordingCache cache(64, 16);
    cache.failingBlock = 1;
    CachedReader reader;
    reader.InitRead(&cache, 0, 64);
    char data[32];
    reader.Read(data, 12);
    EXPECT_FALSE(reader.IsOutOfBounds());
    reader.Read(data, 8); // runs into block 1
    EXPECT_TRUE(reader.IsOutOfBounds());
    // Bytes 12 to 15 still come from block 0; only the four from block 1 are zeroed.
    EXPECT_EQ(data[3], cache.Expected(15));
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(data[i], 0);
    reader.End();
}

TEST(CachedReaderTest, ArraySizeCheckBoundsCountsByTheBytesLeft)
{
    SerializationLogCapture log;
    RecordingCache cache(64, 16);
    struct Case
    {
        int64_t count;
        size_t elementBytes;
        bool accepted;
    };
    // With 20 bytes left, 5 elements of 4 bytes just fit and 6 do not. 21 elements of size 0 are
    // refused as if each took a byte, a negative count is refused outright, and 2^40 elements must
    // not pass by being cut to 32 bits.
    const Case cases[] = {{0, 4, true}, {5, 4, true}, {6, 4, false}, {-1, 1, false}, {20, 1, true}, {21, 0, false}, {int64_t(1) << 40, 4, false}};
    for (const Case& c : cases)
    {
        CachedReader reader;
        reader.InitRead(&cache, 0, 24);
        reader.Skip(4);
        EXPECT_EQ(reader.GetBytesLeft(), 20u);
        EXPECT_EQ(reader.CheckArraySize(c.count, c.elementBytes), c.accepted) << c.count;
        // A refused count flags the reader, just as reading past the end would.
        EXPECT_EQ(reader.IsOutOfBounds(), !c.accepted) << c.count;
        reader.End();
    }
}

TEST(CachedWriterTest, WriteFillingTheBlockTakesTheSlowPathAndLocksTheNext)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    CachedWriter writer;
    writer.InitWrite(&cache);
    std::vector<uint8_t> expected;
    for (uint32_t i = 0; i < 64; ++i) // exactly one 256-byte block
    {
        writer.Write(i);
        // Builds the expected bytes with the low byte first.
        for (int b = 0; b < 4; ++b)
            expected.push_back(uint8_t(i >> (8 * b)));
    }
    EXPECT_EQ(writer.GetPosition(), 256u);
    // The array grows by whole blocks: locking block 1 extends it to 512 although only 256 bytes
    // have been written.
    EXPECT_EQ(bytes.size(), 512u); // block 1 is locked
    const char odd = 'x';
    writer.Write(odd);
    expected.push_back('x');
    writer.Align4();
    // Position 257 is padded to 260 with three zeros.
    expected.insert(expected.end(), 3, 0);
    std::vector<uint8_t> large(700);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(i);
    writer.Write(large.data(), large.size());
    expected.insert(expected.end(), large.begin(), large.end());
    EXPECT_TRUE(writer.FinishWriting());
    // 256 + 1 + 3 + 700 gives 960 bytes, which is not a multiple of 256, so FinishWriting has to
    // cut the array back to what was written.
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(memcmp(bytes.data(), expected.data(), expected.size()), 0);
    EXPECT_EQ(cache.GetLockCount(), 0);

    ByteArrayCacheReader readCache(bytes);
    CachedReader reader;
    reader.InitRead(&readCache, 0, bytes.size());
    std::vector<uint8_t> back(bytes.size());
    reader.Read(back.data(), back.size());
    EXPECT_EQ(back, expected);
    EXPECT_EQ(reader.End(), bytes.size());
    EXPECT_EQ(readCache.GetLockCount(), 0);
    // The read cache works on the array itself and not on a copy, so the array must outlive it and
    // keep its storage.
    EXPECT_EQ(readCache.GetAddressOfMemory(), bytes.data());
}

TEST(BlockListCacheReaderTest, LocksBlocksAndReadsThroughThem)
{
    char first[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    char second[8] = {8, 9, 10, 0, 0, 0, 0, 0};
    char* blocks[] = {first, second};
    // 11 valid bytes in blocks of 8: block 1 ends after 3 bytes, although its array has room for
    // 8.
    BlockListCacheReader cache(blocks, 11, 8);
    EXPECT_EQ(cache.GetPathName(), "none");
    EXPECT_EQ(cache.GetAddressOfMemory(), first);
    char* start;
    char* end;
    cache.LockBlock(1, &start, &end);
    EXPECT_EQ(end - start, 3);
    char out[6];
    // Crosses the block border: 5 to 7 come from the first array, 8 to 10 from the second.
    EXPECT_TRUE(cache.ReadDirect(out, 5, 6));
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[5], 10);
    // Asks for bytes 9 to 12 where the data ends at 11. The two valid bytes are kept, the rest is
    // zeroed, and the result is false.
    EXPECT_FALSE(ReadThroughCache(cache, out, 9, 4));
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(out[2], 0);
}

TEST(CacheBaseTest, AddressOfMemoryIsRefusedByDefault)
{
    SerializationLogCapture log;
    RecordingCache cache(4, 4);
    // RecordingCache does not override the method, so the base class answers with null and a
    // message.
    EXPECT_EQ(cache.GetAddressOfMemory(), nullptr);
    EXPECT_EQ(log.CountExact("GetAddressOfMemory called on CacheReaderBase which does not support it"), 1);
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter writer(bytes);
    EXPECT_EQ(static_cast<CacheWriterBase&>(writer).GetAddressOfMemory(), nullptr);
    EXPECT_EQ(log.CountExact("GetAddressOfMemory called on CacheWriterBase which does not support it"), 1);
}

class FileCacheReaderTest : public TemporaryFolderTest
{
};

TEST_F(FileCacheReaderTest, ReadsAFileThroughBlocksWithAndWithoutReadAhead)
{
    std::vector<uint8_t> contents(50000);
    // Without the i / 256 term the pattern would repeat every 256 bytes, and a block read from the
    // wrong offset could look right.
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = uint8_t(i * 13 + i / 256);
    WriteBytes(Path("blocks.bin"), contents);
    for (bool readAhead : {false, true})
    {
        FileCacheReader cache(kMemSerialization, Path("blocks.bin").c_str(), FileCacheReader::kSerializedFileBlockSize, readAhead);
        EXPECT_EQ(cache.GetLength(), contents.size());
        EXPECT_EQ(cache.GetPathName(), Path("blocks.bin").c_str());
        CachedReader reader;
        reader.InitRead(&cache, 0, contents.size());
        std::vector<uint8_t> back(contents.size());
        // 50000 is a multiple of 4, so the 4-byte copy never runs past the end of back.
        for (size_t i = 0; i < back.size(); i += 4)
        {
            uint32_t value;
            reader.Read(value);
            memcpy(&back[i], &value, 4);
        }
        EXPECT_EQ(back, contents);
        EXPECT_EQ(reader.End(), contents.size());
        EXPECT_FALSE(reader.IsOutOfBounds());

        // Large reads bypass the buffers.
        CachedReader large;
        // Starting at 3 makes the first block incomplete, so the read mixes a block tail with
        // larger pieces.
        large.InitRead(&cache, 3, contents.size() - 3);
        std::vector<uint8_t> tail(contents.size() - 3);
        large.Read(tail.data(), tail.size());
        EXPECT_EQ(memcmp(tail.data(), contents.data() + 3, tail.size()), 0);
        large.End();
    }
}

TEST_F(FileCacheReaderTest, FileThatShrankIsZeroFilledFlaggedAndReported)
{
    SerializationLogCapture log;
    std::vector<uint8_t> contents(20000, 0xAB);
    WriteBytes(Path("shrinking.bin"), contents);
    FileCacheReader cache(kMemSerialization, Path("shrinking.bin").c_str(), FileCacheReader::kSerializedFileBlockSize, false);
    // The file loses its tail after the cache took its length.
    WriteBytes(Path("shrinking.bin"), std::vector<uint8_t>(7168 + 100, 0xAB));
    CachedReader reader;
    // The range still uses the old length of 20000, so the range check passes and only the short
    // file read can raise the flag.
    reader.InitRead(&cache, 0, contents.size());
    std::vector<uint8_t> head(7168);
    reader.Read(head.data(), 7000);
    EXPECT_FALSE(reader.IsOutOfBounds());
    reader.SetPosition(7168 + 50);
    uint32_t value = 1;
    reader.Read(value);
    // The file now ends at 7268, so the four bytes at 7218 still exist. The block around them
    // could not be read in full and is zeroed as a whole.
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(log.Count("could not be read completely"), 1);
    reader.End();

    // Direct reads report the same way.
    std::vector<uint8_t> whole(14336, 0xCD);
    EXPECT_FALSE(cache.ReadDirect(whole.data(), 7168, whole.size()));
    // Position 7168 is still in the file as well, yet the first byte is 0: an incomplete direct
    // read clears what it did get. The 0xCD fill shows that the zero was written.
    EXPECT_EQ(whole[0], 0);
    EXPECT_EQ(log.Count("could not be read completely"), 2);
}

TEST_F(FileCacheReaderTest, ResourceImagesLoadByKindAndCheckTheirOffsets)
{
    SerializationLogCapture log;
    WriteBytes(Path("level0.resG"), {1, 2, 3, 4});
    WriteBytes(Path("level0.resS"), {9});
    WriteBytes(Path("empty.res"), {});
    ResourceImageGroup group;
    LoadResourceImageGroup(EngineString(Path("level0").c_str()), group);
    ASSERT_NE(group.images[0], nullptr);
    EXPECT_EQ(group.images[1], nullptr);
    // level0.resS exists, yet it fills no slot: slot 0 takes .resG and slot 1 takes .res.
    EXPECT_EQ(group.images[2], nullptr);
    EXPECT_EQ(group.images[0]->GetSize(), 4u);

    ResourceImageGroup empty;
    LoadResourceImageGroup(EngineString(Path("empty").c_str()), empty);
    // An empty file gives an image of size 0, which differs from the null of a file that is not
    // there.
    ASSERT_NE(empty.images[1], nullptr);
    EXPECT_EQ(empty.images[1]->GetSize(), 0u);

    WriteBytes(Path("object.bin"), std::vector<uint8_t>(16));
    FileCacheReader cache(kMemSerialization, Path("object.bin").c_str(), 7168, false);
    CachedReader reader;
    reader.InitRead(&cache, 0, 16);
    reader.SetResourceImageGroup(group.images);
    // Offset 1 and size 3 end exactly at the image's 4 bytes, so data[2] is its last byte.
    const uint8_t* data = reader.GetResourceImageData(0, 1, 3);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[2], 4);
    EXPECT_EQ(reader.GetResourceImageData(0, 2, 3), nullptr);
    // ~0 + 2 would wrap to 1 and look valid, so the check must not rely on the plain sum. The line
    // before ends at 5, one past the image.
    EXPECT_EQ(reader.GetResourceImageData(0, ~size_t(0), 2), nullptr);
    EXPECT_EQ(log.Count("Resource image data of"), 2);
    EXPECT_EQ(reader.GetResourceImageData(1, 0), nullptr);
    // Slot 1 is null in this group. The message names the file the reader's cache is on, not the
    // image's file.
    EXPECT_EQ(log.CountExact("Resource image for '" + Path("object.bin") + "' couldn't be loaded!"), 1);
    reader.End();
    // Images stay with the group until it is destroyed here, after the reader's last use of them.
    DestroyResourceImageGroup(group);
    DestroyResourceImageGroup(empty);
}

// A companion file that cannot be read keeps an image of its full size, zeroed, after
// one error. The read is refused by the file's permissions, which bind only a user
// other than root: the check runs in a child that drops to "nobody".
TEST_F(FileCacheReaderTest, AResourceImageThatCannotBeReadIsReported)
{
    const std::string path = Path("locked.res");
    WriteBytes(path, {1, 2, 3, 4, 5});
    ASSERT_EQ(0, chmod(path.c_str(), 0));
    // The other user needs to pass through the folder to reach the file, so that the file's own
    // mode is what refuses the read.
    ASSERT_EQ(0, chmod(m_Root.c_str(), 0755));
    // This style runs the test binary anew for the child, which goes through the lines above again
    // and so has a folder of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child changes the owner while it still has the rights, then drops its extra groups, its
    // group and last its user, since without root it could no longer change groups. Exit code 100
    // means that this failed; otherwise 1, 2 and 4 add up for a wrong message count, size or
    // contents. _exit skips the fixture's TearDown, so the child removes its file and folder and
    // flushes its output itself.
    EXPECT_EXIT(
        {
            // The child's own folder is handed to that user, so that it can remove it.
            const struct passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || chown(m_Root.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 || setgroups(0, nullptr) != 0 || setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0
                || setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
                _exit(100);
            int failures = 0;
            {
                SerializationLogCapture log;
                ResourceImage image(path.c_str());
                failures |= log.CountExact("Resource image couldn't be loaded completely") == 1 ? 0 : 1;
                failures |= image.GetSize() == 5 ? 0 : 2;
                const uint8_t zeros[5] = {};
                failures |= image.GetSize() == 5 && memcmp(image.GetData(), zeros, 5) == 0 ? 0 : 4;
            }
            unlink(path.c_str());
            rmdir(m_Root.c_str());
            fflush(nullptr);
            _exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}
}
