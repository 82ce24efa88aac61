// Terrain data: the module's class, users and their notifications, the stored form
// and its repair on load.
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Modules/terrain/TerrainModule.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Records the "OnTerrainChanged" flags its GameObject receives.
class TerrainChangeListener : public Component
{
public:
    // The address of this record is the class's identity: GetType, the registration and the
    // message table all refer to this one object.
    static TypeRecord s_TypeRecord;
    TerrainChangeListener(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Flags in order of arrival with repeats kept, so comparing the whole vector checks how many
    // messages came and in what order, not only which kinds.
    std::vector<int32_t> received;
};
TypeRecord TerrainChangeListener::s_TypeRecord;

// The downcast holds because this callback is registered only under TerrainChangeListener's own
// type record, so the receiver is always a listener. The flag travels as the message's int
// payload.
void RecordChange(Object* receiver, int32_t, MessageData& data)
{
    static_cast<TerrainChangeListener*>(receiver)->received.push_back(data.GetInt());
}

// The name registered here has to match the string MakeUser passes to
// CreateGameObjectWithComponents, which asks for the component by name and not by C++ type.
void RegisterTerrainChangeListener()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TerrainChangeListener::s_TypeRecord, &Component::s_TypeRecord,
        "TerrainChangeListener", "", 1000441, int32_t(sizeof(TerrainChangeListener)), false, false);
    s_Info.factory = ProduceObjectOfClass<TerrainChangeListener>;
    // Ties kOnTerrainChanged to RecordChange for this class. Without this step nothing would fill
    // received, and the tests that expect flags would fail. The lambda captures nothing, since all
    // it needs has static storage.
    s_Info.initializeClass = [] {
        GetMessageHandler().RegisterMessageCallback(&TerrainChangeListener::s_TypeRecord, kOnTerrainChanged, RecordChange, nullptr);
    };
    TypeRegistry::RegisterType(s_Info);
}
TestTypeRegistrar s_TerrainChangeListenerRegistrar(RegisterTerrainChangeListener);

// Looks at direct children only and returns the first match, so deeper nodes are reached by one
// call per level. No match gives a default iterator, which tests false; callers assert on the
// result before they use it.
TypeTreeIterator FindChild(TypeTreeIterator node, const char* name)
{
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        if (std::strcmp(child.GetName(), name) == 0)
            return child;
    return TypeTreeIterator();
}

// Owns the objects the tests make through Make and MakeUser and destroys them after each test. The
// vector holds pointers, so the references handed out stay good while it grows, up to TearDown.
class TerrainDataTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Runs from front to back, so the order kept in m_Made is the order of destruction: users
        // first, then terrain data.
        for (Object* object : m_Made)
            DestroyObjectImmediate(object);
    }
    TerrainData& Make()
    {
        TerrainData* data = CreateTerrainData();
        m_Made.push_back(data);
        return *data;
    }
    GameObject& MakeUser(const char* name)
    {
        GameObject* object = CreateGameObjectWithComponents(name, "TerrainChangeListener", nullptr);
        // Users go in at the front while Make appends. Make, MakeUser("A"), MakeUser("B") leaves
        // B, A, data, so every user is destroyed before any terrain data, whatever order a test
        // creates them in.
        m_Made.insert(m_Made.begin(), object);
        return *object;
    }
    // Must hold only objects that are still alive at TearDown; anything a test deletes itself must
    // not be entered here.
    std::vector<Object*> m_Made;
};
} // namespace

