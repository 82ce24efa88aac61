#include "Runtime/GfxDevice/vulkan/SpirvPatching.h"
#include "Runtime/GfxDevice/vulkan/smolv/Smolv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// Writes small SPIR-V modules word by word.
struct ModuleWriter
{
    std::vector<uint32_t> words;

    explicit ModuleWriter(uint32_t bound) : words{0x07230203u, 0x00010000u, 0u, bound, 0u} {}

    // The position of the instruction written.
    size_t Op(uint32_t opcode, std::initializer_list<uint32_t> operands)
    {
        const size_t at = words.size();
        words.push_back(uint32_t((operands.size() + 1) << 16) | opcode);
        words.insert(words.end(), operands);
        return at;
    }
    void Name(uint32_t id, const std::string& name)
    {
        std::vector<uint32_t> text((name.size() + 4) / 4, 0u);
        memcpy(text.data(), name.data(), name.size());
        words.push_back(uint32_t((text.size() + 2) << 16) | 5u);
        words.push_back(id);
        words.insert(words.end(), text.begin(), text.end());
    }
    dynamic_array<uint32_t> Array() const
    {
        dynamic_array<uint32_t> array;
        array.assign(words.data(), words.data() + words.size());
        return array;
    }
};

std::vector<uint32_t> Words(const dynamic_array<uint32_t>& array)
{
    return std::vector<uint32_t>(array.begin(), array.end());
}

// Two instancing structs (the second name longer), each holding an array of
// element structs of constant length `length`.
struct InstancingModule
{
    ModuleWriter writer{20};
    size_t firstArray = 0;
    size_t secondArray = 0;

    explicit InstancingModule(uint32_t length)
    {
        writer.Name(10, "QuarnInstancingA");
        writer.Name(13, "QuarnInstancingBuffer2");
        writer.Op(21, {1, 32, 0});
        writer.Op(43, {1, 2, length});
        writer.Op(22, {3, 32});
        writer.Op(30, {4, 3});
        firstArray = writer.Op(28, {5, 4, 2});
        writer.Op(30, {10, 5});
        secondArray = writer.Op(28, {11, 4, 2});
        writer.Op(30, {13, 11});
    }
};

TEST(SpirvPatchingTest, InstancingArraysShareOneNewLengthConstant)
{
    InstancingModule module(2);
    dynamic_array<uint32_t> words = module.writer.Array();
    const int value = PatchInstancingArraySize(words);
    const size_t at = module.firstArray;
    ASSERT_EQ(int(at + 3), value);
    EXPECT_EQ(module.writer.words.size() + 4, words.size());
    EXPECT_EQ(21u, words[3]);
    // The constant {int type, id 20, 2} sits before the first array; both point at it.
    EXPECT_EQ(std::vector<uint32_t>({(4u << 16) | 43u, 1, 20, 2}), std::vector<uint32_t>(words.begin() + at, words.begin() + at + 4));
    EXPECT_EQ(20u, words[at + 4 + 3]);
    EXPECT_EQ(20u, words[module.secondArray + 4 + 3]);
}

TEST(SpirvPatchingTest, InstancingPatchRefusesWhatDoesNotMatch)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> words;
    };
    InstancingModule length3(3);
    InstancingModule truncated(2);
    truncated.writer.words.push_back((6u << 16) | 30u);
    truncated.writer.words.push_back(14);
    InstancingModule badId(2);
    badId.writer.Op(30, {25, 4});
    const Case cases[] = {
        {"length 3", length3.writer.words},
        {"instruction past the end", truncated.writer.words},
        {"id above the bound", badId.writer.words},
        {"header only", {0x07230203u, 0x00010000u, 0u, 5u, 0u}},
        {"shorter than a header", {0x07230203u, 1}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        dynamic_array<uint32_t> words;
        words.assign(test.words.data(), test.words.data() + test.words.size());
        EXPECT_EQ(-1, PatchInstancingArraySize(words));
        std::vector<uint32_t> expected = test.words;
        if (expected.size() >= 5)
            ++expected[3];
        EXPECT_EQ(expected, Words(words));
    }
}

