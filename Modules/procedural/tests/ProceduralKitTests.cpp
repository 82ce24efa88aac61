// The procedural kit: the package format, the linker's renumbering, selection and
// formatted outputs, and the engine's generators, callbacks and hand-over of pixels.
#include "Modules/procedural/kit/SubstanceKit.h"
#include "Modules/procedural/kit/SubstancePackage.h"
#include "Runtime/textures/TextureDecompression.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Builds small procedural packages in memory, links them, computes their outputs through the
// engine and checks the pixels, sizes and error codes that come back. A graph is written to bytes
// and pushed into the linker, Open links what was pushed and starts an engine handle on the
// result, and ComputeOne selects, computes and grabs one output. Pushes, formatted outputs,
// selections and fixed values therefore have to come before Open, and engine inputs after it. The
// callbacks are plain functions that report through globals, which SetUp resets for each test.
SubstancePackageInput Input(uint32_t uid, const char* name, uint32_t type, uint32_t w0 = 0, uint32_t w1 = 0)
{
    SubstancePackageInput input;
    input.uid = uid;
    input.name = name;
    input.internalType = type;
    input.defaultValue[0] = w0;
    input.defaultValue[1] = w1;
    return input;
}

// One graph: "$outputsize" (int2, 2 x 2 log2 = 4 x 4 pixels), "cells" (int), "tint"
// (float4) and "$randomseed" (int); a checker driven by "cells", a solid driven by
// "tint" and a noise output.
SubstancePackageGraph SampleGraph()
{
    // Inputs and outputs refer to each other by UID, while tests also rely on their order here:
    // "cells" is input 1 and the checker output 0 in the callbacks' records.
    SubstancePackageGraph graph;
    graph.inputs.push_back(Input(1, "$outputsize", 8, 2, 2));
    graph.inputs.push_back(Input(2, "cells", 4, 2));
    // Only the first two words are given, red 1.0 and green 0.0. The formatted output test reads
    // that red of 1.0 back.
    graph.inputs.push_back(Input(3, "tint", 3, SubstanceFloatWord(1.0f), SubstanceFloatWord(0.0f)));
    graph.inputs.push_back(Input(4, "$randomseed", 4, 7));
    SubstancePackageOutput checker;
    checker.uid = 10;
    checker.generator = kSubstanceGenerateChecker;
    // The link is a UID, so the linker has to rename it together with the input when "cells" is
    // renumbered.
    checker.parameterInputUID = 2;
    // The lowest byte is red and the highest alpha, so 0xFF0000FF gives the bytes 255, 0, 0, 255
    // and pixel checks find red at offset 0 and blue at offset 2.
    checker.colour0 = 0xFF0000FF; // opaque red
    checker.colour1 = 0xFFFF0000; // opaque blue
    SubstancePackageOutput solid;
    solid.uid = 11;
    solid.generator = kSubstanceGenerateSolid;
    solid.parameterInputUID = 3;
    SubstancePackageOutput noise;
    noise.uid = 12;
    noise.generator = kSubstanceGenerateNoise;
    noise.cells = 2;
    graph.outputs = {checker, solid, noise};
    return graph;
}

// One renumbering reported by the linker; kind is 1 for an input and 0 for an output.
struct Collision
{
    uint32_t kind, oldUID, newUID;
};
// Grows in the order of the linker's calls, which lets a test tell by position which input or
// output was renumbered.
std::vector<Collision> g_Collisions;
void OnCollision(void*, uint32_t kind, uint32_t oldUID, uint32_t newUID) { g_Collisions.push_back({kind, oldUID, newUID}); }

std::vector<uint32_t> g_Completed;
int g_Allocations = 0;
size_t g_MoreMemory = 0;
void OnCompleted(SubstanceHandle*, uint32_t index, size_t) { g_Completed.push_back(index); }
// Counts each engine allocation. The alignment must not be zero, as the size is divided by it.
void* OnMalloc(size_t bytes, size_t alignment)
{
    ++g_Allocations;
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
    // bytes at alignment 16 become 112. Memory from here can be given back with std::free, which
    // OnFree and the tests rely on.
    return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}