TEST_F(TerrainDataTest, TheModuleRegistersTheClassAndTheManagerListsTerrainsOnce)
{
    // The lookup by ID has to give the very record TerrainData declares, so the addresses are
    // compared and not just the names.
    const TypeRecord* type = FindTypeByClassID(156);
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(&TerrainData::s_TypeRecord, type);
    EXPECT_STREQ("TerrainData", type->className);
    EXPECT_STREQ("Terrain", type->module);

    // Published from initialisation to clean-up, in the terrain's memory.
    TerrainManagerModuleInterface* previous = GetTerrainManagerModule();
    // The calls below replace the published interface and leave it null, so the current one is
    // kept here and put back at the end for whatever runs later in the process.
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting is limited to this thread so that allocations made elsewhere at the same time
    // cannot disturb the exact count of one. It is switched off straight after the creation,
    // before the checks run.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    CreateTerrainManagerModule();
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemTerrain));
    memory.ResetLabelAllocationCounts();
    EXPECT_NE(nullptr, GetTerrainManagerModule());
    DestroyTerrainManagerModule();
    EXPECT_EQ(nullptr, GetTerrainManagerModule());
    SetTerrainManagerModule(previous);

    TerrainManagerModule manager;
    // 5 is added twice and 9 was never added, so the expected list {5, 3} shows three rules at
    // once: a repeated add changes nothing, removing an unknown terrain is harmless, and the order
    // is that of the first add, not sorted.
    manager.AddTerrain(5);
    manager.AddTerrain(3);
    manager.AddTerrain(5);
    manager.RemoveTerrain(9);
    EXPECT_EQ((std::vector<int32_t>{5, 3}), std::vector<int32_t>(manager.GetActiveTerrains().begin(), manager.GetActiveTerrains().end()));
}

TEST_F(TerrainDataTest, ANewTerrainDataIsAFlat33Map)
{
    TerrainData& data = Make();
    const Heightmap& map = data.GetHeightmap();
    // One level goes with 33 samples a side, which makes 33 * 33 = 1089 heights; later tests rely
    // on these numbers for the default map.
    EXPECT_EQ(33, map.GetWidth());
    EXPECT_EQ(1, map.GetLevels());
    for (int16_t raw : map.GetRawHeights())
        EXPECT_EQ(0, raw);
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), data.GetPatchBoundsMultiplier());
    // The table starts at index -1, hence the i + 1 below: GetBoundaryValue(0) is 34816 and
    // GetBoundaryValue(7) is 2048. The first and last entries are the indices just outside the
    // range, -1 and 8, which give 0.
    const int32_t expected[] = {0, 34816, 8, 1000, 10000, 16, 2048, 16, 2048, 0};
    for (int32_t i = -1; i <= 8; ++i)
        EXPECT_EQ(expected[i + 1], TerrainData::GetBoundaryValue(i)) << i;
}

// The detail database starts without patches or prototypes, 8 cells a patch side, its
// templates to be built, the default waving grass and the generator at seed 0.
TEST_F(TerrainDataTest, ANewDetailDatabaseHoldsItsInitialValues)
{
    // The reference outlives this statement because Make keeps the terrain data in m_Made until
    // TearDown.
    const DetailDatabase& details = Make().GetDetailDatabase();
    EXPECT_TRUE(details.m_IsPrototypesDirty);
    EXPECT_TRUE(details.m_Patches.empty());
    EXPECT_TRUE(details.m_DetailPrototypes.empty());
    EXPECT_EQ(0, details.m_PatchCount);
    EXPECT_EQ(8, details.m_PatchSamples);
    EXPECT_EQ(nullptr, details.GetAtlasTexture());
    EXPECT_EQ(ColorRGBA(0.7f, 0.6f, 0.5f, 0.0f), details.m_WavingGrassTint);
    EXPECT_EQ(0.5f, details.m_WavingGrassStrength);
    EXPECT_EQ(0.5f, details.m_WavingGrassAmount);
    EXPECT_EQ(0.5f, details.m_WavingGrassSpeed);
    const DetailRandom& random = details.m_Random;
    // From the seed 0 on, each word is the one before times 1812433253 plus 1, modulo 2^32: 0,
    // then 1, then 1812433254, then 1900727103.
    EXPECT_EQ((std::vector<uint32_t>{0u, 1u, 1812433254u, 1900727103u}), (std::vector<uint32_t>{random.x, random.y, random.z, random.w}));
    DetailRandom seeded;
    seeded.Seed(0);
    // A default-built generator and one seeded with 0 must draw the same first number, so the
    // default state and Seed cannot drift apart.
    EXPECT_EQ(seeded.Next(), DetailRandom().Next());
    EXPECT_EQ(kMemGfxThread, details.m_PreloadAtlasRects.get_memory_label());
}

