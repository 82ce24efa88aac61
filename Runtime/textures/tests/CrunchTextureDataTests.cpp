/*
 * Tests of crunched texture unpacking, run on data that WriteCrunchTestData makes from palettes
 * and block indices. A round trip builds a CrunchTestImage, writes it, unpacks it through
 * DecrunchTextureData or directly through the crnd functions, and compares the bytes with
 * ExpectedCrunchBlocks of the same image. Refusal tests mostly start from data that decodes and
 * overwrite header fields with PutHeaderField, so that one thing at a time is wrong.
 * CrunchTransmissionTest swaps a whole section instead and moves the header offsets to match.
 * Where DecrunchTextureData is used, the log is watched too, since a refusal shows there as well
 * as in a null buffer.
 */
#include "Runtime/textures/CrunchTextureData.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/tests/CrunchTestWriter.h"
#include "Runtime/textures/tests/TextureTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "External/TextureCompressors/Crunch/inc/crn_decomp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Owns the unpacked buffer. The destructor frees it under kMemTempAlloc, the label Decrunch passes
// in, so a failed ASSERT that leaves the test early still releases it. It is handed over by
// reference because a copy would hold the same pointer and free it a second time.
struct DecrunchResult
{
    uint8_t* buffer = nullptr;
    uint64_t size = 0;
    int32_t format = 0;
    ~DecrunchResult()
    {
        if (buffer != nullptr)
            FreeWithLabel(buffer, kMemTempAlloc);
    }
};

// Size and format work both ways: going in they are the byte count and format of the crunched
// data, coming out those of the unpacked buffer, so both must be set before the call. An empty
// vector goes in as a null pointer with size 0.
void Decrunch(DecrunchResult& result, const std::vector<uint8_t>& data, int32_t format, int32_t mipCount, int32_t width, int32_t height,
    int32_t imageCount)
{
    result.size = data.size();
    result.format = format;
    result.buffer = DecrunchTextureData(data.empty() ? nullptr : data.data(), result.size, result.format, mipCount, width, height,
        imageCount, kMemTempAlloc);
}

// Stores the low count bytes of value with the highest first, as the crunched header keeps its
// numbers: 74 in 4 bytes becomes 00 00 00 4A. Higher bytes that do not fit are dropped, and the
// field must already lie inside the vector.
void PutHeaderField(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * (count - 1 - i)));
}

// The inverse of PutHeaderField: earlier bytes move up by 8 bits per step, so 01 02 reads as
// 0x0102. More than 4 bytes would push the first ones out of the result.
uint32_t GetHeaderField(const std::vector<uint8_t>& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[at + size_t(i)];
    return value;
}

// One texture for the round trip. engineFormat is the crunched format handed to Decrunch,
// decodedFormat the plain one that must come back; palette is the palette size given to
// MakeCrunchTestImage.
struct CrunchRoundTrip
{
    // Becomes part of the gtest name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    uint32_t crunchFormat;
    uint32_t width, height, levels, faces, palette;
    int32_t engineFormat, decodedFormat;
};

class CrunchRoundTripTest : public ::testing::TestWithParam<CrunchRoundTrip>
{
};

