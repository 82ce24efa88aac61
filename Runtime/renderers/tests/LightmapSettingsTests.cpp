// Lightmap settings: the shared record, lightmaps of several scenes with their index
// shifts, the GI settings and the realtime GI mapping.

#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/RendererBase.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <cstring>
#include <vector>

namespace
{
// Installs a fresh LightmapSettings in the global manager slot for the length of a test. Code that
// is handed no settings object, such as OnSceneUnloading with its bare scene handle, then works on
// "active". The slot is shared state, so its former content has to be put back afterwards.
class LightmapSettingsTest : public RendererTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the objects made here live
        // entirely within its lifetime.
        RendererTest::SetUp();
        active = NewTestObject<LightmapSettings>();
        active->Reset();
        // Read before the slot is overwritten. The result may be null, and TearDown then puts that
        // null back.
        previous = GetManagerContext().GetManagerOrNull(kManagerLightmapSettings);
        GetManagerContext().SetManager(kManagerLightmapSettings, active);
    }
    void TearDown() override
    {
        // The slot is restored before "active" is destroyed. In the other order the manager
        // context would hold a dangling pointer for a moment.
        GetManagerContext().SetManager(kManagerLightmapSettings, previous);
        DestroyObjectImmediate(active);
        RendererTest::TearDown();
    }
    // Builds a list in which mostly the length matters: the index tests need a count, while the
    // texture test fills in the IDs itself.
    static dynamic_array<LightmapData> Lightmaps(int count)
    {
        dynamic_array<LightmapData> lightmaps(kMemTempAlloc);
        lightmaps.resize_initialized(size_t(count));
        return lightmaps;
    }
    LightmapSettings* active = nullptr;
    Object* previous = nullptr;
};

TEST_F(LightmapSettingsTest, NewManagerHasTheDefaults)
{
    EXPECT_TRUE(active->GetLightmaps().empty());
    // Mode 1 is the directional one and mode 0 the non-directional one, as the mismatch message in
    // the refused merge test shows.
    EXPECT_EQ(active->GetLightmapsMode(), 1);
    EXPECT_EQ(active->GetLightProbesID(), 0);
    EXPECT_TRUE(active->GetUseShadowmask());
    const GISettings& gi = active->GetSharedData().m_GISettings;
    EXPECT_EQ(gi.m_BounceScale, 1.0f);
    EXPECT_EQ(gi.m_IndirectOutputScale, 1.0f);
    EXPECT_EQ(gi.m_AlbedoBoost, 1.0f);
    EXPECT_EQ(gi.m_TemporalCoherenceThreshold, 1.0f);
    EXPECT_EQ(gi.m_EnvironmentLightingMode, 0u);
    EXPECT_TRUE(gi.m_EnableBakedLightmaps);
    EXPECT_TRUE(gi.m_EnableRealtimeLightmaps);
    EXPECT_TRUE(active->GetSharedData().bakedTextures.empty());
    EXPECT_FALSE(active->GetSharedData().hasShadowMask);
}

TEST_F(LightmapSettingsTest, AppendingPastTheLimitIsRefused)
{
    // One short of the limit. Adding two would give 65534 and is refused, while adding one gives
    // exactly 65533, so the limit itself is still allowed.
    active->SetLightmaps(Lightmaps(65532));
    LogCapture log;
    EXPECT_FALSE(active->AppendLightmaps(3, Lightmaps(2)));
    EXPECT_EQ(log.Count("Can't append 2 lightmaps, since that would exceed the 65533 lightmaps limit. "), 1);
    // A refusal is all or nothing: the one lightmap that would have fitted is not taken either.
    EXPECT_EQ(active->GetLightmaps().size(), 65532u);
    EXPECT_TRUE(active->AppendLightmaps(3, Lightmaps(1)));
    EXPECT_EQ(active->GetLightmaps().size(), 65533u);
}