TEST_F(TerrainDataTest, UsersAreASortedSetToldOfEveryChange)
{
    TerrainData& data = Make();
    GameObject& a = MakeUser("A");
    GameObject& b = MakeUser("B");
    GameObject& c = MakeUser("C");
    // Added out of name order, and A twice: four calls must leave three users. The test checks
    // sortedness rather than a fixed sequence, because the order does not follow from the names or
    // the order of adding.
    data.AddUser(&c);
    data.AddUser(&a);
    data.AddUser(&b);
    data.AddUser(&a);
    EXPECT_EQ(3u, data.GetUsers().size());
    EXPECT_TRUE(std::is_sorted(data.GetUsers().begin(), data.GetUsers().end()));
    data.RemoveUser(&b);
    // The second removal finds nothing and must leave the others in place.
    data.RemoveUser(&b);
    EXPECT_FALSE(data.HasUser(&b));
    EXPECT_TRUE(data.HasUser(&c));

    const float one = 1.0f;
    // The last argument picks the flag: false tells kTerrainHeightmapChanged, true tells
    // kTerrainHeightmapChangedDelayed. The patch multiplier below tells the plain heightmap flag
    // again, which is the third entry expected.
    data.GetHeightmap().SetHeights(1, 1, 1, 1, &one, false);
    data.GetHeightmap().SetHeights(1, 1, 1, 1, &one, true);
    data.SetPatchBoundsMultiplier(Vector3f(2.0f, 2.0f, 2.0f));
    data.Awake(kAwakeDefault);
    // The awake tells FullRefresh twice: once from the tree prototypes' refresh, once itself.
    const std::vector<int32_t> expected = {
        kTerrainHeightmapChanged, kTerrainHeightmapChangedDelayed, kTerrainHeightmapChanged, kTerrainFullRefresh, kTerrainFullRefresh};
    EXPECT_EQ(expected, a.QueryComponent<TerrainChangeListener>()->received);
    EXPECT_EQ(expected, c.QueryComponent<TerrainChangeListener>()->received);
    // B was removed before the first change, so it must have heard nothing at all.
    EXPECT_TRUE(b.QueryComponent<TerrainChangeListener>()->received.empty());
    // The multiplier widens every patch box.
    EXPECT_FLOAT_EQ(0.0002f, data.GetHeightmap().GetPatchBounds(1, 0, 0).m_Extent.y);
}

TEST_F(TerrainDataTest, StoredRecordsHaveTheirFixedSizes)
{
    SplatPrototype splat;
    EXPECT_EQ(60u, WriteDirect(splat).size());
    DetailPrototype detail;
    EXPECT_EQ(92u, WriteDirect(detail).size());
    TreeInstance tree;
    // A different value in each byte makes any reordering visible. On a little-endian machine the
    // lowest byte, 1, is written first.
    tree.color.SetUInt32(0x04030201u);
    const std::vector<uint8_t> treeBytes = WriteDirect(tree);
    // Asserted rather than expected, since the slices below index into the vector up to byte 28.
    ASSERT_EQ(36u, treeBytes.size());
    // The colour keeps its byte order r, g, b, a in both byte orders.
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(treeBytes.begin() + 24, treeBytes.begin() + 28));
    const std::vector<uint8_t> swapped = WriteDirect(tree, 0, true);
    EXPECT_EQ((std::vector<uint8_t>{4, 3, 2, 1}), std::vector<uint8_t>(swapped.begin() + 24, swapped.begin() + 28));
    TreePrototype prototype;
    EXPECT_EQ(16u, WriteDirect(prototype).size());

    TreeInstanceStore trees;
    // Three trees of 36 bytes and two prototypes of 16 make 108 + 32 = 140 bytes. That is the 148
    // - 8 expected below: the two 4-byte array counts are written for the empty store as well, so
    // they cancel out in the difference.
    trees.m_TreeInstances.resize_initialized(3);
    trees.m_TreePrototypes.resize_initialized(2);
    DetailDatabase withTrees(&trees);
    DetailDatabase without(&trees);
    const size_t full = WriteDirect(withTrees).size();
    TreeInstanceStore none;
    DetailDatabase empty(&none);
    EXPECT_EQ(148u - 8u, full - WriteDirect(empty).size());
}