// A fragment module with Uniform blocks: optionally a 136-byte block first (set 0,
// binding 1), then an 80-byte block {vec3 at 0, float[4] at 16} (set 1, binding 3)
// read through two access chains of one pointer type, then a function.
struct UniformModule
{
    ModuleWriter writer{50};

    UniformModule(bool largeFirst, bool functionFirst)
    {
        if (largeFirst)
        {
            writer.Op(71, {21, 34, 0});
            writer.Op(71, {21, 33, 1});
        }
        writer.Op(71, {20, 34, 1});
        writer.Op(71, {20, 33, 3});
        writer.Op(72, {8, 0, 35, 0});
        writer.Op(72, {8, 1, 35, 16});
        writer.Op(72, {15, 0, 35, 0});
        writer.Op(72, {15, 1, 35, 128});
        writer.Op(22, {1, 32});
        writer.Op(23, {2, 1, 3});
        writer.Op(23, {16, 1, 2});
        writer.Op(21, {4, 32, 0});
        writer.Op(43, {4, 5, 4});
        writer.Op(43, {4, 17, 8});
        writer.Op(28, {6, 1, 5});
        writer.Op(28, {18, 1, 17});
        writer.Op(30, {8, 2, 6});
        writer.Op(30, {15, 18, 16});
        writer.Op(32, {9, 2, 8});
        writer.Op(32, {19, 2, 15});
        writer.Op(32, {12, 2, 2});
        if (functionFirst)
            writer.Op(54, {1, 30, 0, 31});
        if (largeFirst)
            writer.Op(59, {19, 21, 2});
        writer.Op(59, {9, 20, 2});
        if (!functionFirst)
            writer.Op(54, {1, 30, 0, 31});
        writer.Op(65, {12, 40, 20, 5});
        writer.Op(65, {12, 41, 20, 5});
    }
};

TEST(SpirvPatchingTest, SmallUniformBlockBecomesPushConstants)
{
    for (bool largeFirst : {false, true})
    {
        SCOPED_TRACE(largeFirst ? "136-byte block skipped first" : "80-byte block alone");
        UniformModule module(largeFirst, false);
        dynamic_array<uint32_t> words = module.writer.Array();
        uint32_t size = 1234;
        EXPECT_EQ(int(0x38000000u | (1u << 16) | 3u), MoveUniformBufferToPushConstants(words, 128, &size));
        EXPECT_EQ(80u, size);
        // Two decorations fewer, one pointer type more, and one id more.
        EXPECT_EQ(module.writer.words.size() - 8 + 4, words.size());
        EXPECT_EQ(51u, words[3]);
        std::vector<uint32_t> variable;
        std::vector<uint32_t> twin;
        std::vector<uint32_t> chainTypes;
        bool decorated = false;
        bool twinBeforeFunction = false;
        for (size_t at = 5; at < words.size(); at += words[at] >> 16)
        {
            const uint32_t opcode = words[at] & 0xFFFF;
            if (opcode == 71 && words[at + 1] == 20)
                decorated = true;
            if (opcode == 59 && words[at + 2] == 20)
                variable.assign(words.begin() + at, words.begin() + at + 4);
            if (opcode == 32 && words[at + 1] == 9)
            {
                EXPECT_EQ(9u, words[at + 2]);
            }
            if (opcode == 32 && words[at + 1] == 50)
                twin.assign(words.begin() + at, words.begin() + at + 4);
            if (opcode == 54)
                twinBeforeFunction = !twin.empty();
            if (opcode == 65)
                chainTypes.push_back(words[at + 1]);
        }
        EXPECT_FALSE(decorated);
        EXPECT_EQ(std::vector<uint32_t>({(4u << 16) | 59u, 9, 20, 9}), variable);
        EXPECT_EQ(std::vector<uint32_t>({(4u << 16) | 32u, 50, 9, 2}), twin);
        EXPECT_TRUE(twinBeforeFunction);
        EXPECT_EQ(std::vector<uint32_t>({50, 50}), chainTypes);
    }
}

