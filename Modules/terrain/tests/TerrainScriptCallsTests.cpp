// QuarnEngine.Terrain and QuarnEngine.TerrainData from scripts, through the terrain
// module's assembly under the test runtime.
#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainModule.h"
#include "Modules/terrain/tests/TerrainScriptRuntime.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> Words(const char* text, const char* prefix)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(prefix + word);
    return words;
}

// The calls in their registration order.
constexpr const char* kTerrainCalls =
    "get_activeTerrain get_activeTerrains CreateTerrainGameObject get_terrainData set_terrainData get_materialTemplate "
    "set_materialTemplate get_materialType set_materialType get_legacySpecular_Injected set_legacySpecular_Injected "
    "get_legacyShininess set_legacyShininess SetSplatMaterialPropertyBlock Internal_GetSplatMaterialPropertyBlock "
    "get_treeDistance set_treeDistance get_treeBillboardDistance set_treeBillboardDistance get_treeCrossFadeLength "
    "set_treeCrossFadeLength get_treeMaximumFullLODCount set_treeMaximumFullLODCount get_treeLODBiasMultiplier "
    "set_treeLODBiasMultiplier AddTreeInstance_Injected RemoveTrees_Injected get_detailObjectDistance "
    "set_detailObjectDistance get_detailObjectDensity set_detailObjectDensity get_collectDetailPatches "
    "set_collectDetailPatches get_heightmapPixelError set_heightmapPixelError get_heightmapMaximumLOD set_heightmapMaximumLOD "
    "get_basemapDistance set_basemapDistance get_patchBoundsMultiplier_Injected set_patchBoundsMultiplier_Injected "
    "SetNeighbors Flush get_lightmapIndex set_lightmapIndex get_realtimeLightmapIndex set_realtimeLightmapIndex "
    "get_lightmapScaleOffset_Injected set_lightmapScaleOffset_Injected get_realtimeLightmapScaleOffset_Injected "
    "set_realtimeLightmapScaleOffset_Injected get_castShadows set_castShadows get_reflectionProbeUsage "
    "set_reflectionProbeUsage GetClosestReflectionProbes get_drawHeightmap set_drawHeightmap get_drawTreesAndFoliage "
    "set_drawTreesAndFoliage get_editorRenderFlags set_editorRenderFlags get_freeUnusedRenderingResources "
    "set_freeUnusedRenderingResources SampleHeight_Injected GetPosition_Injected ApplyDelayedHeightmapModification ";
constexpr const char* kTerrainDataCalls =
    "GetBoundaryValue Internal_Create HasUser AddUser RemoveUser get_heightmapWidth get_heightmapHeight "
    "get_internalHeightmapResolution set_internalHeightmapResolution get_heightmapScale_Injected get_size_Injected "
    "set_size_Injected get_bounds_Injected get_thickness set_thickness GetHeight GetInterpolatedHeight Internal_GetHeights "
    "Internal_SetHeights Internal_SetHeightsDelayLOD GetSteepness GetInterpolatedNormal_Injected GetAdjustedSize "
    "get_wavingGrassStrength set_wavingGrassStrength get_wavingGrassAmount set_wavingGrassAmount get_wavingGrassSpeed "
    "set_wavingGrassSpeed get_wavingGrassTint_Injected set_wavingGrassTint_Injected get_detailWidth get_detailHeight "
    "Internal_SetDetailResolution get_detailResolution get_detailResolutionPerPatch ResetDirtyDetails RefreshPrototypes "
    "get_detailPrototypes set_detailPrototypes GetSupportedLayers GetDetailLayer Internal_SetDetailLayer "
    "Internal_GetTreeInstances Internal_SetTreeInstances Internal_GetTreeInstance_Injected SetTreeInstance_Injected "
    "get_treeInstanceCount get_treePrototypes set_treePrototypes RemoveTreePrototype RecalculateTreePositions "
    "RemoveDetailPrototype NeedUpgradeScaledTreePrototypes UpgradeScaledTreePrototype get_alphamapLayers "
    "Internal_GetAlphamaps GetAlphamapResolutionInternal get_Internal_alphamapResolution set_Internal_alphamapResolution "
    "get_Internal_baseMapResolution set_Internal_baseMapResolution Internal_SetAlphamaps RecalculateBasemapIfDirty "
    "SetBasemapDirty GetAlphamapTexture get_alphamapTextureCount get_splatPrototypes set_splatPrototypes AddTree "
    "RemoveTrees_Injected ";

std::string Probe(const char* method)
{
    return TerrainProbe(method, "TerrainCallsProbe");
}