// A tree's colours are version 2 packed colours whose bytes stay r, g, b, a in files of
// the other byte order, where every other value of the record is swapped.
TEST_F(TerrainDataTest, TreeColoursKeepTheirByteOrderInSwappedFiles)
{
    TreeInstance tree;
    tree.position = Vector3f(0.25f, 0.5f, 0.75f);
    tree.widthScale = 2.0f;
    tree.color = ColorRGBA32(1, 2, 3, 4);
    tree.lightmapColor = ColorRGBA32(5, 6, 7, 8);
    tree.index = 3;
    // One tree describes the record for both byte orders; only the data and the swap flag differ
    // between the two reads further down.
    const TypeTree stored = GenerateTree(tree, "TreeInstance");
    for (const char* name : {"color", "lightmapColor"})
    {
        SCOPED_TRACE(name);
        TypeTreeIterator color = FindChild(stored.Root(), name);
        ASSERT_TRUE(color);
        EXPECT_STREQ("ColorRGBA", color.GetTypeName());
        EXPECT_EQ(2, color->m_Version);
        EXPECT_STREQ("rgba", color.FirstChild().GetName());
        EXPECT_STREQ("unsigned int", color.FirstChild().GetTypeName());
    }

    const std::vector<uint8_t> native = WriteDirect(tree);
    ASSERT_EQ(36u, native.size());
    std::vector<uint8_t> swapped = native;
    // Builds the other byte order by hand instead of with the writer, so the reader is tested
    // independently. Every field of the record is made of 4-byte words, nine in all, so reversing
    // each word is enough; the words at 24 and 28 are the two colours and stay as they are.
    for (size_t at = 0; at < native.size(); at += 4)
        if (at != 24 && at != 28)
            std::reverse(swapped.begin() + at, swapped.begin() + at + 4);
    for (const bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        TreeInstance read;
        // Both inputs must give the same tree back. A reader that swapped the colours too would
        // turn 1, 2, 3, 4 into 4, 3, 2, 1 in the second pass.
        ReadThroughTree(read, "TreeInstance", stored, swap ? swapped : native, swap ? uint32_t(kSwapEndianess) : 0u);
        EXPECT_EQ(ColorRGBA32(1, 2, 3, 4), read.color);
        EXPECT_EQ(ColorRGBA32(5, 6, 7, 8), read.lightmapColor);
        EXPECT_FLOAT_EQ(0.75f, read.position.z);
        EXPECT_FLOAT_EQ(2.0f, read.widthScale);
        EXPECT_EQ(3, read.index);
    }
}

TEST_F(TerrainDataTest, AHeightmapStreamsItsSamplesAligned)
{
    TerrainData& data = Make();
    Heightmap& map = data.GetHeightmap();
    const std::vector<uint8_t> bytes = WriteDirect(map);
    // 4 + 1089 * 2 sample bytes, 2 of padding, then 5 errors, 10 min/max values and
    // the five scalars with the scale.
    const size_t samples = 4 + 1089 * 2;
    // Traced through: the samples end at 2182, which is 2 past a multiple of 4, so padding takes
    // them to 2184. The errors add 24, the min/max values 44, the scalars 16 and the scale 12,
    // giving 2280 bytes. A new field in the heightmap changes this sum.
    ASSERT_EQ(samples + 2 + (4 + 5 * 4) + (4 + 10 * 4) + 4 * 4 + 12, bytes.size());
    // Padding has to be zero and not leftover memory, or equal terrains would be stored as
    // different bytes.
    EXPECT_EQ(0, bytes[samples]);
    EXPECT_EQ(0, bytes[samples + 1]);
}