void OnFree(void* pointer) { std::free(pointer); }
// Keeps the last amount asked for; 0 means that the engine did not ask since the last reset.
void OnMoreMemory(SubstanceHandle*, size_t budget, size_t) { g_MoreMemory = budget; }

// Four pixels of three bytes each. The array's address also serves as the token given to SetInput,
// and its static lifetime keeps the pixels valid after the callback returns.
uint8_t g_HostImage[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
// Answers the engine's request for an image. The token has to be the pointer that the test passed
// to SetInput, which shows that it travels through the engine unchanged.
void OnInputImage(SubstanceHandle*, size_t, uint32_t, void* token, SubstanceTextureInput* image)
{
    EXPECT_EQ(token, g_HostImage);
    image->buffer = g_HostImage;
    image->width = 2;
    image->height = 2;
    image->pixelFormat = 8; // RGB8
}

// Links the given packages (all outputs) and opens an engine handle on the result.
class ProceduralKit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Collisions.clear();
        g_Completed.clear();
        g_Allocations = 0;
        g_MoreMemory = 0;
        ASSERT_EQ(SubstanceLinker::CreateContext(&m_LinkerContext, 0x10001, 19), 0u);
        // Callbacks are chosen by number and passed as void*, so the compiler cannot catch a
        // function whose signature does not fit its slot.
        ASSERT_EQ(SubstanceLinker::SetCallback(m_LinkerContext, 4, reinterpret_cast<void*>(&OnCollision)), 0u);
        ASSERT_EQ(SubstanceLinker::CreateHandle(&m_Linker, m_LinkerContext), 0u);
        ASSERT_EQ(SubstanceEngine::CreateContext(&m_Context, this, 0x10005, 0), 0u);
        SubstanceEngine::SetCallback(m_Context, 2, reinterpret_cast<void*>(&OnCompleted));
        SubstanceEngine::SetCallback(m_Context, 3, reinterpret_cast<void*>(&OnMoreMemory));
        SubstanceEngine::SetCallback(m_Context, 5, reinterpret_cast<void*>(&OnMalloc));
        SubstanceEngine::SetCallback(m_Context, 6, reinterpret_cast<void*>(&OnFree));
        SubstanceEngine::SetCallback(m_Context, 9, reinterpret_cast<void*>(&OnInputImage));
    }
    // Handles go before the contexts they were created from. m_Handle is not reset here or in
    // SetUp, so a test that calls TearDown itself has to run SetUp and Open again before the next
    // TearDown.
    void TearDown() override
    {
        if (m_Handle != nullptr)
            SubstanceEngine::ReleaseHandle(m_Handle);
        SubstanceEngine::ReleaseContext(m_Context);
        SubstanceLinker::ReleaseHandle(m_Linker);
        SubstanceLinker::ReleaseContext(m_LinkerContext);
    }
    // Adds one more package to the same linker; UIDs already taken by an earlier push are
    // renumbered. A failed ASSERT leaves only this helper, not the calling test.
    void Push(const SubstancePackageGraph& graph)
    {
        const std::vector<uint8_t> bytes = WriteSubstancePackage(graph);
        ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(m_Linker, bytes.data(), bytes.size()), 0u);
    }
    // Linking happens once, here, so whatever is set on the linker afterwards does not reach this
    // engine handle.
    void Open()
    {
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        ASSERT_EQ(substanceLinkerHandleLink(m_Linker, &bytes, &size), 0u);
        ASSERT_EQ(substanceHandleInit(&m_Handle, m_Context, bytes, size, 0), 0u);
    }
    // Computes one output and takes its pixels (RGBA8 unless the output says otherwise).
    std::vector<uint8_t> ComputeOne(uint32_t uid, SubstanceTexture* out = nullptr)
    {
        // A selection lasts for one Compute, so it is made anew on each call. Without it Compute
        // would produce nothing to grab.
        EXPECT_EQ(SubstanceEngine::SetOutputs(m_Handle, 2, &uid, 1, 0), 0u);
        EXPECT_EQ(SubstanceEngine::Compute(m_Handle, 0), 0u);
        // Zeroed so that a failed grab leaves a null buffer and the result is an empty vector.
        SubstanceTexture texture{};
        EXPECT_EQ(SubstanceEngine::GrabOutput(m_Handle, 2, uid, 1, &texture), 0u);
        std::vector<uint8_t> pixels;
        if (texture.buffer != nullptr)
        {
            // Format 64 takes 16 bytes a pixel, 80 takes 8 and the rest are read as 4. Only the
            // first level is copied: a 4 x 4 output in format 64 gives 256 bytes even when mip
            // maps follow. Block formats do not fit this sum, so their test grabs its outputs
            // itself.
            const size_t bpp = texture.pixelFormat == 64 ? 16 : texture.pixelFormat == 80 ? 8 : 4;
            const uint8_t* start = static_cast<uint8_t*>(texture.buffer);
            pixels.assign(start, start + size_t(texture.width) * texture.height * bpp);
            // A grabbed buffer belongs to the caller and came from OnMalloc, hence std::free.
            std::free(texture.buffer);
        }
        // The buffer is already freed at this point, so callers may use the size, format and level
        // count but not the pointer.
        if (out != nullptr)
            *out = texture;
        return pixels;
    }
    // SetInput takes a position in the engine's list, not a UID. Fixed inputs are missing from
    // that list and shift the positions, so the UID is searched for until GetInputDesc fails. An
    // unknown UID records a failure and yields 0.
    uint32_t InputIndex(uint32_t uid)
    {
        SubstanceInputDesc desc{};
        for (uint32_t i = 0; SubstanceEngine::GetInputDesc(m_Handle, i, &desc) == 0; ++i)
            if (desc.inputId == uid)
                return i;
        ADD_FAILURE() << "no input " << uid;
        return 0;
    }

    SubstanceLinkerContext* m_LinkerContext = nullptr;
    SubstanceLinkerHandle* m_Linker = nullptr;
    SubstanceContext* m_Context = nullptr;
    SubstanceHandle* m_Handle = nullptr;
};
} // namespace

