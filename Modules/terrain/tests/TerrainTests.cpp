// The Terrain component: defaults, its place in the manager and among the data's
// users, height sampling and bounds, the setters' rules and the stored record.
#include "Modules/terrain/DetailLayerRenderer.h"
#include "Modules/terrain/SplatMaterialSet.h"
#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Modules/terrain/TerrainPatchRenderer.h"
#include "Modules/terrain/TreeLayerRenderer.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/Shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Looks at direct children only, not deeper in the tree. When no name matches, the default
// iterator it returns tests as false, like the one that ends the loop.
TypeTreeIterator FindChild(TypeTreeIterator node, const char* name)
{
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        if (std::strcmp(child.GetName(), name) == 0)
            return child;
    return TypeTreeIterator();
}

// The stored bytes with the target's own behaviour part (its GameObject and enabled
// flag, the first 16 bytes), so that reading them changes only the terrain's fields.
std::vector<uint8_t> ForTarget(Terrain& target, const std::vector<uint8_t>& stored)
{
    // The copy writes stored.size() - 16 bytes into a buffer sized by the target's own record, so
    // both records must be equally long. Without the target's first 16 bytes a read would hand it
    // the GameObject of the terrain that was written.
    std::vector<uint8_t> bytes = WriteObject(target);
    std::copy(stored.begin() + 16, stored.end(), bytes.begin() + 16);
    return bytes;
}

// Keeps what the tests create in two lists and destroys it after each test. A test that destroys
// an entry itself must also take it out of its list, or TearDown would destroy it a second time.
struct TerrainTest : ::testing::Test
{
    std::vector<GameObject*> objects;
    std::vector<Object*> assets;

    Terrain& MakeTerrain(const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f))
    {
        // The list of component names ends with nullptr. Transform is named as well, because the
        // position is set through it.
        GameObject* object = CreateGameObjectWithComponents("Ground", "Transform", "Terrain", nullptr);
        object->GetTransformPtr()->SetPosition(position);
        objects.push_back(object);
        return *object->QueryComponent<Terrain>();
    }
    TerrainData& MakeData()
    {
        TerrainData* data = CreateTerrainData();
        assets.push_back(data);
        return *data;
    }
    void TearDown() override
    {
        // The terrains go before the assets, so no terrain is left that refers to destroyed data
        // or materials.
        for (GameObject* object : objects)
            DestroyGameObjectHierarchy(*object);
        for (Object* asset : assets)
            DestroyObjectImmediate(asset);
    }
};
} // namespace

TEST_F(TerrainTest, ANewTerrainHasTheDefaultSettings)
{
    Terrain& terrain = MakeTerrain();
    EXPECT_FLOAT_EQ(5.0f, terrain.m_HeightmapPixelError);
    EXPECT_FLOAT_EQ(1000.0f, terrain.m_SplatMapDistance);
    EXPECT_FLOAT_EQ(5000.0f, terrain.m_TreeDistance);
    EXPECT_FLOAT_EQ(50.0f, terrain.m_TreeBillboardDistance);
    EXPECT_FLOAT_EQ(5.0f, terrain.m_TreeCrossFadeLength);
    EXPECT_EQ(50, terrain.m_TreeMaximumFullLODCount);
    EXPECT_FLOAT_EQ(80.0f, terrain.m_DetailObjectDistance);
    EXPECT_FLOAT_EQ(1.0f, terrain.GetDetailObjectDensity());
    EXPECT_EQ(0, terrain.m_HeightmapMaximumLOD);
    EXPECT_EQ(1, terrain.m_ReflectionProbeUsage);
    EXPECT_EQ(0, terrain.GetMaterialType());
    EXPECT_FLOAT_EQ(0.078125f, terrain.m_LegacyShininess);
    EXPECT_FLOAT_EQ(1.0f, terrain.GetTreeLODBiasMultiplier());
    EXPECT_EQ(7, terrain.m_EditorRenderFlags);
    // Two 16-bit indices share this word, and 0xFFFF in a half is what setting -1 stores, so a new
    // terrain has neither index set.
    EXPECT_EQ(0xFFFFFFFFu, terrain.GetLightmapIndices());
    EXPECT_EQ(0xFF7F7F7Fu, terrain.GetLegacySpecular().GetUInt32());
    // Scale in x and y, offset in z and w: (1, 1, 0, 0) leaves a coordinate as it is. Both
    // lightmaps, 0 and 1, start with it.
    const Vector4f identity(1.0f, 1.0f, 0.0f, 0.0f);
    for (int32_t which : {0, 1})
    {
        const Vector4f v = terrain.GetEffectiveLightmapScaleOffset(which);
        EXPECT_TRUE(v.x == identity.x && v.y == identity.y && v.z == identity.z && v.w == identity.w);
    }
}