TEST_F(TerrainDataTest, WriteReadWriteGivesTheSameBytes)
{
    TerrainData& source = Make();
    source.SetName("Hill");
    Heightmap& map = source.GetHeightmap();
    map.SetResolution(65);
    map.SetSize(Vector3f(40.0f, 6.0f, 40.0f));
    std::vector<float> hill(65 * 65);
    // A ramp from 0 to 1 that restarts every 97 samples: i = 96 gives 1 and i = 97 gives 0 again.
    // As 97 is not a multiple of the width 65, neighbouring rows differ, and a shift by a row or a
    // sample would show in the bytes.
    for (size_t i = 0; i < hill.size(); ++i)
        hill[i] = float(i % 97) / 96.0f;
    map.SetHeights(0, 0, 65, 65, hill.data(), false);
    // The arrays get elements so that their contents pass through the stream and not just a zero
    // count. Where there are two elements the second one is changed, which shows up an element
    // read at the wrong stride.
    source.GetSplatDatabase().m_Splats.resize_initialized(2);
    source.GetSplatDatabase().m_Splats[1].tileSize = Vector2f(5.0f, 5.0f);
    source.GetDetailDatabase().m_DetailPrototypes.resize_initialized(1);
    source.GetDetailDatabase().m_Patches.resize_initialized(1);
    source.GetDetailDatabase().m_Patches[0].layerIndices.push_back(3);
    source.GetTreeInstanceStore().m_TreeInstances.resize_initialized(2);
    source.GetTreeInstanceStore().m_TreeInstances[1].position = Vector3f(0.5f, 0.1f, 0.25f);

    const TypeTree tree = GenerateObjectTree(source);
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        const std::vector<uint8_t> bytes = WriteObject(source, 0);
        TerrainData& direct = Make();
        // The same bytes are read in two ways, straight in the current layout and then guided by
        // the type tree, each into a fresh object. Writing the result again and comparing bytes
        // covers every stored field, including those not checked by name.
        ReadObject(direct, bytes);
        EXPECT_EQ(bytes, WriteObject(direct));
        TerrainData& throughTree = Make();
        ReadObjectThroughTree(throughTree, tree, bytes);
        EXPECT_EQ(bytes, WriteObject(throughTree));
        EXPECT_EQ(65, throughTree.GetHeightmap().GetWidth());
        EXPECT_FLOAT_EQ(0.25f, throughTree.GetTreeInstanceStore().m_TreeInstances[1].position.z);
        EXPECT_FALSE(throughTree.GetTreeInstanceStore().m_IgnorePrefabScale);
    }
}

TEST_F(TerrainDataTest, StoredLevelCountsOutOfRangeGiveTheNewTerrainMap)
{
    // A few stored bytes must not allocate gigabytes or wrap the sample count.
    for (int32_t levels : {-1, 0, 12, 27, 31, 0x7fffffff})
    {
        SCOPED_TRACE(levels);
        TerrainData& data = Make();
        std::vector<uint8_t> bytes = WriteObject(data);
        // m_Levels sits 16 bytes before the end (before the scale).
        std::memcpy(bytes.data() + bytes.size() - 16, &levels, 4);
        TerrainData& read = Make();
        ReadObject(read, bytes);
        read.CheckConsistency();
        const Heightmap& map = read.GetHeightmap();
        EXPECT_EQ(1, map.GetLevels());
        EXPECT_EQ(33, map.GetWidth());
        EXPECT_EQ(1089u, map.GetRawHeights().size());
        EXPECT_EQ(5u, map.GetPrecomputedErrors().size());
        EXPECT_EQ(10u, map.GetMinMaxPatchHeights().size());
    }
}

TEST_F(TerrainDataTest, ConsistencyRepairsArraysThatDisagreeWithTheLevels)
{
    TerrainData& data = Make();
    Heightmap& map = data.GetHeightmap();
    map.SetResolution(65);
    std::vector<float> spike(65 * 65, 0.0f);
    // Row 7, column 5 of the 65-wide map, index 460: a single raised sample in an otherwise flat
    // map.
    spike[7 * 65 + 5] = 1.0f;
    map.SetHeights(0, 0, 65, 65, spike.data(), false);
    // A copy, taken while the errors are known to match the heights, to compare with the repaired
    // ones.
    const std::vector<float> errors(map.GetPrecomputedErrors().begin(), map.GetPrecomputedErrors().end());

    // Stored with a short error array: recomputed whole.
    TerrainData& shortErrors = Make();
    std::vector<uint8_t> bytes = WriteObject(data);
    ReadObject(shortErrors, bytes);
    // The array is shortened in memory after a full read, so the heights and levels are intact and
    // only the errors disagree when CheckConsistency runs. The getter is const, hence the cast.
    const_cast<dynamic_array<float>&>(shortErrors.GetHeightmap().GetPrecomputedErrors()).resize_uninitialized(3);
    shortErrors.CheckConsistency();
    EXPECT_EQ(errors, std::vector<float>(shortErrors.GetHeightmap().GetPrecomputedErrors().begin(), shortErrors.GetHeightmap().GetPrecomputedErrors().end()));
}