// One registration function gives the 67 Terrain calls, then the four Tree and
// TerrainExtensions calls, then the 71 TerrainData calls, each once; each is declared by
// the assembly, and every call the assembly declares is registered.
TEST(TerrainScriptCalls, EveryCallIsRegisteredInOrderAndDeclared)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    std::vector<std::string> expected = Words(kTerrainCalls, "QuarnEngine.Terrain::");
    for (const char* name : {"QuarnEngine.TerrainExtensions::UpdateGIMaterialsForTerrain_Injected", "QuarnEngine.Tree::get_data",
             "QuarnEngine.Tree::set_data", "QuarnEngine.Tree::get_hasSpeedTreeWind"})
        expected.push_back(name);
    for (const std::string& name : Words(kTerrainDataCalls, "QuarnEngine.TerrainData::"))
        expected.push_back(name);
    ASSERT_EQ(67u + 4u + 71u, expected.size());
    std::vector<std::string> registered;
    for (const std::string& name : TerrainCallNames())
        if (name.rfind("QuarnEngine.Terrain", 0) == 0 || name.rfind("QuarnEngine.Tree::", 0) == 0)
            registered.push_back(name);
    EXPECT_EQ(expected, registered);

    const std::string declared = TerrainProbe("InternalCallNames");
    for (const std::string& name : expected)
        EXPECT_NE(std::string::npos, declared.find(name + "\n")) << name;
    std::istringstream lines(declared);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("QuarnEngine.Terrain", 0) == 0 || line.rfind("QuarnEngine.Tree", 0) == 0)
        {
            EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end()) << line << " is declared but not registered";
        }
    }
}

TEST(TerrainScriptCalls, PlainFieldsAreStoredUnchanged)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    EXPECT_EQ("-300 1000 0 7 1250 0 3 200000 False 3 False False False 5 True", Probe("PlainFields"));
}

// A terrain that blends no reflection probe empties the list it is given, usage off
// included, and the list's version moves on.
TEST(TerrainScriptCalls, TheReflectionProbeListHoldsOnlyTheProbesFound)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    EXPECT_EQ("0:0 changed 1:0 changed", Probe("ReflectionProbeList"));
}

// Lightmap indices: 5 and -1 kept, 70,000 stored as none with the error (65535 itself is
// none too); the bias multiplier's clamp to 0.001 with its warning; the density's clamp;
// the specular colour as bytes; both scale-offsets as given.
TEST(TerrainScriptCalls, RuledSettersClampAndReport)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    LogCapture log;
    EXPECT_EQ("5/5 -1/-1 -1/-1 -1/-1 0.001 250 100 255,128,0 25 2 200,25 -100,400", Probe("RuledFields"));
    EXPECT_EQ(2, log.Count("Lightmap index must be less than 65535"));
    EXPECT_EQ(1, log.Count("treeLODBiasMultiplier must be greater than 0. Clamp to 0.001."));
}

// Without data the bounds multiplier is (1, 1, 1) and a write is dropped, the height 0
// with its error; with data the multiplier is the data's; a destroyed data reads null.
TEST(TerrainScriptCalls, DataNeighboursAndPosition)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    LogCapture log;
    EXPECT_EQ("100,100,100 0 True 300 True 400,500,600", Probe("DataAndNeighbours"));
    EXPECT_EQ(1, log.Count("Terrain has no valid TerrainData!"));
}

// A radius of 0 removes only trees exactly at the point (none there); prototype 0 within
// 0.1 removes the centre tree; the made GameObject is active in the manager's list.
TEST(TerrainScriptCalls, TreesThroughTheTerrainAndTheMadeTerrainObject)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    CreateTerrainManagerModule();
    const std::string result = Probe("TreesAndCreation");
    DestroyTerrainManagerModule();
    EXPECT_EQ("Terrain True 2 True True 2 1", result);
}

TEST(TerrainScriptCalls, TheSplatPropertyBlockIsACopy)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    EXPECT_EQ("False 200 200 True ArgumentNullException", Probe("SplatPropertyBlock"));
}

TEST(TerrainScriptCalls, ADestroyedTerrainOrDataRaisesBeforeAnythingElse)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    const std::string nre = "NullReferenceException";
    EXPECT_EQ(nre + " " + nre + " " + nre + " " + nre + " " + nre + " " + nre + " " + nre, Probe("DestroyedThis"));
}

// The boundary table (0 outside 0 ... 7), a new data's 33 x 33 map, alphamap and
// base-map resolutions of 512 (the float form too), no layers or trees.
TEST(TerrainScriptCalls, BoundaryValuesAndANewDatasSizes)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    EXPECT_EQ("0 34816 8 1000 10000 16 2048 16 2048 0 33 33 33 51200 512 512 0 0 129", Probe("BoundariesAndDefaults"));
}

// Heights are clamped to 0 ... 1 on the way in; rectangles outside the map, negative
// sizes, short arrays and a null array raise System.ArgumentException from the native
// side itself.
TEST(TerrainScriptCalls, HeightsRoundTripAndBadRectanglesRaise)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    const std::string bad = "ArgumentException";
    EXPECT_EQ("0,25,50,75,100,100, 250 50 " + bad + " " + bad + " " + bad + " " + bad + " " + bad + " " + bad, Probe("Heights"));
}

// A write of no heights still reaches the heightmap and re-places the trees.
TEST(TerrainScriptCalls, AnEmptyHeightWriteReplacesTheTrees)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    EXPECT_EQ("0 50", Probe("EmptyHeightWrite"));
}