// Every level and face lands where the engine keeps it, with the blocks the palettes
// and indices describe.
TEST_P(CrunchRoundTripTest, LevelsAndFacesDecodeToTheirBlocksInPlace)
{
    const CrunchRoundTrip& c = GetParam();
    const CrunchTestImage image = MakeCrunchTestImage(c.crunchFormat, c.width, c.height, c.levels, c.faces, c.palette);
    const std::vector<uint8_t> data = WriteCrunchTestData(image);
    TextureLogCapture log;
    DecrunchResult result;
    Decrunch(result, data, c.engineFormat, int32_t(c.levels), int32_t(c.width), int32_t(c.height), int32_t(c.faces));
    ASSERT_NE(result.buffer, nullptr) << (log.Messages().empty() ? "" : log.Messages()[0]);
    EXPECT_EQ(result.format, c.decodedFormat);
    // The size of one face takes no level count: a texture with 2 levels still gets a buffer for
    // the full chain. Faces follow one another, so level data of face f starts at f * imageSize +
    // offset.
    const uint64_t imageSize = CalculateImageFullMipChainSize(int32_t(c.width), int32_t(c.height), c.decodedFormat);
    EXPECT_EQ(result.size, imageSize * c.faces);
    // Offset of the current level inside a face's chain, the same for each face. For the 20 x 12
    // DXT1 case level 0 has 5 x 3 blocks of 8 bytes, so level 1 starts at 120.
    uint64_t offset = 0;
    int32_t w = int32_t(c.width), h = int32_t(c.height);
    for (uint32_t level = 0; level < c.levels; ++level)
    {
        for (uint32_t face = 0; face < c.faces; ++face)
        {
            const std::vector<uint8_t> expected = ExpectedCrunchBlocks(image, level, face);
            // Stops the test before the comparison below could read beyond this face's part of the
            // buffer.
            ASSERT_LE(offset + expected.size(), imageSize);
            EXPECT_EQ(0, std::memcmp(result.buffer + face * imageSize + offset, expected.data(), expected.size()))
                << "level " << level << " face " << face;
        }
        offset += CalculateImageSize(w, h, c.decodedFormat);
        // Sides halve rounding down and stay at 1 or more, so 20 x 12 is followed by 10 x 6.
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    EXPECT_TRUE(log.Messages().empty());
}

// The numbers are crunch format, width, height, levels, faces, palette size, crunched engine
// format and plain engine format. Dxt1Cube, for example, is an 8 x 8 cube with 2 levels and
// palettes of 3, going in as 28 and coming out as 10.
INSTANTIATE_TEST_SUITE_P(Formats, CrunchRoundTripTest,
    ::testing::Values(CrunchRoundTrip{"Dxt1Chain", 0, 16, 16, 5, 1, 8, 28, 10},
        CrunchRoundTrip{"Dxt1OneTexel", 0, 1, 1, 1, 1, 1, 28, 10},
        CrunchRoundTrip{"Dxt1OddBlocks", 0, 20, 12, 2, 1, 5, 28, 10},
        CrunchRoundTrip{"Dxt1Cube", 0, 8, 8, 2, 6, 3, 28, 10},
        CrunchRoundTrip{"Dxt5", 2, 12, 20, 3, 1, 6, 29, 12},
        CrunchRoundTrip{"Dxt5Solid", 2, 8, 8, 4, 1, 1, 29, 12},
        CrunchRoundTrip{"Etc1", 10, 8, 8, 4, 1, 7, 64, 34},
        CrunchRoundTrip{"Etc2Alpha", 12, 16, 8, 2, 1, 5, 65, 47},
        CrunchRoundTrip{"Etc2AlphaCube", 12, 8, 8, 1, 6, 2, 65, 47}),
    [](const ::testing::TestParamInfo<CrunchRoundTrip>& info) { return std::string(info.param.name); });

// The decoder itself, for the formats whose engine format the caller keeps.
TEST(CrunchDecoderTest, TwoChannelAndSingleChannelLevelsDecode)
{
    for (uint32_t format : {7u, 8u, 9u, 3u, 11u})
    {
        const CrunchTestImage image = MakeCrunchTestImage(format, 12, 8, 1, 1, 4);
        const std::vector<uint8_t> data = WriteCrunchTestData(image);
        crnd::CrunchDecodeContext* context = crnd::crnd_create_context(data.data(), uint32_t(data.size()));
        ASSERT_NE(context, nullptr) << format;
        const uint32_t begin = crnd::CrunchLevelOffset(data.data(), 0);
        const std::vector<uint8_t> expected = ExpectedCrunchBlocks(image, 0, 0);
        // A filler other than zero makes bytes the decoder leaves unwritten show up in the
        // comparison.
        std::vector<uint8_t> out(expected.size(), 0xCD);
        void* destinations[1] = {out.data()};
        // The last two arguments are the row pitch and the level. A pitch of 0 stands for packed
        // rows, which is why a buffer of exactly the expected size is enough here.
        EXPECT_TRUE(crnd::crnd_unpack_level_data(context, data.data() + begin, uint32_t(data.size() - begin), destinations,
            uint32_t(out.size()), 0, 0));
        EXPECT_EQ(out, expected) << format;
        EXPECT_TRUE(crnd::crnd_destroy_context(context));
        // Destroying a null context is harmless and reports false; CrunchTransmissionTest leans on
        // this when its control fails.
        EXPECT_FALSE(crnd::crnd_destroy_context(nullptr));
    }
}

// Channel differences of +3 and -4 stay differential; +4 and -5 do not.
TEST(CrunchDecoderTest, EtcBlocksChooseDifferentialModeByChannelDistance)
{
    struct Case
    {
        uint32_t e0, e1;
        bool differential;
    };
    // From the low byte up an endpoint holds red, green, blue and the table codeword. The first
    // two cases move blue from 16 to 19 (+3) and to 12 (-4), the third to 20 (+4), and the fourth
    // moves green from 16 to 11 (-5). The last moves the three channels by +3 at once, with
    // different codewords, which do not count towards the distance.
    const Case cases[] = {{0x00101010, 0x00131010, true}, {0x00101010, 0x000C1010, true}, {0x00101010, 0x00141010, false},
        {0x00101010, 0x00100B10, false}, {0x03101010, 0x05131313, true}};
    for (const Case& c : cases)
    {
        CrunchTestImage image = MakeCrunchTestImage(10, 4, 4, 1, 1, 1);
        image.colorEndpoints = {c.e0, c.e1};
        image.blocks[0][0][0].color = 0;
        image.blocks[0][0][0].color1 = 1;
        image.blocks[0][0][0].hasSecond = true;
        // Side-by-side halves are allowed only for a block with a second endpoint, so hasSecond
        // has to be set along with this.
        image.blocks[0][0][0].flip = false;
        const std::vector<uint8_t> data = WriteCrunchTestData(image);
        DecrunchResult result;
        Decrunch(result, data, 64, 1, 4, 4, 1);
        ASSERT_NE(result.buffer, nullptr);
        // Bit 1 of byte 3 is the differential flag of an ETC1 block. It is tested on its own
        // because the comparison below would miss a mistake that the decoder and
        // ExpectedCrunchBlocks share.
        EXPECT_EQ((result.buffer[3] >> 1) & 1, c.differential ? 1 : 0) << std::hex << c.e1;
        EXPECT_EQ(0, std::memcmp(result.buffer, ExpectedCrunchBlocks(image, 0, 0).data(), 8));
    }
}

TEST(CrunchDecoderTest, LevelArgumentsAreCheckedBeforeDecoding)
{
    // 8 x 4 texels of DXT1 are two blocks side by side: one row of 16 bytes, the figure the sizes
    // and pitches below are set around.
    const CrunchTestImage image = MakeCrunchTestImage(0, 8, 4, 1, 1, 2);
    const std::vector<uint8_t> data = WriteCrunchTestData(image);
    crnd::CrunchDecodeContext* context = crnd::crnd_create_context(data.data(), uint32_t(data.size()));
    ASSERT_NE(context, nullptr);
    const uint8_t* level = data.data() + crnd::CrunchLevelOffset(data.data(), 0);
    const uint32_t levelSize = uint32_t(data.data() + data.size() - level);
    std::vector<uint8_t> out(64, 0);
    void* destinations[1] = {out.data()};
    EXPECT_FALSE(crnd::crnd_unpack_level_data(context, level, levelSize, destinations, 15, 0, 0)) << "room for one block of two";
    EXPECT_FALSE(crnd::crnd_unpack_level_data(context, level, levelSize, destinations, 64, 15, 0)) << "pitch below the row";
    // 18 is wide enough for the row of 16, so the refusal can come only from the alignment.
    EXPECT_FALSE(crnd::crnd_unpack_level_data(context, level, levelSize, destinations, 64, 18, 0)) << "pitch not a multiple of 4";
    EXPECT_FALSE(crnd::crnd_unpack_level_data(context, level, levelSize, destinations, 64, 0, 16));
    EXPECT_FALSE(crnd::crnd_unpack_level_data(context, level, 0, destinations, 64, 0, 0));
    // The refused calls must have left the output alone, so this has to run before the first call
    // that succeeds.
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0));
    // A wider pitch leaves the gap alone.
    ASSERT_TRUE(crnd::crnd_unpack_level_data(context, level, levelSize, destinations, 64, 20, 0));
    const std::vector<uint8_t> expected = ExpectedCrunchBlocks(image, 0, 0);
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), 16));
    // With a pitch of 20 the row fills bytes 0 to 15, and byte 16 is the first of the 4-byte gap.
    EXPECT_EQ(out[16], 0);
    EXPECT_TRUE(crnd::crnd_destroy_context(context));
}

