/*
 * Checks how TagManager maps tags, layers and sorting layers between names and numbers, and how
 * that state survives serialization. The Stored structs imitate the stored layouts: a test fills
 * one, turns it into bytes with WriteDirect and reads them into the fixture's manager, or writes
 * the manager and reads the bytes back into a struct. A read first returns the manager to its
 * built-in tags and layers and then adds the project's own, so later reads in a test do not build
 * on earlier ones.
 */
#include "Runtime/objects/TagManager.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The stored layout of version 2, filled by the tests.
struct StoredTagManager
{
    // The position decides the id: entry 0 becomes tag 20000, entry 1 tag 20001.
    dynamic_array<EngineString> tags;
    dynamic_array<EngineString> layers;
    dynamic_array<SortingLayerEntry> sortingLayers;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(tags, "tags");
        transfer.Transfer(layers, "layers");
        transfer.Transfer(sortingLayers, "m_SortingLayers");
    }
};

// The stored layout of version 1: one field per layer, no sorting layers.
struct StoredTagManagerV1
{
    dynamic_array<EngineString> tags;
    EngineString layers[32];
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(tags, "tags");
        for (int i = 0; i < 32; ++i)
        {
            // Gives "Builtin Layer 3" for 3 and "User Layer 9" for 9. Version 1 data is matched by
            // these field names, so the spelling is part of the layout. The local string keeps the
            // characters alive during the Transfer call.
            const EngineString fieldName = FormatString(i < 8 ? "Builtin Layer %d" : "User Layer %d", i);
            transfer.Transfer(layers[i], fieldName.c_str());
        }
    }
};

SortingLayerEntry Sorting(const char* name, uint32_t id)
{
    SortingLayerEntry entry;
    entry.name = name;
    entry.uniqueID = id;
    return entry;
}

class TagManagerTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        // A separate object from the one in the manager table, so GetTagManager does not return it
        // until a test installs it.
        manager = NewTestObject<TagManager>();
    }
    void TearDown() override { DeleteObject(manager); }

    void Read(StoredTagManager& stored) { ReadObject(*manager, WriteDirect(stored)); }

    TagManager* manager = nullptr;
};
}

TEST_F(TagManagerTest, RegistrationAndBuiltInState)
{
    const TypeRecord& type = TagManager::s_TypeRecord;
    EXPECT_EQ(78, type.persistentTypeID);
    EXPECT_TRUE(type.isSealed);
    EXPECT_TRUE(TypeHoldsNoReferences(&type));
    EXPECT_TRUE(manager->SkipInDependencyScan());
    EXPECT_STREQ("TagManager", manager->GetName());

    struct TagCase
    {
        const char* name;
        int32_t id;
    };
    // Id 4 is missing between EditorOnly and MainCamera, and the check after the loop expects an
    // empty name for it. An unknown name gives -1, which is not turned back into a name because
    // TagToString takes an unsigned id.
    for (const TagCase& c : {TagCase{"Untagged", 0}, TagCase{"Respawn", 1}, TagCase{"Finish", 2}, TagCase{"EditorOnly", 3},
             TagCase{"MainCamera", 5}, TagCase{"Player", 6}, TagCase{"GameController", 7}, TagCase{"Nope", -1}})
    {
        EXPECT_EQ(c.id, manager->StringToTag(EngineString(c.name))) << c.name;
        if (c.id >= 0)
        {
            EXPECT_STREQ(c.name, manager->TagToString(uint32_t(c.id)).c_str());
        }
    }
    EXPECT_STREQ("", manager->TagToString(4).c_str());

    const char* const builtinLayers[] = {"Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI", "", ""};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_STREQ(builtinLayers[i], manager->LayerToString(i).c_str()) << i;
    EXPECT_EQ(4, manager->StringToLayer(EngineString("Water")));
    EXPECT_EQ(-1, manager->StringToLayer(EngineString("Nope")));
    {
        LogCapture log;
        EXPECT_STREQ("", manager->LayerToString(32).c_str());
        EXPECT_EQ(1, log.Count("Layer index out of bounds"));
    }

    EXPECT_EQ(1, manager->GetSortingLayerCount());
    EXPECT_STREQ("Default", manager->GetSortingLayerName(0).c_str());
    EXPECT_EQ(0, manager->GetSortingLayerValueFromName(EngineString("Default")));

    dynamic_array<TagMapEntry> tags;
    manager->GetTagMap(tags);
    // Seven entries for ids 0 to 7, since 4 is unused; that is why entry 6 holds id 7.
    ASSERT_EQ(7u, tags.size());
    EXPECT_EQ(0u, tags[0].tagID);
    EXPECT_EQ(7u, tags[6].tagID);

    // Reachable through the game-manager table.
    GameManagerTable& table = GetManagerContext();
    // The old entry is put back before TearDown deletes the manager, otherwise the table would
    // keep a pointer to a deleted object.
    Object* previous = table.GetManagerOrNull(kManagerTagManager);
    table.SetManager(kManagerTagManager, manager);
    EXPECT_EQ(manager, GetTagManager());
    table.SetManager(kManagerTagManager, previous);
}

