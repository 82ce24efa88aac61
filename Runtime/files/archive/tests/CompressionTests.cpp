/*
 * Checks the factories for compressors and decompressors, an LZ4 round trip, and LZMA decoding in
 * one call and as a stream. Size arguments work both ways: they carry the bytes available or the
 * capacity in, and the bytes consumed or produced out. The tests therefore set them again before
 * each further call. Objects from a factory go back through the matching destroy function.
 */
#include "Runtime/files/archive/Compression.h"

#include "Runtime/files/archive/tests/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace archive_test;

TEST(Compression, FactoriesServeTheKnownTypesAndReportTheOthers)
{
    LogCapture log;
    // Type 0 gives no object and logs nothing, unlike the unsupported types below. The log is
    // counted now, before those add their lines.
    EXPECT_EQ(nullptr, CreateCompressor(0, kMemFile));
    EXPECT_EQ(nullptr, CreateDecompressor(0, kMemFile));
    EXPECT_EQ(0u, log.Count());

    EXPECT_EQ(nullptr, CreateCompressor(1, kMemFile));
    EXPECT_TRUE(log.Contains("Compressing this format (1) is not supported on this platform."));
    EXPECT_EQ(nullptr, CreateDecompressor(-1, kMemFile));
    EXPECT_TRUE(log.Contains("Decompressing this format (-1) is not supported on this platform."));
    EXPECT_EQ(nullptr, CreateDecompressor(4, kMemFile));
    EXPECT_TRUE(log.Contains("Decompressing this format (4) is not supported on this platform."));

    // Type 3 is served by a decompressor that reports 2, so the type asked for and the type
    // reported may differ.
    const struct
    {
        int type;
        int reported;
    } decompressors[] = {{1, 1}, {2, 2}, {3, 2}};
    for (const auto& c : decompressors)
    {
        Decompressor* decompressor = CreateDecompressor(c.type, kMemFile);
        ASSERT_NE(nullptr, decompressor);
        EXPECT_EQ(c.reported, decompressor->GetCompressionType());
        DestroyDecompressor(decompressor, kMemFile);
    }
    Compressor* compressor = CreateCompressor(2, kMemFile);
    ASSERT_NE(nullptr, compressor);
    EXPECT_EQ(2, compressor->GetCompressionType());
    // For 1000 bytes this is 1000 + 3 + 16 = 1019. The next line asks for one byte more than LZ4's
    // largest input and gets 0.
    EXPECT_EQ(1000 + 1000 / 255 + 16, compressor->GetCompressBound(1000));
    EXPECT_EQ(0, compressor->GetCompressBound(0x7E000001));
    void* state = nullptr;
    EXPECT_FALSE(compressor->CreateStreamState(&state, 1));
    DestroyCompressor(compressor, kMemFile);
}

TEST(Compression, Lz4RoundTripsAndFailsIntoASmallCapacity)
{
    Compressor* compressor = CreateCompressor(2, kMemFile);
    // The data is packed with type 2 and unpacked with type 3, which shows that both use the same
    // LZ4 block format.
    Decompressor* decompressor = CreateDecompressor(3, kMemFile);
    const std::string data = MakeData(100000);
    std::string packed(compressor->GetCompressBound(int(data.size())), '\0');
    uint64_t packedSize = packed.size();
    ASSERT_TRUE(compressor->CompressMemory(data.data(), data.size(), packed.data(), &packedSize, 5));
    EXPECT_LT(packedSize, data.size());

    std::string unpacked(data.size(), '\0');
    uint64_t sourceSize = packedSize;
    uint64_t unpackedSize = unpacked.size();
    ASSERT_TRUE(decompressor->DecompressMemory(packed.data(), &sourceSize, unpacked.data(), &unpackedSize));
    EXPECT_EQ(packedSize, sourceSize);
    EXPECT_EQ(data.size(), unpackedSize);
    EXPECT_EQ(data, unpacked);

    // Damaged input and a capacity too small for the output fail.
    std::string damaged = packed.substr(0, packedSize);
    // In LZ4 the first byte now announces a literal run of at least 15, and the 0xFF after it adds
    // 255. That is 270 bytes or more, against a capacity of 10.
    damaged[0] = char(0xFF);
    damaged[1] = char(0xFF);
    sourceSize = damaged.size();
    unpackedSize = 10;
    EXPECT_FALSE(decompressor->DecompressMemory(damaged.data(), &sourceSize, unpacked.data(), &unpackedSize));

    // Incompressible data does not fit a capacity of its own size.
    const std::string noise = MakeNoise(4096);
    std::string out(noise.size(), '\0');
    uint64_t outSize = out.size();
    // LZ4 adds length bytes to data it cannot shrink, so 4096 bytes of noise need more than 4096.
    // On failure the size comes back as 0, not as the old capacity.
    EXPECT_FALSE(compressor->CompressMemory(noise.data(), noise.size(), out.data(), &outSize, 5));
    EXPECT_EQ(0u, outSize);
    DestroyCompressor(compressor, kMemFile);
    DestroyDecompressor(decompressor, kMemFile);
}