TEST(SpirvPatchingTest, BlockSizesCountThreeComponentsAsFour)
{
    // A block holding one matrix of three vec4 columns: 64 bytes, not 48.
    ModuleWriter writer(30);
    writer.Op(71, {20, 34, 0});
    writer.Op(71, {20, 33, 2});
    writer.Op(72, {8, 0, 35, 0});
    writer.Op(22, {1, 32});
    writer.Op(23, {2, 1, 4});
    writer.Op(24, {3, 2, 3});
    writer.Op(30, {8, 3});
    writer.Op(32, {9, 2, 8});
    writer.Op(59, {9, 20, 2});
    writer.Op(54, {1, 21, 0, 22});
    dynamic_array<uint32_t> words = writer.Array();
    uint32_t size = 0;
    EXPECT_EQ(int(0x38000000u | 2u), MoveUniformBufferToPushConstants(words, 128, &size));
    EXPECT_EQ(64u, size);
}

TEST(SpirvPatchingTest, PushConstantMoveLeavesOtherModulesAlone)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> words;
        uint32_t limit;
    };
    UniformModule functionFirst(false, true);
    UniformModule tooSmallLimit(false, false);
    UniformModule truncated(false, false);
    truncated.writer.words.push_back((9u << 16) | 65u);
    const Case cases[] = {
        {"functions before any block", functionFirst.writer.words, 128},
        {"limit below the block", tooSmallLimit.writer.words, 64},
        {"instruction past the end", truncated.writer.words, 128},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        dynamic_array<uint32_t> words;
        words.assign(test.words.data(), test.words.data() + test.words.size());
        uint32_t size = 7;
        EXPECT_EQ(-1, MoveUniformBufferToPushConstants(words, test.limit, &size));
        EXPECT_EQ(0u, size);
        EXPECT_EQ(test.words, Words(words));
    }
}

// A member number no struct of the module could have (a struct of n members takes n + 2
// words) leaves the module alone, as an id past the bound does; the sound module next
// to it is still converted.
TEST(SpirvPatchingTest, PushConstantMoveRefusesMemberNumbersBeyondTheModule)
{
    UniformModule sound(false, false);
    dynamic_array<uint32_t> words = sound.writer.Array();
    uint32_t size = 0;
    EXPECT_EQ(int(0x38000000u | (1u << 16) | 3u), MoveUniformBufferToPushConstants(words, 128, &size));
    EXPECT_EQ(80u, size);

    for (const uint32_t member : {(1u << 22) - 1, uint32_t(sound.writer.words.size() + 5)})
    {
        SCOPED_TRACE(member);
        UniformModule damaged(false, false);
        damaged.writer.Op(72, {15, member, 35, 0});
        words = damaged.writer.Array();
        size = 7;
        EXPECT_EQ(-1, MoveUniformBufferToPushConstants(words, 128, &size));
        EXPECT_EQ(0u, size);
        EXPECT_EQ(damaged.writer.words, Words(words));
    }
}

// A program blob: the flags word, five stage entries, then each given stage's bytes.
std::vector<uint8_t> ProgramBlob(const std::vector<std::vector<uint8_t>>& stages)
{
    std::vector<uint8_t> blob(44, 0);
    for (size_t i = 0; i < stages.size(); ++i)
    {
        if (stages[i].empty())
            continue;
        const uint32_t entry[2] = {uint32_t(blob.size()), uint32_t(stages[i].size())};
        memcpy(&blob[4 + 8 * i], entry, sizeof(entry));
        blob.insert(blob.end(), stages[i].begin(), stages[i].end());
    }
    return blob;
}

std::vector<uint8_t> Compress(const std::vector<uint32_t>& words)
{
    dynamic_array<uint8_t> out;
    EXPECT_TRUE(SmolvEncode(words.data(), words.size(), out));
    return std::vector<uint8_t>(out.begin(), out.end());
}