TEST_F(TagManagerTest, DuplicateRegistrationsKeepTheFirstAndLog)
{
    struct Case
    {
        bool isTag;
        uint32_t id;
        const char* name;
        std::vector<std::string> messages;
    };
    // The cases run in turn on one manager and their effects add up. A taken name and a taken id
    // are checked separately: Player with free id 9 reports the name, Other with id 6 reports the
    // id, and MainCamera with its own id 5 reports both, name first.
    const Case cases[] = {
        {true, 9, "Player", {"Default GameObject Tag: Player already registered"}},
        {true, 6, "Other", {"Default GameObject Tag for name: Other already registered"}},
        {true, 5, "MainCamera", {"Default GameObject Tag: MainCamera already registered", "Default GameObject Tag for name: MainCamera already registered"}},
        {false, 1, "Fresh", {"Default GameObject BitMask for name: Fresh already registered"}},
        {false, 8, "Water", {"Default GameObject BitMask: Water already registered"}},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        if (c.isTag)
            manager->RegisterTag(c.id, EngineString(c.name));
        else
            manager->RegisterLayer(c.id, EngineString(c.name));
        EXPECT_EQ(c.messages, log.Messages()) << c.name;
    }
    EXPECT_EQ(6, manager->StringToTag(EngineString("Player")));
    EXPECT_STREQ("Player", manager->TagToString(6).c_str());
    EXPECT_STREQ("Player", manager->TagToString(9).c_str());
    EXPECT_STREQ("TransparentFX", manager->LayerToString(1).c_str());
    // The two directions are kept apart: Fresh now finds layer 1, although layer 1 still answers
    // TransparentFX.
    EXPECT_EQ(1, manager->StringToLayer(EngineString("Fresh")));
    // Layer 8 took the name, but the name still answers the first layer.
    EXPECT_STREQ("Water", manager->LayerToString(8).c_str());
    EXPECT_EQ(4, manager->StringToLayer(EngineString("Water")));

    // The first empty-named tag answers the empty string.
    manager->RegisterTag(20005, EngineString(""));
    EXPECT_EQ(20005, manager->StringToTag(EngineString("")));
}