TEST(CrunchDecoderTest, TextureInfoAndHeaderChecks)
{
    std::vector<uint8_t> data = WriteCrunchTestData(MakeCrunchTestImage(10, 8, 8, 1, 1, 1));
    crnd::CrunchTextureInfo info;
    ASSERT_TRUE(crnd::crnd_read_texture_info(data.data(), uint32_t(data.size()), &info));
    EXPECT_EQ(info.width, 8u);
    EXPECT_EQ(info.faces, 1u);
    EXPECT_EQ(info.bytesPerBlock, 8u);
    EXPECT_EQ(info.userData0, 1u);
    // A 74-byte header of one level alone passes; one byte less, a header size of
    // 73 or a data size past the buffer does not.
    std::vector<uint8_t> header(data.begin(), data.begin() + 74);
    // The cut header still carries the data size of the whole texture, which would exceed the 74
    // bytes passed. It is lowered first, so that the header alone can pass.
    PutHeaderField(header, 6, 74, 4);
    EXPECT_TRUE(crnd::crnd_read_texture_info(header.data(), 74, &info));
    EXPECT_FALSE(crnd::crnd_read_texture_info(header.data(), 73, &info));
    PutHeaderField(header, 6, 75, 4);
    EXPECT_FALSE(crnd::crnd_read_texture_info(header.data(), 74, &info));
    // Puts the valid data size back, so that the header size of 73 is the single thing wrong in
    // the next check.
    PutHeaderField(header, 6, 74, 4);
    PutHeaderField(header, 2, 73, 2);
    EXPECT_FALSE(crnd::crnd_read_texture_info(header.data(), 74, &info));
    // The reader refuses an info struct whose structSize does not match, even with good data. From
    // here on info is unusable, which is why the loop below declares a new one per format.
    info.structSize = 4;
    EXPECT_FALSE(crnd::crnd_read_texture_info(data.data(), uint32_t(data.size()), &info));
    for (uint32_t format : {11u, 12u})
    {
        crnd::CrunchTextureInfo etc;
        data[18] = uint8_t(format);
        ASSERT_TRUE(crnd::crnd_read_texture_info(data.data(), uint32_t(data.size()), &etc));
        EXPECT_EQ(etc.bytesPerBlock, format == 11 ? 8u : 16u);
    }
}