TEST_F(LightmapSettingsTest, AdditiveLoadsShiftIndicesAndUnloadsShiftThemBack)
{
    // These five belong to no recorded scene range, so the first additive load starts at index 5
    // and unloading the scenes never removes them.
    active->SetLightmaps(Lightmaps(5));
    struct Loaded
    {
        LightmapSettings* settings;
        std::vector<TestRenderer*> renderers;
    };
    // Plays the part of a scene load: the scene's own settings and its renderers go into one
    // queue, and OnSceneLoaded merges the queued settings into "active" and moves the queued
    // renderers' indices. The settings and renderers stay alive after the call, and the test
    // destroys them at its end.
    auto load = [&](int32_t scene, int lightmaps, std::initializer_list<uint16_t> indices) {
        Loaded loaded;
        loaded.settings = NewTestObject<LightmapSettings>();
        loaded.settings->Reset();
        loaded.settings->SetLightmaps(Lightmaps(lightmaps));
        LoadAwakeQueue queue(kMemTempAlloc);
        queue.Add(*loaded.settings);
        for (uint16_t index : indices)
        {
            TestRenderer* renderer = MakeRendererObject("loaded");
            // Slot 0 holds the baked index, slot 1 the realtime one. The raw value is still
            // relative to the loaded scene's own list here.
            renderer->SetLightmapIndexRaw(0, index);
            queue.Add(*renderer);
            loaded.renderers.push_back(renderer);
        }
        LightmapSettings::OnSceneLoaded(active, scene, queue, 1);
        return loaded;
    };
    // Indices 0, 1 and 2 gain the five lightmaps already present and become 5, 6 and 7. 0xFFFF and
    // 0xFFFE are reserved values rather than indices and must pass through unchanged.
    Loaded first = load(7, 3, {0, 1, 2, 0xFFFF, 0xFFFE});
    const uint16_t expected[] = {5, 6, 7, 0xFFFF, 0xFFFE};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(first.renderers[i]->GetLightmapIndexRaw(0), expected[i]) << i;
    // An assert, because the next lines read entry 0 and would go out of bounds on an empty table.
    ASSERT_EQ(active->GetSceneLightmapRanges().size(), 1u);
    EXPECT_EQ(active->GetSceneLightmapRanges()[0].first, 5);
    EXPECT_EQ(active->GetSceneLightmapRanges()[0].count, 3);
    Loaded second = load(8, 2, {1});
    // The list holds 5 + 3 = 8 lightmaps when scene 8 arrives, so its index 1 becomes 9.
    EXPECT_EQ(second.renderers[0]->GetLightmapIndexRaw(0), 9);
    // A renderer of a stored asset (a prefab's) belongs to no loaded scene.
    TestRenderer* asset = MakeRendererObject("asset");
    // Index 9 lies in the range that the unload moves, so nothing but the persistent flag keeps
    // this renderer where it is.
    asset->SetLightmapIndexRaw(0, 9);
    asset->SetIsPersistent(true);

    // Unloading the first scene moves the later scene's renderers down by its count.
    LightmapSettings::OnSceneUnloading(7);
    // Slots 5 to 7 are cut out of ten, which leaves seven. Scene 8's slice now starts at 5, so
    // index 9 drops by three to 6.
    EXPECT_EQ(active->GetLightmaps().size(), 7u);
    EXPECT_EQ(second.renderers[0]->GetLightmapIndexRaw(0), 6);
    EXPECT_EQ(asset->GetLightmapIndexRaw(0), 9) << "an asset's renderer is not moved";
    asset->SetIsPersistent(false);
    DestroyRendererObject(asset);
    EXPECT_EQ(first.renderers[3]->GetLightmapIndexRaw(0), 0xFFFF);
    // The last scene's slice goes without moving anything.
    LightmapSettings::OnSceneUnloading(8);
    EXPECT_EQ(active->GetLightmaps().size(), 5u);
    // The renderer keeps index 6 although the list is back to five entries. Unloading the last
    // slice does not rewrite the indices of the renderers that used it.
    EXPECT_EQ(second.renderers[0]->GetLightmapIndexRaw(0), 6);
    for (Loaded* loaded : {&first, &second})
    {
        for (TestRenderer* renderer : loaded->renderers)
            DestroyRendererObject(renderer);
        DestroyObjectImmediate(loaded->settings);
    }
}

namespace
{
// Records what the lightmap settings tell the terrains.
class LightmapTerrainRecorder : public TerrainManagerModuleInterface
{
public:
    // Part of the interface but of no interest here: it reports no height and leaves the output
    // argument untouched.
    bool GetHeightAtPosition(Object*, const Vector3f&, const Vector3f&, float&) override { return false; }
    void OffsetLoadedTerrainLightmaps(const dynamic_array<int32_t>& objects, uint32_t bakedOffset, uint32_t realtimeOffset) override
    {
        // Stores the number of objects instead of their IDs, so that expectations need not know
        // the instance IDs of freshly made objects.
        offsets.push_back({uint32_t(objects.size()), bakedOffset, realtimeOffset});
    }
    void ShiftTerrainLightmapIndices(uint32_t bakedThreshold, uint32_t bakedOffset, uint32_t realtimeThreshold, uint32_t realtimeOffset) override
    {
        // The offsets are unsigned, so a move downwards arrives wrapped: -3 is recorded as
        // 0xFFFFFFFD, and adding that in 32 bits subtracts three.
        shifts.push_back({bakedThreshold, bakedOffset, realtimeThreshold, realtimeOffset});
    }
    // One row per call, in call order, which lets a single comparison check the number of calls,
    // their order and their arguments.
    std::vector<std::vector<uint32_t>> offsets;
    std::vector<std::vector<uint32_t>> shifts;
};
} // namespace