TEST_F(TagManagerTest, StoredTagsAndLayersAreTakenFromTheProjectRangeOnly)
{
    StoredTagManager stored;
    stored.tags.push_back(EngineString("A"));
    stored.tags.push_back(EngineString("B"));
    for (int i = 0; i < 40; ++i)
        stored.layers.push_back(FormatString("Layer%d", i));
    // Indices below 8 are built in, so this stored name is ignored.
    stored.layers[2] = "Hijack";
    // Water already belongs to layer 4. Layer 8 still takes the name, the clash is logged once,
    // and the name keeps finding 4.
    stored.layers[8] = "Water";
    stored.sortingLayers.push_back(Sorting("Default", 0));
    {
        LogCapture log;
        Read(stored);
        EXPECT_EQ(1, log.Count("Default GameObject BitMask: Water already registered"));
    }
    EXPECT_EQ(20000, manager->StringToTag(EngineString("A")));
    EXPECT_EQ(20001, manager->StringToTag(EngineString("B")));
    EXPECT_STREQ("Ignore Raycast", manager->LayerToString(2).c_str());
    EXPECT_STREQ("Water", manager->LayerToString(8).c_str());
    EXPECT_EQ(4, manager->StringToLayer(EngineString("Water")));
    EXPECT_STREQ("Layer31", manager->LayerToString(31).c_str());
    EXPECT_EQ(-1, manager->StringToLayer(EngineString("Layer32")));

    // Writing gives back the project tags in id order and all 32 layers.
    manager->RegisterTag(30001, EngineString("OutOfRange"));
    const std::vector<uint8_t> written = WriteObject(*manager);
    StoredTagManager back;
    ReadDirect(back, written);
    ASSERT_EQ(2u, back.tags.size());
    EXPECT_STREQ("A", back.tags[0].c_str());
    EXPECT_STREQ("B", back.tags[1].c_str());
    ASSERT_EQ(32u, back.layers.size());
    EXPECT_STREQ("UI", back.layers[5].c_str());

    // A file write leaves empty tag names out.
    manager->RegisterTag(20002, EngineString(""));
    StoredTagManager fileBack;
    // The empty tag 20002 is dropped under the file flag, leaving A and B; the plain write below
    // keeps it and gives three.
    ReadDirect(fileBack, WriteObject(*manager, kReadWriteFromSerializedFile));
    EXPECT_EQ(2u, fileBack.tags.size());
    StoredTagManager plainBack;
    ReadDirect(plainBack, WriteObject(*manager));
    EXPECT_EQ(3u, plainBack.tags.size());

    // Every read starts from the built-in state.
    StoredTagManager empty;
    Read(empty);
    EXPECT_EQ(-1, manager->StringToTag(EngineString("A")));
    EXPECT_STREQ("", manager->LayerToString(31).c_str());
    // Nothing was stored, yet a default sorting layer is present, since a read adds it when id 0
    // is missing.
    EXPECT_EQ(1, manager->GetSortingLayerCount());
}

TEST_F(TagManagerTest, SortingLayersAreValuedRelativeToTheDefaultOne)
{
    StoredTagManager stored;
    stored.sortingLayers.push_back(Sorting("Back", 7));
    stored.sortingLayers.push_back(Sorting("Main", 0));
    stored.sortingLayers.push_back(Sorting("Front", 9));
    Read(stored);
    // A value is the index minus the index of the entry with id 0. That entry is at 1 here, so
    // Back is 0 - 1 = -1, Main is 0 and Front is 2 - 1 = 1.
    EXPECT_EQ(1, manager->GetDefaultSortingLayerIndex());
    EXPECT_EQ(-1, manager->GetSortingLayerValueFromID(7));
    EXPECT_EQ(1, manager->GetSortingLayerValueFromID(9));
    EXPECT_EQ(0, manager->GetSortingLayerValueFromID(0));
    // An unknown id has value 0, the same as the default layer; IsSortingLayerIDValid tells the
    // two apart.
    EXPECT_EQ(0, manager->GetSortingLayerValueFromID(42));
    EXPECT_STREQ("<unknown layer>", manager->GetSortingLayerNameFromValue(-2).c_str());
    EXPECT_STREQ("Back", manager->GetSortingLayerNameFromValue(-1).c_str());
    // Value 5 would be index 5 + 1 = 6 in a list of three, so the default id 0 comes back.
    EXPECT_EQ(0u, manager->GetSortingLayerIDFromValue(5));
    EXPECT_EQ(9u, manager->GetSortingLayerIDFromValue(1));
    EXPECT_EQ(2, manager->GetSortingLayerIndexFromValue(1));
    EXPECT_EQ(0, manager->GetSortingLayerIndexFromValue(2));
    EXPECT_EQ(7u, manager->GetSortingLayerIDFromName(EngineString("Back")));
    EXPECT_EQ(0u, manager->GetSortingLayerIDFromName(EngineString("")));
    EXPECT_EQ(1, manager->GetSortingLayerValueFromName(EngineString("Front")));
    EXPECT_EQ(0, manager->GetSortingLayerValueFromName(EngineString("Nope")));
    EXPECT_STREQ("<unknown layer>", manager->GetSortingLayerName(3).c_str());
    EXPECT_STREQ("<unknown layer>", manager->GetSortingLayerName(-1).c_str());
    // The default entry keeps its stored name, but id 0 is always called "Default".
    EXPECT_STREQ("Default", manager->GetSortingLayerNameFromID(0).c_str());
    EXPECT_STREQ("Main", manager->GetSortingLayerName(manager->GetDefaultSortingLayerIndex()).c_str());
    EXPECT_STREQ("Front", manager->GetSortingLayerNameFromID(9).c_str());
    EXPECT_STREQ("<unknown layer>", manager->GetSortingLayerNameFromID(8).c_str());
    EXPECT_TRUE(manager->IsSortingLayerIDValid(0));
    EXPECT_TRUE(manager->IsSortingLayerIDValid(7));
    EXPECT_FALSE(manager->IsSortingLayerIDValid(8));

    // Without id 0 the default layer is inserted in front.
    StoredTagManager withoutDefault;
    withoutDefault.sortingLayers.push_back(Sorting("One", 3));
    withoutDefault.sortingLayers.push_back(Sorting("Two", 4));
    Read(withoutDefault);
    // Default takes index 0 and pushes One and Two to 1 and 2, so their values are positive.
    ASSERT_EQ(3, manager->GetSortingLayerCount());
    EXPECT_STREQ("Default", manager->GetSortingLayerName(0).c_str());
    EXPECT_EQ(1, manager->GetSortingLayerValueFromID(3));
    EXPECT_EQ(2, manager->GetSortingLayerValueFromID(4));
}