// A tables section replaced by hand-written bits: the reference code's transmission.
class CrunchTransmissionTest : public ::testing::Test
{
protected:
    // Bit writer that fills bytes from the top bit down.
    struct Bits
    {
        std::vector<uint8_t> bytes;
        uint32_t count = 0;
        void Put(uint32_t value, uint32_t n)
        {
            // Sends the low n bits of value, highest first, and opens a zero byte whenever count
            // reaches a multiple of 8. On an empty writer Put(5, 3) appends 1, 0, 1 and leaves the
            // byte 0xA0.
            for (uint32_t i = n; i-- > 0;)
            {
                if (count % 8 == 0)
                    bytes.push_back(0);
                bytes.back() = uint8_t(bytes.back() | ((value >> i) & 1) << (7 - count % 8));
                ++count;
            }
        }
        // n code lengths follow with a 5-bit code-length code.
        void Start(uint32_t n)
        {
            // The 21 code-length symbols all get length 5. Canonical codes of equal length are
            // handed out in symbol order, so the code of symbol s is s itself in 5 bits; the tests
            // can therefore write symbol 19 as Put(19, 5).
            Put(n, 14);
            Put(21, 5);
            for (int i = 0; i < 21; ++i)
                Put(5, 3);
        }
    };

    // Puts the given bits in place of the tables section of a valid 4 x 4 DXT1 texture and mends
    // the header, so that a refusal comes from the bits and not from wrong offsets. The caller
    // destroys the context returned, which is null when the data is refused.
    crnd::CrunchDecodeContext* Create(const Bits& bits)
    {
        data = WriteCrunchTestData(MakeCrunchTestImage(0, 4, 4, 1, 1, 1));
        const uint32_t offset = GetHeaderField(data, 67, 3);
        const uint32_t size = GetHeaderField(data, 65, 2);
        std::vector<uint8_t> tables = bits.bytes;
        // Padding with zeros keeps the new section at least as long as the old one; the unsigned
        // shift below would wrap if it became shorter.
        tables.resize(std::max<size_t>(tables.size(), size), 0);
        data.erase(data.begin() + offset, data.begin() + offset + size);
        data.insert(data.begin() + offset, tables.begin(), tables.end());
        const uint32_t shift = uint32_t(tables.size() - size);
        PutHeaderField(data, 65, uint32_t(tables.size()), 2);
        // Four palette descriptors of 8 bytes each: offset in 3 bytes, size in 3, entry count in
        // 2. One with a count of 0 is not in use and keeps its offset. The shift is added without
        // comparing positions, so this counts on the writer putting the palettes behind the
        // tables.
        for (size_t section = 33; section < 65; section += 8)
            if (GetHeaderField(data, section + 6, 2) != 0)
                PutHeaderField(data, section, GetHeaderField(data, section, 3) + shift, 3);
        // The offset of level 0. Moving this one is enough because the texture has a single level.
        PutHeaderField(data, 70, GetHeaderField(data, 70, 4) + shift, 4);
        PutHeaderField(data, 6, uint32_t(data.size()), 4);
        return crnd::crnd_create_context(data.data(), uint32_t(data.size()));
    }

