/*
 * Checks what an atlas answers and stores on its own, without the manager: packed sprites by name,
 * render data by key, and the serialized form. The tests fill an atlas through its methods, or
 * read one from a struct with the same field names where the methods cannot produce the wanted
 * state. Streams are read directly and through a type tree, and both ways have to give an equal
 * atlas. There is no shared fixture: each test deletes the atlases and sprites it makes.
 */
#include "Runtime/sprites/SpriteAtlas.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/sprites/Sprite.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// Only x and the settings vary, and they tell records apart. The other numbers differ from one
// another, so a swapped or skipped field shows up after a round trip.
SpriteAtlasData MakeAtlasData(float x, uint32_t settings)
{
    SpriteAtlasData data;
    data.texture = 0;
    data.textureRect = Rectf{x, 2, 3, 4};
    data.textureRectOffset = Vector2f(5, 6);
    data.atlasRectOffset = Vector2f(7, 8);
    data.uvTransform = Vector4f(9, 10, 11, 12);
    data.downscaleMultiplier = 0.5f;
    data.settingsRaw = settings;
    return data;
}

// The result is copied into a std::vector so that a test can compare the whole list, order
// included, with a literal one.
std::vector<int32_t> IDsByName(const SpriteAtlas& atlas, const char* name, bool firstOnly)
{
    dynamic_array<int32_t> found(kMemTempAlloc);
    atlas.GetSpriteIDsByName(found, EngineString(name), firstOnly);
    return std::vector<int32_t>(found.begin(), found.end());
}

TEST(SpriteAtlas, NamesMatchWholeAndCaseSensitiveInIndexOrder)
{
    SpriteAtlas* atlas = NewTestObject<SpriteAtlas>();
    // Asked before anything is added: an empty atlas matches no name, and a null sprite gives
    // false instead of being dereferenced.
    EXPECT_TRUE(IDsByName(*atlas, "a", false).empty());
    EXPECT_FALSE(atlas->CanBindTo(nullptr));
    atlas->AddPackedSprite(11, EngineString("hero"));
    atlas->AddPackedSprite(12, EngineString("Hero"));
    atlas->AddPackedSprite(13, EngineString("hero"));
    atlas->AddPackedSprite(14, EngineString("hero2"));
    struct Case
    {
        const char* name;
        bool firstOnly;
        std::vector<int32_t> expected;
    };
    // For "hero" the first match is 11 at index 0; without firstOnly the scan goes on and adds 13
    // from index 2, but not 14, whose name is longer. "her" covers the other direction, a searched
    // name that is only the start of a stored one.
    const Case cases[] = {
        {"hero", true, {11}},
        {"hero", false, {11, 13}},
        {"Hero", false, {12}},
        {"HERO", false, {}},
        {"her", false, {}},
        {"hero2", false, {14}},
        {"", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, IDsByName(*atlas, c.name, c.firstOnly)) << c.name << " " << c.firstOnly;
    DeleteObject(atlas);
}

// The stored atlas with its two lists of whatever lengths a file gives.
struct StoredAtlasLists
{
    EngineString name;
    dynamic_array<SpriteTextureReference> sprites{kMemTempAlloc};
    dynamic_array<EngineString> names{kMemTempAlloc};
    // The atlas is read through a tree generated from this struct, so the names and element types
    // here have to be those the atlas looks for, or the lists would not arrive.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Align();
        transfer.Transfer(sprites, "m_PackedSprites");
        transfer.Align();
        transfer.Transfer(names, "m_PackedSpriteNamesToIndex");
        transfer.Align();
    }
};