// Terrains keep their lightmap indices themselves: an additive load tells them the
// loaded objects and the offsets, an unload that moves the list tells them the shifts.
TEST_F(LightmapSettingsTest, TheTerrainsFollowTheLightmapShifts)
{
    LightmapTerrainRecorder terrains;
    // This local hides the fixture's member of the same name. The manager saved for TearDown is
    // therefore not overwritten by the terrain module.
    TerrainManagerModuleInterface* previous = GetTerrainManagerModule();
    // The recorder lives on the stack while the module pointer is global, so the former module
    // must be set again before the test returns.
    SetTerrainManagerModule(&terrains);
    active->SetLightmaps(Lightmaps(5));
    std::vector<LightmapSettings*> loaded;
    for (int32_t scene : {7, 8})
    {
        LightmapSettings* settings = NewTestObject<LightmapSettings>();
        settings->Reset();
        settings->SetLightmaps(Lightmaps(scene == 7 ? 3 : 2));
        LoadAwakeQueue queue(kMemTempAlloc);
        queue.Add(*settings);
        LightmapSettings::OnSceneLoaded(active, scene, queue, 1);
        loaded.push_back(settings);
    }
    // The settings are the single object in both queues. The baked offsets are the list lengths
    // before each merge, 5 and then 5 + 3 = 8. The realtime offset stays 0 because no system
    // atlases exist.
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{1, 5, 0}, {1, 8, 0}}), terrains.offsets);
    EXPECT_TRUE(terrains.shifts.empty());
    // The first scene's three lightmaps leave: indices from 8 on move down by three.
    LightmapSettings::OnSceneUnloading(7);
    // Scene 7 held slots 5 to 7, so the baked threshold is 8. The realtime half is a pair that
    // moves nothing: the highest possible threshold with an offset of 0.
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{8, uint32_t(-3), 0xFFFFFFFFu, 0}}), terrains.shifts);
    LightmapSettings::OnSceneUnloading(8);
    // Still the one entry from the first unload: with no lightmaps behind the removed slice, the
    // terrains are not called at all.
    EXPECT_EQ(1u, terrains.shifts.size()) << "the last slice moves nothing";
    SetTerrainManagerModule(previous);
    for (LightmapSettings* settings : loaded)
        DestroyObjectImmediate(settings);
}

// A refused merge still moves the loaded renderers' static indices past the active
// scene's lightmaps, where they name none, rather than leaving them on the active scene's
// own; an index that would reach the reserved values stops at the last one no table
// reaches. The terrains are told the same offset.
TEST_F(LightmapSettingsTest, ARefusedMergeStillMovesTheStaticIndicesPastTheActiveLightmaps)
{
    LightmapTerrainRecorder terrains;
    TerrainManagerModuleInterface* previous = GetTerrainManagerModule();
    SetTerrainManagerModule(&terrains);
    // 65532 + 2 = 65534 exceeds the limit of 65533, so the merge below is refused.
    active->SetLightmaps(Lightmaps(65532));
    LightmapSettings* loaded = NewTestObject<LightmapSettings>();
    loaded->Reset();
    loaded->SetLightmaps(Lightmaps(2));
    // Differs from the active mode 1, so the load also logs the mismatch. The active mode wins.
    loaded->SetLightmapsMode(0);
    struct Case
    {
        uint16_t stored;
        uint16_t merged;
    };
    // With an offset of 65532, 0 and 1 become 65532 and 65533. Index 7 would reach 65539, which in
    // 16 bits would wrap to 3 and name one of the active scene's lightmaps, so it stops at 65533.
    // A full table ends at index 65532, so 65533 names nothing either. The two reserved values
    // stay as they are.
    const Case cases[] = {{0, 65532}, {1, 65533}, {7, 65533}, {0xFFFE, 0xFFFE}, {0xFFFF, 0xFFFF}};
    LoadAwakeQueue queue(kMemTempAlloc);
    queue.Add(*loaded);
    std::vector<TestRenderer*> renderers;
    for (const Case& c : cases)
    {
        renderers.push_back(MakeRendererObject("refused"));
        renderers.back()->SetLightmapIndexRaw(0, c.stored);
        // The expected result depends on the stored index alone. The queue holds five renderers
        // and the settings, which is the object count of 6 that the terrains are told.
        queue.Add(*renderers.back());
    }
    LogCapture log;
    LightmapSettings::OnSceneLoaded(active, 9, queue, 1);
    EXPECT_EQ(log.Count("Can't append 2 lightmaps, since that would exceed the 65533 lightmaps limit. "), 1);
    EXPECT_EQ(log.Count("The loaded level has a different lightmaps mode than the current one. Current: Directional. Loaded: "
                        "Non-Directional. Will use: Directional."),
        1);
    for (size_t i = 0; i < renderers.size(); ++i)
        EXPECT_EQ(renderers[i]->GetLightmapIndexRaw(0), cases[i].merged) << cases[i].stored;
    EXPECT_EQ(active->GetLightmaps().size(), 65532u);
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{uint32_t(renderers.size() + 1), 65532, 0}}), terrains.offsets);
    SetTerrainManagerModule(previous);
    for (TestRenderer* renderer : renderers)
        DestroyRendererObject(renderer);
    DestroyObjectImmediate(loaded);
}

// The scene mapping joins even when the lightmaps are refused, so the loaded renderers'
// realtime indices follow it as their static ones do.
TEST_F(LightmapSettingsTest, ARefusedMergeStillShiftsTheRealtimeIndices)
{
    active->SetLightmaps(Lightmaps(65532));
    // Two atlases already present give the loaded renderer's realtime index an offset of 2,
    // independent of the baked offset of 65532.
    active->GetEnlightenSceneMapping().m_SystemAtlases.resize_initialized(2);
    LightmapSettings* loaded = NewTestObject<LightmapSettings>();
    loaded->Reset();
    loaded->SetLightmaps(Lightmaps(2));
    loaded->GetEnlightenSceneMapping().m_Systems.resize_initialized(1);
    loaded->GetEnlightenSceneMapping().m_SystemAtlases.resize_initialized(1);
    TestRenderer* renderer = MakeRendererObject("refused");
    // The two slots get different values and different offsets, so a mix-up of baked and realtime
    // shifts would show: 1 becomes 65533 in slot 0, and 0 becomes 2 in slot 1.
    renderer->SetLightmapIndexRaw(0, 1);
    renderer->SetLightmapIndexRaw(1, 0);
    LoadAwakeQueue queue(kMemTempAlloc);
    queue.Add(*loaded);
    queue.Add(*renderer);
    LogCapture log;
    LightmapSettings::OnSceneLoaded(active, 9, queue, 1);
    EXPECT_EQ(log.Count("Can't append 2 lightmaps, since that would exceed the 65533 lightmaps limit. "), 1);
    EXPECT_EQ(active->GetLightmaps().size(), 65532u);
    // Two atlases plus the loaded one: the 65533 limit on lightmaps does not hold back the scene
    // mapping.
    EXPECT_EQ(active->GetEnlightenSceneMapping().m_SystemAtlases.size(), 3u);
    EXPECT_EQ(renderer->GetLightmapIndexRaw(0), 65533) << "past the active scene's lightmaps, though its own did not join";
    EXPECT_EQ(renderer->GetLightmapIndexRaw(1), 2) << "the atlas joined behind the active scene's two";
    DestroyRendererObject(renderer);
    DestroyObjectImmediate(loaded);
}