    // Kept after Create so that a test can still find and pass the level bytes; the next Create
    // replaces it.
    std::vector<uint8_t> data;
};

TEST_F(CrunchTransmissionTest, BrokenCodesFailTheContext)
{
    {
        // Five symbols of length 3 fit among the 8 codes of that length. If this control failed,
        // the refusals below would prove nothing about the broken codes.
        Bits good;
        good.Start(5);
        for (int i = 0; i < 5; ++i)
            good.Put(3, 5);
        crnd::CrunchDecodeContext* context = Create(good);
        EXPECT_NE(context, nullptr) << "the well-formed control";
        crnd::crnd_destroy_context(context);
    }
    // The number of code-length lengths must be 1 to 21; these are the values just outside.
    for (uint32_t m : {0u, 22u})
    {
        Bits bits;
        bits.Put(5, 14);
        bits.Put(m, 5);
        EXPECT_EQ(Create(bits), nullptr) << m;
    }
    // Symbol 19 repeats the previous length, 3 times with extra bits of 0. As the first symbol it
    // has nothing to repeat, while 3 lengths would fit into the 5 announced.
    Bits repeatFirst;
    repeatFirst.Start(5);
    repeatFirst.Put(19, 5);
    repeatFirst.Put(0, 2);
    EXPECT_EQ(Create(repeatFirst), nullptr);
    // Here a previous length exists but is 0, which may not be repeated this way. 1 + 3 lengths
    // stay below the 8 announced, so the count is not the reason.
    Bits repeatZero;
    repeatZero.Start(8);
    repeatZero.Put(0, 5);
    repeatZero.Put(19, 5);
    repeatZero.Put(0, 2);
    EXPECT_EQ(Create(repeatZero), nullptr);
    // Symbol 17 is a run of 3 zeros plus its 3 extra bits: 3 + 7 = 10 lengths where 5 were
    // announced.
    Bits overshoot;
    overshoot.Start(5);
    overshoot.Put(17, 5);
    overshoot.Put(7, 3);
    EXPECT_EQ(Create(overshoot), nullptr);
}

// An empty reference code is received, but no level can be read with it.
TEST_F(CrunchTransmissionTest, AnEmptyCodeIsReceivedButDecodesNothing)
{
    Bits empty;
    empty.Put(0, 14);
    crnd::CrunchDecodeContext* context = Create(empty);
    ASSERT_NE(context, nullptr);
    const uint32_t begin = crnd::CrunchLevelOffset(data.data(), 0);
    uint8_t out[8] = {};
    void* destinations[1] = {out};
    EXPECT_FALSE(crnd::crnd_unpack_level_data(context, data.data() + begin, uint32_t(data.size() - begin), destinations, 8, 0, 0));
    crnd::crnd_destroy_context(context);
}

