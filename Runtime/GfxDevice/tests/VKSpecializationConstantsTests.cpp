/*
 * Turns encoded expression texts into Vulkan specialization constants and checks each stage of
 * that path: decoding the name, evaluating the expression against constant buffer bytes into one
 * mask bit per id, and handing the words to shader stages. Most tests go through a helper that
 * encodes the texts, runs Setup, then binds members to offsets in one small buffer. A source's
 * second number holds the id in its low bits and the stage flags from bit 26 up. The last two
 * tests count allocations by label, so counting is reset and switched on just before the measured
 * calls and off right after.
 */
#include "Runtime/GfxDevice/vulkan/VKSpecializationConstants.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The parameter name a stored program gives an expression: base64, then "+", "/"
// and "=" escaped as "XA", "XB", "XC" and "X" itself as "XX".
std::string EncodeExpressionName(const std::string& text)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (size_t i = 0; i < text.size(); i += 3)
    {
        // The cast to uint8_t keeps a byte above 127 from sign-extending over the other two. "abc"
        // gives the group 0x616263, which splits into the four characters "YWJj".
        uint32_t group = uint32_t(uint8_t(text[i])) << 16;
        if (i + 1 < text.size())
            group |= uint32_t(uint8_t(text[i + 1])) << 8;
        if (i + 2 < text.size())
            group |= uint32_t(uint8_t(text[i + 2]));
        base64 += kAlphabet[(group >> 18) & 63];
        base64 += kAlphabet[(group >> 12) & 63];
        // A tail of one byte ends in two "=" and a tail of two bytes in one, so "abcd" becomes
        // "YWJjZA==" and, once escaped, "YWJjZAXCXC".
        base64 += i + 1 < text.size() ? kAlphabet[(group >> 6) & 63] : '=';
        base64 += i + 2 < text.size() ? kAlphabet[group & 63] : '=';
    }
    std::string escaped;
    for (char c : base64)
        escaped += c == '+' ? "XA" : c == '/' ? "XB" : c == '=' ? "XC" : c == 'X' ? "XX" : std::string(1, c);
    return escaped;
}

// Bit 26 marks stage 0 and bit 27 stage 1, the indices that GetStageMask and AttachToStages use. A
// constant may carry both bits and then belongs to both stages.
constexpr uint32_t kVertexBit = 1u << 26;
constexpr uint32_t kFragmentBit = 1u << 27;

// A program's constants over one constant buffer of 32 bytes.
struct Constants
{
    // Owns the encoded texts, so the pointers given to Setup stay valid for as long as the
    // constants beside them.
    std::vector<std::string> names;
    VKSpecializationConstants constants;
    // Starts as zeros, so a member that a test never sets reads as 0.
    uint8_t buffer[32] = {};
    bool ok = false;

    Constants(std::initializer_list<std::pair<std::string, uint32_t>> expressions, std::initializer_list<VKConstantBufferMember> members = {})
    {
        std::vector<VKSpecializationConstantSource> sources;
        // All names are stored before the first c_str() is taken. Taking pointers in this same
        // loop would leave them dangling when the vector grows and moves its strings.
        for (const auto& expression : expressions)
            names.push_back(EncodeExpressionName(expression.first));
        size_t i = 0;
        for (const auto& expression : expressions)
            sources.push_back({names[i++].c_str(), expression.second});
        // The result is kept rather than asserted, because the tests of bad ids need to build the
        // object and then read the refusal.
        ok = constants.Setup(sources.data(), sources.size());
        for (const VKConstantBufferMember& member : members)
            constants.BindMember(member);
    }
    // Offsets are in bytes and unchecked: with four bytes written into 32, the last valid one is
    // 28.
    void SetFloat(size_t offset, float value) { std::memcpy(buffer + offset, &value, 4); }
    void SetWord(size_t offset, uint32_t value) { std::memcpy(buffer + offset, &value, 4); }
    // The argument is the mask as an earlier program might have left it. It is passed by address
    // and updated, so a non-zero start shows which bits the evaluation clears.
    uint64_t Evaluate(uint64_t mask = 0)
    {
        const uint8_t* contents[1] = {buffer};
        const uint32_t sizes[1] = {sizeof(buffer)};
        constants.Evaluate(contents, sizes, 1, &mask);
        return mask;
    }
};