TEST_F(TerrainDataTest, Version1HeightmapsAreRecomputedAfterTheirArraysAgree)
{
    TerrainData& data = Make();
    Heightmap& map = data.GetHeightmap();
    map.SetResolution(65);
    std::vector<float> spike(65 * 65, 0.0f);
    spike[7 * 65 + 5] = 1.0f;
    map.SetHeights(0, 0, 65, 65, spike.data(), false);
    // Copied before the stored array is spoilt below; a reference would pick up the nonsense value
    // too.
    const std::vector<float> errors(map.GetPrecomputedErrors().begin(), map.GetPrecomputedErrors().end());
    TypeTree tree = GenerateObjectTree(data);
    TypeTreeIterator heightmap = FindChild(tree.Root(), "m_Heightmap");
    ASSERT_TRUE(heightmap);
    // Only the description is changed, not the data: the bytes keep the current layout while the
    // reader sees version 1 and takes the upgrade path.
    heightmap->m_Version = 1;

    // Stored errors of nonsense are replaced.
    Heightmap& stale = map;
    // This alters the source terrain itself, so the 123 goes into the bytes written next. No
    // CheckConsistency call follows the read, so the read alone must bring the right errors back.
    const_cast<dynamic_array<float>&>(stale.GetPrecomputedErrors())[10] = 123.0f;
    TerrainData& upgraded = Make();
    ReadObjectThroughTree(upgraded, tree, WriteObject(data));
    EXPECT_EQ(errors, std::vector<float>(upgraded.GetHeightmap().GetPrecomputedErrors().begin(), upgraded.GetHeightmap().GetPrecomputedErrors().end()));

    // A sample array shorter than the stored width: zeros of the right size first,
    // then the recomputation (which would read past the short array).
    TerrainData& cut = Make();
    // The level count still says 33 samples a side, so the stored data promises 1089 heights and
    // delivers 10.
    const_cast<dynamic_array<int16_t>&>(cut.GetHeightmap().GetRawHeights()).resize_initialized(10);
    std::vector<uint8_t> shortBytes = WriteObject(cut);
    TerrainData& small = Make();
    small.GetHeightmap().SetResolution(33);
    // The tree comes from an intact terrain. It describes the layout and not the element counts,
    // so it fits the shortened bytes just as well.
    TypeTree smallTree = GenerateObjectTree(small);
    FindChild(smallTree.Root(), "m_Heightmap")->m_Version = 1;
    TerrainData& read = Make();
    ReadObjectThroughTree(read, smallTree, shortBytes);
    EXPECT_EQ(1089u, read.GetHeightmap().GetRawHeights().size());
    EXPECT_EQ(5u, read.GetHeightmap().GetPrecomputedErrors().size());

    // A 129 map (L = 3) whose samples are cut short: not 129 x 129 zeros but the new
    // terrain's map, so that a few stored bytes never ask for a large map.
    TerrainData& big = Make();
    big.GetHeightmap().SetResolution(129);
    // 129 * 129 = 16641 heights are expected and 10 are stored.
    const_cast<dynamic_array<int16_t>&>(big.GetHeightmap().GetRawHeights()).resize_initialized(10);
    TerrainData& readBig = Make();
    ReadObject(readBig, WriteObject(big));
    readBig.CheckConsistency();
    EXPECT_EQ(33, readBig.GetHeightmap().GetWidth());
    EXPECT_EQ(1, readBig.GetHeightmap().GetLevels());
    EXPECT_EQ(1089u, readBig.GetHeightmap().GetRawHeights().size());
}