TEST(CrunchDecoderTest, MemoryReportsGoToStandardOutput)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(crnd::crnd_malloc(size_t(0x7FFF0001)), nullptr);
    // From here on allocation through the hook fails. The writer in between is not affected, as it
    // builds its data in vectors.
    crnd::crnd_set_realloc_func([](void*, size_t, size_t* actual, bool) -> void* {
        *actual = 0;
        return nullptr;
    });
    const std::vector<uint8_t> data = WriteCrunchTestData(MakeCrunchTestImage(0, 4, 4, 1, 1, 1));
    EXPECT_EQ(crnd::crnd_create_context(data.data(), uint32_t(data.size())), nullptr);
    // Takes the failing hook out again for the tests that follow. The checks before it are EXPECT,
    // not ASSERT, so that this line is reached even when one fails.
    crnd::crnd_set_realloc_func(nullptr);
    // Comparing the whole output also fixes the count and the order: one report per failing call,
    // so creating a context gives up after its first failed allocation.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "External/TextureCompressors/Crunch/inc/crn_decomp(2011): Assertion failure: \"crnd_malloc: size too big\"\n"
        "External/TextureCompressors/Crunch/inc/crn_decomp(2011): Assertion failure: \"crnd_malloc: out of memory\"\n");
}

TEST(DecrunchTextureDataTest, RefusedDataLogsItsReason)
{
    const std::vector<uint8_t> good = WriteCrunchTestData(MakeCrunchTestImage(0, 8, 8, 1, 1, 2));
    std::vector<uint8_t> old = good;
    // The field at 25 is userData0, which the writer sets to 1; a value of 0 is what marks an
    // older encoder.
    PutHeaderField(old, 25, 0, 4);
    std::vector<uint8_t> dxt3 = good;
    dxt3[18] = 1;
    // One byte less than the data size in the header, which is checked before anything is decoded.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    std::vector<uint8_t> shortHeader(good.begin(), good.begin() + 73);
    struct Case
    {
        const char* name;
        // The temporary vector of the first case stays alive as long as the array, because brace
        // initialization binds it directly to this reference member.
        const std::vector<uint8_t>& data;
        const char* message;
        int32_t format;
    };
    // The expected format shows how far the call got: the first four are refused while it is still
    // 28, whereas DXT3 has already been turned into its plain format 11 when unpacking fails.
    const Case cases[] = {{"no data", std::vector<uint8_t>(), "Failed getting crunch texture info.", 28},
        {"73 bytes", shortHeader, "Failed getting crunch texture info.", 28},
        {"cut short", cut, "Failed getting crunch texture info.", 28},
        {"older encoder", old, "The texture could not be loaded because it has been encoded with an older version of Crunch.", 28},
        {"DXT3", dxt3, "Failed unpacking crunch mip level.", 11}};
    for (const Case& c : cases)
    {
        TextureLogCapture log;
        DecrunchResult result;
        Decrunch(result, c.data, 28, 1, 8, 8, 1);
        EXPECT_EQ(result.buffer, nullptr) << c.name;
        EXPECT_EQ(log.Count(c.message), 1) << c.name;
        // A refusal ends the call, so no second message may follow the first.
        EXPECT_EQ(log.Messages().size(), 1u) << c.name;
        EXPECT_EQ(result.format, c.format) << c.name;
    }
}

TEST(DecrunchTextureDataTest, NoLevelsGiveTheWholeBufferUnwritten)
{
    const std::vector<uint8_t> data = WriteCrunchTestData(MakeCrunchTestImage(0, 8, 8, 1, 1, 1));
    TextureLogCapture log;
    DecrunchResult result;
    Decrunch(result, data, 28, 0, 8, 8, 1);
    ASSERT_NE(result.buffer, nullptr);
    EXPECT_EQ(result.size, CalculateImageFullMipChainSize(8, 8, 10));
    EXPECT_EQ(result.format, 10);
    EXPECT_TRUE(log.Messages().empty());
}