TEST_F(TerrainTest, AnActiveTerrainIsListedAndUsesItsData)
{
    TerrainData& first = MakeData();
    TerrainData& second = MakeData();
    Terrain& terrain = MakeTerrain();
    // The module's manager can be null here; the listing is then checked through IsInManager
    // alone.
    TerrainManagerModule* manager = static_cast<TerrainManagerModule*>(GetTerrainManagerModule());
    if (manager != nullptr)
    {
        EXPECT_NE(manager->GetActiveTerrains().end(),
            std::find(manager->GetActiveTerrains().begin(), manager->GetActiveTerrains().end(), terrain.GetInstanceID()));
    }
    EXPECT_TRUE(terrain.IsInManager());
    // The data knows its users by GameObject, not by Terrain component, so HasUser is asked with
    // the terrain's GameObject. Switching to other data has to remove the old entry as well as add
    // the new one.
    terrain.SetTerrainData(first.GetInstanceID());
    EXPECT_TRUE(first.HasUser(terrain.GetGameObjectPtr()));
    terrain.SetTerrainData(second.GetInstanceID());
    EXPECT_FALSE(first.HasUser(terrain.GetGameObjectPtr()));
    EXPECT_TRUE(second.HasUser(terrain.GetGameObjectPtr()));

    // The data's changes reach the terrain's own handler.
    const float one = 1.0f;
    // With true as the last argument the change arrives under the delayed flag; with false, as in
    // DataChangesReachTheRendererSets, it arrives as kTerrainHeightmapChanged. Either way it is
    // gathered first and stays readable as pending.
    second.GetHeightmap().SetHeights(0, 0, 1, 1, &one, true);
    EXPECT_EQ(uint32_t(kTerrainHeightmapChangedDelayed), terrain.GetPendingChanges());
    // A full refresh drops what was gathered with the sets.
    second.Awake(kAwakeDefault);
    EXPECT_EQ(0u, terrain.GetPendingChanges());

    // Disabling undoes both registrations, the one in the manager and the one among the data's
    // users.
    terrain.SetEnabled(false);
    EXPECT_FALSE(terrain.IsInManager());
    EXPECT_FALSE(second.HasUser(terrain.GetGameObjectPtr()));
}

// The material set an enabled terrain holds is the terrain's memory: enabling a
// terrain whose material type makes no material (7) allocates the set alone, under the
// label "Terrain"; disabling frees it.
TEST_F(TerrainTest, TheMaterialSetIsTheTerrainsMemory)
{
    Terrain& terrain = MakeTerrain();
    // MakeTerrain hands back an enabled terrain. It is disabled first so that no set exists when
    // the type changes, and the enable inside the counted stretch is what creates the set.
    terrain.SetEnabled(false);
    ASSERT_EQ(nullptr, terrain.GetSplatMaterialSet());
    terrain.SetMaterialType(7);
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting only the calling thread keeps allocations made by other threads at the same time
    // out of the exact count expected below.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    terrain.SetEnabled(true);
    memory.SetLabelCounting(false);
    // Read before the reset on the next line, which clears the counts.
    const uint64_t terrainAllocations = memory.GetLabelAllocationCount(kMemTerrain);
    memory.ResetLabelAllocationCounts();
    ASSERT_NE(nullptr, terrain.GetSplatMaterialSet());
    EXPECT_EQ(1u, terrainAllocations);
    terrain.SetEnabled(false);
    EXPECT_EQ(nullptr, terrain.GetSplatMaterialSet());
}