// Each damaged copy differs from a package known to read well in one respect, so a refusal can be
// put down to that change alone.
TEST(ProceduralPackage, WrittenGraphReadsBackAndDamagedBytesAreRefused)
{
    const std::vector<uint8_t> bytes = WriteSubstancePackage(SampleGraph());
    SubstancePackageGraph read;
    ASSERT_TRUE(ReadSubstancePackage(bytes.data(), bytes.size(), read));
    ASSERT_EQ(read.inputs.size(), 4u);
    EXPECT_EQ(read.inputs[2].name, "tint");
    EXPECT_EQ(read.outputs[0].parameterInputUID, 2u);
    EXPECT_EQ(read.outputs[0].colour1, 0xFFFF0000u);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The length has to match exactly: a missing byte and a spare one at the end are both refused.
    std::vector<uint8_t> shortBy1(bytes.begin(), bytes.end() - 1);
    std::vector<uint8_t> longBy1 = bytes;
    longBy1.push_back(0);
    std::vector<uint8_t> badMagic = bytes;
    // Flipping all bits guarantees a different byte whatever the magic is.
    badMagic[0] ^= 0xFF;
    std::vector<uint8_t> badGenerator = bytes;
    badGenerator[bytes.size() - 92 + 4] = 99; // the last output (92 bytes) has its generator at 4
    std::vector<uint8_t> hugeCount = bytes;
    // Both bytes at 0xFF make a count far larger than the rest of the package can hold, which must
    // be refused rather than read past the end.
    hugeCount[8] = 0xFF;
    hugeCount[9] = 0xFF;
    const Case cases[] = {{"one byte short", shortBy1}, {"one byte long", longBy1}, {"wrong magic", badMagic}, {"unknown generator", badGenerator}, {"count past the bytes", hugeCount}, {"empty", {}}};
    for (const Case& c : cases)
        EXPECT_FALSE(ReadSubstancePackage(c.bytes.data(), c.bytes.size(), read)) << c.what;
}

