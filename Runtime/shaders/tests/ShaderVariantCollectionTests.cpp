/*
 * Checks ShaderVariantCollection in memory and as stored bytes. Shaders come from the fixture's
 * Make, variants go in through Add, and the tests look at the map that GetShaders returns, keyed
 * by the shader's instance id. For the stored form, PutInt and PutText build the expected bytes by
 * hand, to be compared with what is written or fed to the reader. Adding sorts the variants,
 * whereas reading keeps the order of the data.
 */
#include "Runtime/shaders/ShaderVariantCollection.h"

#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/tests/RuntimeShaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// The set holds keyword indices, so the order in which the names are given makes no difference.
ShaderKeywordSet Keywords(std::initializer_list<const char*> names)
{
    ShaderKeywordSet set;
    for (const char* name : names)
        set.Enable(GetShaderKeywordIndex(name));
    return set;
}

class ShaderVariantCollectionTest : public RuntimeShaderTest
{
protected:
    ShaderVariantCollection* NewCollection()
    {
        ShaderVariantCollection* collection = static_cast<ShaderVariantCollection*>(Object::Produce(&ShaderVariantCollection::s_TypeRecord,
            &ShaderVariantCollection::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The new collection goes to the front of the fixture's object list; the tests don't
        // delete it themselves.
        m_Objects.insert(m_Objects.begin(), collection);
        return collection;
    }
};

TEST_F(ShaderVariantCollectionTest, AddKeepsVariantsSortedAndRefusesDuplicatesAndBadArguments)
{
    Shader* shader = Make(OnePass("Test/A"));
    ShaderVariantCollection* collection = NewCollection();
    const ShaderKeywordSet low = Keywords({"SVC_LOW"});
    const ShaderKeywordSet high = Keywords({"SVC_HIGH"});
    // The calls come out of order on purpose: pass types 3, 1, 3 have to end up as 1, 3, 3.
    EXPECT_TRUE(collection->Add(shader, 3, high));
    EXPECT_TRUE(collection->Add(shader, 1, low));
    EXPECT_TRUE(collection->Add(shader, 3, low));
    EXPECT_FALSE(collection->Add(shader, 3, low));
    EXPECT_EQ(collection->GetVariantCount(), 3);
    const std::vector<ShaderVariantCollection::VariantInfo>& variants = collection->GetShaders().at(shader->GetInstanceID()).variants;
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(variants[0].passType, 1);
    EXPECT_EQ(variants[1].passType, 3);
    // Equal pass types: the keyword words compared as numbers from the highest word
    // down, so the keyword with the higher index sorts last.
    const bool lowFirst = GetShaderKeywordIndex("SVC_LOW") < GetShaderKeywordIndex("SVC_HIGH");
    EXPECT_TRUE(variants[1].keywords == (lowFirst ? low : high));
    EXPECT_TRUE(variants[2].keywords == (lowFirst ? high : low));

    for (int passType : {15, -1})
    {
        // A pass type out of range is refused by all three calls; it is not clamped to a valid
        // one.
        EXPECT_FALSE(collection->Add(shader, passType, low)) << passType;
        EXPECT_FALSE(collection->Remove(shader, passType, low)) << passType;
        EXPECT_FALSE(collection->Contains(shader, passType, low)) << passType;
    }
    EXPECT_FALSE(collection->Add(nullptr, 1, low));
    EXPECT_FALSE(collection->Contains(nullptr, 1, low));
    EXPECT_TRUE(collection->Contains(shader, 3, low));
    EXPECT_FALSE(collection->Contains(shader, 2, low));
    // None of the refused calls above may have changed the collection.
    EXPECT_EQ(collection->GetVariantCount(), 3);
}

TEST_F(ShaderVariantCollectionTest, RemovingTheLastVariantKeepsTheShaderAndClearForgetsEverything)
{
    Shader* shader = Make(OnePass("Test/A"));
    Shader* other = Make(OnePass("Test/B"));
    ShaderVariantCollection* collection = NewCollection();
    // An empty keyword set is a valid variant, distinct from having no variant.
    const ShaderKeywordSet none;
    EXPECT_TRUE(collection->Add(shader, 0, none));
    EXPECT_FALSE(collection->Remove(other, 0, none));
    EXPECT_FALSE(collection->Remove(shader, 1, none));
    EXPECT_TRUE(collection->Remove(shader, 0, none));
    EXPECT_FALSE(collection->Remove(shader, 0, none));
    // The shader's entry stays in the map with an empty variant list, so the two counts differ:
    // one shader, no variants.
    EXPECT_EQ(collection->GetShaderCount(), 1);
    EXPECT_EQ(collection->GetVariantCount(), 0);
    EXPECT_TRUE(collection->Add(other, 0, none));
    collection->WarmUp();
    EXPECT_TRUE(collection->IsWarmedUp());
    // Clear also resets the warmed-up state, which would otherwise describe variants that are
    // gone.
    collection->Clear();
    EXPECT_EQ(collection->GetShaderCount(), 0);
    EXPECT_FALSE(collection->IsWarmedUp());
}

// The stored bytes after m_Name of one shader entry.
void PutInt(std::vector<uint8_t>& bytes, int32_t value)
{
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&value), reinterpret_cast<const uint8_t*>(&value) + 4);
}
// Writes the length, the characters and then zeros up to a multiple of four; the length doesn't
// count the zeros. "SVC_A" takes 4 + 5 + 3 = 12 bytes, "warm" 8 without padding. The padding is
// measured on the whole buffer, so the text has to start on a multiple of four.
void PutText(std::vector<uint8_t>& bytes, const std::string& text)
{
    PutInt(bytes, int32_t(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
}

TEST_F(ShaderVariantCollectionTest, TheStreamedFormAndTheTypeTreeFollowTheStoredLayout)
{
    Shader* shader = Make(OnePass("Test/A"));
    ShaderVariantCollection* collection = NewCollection();
    collection->SetName("warm");
    // Given as B, A but stored as the single text "SVC_A SVC_B": names in order, separated by a
    // space.
    collection->Add(shader, 4, Keywords({"SVC_B", "SVC_A"}));
    collection->Add(shader, 0, ShaderKeywordSet());

    std::vector<uint8_t> expected;
    PutText(expected, "warm");
    PutInt(expected, 1);
    PutInt(expected, shader->GetInstanceID());
    // The shader reference is a 32-bit m_FileID, here the instance id, and a 64-bit m_PathID,
    // written as two zero words.
    PutInt(expected, 0);
    PutInt(expected, 0);
    PutInt(expected, 2);
    // The variant with pass type 0 was added second but sorts first, so its empty keyword text
    // leads.
    PutText(expected, "");
    PutInt(expected, 0);
    PutText(expected, "SVC_A SVC_B");
    PutInt(expected, 4);
    const std::vector<uint8_t> bytes = WriteDirect(*collection);
    EXPECT_EQ(bytes, expected);

    ShaderVariantCollection* back = NewCollection();
    // The return value is the number of bytes consumed; a match means that nothing was left over.
    EXPECT_EQ(ReadDirect(*back, bytes), bytes.size());
    EXPECT_TRUE(back->Contains(shader, 4, Keywords({"SVC_A", "SVC_B"})));
    EXPECT_TRUE(back->Contains(shader, 0, ShaderKeywordSet()));
    EXPECT_STREQ(back->GetName(), "warm");

    const TypeTree tree = GenerateTree(*collection, "ShaderVariantCollection");
    EngineString dump;
    tree.Root().DebugDump(dump, 0);
    // Name and type per node, in depth order.
    std::string shape;
    std::string text(dump.c_str());
    for (size_t start = 0; start < text.size();)
    {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Keeps the tabs, name and type of a node and drops what follows; the tabs show the depth.
        shape += line.substr(0, line.find(" ByteSize")) + "\n";
    }
    EXPECT_EQ(shape,
        "Base Type:ShaderVariantCollection\n"
        "\tm_Name Type:string\n"
        "\t\tArray Type:Array\n"
        "\t\t\tsize Type:int\n"
        "\t\t\tdata Type:char\n"
        "\tm_Shaders Type:map\n"
        "\t\tArray Type:Array\n"
        "\t\t\tsize Type:int\n"
        "\t\t\tdata Type:pair\n"
        "\t\t\t\tfirst Type:PPtr<Shader>\n"
        "\t\t\t\t\tm_FileID Type:int\n"
        "\t\t\t\t\tm_PathID Type:SInt64\n"
        "\t\t\t\tsecond Type:ShaderInfo\n"
        "\t\t\t\t\tvariants Type:set\n"
        "\t\t\t\t\t\tArray Type:Array\n"
        "\t\t\t\t\t\t\tsize Type:int\n"
        "\t\t\t\t\t\t\tdata Type:VariantInfo\n"
        "\t\t\t\t\t\t\t\tkeywords Type:string\n"
        "\t\t\t\t\t\t\t\t\tArray Type:Array\n"
        "\t\t\t\t\t\t\t\t\t\tsize Type:int\n"
        "\t\t\t\t\t\t\t\t\t\tdata Type:char\n"
        "\t\t\t\t\t\t\t\tpassType Type:int\n");

    ShaderVariantCollection* fromTree = NewCollection();
    // Reads the same bytes again, this time guided by the generated type tree.
    ReadThroughTree(*fromTree, "ShaderVariantCollection", tree, bytes);
    EXPECT_EQ(fromTree->GetVariantCount(), 2);
    EXPECT_TRUE(fromTree->Contains(shader, 4, Keywords({"SVC_A", "SVC_B"})));
}

TEST_F(ShaderVariantCollectionTest, ReadingKeepsTheStoredOrderAndDropsALaterDuplicateKey)
{
    Shader* shader = Make(OnePass("Test/A"));
    std::vector<uint8_t> bytes;
    PutText(bytes, "");
    PutInt(bytes, 2);
    for (int entry = 0; entry < 2; ++entry)
    {
        // Both entries use the same shader as key, which a map can hold only once.
        PutInt(bytes, shader->GetInstanceID());
        PutInt(bytes, 0);
        PutInt(bytes, 0);
        // The first entry announces two variants, the second one.
        PutInt(bytes, entry == 0 ? 2 : 1);
        PutText(bytes, "SVC_Z");
        PutInt(bytes, 9);
        PutText(bytes, "");
        PutInt(bytes, entry == 0 ? 2 : 7);
        if (entry == 0)
            bytes.resize(bytes.size());
    }
    // The second entry holds one variant only: its second text and pass type are not read.
    bytes.resize(bytes.size() - 8);
    ShaderVariantCollection* collection = NewCollection();
    // The duplicate entry is dropped but still consumed, otherwise the reader would stop short of
    // the end.
    EXPECT_EQ(ReadDirect(*collection, bytes), bytes.size());
    ASSERT_EQ(collection->GetShaderCount(), 1);
    const auto& variants = collection->GetShaders().at(shader->GetInstanceID()).variants;
    ASSERT_EQ(variants.size(), 2u);
    // 9 stays ahead of 2 as stored, although Add would have put 2 first.
    EXPECT_EQ(variants[0].passType, 9);
    EXPECT_EQ(variants[1].passType, 2);
}

TEST_F(ShaderVariantCollectionTest, CutOrOversizedDataReportsCorruption)
{
    Shader* shader = Make(OnePass("Test/A"));
    ShaderVariantCollection* collection = NewCollection();
    collection->Add(shader, 1, Keywords({"SVC_A"}));
    collection->Add(shader, 2, Keywords({"SVC_B"}));
    const std::vector<uint8_t> bytes = WriteDirect(*collection);
    // Tries each shorter length, including no data at all. Wherever the cut falls, the reader has
    // to report it through the flag.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        ShaderVariantCollection* back = NewCollection();
        bool outOfBounds = false;
        ReadDirect(*back, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), 0, false, &outOfBounds);
        EXPECT_TRUE(outOfBounds) << cut;
    }
    // Counts far past the data: the shader count, then the variant count.
    for (size_t at : {size_t(4), size_t(4 + 4 + 12)})
    {
        std::vector<uint8_t> hostile = bytes;
        const int32_t huge = 0x7FFFFFFF;
        memcpy(hostile.data() + at, &huge, 4);
        ShaderVariantCollection* back = NewCollection();
        bool outOfBounds = false;
        ReadDirect(*back, hostile, 0, false, &outOfBounds);
        EXPECT_TRUE(outOfBounds) << at;
        // The false count must not produce variants: at most the two that the data really holds
        // may appear.
        EXPECT_LE(back->GetVariantCount(), 2) << at;
    }
}
}