TEST_F(TerrainTest, HeightsAreSampledAboveTheTerrainsOwnPosition)
{
    TerrainData& data = MakeData();
    Heightmap& map = data.GetHeightmap();
    // 33 samples across 32 units put neighbouring samples one unit apart, so sample (16, 8) lies
    // at local x = 16, z = 8.
    map.SetSize(Vector3f(32.0f, 10.0f, 32.0f));
    // The heights rise along x only, from 0.25 at sample 0 to 0.25 + 32 / 64 = 0.75 at sample 32.
    // Over a height of 10 units that is 2.5 to 7.5, with the middle at 5.
    std::vector<float> ramp(33 * 33);
    for (int32_t y = 0; y < 33; ++y)
        for (int32_t x = 0; x < 33; ++x)
            ramp[size_t(y) * 33 + size_t(x)] = 0.25f + float(x) / 64.0f;
    map.SetHeights(0, 0, 33, 33, ramp.data(), false);
    Terrain& terrain = MakeTerrain(Vector3f(-20.0f, -2.0f, -10.0f));
    terrain.SetTerrainData(data.GetInstanceID());

    const float first = map.GetHeight(0, 0);
    // World (-20, -10) is the terrain's corner, local (0, 0). The y of the query, 50, plays no
    // part, and the answer is measured from the terrain's position, so its y of -2 is not in it
    // either.
    EXPECT_NEAR(first, terrain.SampleHeight(Vector3f(-20.0f, 50.0f, -10.0f)), 1e-4f);
    // Less the corner, world (-4, -2) is local (16, 8). That falls on a sample, so the map's own
    // value is expected: 0.25 + 16 / 64 = 0.5 of the height, or 5 units.
    EXPECT_NEAR(map.GetHeight(16, 8), terrain.SampleHeight(Vector3f(-4.0f, 0.0f, -2.0f)), 1e-4f);

    // Unlike the sampled heights, the bounds are in world space: the centre is -20 + 16 = -4 in x,
    // -10 + 16 = 6 in z and -2 + 5 = 3 in y.
    const AABB bounds = terrain.GetWorldBounds();
    EXPECT_FLOAT_EQ(-4.0f, bounds.m_Center.x);
    EXPECT_FLOAT_EQ(6.0f, bounds.m_Center.z);
    EXPECT_FLOAT_EQ(16.0f, bounds.m_Extent.x);
    EXPECT_NEAR(-2.0f + 10.0f * 0.5f, bounds.m_Center.y, 1e-3f);

    Terrain& empty = MakeTerrain(Vector3f(3.0f, 4.0f, 5.0f));
    LogCapture log;
    // Without data the sample is 0 and the message is logged once. The bounds below shrink to a
    // point at the terrain's position, with no extent.
    EXPECT_EQ(0.0f, empty.SampleHeight(Vector3f(3.0f, 0.0f, 5.0f)));
    EXPECT_EQ(1, log.Count("Terrain has no valid TerrainData!"));
    EXPECT_EQ(Vector3f(3.0f, 4.0f, 5.0f), empty.GetWorldBounds().m_Center);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), empty.GetWorldBounds().m_Extent);
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), empty.GetPatchBoundsMultiplier());
}

TEST_F(TerrainTest, SettersKeepTheirRanges)
{
    Terrain& terrain = MakeTerrain();
    LogCapture log;
    // A density outside the range goes to the nearer end: 2 becomes 1 and -1 becomes 0.
    terrain.SetDetailObjectDensity(2.0f);
    EXPECT_EQ(1.0f, terrain.GetDetailObjectDensity());
    terrain.SetDetailObjectDensity(-1.0f);
    EXPECT_EQ(0.0f, terrain.GetDetailObjectDensity());

    // Zero is refused like a negative value, since the multiplier must stay above 0. Each of the
    // two calls logs, hence the count of 2 after the loop.
    for (float bias : {0.0f, -3.0f})
    {
        terrain.SetTreeLODBiasMultiplier(bias);
        EXPECT_FLOAT_EQ(0.001f, terrain.GetTreeLODBiasMultiplier());
    }
    EXPECT_EQ(2, log.Count("treeLODBiasMultiplier must be greater than 0. Clamp to 0.001."));

    // The cases share one terrain, so each starts from the word the previous one left and their
    // order matters. Index 0 is the low half and index 1 the high half: 3 for index 0 gives
    // 0xFFFF0003, 7 for index 1 gives 0x0007FFFF. 65535 and -1 both store 0xFFFF without an error,
    // while 65536 logs one and still replaces the 7 with 0xFFFF.
    const struct { int32_t value, which; uint32_t packed; int errors; } indices[] = {
        {3, 0, 0xFFFF0003u, 0}, {65535, 1, 0xFFFF0003u, 0}, {-1, 0, 0xFFFFFFFFu, 0}, {7, 1, 0x0007FFFFu, 0}, {65536, 1, 0xFFFFFFFFu, 1},
        {-2, 0, 0xFFFFFFFFu, 1}};
    int errors = 0;
    for (const auto& c : indices)
    {
        SCOPED_TRACE(c.value);
        terrain.SetLightmapIndex(c.value, c.which);
        // The capture spans all cases, so the expected count is a running total.
        errors += c.errors;
        EXPECT_EQ(c.packed, terrain.GetLightmapIndices());
        EXPECT_EQ(errors, log.Count("Lightmap index must be less than 65535"));
    }

    // The lightmap's transform is applied after the dynamic one: the scale is 0.5 * 2 = 1 and the
    // offset 0.25 * 2 + 0.5 = 1. In the reverse order the offset would be 0.5 * 0.5 + 0.25 = 0.5.
    // These values are exact in binary, so they can be compared with ==.
    terrain.m_DynamicUVST = Vector4f(0.5f, 0.5f, 0.25f, 0.25f);
    terrain.SetLightmapScaleOffset(Vector4f(2.0f, 2.0f, 0.5f, 0.5f), 1);
    const Vector4f realtime = terrain.GetEffectiveLightmapScaleOffset(1);
    EXPECT_TRUE(realtime.x == 1.0f && realtime.y == 1.0f && realtime.z == 1.0f && realtime.w == 1.0f);

    // Channels are clamped to 0 ... 1 and then rounded to the nearest byte: 1.2 gives 255, 0.5 is
    // 127.5 and gives 128, -1 gives 0.
    terrain.SetLegacySpecular(ColorRGBA(1.2f, 0.5f, -1.0f, 1.0f));
    const ColorRGBA32 specular = terrain.GetLegacySpecular();
    EXPECT_EQ(255, specular.r);
    EXPECT_EQ(128, specular.g);
    EXPECT_EQ(0, specular.b);
    EXPECT_EQ(255, specular.a);
}