TEST_F(ProceduralKit, PushingOnePackageTwiceRenumbersTheSecondCopyThroughTheCollisionCallback)
{
    Push(SampleGraph());
    EXPECT_TRUE(g_Collisions.empty());
    Push(SampleGraph());
    // Every input (kind 1) and output (kind 0) of the second copy collides, in package order.
    ASSERT_EQ(g_Collisions.size(), 7u);
    // The four inputs are records 0 to 3 and the three outputs records 4 to 6, so record 1 is
    // "cells" and record 4 the checker.
    EXPECT_EQ(g_Collisions[0].kind, 1u);
    EXPECT_EQ(g_Collisions[0].oldUID, 1u);
    EXPECT_EQ(g_Collisions[4].kind, 0u);
    EXPECT_EQ(g_Collisions[4].oldUID, 10u);
    std::vector<uint32_t> given;
    for (const Collision& c : g_Collisions)
    {
        EXPECT_NE(c.newUID, c.oldUID);
        given.push_back(c.newUID);
    }
    // Sorting puts equal UIDs side by side, so finding no equal neighbours proves all seven
    // distinct.
    std::sort(given.begin(), given.end());
    EXPECT_EQ(std::adjacent_find(given.begin(), given.end()), given.end()) << "two new UIDs are equal";

    // The second checker follows its own, renumbered "cells" input.
    Open();
    const uint32_t secondChecker = g_Collisions[4].newUID;
    const uint32_t secondCells = g_Collisions[1].newUID;
    const int32_t one[4] = {1, 0, 0, 0};
    // If the second checker still followed the first "cells" with its 2 squares, pixel 2 would be
    // blue and its red byte 0, and the loop below would fail.
    ASSERT_EQ(SubstanceEngine::SetInput(m_Handle, 0, InputIndex(secondCells), 4, one, 0), 0u);
    const std::vector<uint8_t> pixels = ComputeOne(secondChecker);
    ASSERT_EQ(pixels.size(), 4u * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_EQ(pixels[i], 255) << "one square a side is all colour 0, pixel " << i / 4;
    // Byte 3 * 4 + 2 = 14 is the blue of pixel 3. Two squares over 4 pixels are 2 pixels wide
    // each, so pixels 2 and 3 of the first row are blue.
    EXPECT_EQ(ComputeOne(10)[3 * 4 + 2], 255) << "the first checker keeps two squares: pixel 3 is blue";
}

TEST_F(ProceduralKit, CheckerFollowsItsInputAndCallbacksFireDuringCompute)
{
    Push(SampleGraph());
    Open();
    SubstanceTexture texture{};
    std::vector<uint8_t> pixels = ComputeOne(10, &texture);
    EXPECT_EQ(texture.width, 4);
    EXPECT_EQ(texture.height, 4);
    EXPECT_EQ(texture.mipmapCount, 1);
    // Exactly one compute has run, for one output, so the count shows that outputs that were not
    // selected took no memory through the callback.
    EXPECT_EQ(g_Allocations, 1);
    EXPECT_EQ(g_Completed, std::vector<uint32_t>{0});
    // Two squares a side: pixels (0,0) red, (2,0) blue, (2,2) red.
    EXPECT_EQ(pixels[0], 255);
    // Byte 10 is the blue of pixel 2, and byte 40 on the next line the red of pixel 10, which is
    // (2, 2).
    EXPECT_EQ(pixels[2 * 4 + 2], 255);
    EXPECT_EQ(pixels[(2 * 4 + 2) * 4], 255);

    const int32_t four[4] = {4, 0, 0, 0};
    ASSERT_EQ(SubstanceEngine::SetInput(m_Handle, 0, InputIndex(2), 4, four, 0), 0u);
    pixels = ComputeOne(10);
    EXPECT_EQ(pixels[1 * 4 + 2], 255) << "four squares a side: pixel 1 is blue";

    // A hint stores nothing; a grab of an output not computed again fails.
    const int32_t one[4] = {1, 0, 0, 0};
    // Had the value 1 been stored, the whole image would be red and the blue byte of pixel 1 would
    // be 0.
    ASSERT_EQ(SubstanceEngine::SetInput(m_Handle, 0x800, InputIndex(2), 4, one, 0), 0u);
    EXPECT_EQ(ComputeOne(10)[1 * 4 + 2], 255);
    // ComputeOne has already taken this result, and a grab hands it over only once.
    SubstanceTexture again{};
    EXPECT_NE(SubstanceEngine::GrabOutput(m_Handle, 2, 10, 1, &again), 0u);
    // Nothing selected: compute only applies resources and fires nothing.
    g_Completed.clear();
    EXPECT_EQ(SubstanceEngine::Compute(m_Handle, 0), 0u);
    EXPECT_TRUE(g_Completed.empty());
}

TEST_F(ProceduralKit, NoiseIsDeterministicPerSeedAndTheBudgetAsksForMoreMemory)
{
    Push(SampleGraph());
    Open();
    const std::vector<uint8_t> first = ComputeOne(12);
    EXPECT_EQ(ComputeOne(12), first);
    // The package default is 7, so 8 is a different seed.
    const int32_t seed[4] = {8, 0, 0, 0};
    ASSERT_EQ(SubstanceEngine::SetInput(m_Handle, 0, InputIndex(4), 4, seed, 0), 0u);
    EXPECT_NE(ComputeOne(12), first);

    SubstanceHardwareResources resources{};
    // One byte is below any real need, which forces the callback and reveals the amount the engine
    // wants.
    resources.memoryBudget = 1;
    ASSERT_EQ(SubstanceEngine::SetResources(m_Handle, 0, &resources, 0, 0), 0u);
    SubstanceTexture texture{};
    ComputeOne(12, &texture);
    // Kept in a local because the loop below resets the global. The bound that follows is 16 bytes
    // of floats and 4 of RGBA8 for each pixel, 320 bytes at 4 x 4.
    const size_t need = g_MoreMemory;
    // At least its float plane and its own pixels.
    EXPECT_GE(need, size_t(texture.width) * texture.height * 20);
    // The engine asks only when a limit is set and below what it needs.
    struct Case
    {
        uint64_t budget;
        size_t asked;
    };
    // A budget equal to the need is enough, one byte less asks for the full need, and 0 means no
    // limit rather than no memory.
    for (const Case c : {Case{need, 0}, Case{need - 1, need}, Case{0, 0}, Case{need + 1, 0}})
    {
        g_MoreMemory = 0;
        resources.memoryBudget = c.budget;
        ASSERT_EQ(SubstanceEngine::SetResources(m_Handle, 0, &resources, 0, 0), 0u);
        ComputeOne(12);
        EXPECT_EQ(g_MoreMemory, c.asked) << "budget " << c.budget << " of " << need;
    }
}

TEST_F(ProceduralKit, FormattedOutputSwizzlesLevelsAndMipmaps)
{
    Push(SampleGraph());
    // Red from the solid's red, green the solid's red inverted by levels, blue and
    // alpha from the checker's alpha; RGBA float with mip maps.
    SubstanceChannelDescriptor descriptor{};
    // Each channel names a source output by UID, a channel of it and a range. The reversed range
    // on the next line turns the solid's red of 1.0 into 0.0.
    descriptor.channels[0] = {11, 0, 0.0f, 1.0f};
    descriptor.channels[1] = {11, 0, 1.0f, 0.0f};
    descriptor.channels[2] = {10, 3, 0.0f, 1.0f};
    descriptor.channels[3] = {10, 3, 0.0f, 1.0f};
    descriptor.levelsEnabled = 1;
    uint32_t uid = 0;
    ASSERT_EQ(SubstanceLinker::AddFormattedOutput(m_Linker, &uid, 64, 1, 2, &descriptor), 0u);
    uint32_t unknown = 0;
    EXPECT_NE(SubstanceLinker::AddFormattedOutput(m_Linker, &unknown, 5, 1, 2, &descriptor), 0u) << "a code the engine cannot produce";
    // The first output has already been added and keeps source 11, as texel[0] confirms below;
    // only the next call sees the unknown UID.
    descriptor.channels[0].sourceUID = 999;
    uint32_t refused = 0;
    EXPECT_NE(SubstanceLinker::AddFormattedOutput(m_Linker, &refused, 0, 0, 2, &descriptor), 0u) << "an unknown source";
    // Clears the selection first. Without this step the package's own outputs would stay selected
    // and be listed beside the new one.
    ASSERT_EQ(substanceLinkerHandleSelectOutputs(m_Linker, 2, 0), 0u);
    ASSERT_EQ(substanceLinkerHandleSelectOutputs(m_Linker, 1, uid), 0u);
    EXPECT_NE(substanceLinkerHandleSelectOutputs(m_Linker, 1, 999), 0u);
    Open();

    // Only the selected output is listed; its sources are computed but not listed.
    SubstanceOutputDesc desc{};
    ASSERT_EQ(SubstanceEngine::GetOutputDesc(m_Handle, 0, &desc), 0u);
    EXPECT_EQ(desc.outputId, uid);
    EXPECT_NE(SubstanceEngine::GetOutputDesc(m_Handle, 1, &desc), 0u);

    SubstanceTexture texture{};
    const std::vector<uint8_t> bytes = ComputeOne(uid, &texture);
    EXPECT_EQ(texture.pixelFormat, 64);
    EXPECT_EQ(texture.mipmapCount, 3) << "4 x 4, 2 x 2, 1 x 1";
    // Copied out because the pixels are held as bytes. Both checker colours have alpha 0xFF, so
    // the third value is 1.0 in whichever square the texel lies.
    float texel[4];
    std::memcpy(texel, bytes.data(), sizeof(texel));
    EXPECT_FLOAT_EQ(texel[0], 1.0f);
    EXPECT_FLOAT_EQ(texel[1], 0.0f);
    EXPECT_FLOAT_EQ(texel[2], 1.0f);
}

TEST_F(ProceduralKit, BlockFormattedOutputsDecodeToTheirPlainCopyLevelByLevel)
{
    Push(SampleGraph());
    // Colour from the checker (two colours a block: kept exactly), alpha from the noise.
    SubstanceChannelDescriptor descriptor{};
    for (int c = 0; c < 3; ++c)
        descriptor.channels[c] = {10, c, 0.0f, 1.0f};
    // Noise gives the alpha different values within a block, which a constant alpha would not
    // test.
    descriptor.channels[3] = {12, 0, 0.0f, 1.0f};
    struct Output
    {
        uint32_t code;
        size_t blockBytes;
        uint32_t uid;
    };
    // Code 0 is the uncompressed reference, code 1 has 8-byte DXT1 blocks and code 17 has 16-byte
    // DXT5 blocks. The UIDs are filled in by the loop below.
    Output outputs[] = {{0, 0, 0}, {1, 8, 0}, {17, 16, 0}};
    for (Output& output : outputs)
        ASSERT_EQ(SubstanceLinker::AddFormattedOutput(m_Linker, &output.uid, output.code, 1, 2, &descriptor), 0u) << output.code;
    Open();

    struct Size
    {
        int32_t widthLog2, heightLog2;
    };
    // Sizes are log2: 4 x 4 fills one block exactly, while 8 x 2 is lower than a block and needs
    // padding from the first level on.
    for (const Size size : {Size{2, 2}, Size{3, 1}})
    {
        const int32_t value[4] = {size.widthLog2, size.heightLog2, 0, 0};
        ASSERT_EQ(SubstanceEngine::SetInput(m_Handle, 0, InputIndex(1), 8, value, 0), 0u);
        const uint32_t uids[3] = {outputs[0].uid, outputs[1].uid, outputs[2].uid};
        // All three are computed together, so they share the same inputs and differ only in
        // format.
        ASSERT_EQ(SubstanceEngine::SetOutputs(m_Handle, 2, uids, 3, 0), 0u);
        ASSERT_EQ(SubstanceEngine::Compute(m_Handle, 0), 0u);
        SubstanceTexture grabbed[3]{};
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(SubstanceEngine::GrabOutput(m_Handle, 2, uids[i], 1, &grabbed[i]), 0u);
        const SubstanceTexture& plain = grabbed[0];
        for (int i = 1; i < 3; ++i)
        {
            const Output& output = outputs[i];
            const SubstanceTexture& blocks = grabbed[i];
            SCOPED_TRACE(testing::Message() << "code " << output.code << ", " << plain.width << " x " << plain.height);
            EXPECT_EQ(blocks.pixelFormat, output.code);
            EXPECT_EQ(blocks.width, plain.width);
            ASSERT_EQ(blocks.mipmapCount, plain.mipmapCount);
            const auto* plainLevel = static_cast<const uint8_t*>(plain.buffer);
            const auto* blockLevel = static_cast<const uint8_t*>(blocks.buffer);
            uint32_t w = plain.width, h = plain.height;
            for (uint32_t level = 0; level < plain.mipmapCount; ++level)
            {
                // Partial blocks count as whole ones: 8 x 2 takes 2 across and 1 down, and a 1 x 1
                // level still takes one block.
                const int32_t across = int32_t((w + 3) / 4), down = int32_t((h + 3) / 4);
                std::vector<uint8_t> decoded(size_t(across) * 4 * size_t(down) * 4 * 4);
                if (output.code == 1)
                    DecompressDXT1(across, down, across * 4, blockLevel, decoded.data());
                else
                    DecompressDXT5(across, down, across * 4, blockLevel, decoded.data());
                // DXT5 has eight alphas between two ends, so the nearest is at most half a step
                // away, a fourteenth of the range, plus 1 for rounding. A range of 140 allows a
                // difference of 11. The range of the whole level is at least that of each block in
                // it.
                int32_t alphaLow = 255, alphaHigh = 0;
                for (size_t p = 0; p < size_t(w) * h; ++p)
                {
                    alphaLow = std::min<int32_t>(alphaLow, plainLevel[p * 4 + 3]);
                    alphaHigh = std::max<int32_t>(alphaHigh, plainLevel[p * 4 + 3]);
                }
                // Only real pixels are compared; what the decoder writes into the padding of a
                // block is ignored.
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                    {
                        const uint8_t* want = plainLevel + (size_t(y) * w + x) * 4;
                        // Decoded rows are whole blocks wide while plain rows are w pixels. In a 2
                        // x 2 level pixel (0, 1) is number 4 here but number 2 in the plain copy.
                        const uint8_t* got = decoded.data() + (size_t(y) * size_t(across) * 4 + x) * 4;
                        // The full level holds the checker's two pure colours, kept exactly;
                        // smaller levels average them, within the colours' 5 and 6 bits.
                        for (int c = 0; c < 3; ++c)
                            EXPECT_LE(std::abs(int32_t(got[c]) - int32_t(want[c])), level == 0 ? 0 : 8)
                                << "level " << level << " (" << x << ", " << y << ") channel " << c;
                        if (output.code == 1)
                            EXPECT_EQ(got[3], 255) << "opaque blocks";
                        else
                            EXPECT_LE(std::abs(int32_t(got[3]) - int32_t(want[3])), (alphaHigh - alphaLow) / 14 + 1) << "level " << level;
                    }
                // Levels follow each other without gaps, largest first. For 8 x 2 the plain copy
                // moves on by 64 bytes and the DXT1 one by 16.
                plainLevel += size_t(w) * h * 4;
                blockLevel += size_t(across) * size_t(down) * output.blockBytes;
                // Each side stops at 1 while the other goes on halving: 8 x 2, 4 x 1, 2 x 1, 1 x
                // 1.
                w = std::max(1u, w / 2);
                h = std::max(1u, h / 2);
            }
        }
        for (const SubstanceTexture& texture : grabbed)
            std::free(texture.buffer);
    }
}

TEST_F(ProceduralKit, ImageInputIsAskedForThroughItsCallbackAndFixedInputsAreNotListed)
{
    SubstancePackageGraph graph = SampleGraph();
    graph.inputs.push_back(Input(5, "picture", 5));
    SubstancePackageOutput image;
    image.uid = 13;
    image.generator = kSubstanceGenerateImage;
    image.parameterInputUID = 5;
    graph.outputs.push_back(image);
    Push(graph);
    const int32_t size[4] = {1, 1, 0, 0}; // 2 x 2
    // Fixing has to precede Open. The value still takes effect, which the 2 x 2 result shows, but
    // the engine no longer offers the input.
    ASSERT_EQ(SubstanceLinker::FixInputValue(m_Linker, 1, size), 0u);
    EXPECT_NE(SubstanceLinker::FixInputValue(m_Linker, 77, size), 0u);
    Open();
    SubstanceInputDesc desc{};
    ASSERT_EQ(SubstanceEngine::GetInputDesc(m_Handle, 0, &desc), 0u);
    EXPECT_EQ(desc.inputId, 2u) << "the fixed \"$outputsize\" is not listed";

    // No pixels are given here, only the token; OnInputImage supplies the image when the engine
    // asks for it.
    ASSERT_EQ(SubstanceEngine::SetInput(m_Handle, 0, InputIndex(5), 5, g_HostImage, 0), 0u);
    const std::vector<uint8_t> pixels = ComputeOne(13);
    ASSERT_EQ(pixels.size(), 2u * 2 * 4);
    // The image and the output are both 2 x 2, so each RGB triple appears once, in order, with an
    // opaque alpha added.
    const std::vector<uint8_t> expected = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    EXPECT_EQ(pixels, expected);
}

// A float seed or size beyond the integers saturates (NaN reads 0): the noise of seed
// 3e9 is that of the largest integer seed, and sizes far below 0 are one pixel.
TEST_F(ProceduralKit, FloatSeedsAndSizesBeyondTheIntegersSaturate)
{
    // Builds a graph with a single noise output whose size is always float words, while the seed's
    // type varies so that a float seed can be set against the integer it should become.
    auto noiseWith = [](uint32_t seedType, uint32_t seedWord, uint32_t sizeWord) {
        SubstancePackageGraph graph;
        graph.inputs.push_back(Input(1, "$outputsize", 1, sizeWord, sizeWord));
        graph.inputs.push_back(Input(4, "$randomseed", seedType, seedWord));
        SubstancePackageOutput noise;
        noise.uid = 12;
        noise.generator = kSubstanceGenerateNoise;
        noise.cells = 2;
        graph.outputs = {noise};
        return graph;
    };
    struct Case
    {
        const char* what;
        SubstancePackageGraph graph;
        SubstancePackageGraph same;
        uint16_t side;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each graph is paired with one holding the value it should saturate to: 3e9 with the largest
    // 32-bit integer, -3e9 with the smallest (0x80000000) and NaN with 0. Size 2.0 gives 4 pixels
    // a side and size 0 gives one.
    const Case cases[] = {
        {"seed 3e9", noiseWith(0, SubstanceFloatWord(3e9f), SubstanceFloatWord(2.0f)), noiseWith(4, 2147483647u, SubstanceFloatWord(2.0f)), 4},
        {"seed -3e9", noiseWith(0, SubstanceFloatWord(-3e9f), SubstanceFloatWord(2.0f)), noiseWith(4, 0x80000000u, SubstanceFloatWord(2.0f)), 4},
        {"seed NaN, size -1e30", noiseWith(0, SubstanceFloatWord(nan), SubstanceFloatWord(-1e30f)), noiseWith(4, 0, SubstanceFloatWord(0.0f)), 1},
        {"size NaN", noiseWith(4, 5, SubstanceFloatWord(nan)), noiseWith(4, 5, SubstanceFloatWord(0.0f)), 1},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> pixels[2];
        const SubstancePackageGraph* graphs[2] = {&c.graph, &c.same};
        for (int k = 0; k < 2; ++k)
        {
            // The framework has already run SetUp, so that state is released first, and the last
            // SetUp is matched by the framework's own TearDown. A fresh linker is needed because a
            // second push into the same one would renumber output 12.
            TearDown();
            SetUp();
            Push(*graphs[k]);
            Open();
            SubstanceTexture texture{};
            pixels[k] = ComputeOne(12, &texture);
            EXPECT_EQ(texture.width, c.side) << c.what;
        }
        EXPECT_EQ(pixels[0], pixels[1]) << c.what;
    }
}