TEST(SpriteAtlas, NamesWithoutASpriteAtTheirIndexAreNotMatched)
{
    // More names than sprites, and fewer: a lookup reads neither list past its end.
    for (size_t spriteCount : {size_t(1), size_t(3)})
    {
        // AddPackedSprite takes an id and a name together and so cannot make lists of different
        // lengths; a stream can.
        StoredAtlasLists stored;
        for (size_t i = 0; i < spriteCount; ++i)
        {
            stored.sprites.push_back(SpriteTextureReference());
            stored.sprites.back().instanceID = int32_t(100 + i);
        }
        for (const char* name : {"a", "b"})
            stored.names.push_back(EngineString(name));
        SpriteAtlas* atlas = NewTestObject<SpriteAtlas>();
        ReadObjectThroughTree(*atlas, GenerateTree(stored, "SpriteAtlas"), WriteDirect(stored));
        EXPECT_EQ(spriteCount, atlas->GetPackedSpriteCount());
        EXPECT_EQ(std::vector<int32_t>{100}, IDsByName(*atlas, "a", false)) << spriteCount;
        // "b" is at index 1. With one sprite there is nothing at that index and the match is
        // dropped; with three it gives 100 + 1 = 101. The third sprite has no name, so no search
        // finds it.
        EXPECT_EQ(spriteCount > 1 ? std::vector<int32_t>{101} : std::vector<int32_t>{}, IDsByName(*atlas, "b", false)) << spriteCount;
        DeleteObject(atlas);
    }
}

TEST(SpriteAtlas, RenderDataIsFoundByTheWholeKeyAndTheFirstRecordOfAKeyStays)
{
    SpriteAtlas* atlas = NewTestObject<SpriteAtlas>();
    Sprite* sprite = NewTestObject<Sprite>();
    const SpriteRenderDataKey key(GUID(1, 2, 3, 4), 99);
    sprite->SetRenderDataKey(key);
    EXPECT_EQ(nullptr, atlas->FindRenderData(*sprite));
    EXPECT_FALSE(atlas->CanBindTo(sprite));

    // Four calls make three records. The second repeats the key and is ignored, so x stays 1; the
    // third differs only in the number and the fourth only in the last part of the GUID, and both
    // count as new keys.
    atlas->AddRenderData(key, MakeAtlasData(1, 3));
    atlas->AddRenderData(key, MakeAtlasData(2, 4));
    atlas->AddRenderData(SpriteRenderDataKey(GUID(1, 2, 3, 4), 98), MakeAtlasData(3, 5));
    atlas->AddRenderData(SpriteRenderDataKey(GUID(1, 2, 3, 5), 99), MakeAtlasData(4, 6));
    ASSERT_NE(nullptr, atlas->FindRenderData(*sprite));
    EXPECT_EQ(1.0f, atlas->FindRenderData(*sprite)->textureRect.x);
    EXPECT_TRUE(atlas->CanBindTo(sprite));
    EXPECT_EQ(3u, atlas->GetRenderDataMap().size());

    // A stream holding the key twice keeps the first record as well.
    std::vector<uint8_t> stream = WriteObject(*atlas);
    SpriteAtlas* read = NewTestObject<SpriteAtlas>();
    ReadObject(*read, stream);
    EXPECT_EQ(3u, read->GetRenderDataMap().size());
    EXPECT_EQ(1.0f, read->FindRenderData(*sprite)->textureRect.x);

    // Two records share this GUID, but none has the number 97, so the sprite can no longer bind.
    sprite->SetRenderDataKey(SpriteRenderDataKey(GUID(1, 2, 3, 4), 97));
    EXPECT_FALSE(atlas->CanBindTo(sprite));
    DeleteObject(read);
    DeleteObject(sprite);
    DeleteObject(atlas);
}