TEST_F(LightmapSettingsTest, HeldRecordIsNotChangedByTheManager)
{
    // Takes a reference of its own on the record. While someone besides the manager holds it, a
    // write makes the manager switch to a separate copy, so the holder keeps seeing the old
    // values.
    SharedLightmapSettingsData* held = active->AcquireSharedData();
    active->SetLightmapsMode(0);
    EXPECT_EQ(held->m_LightmapsMode, 1);
    EXPECT_EQ(active->GetLightmapsMode(), 0);
    EXPECT_NE(&active->GetSharedData(), held);
    // The manager has let go of the old record, which leaves the test as its sole owner.
    EXPECT_EQ(held->referenceCount.load(), 1);
    // Gives back the last reference, so "held" must not be used after this line.
    held->Release();
    // Unshared: written in place.
    const SharedLightmapSettingsData* own = &active->GetSharedData();
    active->GetWritableGISettings().m_IndirectOutputScale = 2.0f;
    // The same address proves that no copy was made: a record with a single owner is changed
    // directly.
    EXPECT_EQ(&active->GetSharedData(), own);
}

TEST_F(LightmapSettingsTest, MappingAppendRaisesTheAppendedIndices)
{
    // The base has 4 systems, 10 renderers and 2 atlases. These counts are the offsets that
    // AddScene has to add to the appended scene's local indices.
    EnlightenSceneMapping base;
    base.m_Systems.resize_initialized(4);
    base.m_Renderers.resize_initialized(10);
    base.m_SystemAtlases.resize_initialized(2);
    // The four slices of 2, 2, 2 and 4 renderers cover the indices 0 to 9 without gaps.
    const uint32_t firstRenderers[] = {0, 2, 4, 6};
    const uint32_t rendererSizes[] = {2, 2, 2, 4};
    const int32_t atlasIndices[] = {0, 0, 1, 1};
    for (size_t i = 0; i < 4; ++i)
    {
        base.m_Systems[i].rendererIndex = firstRenderers[i];
        base.m_Systems[i].rendererSize = rendererSizes[i];
        base.m_Systems[i].atlasIndex = atlasIndices[i];
    }
    // Records everything present so far as scene 1. This has to come before AddScene, since
    // afterwards the mapping also holds the second scene, and RemoveScene needs the entry to know
    // what to cut.
    base.SetSingleSceneEntry(1);
    EnlightenSceneMapping other;
    other.m_Systems.resize_initialized(2);
    other.m_Systems[1].rendererIndex = 2;
    other.m_Systems[1].atlasIndex = 0;
    other.m_Renderers.resize_initialized(3);
    other.m_Renderers[2].systemId = 1;
    other.m_SystemAtlases.resize_initialized(1);
    base.AddScene(2, other);
    // Links are raised by the length of the array they point into. System IDs gain 4, so 0 and 1
    // become 4 and 5; renderer index 2 gains 10 and becomes 12; atlas index 0 gains 2 and becomes
    // 2.
    EXPECT_EQ(base.m_Renderers[10].systemId, 4);
    EXPECT_EQ(base.m_Renderers[12].systemId, 5);
    EXPECT_EQ(base.m_Systems[5].rendererIndex, 12u);
    EXPECT_EQ(base.m_Systems[4].atlasIndex, 2);
    EXPECT_EQ(base.m_SystemAtlases[2].firstSystemId, 4);
    ASSERT_EQ(base.m_SceneTable.size(), 2u);
    EXPECT_EQ(base.m_SceneTable[1].first, 4);
    EXPECT_EQ(base.m_SceneTable[1].count, 2);

    // Cutting the first scene out shifts the second's systems, renderers and atlases.
    int64_t shift = 0;
    // Cuts systems 0 to 3, renderers 0 to 9 and atlases 0 and 1, and lowers the remaining links by
    // the same counts: system ID 5 becomes 1 and renderer index 12 becomes 2.
    EXPECT_TRUE(base.RemoveScene(1, shift));
    EXPECT_EQ(base.m_Systems.size(), 2u);
    EXPECT_EQ(base.m_Renderers[2].systemId, 1);
    EXPECT_EQ(base.m_Systems[1].rendererIndex, 2u);
    // Two values travel in one 64-bit number. The low half is 2, where the atlases behind the cut
    // began, and the high half is -2, the signed distance they move. The high half is taken
    // through an unsigned type so that the shift brings in no sign bits.
    EXPECT_EQ(uint32_t(uint64_t(shift)), 2u);
    EXPECT_EQ(int32_t(uint64_t(shift) >> 32), -2);

    // Two records of one renderer: the lookup finds the first.
    EnlightenSceneMapping lookup;
    lookup.m_Renderers.resize_initialized(3);
    lookup.m_Renderers[0].renderer = 30;
    lookup.m_Renderers[1].renderer = 20;
    lookup.m_Renderers[1].systemId = 1;
    lookup.m_Renderers[2].renderer = 20;
    lookup.m_Renderers[2].systemId = 2;
    // The lookup works on an index built from m_Renderers, so it has to be rebuilt once the
    // records are filled in.
    lookup.RebuildRendererIndex();
    ASSERT_NE(lookup.FindRenderer(20), nullptr);
    EXPECT_EQ(lookup.FindRenderer(20)->systemId, 1);
    // 21 lies between the stored IDs 20 and 30. A miss gives null rather than a neighbouring
    // record.
    EXPECT_EQ(lookup.FindRenderer(21), nullptr);
    // Without systems or probe sets the scene table is left as it is.
    EnlightenSceneMapping empty;
    empty.SetSingleSceneEntry(4);
    EXPECT_TRUE(empty.m_SceneTable.empty());
    // With an entry for scene 5 in place, the call for scene 4 neither replaces it nor adds a
    // second one.
    empty.m_SceneTable.push_back(SceneRangeEntry{5, 0, 1, 0, 0});
    empty.SetSingleSceneEntry(4);
    ASSERT_EQ(empty.m_SceneTable.size(), 1u);
    EXPECT_EQ(empty.m_SceneTable[0].sceneHandle, 5);
}