TEST_F(TagManagerTest, TheFirstLayoutNamesOneFieldPerLayer)
{
    StoredTagManagerV1 stored;
    stored.tags.push_back(EngineString("Old"));
    stored.layers[3] = "Ignored";
    stored.layers[9] = "Nine";
    // The bytes carry no field names; the tree describes them, so the manager can find the version
    // 1 fields.
    const TypeTree tree = GenerateTree(stored, "TagManager");
    ReadObjectThroughTree(*manager, tree, WriteDirect(stored));
    EXPECT_EQ(20000, manager->StringToTag(EngineString("Old")));
    // Layer 3 has an empty built-in name, but it is still reserved and does not take the stored
    // one.
    EXPECT_STREQ("", manager->LayerToString(3).c_str());
    EXPECT_STREQ("Nine", manager->LayerToString(9).c_str());
    EXPECT_EQ(9, manager->StringToLayer(EngineString("Nine")));
    EXPECT_EQ(1, manager->GetSortingLayerCount());

    // The current layout through its own tree.
    TagManager* copy = NewTestObject<TagManager>();
    ReadObjectThroughTree(*copy, GenerateObjectTree(*manager), WriteObject(*manager));
    EXPECT_EQ(20000, copy->StringToTag(EngineString("Old")));
    EXPECT_STREQ("Nine", copy->LayerToString(9).c_str());
    DeleteObject(copy);
}

TEST_F(TagManagerTest, CorruptedArrayCountsReadNothingAndAreReported)
{
    StoredTagManager stored;
    stored.tags.push_back(EngineString("A"));
    std::vector<uint8_t> stream = WriteDirect(stored);
    // A count of 2147483632 is positive but far more than the stream can hold, so the bounds check
    // has to stop it, not a test for a negative size.
    const int32_t huge = 0x7FFFFFF0;
    // tags is transferred first, so its element count is in the first four bytes; this replaces
    // the count 1.
    memcpy(stream.data(), &huge, 4);
    LogCapture log;
    bool outOfBounds = false;
    ReadObject(*manager, stream, &outOfBounds);
    EXPECT_TRUE(outOfBounds);
    EXPECT_GE(log.Count("[Position out of bounds!]"), 1);
    EXPECT_EQ(-1, manager->StringToTag(EngineString("A")));
    EXPECT_GE(manager->GetSortingLayerCount(), 1);
}