TEST_F(TerrainTest, TheStoredRecordRoundTripsAndUpgradesTheMaterialType)
{
    Terrain& terrain = MakeTerrain();
    const std::vector<uint8_t> defaults = WriteObject(terrain);
    // The tests address fields by byte offset (16, 48 and 152), so a change of the record's layout
    // has to be followed there too.
    ASSERT_EQ(184u, defaults.size());
    float tail[8];
    // Bytes 152 to 183 are the last 32 of the record, two vectors of four floats that both start
    // as scale 1, 1 and offset 0, 0.
    std::memcpy(tail, defaults.data() + 152, sizeof(tail));
    const float expectedTail[8] = {1, 1, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(0, std::memcmp(expectedTail, tail, sizeof(tail)));

    TerrainData& data = MakeData();
    terrain.SetTerrainData(data.GetInstanceID());
    // Values other than the defaults, so that a field the reader skipped would show up as a
    // difference when the record is written again.
    terrain.m_HeightmapPixelError = 8.0f;
    terrain.SetMaterialType(2);
    terrain.SetLightmapIndex(4, 0);
    const std::vector<uint8_t> bytes = WriteObject(terrain);
    const TypeTree tree = GenerateObjectTree(terrain);
    Terrain& direct = MakeTerrain();
    ReadObject(direct, ForTarget(direct, bytes));
    // The expected bytes are built with ForTarget again, because the terrain that was read keeps
    // its own GameObject and so cannot match the source's record byte for byte.
    EXPECT_EQ(ForTarget(direct, bytes), WriteObject(direct));
    EXPECT_EQ(data.GetInstanceID(), direct.GetTerrainDataID());
    // Holding the data's id is not enough: a terrain that was read must also be registered with
    // the data, as after SetTerrainData.
    EXPECT_TRUE(data.HasUser(direct.GetGameObjectPtr()));
    Terrain& throughTree = MakeTerrain();
    // Here the bytes are interpreted through a type tree. The tree describes the current layout,
    // so the result must equal that of the direct read.
    ReadObjectThroughTree(throughTree, tree, ForTarget(throughTree, bytes));
    EXPECT_EQ(ForTarget(throughTree, bytes), WriteObject(throughTree));

    // Version 2: the material type follows the template.
    for (int32_t templateID : {0, data.GetInstanceID()})
    {
        SCOPED_TRACE(templateID);
        // The upgrade only asks whether the template id is zero, so the data's id serves as a
        // non-zero one and no material is needed.
        terrain.SetMaterialTemplate(templateID);
        TypeTree old = GenerateObjectTree(terrain);
        // Only the version number is lowered; the bytes keep the current layout. The material type
        // was set to 2 above, so the 1 expected without a template and the 3 expected with one
        // have to come from the upgrade.
        old.Root()->m_Version = 2;
        Terrain& upgraded = MakeTerrain();
        ReadObjectThroughTree(upgraded, old, ForTarget(upgraded, WriteObject(terrain)));
        EXPECT_EQ(templateID != 0 ? 3 : 1, upgraded.GetMaterialType());
    }
    // A stored record without the probe-set hash keeps the one the terrain had.
    TypeTree withoutHash = tree;
    // Renaming the node leaves its size and place alone, so the fields after it are still found at
    // the right bytes, while the reader meets no field of the name it looks for.
    withoutHash.SetName(FindChild(withoutHash.Root(), "m_ExplicitProbeSetHash"), "m_Renamed");
    Terrain& kept = MakeTerrain();
    // Set before the read, so that the check can tell a kept hash from one the read has cleared.
    kept.m_ExplicitProbeSetHash = Hash128(5, 6);
    ReadObjectThroughTree(kept, withoutHash, ForTarget(kept, bytes));
    EXPECT_TRUE(kept.m_ExplicitProbeSetHash == Hash128(5, 6));
}

// The setter keeps the detail density within 0 ... 1, but a stored record is read as it
// was written: both readers hand back a density outside that range unchanged.
TEST_F(TerrainTest, AStoredDetailDensityIsReadAsWritten)
{
    for (float density : {1.5f, -0.5f, 0.25f})
    {
        SCOPED_TRACE(density);
        // The density is the float at byte 48 of the record.
        Terrain& source = MakeTerrain();
        std::vector<uint8_t> bytes = WriteObject(source);
        // Written into the bytes directly, because the setter would turn 1.5 into 1 and -0.5 into
        // 0 before the record was made. 0.25 is the case within the range.
        std::memcpy(bytes.data() + 48, &density, sizeof(density));
        const TypeTree tree = GenerateObjectTree(source);
        Terrain& direct = MakeTerrain();
        ReadObject(direct, ForTarget(direct, bytes));
        EXPECT_EQ(density, direct.GetDetailObjectDensity());
        Terrain& throughTree = MakeTerrain();
        ReadObjectThroughTree(throughTree, tree, ForTarget(throughTree, bytes));
        EXPECT_EQ(density, throughTree.GetDetailObjectDensity());
    }
}

// The stored vectors are hidden references of vector kind, and the legacy specular
// colour is a version 2 colour whose word is hidden.
TEST_F(TerrainTest, TheTypeTreeCarriesTheStoredFlagsAndVersions)
{
    Terrain& terrain = MakeTerrain();
    const TypeTree tree = GenerateObjectTree(terrain);
    // The four vectors differ from the index and the hash by one bit, 0x200000. The colour's own
    // node carries no flags; its child is the hidden one, which is why it is checked separately
    // after the loop.
    const struct
    {
        const char* field;
        uint32_t flags;
    } cases[] = {
        {"m_LightmapTilingOffset", 0xA00001u},
        {"m_LightmapTilingOffsetDynamic", 0xA00001u},
        {"m_DynamicUVST", 0xA00001u},
        {"m_ChunkDynamicUVST", 0xA00001u},
        {"m_LightmapIndex", 0x800001u},
        {"m_ExplicitProbeSetHash", 0x800001u},
        {"m_LegacySpecular", 0u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.field);
        const TypeTreeIterator node = FindChild(tree.Root(), c.field);
        // A field that is not found has to end the test here, since the next line reads through
        // the iterator.
        ASSERT_TRUE(node);
        EXPECT_EQ(c.flags, node->m_MetaFlag);
    }
    const TypeTreeIterator specular = FindChild(tree.Root(), "m_LegacySpecular");
    EXPECT_EQ(2, specular->m_Version);
    ASSERT_TRUE(specular.FirstChild());
    EXPECT_STREQ("rgba", specular.FirstChild().GetName());
    EXPECT_EQ(1u, specular.FirstChild()->m_MetaFlag);
}

TEST_F(TerrainTest, RendererSetsLiveWhileTheirCamerasUseThem)
{
    TerrainData& data = MakeData();
    Terrain& terrain = MakeTerrain();
    // Plain objects with a Transform are enough as cameras: a renderer set is tied to an instance
    // id and a layer mask, not to a camera component.
    GameObject* cameraA = CreateGameObjectWithComponents("CameraA", "Transform", nullptr);
    GameObject* cameraB = CreateGameObjectWithComponents("CameraB", "Transform", nullptr);
    objects.push_back(cameraA);
    objects.push_back(cameraB);
    const TerrainCameraReference a{0xFFFFFFFFu, cameraA->GetInstanceID()};
    const TerrainCameraReference b{0xFFFFFFFFu, cameraB->GetInstanceID()};

    // No data: no set.
    EXPECT_EQ(nullptr, terrain.GetOrCreateRenderersForCamera(a, true, 1000));
    terrain.SetTerrainData(data.GetInstanceID());
    // A camera that does not see the terrain's layer (0) gets none.
    EXPECT_EQ(nullptr, terrain.GetOrCreateRenderersForCamera(TerrainCameraReference{~1u, cameraA->GetInstanceID()}, true, 1000));
    // With false as the second argument a missing set is not created. The same call made after the
    // set exists returns it.
    EXPECT_EQ(nullptr, terrain.GetOrCreateRenderersForCamera(a, false, 1000));
    TerrainCameraRenderers* set = terrain.GetOrCreateRenderersForCamera(a, true, 1000);
    ASSERT_NE(nullptr, set);
    ASSERT_NE(nullptr, set->m_PatchRenderer);
    EXPECT_EQ(set, terrain.GetOrCreateRenderersForCamera(a, false, 1000));
    // The last argument is the frame of use, so camera A was last seen in frame 1000 and B in
    // 1100. At frame 1101 A has been idle for 101 frames and B for 1, which leaves B's set as the
    // only one.
    ASSERT_NE(nullptr, terrain.GetOrCreateRenderersForCamera(b, true, 1100));

    // Idle for 100 frames stays, for 101 goes.
    terrain.FreeUnusedRenderers(1100);
    EXPECT_EQ(2u, terrain.GetCameraRenderers().size());
    terrain.FreeUnusedRenderers(1101);
    ASSERT_EQ(1u, terrain.GetCameraRenderers().size());
    EXPECT_EQ(cameraB->GetInstanceID(), terrain.GetCameraRenderers()[0].m_CameraInstanceID);
    // Without freeing idle sets a set still goes with its camera.
    terrain.m_FreeUnusedRenderingResources = false;
    terrain.FreeUnusedRenderers(90000);
    EXPECT_EQ(1u, terrain.GetCameraRenderers().size());
    // The camera is the last entry of the list, so pop_back removes exactly this one and TearDown
    // does not meet it again.
    DestroyGameObjectHierarchy(*cameraB);
    objects.pop_back();
    // The frame is the same as in the call that kept the set, so only the missing camera can
    // account for its removal.
    terrain.FreeUnusedRenderers(90000);
    EXPECT_TRUE(terrain.GetCameraRenderers().empty());
}

// A set's three renderers are blocks of the terrain's memory: creating a set allocates
// what the three renderers allocate for themselves plus one "Terrain" block each, and
// nothing through plain new beyond what they allocate themselves.
TEST_F(TerrainTest, RendererSetsAreTheTerrainsMemory)
{
    TerrainData& data = MakeData();
    // The store gets its tree before the set is created. The three extra blocks expected below
    // include the tree renderer, whose presence is asserted first.
    data.GetTreeInstanceStore().m_TreeInstances.emplace_back();
    Terrain& terrain = MakeTerrain();
    terrain.SetTerrainData(data.GetInstanceID());
    const TerrainCameraReference camera{0xFFFFFFFFu, terrain.GetGameObjectPtr()->GetInstanceID()};
    MemoryManager& memory = GetMemoryManager();
    struct Counts
    {
        uint64_t terrain;
        uint64_t plainNew;
    };
    // Runs the work with counting on and returns both counts. The counts are reset before and
    // after, so one measurement does not add to the next, and counting stops before they are read.
    const auto counted = [&memory](const auto& work) {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        work();
        memory.SetLabelCounting(false);
        const Counts counts{memory.GetLabelAllocationCount(kMemTerrain), memory.GetLabelAllocationCount(kMemNewDelete)};
        memory.ResetLabelAllocationCounts();
        return counts;
    };
    // The renderers are locals here, so they take no heap block themselves and only what they
    // allocate inside is counted.
    const auto buildAlone = [&] {
        TerrainPatchRenderer patches(data.GetInstanceID(), terrain.GetPosition());
        TreeLayerRenderer trees(&data.GetTreeInstanceStore(), terrain.GetPosition());
        DetailLayerRenderer details(data.GetInstanceID(), terrain.GetPosition());
    };
    // A first run without counting keeps allocations that happen once, on first use, out of the
    // comparison.
    buildAlone();
    const Counts alone = counted(buildAlone);
    TerrainCameraRenderers* set = nullptr;
    const Counts inSet = counted([&] { set = terrain.GetOrCreateRenderersForCamera(camera, true, 1); });
    ASSERT_NE(nullptr, set);
    ASSERT_NE(nullptr, set->m_TreeRenderer);
    // Exactly one block for each renderer: neither the set nor the list that holds it may add a
    // Terrain block of its own here.
    EXPECT_EQ(alone.terrain + 3, inSet.terrain);
    EXPECT_EQ(alone.plainNew, inSet.plainNew);
    // Each renderer's block also has to start on a 16-byte boundary.
    for (const void* renderer : {static_cast<const void*>(set->m_PatchRenderer), static_cast<const void*>(set->m_TreeRenderer),
             static_cast<const void*>(set->m_DetailRenderer)})
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(renderer) % 16);
    // Flush drops the sets at once, without regard to idle frames or to whether the camera still
    // exists.
    terrain.Flush();
    EXPECT_TRUE(terrain.GetCameraRenderers().empty());
}