// Members are bound by this index and not by text, so the string here must match the name used in
// the expression.
int32_t Id(const char* name)
{
    return FastPropertyName(name).index;
}

TEST(VKSpecializationConstantsTest, NamesDecodeToTheirExpressionTexts)
{
    struct Case
    {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"YSAXAIDAuNQXCXC", "a > 0.5"},  // "YSA+IDAuNQ==" escaped
        {"YW\nJj  ", "abc"},             // blanks and line ends are skipped
        {"YWJjZAXCXC", "abcd"},
        {"XYWJj", "abc"},                // "X" and a letter is the letter
        {"YWJjX", "abc"},                // a lone escape at the end is dropped
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(VKSpecializationConstants::DecodeExpressionName(c.name).c_str()), c.text) << c.name;
    // The text has 14 characters, two more than a multiple of three, so its encoding ends in one
    // escaped "=".
    EXPECT_EQ(std::string(VKSpecializationConstants::DecodeExpressionName(EncodeExpressionName("x / y + z == 1").c_str()).c_str()), "x / y + z == 1");
}

TEST(VKSpecializationConstantsTest, FloatMemberAboveOneHalfSetsTheBit)
{
    // The member reads as buffer 0, name, byte offset 4, type 0 for float, one component. In the
    // next test type 1 is an integer and type 2 a boolean.
    Constants c({{"threshold > 0.5", 0 | kFragmentBit}}, {{0, Id("threshold"), 4, 0, 1}});
    ASSERT_TRUE(c.ok);
    c.SetFloat(4, 0.75f);
    EXPECT_EQ(c.Evaluate(), 1u);
    c.SetFloat(4, 0.25f);
    // Starting from all ones, the result 0 shows that the false constant's bit is cleared, and so
    // are the 63 bits that have no constant.
    EXPECT_EQ(c.Evaluate(~0ull), 0u);
}

TEST(VKSpecializationConstantsTest, EachConstantIsOneBitInIdOrder)
{
    // Listed out of id order; ids 0 to 2 give bits 0 to 2.
    Constants c({{"i == 2", 2 | kVertexBit}, {"f < 0.0", 0 | kFragmentBit}, {"b.y && i > 1", 1 | kFragmentBit}},
        {{0, Id("i"), 0, 1, 1}, {0, Id("f"), 4, 0, 1}, {0, Id("b"), 8, 2, 2}});
    ASSERT_TRUE(c.ok);
    c.SetWord(0, 2);
    c.SetFloat(4, -1.0f);
    // b starts at offset 8 with two words, so b.x is this zero and b.y is the word at 12. The bit
    // for id 1 depends on the second word alone.
    c.SetWord(8, 0);
    c.SetWord(12, 7); // a boolean word is true when non-zero
    EXPECT_EQ(c.Evaluate(), 0b111u);
    c.SetWord(12, 0);
    // Only id 1 reads b.y, so clearing that word takes 0b111 to 0b101.
    EXPECT_EQ(c.Evaluate(), 0b101u);
    // Stage masks go by id and not by list position: id 2 is the vertex constant, ids 0 and 1 are
    // the fragment ones.
    EXPECT_EQ(c.constants.GetStageMask(0), 0b100u);
    EXPECT_EQ(c.constants.GetStageMask(1), 0b011u);
}