// Crunched bytes reach the decoder from files and scripts: data that does not describe
// the texture the caller sizes the buffer for, or whose pieces lie out of place, is
// refused instead of decoded past the buffer or from outside the data.
TEST(DecrunchTextureDataTest, DataThatDoesNotFitTheCallersTextureIsRefused)
{
    const std::vector<uint8_t> chain = WriteCrunchTestData(MakeCrunchTestImage(0, 8, 8, 2, 1, 2));
    const std::vector<uint8_t> cube = WriteCrunchTestData(MakeCrunchTestImage(0, 8, 8, 1, 6, 2));
    const std::vector<uint8_t> wide = WriteCrunchTestData(MakeCrunchTestImage(0, 64, 64, 1, 1, 2));
    std::vector<uint8_t> levelBeyond = chain;
    // Level offsets are 4 bytes each from 70 on, so 74 belongs to level 1.
    PutHeaderField(levelBeyond, 74, uint32_t(chain.size() + 4096), 4);
    std::vector<uint8_t> levelsReversed = chain;
    // Both values are read from chain, not from the copy being changed; otherwise the second write
    // would read back what the first one stored.
    PutHeaderField(levelsReversed, 70, GetHeaderField(chain, 74, 4), 4);
    PutHeaderField(levelsReversed, 74, GetHeaderField(chain, 70, 4), 4);
    std::vector<uint8_t> paletteBeyond = chain;
    // The palette still starts inside the data, 2 bytes before its end, so checking the start
    // alone would not catch it.
    PutHeaderField(paletteBeyond, 33, uint32_t(chain.size() - 2), 3);
    struct Case
    {
        const char* name;
        const std::vector<uint8_t>& data;
        int32_t mips, width, height, images;
    };
    // Each case sets the header against the numbers the caller gives. The wide texture, for
    // instance, describes 256 blocks or 2048 bytes, while a level of 8 x 8 DXT1 has room for 4
    // blocks or 32 bytes.
    const Case cases[] = {{"larger header size", wide, 1, 8, 8, 1}, {"more header faces", cube, 1, 8, 8, 1},
        {"fewer header levels", chain, 4, 8, 8, 1}, {"level past the data", levelBeyond, 2, 8, 8, 1},
        {"levels out of order", levelsReversed, 2, 8, 8, 1}, {"palette past the data", paletteBeyond, 2, 8, 8, 1}};
    for (const Case& c : cases)
    {
        TextureLogCapture log;
        DecrunchResult result;
        Decrunch(result, c.data, 28, c.mips, c.width, c.height, c.images);
        EXPECT_EQ(result.buffer, nullptr) << c.name;
        EXPECT_EQ(log.Count("Failed unpacking crunch mip level."), 1) << c.name;
    }
}

// Formats the engine has no plain counterpart for keep the caller's crunched format,
// whose image size is 0: nothing can be written.
TEST(DecrunchTextureDataTest, FormatsWithoutEngineCounterpartKeepTheCallersFormat)
{
    // The crnd functions decode both formats, as TwoChannelAndSingleChannelLevelsDecode shows, so
    // the refusal here comes from the missing engine format.
    for (uint32_t format : {7u, 11u})
    {
        const std::vector<uint8_t> data = WriteCrunchTestData(MakeCrunchTestImage(format, 8, 8, 1, 1, 1));
        TextureLogCapture log;
        DecrunchResult result;
        Decrunch(result, data, 64, 1, 8, 8, 1);
        EXPECT_EQ(result.format, 64);
        EXPECT_EQ(result.buffer, nullptr);
        EXPECT_EQ(log.Count("Failed unpacking crunch mip level."), 1);
    }
}
} // namespace