TEST_F(TerrainDataTest, OlderDetailRecordsAreUpgraded)
{
    TerrainData& source = Make();
    GameObject& prefab = MakeUser("Grass");
    source.GetDetailDatabase().m_DetailPrototypes.resize_initialized(2);
    // Only the first prototype names an object; the second keeps its initial reference. This gives
    // the upgrade one case of each kind, expected as 1 and 0 below.
    source.GetDetailDatabase().m_DetailPrototypes[0].prototype.instanceID = prefab.GetInstanceID();
    const std::vector<uint8_t> bytes = WriteObject(source);

    // Version-1 prototypes draw their mesh exactly when they name an object.
    TypeTree tree = GenerateObjectTree(source);
    TypeTreeIterator details = FindChild(tree.Root(), "m_DetailDatabase");
    ASSERT_TRUE(details);
    // A stored vector is a node with an "Array" child, whose "data" child describes one element.
    // The version to lower is that of the element, not of the vector.
    TypeTreeIterator element = FindChild(FindChild(FindChild(details, "m_DetailPrototypes"), "Array"), "data");
    ASSERT_TRUE(element);
    element->m_Version = 1;
    TerrainData& prototypes = Make();
    ReadObjectThroughTree(prototypes, tree, bytes);
    EXPECT_EQ(1, prototypes.GetDetailDatabase().m_DetailPrototypes[0].usePrototypeMesh);
    EXPECT_EQ(0, prototypes.GetDetailDatabase().m_DetailPrototypes[1].usePrototypeMesh);
    // Only the element's version has been lowered so far. The database node is still current, so
    // the trees' scale flag must stay off.
    EXPECT_FALSE(prototypes.GetTreeInstanceStore().m_IgnorePrefabScale);

    // A version-1 detail database's trees ignore their prefabs' scale.
    details->m_Version = 1;
    TerrainData& trees = Make();
    ReadObjectThroughTree(trees, tree, bytes);
    EXPECT_TRUE(trees.GetTreeInstanceStore().m_IgnorePrefabScale);
}

// The class initialiser (run by the engine start) puts the deletion of the terrain data
// left over on the list the final object clean-up runs after its first sweep, where a
// TerrainData the sweep kept (hide flags 4) goes and other objects stay; the class
// clean-up takes it off the list again.
TEST_F(TerrainDataTest, TheFinalObjectCleanupDeletesTheTerrainDataLeftOver)
{
    CallbackRegistry::EventCallbacks& afterFirstSweep = GetGlobalCallbacks().engineObjectsDestroyed;
    ASSERT_TRUE(afterFirstSweep.IsRegistered(DestroyAllTerrainData));
    // Created directly and not through Make: the clean-up below deletes it, and an entry in m_Made
    // would make TearDown destroy it a second time. For the same reason no terrain data from Make
    // may be alive in this test.
    TerrainData* kept = CreateTerrainData();
    kept->SetHideFlags(4);
    // Both IDs are read while the objects exist, because the terrain data cannot be asked for its
    // ID once it has been deleted.
    const int32_t keptID = kept->GetInstanceID();
    GameObject& user = MakeUser("User");
    kept->AddUser(&user);
    const int32_t userID = user.GetInstanceID();

    // The deletion runs with the instance ID table locked by the caller; the lookups that follow
    // come after the unlock.
    LockInstanceIDTable();
    DestroyAllTerrainData();
    UnlockInstanceIDTable();
    EXPECT_EQ(nullptr, FindInstanceIDInTable(keptID));
    EXPECT_EQ(&user, FindInstanceIDInTable(userID));

    // The two calls must stay in this order. Ending with InitializeClass leaves the callback
    // registered as it was found, for the rest of the process.
    TerrainData::CleanupClass();
    EXPECT_FALSE(afterFirstSweep.IsRegistered(DestroyAllTerrainData));
    TerrainData::InitializeClass();
    EXPECT_TRUE(afterFirstSweep.IsRegistered(DestroyAllTerrainData));
}