TEST(TerrainScriptCalls, TreePrototypesAndInstances)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    LogCapture log;
    EXPECT_EQ("2 Oak 50 Fir NullReferenceException:Element 2 is null 2 "
              "3 1 75 ok 20 200 "
              "ArgumentException:Cannot change the tree position. ArgumentException:Cannot change the tree position. "
              "ArgumentException:Cannot change the tree prototype. IndexOutOfRangeException:index IndexOutOfRangeException:index "
              "IndexOutOfRangeException ArgumentNullException 3 "
              "4 1 2 1 0 False 2",
        Probe("Trees"));
    EXPECT_EQ(2, log.Count("only implemented in editor"));
}

// Without the managed TreeInstance class the instances cannot be returned.
TEST(TerrainScriptCalls, TreeInstancesWithoutTheirClassRaise)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    TerrainManagedClasses& classes = GetTerrainManagedClasses();
    ASSERT_NE(nullptr, classes.m_TreeInstance);
    const ManagedClassPtr kept = classes.m_TreeInstance;
    classes.m_TreeInstance = nullptr;
    const std::string result = Probe("TreeInstancesWithoutClass");
    classes.m_TreeInstance = kept;
    EXPECT_EQ("ArgumentException:Cannot unmarshal. No scripting class type for element!", result);
}

TEST(TerrainScriptCalls, SplatPrototypesAndAlphamaps)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    const std::string bad = "ArgumentException";
    EXPECT_EQ("2 True True 400 50 75 1 True NullReferenceException:Element 2 is null 2 25,75,100,0, " + bad + " " + bad + " " + bad +
            " IndexOutOfRangeException IndexOutOfRangeException",
        Probe("Splats"));
}

// Scripts see and set a detail prototype's fields but not its lightmap factor: one read
// and written back keeps every field but that, which returns to its default 1.
TEST(TerrainScriptCalls, DetailPrototypesLeaveTheLightmapFactorOut)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    CreateTerrainManagerModule();
    TerrainData* data = CreateTerrainData();
    DetailPrototype stored;
    stored.minWidth = 0.5f;
    stored.healthyColor = ColorRGBA(0.0f, 0.25f, 0.0f, 1.0f);
    stored.dryColor = ColorRGBA(0.0f, 0.0f, 0.75f, 1.0f);
    stored.lightmapFactor = 0.25f;
    stored.renderMode = 1;
    stored.usePrototypeMesh = 1;
    data->GetDetailDatabase().m_DetailPrototypes.push_back(stored);
    GameObject* ground = CreateGameObjectWithComponents("Ground", "Transform", "Terrain", nullptr);
    ground->QueryComponent<Terrain>()->SetTerrainData(data->GetInstanceID());
    EXPECT_EQ("1 50 25 75 1 True", Probe("DetailPrototypeRoundTrip"));
    const dynamic_array<DetailPrototype>& written = data->GetDetailDatabase().m_DetailPrototypes;
    ASSERT_EQ(1u, written.size());
    EXPECT_EQ(1.0f, written[0].lightmapFactor);
    EXPECT_EQ(0.5f, written[0].minWidth);
    EXPECT_EQ(3.0f, written[0].maxWidth);
    EXPECT_EQ(0.25f, written[0].healthyColor.g);
    EXPECT_EQ(0.75f, written[0].dryColor.b);
    EXPECT_EQ(1, written[0].renderMode);
    EXPECT_EQ(1, written[0].usePrototypeMesh);
    DestroyObjectImmediate(ground);
    DestroyObjectImmediate(data);
    DestroyTerrainManagerModule();
}

// A detail write of no cells still tells the terrain its details changed, and a weight
// write of no texels still marks the base map for rebuilding, as every other write does.
TEST(TerrainScriptCalls, EmptyDetailAndWeightWritesAreStillWrites)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    CreateTerrainManagerModule();
    TerrainData* data = CreateTerrainData();
    data->GetDetailDatabase().SetDetailResolution(2, 8);
    data->GetDetailDatabase().m_DetailPrototypes.push_back(DetailPrototype());
    GameObject* ground = CreateGameObjectWithComponents("Ground", "Transform", "Terrain", nullptr);
    Terrain& terrain = *ground->QueryComponent<Terrain>();
    terrain.SetTerrainData(data->GetInstanceID());
    terrain.ApplyPendingChanges();
    data->GetSplatDatabase().SetBasemapDirty(false);
    EXPECT_EQ("16 0", Probe("EmptyDetailAndWeightWrites"));
    EXPECT_NE(0u, terrain.GetPendingChanges() & uint32_t(kTerrainDetailsChanged));
    EXPECT_TRUE(data->GetSplatDatabase().IsBasemapDirty());
    DestroyObjectImmediate(ground);
    DestroyObjectImmediate(data);
    DestroyTerrainManagerModule();
}

TEST(TerrainScriptCalls, DetailPrototypesAndLayers)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    EXPECT_EQ("32 32 32 8 2 50 100 True 1 NullReferenceException:Element 2 is null 2 1,2,3,4,255,0, 1, 0 "
              "ArgumentException IndexOutOfRangeException IndexOutOfRangeException ArgumentException ArgumentException 300 40",
        Probe("Details"));
}
} // namespace