// Three scenes: one system and one probe set, one probe set alone, one system and one
// probe set. Cutting the first moves a later scene's first index only in the arrays
// where that scene has a slice.
TEST_F(LightmapSettingsTest, LaterSceneEntriesMoveOnlyWhereTheyHaveASlice)
{
    // Gives system i one renderer and one atlas, both with index i, so systems, renderers and
    // atlases have equal counts. Probe sets are counted separately, which allows a scene with
    // probe sets and no systems.
    auto sceneMapping = [](int32_t systems, int32_t probeSets) {
        EnlightenSceneMapping mapping;
        mapping.m_Systems.resize_initialized(size_t(systems));
        mapping.m_Renderers.resize_initialized(size_t(systems));
        mapping.m_SystemAtlases.resize_initialized(size_t(systems));
        for (int32_t i = 0; i < systems; ++i)
        {
            mapping.m_Systems[size_t(i)].rendererIndex = uint32_t(i);
            mapping.m_Systems[size_t(i)].rendererSize = 1;
            mapping.m_Systems[size_t(i)].atlasIndex = i;
        }
        mapping.m_Probesets.resize_initialized(size_t(probeSets));
        return mapping;
    };
    EnlightenSceneMapping mapping = sceneMapping(1, 1);
    // Makes the first mapping scene 1, so that the scenes added after it get their own entries
    // behind it.
    mapping.SetSingleSceneEntry(1);
    mapping.AddScene(2, sceneMapping(0, 1));
    mapping.AddScene(3, sceneMapping(1, 1));
    ASSERT_EQ(mapping.m_SceneTable.size(), 3u);
    // "first" and "count" describe the systems, "secondFirst" and "secondCount" the probe sets.
    // Scene 2 brings no system, so its "first" is merely the array's length at that time, 1, with
    // a count of 0.
    EXPECT_EQ(mapping.m_SceneTable[1].first, 1);
    EXPECT_EQ(mapping.m_SceneTable[1].secondFirst, 1);

    int64_t shift = 0;
    ASSERT_TRUE(mapping.RemoveScene(1, shift));
    ASSERT_EQ(mapping.m_SceneTable.size(), 2u);
    struct Expected
    {
        int32_t scene, first, count, secondFirst, secondCount;
    };
    // Scene 2 has no systems, so its "first" stays 1, while its probe set moves from 1 to 0. Scene
    // 3 has both, so its system moves from 1 to 0 and its probe set from 2 to 1.
    const Expected expected[] = {{2, 1, 0, 0, 1}, {3, 0, 1, 1, 1}};
    for (size_t i = 0; i < 2; ++i)
    {
        const SceneRangeEntry& entry = mapping.m_SceneTable[i];
        EXPECT_EQ(entry.sceneHandle, expected[i].scene);
        EXPECT_EQ(entry.first, expected[i].first) << expected[i].scene;
        EXPECT_EQ(entry.count, expected[i].count) << expected[i].scene;
        EXPECT_EQ(entry.secondFirst, expected[i].secondFirst) << expected[i].scene;
        EXPECT_EQ(entry.secondCount, expected[i].secondCount) << expected[i].scene;
    }
    EXPECT_EQ(mapping.m_Systems.size(), 1u);
    EXPECT_EQ(mapping.m_Probesets.size(), 2u);
    // One atlas was cut: those from index 1 on move by -1.
    EXPECT_EQ(uint32_t(uint64_t(shift)), 1u);
    EXPECT_EQ(int32_t(uint64_t(shift) >> 32), -1);
}