TEST(VKSpecializationConstantsTest, BuiltinFunctionsAndUnknownNames)
{
    struct Case
    {
        const char* text;
        uint64_t bit;
    };
    // A text may hold several statements, and the last one decides the bit. In the first case v
    // takes a = 1.5 as its x, so all three comparisons hold. equals works per component: (1, 2)
    // against (1, 3) is true in x and false in y.
    const Case cases[] = {
        {"v = vec3(a, 2.0, 3.5); (v.x == 1.5) && (v.y == 2.0) && (v.z == 3.5)", 1},
        {"ivec2(1, 2).y == 2", 1},
        {"bvec3(false, false, true).z", 1},
        {"equals(ivec2(1, 2), ivec2(1, 3)).x", 1},
        {"equals(ivec2(1, 2), ivec2(1, 3)).y", 0},
        {"equals(a, 1)", 0}, // compared as floats: 1.5 is not 1
        {"equals(nothing, nothing)", 0},
        {"(int)nothing == 0", 1}, // a name no buffer has is a zero None value
        {"1 +", 0},                // a text that does not parse is 0
    };
    for (const Case& c : cases)
    {
        Constants constants({{c.text, 0 | kFragmentBit}}, {{0, Id("a"), 0, 0, 1}});
        // Setup accepts even the text that does not parse, so a broken expression shows as a 0 bit
        // and not as a refusal.
        ASSERT_TRUE(constants.ok) << c.text;
        constants.SetFloat(0, 1.5f);
        EXPECT_EQ(constants.Evaluate(), c.bit) << c.text;
    }
}

TEST(VKSpecializationConstantsTest, StagesGetInfosOfTheirOwnConstants)
{
    Constants c({{"a > 0.5", 0 | kFragmentBit}}, {{0, Id("a"), 0, 0, 1}});
    VkPipelineShaderStageCreateInfo stages[5] = {};
    c.constants.AttachToStages(stages);
    // The only constant is flagged for the fragment stage, so the vertex stage keeps its null
    // pointer.
    EXPECT_EQ(stages[0].pSpecializationInfo, nullptr);
    ASSERT_NE(stages[1].pSpecializationInfo, nullptr);
    const VkSpecializationInfo& info = *stages[1].pSpecializationInfo;
    // The fragment stage gets the device's row-order constant after the program's.
    ASSERT_EQ(info.mapEntryCount, 2u);
    EXPECT_EQ(info.pMapEntries[0].constantID, 0u);
    EXPECT_EQ(info.pMapEntries[0].offset, 0u);
    EXPECT_EQ(info.pMapEntries[0].size, 4u);
    EXPECT_EQ(info.pMapEntries[1].constantID, VKSpecializationConstants::kRowsBottomUpId);
    EXPECT_EQ(info.pMapEntries[1].offset, 4u);
    EXPECT_EQ(info.dataSize, 8u);
    // The second argument sets the row-order word, here the one after the single program constant.
    // The info attached earlier points at the same data, so a later write is seen without
    // attaching again.
    c.constants.SetSpecializationData(1, true);
    EXPECT_EQ(static_cast<const uint32_t*>(info.pData)[1], 1u);
    c.constants.SetSpecializationData(1, false);
    EXPECT_EQ(static_cast<const uint32_t*>(info.pData)[1], 0u);

    Constants three({{"true", 0 | kVertexBit}, {"true", 1 | kVertexBit | kFragmentBit}, {"true", 2 | kVertexBit}});
    VkPipelineShaderStageCreateInfo more[5] = {};
    three.constants.AttachToStages(more);
    ASSERT_EQ(more[0].pSpecializationInfo->mapEntryCount, 3u);
    EXPECT_EQ(more[0].pSpecializationInfo->pMapEntries[2].offset, 8u);
    // Three program words at offsets 0, 4 and 8 plus the row-order word make 16 bytes. The vertex
    // stage has no map entry for that last word, yet its data size covers it.
    EXPECT_EQ(more[0].pSpecializationInfo->dataSize, 16u);
    // One entry for id 1, the only constant flagged for this stage, and one for the row order.
    ASSERT_EQ(more[1].pSpecializationInfo->mapEntryCount, 2u);
    EXPECT_EQ(more[1].pSpecializationInfo->pMapEntries[0].constantID, 1u);
    // Each mask bit becomes a 32-bit word of 0 or 1, so 0b101 is written as 1, 0, 1.
    three.constants.SetSpecializationData(0b101);
    const uint32_t* data = static_cast<const uint32_t*>(more[0].pSpecializationInfo->pData);
    EXPECT_EQ(data[0], 1u);
    EXPECT_EQ(data[1], 0u);
    EXPECT_EQ(data[2], 1u);

    // A program without constants of its own still tells its fragment stage the rows.
    Constants none({});
    VkPipelineShaderStageCreateInfo plain[5] = {};
    none.constants.AttachToStages(plain);
    EXPECT_EQ(plain[0].pSpecializationInfo, nullptr);
    ASSERT_NE(plain[1].pSpecializationInfo, nullptr);
    ASSERT_EQ(plain[1].pSpecializationInfo->mapEntryCount, 1u);
    EXPECT_EQ(plain[1].pSpecializationInfo->pMapEntries[0].constantID, VKSpecializationConstants::kRowsBottomUpId);
}