// Many keys: the table grows past its first 64 slots and every key stays findable.
TEST(SpriteAtlas, TheMapKeepsEveryKeyAsItGrows)
{
    SpriteAtlasRenderDataMap map(kMemDynamicArray);
    // A new map has no table at all; it comes with the first insertion.
    EXPECT_EQ(0u, map.bucket_count());
    for (int64_t i = 0; i < 500; ++i)
        EXPECT_TRUE(map.insert(std::make_pair(SpriteRenderDataKey(GUID(uint32_t(i), 0, 0, 0), i), MakeAtlasData(float(i), 0))));
    EXPECT_EQ(500u, map.size());
    // The table is at most two thirds full: 500 x 3 = 1500, so there must be at least 750 buckets.
    EXPECT_LE(map.size() * 3, map.bucket_count() * 2);
    for (int64_t i = 0; i < 500; ++i)
    {
        const SpriteAtlasData* found = map.find(SpriteRenderDataKey(GUID(uint32_t(i), 0, 0, 0), i));
        ASSERT_NE(nullptr, found) << i;
        EXPECT_EQ(float(i), found->textureRect.x);
    }
    // Each half of this key occurs in the map, but in two different entries. A comparison of one
    // half alone would find something here.
    EXPECT_EQ(nullptr, map.find(SpriteRenderDataKey(GUID(0, 0, 0, 0), 1)));
    // Erasing and inserting again reuses the budget without losing entries.
    for (int round = 0; round < 4; ++round)
        for (int64_t i = 0; i < 250; ++i)
        {
            // Each key is erased and put straight back, 4 x 250 = 1000 times in all. Both calls
            // have to succeed every time, so an erased key must be gone before it is inserted
            // again.
            EXPECT_TRUE(map.erase(SpriteRenderDataKey(GUID(uint32_t(i), 0, 0, 0), i)));
            EXPECT_TRUE(map.insert(std::make_pair(SpriteRenderDataKey(GUID(uint32_t(i), 0, 0, 0), i), MakeAtlasData(float(round), 0))));
        }
    EXPECT_EQ(500u, map.size());
    // The stored numbers are all 0 or more, so each visited entry adds 1. An entry skipped or
    // visited twice would move the sum away from 500.
    size_t visited = 0;
    for (const auto& entry : map)
        visited += entry.first.second >= 0 ? 1 : 0;
    EXPECT_EQ(500u, visited);
    // Clearing gives up the table as well as the entries, back to the state of a new map.
    map.clear();
    EXPECT_EQ(0u, map.bucket_count());
}

// One line for each node: depth, type, a space and the name, as in "5Rectf textureRect". Counting
// from 1 leaves out the root. Callers read the depth from the first character, which works only
// for depths below 10.
std::vector<std::string> DescribeTree(const TypeTree& tree)
{
    std::vector<std::string> lines;
    for (size_t i = 1; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator node(&tree, i);
        lines.push_back(std::to_string(int(node->m_Depth)) + node.GetTypeName() + " " + node.GetName());
    }
    return lines;
}

// The node at the path of names below the root (an empty iterator when there is none).
TypeTreeIterator NodeAt(const TypeTree& tree, std::initializer_list<const char*> path)
{
    TypeTreeIterator node = tree.Root();
    for (const char* name : path)
    {
        // Each name goes exactly one level down and is searched among siblings only, so the
        // "Array" nodes of different lists are not confused.
        node = node.FirstChild();
        while (node && std::string(node.GetName()) != name)
            node = node.NextSibling();
        if (!node)
            return node;
    }
    return node;
}

// Where the stored tree aligns: right after each list's "Array", and after the names
// list and the variant flag, not after the map. A tree that places them elsewhere is
// not the stored one, and stored atlases would never be read directly.
TEST(SpriteAtlas, TheStoredTreeAlignsAfterTheListsArraysAsStoredAtlasesDo)
{
    SpriteAtlas* atlas = NewTestObject<SpriteAtlas>();
    const TypeTree tree = GenerateObjectTree(*atlas);
    const struct
    {
        std::initializer_list<const char*> path;
        bool aligned;
    } cases[] = {
        {{"m_PackedSprites"}, false},
        {{"m_PackedSprites", "Array"}, true},
        {{"m_PackedSpriteNamesToIndex"}, true},
        {{"m_PackedSpriteNamesToIndex", "Array"}, true},
        {{"m_RenderDataMap"}, false},
        {{"m_RenderDataMap", "Array"}, false},
        {{"m_IsVariant"}, true},
    };
    for (const auto& c : cases)
    {
        const TypeTreeIterator node = NodeAt(tree, c.path);
        const std::string where = std::string(*c.path.begin()) + (c.path.size() > 1 ? "/Array" : "");
        // This has to end the test on failure, since the next line dereferences the node.
        ASSERT_TRUE(node) << where;
        EXPECT_EQ(c.aligned, (node->m_MetaFlag & kAlignBytesFlag) != 0) << where;
    }
}