// The manager's walk over the renderer sets: every set of every listed terrain, in
// activation and creation order, past ids that name no terrain; terrains it does not
// list are not walked. The player's own walk leaves the sets as they are.
TEST_F(TerrainTest, TheManagersWalkReachesEverySetOfEveryActiveTerrain)
{
    TerrainData& data = MakeData();
    Terrain& first = MakeTerrain();
    Terrain& second = MakeTerrain();
    Terrain& unlisted = MakeTerrain();
    // The terrains' own GameObjects serve as the cameras, since a set needs only an existing
    // object's id.
    const int32_t cameraA = first.GetGameObjectPtr()->GetInstanceID();
    const int32_t cameraB = second.GetGameObjectPtr()->GetInstanceID();
    for (Terrain* terrain : {&first, &second, &unlisted})
        terrain->SetTerrainData(data.GetInstanceID());
    ASSERT_NE(nullptr, first.GetOrCreateRenderersForCamera(TerrainCameraReference{0xFFFFFFFFu, cameraA}, true, 1));
    ASSERT_NE(nullptr, first.GetOrCreateRenderersForCamera(TerrainCameraReference{0xFFFFFFFFu, cameraB}, true, 1));
    ASSERT_NE(nullptr, second.GetOrCreateRenderersForCamera(TerrainCameraReference{0xFFFFFFFFu, cameraB}, true, 1));
    ASSERT_NE(nullptr, unlisted.GetOrCreateRenderersForCamera(TerrainCameraReference{0xFFFFFFFFu, cameraA}, true, 1));

    // A manager of the test's own lists just what is added here. The second terrain goes in before
    // the first, with an id that names no terrain between them, so the expected order cannot be
    // mistaken for the order of creation.
    TerrainManagerModule manager;
    manager.AddTerrain(second.GetInstanceID());
    manager.AddTerrain(987654321);
    manager.AddTerrain(first.GetInstanceID());
    typedef std::vector<std::pair<int32_t, const TerrainCameraRenderers*>> Visits;
    Visits visits;
    // The callback captures nothing and gets its list through the user data pointer. It records
    // the address of each set, so the comparison is by identity and not by content.
    manager.ForEachRendererSet(
        [](Terrain& terrain, const TerrainCameraRenderers& set, void* userData) {
            static_cast<Visits*>(userData)->emplace_back(terrain.GetInstanceID(), &set);
        },
        &visits);
    // The second terrain's only set comes first, as it was added first, then the first terrain's
    // two sets in the order cameraA, cameraB.
    const Visits expected = {{second.GetInstanceID(), &second.GetCameraRenderers()[0]}, {first.GetInstanceID(), &first.GetCameraRenderers()[0]},
        {first.GetInstanceID(), &first.GetCameraRenderers()[1]}};
    EXPECT_EQ(expected, visits);

    // The renderer pointers are kept from before the walk, so a set rebuilt with the same count
    // would still be noticed.
    const std::vector<TerrainPatchRenderer*> before = {first.GetCameraRenderers()[0].m_PatchRenderer, first.GetCameraRenderers()[1].m_PatchRenderer,
        second.GetCameraRenderers()[0].m_PatchRenderer};
    manager.VisitPatchRenderers();
    ASSERT_EQ(2u, first.GetCameraRenderers().size());
    ASSERT_EQ(1u, second.GetCameraRenderers().size());
    EXPECT_EQ(before, (std::vector<TerrainPatchRenderer*>{first.GetCameraRenderers()[0].m_PatchRenderer,
                          first.GetCameraRenderers()[1].m_PatchRenderer, second.GetCameraRenderers()[0].m_PatchRenderer}));
}