TEST(SpirvPatching, CompressedStagesUnpackToTheirWords)
{
    InstancingModule vertex(2);
    ModuleWriter fragment(9);
    fragment.Op(19, {1});
    fragment.Op(43, {1, 2, 0xFFFFFFFFu});
    const std::vector<uint8_t> blob = ProgramBlob({Compress(vertex.writer.words), Compress(fragment.words)});
    // Large operands take more bytes, small ones fewer: the code is smaller than the words.
    EXPECT_LT(blob.size() - 44, 4 * (vertex.writer.words.size() + fragment.words.size()));

    dynamic_array<uint32_t> words;
    EXPECT_EQ(kVKStageUnpacked, UnpackProgramStage(blob.data(), blob.size(), 0, words));
    EXPECT_EQ(vertex.writer.words, Words(words));
    EXPECT_EQ(words.size(), words.capacity());
    EXPECT_EQ(kVKStageUnpacked, UnpackProgramStage(blob.data(), blob.size(), 1, words));
    EXPECT_EQ(fragment.words, Words(words));
    // Absent stages leave the array as it was.
    for (int stage = 2; stage < 5; ++stage)
    {
        EXPECT_EQ(kVKStageAbsent, UnpackProgramStage(blob.data(), blob.size(), stage, words)) << stage;
        EXPECT_EQ(fragment.words, Words(words)) << stage;
    }
    // Not SPIR-V, or an instruction running past the module: nothing to compress.
    dynamic_array<uint8_t> out;
    const uint32_t notSpirv[5] = {0x12345678u, 0, 0, 1, 0};
    EXPECT_FALSE(SmolvEncode(notSpirv, 5, out));
    const uint32_t overrun[6] = {0x07230203u, 0, 0, 1, 0, (3u << 16) | 19u};
    EXPECT_FALSE(SmolvEncode(overrun, 6, out));
    EXPECT_TRUE(out.empty());
}

// Every decoded word takes at least one byte of code: a header that claims more than
// the code can fill is refused before anything is allocated for it (a stage of a few
// bytes cannot make the reader allocate gigabytes).
TEST(SpirvPatching, DecodedSizesBeyondWhatTheCodeHoldsAreRefused)
{
    ModuleWriter module(9);
    module.Op(19, {1});
    module.Op(21, {2, 32, 0});
    const std::vector<uint8_t> good = Compress(module.words);
    const uint32_t codeBytes = uint32_t(good.size()) - 24;
    const struct
    {
        const char* name;
        uint32_t claimed;
        size_t answered;
    } cases[] = {
        {"the module's own size", uint32_t(4 * module.words.size()), 4 * module.words.size()},
        {"all the code could hold", 4 * (5 + codeBytes), 4 * (5 + codeBytes)},
        {"a word more", 4 * (5 + codeBytes) + 4, 0},
        {"two gigabytes", 0x7FFFFFFCu, 0},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> code = good;
        memcpy(&code[20], &c.claimed, 4);
        EXPECT_EQ(c.answered, SmolvGetDecodedSize(code.data(), code.size())) << c.name;
        if (c.answered == 0)
        {
            const std::vector<uint8_t> blob = ProgramBlob({code});
            dynamic_array<uint32_t> words;
            EXPECT_EQ(kVKStageInvalid, UnpackProgramStage(blob.data(), blob.size(), 0, words)) << c.name;
        }
    }
}