// Terrain chunks: a 3 x 2 terrain whose first system's renderer is 70, and a 0 x 2 one
// of renderer 80 (found, but it has no chunk to give a scale-offset).
TEST_F(LightmapSettingsTest, TerrainChunksAreFoundByRendererAndHash)
{
    EnlightenSceneMapping mapping;
    mapping.m_Systems.resize_initialized(8);
    mapping.m_Renderers.resize_initialized(2);
    mapping.m_Renderers[0].renderer = 70;
    mapping.m_Renderers[1].renderer = 80;
    for (size_t i = 0; i < 8; ++i)
    {
        // Distinct hashes make a system identifiable by hash alone. Systems 0 to 5 share the first
        // renderer record and systems 6 and 7 the second.
        mapping.m_Systems[i].inputSystemHash.value = Hash128(0x100 + i, 0);
        mapping.m_Systems[i].rendererIndex = i < 6 ? 0 : 1;
    }
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 0;
    terrain.numChunksInX = 3;
    terrain.numChunksInY = 2;
    mapping.m_TerrainChunks.push_back(terrain);
    // The struct is reused for the second terrain. Its numChunksInY keeps the value 2, which gives
    // the 0 x 2 terrain.
    terrain.firstSystemId = 6;
    terrain.numChunksInX = 0;
    mapping.m_TerrainChunks.push_back(terrain);

    // Starting at -1, a value that is no valid result here, shows whether the call really wrote
    // its outputs.
    int32_t first = -1, x = -1, y = -1;
    ASSERT_TRUE(mapping.FindTerrainChunks(70, first, &x, &y));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 2);
    // The chunk counts are optional outputs and may be left out. A terrain without chunks is still
    // found.
    ASSERT_TRUE(mapping.FindTerrainChunks(80, first));
    EXPECT_EQ(first, 6);
    EXPECT_FALSE(mapping.FindTerrainChunks(90, first));

    // A chunk's number is its system's distance from the terrain's first system, counted row by
    // row. Hash 0x104 is chunk 4 of a terrain 3 wide: column 4 % 3 = 1, row 4 / 3 = 1, hence the
    // offset (1/3, 1/2) with the scale (1/3, 1/2). Hash 0x106 belongs to the other terrain, so
    // renderer 70 does not find it, and for renderer 80 the width of 0 leaves no chunk to compute.
    const struct
    {
        int32_t renderer;
        uint64_t hash;
        bool found;
        Vector4f st;
    } cases[] = {
        {70, 0x104, true, Vector4f(1.0f / 3, 0.5f, 1.0f / 3, 0.5f)},
        {70, 0x100, true, Vector4f(1.0f / 3, 0.5f, 0.0f, 0.0f)},
        {70, 0x102, true, Vector4f(1.0f / 3, 0.5f, 2.0f / 3, 0.0f)},
        {70, 0x106, false, Vector4f()},
        {80, 0x106, false, Vector4f()},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.hash);
        Vector4f st(-1, -1, -1, -1);
        EXPECT_EQ(mapping.GetTerrainChunkScaleOffset(entry.renderer, Hash128(entry.hash, 0), st), entry.found);
        // The output is compared on success alone; what it holds after a failed lookup is not laid
        // down here.
        if (entry.found)
        {
            EXPECT_FLOAT_EQ(st.x, entry.st.x);
            EXPECT_FLOAT_EQ(st.y, entry.st.y);
            EXPECT_FLOAT_EQ(st.z, entry.st.z);
            EXPECT_FLOAT_EQ(st.w, entry.st.w);
        }
    }
    // Looked up by the hash of a terrain's first system. A count of 0 is a valid answer and still
    // returns true.
    ASSERT_TRUE(mapping.GetTerrainChunkCounts(Hash128(0x106, 0), x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 2);
    EXPECT_FALSE(mapping.GetTerrainChunkCounts(Hash128(0x101, 0), x, y)) << "not a terrain's first system";

    // The realtime scale-offset: the mapping's, unless the renderer applies its own.
    EnlightenRendererInformation information;
    information.dynamicLightmapSTInSystem = Vector4f(0.5f, 0.25f, 0.1f, 0.2f);
    const Vector4f plain = ComputeDynamicLightmapST(information, nullptr);
    EXPECT_EQ(plain.x, 0.5f);
    EXPECT_EQ(plain.w, 0.2f);
    const Vector4f own(2.0f, 4.0f, 0.5f, 1.0f);
    // The renderer's own transform is divided out, so that applying it first and the result second
    // gives the system's mapping again. For x: the scale is 0.5 / 2 = 0.25 and the offset 0.1 -
    // 0.25 * 0.5 = -0.025, so 0.25 * (2u + 0.5) - 0.025 = 0.5u + 0.1.
    const Vector4f mixed = ComputeDynamicLightmapST(information, &own);
    EXPECT_FLOAT_EQ(mixed.x, 0.25f);
    EXPECT_FLOAT_EQ(mixed.y, 0.0625f);
    EXPECT_FLOAT_EQ(mixed.z, 0.1f - 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(mixed.w, 0.2f - 0.25f * 0.25f);

    // By renderer: its own scale-offset counts only when it says it applies one.
    struct OwnScaleOffsetRenderer final : RendererBase
    {
        explicit OwnScaleOffsetRenderer(bool applies)
            : RendererBase(kRendererUnknown)
            , applies(applies)
        {
            // Slot 1 gets the same values as "own" above. Slot 0 gets quite different ones, so
            // that reading the baked scale-offset by mistake would fail the comparison.
            SetLightmapScaleOffset(Vector4f(2.0f, 4.0f, 0.5f, 1.0f), 1);
            SetLightmapScaleOffset(Vector4f(8.0f, 8.0f, 8.0f, 8.0f), 0);
        }
        bool AppliesOwnRealtimeLightmapScaleOffset() const override { return applies; }
        bool applies;
    };
    const OwnScaleOffsetRenderer applying(true);
    const OwnScaleOffsetRenderer plainRenderer(false);
    const struct
    {
        const char* what;
        const RendererBase* renderer;
        Vector4f expected;
    } renderers[] = {
        {"no renderer", nullptr, plain},
        {"one that keeps the system's", &plainRenderer, plain},
        {"one that applies its own realtime one", &applying, mixed},
    };
    for (const auto& entry : renderers)
    {
        // A null renderer is allowed and gives the system's scale-offset unchanged.
        const Vector4f st = GetDynamicLightmapSTInSystem(entry.renderer, information);
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(st.GetPtr()[c], entry.expected.GetPtr()[c]) << entry.what << ", component " << c;
    }
}

TEST_F(LightmapSettingsTest, OlderStoredFormsAreConverted)
{
    // Stores 0, which differs from the default of 1, so a value that was read can be told from one
    // that was left at its default.
    active->SetLightmapsMode(0);
    GISettings& gi = active->GetWritableGISettings();
    gi.m_EnvironmentLightingMode = 0;
    // This false is reused further down, where its byte is read back under another field name.
    gi.m_EnableBakedLightmaps = false;
    const std::vector<uint8_t> bytes = WriteObject(*active);
    TypeTree tree = GenerateObjectTree(*active);
    TypeTreeIterator giNode;
    // Finds the node of the nested GI settings, which carries a version of its own apart from the
    // root's.
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        if (strcmp(child.GetName(), "m_GISettings") == 0)
            giNode = child;
    ASSERT_TRUE(bool(giNode));

    struct Case
    {
        int16_t version;
        bool useShadowmask;
        int32_t mode;
    };
    // Version 9 lacks "m_ShadowMaskMode" and "m_UseShadowMask": false; 11 keeps the stored value.
    const Case cases[] = {{11, true, 0}, {9, false, 0}, {3, false, 1}};
    for (const Case& c : cases)
    {
        // Bytes and fields stay the same and just the version changes, so every difference comes
        // from the conversion. Version 9 gives false although true is stored, and version 3 gives
        // mode 1 although 0 is stored.
        tree.Root()->m_Version = c.version;
        LightmapSettings* loaded = NewTestObject<LightmapSettings>();
        ReadObjectThroughTree(*loaded, tree, bytes);
        EXPECT_EQ(loaded->GetUseShadowmask(), c.useShadowmask) << c.version;
        EXPECT_EQ(loaded->GetLightmapsMode(), c.mode) << c.version;
        DestroyObjectImmediate(loaded);
    }

    // GI settings of version 1 with "m_DynamicEnv" false: baked environment lighting.
    tree.Root()->m_Version = 11;
    // The loop above left the root at version 3. It is set back to 11 so that the conversion of
    // the nested settings is the one under test.
    giNode->m_Version = 1;
    // Renaming the node makes the reader take the stored false as "m_DynamicEnv". The type and
    // position are unchanged, so the data still lines up with the tree and needs no edit.
    for (TypeTreeIterator child = giNode.FirstChild(); child; child = child.NextSibling())
        if (strcmp(child.GetName(), "m_EnableBakedLightmaps") == 0)
            tree.SetName(child, "m_DynamicEnv");
    std::vector<uint8_t> patched = bytes;
    LightmapSettings* probe = NewTestObject<LightmapSettings>();
    ReadObjectThroughTree(*probe, tree, patched);
    // The stored lighting mode is 0, so a 1 can come from the conversion alone.
    EXPECT_EQ(probe->GetSharedData().m_GISettings.m_EnvironmentLightingMode, 1u);
    DestroyObjectImmediate(probe);
}
} // namespace