// The materials' answers reach the data's splat flags; a changed answer makes the base
// maps dirty (they bake metallic and smoothness), an unchanged one does not.
TEST_F(TerrainTest, AChangedMaterialNeedMakesTheBaseMapsDirty)
{
    TerrainData& data = MakeData();
    Terrain& terrain = MakeTerrain();
    terrain.SetTerrainData(data.GetInstanceID());
    ASSERT_NE(nullptr, terrain.GetSplatMaterialSet());
    SplatDatabase& splats = data.GetSplatDatabase();
    // The cases below are built from the material's real answers and their opposites, so they hold
    // whichever answers it gives.
    const bool metallic = terrain.GetSplatMaterialSet()->RequiresMetallic();
    const bool smoothness = terrain.GetSplatMaterialSet()->RequiresSmoothness();
    struct Case
    {
        bool storedMetallic;
        bool storedSmoothness;
        bool dirty;
    };
    const Case cases[] = {
        {metallic, smoothness, false},
        {!metallic, smoothness, true},
        {metallic, !smoothness, true},
    };
    for (const Case& c : cases)
    {
        splats.m_MaterialRequiresMetallic = c.storedMetallic;
        splats.m_MaterialRequiresSmoothness = c.storedSmoothness;
        // Cleared after the stored flags are changed and just before the update, so that a dirty
        // base map can only come from UpdateMaterials.
        splats.SetBasemapDirty(false);
        terrain.UpdateMaterials();
        EXPECT_EQ(metallic, splats.m_MaterialRequiresMetallic);
        EXPECT_EQ(smoothness, splats.m_MaterialRequiresSmoothness);
        EXPECT_EQ(c.dirty, splats.IsBasemapDirty()) << c.storedMetallic << c.storedSmoothness;
    }
}

