/*
 * Stores a fixture shader together with LZ4-packed program slices, reads it back and compares the
 * result with the source. PassSummary flattens a few fields of the parsed form into one string and
 * ProgramText pulls out a compiled program's text, so a whole read is judged by comparing strings.
 * The first test sends a good record through direct and type-tree reads in both byte orders; the
 * second feeds in spoiled slices and shortened records. A spoiled slice must cost the shader its
 * program data but not its parsed form.
 */
#include "Runtime/shaders/ShaderAsset.h"

#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/tests/ShaderTestSupport.h"
#include "tools/quarn-fixture/ShaderFixture.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A shader outside the object system's loading (created, never stored).
struct ShaderForTest
{
    Shader shader{kMemShader, CreationMode::Default};
};

// The GLSL text of compiled program `index` of a shader's program data.
std::string ProgramText(const Shader& shader, uint32_t index)
{
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!shader.GetProgramBinary(index, data, length))
        return "<none>";
    int32_t codeOffset = 0;
    // The sub-program is a new object that belongs to the caller, so its code is copied into the
    // string before QuarnDelete frees it. An absent program and an unreadable one give different
    // texts, which tells them apart in a failed comparison.
    SerializedSubProgram* sub = CreateSubProgramFromBlob(data, data + length, &codeOffset);
    if (sub == nullptr)
        return "<unreadable>";
    std::string text(sub->m_ProgramCode.begin(), sub->m_ProgramCode.end());
    QuarnDelete(sub, kMemShader);
    return text;
}

// Joins values from different depths of the form, so a read that loses its place in the stream is
// likely to change at least one of them. The first pass must have a fragment sub-program with a
// vector parameter, as the fixture's has.
std::string PassSummary(const Shader& shader)
{
    const SerializedShader* form = shader.GetParsedForm();
    if (form == nullptr || form->m_SubShaders.empty() || form->m_SubShaders[0].m_Passes.empty())
        return "<no pass>";
    const SerializedPass& pass = form->m_SubShaders[0].m_Passes[0];
    const SerializedShaderState& s = pass.m_State;
    return std::string(form->m_Name.c_str()) + " " + s.m_Name.c_str() + " zclip" + std::to_string(s.zClip.val) + " comp" +
        std::to_string(s.stencilOpBack.comp.val) + " masks" + std::to_string(s.stencilReadMask.val) + "/" + std::to_string(s.stencilWriteMask.val) +
        " " + pass.m_Programs[kPassProgramFragment].m_SubPrograms[0].m_VectorParams[0].m_Name.c_str();
}
} // namespace

TEST(ShaderAssetTest, EveryBackEndKeepsOneSliceAndWritesNone)
{
    ShaderForTest source;
    FillFixtureShader(source.shader);
    const ShaderPackedPrograms packed = PackFixtureSlices(FixtureShaderSlices());
    const std::vector<uint8_t> direct = StoreShaderWithSlices(source.shader, packed, false);
    const std::vector<uint8_t> swapped = StoreShaderWithSlices(source.shader, packed, true);
    const TypeTree tree = GenerateTree(source.shader, "Shader");
    const std::string expected = PassSummary(source.shader);
    ShaderLogCapture log;
    for (int backEnd = 0; backEnd < 4; ++backEnd)
    {
        ShaderForTest read;
        // Starts as true, so the EXPECT_FALSE below also proves that the reader set the flag.
        bool outOfBounds = true;
        if (backEnd == 0)
            ReadDirect(read.shader, direct, 0, false, &outOfBounds);
        else if (backEnd == 1)
            ReadDirect(read.shader, swapped, 0, true, &outOfBounds);
        else if (backEnd == 2)
            ReadThroughTree(read.shader, "Shader", tree, direct, 0, &outOfBounds);
        else
            ReadThroughTree(read.shader, "Shader", tree, swapped, kSwapEndianess, &outOfBounds);
        EXPECT_FALSE(outOfBounds) << backEnd;
        EXPECT_EQ(expected, PassSummary(read.shader)) << backEnd;
        // The null device keeps slice 0 (platform 15), silently.
        EXPECT_EQ(FixtureShaderSlices()[0].programs[1], ProgramText(read.shader, 1)) << backEnd;
        EXPECT_EQ("<none>", ProgramText(read.shader, 2)) << backEnd;

        // Written again: five empty packed arrays, so read back without program data.
        const std::vector<uint8_t> rewritten = WriteDirect(read.shader);
        ShaderForTest again;
        ReadDirect(again.shader, rewritten);
        EXPECT_TRUE(again.shader.GetProgramData().empty()) << backEnd;
        EXPECT_EQ(expected, PassSummary(again.shader)) << backEnd;
        // Byte equality shows that writing is stable: once the program data is gone, another read
        // and write change nothing.
        EXPECT_EQ(rewritten, WriteDirect(again.shader)) << backEnd;
    }
    EXPECT_TRUE(log.Messages().empty());
}