namespace
{
// Square texture data with one image, sized to hold exactly the given bytes. The caller must call
// Release on it.
SharedTextureData* SharedDataWith(const std::vector<uint8_t>& bytes, int32_t format, int32_t size, int32_t mips)
{
    SharedTextureData* data = SharedTextureData::Create(kMemTexture, size, size, format, bytes.size(), 1, mips, false, true);
    std::memcpy(data->GetData(), bytes.data(), bytes.size());
    return data;
}

// Pixels read from crunched data are those of the plain blocks it unpacks to.
TEST(DecrunchTextureDataTest, CrunchedSharedDataExtractsAsItsPlainBlocks)
{
    const CrunchTestImage image = MakeCrunchTestImage(0, 8, 8, 1, 1, 3);
    SharedTextureData* crunched = SharedDataWith(WriteCrunchTestData(image), 28, 8, 1);
    SharedTextureData* plain = SharedDataWith(ExpectedCrunchBlocks(image, 0, 0), 10, 8, 1);
    Image fromCrunched(8, 8, 4);
    Image fromPlain(8, 8, 4);
    ImageReference crunchedView = fromCrunched;
    ImageReference plainView = fromPlain;
    ASSERT_TRUE(crunched->ExtractImage(crunchedView, 0, false, 0));
    ASSERT_TRUE(plain->ExtractImage(plainView, 0, false, 0));
    EXPECT_EQ(0, std::memcmp(fromCrunched.GetImageData(), fromPlain.GetImageData(), 8 * 8 * 4));

    SharedTextureData* decrunched = SharedTextureData::CreateEmpty(kMemTexture);
    ASSERT_TRUE(decrunched->Decrunch(*crunched));
    EXPECT_EQ(decrunched->m_Format, 10);
    // The source had one level, yet the unpacked data is sized for the full chain.
    EXPECT_EQ(decrunched->m_ImageSize, CalculateImageFullMipChainSize(8, 8, 10));
    decrunched->Release();

    // Spoils the start of the header, so it has to come after the extraction and the Decrunch
    // above, which need the data intact.
    crunched->GetData()[0] = 0;
    TextureLogCapture log;
    EXPECT_FALSE(crunched->ExtractImage(crunchedView, 0, false, 0));
    EXPECT_EQ(1, log.Count("Decrunching failed."));
    crunched->Release();
    plain->Release();
}
} // namespace

// ETC levels whose sides are not multiples of 4 are decoded as whole 4 x 4 blocks, more
// bytes than the engine's image size gives them: every level and face is still decoded
// without writing outside the buffer, and each level's place holds the first bytes of
// its blocks (the next level, decoded after it, takes the rest).
TEST(DecrunchTextureDataTest, EtcLevelsOfSidesNotMultiplesOfFourFitTheBuffer)
{
    struct Case
    {
        const char* name;
        // A 5 x 5 level takes 2 x 2 blocks, 32 bytes in ETC1 and 64 in ETC2 with alpha. The
        // one-level 7 x 3 case has no later level to take the rest of its blocks.
        uint32_t crunchFormat;
        uint32_t width, height, levels, faces;
        int32_t engineFormat, decodedFormat;
    } const cases[] = {{"ETC1 5x5", 10, 5, 5, 3, 1, 64, 34}, {"ETC1 6x10 two levels", 10, 6, 10, 2, 1, 64, 34},
        {"ETC2A 5x5 cube", 12, 5, 5, 3, 6, 65, 47}, {"ETC2A 7x3", 12, 7, 3, 1, 1, 65, 47}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CrunchTestImage image = MakeCrunchTestImage(c.crunchFormat, c.width, c.height, c.levels, c.faces, 3);
        const std::vector<uint8_t> data = WriteCrunchTestData(image);
        TextureLogCapture log;
        DecrunchResult result;
        Decrunch(result, data, c.engineFormat, int32_t(c.levels), int32_t(c.width), int32_t(c.height), int32_t(c.faces));
        ASSERT_NE(result.buffer, nullptr) << (log.Messages().empty() ? "" : log.Messages()[0]);
        EXPECT_TRUE(log.Messages().empty());
        EXPECT_EQ(result.format, c.decodedFormat);
        const uint64_t imageSize = CalculateImageFullMipChainSize(int32_t(c.width), int32_t(c.height), c.decodedFormat);
        EXPECT_EQ(result.size, imageSize * c.faces);
        uint64_t offset = 0;
        int32_t w = int32_t(c.width), h = int32_t(c.height);
        for (uint32_t level = 0; level < c.levels; ++level)
        {
            const uint64_t levelSize = CalculateImageSize(w, h, c.decodedFormat);
            for (uint32_t face = 0; face < c.faces; ++face)
            {
                const std::vector<uint8_t> expected = ExpectedCrunchBlocks(image, level, face);
                // Compares no more than the level's own place: the bytes beyond levelSize belong
                // to whatever follows.
                const size_t kept = size_t(std::min<uint64_t>(levelSize, expected.size()));
                EXPECT_EQ(0, std::memcmp(result.buffer + face * imageSize + offset, expected.data(), kept))
                    << "level " << level << " face " << face;
            }
            // Advances by the engine's size, not by the size of the decoded blocks, since that is
            // where the next level is looked for.
            offset += levelSize;
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
    }
}