// A reference walk that asks for the optional data (as the unused-asset collection
// does) also sees the splat shaders, base map, first pass and add pass, though the
// terrain stores none of them; any other walk sees only the stored references.
TEST_F(TerrainTest, TheCollectionWalkSeesTheSplatShaders)
{
    // Answers each id with itself, so the walk records the references in order without changing
    // any of them.
    struct ReferenceLog : RemapFunctor
    {
        int32_t Remap(int32_t instanceID, uint32_t) override
        {
            seen.push_back(instanceID);
            return instanceID;
        }
        std::vector<int32_t> seen;
    };
    TerrainData& data = MakeData();
    Terrain& terrain = MakeTerrain();
    terrain.SetTerrainData(data.GetInstanceID());
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Material* templateMaterial = Material::CreateMaterial(shader, 0);
    // Assets are destroyed in list order, so the material goes before the shader it uses.
    assets.push_back(templateMaterial);
    assets.push_back(shader);
    {
        // The add-pass and base-map shaders are found by name, and there are none here.
        LogCapture log;
        terrain.SetMaterialType(3);
        terrain.SetMaterialTemplate(templateMaterial->GetInstanceID());
    }
    ASSERT_NE(nullptr, terrain.GetSplatMaterialSet());
    // With material type 3 the first pass uses the template's shader, which makes it the one real
    // shader id the walk can report.
    ASSERT_EQ(shader, terrain.GetSplatMaterialSet()->GetFirstPassShader());
    const std::vector<int32_t> stored = {terrain.GetGameObjectPtr()->GetInstanceID(), data.GetInstanceID(), templateMaterial->GetInstanceID()};
    struct Case
    {
        uint32_t flags;
        std::vector<int32_t> seen;
    };
    std::vector<int32_t> withShaders = stored;
    // The order is base map, first pass, add pass. The two shaders that were not found are still
    // visited, as id 0, so three entries are added and not one.
    withShaders.insert(withShaders.end(), {0, shader->GetInstanceID(), 0});
    // kGenerateTreeToCompare alone adds nothing to the stored references; the shaders appear when
    // kLeaveOutOptionalData is set with it.
    const Case cases[] = {
        {0u, stored},
        {kGenerateTreeToCompare, stored},
        {kLeaveOutOptionalData | kGenerateTreeToCompare, withShaders},
    };
    for (const Case& c : cases)
    {
        PPtrRemapTransfer remap(c.flags, false);
        ReferenceLog log;
        remap.SetFunctor(&log);
        terrain.VirtualTransfer(remap);
        EXPECT_EQ(c.seen, log.seen) << "flags " << c.flags;
    }
}