TEST(VKSpecializationConstantsTest, IdsThatDoNotNameEachConstantOnceAreRefused)
{
    EXPECT_FALSE(Constants({{"true", 0}, {"true", 0}}).ok);
    EXPECT_FALSE(Constants({{"true", 0}, {"true", 2}}).ok);
    std::vector<VKSpecializationConstantSource> many;
    const std::string name = EncodeExpressionName("true");
    // Ids 0 to 64 are one more than a 64-bit mask can hold. The same list cut to its first 64
    // entries is accepted below.
    for (uint32_t i = 0; i < 65; ++i)
        many.push_back({name.c_str(), i});
    VKSpecializationConstants tooMany;
    EXPECT_FALSE(tooMany.Setup(many.data(), many.size()));
    VKSpecializationConstants sixtyFour;
    EXPECT_TRUE(sixtyFour.Setup(many.data(), 64));
}

TEST(VKSpecializationConstantsTest, ConstantsWithoutNamesClearTheMaskAnEarlierProgramLeft)
{
    Constants c({{"true", 0 | kFragmentBit}});
    ASSERT_TRUE(c.ok);
    EXPECT_FALSE(c.constants.HasSymbols());
    // The text is "true", yet its own bit stays 0: without symbols the whole mask is just cleared.
    EXPECT_EQ(c.Evaluate(0xF0), 0u);
    Constants none({});
    EXPECT_EQ(none.Evaluate(0xF0), 0xF0u); // no constants: the mask is not this program's
}
// The memory report charges a program's constant tables to the dynamic arrays and
// only the expression objects themselves to the graphics device.
TEST(VKSpecializationConstantsTest, TablesAreDynamicArraysAndExpressionsGraphicsDeviceMemory)
{
    const std::string first = EncodeExpressionName("a > 0.5");
    const std::string second = EncodeExpressionName("b.x && a < 2.0");
    const VKSpecializationConstantSource sources[2] = {{first.c_str(), 0 | kFragmentBit}, {second.c_str(), 1 | kVertexBit}};
    // The indices are looked up before counting starts, so any allocation made for a new name
    // stays out of the counts.
    const int32_t a = Id("a"), b = Id("b");
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    {
        VKSpecializationConstants constants;
        memory.ResetLabelAllocationCounts();
        // Counting is limited to this thread, so work on other threads cannot change the totals.
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        ASSERT_TRUE(constants.Setup(sources, 2));
        constants.BindMember({0, a, 0, 0, 1});
        constants.BindMember({0, b, 16, 2, 2});
        VkPipelineShaderStageCreateInfo stages[5] = {};
        constants.AttachToStages(stages);
        memory.SetLabelCounting(false);
    }
    // One allocation for each of the two expressions. The check is exact, so a table charged to
    // this label by mistake would fail it.
    EXPECT_EQ(memory.GetLabelAllocationCount(kMemGfxDevice), 2u);
    // The expression list, the symbols, the data block and the two stages' entries.
    EXPECT_GE(memory.GetLabelAllocationCount(kMemDynamicArray), 5u);
}

// An evaluation's function table, one entry a name, is charged to the dynamic arrays
// (its values are temporary memory, which the counts do not see).
TEST(VKSpecializationConstantsTest, EvaluationChargesItsFunctionTableToDynamicArrays)
{
    Constants c({{"(a > 0.5) && (ivec2(1, 2).y == 2)", 0 | kFragmentBit}}, {{0, Id("a"), 0, 0, 1}});
    ASSERT_TRUE(c.ok);
    c.SetFloat(0, 0.75f);
    // A first evaluation runs uncounted, so the count below describes a repeated evaluation and
    // not one-time set-up.
    EXPECT_EQ(1u, c.Evaluate());
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const uint64_t mask = c.Evaluate();
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, mask);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemDynamicArray));
}
} // namespace