TEST(SpirvPatching, MalformedStagesAreInvalidWithoutReadingOutsideTheBlob)
{
    ModuleWriter module(9);
    module.Op(19, {1});
    module.Op(21, {2, 32, 0});
    const std::vector<uint8_t> good = Compress(module.words);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> blob;
    };
    std::vector<Case> cases;
    auto withEntry = [&](const char* name, uint32_t offset, uint32_t size) {
        std::vector<uint8_t> blob = ProgramBlob({good});
        const uint32_t entry[2] = {offset, size};
        memcpy(&blob[4], entry, sizeof(entry));
        cases.push_back({name, blob});
    };
    const uint32_t end = uint32_t(44 + good.size());
    withEntry("offset past the end", end + 4, 4);
    withEntry("size past the end", 44, uint32_t(good.size()) + 1);
    withEntry("size wrapping round", 44, 0xFFFFFFF0u);
    withEntry("cut short", 44, uint32_t(good.size()) - 1);
    auto withCode = [&](const char* name, std::vector<uint8_t> code) { cases.push_back({name, ProgramBlob({code})}); };
    std::vector<uint8_t> code = good;
    code[0] = 'X';
    withCode("another magic", code);
    code = good;
    code[20] = 22;
    withCode("a decoded size of part words", code);
    code = good;
    code[20] = uint8_t(good[20] + 4);
    withCode("instructions short of the decoded size", code);
    code = good;
    code[24] = 9;
    withCode("an instruction past the module", code);
    code = good;
    code.push_back(1);
    withCode("bytes left over", code);
    code = good;
    code.back() = 0x80;
    withCode("a varint past the end", code);
    withCode("the header alone", std::vector<uint8_t>(good.begin(), good.begin() + 10));

    for (const Case& test : cases)
    {
        dynamic_array<uint32_t> words;
        words.push_back(7);
        // An exact copy from the C heap, so the address sanitizer sees a read past it.
        uint8_t* exact = static_cast<uint8_t*>(malloc(test.blob.size()));
        memcpy(exact, test.blob.data(), test.blob.size());
        EXPECT_EQ(kVKStageInvalid, UnpackProgramStage(exact, test.blob.size(), 0, words)) << test.name;
        free(exact);
        EXPECT_EQ(std::vector<uint32_t>{7}, Words(words)) << test.name;
    }
    // A blob too short for the entry has no stage.
    dynamic_array<uint32_t> words;
    const std::vector<uint8_t> tiny(8, 0);
    EXPECT_EQ(kVKStageAbsent, UnpackProgramStage(tiny.data(), tiny.size(), 1, words));
}
// Every id but the bound's own is defined by an instruction of at least two words: a
// stated bound above the module's word count is a damaged header, refused before any
// table is sized by it (a stage of ten words once stated 2^22 ids).
TEST(SpirvPatching, IdBoundsBeyondTheModuleAreInvalid)
{
    struct Case
    {
        const char* name;
        uint32_t bound;
        VKStageUnpackResult unpacked;
    };
    const Case cases[] = {
        {"2^22", 1u << 22, kVKStageInvalid},
        {"all ones", 0xFFFFFFFFu, kVKStageInvalid},
        {"a word more than the module", 11, kVKStageInvalid},
        {"the module's word count", 10, kVKStageUnpacked},
        {"two ids", 2, kVKStageUnpacked},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ModuleWriter module(c.bound);
        module.Op(17, {1});
        module.Op(22, {1, 32});
        ASSERT_EQ(10u, module.words.size());
        const std::vector<uint8_t> blob = ProgramBlob({Compress(module.words)});
        dynamic_array<uint32_t> words;
        words.push_back(7);
        EXPECT_EQ(c.unpacked, UnpackProgramStage(blob.data(), blob.size(), 0, words));
        EXPECT_EQ(c.unpacked == kVKStageUnpacked ? module.words : std::vector<uint32_t>{7}, Words(words));

        // The patches refuse such a module as well, leaving even its bound alone.
        if (c.unpacked == kVKStageUnpacked)
            continue;
        words = module.Array();
        EXPECT_EQ(-1, PatchInstancingArraySize(words));
        EXPECT_EQ(module.words, Words(words));
        uint32_t size = 7;
        EXPECT_EQ(-1, MoveUniformBufferToPushConstants(words, 128, &size));
        EXPECT_EQ(0u, size);
        EXPECT_EQ(module.words, Words(words));
    }
}
} // namespace