TEST(SpriteAtlas, StoresItsListsMapTagAndVariantAndReadsThemBackInEveryReader)
{
    SpriteAtlas* atlas = NewTestObject<SpriteAtlas>();
    atlas->SetName("heroes");
    atlas->AddPackedSprite(0, EngineString("a"));
    atlas->AddPackedSprite(0, EngineString("bb"));
    atlas->AddRenderData(SpriteRenderDataKey(GUID(5, 6, 7, 8), -1), MakeAtlasData(1, 0x41));
    atlas->AddRenderData(SpriteRenderDataKey(GUID(5, 6, 7, 9), 2), MakeAtlasData(2, 0x42));
    atlas->m_Tag = EngineString("tag");
    atlas->m_IsVariant = true;

    const TypeTree tree = GenerateObjectTree(*atlas);
    std::vector<std::string> record;
    bool inRecord = false;
    // Collects the direct fields of the map's value. The "second" node at depth 4 opens the
    // record, and the next line at depth 4 or less closes it. Lines at depth 5 in between are
    // kept; deeper ones, the parts of a field, are passed over.
    for (const std::string& line : DescribeTree(tree))
    {
        if (line == "4SpriteAtlasData second")
            inRecord = true;
        else if (line[0] < '5')
            inRecord = false;
        else if (inRecord && line[0] == '5')
            record.push_back(line);
    }
    // settingsRaw comes last, after downscaleMultiplier.
    const std::vector<std::string> expected = {"5PPtr<Texture2D> texture", "5PPtr<Texture2D> alphaTexture", "5Rectf textureRect",
        "5Vector2f textureRectOffset", "5Vector2f atlasRectOffset", "5Vector4f uvTransform", "5float downscaleMultiplier", "5unsigned int settingsRaw"};
    EXPECT_EQ(expected, record);

    const std::vector<uint8_t> stream = WriteObject(*atlas);
    // Name (4 + 6 + 2 pad), sprites (4 + 2 x 12), names (4, then 4 + 1 + 3 pad and 4 + 2 + 2 pad),
    // map (4 + 2 x 104), tag (4 + 3 + 1 pad), variant (1 + 3 pad).
    EXPECT_EQ(12u + 28u + 20u + 212u + 8u + 4u, stream.size());
    SpriteAtlas* streamed = NewTestObject<SpriteAtlas>();
    ReadObject(*streamed, stream);
    SpriteAtlas* converted = NewTestObject<SpriteAtlas>();
    ReadObjectThroughTree(*converted, tree, stream);
    for (SpriteAtlas* read : {streamed, converted})
    {
        // Writing the copy again covers the fields not checked one by one below, such as the name
        // and the rectangles. It also requires the rebuilt map to write its records in the same
        // order.
        EXPECT_EQ(stream, WriteObject(*read));
        // Both sprites have the id 0, so this shows that "bb" matches exactly once, not which
        // index it came from.
        EXPECT_EQ(std::vector<int32_t>{0}, IDsByName(*read, "bb", false));
        EXPECT_EQ(EngineString("tag"), read->GetTag());
        EXPECT_TRUE(read->IsVariant());
        ASSERT_EQ(2u, read->GetRenderDataMap().size());
        const SpriteAtlasData* found = read->GetRenderDataMap().find(SpriteRenderDataKey(GUID(5, 6, 7, 9), 2));
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(0x42u, found->settingsRaw);
        EXPECT_EQ(Vector4f(9, 10, 11, 12), found->uvTransform);
        EXPECT_EQ(0.5f, found->downscaleMultiplier);
    }
    DeleteObject(converted);
    DeleteObject(streamed);
    DeleteObject(atlas);
}
} // namespace
