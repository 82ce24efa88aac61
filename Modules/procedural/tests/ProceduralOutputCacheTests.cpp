// The procedural output cache's files: folder and file names, the written form, and
// which damaged or foreign files are refused and deleted.
#include "Modules/procedural/ProceduralOutputCache.h"
#include "Modules/procedural/tests/LittleAddressSpace.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Writes cache files into a temporary folder, then checks their names, their bytes and how the
// loader treats files that were altered. SetUp prepares an 84 byte image and a path that the file
// tests share, and TearDown removes both file and folder. The damage test edits the bytes of a
// good file and loads each variant, which must fail, keep no pixels and delete the file. The last
// test reads a large image with too little address space for its pixels.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so a shorter case leaves no tail of a longer file behind it.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class ProceduralOutputCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char folder[] = "/tmp/quarn-procedural-cache-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_Folder = folder;
        m_Path = m_Folder + "/" + GetProceduralCacheFileName(77).c_str();
        // A 4 x 4 RGBA8 image with its 2 x 2 and 1 x 1 levels.
        m_Pixels.resize(kImageSize);
        for (size_t i = 0; i < m_Pixels.size(); ++i)
            m_Pixels[i] = uint8_t(i * 7 % 13);
        // The image only points into m_Pixels, so the vector must not be resized after this.
        m_Image.pixels = m_Pixels.data();
        m_Image.width = 4;
        m_Image.height = 4;
        m_Image.mipCount = 3;
        m_Image.channelOrder = 2;
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder, so the file goes first. When a test has already had
        // the file deleted, remove just fails and the result is ignored.
        std::remove(m_Path.c_str());
        rmdir(m_Folder.c_str());
    }
    // Pixels of the three levels, 16 + 4 + 1 = 21, at four bytes each: 84 bytes.
    static constexpr size_t kImageSize = (16 + 4 + 1) * 4;
    std::string m_Folder;
    std::string m_Path;
    std::vector<uint8_t> m_Pixels;
    ProceduralCacheImage m_Image;
};
} // namespace

TEST(ProceduralCacheNames, FolderNamesAreTheHashBytesInDecimalAndFilesTheOutputIdentifier)
{
    Hash128 zeros;
    EXPECT_EQ(std::string(GetProceduralCacheFolderName(zeros).c_str()), std::string(16, '0'));
    Hash128 full;
    // The bytes are written without padding: a zero byte takes one digit and 255 takes three, so a
    // name runs from 16 to 48 characters.
    for (uint8_t& byte : full.bytes)
        byte = 255;
    std::string expected;
    for (int i = 0; i < 16; ++i)
        expected += "255";
    EXPECT_EQ(std::string(GetProceduralCacheFolderName(full).c_str()), expected);
    // 4000000000 does not fit a signed 32 bit integer, so a signed conversion would give a
    // negative file name.
    EXPECT_EQ(std::string(GetProceduralCacheFileName(4000000000u).c_str()), "4000000000.cache");
}

TEST_F(ProceduralOutputCacheTest, AWrittenFileHasItsHeaderAndReadsBackWhole)
{
    ASSERT_TRUE(WriteProceduralCacheFile(m_Path.c_str(), m_Image, kImageSize));
    const std::vector<uint8_t> bytes = ReadBytes(m_Path);
    // Must hold before the fixed offsets below are read.
    ASSERT_GE(bytes.size(), kProceduralCacheHeaderSize);
    const std::vector<uint8_t> magic(bytes.begin(), bytes.begin() + 4);
    EXPECT_EQ(magic, (std::vector<uint8_t>{0x01, 0x0D, 0x00, 0xF0}));
    // Bytes 12 to 15 hold the compressed size, lowest byte first. The top byte is made unsigned
    // before its shift, as a value of 128 or more moved up by 24 would not fit an int.
    const uint32_t compressed = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | uint32_t(bytes[15]) << 24;
    EXPECT_EQ(bytes.size(), compressed + 20u);
    // The image size of 84 fits in the lowest byte, so one byte is enough to compare.
    EXPECT_EQ(bytes[16], kImageSize);
    EXPECT_EQ(bytes[11], 0);
    EXPECT_TRUE(IsProceduralCacheFileValid(m_Path.c_str()));

    ProceduralCacheImage read;
    ASSERT_TRUE(LoadProceduralCacheFile(m_Path.c_str(), kImageSize, read));
    EXPECT_EQ(std::vector<uint8_t>(read.pixels, read.pixels + kImageSize), m_Pixels);
    EXPECT_EQ(read.width, 4);
    EXPECT_EQ(read.mipCount, 3);
    EXPECT_EQ(read.channelOrder, 2);
    // Pixels from a successful load belong to the caller, and freeing them also clears the
    // pointer.
    FreeProceduralCacheImage(read);
    EXPECT_EQ(read.pixels, nullptr);
}