// Every stored vector is aligned after its "Array" node, which carries the align flag
// (its vector node the flag of a child that aligns); the heights are aligned after
// the vector as well.
TEST_F(TerrainDataTest, VectorsAlignOnTheirArrayNodes)
{
    TerrainData& data = Make();
    const TypeTree tree = GenerateObjectTree(data);
    const uint32_t align = kAlignBytesFlag, childAligns = kAnyChildUsesAlignBytesFlag;
    // One row for each stored vector: the names leading to it from the root, then the flags
    // expected on its node and on its "Array" node. The last field defaults to plain alignment, so
    // only m_Patches, whose elements align inside, has to state it.
    const struct
    {
        std::vector<const char*> path;
        uint32_t vectorFlags;
        uint32_t arrayFlags = kAlignBytesFlag;
    } cases[] = {
        {{"m_SplatDatabase", "m_Splats"}, childAligns},
        {{"m_SplatDatabase", "m_AlphaTextures"}, childAligns},
        // A patch's own vectors align inside the elements.
        {{"m_DetailDatabase", "m_Patches"}, childAligns, align | childAligns},
        {{"m_DetailDatabase", "m_Patches", "Array", "data", "layerIndices"}, childAligns},
        {{"m_DetailDatabase", "m_Patches", "Array", "data", "numberOfObjects"}, childAligns},
        {{"m_DetailDatabase", "m_DetailPrototypes"}, childAligns},
        {{"m_DetailDatabase", "m_RandomRotations"}, childAligns},
        {{"m_DetailDatabase", "m_TreeInstances"}, childAligns},
        {{"m_DetailDatabase", "m_TreePrototypes"}, childAligns},
        {{"m_DetailDatabase", "m_PreloadTextureAtlasData"}, childAligns},
        {{"m_Heightmap", "m_Heights"}, childAligns | align},
        {{"m_Heightmap", "m_PrecomputedError"}, childAligns},
        {{"m_Heightmap", "m_MinMaxPatchHeights"}, childAligns},
    };
    for (const auto& c : cases)
    {
        // Goes down one level for each name, starting at the root. The steps "Array" and "data"
        // lead into a patch's element type, which is how the vectors nested there are reached.
        TypeTreeIterator vector = tree.Root();
        for (const char* name : c.path)
            vector = FindChild(vector, name);
        SCOPED_TRACE(c.path.back());
        ASSERT_TRUE(vector);
        // The mask keeps just the two alignment flags, so other flags on a node do not matter
        // here.
        EXPECT_EQ(c.vectorFlags, vector->m_MetaFlag & (align | childAligns));
        TypeTreeIterator array = FindChild(vector, "Array");
        ASSERT_TRUE(array);
        EXPECT_EQ(c.arrayFlags, array->m_MetaFlag & (align | childAligns));
    }
}

// A write of no heights changes no sample but still tells the users, as any other
// write does: heightmap changed, or changed with delay.
TEST_F(TerrainDataTest, AnEmptyHeightWriteStillTellsTheUsers)
{
    TerrainData& data = Make();
    GameObject& user = MakeUser("Listener");
    data.AddUser(&user);
    data.GetHeightmap().SetResolution(33);
    TerrainChangeListener& listener = *user.QueryComponent<TerrainChangeListener>();
    const std::vector<int16_t> before(data.GetHeightmap().GetRawHeights().begin(), data.GetHeightmap().GetRawHeights().end());
    // Drops whatever was received during the setup, so that the list below holds the messages of
    // the empty writes alone.
    listener.received.clear();
    // Both sides zero, then only the height, then only the width: each has an area of zero. Three
    // sizes with an immediate and a delayed write each give the six messages expected, in
    // alternation.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{3, 0}, std::pair{0, 2}})
    {
        // The null source is allowed only because there is no sample to read; a write that touched
        // it before checking the size would crash here.
        data.GetHeightmap().SetHeights(4, 4, width, height, nullptr, false);
        data.GetHeightmap().SetHeights(4, 4, width, height, nullptr, true);
    }
    EXPECT_EQ((std::vector<int32_t>{kTerrainHeightmapChanged, kTerrainHeightmapChangedDelayed, kTerrainHeightmapChanged,
                  kTerrainHeightmapChangedDelayed, kTerrainHeightmapChanged, kTerrainHeightmapChangedDelayed}),
        listener.received);
    EXPECT_EQ(before, std::vector<int16_t>(data.GetHeightmap().GetRawHeights().begin(), data.GetHeightmap().GetRawHeights().end()));
}