TEST(ShaderAssetTest, BadInputKeepsNoProgramData)
{
    ShaderForTest source;
    FillFixtureShader(source.shader);
    const ShaderPackedPrograms good = PackFixtureSlices(FixtureShaderSlices());
    // Each case spoils a fresh copy, so the good arrays stay whole for the next case and for the
    // cut records at the end.
    auto copy = [&]() {
        ShaderPackedPrograms packed;
        packed.platforms = good.platforms;
        packed.offsets = good.offsets;
        packed.compressedLengths = good.compressedLengths;
        packed.decompressedLengths = good.decompressedLengths;
        packed.compressedBlob = good.compressedBlob;
        return packed;
    };
    struct Case
    {
        const char* what;
        void (*spoil)(ShaderPackedPrograms&);
    };
    // Each entry breaks one rule. Adding 16 to the decompressed length, for example, leaves a
    // valid LZ4 stream that yields 16 bytes fewer than the record states.
    const Case cases[] = {
        {"slice past the blob", [](ShaderPackedPrograms& p) { p.compressedLengths[0] = uint32_t(p.compressedBlob.size()) + 1; }},
        {"offset at the blob's end", [](ShaderPackedPrograms& p) { p.offsets[0] = uint32_t(p.compressedBlob.size()); }},
        {"decodes shorter than stated", [](ShaderPackedPrograms& p) { p.decompressedLengths[0] += 16; }},
        {"arrays disagree", [](ShaderPackedPrograms& p) { p.offsets.resize_uninitialized(1); p.offsets.push_back(0); p.offsets.push_back(0); }},
        {"table past the data", [](ShaderPackedPrograms& p) {
             // A slice whose table claims 1000 entries.
             std::vector<uint8_t> data = MakeFixtureProgramData({"x"});
             const uint32_t count = 1000;
             std::memcpy(data.data(), &count, 4);
             std::vector<char> compressed(size_t(LZ4_compressBound(int(data.size()))));
             const int length = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), compressed.data(), int(data.size()), int(compressed.size()));
             // The offset is taken before the bytes are appended, so it names the old end of the
             // blob, where the new slice begins. Offset, lengths and compression all agree here,
             // which leaves the table's own entry count as the thing to be refused.
             p.offsets[0] = uint32_t(p.compressedBlob.size());
             p.compressedLengths[0] = uint32_t(length);
             p.decompressedLengths[0] = uint32_t(data.size());
             for (int i = 0; i < length; ++i)
                 p.compressedBlob.push_back(uint8_t(compressed[size_t(i)]));
         }},
    };
    for (const Case& c : cases)
    {
        ShaderPackedPrograms packed = copy();
        c.spoil(packed);
        const std::vector<uint8_t> bytes = StoreShaderWithSlices(source.shader, packed, false);
        ShaderForTest read;
        ReadDirect(read.shader, bytes);
        EXPECT_TRUE(read.shader.GetProgramData().empty()) << c.what;
        EXPECT_EQ("<none>", ProgramText(read.shader, 0)) << c.what;
        // The form is compared too, because a bad slice must not spoil the rest of the shader.
        EXPECT_EQ(PassSummary(source.shader), PassSummary(read.shader)) << c.what;
    }

    // A record cut anywhere reads out of bounds and keeps no program data.
    const std::vector<uint8_t> bytes = StoreShaderWithSlices(source.shader, good, false);
    for (size_t cut : {size_t(2), bytes.size() / 3, bytes.size() - good.compressedBlob.size() / 2 - 40, bytes.size() - 41})
    {
        std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + long(cut));
        ShaderForTest read;
        // Starts as false, the opposite of the test above, so a true value can only come from the
        // reader.
        bool outOfBounds = false;
        ReadDirect(read.shader, shorter, 0, false, &outOfBounds);
        EXPECT_TRUE(outOfBounds) << cut;
        EXPECT_TRUE(read.shader.GetProgramData().empty()) << cut;
    }
}