TEST_F(TerrainTest, DataChangesReachTheRendererSets)
{
    TerrainData& data = MakeData();
    TerrainData& other = MakeData();
    Terrain& terrain = MakeTerrain();
    terrain.SetTerrainData(data.GetInstanceID());
    const TerrainCameraReference camera{0xFFFFFFFFu, terrain.GetGameObjectPtr()->GetInstanceID()};
    // The pointer is used again after the changes are applied: a heightmap change rebuilds the
    // nodes inside the same renderer and does not replace it.
    TerrainPatchRenderer* renderer = terrain.GetOrCreateRenderersForCamera(camera, true, 1)->m_PatchRenderer;
    // The root is the last node of the list. The reference is read only before the rebuild, which
    // may move the nodes; later checks fetch the list again.
    const PatchNode& root = renderer->GetNodes().back();
    EXPECT_EQ(0.0f, root.error);

    // A spike: gathered, then the nodes rebuilt with its error.
    std::vector<float> spike(33 * 33, 0.0f);
    // A single raised sample, at (5, 5), on an otherwise flat map. The coarse root cannot follow
    // it, so its error has to rise above 0.
    spike[5 * 33 + 5] = 1.0f;
    data.GetHeightmap().SetHeights(0, 0, 33, 33, spike.data(), false);
    EXPECT_EQ(uint32_t(kTerrainHeightmapChanged), terrain.GetPendingChanges());
    // The heights have changed already, but the renderer keeps its old nodes until
    // ApplyPendingChanges runs.
    EXPECT_EQ(0.0f, renderer->GetNodes().back().error);
    terrain.ApplyPendingChanges();
    EXPECT_EQ(0u, terrain.GetPendingChanges());
    EXPECT_GT(renderer->GetNodes().back().error, 0.0f);

    // Setting the same data keeps the set; a full refresh or other data destroys it.
    terrain.SetTerrainData(data.GetInstanceID());
    EXPECT_EQ(1u, terrain.GetCameraRenderers().size());
    // The details flag comes along with the full refresh and must not stay behind as pending once
    // the sets are gone.
    data.UpdateUsers(kTerrainFullRefresh | kTerrainDetailsChanged);
    EXPECT_TRUE(terrain.GetCameraRenderers().empty());
    EXPECT_EQ(0u, terrain.GetPendingChanges());
    // A new set is needed here, so that the empty list at the end shows the effect of switching
    // the data.
    ASSERT_NE(nullptr, terrain.GetOrCreateRenderersForCamera(camera, true, 2));
    terrain.SetTerrainData(other.GetInstanceID());
    EXPECT_TRUE(terrain.GetCameraRenderers().empty());
}