namespace
{
TEST_F(LightmapSettingsTest, UnresolvedTexturesGiveTheBlackTexture)
{
    // A texture made by the test takes the place of the built-in black one, so its ID can be told
    // from the others. The former one is kept to be put back at the end.
    Texture* previousBlack = GetBuiltinTexture(kBuiltinTextureBlack);
    Texture2D* black = NewTestObject<Texture2D>();
    SetBuiltinTexture(kBuiltinTextureBlack, black);
    Texture2D* color = NewTestObject<Texture2D>();
    Texture2D* shadowMask = NewTestObject<Texture2D>();
    EXPECT_EQ(active->GetBakedLightmapDecodeInstructions(), Vector4f(1, 1, 0, 0)) << "no lightmap";

    dynamic_array<LightmapData> lightmaps = Lightmaps(2);
    // Entry 0 has a colour texture and a shadow mask ID that resolves to nothing; entry 1 has just
    // a shadow mask. Together they cover set, unset and unresolvable IDs.
    lightmaps[0].m_Lightmap = color->GetInstanceID();
    lightmaps[0].m_ShadowMask = 0x7FFFFFF0; // names nothing
    lightmaps[1].m_ShadowMask = shadowMask->GetInstanceID();
    // Setting the list is what resolves the IDs into the texture IDs of bakedTextures, with one
    // entry per lightmap.
    active->SetLightmaps(lightmaps);
    const SharedLightmapSettingsData& shared = active->GetSharedData();
    ASSERT_EQ(shared.bakedTextures.size(), 2u);
    EXPECT_EQ(shared.bakedTextures[0].color, color->GetTextureID());
    EXPECT_EQ(shared.bakedTextures[0].directional, black->GetTextureID());
    // An ID that names no object is treated like an unset one: both fall back to black.
    EXPECT_EQ(shared.bakedTextures[0].shadowMask, black->GetTextureID());
    EXPECT_EQ(shared.bakedTextures[1].color, black->GetTextureID());
    EXPECT_EQ(shared.bakedTextures[1].shadowMask, shadowMask->GetTextureID());
    EXPECT_TRUE(shared.hasShadowMask);
    lightmaps[1].m_ShadowMask = 0;
    // The local array is separate from the manager's, so the edit takes effect once it is set
    // again. Entry 0 still has its unresolvable mask ID, and the flag turns false all the same: an
    // ID that names nothing does not count as a shadow mask.
    active->SetLightmaps(lightmaps);
    EXPECT_FALSE(active->GetSharedData().hasShadowMask);

    // The first lightmap's encoding decides the decode values: RGBM of range 5.
    color->SetUsageModeNoApply(2);
    // The list was not set again after the encoding changed, so the decode values are taken from
    // the texture at the time of the call.
    EXPECT_EQ(active->GetBakedLightmapDecodeInstructions(), Vector4f(5, 1, 0, 1));

    // The former texture goes back before the test's own is destroyed, or the built-in slot would
    // point at a dead object.
    SetBuiltinTexture(kBuiltinTextureBlack, previousBlack);
    DestroyObjectImmediate(shadowMask);
    DestroyObjectImmediate(color);
    DestroyObjectImmediate(black);
}

// Records what the lighting manager tells the realtime GI module.
class RecordingGIModule final : public EnlightenModuleInterface
{
public:
    bool IsReadyForScene(int32_t, int32_t, Object*, int32_t) override { return true; }
    // Calls are flattened to text, so one comparison checks their kind, arguments and order.
    void OnSceneLoaded(int32_t sceneHandle, int32_t loadMode) override { calls.push_back("loaded " + std::to_string(sceneHandle) + " " + std::to_string(loadMode)); }
    void UpdateSceneGIData(int32_t sceneHandle, bool additive, const EngineString& folder) override
    {
        calls.push_back("removed " + std::to_string(sceneHandle) + " " + std::to_string(int(additive)) + " '" + folder.c_str() + "'");
    }
    int32_t GetOutputTextureFormat() const override { return format; }
    std::vector<std::string> calls;
    // Can be changed by a test to see how the decode values follow the format that the module
    // reports.
    int32_t format = 22;
};

// A free function because the colour space query is installed as a function pointer.
int LightmapTestGammaColorSpace()
{
    return kGammaColorSpace;
}

TEST_F(LightmapSettingsTest, TheRealtimeGIModuleHearsOfScenesAndGivesTheDecodeRange)
{
    float decode[4];
    // Without a module the range falls back to 5 and the exponent to 1.
    GetLightmapDecodeInstructions(decode);
    EXPECT_EQ(decode[0], 5.0f) << "no module";
    EXPECT_EQ(decode[1], 1.0f);
    RecordingGIModule gi;
    SetEnlightenModule(&gi);
    SetActiveColorSpaceQuery(LightmapTestGammaColorSpace);
    GetLightmapDecodeInstructions(decode);
    EXPECT_EQ(decode[0], 1.0f);
    // 0.45454547 is 1 / 2.2, the gamma exponent, used together with a range of 1 for the
    // recorder's initial format in gamma space.
    EXPECT_FLOAT_EQ(decode[1], 0.45454547f);
    EXPECT_EQ(decode[2], 0.0f);
    EXPECT_EQ(decode[3], 0.0f);
    // The query is global and would otherwise carry over into later tests.
    SetActiveColorSpaceQuery(nullptr);
    gi.format = 4;
    GetLightmapDecodeInstructions(decode);
    EXPECT_EQ(decode[0], 5.0f);

    // A scene with a system: loaded additively, then unloaded.
    LightmapSettings* loaded = NewTestObject<LightmapSettings>();
    loaded->Reset();
    // The system gives scene 12 an entry in the active mapping, which is what its unload later
    // finds and reports.
    loaded->GetEnlightenSceneMapping().m_Systems.resize_initialized(1);
    LoadAwakeQueue queue(kMemTempAlloc);
    queue.Add(*loaded);
    LightmapSettings::OnSceneLoaded(active, 12, queue, 1);
    // Without active settings there is nothing to merge into, yet the module is still told of the
    // load.
    LightmapSettings::OnSceneLoaded(nullptr, 13, queue, 0);
    LightmapSettings::OnSceneUnloading(12);
    // Scene 14 was never loaded, so this adds no call to the record.
    LightmapSettings::OnSceneUnloading(14);
    EXPECT_EQ(gi.calls, (std::vector<std::string>{"loaded 12 1", "loaded 13 0", "removed 12 0 ''"}));
    // The module pointer is global and the recorder is about to go out of scope, so it is cleared
    // here.
    SetEnlightenModule(nullptr);
    DestroyObjectImmediate(loaded);
}
} // namespace
