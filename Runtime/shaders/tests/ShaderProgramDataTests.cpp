/*
 * Checks how a packed shader blob, holding one LZ4 slice for each platform, is turned back into
 * individual program binaries. The helpers build a table of programs, compress it and append it to
 * the parallel arrays; the tests then pick a slice, decode it and read programs out by index. The
 * remaining tests damage one value at a time and expect decoding to fail with an empty output,
 * whether the fault lies in the slice's description or in the table inside it.
 */
#include "Runtime/shaders/ShaderProgramData.h"

#include "Runtime/shaders/tests/ShaderTestSupport.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Program data holding the given compiled programs behind its table.
std::vector<uint8_t> ProgramData(const std::vector<std::string>& programs)
{
    // The layout is a 4-byte count, then an offset and a length of 4 bytes each per program, then
    // the programs' bytes. For "vertex" and "fragment" the header takes 4 + 8 * 2 = 20 bytes, so
    // they start at 20 and 26 and the data ends at 34.
    std::vector<uint8_t> data(4 + 8 * programs.size());
    const uint32_t count = uint32_t(programs.size());
    memcpy(data.data(), &count, 4);
    for (size_t i = 0; i < programs.size(); ++i)
    {
        // Offsets count from the start of the data, header included, and must be taken before the
        // program is appended.
        const uint32_t offset = uint32_t(data.size());
        const uint32_t length = uint32_t(programs[i].size());
        memcpy(data.data() + 4 + 8 * i, &offset, 4);
        memcpy(data.data() + 8 + 8 * i, &length, 4);
        data.insert(data.end(), programs[i].begin(), programs[i].end());
    }
    return data;
}

// Appends one LZ4 slice for a platform.
void AddSlice(ShaderPackedPrograms& packed, uint32_t platform, const std::vector<uint8_t>& data)
{
    // LZ4_compressBound gives the worst case, so compression cannot run out of room even when the
    // input does not shrink.
    std::vector<char> compressed(size_t(LZ4_compressBound(int(data.size()))));
    const int length = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), compressed.data(), int(data.size()),
        int(compressed.size()));
    packed.platforms.push_back(platform);
    // The slice starts where the blob ends now, so this has to be recorded before the bytes are
    // added below.
    packed.offsets.push_back(uint32_t(packed.compressedBlob.size()));
    packed.compressedLengths.push_back(uint32_t(length));
    packed.decompressedLengths.push_back(uint32_t(data.size()));
    for (int i = 0; i < length; ++i)
        packed.compressedBlob.push_back(uint8_t(compressed[size_t(i)]));
}

std::string Binary(const dynamic_array<uint8_t>& data, uint32_t index)
{
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!GetShaderProgramBinary(data, index, bytes, length))
        return "<none>";
    return std::string(reinterpret_cast<const char*>(bytes), length);
}
} // namespace

TEST(ShaderProgramDataTest, TheDevicesPlatformPicksItsSlice)
{
    ShaderPackedPrograms packed;
    AddSlice(packed, 15, ProgramData({"gl-core vertex", "gl-core fragment"}));
    AddSlice(packed, 18, ProgramData({"vulkan vertex", "vulkan fragment"}));
    ShaderLogCapture log;
    EXPECT_EQ(0u, FindPlatformIndexForRenderer(packed.platforms, 4));
    EXPECT_EQ(0u, FindPlatformIndexForRenderer(packed.platforms, 17));
    EXPECT_EQ(1u, FindPlatformIndexForRenderer(packed.platforms, 21));
    // No message so far means that the one expected below can only come from the next call.
    EXPECT_TRUE(log.Messages().empty());
    // Platform 9 is not in the blob, so the first slice is used instead. The index 0 looks like an
    // ordinary match; only the logged message tells them apart.
    EXPECT_EQ(0u, FindPlatformIndexForRenderer(packed.platforms, 11));
    EXPECT_TRUE(log.Has("Desired shader compiler platform 9 is not available in shader blob"));
    EXPECT_EQ(21, GetShaderCompilerPlatform(25));
    EXPECT_EQ(21, GetShaderCompilerPlatform(99));
    EXPECT_EQ(1, GetShaderCompilerPlatform(24));

    dynamic_array<uint8_t> data(kMemTempAlloc);
    ASSERT_TRUE(DecodeShaderProgramData(packed, 1, data));
    EXPECT_EQ("vulkan fragment", Binary(data, 1));
    // The slice holds two programs, so index 2 is the first one past the end.
    EXPECT_EQ("<none>", Binary(data, 2));
    ASSERT_TRUE(DecodeShaderProgramData(packed, 0, data));
    EXPECT_EQ("gl-core vertex", Binary(data, 0));

    dynamic_array<uint8_t> empty(kMemTempAlloc);
    EXPECT_EQ("<none>", Binary(empty, 0));
    ShaderPackedPrograms none;
    // With no slices at all, decoding succeeds and yields nothing, even though index 0 is past the
    // arrays. Once there are slices, such an index is an error, as the next test shows.
    EXPECT_TRUE(DecodeShaderProgramData(none, 0, empty));
    EXPECT_TRUE(empty.empty());
}