TEST_F(ProceduralOutputCacheTest, DamagedOrForeignFilesFailAndAreDeleted)
{
    ASSERT_TRUE(WriteProceduralCacheFile(m_Path.c_str(), m_Image, kImageSize));
    const std::vector<uint8_t> good = ReadBytes(m_Path);

    // A stored image size other than the record's, and a block that decompresses short
    // of the stored size: the upload would read past what the file gave.
    std::vector<uint8_t> otherSize = good;
    // Stores 80 where the caller expects 84 and leaves the compressed block as it was, so only the
    // size comparison can refuse the file.
    otherSize[16] = uint8_t(kImageSize - 4);
    Lz4Compressor compressor;
    std::vector<uint8_t> shortBlock(good.begin(), good.begin() + 20);
    std::vector<uint8_t> block(size_t(compressor.GetCompressBound(int32_t(kImageSize))));
    // Goes in as the room in the buffer and comes back as the bytes written.
    uint64_t blockSize = block.size();
    ASSERT_TRUE(compressor.CompressMemory(m_Pixels.data(), kImageSize - 4, block.data(), &blockSize, 0));
    shortBlock.insert(shortBlock.end(), block.begin(), block.begin() + std::ptrdiff_t(blockSize));
    // The stored compressed size is updated to match the new block. The file length then agrees
    // with the header, and the only thing wrong is that the block gives 80 bytes instead of 84.
    for (int i = 0; i < 4; ++i)
        shortBlock[12 + size_t(i)] = uint8_t(blockSize >> (8 * i));

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The file must be exactly the header plus the compressed size, so one byte in either
    // direction is enough to refuse it.
    std::vector<uint8_t> shortByOne(good.begin(), good.end() - 1);
    std::vector<uint8_t> longByOne = good;
    longByOne.push_back(0);
    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[0] = 0x02;
    const Case cases[] = {{"one byte short", shortByOne}, {"one byte long", longByOne}, {"wrong magic", wrongMagic},
        {"another image size", otherSize}, {"a short block", shortBlock}, {"only a header", std::vector<uint8_t>(good.begin(), good.begin() + 20)}};
    for (const Case& c : cases)
    {
        // Each round writes the file again because the load before it deleted it.
        WriteBytes(m_Path, c.bytes);
        ProceduralCacheImage read;
        EXPECT_FALSE(LoadProceduralCacheFile(m_Path.c_str(), kImageSize, read)) << c.what;
        EXPECT_EQ(read.pixels, nullptr) << c.what << ": no buffer is kept";
        EXPECT_FALSE(Exists(m_Path)) << c.what << ": the file is deleted";
    }
    ProceduralCacheImage none;
    EXPECT_FALSE(LoadProceduralCacheFile((m_Folder + "/missing.cache").c_str(), kImageSize, none));
}

// Cached pixels are engine memory: a block that cannot be had is reported as the engine's
// own allocations are, once, and the read fails with nothing kept.
TEST_F(ProceduralOutputCacheTest, PixelsThatCannotBeHadAreReportedAsAnEngineAllocation)
{
    // 128 MiB of one value compress to a small file; the read asks for all of it at once.
    const size_t large = size_t(128) << 20;
    std::vector<uint8_t> pixels(large, 9);
    ProceduralCacheImage image = m_Image;
    image.pixels = pixels.data();
    image.width = image.height = 4096;
    image.mipCount = 1;
    ASSERT_TRUE(WriteProceduralCacheFile(m_Path.c_str(), image, large));
    // The 64 MiB limit is below the 134217728 bytes (128 << 20) the read asks for. Results come
    // back as bits in the return value, since a failed expectation inside the child would not
    // reach this process.
    const int answer = RunWithLittleAddressSpace(size_t(64) << 20, [&] {
        LogCapture log;
        ProceduralCacheImage read;
        // Each failed check adds its own bit, so 6 would mean the read succeeded and the report
        // was absent; 1 is left for a crash.
        int failed = 0;
        if (ReadProceduralCacheFile(m_Path.c_str(), large, read) || read.pixels != nullptr)
            failed |= 2;
        if (log.Count("Could not allocate 134217728 bytes in OnMalloc (SubstanceSystem)") != 1)
            failed |= 4;
        if (log.Count("Could not allocate memory") != 0)
            failed |= 8;
        return failed;
    });
    EXPECT_EQ(answer, 0) << "2: the read succeeded, 4: not reported as an engine allocation, 8: the memory manager's own report; 1 or -1: the child crashed";
}