TEST(Compression, LzmaDecodesWholeAndAsAStream)
{
    Decompressor* decompressor = CreateDecompressor(1, kMemFile);
    const std::string data = MakeData(300000, 3);
    const std::string packed = LzmaCompress(data);

    std::string whole(data.size(), '\0');
    uint64_t sourceSize = packed.size();
    uint64_t wholeSize = whole.size();
    ASSERT_TRUE(decompressor->DecompressMemory(packed.data(), &sourceSize, whole.data(), &wholeSize));
    EXPECT_EQ(data.size(), wholeSize);
    EXPECT_LE(sourceSize, packed.size());
    // More than the 5 property bytes must have been consumed, or no data was decoded.
    EXPECT_GT(sourceSize, 5u);
    EXPECT_EQ(data, whole);

    // A stream fed in small pieces and read into small windows.
    void* state = nullptr;
    ASSERT_TRUE(decompressor->CreateStreamState(&state));
    std::string streamed;
    size_t in = 0;
    char window[777];
    while (streamed.size() < data.size())
    {
        // Up to 1000 bytes go in and up to 777 come out per round, so the 300000 bytes take at
        // least 387 rounds. The decoder may consume less than it is offered, and the input
        // position moves only by what it took.
        const uint64_t available = std::min<size_t>(1000, packed.size() - in);
        uint64_t consumed = available;
        uint64_t produced = std::min<size_t>(sizeof(window), data.size() - streamed.size());
        // Finish is set only when the rest of the input is on offer and the window reaches the end
        // of the data.
        const bool finish = in + available == packed.size() && streamed.size() + produced == data.size();
        ASSERT_TRUE(decompressor->DecompressStream(state, packed.data() + in, &consumed, window, &produced, finish));
        in += consumed;
        streamed.append(window, produced);
        // A round that neither consumes nor produces would repeat forever, so it ends the test.
        ASSERT_TRUE(consumed > 0 || produced > 0);
    }
    EXPECT_EQ(data, streamed);

    // Resetting the state starts a new stream; a first call with 4 bytes fails.
    ASSERT_TRUE(decompressor->CreateStreamState(&state));
    uint64_t four = 4;
    uint64_t capacity = sizeof(window);
    // The LZMA properties take 5 bytes, so 4 are not enough to start decoding. A null state fails
    // as well, while destroying one is allowed.
    EXPECT_FALSE(decompressor->DecompressStream(state, packed.data(), &four, window, &capacity, false));
    EXPECT_FALSE(decompressor->DecompressStream(nullptr, packed.data(), &four, window, &capacity, false));
    decompressor->DestroyStreamState(state);
    decompressor->DestroyStreamState(nullptr);

    // Damaged bytes fail the one-call decoder.
    std::string damaged = packed;
    damaged[0] = char(0xFF); // properties beyond the valid range
    sourceSize = damaged.size();
    wholeSize = whole.size();
    EXPECT_FALSE(decompressor->DecompressMemory(damaged.data(), &sourceSize, whole.data(), &wholeSize));
    DestroyDecompressor(decompressor, kMemFile);
}