TEST(ShaderProgramDataTest, SlicesThatLieAreDroppedWhole)
{
    ShaderPackedPrograms valid;
    AddSlice(valid, 15, ProgramData({"vertex", "fragment"}));
    const struct
    {
        const char* what;
        uint32_t slice;
        void (*spoil)(ShaderPackedPrograms&);
    } cases[] = {
        {"arrays of different lengths", 0, [](ShaderPackedPrograms& p) { p.offsets.push_back(0); }},
        {"a slice index past the arrays", 1, [](ShaderPackedPrograms&) {}},
        {"a slice running past the blob", 0, [](ShaderPackedPrograms& p) { p.compressedLengths[0] += 8; }},
        {"an offset at the blob's end", 0, [](ShaderPackedPrograms& p) { p.offsets[0] = uint32_t(p.compressedBlob.size()); }},
        {"a slice decoding shorter than stated", 0, [](ShaderPackedPrograms& p) { p.decompressedLengths[0] += 16; }},
        {"a cut slice", 0, [](ShaderPackedPrograms& p) { p.compressedLengths[0] -= 3; }},
        {"a zero length", 0, [](ShaderPackedPrograms& p) { p.decompressedLengths[0] = 0; }},
    };
    for (const auto& entry : cases)
    {
        // Every case starts from an undamaged copy, so one case's damage cannot make a later one
        // fail.
        ShaderPackedPrograms packed;
        packed.platforms = valid.platforms;
        packed.offsets = valid.offsets;
        packed.compressedLengths = valid.compressedLengths;
        packed.decompressedLengths = valid.decompressedLengths;
        packed.compressedBlob = valid.compressedBlob;
        entry.spoil(packed);
        dynamic_array<uint8_t> data(kMemTempAlloc);
        // A leftover byte shows that a failed decode clears the output instead of merely leaving
        // it alone.
        data.push_back(1);
        EXPECT_FALSE(DecodeShaderProgramData(packed, entry.slice, data)) << entry.what;
        EXPECT_TRUE(data.empty()) << entry.what;
    }

    // Tables that do not fit what was decoded.
    const struct
    {
        const char* what;
        // Counts 4-byte words from the start of the data: word 0 is the program count, words 1 and
        // 2 are the first program's offset and length.
        uint32_t word;
        uint32_t value;
    } tables[] = {{"an entry count past the data", 0, 100}, {"an entry offset past the data", 1, 1000}, {"an entry length past the data", 2, 1000}};
    for (const auto& entry : tables)
    {
        std::vector<uint8_t> bytes = ProgramData({"vertex", "fragment"});
        memcpy(bytes.data() + 4 * entry.word, &entry.value, 4);
        ShaderPackedPrograms packed;
        // The table is damaged before compression, so the slice itself decodes properly and only
        // the check of the table can refuse it.
        AddSlice(packed, 15, bytes);
        dynamic_array<uint8_t> data(kMemTempAlloc);
        EXPECT_FALSE(DecodeShaderProgramData(packed, 0, data)) << entry.what;
        EXPECT_TRUE(data.empty()) << entry.what;
        // Data filled otherwise is still never read outside itself.
        data.assign(bytes.data(), bytes.data() + bytes.size());
        // A count of 100 leaves the second entry intact, so "fragment" is still found at 26 with
        // length 8, inside the 34 bytes. An offset or length of 1000 in the first entry points
        // past them and is refused.
        EXPECT_EQ(entry.word == 0 ? "fragment" : "<none>", Binary(data, 0 + (entry.word == 0 ? 1 : 0))) << entry.what;
    }
}

TEST(ShaderProgramDataTest, AStatedLengthPastWhatTheSliceCanHoldReservesNothing)
{
    // A slice of one long run compresses about as well as LZ4 can: it still decodes.
    ShaderPackedPrograms packed;
    AddSlice(packed, 15, ProgramData({std::string(300000, 'a')}));
    dynamic_array<uint8_t> data(kMemTempAlloc);
    ASSERT_TRUE(DecodeShaderProgramData(packed, 0, data));
    EXPECT_EQ(std::string(300000, 'a'), Binary(data, 0));

    // The same bytes claiming far more than they can decode to are refused before any
    // storage is sized by the claim.
    for (const uint32_t stated : {packed.compressedLengths[0] * 256u + 4096u, 64u << 20, 0xFFFFFFF0u})
    {
        // Only the claim changes; the compressed bytes stay valid. One LZ4 length byte adds at
        // most 255 bytes of output, so even the smallest claim, 256 times the compressed length
        // plus 4096, is beyond what the slice can yield.
        packed.decompressedLengths[0] = stated;
        dynamic_array<uint8_t> refused(kMemTempAlloc);
        EXPECT_FALSE(DecodeShaderProgramData(packed, 0, refused)) << stated;
        EXPECT_TRUE(refused.empty()) << stated;
        // An array can be empty and still keep its storage, so the capacity is checked too: under
        // 1 MiB, it cannot have been sized for the claims of 64 MiB or nearly 4 GiB.
        EXPECT_LT(refused.capacity(), size_t(1) << 20) << stated;
    }
}
