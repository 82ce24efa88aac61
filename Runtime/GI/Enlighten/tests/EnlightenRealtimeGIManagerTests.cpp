#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"
#include "Runtime/GI/Enlighten/CreateEnlightenRuntimeTextureJob.h"
#include "Runtime/GI/Enlighten/EnlightenDataFiles.h"
#include "Runtime/GI/Enlighten/GIDebugVisualisation.h"
#include "Runtime/GI/Enlighten/GISystemTextures.h"
#include "Runtime/GI/Enlighten/EnlightenThreadGroup.h"
#include "Runtime/GI/Enlighten/EnlightenDataWriter.h"
#include "Runtime/GI/Enlighten/QuarnGPUTexture.h"
#include "Runtime/GI/Enlighten/tests/GITestSupport.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A null device that passes for a real one and reads back every 4-byte pixel as one
// colour (A, R, G, B), half-float pixels as zeros: what the META passes "drew".
class PaintingDevice final : public NullGfxDevice
{
public:
    PaintingDevice() { m_Renderer = kGfxRendererOpenGLCore; }
    bool ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY) override
    {
        NullGfxDevice::ReadbackImage(image, x, y, width, height, destinationX, destinationY);
        if (GetBytesPerPixel(image.format) != 4)
            return true;
        ++albedoReads;
        for (int row = 0; row < image.height; ++row)
            for (int column = 0; column < image.width; ++column)
                memcpy(image.GetRowPtr(row) + 4 * column, argb, 4);
        return true;
    }
    // The filter modes each texture's sampler state was given, in order.
    void SetTextureParams(TextureID texture, int dimension, const void* settings) override
    {
        NullGfxDevice::SetTextureParams(texture, dimension, settings);
        filterModes[texture].push_back(static_cast<const GfxTextureParams*>(settings)->filterMode);
    }
    // Immediate-mode vertices: what the debug view draws.
    void ImmediateVertex(float x, float y, float z) override
    {
        NullGfxDevice::ImmediateVertex(x, y, z);
        ++immediateVertices;
    }
    uint8_t argb[4] = {255, 255, 255, 255};
    int albedoReads = 0;
    int immediateVertices = 0;
    std::map<TextureID, std::vector<int32_t>> filterModes;
};

const Hash128 kPlane(0x1111, 0x1);
const Hash128 kWall(0x2222, 0x2);
const Hash128 kAtlas(0xa7a5, 0x5);
const Hash128 kProbes(0x9999, 0x9);

// The manager's budgets read this clock in the tests: it stands still, so no budget runs
// out however slowly a test runs (under ThreadSanitizer, on a loaded machine); the tests
// of the budgets install clocks of their own.
std::chrono::steady_clock::time_point StillClock()
{
    return std::chrono::steady_clock::time_point();
}

// A scene mapping of two systems in one 16 x 16 atlas (the plane at (0, 0), the wall
// at (8, 0)) and one probe set of three probes, with their data files written by the
// project's GI writer.
class RealtimeGIManagerTest : public GIFolderTest
{
protected:
    void SetUp() override
    {
        GIFolderTest::SetUp();
        EnlightenRealtimeGIManager::SetClock(&StillClock);
        // The null device of the tests has no RGB9e5 textures: the irradiance is RGBM.
        SelectRealtimeGIOutputFormat(false);
        // Materials are rendered through the painting device, into ARGB32 and ARGBHalf
        // render textures.
        memcpy(previousTargetFormats, GetGraphicsCaps().supportsRenderTextureFormat, sizeof(previousTargetFormats));
        GetGraphicsCaps().supportsRenderTextureFormat[0] = true;
        GetGraphicsCaps().supportsRenderTextureFormat[2] = true;
        previousDevice = IsGfxDevice() ? GetGfxDevice() : nullptr;
        previousRealDevice = GetRealGfxDeviceUnchecked();
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        if (GetDefaultPassContextPtr() == nullptr)
        {
            CreateGlobalShaderPassContext();
            ownsPassContext = true;
        }
        previousPool = GetRenderBufferManagerPtr();
        SetRenderBufferManager(&pool);
        settings = NewTestObject<LightmapSettings>();
        settings->Reset();
        previous = GetManagerContext().GetManagerOrNull(kManagerLightmapSettings);
        GetManagerContext().SetManager(kManagerLightmapSettings, settings);
        EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        for (const Hash128& hash : {kPlane, kWall})
        {
            EnlightenSystemInformation system;
            system.atlasIndex = 0;
            system.atlasOffsetX = hash == kPlane ? 0 : 8;
            system.inputSystemHash.value = hash;
            system.radiositySystemHash.value = hash;
            mapping.m_Systems.push_back(system);
            GISystemFileDescription files;
            files.hash = hash;
            files.albedo[0] = hash == kPlane ? 255 : 128;
            ASSERT_TRUE(WriteGISystemFiles(Folder(), files));
        }
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = 16;
        atlas.atlasHash.value = kAtlas;
        mapping.m_SystemAtlases.push_back(atlas);
        StoredHash128 probeSet;
        probeSet.value = kProbes;
        mapping.m_Probesets.push_back(probeSet);
        mapping.SetSingleSceneEntry(1);
        const Vector3f positions[3] = {Vector3f(0, 1, 0), Vector3f(1, 1, 0), Vector3f(2, 1, 0)};
        ASSERT_TRUE(WriteGIProbeSetFiles(Folder(), kProbes, positions, 3));

        probes = NewTestObject<LightProbes>();
        probes->Reset();
        LightProbeData& data = probes->GetWritableData();
        data.m_Positions.resize_initialized(4);
        ProbeSetIndex set;
        set.m_Hash = kProbes;
        set.m_Offset = 1;
        set.m_Size = 3;
        data.m_ProbeSets.push_back(set);
        settings->SetLightProbes(probes);
    }
    void TearDown() override
    {
        EnlightenRealtimeGIManager::SetClock(nullptr);
        manager.reset();
        GetManagerContext().SetManager(kManagerLightmapSettings, previous);
        DestroyObjectImmediate(probes);
        DestroyObjectImmediate(settings);
        pool.ReleaseAll();
        SetRenderBufferManager(previousPool);
        if (ownsPassContext)
            DestroyGlobalShaderPassContext();
        SetGfxDevice(previousDevice);
        SetRealGfxDevice(previousRealDevice);
        memcpy(GetGraphicsCaps().supportsRenderTextureFormat, previousTargetFormats, sizeof(previousTargetFormats));
        GIFolderTest::TearDown();
    }
    EnlightenRealtimeGIManager& Manager()
    {
        if (!manager)
        {
            manager = std::make_unique<EnlightenRealtimeGIManager>(2);
            // Every pending rebuild within one frame, however slow the machine: the
            // tests of the budget itself set theirs.
            manager->SetMaterialBudgetMs(1 << 30);
        }
        return *manager;
    }
    void LoadScene() { Manager().UpdateSceneGIData(1, false, Folder()); }

    LightmapSettings* settings = nullptr;
    LightProbes* probes = nullptr;
    Object* previous = nullptr;
    std::unique_ptr<EnlightenRealtimeGIManager> manager;
    PaintingDevice device;
    RenderBufferManager pool;
    RenderBufferManager* previousPool = nullptr;
    GfxDevice* previousDevice = nullptr;
    GfxDevice* previousRealDevice = nullptr;
    bool ownsPassContext = false;
    bool previousTargetFormats[kRenderTextureFormatCount] = {};
};
} // namespace

TEST(RealtimeGIWorkerCount, UsageIsClampedToTheProcessors)
{
    const struct
    {
        int32_t processors, usage, workers;
    } cases[] = {{8, 0, 1}, {8, 100, 8}, {8, 250, 8}, {8, -40, 1}, {8, 50, 4}, {6, 25, 1}, {1, 100, 1}, {3, 70, 2}};
    for (const auto& entry : cases)
        EXPECT_EQ(EnlightenRealtimeGIManager::ComputeWorkerCount(entry.processors, entry.usage), entry.workers)
            << entry.processors << " processors at " << entry.usage << "%";
}

TEST(RealtimeGIFalloff, TheTableIsBuiltOnceWithZeroNearEndsAndOneAtTheLight)
{
    EnlightenRealtimeGIManager manager(1);
    FalloffRecord* first = manager.GetLightFalloffTable();
    FalloffRecord* second = manager.GetLightFalloffTable();
    EXPECT_EQ(first, second);
    const Enlighten::InputLightFalloffTable* table = manager.GetKitFalloffTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->m_Table[0], 0.0f);
    EXPECT_EQ(table->m_Table[1], 0.0f);
    EXPECT_EQ(table->m_Table[15], 1.0f);
    // Entry 2: s = 0.68138516, d = s^2 = 0.4643 (no fade below 0.64).
    EXPECT_FLOAT_EQ(table->m_Table[2], 1.0f / (1.0f + 25.0f * 0.68138516f * 0.68138516f));
    EXPECT_FLOAT_EQ(GetFalloffPayload(*first)->values[0], table->m_Table[2]);
    first->Release();
    second->Release();
}

TEST_F(RealtimeGIManagerTest, ALoadedSceneAddsItsSystemsAndProbeSetAndConvergesOnWorkers)
{
    EnlightenRealtimeGIManager& gi = Manager();
    EXPECT_EQ(gi.PeekUpdateManager(), nullptr);
    gi.Update();
    EXPECT_EQ(gi.GetUpdateCount(), 0u) << "no update manager yet";

    LoadScene();
    ASSERT_NE(gi.PeekUpdateManager(), nullptr);
    EXPECT_EQ(gi.GetAddedSystemCount(), 2u);
    EXPECT_EQ(gi.GetAddedProbeSetCount(), 1u);
    EXPECT_EQ(gi.GetAtlasCount(), 1u);
    EXPECT_EQ(gi.GetProbeOutputs().size(), 4u);
    EXPECT_EQ(probes->GetRealtimeCoefficients(), &gi.GetProbeOutputs());
    EXPECT_FALSE(gi.IsConverged());
    Texture2D* irradiance = gi.GetSystemOutputTexture(kPlane, 0);
    ASSERT_NE(irradiance, nullptr);
    EXPECT_EQ(irradiance, gi.GetSystemOutputTexture(kWall, 0)) << "one atlas";
    EXPECT_EQ(std::string(irradiance->GetName()), "Quarn GI (16x16) Irradiance RGBM");
    EXPECT_EQ(irradiance->GetTextureFormat(), 4);
    // Each system and the probe set were told, on the worker, the environment's
    // identifier (0, 8).
    gi.PeekUpdateManager()->FinishWork();
    for (const Hash128& system : {kPlane, kWall})
    {
        ASSERT_NE(gi.GetKitSystem(system), nullptr);
        EXPECT_EQ(std::vector<uint64_t>(gi.GetKitSystem(system)->GetEnvironmentGuid(), gi.GetKitSystem(system)->GetEnvironmentGuid() + 2),
            (std::vector<uint64_t>{0, 8}));
    }
    ASSERT_NE(gi.GetKitProbeSet(kProbes), nullptr);
    EXPECT_EQ(std::vector<uint64_t>(gi.GetKitProbeSet(kProbes)->environmentGuid, gi.GetKitProbeSet(kProbes)->environmentGuid + 2),
        (std::vector<uint64_t>{0, 8}));

    // Synchronous mode returns only when every system has solved once more.
    gi.SetSynchronousMode(true);
    gi.Update();
    EXPECT_TRUE(gi.IsConverged());
    EXPECT_EQ(gi.GetAtlasApplyCount(), 1);
    EXPECT_EQ(gi.PeekUpdateManager()->GetThreadCount(), gi.GetWorkerCount());
    EXPECT_TRUE(Messages().empty()) << Messages().front();
}

// On the workers (synchronous mode off) the scene settles: once the solved outputs are
// uploaded the manager reports converged and stays so, later frames uploading nothing,
// until an input changes. (Were each frame's solve to rewrite the outputs, every frame
// would leave them dirty again and convergence would be seen only when a frame read it
// before its worker finished.)
TEST_F(RealtimeGIManagerTest, OnWorkersTheSceneConvergesAndStaysConvergedUntilAnInputChanges)
{
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    auto frame = [&gi] {
        gi.Update();
        gi.PeekUpdateManager()->FinishWork();
    };
    for (int i = 0; i < 4 && !gi.IsConverged(); ++i)
        frame();
    ASSERT_TRUE(gi.IsConverged());
    const int32_t applies = gi.GetAtlasApplyCount();
    EXPECT_GE(applies, 1);
    for (int i = 0; i < 3; ++i)
    {
        frame();
        EXPECT_TRUE(gi.IsConverged()) << "frame " << i;
    }
    EXPECT_EQ(gi.GetAtlasApplyCount(), applies) << "nothing changed, nothing uploaded";

    // The environment sent again (a scene load's request) solves and uploads once more.
    gi.ForceEnvironmentUpdate();
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_TRUE(gi.IsConverged());
    EXPECT_EQ(gi.GetAtlasApplyCount(), applies + 1) << "one new solve, one upload";
}

// With the output textures' upload off, solved outputs stay dirty: nothing is uploaded
// and the scene is not converged; the first update after it is back on uploads them.
TEST_F(RealtimeGIManagerTest, WithoutApplyingOutputTexturesNothingIsUploadedOrConverged)
{
    EnlightenRealtimeGIManager& gi = Manager();
    EXPECT_TRUE(gi.GetApplyOutputTextures());
    LoadScene();
    gi.SetSynchronousMode(true);
    struct Case
    {
        bool apply;
        int32_t applies;
        bool converged;
    };
    const Case cases[] = {{false, 0, false}, {false, 0, false}, {true, 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.apply);
        gi.SetApplyOutputTextures(c.apply);
        gi.Update();
        EXPECT_EQ(gi.GetAtlasApplyCount(), c.applies);
        EXPECT_EQ(gi.IsConverged(), c.converged);
    }
}

TEST_F(RealtimeGIManagerTest, AnUnchangedUpdateIsANoOpAndAnEmptyMappingRemovesEverything)
{
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    EnlightenDataCache& cache = gi.GetDataCache();
    EXPECT_EQ(cache.GetSystemCount(), 2u);
    // The data is cached: removing the files changes nothing for an unchanged update.
    for (const Hash128& hash : {kPlane, kWall})
        unlink(Path(BuildGIFilePath(hash, EngineString("rsc.sse")).c_str()).c_str());
    // Its working key sets are temporary memory: nothing lasting is allocated.
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    LoadScene();
    memory.SetLabelCounting(false);
    EXPECT_EQ(memory.GetLabelAllocationCount(kMemDefault), 0u);
    EXPECT_EQ(gi.GetAddedSystemCount(), 2u);
    EXPECT_TRUE(Messages().empty());

    settings->GetEnlightenSceneMapping() = EnlightenSceneMapping();
    settings->SetLightProbes(nullptr);
    LoadScene();
    EXPECT_EQ(gi.GetAddedSystemCount(), 0u);
    EXPECT_EQ(gi.GetAddedProbeSetCount(), 0u);
    EXPECT_EQ(cache.GetSystemCount(), 0u);
    EXPECT_EQ(gi.GetProbeOutputs().size(), 0u);
    gi.Update();
    EXPECT_EQ(gi.GetAtlasCount(), 0u) << "released once its systems are gone";
}

// Additive loads add the loaded scene's own systems and never remove another scene's;
// a probe set the scene's light probes do not list is left out without a word.
TEST_F(RealtimeGIManagerTest, AdditiveLoadsOnlyAddAndUnlistedProbeSetsAreSkipped)
{
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const Hash128 unlisted(0x8888, 8);
    const Vector3f position(0, 0, 0);
    ASSERT_TRUE(WriteGIProbeSetFiles(Folder(), unlisted, &position, 1));
    StoredHash128 extra;
    extra.value = unlisted;
    mapping.m_Probesets.push_back(extra);
    mapping.m_SceneTable.clear();
    mapping.m_SceneTable.push_back(SceneRangeEntry{1, 0, 1, 0, 2});
    mapping.m_SceneTable.push_back(SceneRangeEntry{2, 1, 1, 0, 0});
    EnlightenRealtimeGIManager& gi = Manager();
    const struct
    {
        const char* what;
        int32_t scene;
        std::vector<Hash128> systems;
    } loads[] = {
        {"the first scene, additively", 1, {kPlane}},
        {"the second scene beside it", 2, {kPlane, kWall}},
        {"the first again", 1, {kPlane, kWall}},
    };
    for (const auto& load : loads)
    {
        gi.UpdateSceneGIData(load.scene, true, Folder());
        EXPECT_EQ(gi.GetAddedSystemCount(), load.systems.size()) << load.what;
        for (const Hash128& system : load.systems)
            EXPECT_NE(gi.GetKitSystem(system), nullptr) << load.what;
        EXPECT_EQ(gi.GetAddedProbeSetCount(), 1u) << load.what;
        EXPECT_NE(gi.GetKitProbeSet(kProbes), nullptr) << load.what;
        EXPECT_EQ(gi.GetKitProbeSet(unlisted), nullptr) << load.what;
    }
    EXPECT_TRUE(Messages().empty()) << "nothing is reported of the unlisted probe set";
}

// Unloading a scene reaches the module through the lighting manager: the scene's
// systems leave the solver and the data cache, the other scene's stay.
TEST_F(RealtimeGIManagerTest, AnUnloadedScenesSystemsLeaveThroughTheLightingManager)
{
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    EnlightenSystemAtlasInformation wallAtlas;
    wallAtlas.atlasSize = 16;
    wallAtlas.atlasHash.value = Hash128(0x7777, 7);
    mapping.m_SystemAtlases.push_back(wallAtlas);
    mapping.m_Systems[1].atlasIndex = 1;
    mapping.m_Systems[1].atlasOffsetX = 0;
    mapping.m_SceneTable.clear();
    mapping.m_SceneTable.push_back(SceneRangeEntry{1, 0, 1, 0, 1});
    mapping.m_SceneTable.push_back(SceneRangeEntry{2, 1, 1, 1, 0});
    EnlightenRealtimeGIManager& gi = Manager();
    gi.UpdateSceneGIData(1, true, Folder());
    gi.UpdateSceneGIData(2, true, Folder());
    ASSERT_EQ(gi.GetAddedSystemCount(), 2u);

    EnlightenModuleInterface* previousModule = GetEnlightenModule();
    SetEnlightenModule(&gi);
    LightmapSettings::OnSceneUnloading(2);
    SetEnlightenModule(previousModule);

    EXPECT_EQ(gi.GetAddedSystemCount(), 1u);
    EXPECT_NE(gi.GetKitSystem(kPlane), nullptr);
    EXPECT_EQ(gi.GetKitSystem(kWall), nullptr);
    EXPECT_EQ(gi.GetDataCache().GetSystemCount(), 1u) << "the unloaded scene's data is dropped";
    EXPECT_NE(gi.GetKitProbeSet(kProbes), nullptr) << "the remaining scene keeps its probe set";
    EXPECT_TRUE(Messages().empty());
}

TEST_F(RealtimeGIManagerTest, MissingDataIsReportedByHashAndTheRestRunsOn)
{
    unlink(Path(BuildGIFilePath(kWall, EngineString("rsc.sse")).c_str()).c_str());
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    EXPECT_EQ(CountMessages("Failed loading Enlighten system data for hash: 0x" + std::string(Hash128ToString(kWall).c_str())), 1u);
    EXPECT_EQ(gi.GetAddedSystemCount(), 1u);
    gi.SetSynchronousMode(true);
    gi.Update();
    EXPECT_TRUE(gi.IsConverged());
}

namespace
{
// A clock 5 ms further on at every reading: a machine so slow that any step exhausts
// a small budget.
std::atomic<int64_t> s_SlowClockTicks{0};
std::chrono::steady_clock::time_point SlowClock()
{
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(5 * ++s_SlowClockTicks));
}
} // namespace

// Preloading counts only keys still missing: a scene whose data is all in the cache is
// ready whatever budget is left, even none, and however long the look took.
TEST_F(RealtimeGIManagerTest, PreloadOfLoadedDataIsDoneWithAnyBudget)
{
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    for (EnlightenRealtimeGIManager::Clock clock : {EnlightenRealtimeGIManager::Clock(nullptr), &SlowClock})
    {
        EnlightenRealtimeGIManager::SetClock(clock);
        for (uint32_t budget : {0u, 1u, 100000u})
        {
            gi.Pause();
            EXPECT_TRUE(gi.PreloadSceneGIData(budget, 1, settings)) << budget << (clock != nullptr ? ", slow clock" : "");
            EXPECT_FALSE(gi.IsPaused());
        }
    }
    EnlightenRealtimeGIManager::SetClock(nullptr);
}

// Preloading a scene whose data is missing with no budget loads one key a call and
// finishes once nothing is missing; with a large budget one call loads everything. The
// data comes from the scene's own GI folder ("GI", then its name, beside its file).
TEST_F(RealtimeGIManagerTest, PreloadWithoutBudgetLoadsOneKeyACall)
{
    const EngineString folder(Path("GI/budget").c_str());
    for (const Hash128& hash : {kPlane, kWall})
    {
        GISystemFileDescription files;
        files.hash = hash;
        ASSERT_TRUE(WriteGISystemFiles(folder, files));
    }
    const Vector3f positions[3] = {Vector3f(0, 1, 0), Vector3f(1, 1, 0), Vector3f(2, 1, 0)};
    ASSERT_TRUE(WriteGIProbeSetFiles(folder, kProbes, positions, 3));
    Scene* scene = GetSceneManager().CreateScene();
    ASSERT_NE(scene, nullptr);
    scene->SetPath(EngineString(Path("budget.quarn").c_str()));
    ASSERT_EQ(EnlightenRealtimeGIManager::GetSceneGIDataFolder(scene->GetHandle()), folder);

    const struct
    {
        uint32_t budget;
        std::vector<bool> calls;
        std::vector<size_t> systemsLoaded;
    } cases[] = {
        {0, {false, false, false, true}, {1, 2, 2, 2}},
        {100000, {true}, {2}},
    };
    for (const auto& entry : cases)
    {
        manager.reset();
        EnlightenRealtimeGIManager& gi = Manager();
        for (size_t call = 0; call < entry.calls.size(); ++call)
        {
            EXPECT_EQ(gi.PreloadSceneGIData(entry.budget, scene->GetHandle(), settings), entry.calls[call])
                << "budget " << entry.budget << ", call " << call;
            EXPECT_EQ(gi.GetDataCache().GetSystemCount(), entry.systemsLoaded[call])
                << "budget " << entry.budget << ", call " << call;
        }
    }
    EXPECT_TRUE(Messages().empty());
    GetSceneManager().RemoveScene(*scene);
}

// The probe set's first probe and count come from the scene's probes: a set that
// would reach past the output buffer is refused, not written past the end.
TEST_F(RealtimeGIManagerTest, AProbeSetPastTheScenesProbesIsNotAdded)
{
    probes->GetWritableData().m_ProbeSets[0].m_Offset = 2;
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    EXPECT_EQ(gi.GetAddedProbeSetCount(), 0u);
    // Tried by the scene's update and again by the full synchronisation after it.
    EXPECT_NE(CountMessages("Error adding Enlighten probe set: Failed to allocate probe set " + std::string(Hash128ToString(kProbes).c_str())
                  + "."),
        0u);
    gi.SetSynchronousMode(true);
    gi.Update();
}

// The scene's probes grow while its probe sets stay the same: the probe outputs are
// made anew at the new size, and the probe sets are added again over them, so the
// solver writes into the new outputs (not the freed ones).
TEST_F(RealtimeGIManagerTest, ProbeOutputsMadeAnewTakeTheirProbeSetsAlong)
{
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    ASSERT_EQ(gi.GetProbeOutputs().size(), 4u);
    probes->GetWritableData().m_Positions.resize_initialized(6);
    LoadScene();
    ASSERT_EQ(gi.GetProbeOutputs().size(), 6u);
    EXPECT_EQ(gi.GetAddedProbeSetCount(), 1u);
    EXPECT_EQ(probes->GetRealtimeCoefficients(), &gi.GetProbeOutputs());
    std::vector<float> sky(1536, 0.5f);
    ASSERT_TRUE(gi.SetEnvironmentData(sky.data(), sky.size()));
    gi.SetSynchronousMode(true);
    gi.Update();
    for (size_t probe : {size_t(1), size_t(3)})
        EXPECT_FLOAT_EQ(gi.GetProbeOutputs()[probe].GetChannel(0)[0], 0.5f) << "probe " << probe;
    EXPECT_EQ(gi.GetProbeOutputs()[4].GetChannel(0)[0], 0.0f) << "probe 4 belongs to no set";
}

// The loading thread's calls only raise requests; Update applies them.
TEST_F(RealtimeGIManagerTest, PauseFromTheLoadingThreadTakesEffectInTheNextUpdate)
{
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    gi.OnSceneLoadStarted();
    EXPECT_FALSE(gi.IsPaused());
    const uint64_t updates = gi.GetUpdateCount();
    gi.Update();
    EXPECT_TRUE(gi.IsPaused());
    EXPECT_EQ(gi.GetUpdateCount(), updates);
    EXPECT_TRUE(gi.PreloadSceneGIData(50, 1, settings));
    gi.Update();
    EXPECT_EQ(gi.GetUpdateCount(), updates + 1);
}

// The solver's form of each light kind: kit types, cones, the GI colour; area lights and
// lights without bounce take no part.
TEST_F(RealtimeGIManagerTest, LightsConvertToTheSolversFormByKind)
{
    GameObject* lamp = MakeGameObject("lamp");
    Light* light = static_cast<Light*>(AddComponent(*lamp, &Light::s_TypeRecord, nullptr, nullptr));
    SharedLightData& data = light->GetWritableLightData();
    data.m_Color = ColorRGBA(0.5f, 1.0f, 0.25f, 1.0f);
    data.m_Intensity = 2.0f;
    data.m_BounceIntensity = 1.0f;
    data.m_SpotAngle = 90.0f;
    data.m_Range = 7.0f;
    const struct
    {
        int32_t type;
        bool sent;
        int32_t kitType;
    } kinds[] = {{kLightSpot, true, Enlighten::InputLight::kSpot}, {kLightDirectional, true, Enlighten::InputLight::kDirectional},
        {kLightPoint, true, Enlighten::InputLight::kPoint}, {kLightArea, false, 0}};
    for (const auto& kind : kinds)
    {
        light->GetWritableLightData().m_Type = kind.type;
        Enlighten::InputLight converted;
        ASSERT_EQ(ConvertRealtimeGILight(*light, nullptr, converted), kind.sent) << kind.type;
        if (!kind.sent)
            continue;
        EXPECT_EQ(converted.type, kind.kitType);
        // 0.5 x 2 = 1 stays 1; 1 x 2 = 2 becomes 2^2.2; 0.25 x 2 from gamma.
        EXPECT_FLOAT_EQ(converted.colour[0], 1.0f);
        EXPECT_FLOAT_EQ(converted.colour[1], std::pow(2.0f, 2.2f));
        EXPECT_FLOAT_EQ(converted.colour[2], GammaToLinearSpace(0.5f));
        EXPECT_EQ(converted.range, kind.type == kLightDirectional ? 0.0f : 7.0f);
        if (kind.type == kLightSpot)
        {
            EXPECT_FLOAT_EQ(converted.coneAngle, 1.5707964f);
            EXPECT_NEAR(converted.innerConeAngle, 1.2464f, 1e-4f);
        }
    }
    light->GetWritableLightData().m_Type = kLightPoint;
    light->GetWritableLightData().m_BounceIntensity = 0.0f;
    Enlighten::InputLight converted;
    EXPECT_FALSE(ConvertRealtimeGILight(*light, nullptr, converted)) << "no bounce, never sent";
    DestroyObjectImmediate(lamp);
}

// A light's own falloff table (set by a script) is the one the solver gets; a light
// without one gets the manager's default table.
TEST_F(RealtimeGIManagerTest, ALightsOwnFalloffTableGoesToTheSolver)
{
    GameObject* lamp = MakeGameObject("lamp");
    Light* light = static_cast<Light*>(AddComponent(*lamp, &Light::s_TypeRecord, nullptr, nullptr));
    SharedLightData& data = light->GetWritableLightData();
    data.m_Type = kLightPoint;
    data.m_BounceIntensity = 1.0f;
    data.m_Range = 4.0f;
    Enlighten::InputLightFalloffTable defaults;
    for (float& value : defaults.m_Table)
        value = 0.5f;
    Enlighten::InputLight converted;
    // A light data block without a record of its own gets the given default table.
    SharedLightData bare;
    bare.m_Type = kLightPoint;
    bare.m_BounceIntensity = 1.0f;
    ASSERT_EQ(bare.giData.falloff, nullptr);
    ASSERT_TRUE(ConvertRealtimeGILight(bare, &defaults, converted));
    EXPECT_EQ(converted.falloff.m_Table[7], 0.5f);

    float samples[13];
    for (int i = 0; i < 13; ++i)
        samples[i] = 0.9f - 0.05f * float(i);
    ASSERT_TRUE(light->SetFalloffTable(samples, 13));
    ASSERT_NE(light->GetLightData().giData.falloff, nullptr);
    ASSERT_TRUE(ConvertRealtimeGILight(*light, &defaults, converted));
    EXPECT_EQ(converted.falloff.m_Table[0], 0.0f);
    EXPECT_EQ(converted.falloff.m_Table[1], 0.0f);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(converted.falloff.m_Table[2 + i], samples[i]) << "sample " << i;
    EXPECT_EQ(converted.falloff.m_Table[15], 1.0f);
    DestroyObjectImmediate(lamp);
}

// One light to the solver's update manager: handed over (through the manager's commands
// while a worker runs, at once without one) under its key, replacing the light of that
// key; skipped without a manager, for an area light or without bounce; removed by key.
TEST_F(RealtimeGIManagerTest, ALightIsAddedReplacedAndRemovedByItsKey)
{
    SharedLightData data;
    data.m_Type = kLightPoint;
    data.m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    data.m_Intensity = 1.0f;
    data.m_BounceIntensity = 1.0f;
    data.m_Range = 5.0f;
    const Hash128 first(1, 2), second(3, 4), unknown(9, 9);
    EXPECT_FALSE(AddRealtimeGILight(first, data, nullptr, nullptr)) << "no update manager";
    for (const int32_t workers : {0, 1})
    {
        SCOPED_TRACE(workers == 0 ? "in line" : "on a worker");
        Enlighten::UpdateManagerProperties properties;
        EnlightenThreadGroup* group = workers > 0 ? EnlightenThreadGroup::Create(workers) : nullptr;
        properties.threadGroup = group;
        auto* manager = new Enlighten::MultithreadCpuUpdateManager(properties);
        ASSERT_EQ(workers > 0, manager->IsMultithreaded());
        // Each step sends (or removes, remove set) the light as the row sets it up.
        const struct
        {
            const char* step;
            const Hash128& key;
            int32_t type;
            float bounce, intensity;
            bool remove;
            bool sent;
            size_t lights;
        } steps[] = {
            {"an area light", first, kLightArea, 1.0f, 1.0f, false, false, 0},
            {"no bounce", first, kLightPoint, 0.0f, 1.0f, false, false, 0},
            {"the first", first, kLightPoint, 1.0f, 1.0f, false, true, 1},
            {"the first again, brighter", first, kLightPoint, 1.0f, 3.0f, false, true, 1},
            {"a second", second, kLightSpot, 1.0f, 1.0f, false, true, 2},
            {"the first removed", first, kLightPoint, 1.0f, 1.0f, true, false, 1},
            {"an unknown key removed", unknown, kLightPoint, 1.0f, 1.0f, true, false, 1},
        };
        for (const auto& step : steps)
        {
            data.m_Type = step.type;
            data.m_BounceIntensity = step.bounce;
            data.m_Intensity = step.intensity;
            bool sent = false;
            if (step.remove)
                RemoveRealtimeGILight(step.key, manager);
            else
                sent = AddRealtimeGILight(step.key, data, nullptr, manager);
            EXPECT_EQ(step.sent, sent) << step.step;
            manager->FinishCommands();
            EXPECT_EQ(step.lights, manager->GetLightCount()) << step.step;
        }
        // The manager releases its thread group.
        delete manager;
    }
}

// A background scene load pauses the solver and asks for material and environment
// updates from its own thread while the main thread updates and two workers solve.
TEST_F(RealtimeGIManagerTest, ABackgroundLoadPausesWhileTheMainThreadUpdatesAndWorkersSolve)
{
    GraphicsSettings* graphics = NewTestObject<GraphicsSettings>();
    graphics->Reset();
    Object* previousGraphics = GetManagerContext().GetManagerOrNull(kManagerGraphicsSettings);
    GetManagerContext().SetManager(kManagerGraphicsSettings, graphics);
    graphics->GetTierSettingsForWriting(GetGraphicsCaps().activeTier).realtimeGICPUUsage = 100;
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    EXPECT_EQ(gi.GetWorkerCount(), 2);
    std::atomic<int> loads{0};
    // The loads begin once the main thread has been round its loop once, so that the
    // two overlap however the threads are scheduled.
    std::atomic<bool> mainStarted{false};
    std::thread loader([&] {
        while (!mainStarted.load(std::memory_order_acquire))
            std::this_thread::yield();
        for (int i = 0; i < 200; ++i)
        {
            gi.OnSceneLoadStarted();
            gi.ReadSceneData();
            gi.PrepareSceneData();
            loads.fetch_add(1, std::memory_order_release);
        }
    });
    int preloads = 0;
    do
    {
        gi.Update();
        if (gi.PreloadSceneGIData(10, 1, settings))
            ++preloads;
        mainStarted.store(true, std::memory_order_release);
    } while (loads.load(std::memory_order_acquire) < 200);
    loader.join();
    EXPECT_GT(preloads, 0);
    gi.PreloadSceneGIData(10, 1, settings);
    gi.SetSynchronousMode(true);
    gi.Update();
    EXPECT_FALSE(gi.IsPaused());
    EXPECT_TRUE(gi.IsConverged());
    manager.reset();
    GetManagerContext().SetManager(kManagerGraphicsSettings, previousGraphics);
    DestroyObjectImmediate(graphics);
}

// A scripted environment of exactly 8 x 8 texels per face (1,536 floats) reaches the
// solver at the next Update: the probes then hold its mean colour.
TEST_F(RealtimeGIManagerTest, AScriptedEnvironmentLightsTheProbes)
{
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    std::vector<float> cube(1537, 0.0f);
    for (size_t i = 0; i + 4 <= 1536; i += 4)
    {
        cube[i] = 0.5f;
        cube[i + 1] = 0.25f;
    }
    for (size_t count : {size_t(1535), size_t(1537)})
        EXPECT_FALSE(gi.SetEnvironmentData(cube.data(), count)) << count;
    ASSERT_TRUE(gi.SetEnvironmentData(cube.data(), 1536));
    gi.SetSynchronousMode(true);
    gi.Update();
    const SphericalHarmonicsL2& probe = gi.GetProbeOutputs()[1];
    EXPECT_FLOAT_EQ(probe.GetChannel(0)[0], 0.5f);
    EXPECT_FLOAT_EQ(probe.GetChannel(1)[0], 0.25f);
    EXPECT_FLOAT_EQ(probe.GetChannel(2)[0], 0.0f);
    EXPECT_EQ(gi.GetProbeOutputs()[0].GetChannel(0)[0], 0.0f) << "probe 0 belongs to no set";
    // Cleared: the scene's own (here none) environment comes back.
    EXPECT_TRUE(gi.SetEnvironmentData(nullptr, 0));
    gi.Update();
    EXPECT_FLOAT_EQ(gi.GetProbeOutputs()[1].GetChannel(0)[0], 0.0f);
}

// Without a scripted cube the render settings' ambient source lights the probes, in
// linear terms, and a change of that source reaches the solver at the next Update.
TEST_F(RealtimeGIManagerTest, TheAmbientSourceLightsTheProbesAndItsChangesAreResent)
{
    RenderSettings* render = NewTestObject<RenderSettings>();
    render->Reset();
    Object* previousRender = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
    GetManagerContext().SetManager(kManagerRenderSettings, render);
    render->m_AmbientMode = 3;
    render->m_AmbientSkyColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    gi.SetSynchronousMode(true);
    gi.Update();
    EXPECT_FLOAT_EQ(gi.GetProbeOutputs()[1].GetChannel(0)[0], 0.21404114f);
    render->m_AmbientMode = 1;
    render->m_AmbientSkyColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    render->m_AmbientEquatorColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    render->m_AmbientGroundColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    gi.Update();
    EXPECT_FLOAT_EQ(gi.GetProbeOutputs()[1].GetChannel(0)[0], 5.0f / 6.0f) << "five white faces and a black ground";
    GetManagerContext().SetManager(kManagerRenderSettings, previousRender);
    DestroyObjectImmediate(render);
}

// A scripted cube stands while the scene's environment stays as it was; a change of the
// scene's ambient source, or a resend (a scene load, the scripts' UpdateEnvironment),
// brings the scene's own environment back.
TEST_F(RealtimeGIManagerTest, AScriptedEnvironmentGivesWayToTheScenesWhenThatChanges)
{
    RenderSettings* render = NewTestObject<RenderSettings>();
    render->Reset();
    Object* previousRender = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
    GetManagerContext().SetManager(kManagerRenderSettings, render);
    render->m_AmbientMode = 3;
    render->m_AmbientSkyColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    gi.SetSynchronousMode(true);
    gi.Update();
    const auto probeRed = [&] { return gi.GetProbeOutputs()[1].GetChannel(0)[0]; };
    const float sceneRed = probeRed();
    ASSERT_FLOAT_EQ(sceneRed, 0.21404114f);
    std::vector<float> cube(1536, 0.0f);
    for (size_t i = 0; i < cube.size(); i += 4)
        cube[i] = 0.75f;
    ASSERT_TRUE(gi.SetEnvironmentData(cube.data(), cube.size()));
    gi.Update();
    EXPECT_FLOAT_EQ(probeRed(), 0.75f);
    gi.Update();
    EXPECT_FLOAT_EQ(probeRed(), 0.75f) << "nothing of the scene changed";

    render->m_AmbientSkyColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    gi.Update();
    EXPECT_FLOAT_EQ(probeRed(), 1.0f) << "the scene's new ambient colour";

    ASSERT_TRUE(gi.SetEnvironmentData(cube.data(), cube.size()));
    gi.Update();
    EXPECT_FLOAT_EQ(probeRed(), 0.75f);
    gi.ForceEnvironmentUpdate();
    gi.Update();
    EXPECT_FLOAT_EQ(probeRed(), 1.0f) << "a resend sends the scene's environment";

    GetManagerContext().SetManager(kManagerRenderSettings, previousRender);
    DestroyObjectImmediate(render);
}

// A sky that cannot be drawn (no render textures to draw it into) lights nothing: the
// solver is told of the environment without data, until the scene's environment
// changes. Every capture goes into one buffer the manager keeps.
TEST_F(RealtimeGIManagerTest, AnEnvironmentThatCannotBeCapturedLightsNothingUntilItChanges)
{
    RenderSettings* render = NewTestObject<RenderSettings>();
    render->Reset();
    Object* previousRender = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
    GetManagerContext().SetManager(kManagerRenderSettings, render);
    render->m_AmbientMode = 3;
    render->m_AmbientSkyColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    Material* sky = NewTestObject<Material>();
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    gi.SetSynchronousMode(true);
    gi.Update();
    const auto probeRed = [&] { return gi.GetProbeOutputs()[1].GetChannel(0)[0]; };
    ASSERT_FLOAT_EQ(probeRed(), 0.21404114f);

    render->m_AmbientMode = 0;
    render->m_SkyboxMaterial = sky->GetInstanceID();
    SetRenderBufferManager(nullptr);
    gi.Update();
    EXPECT_FLOAT_EQ(probeRed(), 0.0f) << "the previous environment still lights the scene";
    // The cube is captured into the manager's own buffer, kept from then on.
    const float* buffer = gi.m_EnvironmentData;
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(gi.m_EnvironmentDataCount, size_t(1536));
    SetRenderBufferManager(&pool);

    // Back to a flat sky: sent again.
    render->m_AmbientMode = 3;
    gi.Update();
    EXPECT_FLOAT_EQ(probeRed(), 0.21404114f);
    EXPECT_EQ(gi.m_EnvironmentData, buffer) << "one buffer for every capture";

    GetManagerContext().SetManager(kManagerRenderSettings, previousRender);
    DestroyObjectImmediate(sky);
    DestroyObjectImmediate(render);
}

// Realtime lights reach the solver; one whose intensity drops to 0 or that is baked
// leaves it at the next Update, and comes back when it is realtime again.
TEST_F(RealtimeGIManagerTest, RealtimeLightsAreSentAndLeaveWhenTheyStopBeingRealtime)
{
    ASSERT_NE(GetLightManagerPtr(), nullptr);
    GameObject* lamp = MakeGameObject("sun");
    Light* light = static_cast<Light*>(AddComponent(*lamp, &Light::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(light, nullptr);
    SharedLightData& data = light->GetWritableLightData();
    data.m_Type = kLightDirectional;
    data.m_Color = ColorRGBA(1.0f, 0.5f, 0.25f, 1.0f);
    data.m_Intensity = 2.0f;
    data.m_BounceIntensity = 0.5f;
    dynamic_array<Light*> collected(kMemTempAlloc);
    EXPECT_EQ(CollectRealtimeGILights(collected), 1);

    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    gi.SetSynchronousMode(true);
    const auto probeRed = [&] { return gi.GetProbeOutputs()[1].GetChannel(0)[0]; };
    gi.Update();
    EXPECT_FLOAT_EQ(probeRed(), 1.0f) << "colour x intensity x bounce";
    // 0.25 x 2 x 0.5 from gamma to linear.
    EXPECT_FLOAT_EQ(gi.GetProbeOutputs()[1].GetChannel(2)[0], GammaToLinearSpace(0.25f));

    const struct
    {
        const char* change;
        float intensity;
        int32_t bakeType;
        bool isBaked;
        float red;
    } steps[] = {
        {"intensity 0", 0.0f, kLightBakeRealtime, false, 0.0f},
        {"back on", 2.0f, kLightBakeRealtime, false, 1.0f},
        {"baked", 2.0f, kLightBakeBaked, true, 0.0f},
        {"realtime again", 2.0f, kLightBakeRealtime, true, 1.0f},
    };
    for (const auto& step : steps)
    {
        SharedLightData& writable = light->GetWritableLightData();
        writable.m_Intensity = step.intensity;
        writable.m_BakingOutput.lightmapBakeMode.lightmapBakeType = step.bakeType;
        writable.m_BakingOutput.isBaked = step.isBaked;
        gi.Update();
        EXPECT_FLOAT_EQ(probeRed(), step.red) << step.change;
    }
    manager.reset();
    DestroyObjectImmediate(lamp);
}

// A renderer listed in a system lights that system with its emission at once; one in
// no system is refused.
TEST_F(RealtimeGIManagerTest, EmissionOfARendererReachesItsSystem)
{
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    EnlightenRendererInformation renderer;
    renderer.renderer = 4242;
    renderer.systemId = 1;
    mapping.m_Renderers.push_back(renderer);
    mapping.RebuildRendererIndex();
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    const float glow[4] = {0.5f, 0.0f, 0.0f, 1.0f};
    EXPECT_FALSE(gi.SetEmissive(99, glow));
    EXPECT_TRUE(gi.SetEmissive(4242, glow));
    gi.SetSynchronousMode(true);
    gi.Update();
    EXPECT_TRUE(gi.IsConverged());
    Enlighten::CpuSystem* wall = gi.GetKitSystem(kWall);
    ASSERT_NE(wall, nullptr);
    EXPECT_GE(wall->GetSolveCount(), 1u);
}

// A renderer's emission colour goes, linear, into its system's emissive buffer as its
// material's dynamic emission, without rendering; the system is queued for the solver
// once and the next solve lights it. A renderer in no system is refused.
TEST_F(RealtimeGIManagerTest, EmissionColoursReachTheEmissiveBufferLinearAndThenTheSolve)
{
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    EnlightenRendererInformation renderer;
    renderer.renderer = 4242;
    renderer.systemId = 1;
    renderer.instanceHash.value = Hash128(0x3a7e, 0x4a1);
    mapping.m_Renderers.push_back(renderer);
    mapping.RebuildRendererIndex();
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    std::vector<float> sky(1536, 0.25f);
    ASSERT_TRUE(gi.SetEnvironmentData(sky.data(), sky.size()));
    gi.SetSynchronousMode(true);
    gi.Update();
    ColorRGBA32 before;
    ASSERT_TRUE(gi.GetSystemOutputTexture(kWall, 0)->GetPixels32Block(8, 0, 1, 1, 0, &before, 0));
    const int32_t rebuildsBefore = device.albedoReads;

    const float unknown[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_FALSE(gi.SetEmissive(99, unknown));
    EXPECT_EQ(gi.GetAlbedoIssueQueueSize(), 0u);

    RadiosityData* data = gi.GetDataCache().FindRadiosityData(kWall);
    ASSERT_NE(data, nullptr);
    const struct
    {
        float gamma;
        float linear;
    } channels[] = {
        {1.0f, 1.0f},
        {2.0f, std::pow(2.0f, 2.2f)},
        {0.04f, 0.04f / 12.92f},
        {0.5f, std::pow(0.555f / 1.055f, 2.4f)},
        {0.0f, 0.0f},
    };
    for (const auto& channel : channels)
    {
        const float colour[4] = {channel.gamma, 0.0f, channel.gamma, 0.25f};
        ASSERT_TRUE(gi.SetEmissive(4242, colour)) << channel.gamma;
        const float* texel = data->GetEmissiveBuffer()->texels;
        ASSERT_NE(texel, nullptr);
        EXPECT_FLOAT_EQ(texel[0], channel.linear) << channel.gamma;
        EXPECT_FLOAT_EQ(texel[1], 0.0f) << channel.gamma;
        EXPECT_FLOAT_EQ(texel[2], channel.linear) << channel.gamma;
        EXPECT_FLOAT_EQ(texel[3], 0.25f) << "alpha is not converted";
    }
    EXPECT_EQ(gi.GetAlbedoIssueQueueSize(), 1u) << "the system is queued once";

    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(gi.SetEmissive(4242, red));
    gi.Update();
    EXPECT_EQ(gi.GetAlbedoIssueQueueSize(), 0u);
    EXPECT_EQ(device.albedoReads, rebuildsBefore) << "nothing was rendered again";
    ColorRGBA32 after;
    ASSERT_TRUE(gi.GetSystemOutputTexture(kWall, 0)->GetPixels32Block(8, 0, 1, 1, 0, &after, 0));
    // RGBM: the multiplier (alpha) grows with the red emission; green falls with it.
    EXPECT_GT(after.a * after.r, before.a * before.r) << "the wall glows red";
    EXPECT_NEAR(after.a * after.g, before.a * before.g, 255.0) << "green is the sky's alone";
}

// A terrain's chunk systems under a rectangle of the terrain are queued for a material
// rebuild: every chunk the rectangle touches, bounds clamped to the grid, a point on a
// chunk corner none. A terrain without chunks takes the renderer path.
TEST_F(RealtimeGIManagerTest, ATerrainRectangleQueuesTheChunksItTouches)
{
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    // Six chunk systems, 3 x 2, after the plane and the wall; the terrain's renderer
    // entry belongs to the first.
    for (uint64_t i = 0; i < 6; ++i)
    {
        EnlightenSystemInformation chunk;
        chunk.inputSystemHash.value = Hash128(0x7000 + i, 7);
        chunk.rendererIndex = i == 0 ? 1 : 0;
        chunk.rendererSize = i == 0 ? 1 : 0;
        mapping.m_Systems.push_back(chunk);
    }
    mapping.m_Systems[0].rendererIndex = 0;
    mapping.m_Systems[0].rendererSize = 1;
    EnlightenRendererInformation plane;
    plane.renderer = 4242;
    plane.systemId = 0;
    EnlightenRendererInformation ground;
    ground.renderer = 777;
    ground.systemId = 2;
    mapping.m_Renderers.push_back(plane);
    mapping.m_Renderers.push_back(ground);
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 2;
    terrain.numChunksInX = 3;
    terrain.numChunksInY = 2;
    mapping.m_TerrainChunks.push_back(terrain);
    mapping.RebuildRendererIndex();
    EnlightenRealtimeGIManager& gi = Manager();

    const struct
    {
        const char* what;
        int32_t id;
        Rectf rect;
        bool result;
        std::vector<uint64_t> chunks;
    } cases[] = {
        {"the whole terrain", 777, {0.0f, 0.0f, 1.0f, 1.0f}, true, {0, 1, 2, 3, 4, 5}},
        {"a point inside the second chunk", 777, {0.5f, 0.25f, 0.0f, 0.0f}, true, {1}},
        {"a point on a chunk corner", 777, {0.0f, 0.0f, 0.0f, 0.0f}, true, {}},
        {"the right half of the far row", 777, {0.5f, 0.5f, 0.5f, 0.5f}, true, {4, 5}},
        {"past every edge", 777, {-1.0f, -1.0f, 5.0f, 5.0f}, true, {0, 1, 2, 3, 4, 5}},
        // A script may pass any float: a rectangle that is not a number names no chunk.
        {"a corner of no number", 777, {std::nanf(""), 0.0f, 0.5f, 0.5f}, true, {}},
        {"a height of no number", 777, {0.0f, 0.0f, 1.0f, std::nanf("")}, true, {}},
        {"an unknown terrain", 778, {0.0f, 0.0f, 1.0f, 1.0f}, false, {}},
    };
    for (const auto& entry : cases)
    {
        EXPECT_EQ(gi.UpdateGIMaterialsForTerrain(entry.id, entry.rect), entry.result) << entry.what;
        std::vector<Hash128> expected;
        for (uint64_t chunk : entry.chunks)
            expected.push_back(Hash128(0x7000 + chunk, 7));
        const dynamic_array<Hash128>& pending = gi.GetPendingMaterialSystems();
        EXPECT_EQ(std::vector<Hash128>(pending.begin(), pending.end()), expected) << entry.what;
        // Nothing is loaded: every pending rebuild fails and leaves the list.
        ASSERT_TRUE(gi.ProcessPendingMaterialUpdates(1000, &mapping));
    }
    const Rectf whole = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_TRUE(gi.UpdateGIMaterialsForTerrain(4242, whole)) << "no chunks: the renderer's own system";
    const dynamic_array<Hash128>& pending = gi.GetPendingMaterialSystems();
    EXPECT_EQ(std::vector<Hash128>(pending.begin(), pending.end()), std::vector<Hash128>{kPlane});
}

namespace
{
// Fails the allocations whose description is the given one (by default the output
// texture updater's).
class FailingUpdaterAllocator final : public Geo::AnsiAllocator
{
public:
    explicit FailingUpdaterAllocator(const char* failing = "QuarnGPUTextureUpdater") : m_Failing(failing) {}
    void* Allocate(size_t size, size_t alignment, const char* file, int line, const char* description) override
    {
        if (m_Failing == description)
            return nullptr;
        return Geo::AnsiAllocator::Allocate(size, alignment, file, line, description);
    }

private:
    std::string m_Failing;
};
} // namespace

// A system the update manager cannot allocate is reported by its key and not counted
// as added.
TEST_F(RealtimeGIManagerTest, ASystemTheUpdateManagerCannotAllocateIsReported)
{
    FailingUpdaterAllocator allocator("AtlasedSystem");
    Geo::SetAllocator(&allocator);
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    Geo::SetAllocator(nullptr);
    EXPECT_EQ(gi.GetAddedSystemCount(), 0u);
    ASSERT_NE(gi.PeekUpdateManager(), nullptr);
    EXPECT_EQ(gi.PeekUpdateManager()->GetSystemCount(), 0u);
    EXPECT_NE(CountMessages("Error adding Enlighten system " + std::string(Hash128ToString(kPlane).c_str()) + ": Failed to allocate system."),
        0u);
}

// A system whose outputs cannot be made is reported and leaves nothing behind: not in
// the manager's maps, not added in the update manager.
TEST_F(RealtimeGIManagerTest, ASystemWithoutOutputsIsRemovedAgain)
{
    FailingUpdaterAllocator allocator;
    Geo::SetAllocator(&allocator);
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    Geo::SetAllocator(nullptr);
    EXPECT_EQ(gi.GetAddedSystemCount(), 0u);
    ASSERT_NE(gi.PeekUpdateManager(), nullptr);
    EXPECT_EQ(gi.PeekUpdateManager()->GetSystemCount(), 0u);
    EXPECT_NE(CountMessages("Error adding Enlighten system " + std::string(Hash128ToString(kPlane).c_str())
                  + ": Failed to allocate system solution space."),
        0u);
    // Left in the update manager, the system would block its own next addition.
    EXPECT_EQ(CountMessages("Failed to allocate system."), 0u);
    gi.Update();
    EXPECT_EQ(gi.GetAtlasCount(), 0u) << "the removed systems gave their atlas references back";
}

// A system whose output would reach past its atlas is refused by name, as a system
// whose data is missing is: the solver never writes outside the atlas, and the other
// systems run on. An output that ends on the atlas's edge fits.
TEST_F(RealtimeGIManagerTest, ASystemWhoseOutputLeavesItsAtlasIsRefused)
{
    const struct
    {
        const char* what;
        int32_t x, y;
        bool fits;
    } cases[] = {
        {"past the right edge", 9, 0, false},
        {"past the bottom edge", 8, 9, false},
        {"far past both", 1 << 30, 1 << 30, false},
        {"at a negative offset", -1, 0, false},
        {"on the far corner", 8, 8, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EnlightenSystemInformation& wall = settings->GetEnlightenSceneMapping().m_Systems[1];
        wall.atlasOffsetX = c.x;
        wall.atlasOffsetY = c.y;
        ClearMessages();
        EnlightenRealtimeGIManager& gi = Manager();
        LoadScene();
        const std::string refusal = "Error adding Enlighten system " + std::string(Hash128ToString(kWall).c_str()) + ": ";
        // Each sync of the loaded data with the added systems tries it again.
        EXPECT_EQ(CountMessages(refusal) != 0, !c.fits);
        EXPECT_EQ(CountMessages(refusal + "Its output of 8x8 at (" + std::to_string(c.x) + ", " + std::to_string(c.y)
                      + ") lies outside its atlas of size 16."),
            CountMessages(refusal));
        EXPECT_EQ(gi.GetAddedSystemCount(), c.fits ? 2u : 1u);
        EXPECT_EQ(gi.GetKitSystem(kWall) != nullptr, c.fits);
        ASSERT_NE(gi.GetKitSystem(kPlane), nullptr);
        ASSERT_NE(gi.PeekUpdateManager(), nullptr);
        EXPECT_EQ(gi.PeekUpdateManager()->GetSystemCount(), c.fits ? 2u : 1u) << "nothing of the refused system stays";
        gi.SetSynchronousMode(true);
        gi.Update();
        EXPECT_TRUE(gi.IsConverged());
        EXPECT_GE(gi.GetKitSystem(kPlane)->GetSolveCount(), 1u);
        manager.reset();
    }
}

// Two data keys whose systems carry one GUID: the second cannot be added beside the
// first and is reported by its key; the first stays added, in the update manager as in
// the manager's maps, and solves on.
TEST_F(RealtimeGIManagerTest, ASecondSystemOfTheSameGuidLeavesTheFirstInPlace)
{
    // The wall's files become copies of the plane's: its core names the plane's GUID.
    for (const char* extension : {"iws.sse", "vis", "caw", "rsc.sse", "rgb", "ecm"})
    {
        std::ifstream from(Path(BuildGIFilePath(kPlane, EngineString(extension)).c_str()), std::ios::binary);
        std::ofstream to(Path(BuildGIFilePath(kWall, EngineString(extension)).c_str()), std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(from && to) << extension;
        to << from.rdbuf();
    }
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    EXPECT_NE(CountMessages("Error adding Enlighten system " + std::string(Hash128ToString(kWall).c_str())
                  + ": Failed to add system to manager."),
        0u);
    EXPECT_EQ(CountMessages("Failed to allocate system."), 0u);
    EXPECT_EQ(gi.GetAddedSystemCount(), 1u);
    EXPECT_EQ(gi.GetDataKey(kPlane), kPlane);
    ASSERT_NE(gi.PeekUpdateManager(), nullptr);
    EXPECT_EQ(gi.PeekUpdateManager()->GetSystemCount(), 1u);
    ASSERT_NE(gi.GetKitSystem(kPlane), nullptr);
    gi.SetSynchronousMode(true);
    gi.Update();
    EXPECT_TRUE(gi.IsConverged());
    EXPECT_GE(gi.GetKitSystem(kPlane)->GetSolveCount(), 1u);
}

// With realtime lightmaps off the stage does nothing, even with systems loaded.
TEST_F(RealtimeGIManagerTest, RealtimeLightmapsOffMakesTheStageANoOp)
{
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    GetWritableDynamicGISettings(*settings).m_EnableRealtimeLightmaps = false;
    gi.Update();
    EXPECT_EQ(gi.GetUpdateCount(), 0u);
    GetWritableDynamicGISettings(*settings).m_EnableRealtimeLightmaps = true;
    gi.Update();
    EXPECT_EQ(gi.GetUpdateCount(), 1u);
}

// A new CPU usage changes the worker count: the next Update rebuilds the update
// manager and adds every system again from the cache, reading no file.
TEST_F(RealtimeGIManagerTest, AWorkerCountChangeReaddsFromTheCache)
{
    GraphicsSettings* graphics = NewTestObject<GraphicsSettings>();
    graphics->Reset();
    Object* previousGraphics = GetManagerContext().GetManagerOrNull(kManagerGraphicsSettings);
    GetManagerContext().SetManager(kManagerGraphicsSettings, graphics);
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    EXPECT_EQ(gi.GetWorkerCount(), 1);
    RemoveTree(Path("11"));
    RemoveTree(Path("22"));
    graphics->GetTierSettingsForWriting(GetGraphicsCaps().activeTier).realtimeGICPUUsage = 100;
    EXPECT_TRUE(gi.NeedsReconfigure());
    gi.SetSynchronousMode(true);
    gi.Update();
    EXPECT_EQ(gi.GetWorkerCount(), 2);
    EXPECT_EQ(gi.PeekUpdateManager()->GetThreadCount(), 2) << "a new update manager on two workers";
    EXPECT_EQ(gi.PeekUpdateManager()->GetSystemCount(), 2u);
    EXPECT_EQ(gi.GetAddedSystemCount(), 2u);
    EXPECT_TRUE(gi.IsConverged());
    EXPECT_EQ(CountMessages("Failed"), 0u) << "no file was read";
    manager.reset();
    GetManagerContext().SetManager(kManagerGraphicsSettings, previousGraphics);
    DestroyObjectImmediate(graphics);
}

// A system whose material data is missing cannot be rebuilt: it leaves the pending
// list without joining the albedo issue queue. One whose buffers cannot be made after
// its rebuild fails its albedo issue: the failure ends that frame's issuing (one
// message a frame) and the entry waits for the next.
TEST_F(RealtimeGIManagerTest, AFailedAlbedoIssueIsTriedAgainNextFrame)
{
    unlink(Path(BuildGIFilePath(kPlane, EngineString("caw")).c_str()).c_str());
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    EnlightenRendererInformation renderer;
    renderer.renderer = 4242;
    renderer.systemId = 0;
    mapping.m_Renderers.push_back(renderer);
    mapping.RebuildRendererIndex();
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    ClearMessages();
    gi.Update();
    EXPECT_EQ(gi.GetPendingMaterialSystemCount(), 0u);
    EXPECT_EQ(gi.GetAlbedoIssueQueueSize(), 0u) << "the wall issued, the plane never queued";
    EXPECT_EQ(CountMessages("Failed to issue albedo update."), 0u);
    // The hand-over runs on the solver's worker.
    gi.PeekUpdateManager()->FinishWork();
    Enlighten::CpuSystem* plane = gi.GetKitSystem(kPlane);
    ASSERT_NE(plane, nullptr);
    EXPECT_FALSE(plane->HasMaterialTexels()) << "no rebuilt albedo for the plane";
    ASSERT_NE(gi.GetKitSystem(kWall), nullptr);
    EXPECT_TRUE(gi.GetKitSystem(kWall)->HasMaterialTexels());

    // With its data whole the plane is rebuilt and queued; its material data lost
    // before the issue, each frame's issue fails once.
    GISystemFileDescription files;
    files.hash = kPlane;
    ASSERT_TRUE(WriteGISystemFiles(Folder(), files));
    ASSERT_TRUE(gi.GetDataCache().LoadSystemMaterialData(Folder(), kPlane));
    EXPECT_FALSE(gi.UpdateGIMaterialsForRenderer(99));
    ASSERT_TRUE(gi.UpdateGIMaterialsForRenderer(4242));
    ASSERT_TRUE(gi.UpdateGIMaterialsForRenderer(4242));
    EXPECT_EQ(gi.GetPendingMaterialSystemCount(), 1u) << "a system is pending once";
    gi.PeekUpdateManager()->FinishWork();
    ASSERT_TRUE(gi.ProcessPendingMaterialUpdates(1000, &mapping));
    ASSERT_EQ(gi.GetAlbedoIssueQueueSize(), 1u);
    RadiosityData* data = gi.GetDataCache().FindRadiosityData(kPlane);
    ASSERT_NE(data, nullptr);
    data->ReleaseBuffers();
    Enlighten::ReleaseClusterAlbedoWorkspaceMaterialData(data->GetMaterialData());
    data->SetMaterialData(nullptr);
    gi.Update();
    EXPECT_EQ(CountMessages("Failed to issue albedo update."), 1u);
    EXPECT_EQ(gi.GetAlbedoIssueQueueSize(), 1u) << "the failed entry waits";
    gi.PeekUpdateManager()->FinishWork();
    gi.Update();
    EXPECT_EQ(CountMessages("Failed to issue albedo update."), 2u);

    // Once its data is whole the entry goes through, and the queue empties.
    ASSERT_TRUE(gi.GetDataCache().LoadSystemMaterialData(Folder(), kPlane));
    gi.PeekUpdateManager()->FinishWork();
    gi.Update();
    EXPECT_EQ(gi.GetAlbedoIssueQueueSize(), 0u);
    EXPECT_EQ(CountMessages("Failed to issue albedo update."), 2u);
    gi.PeekUpdateManager()->FinishWork();
    EXPECT_FALSE(plane->HasMaterialTexels()) << "buffers made anew hold no render: the loaded albedo stands";
}

// The material throttle: while rebuilds make progress (here one system a frame, the
// budget spent at once) the frame's solve steps wait; the frame that empties the list
// solves. Pending systems that make no progress hold the solve back four frames and let
// it through the fifth.
TEST_F(RealtimeGIManagerTest, MaterialRebuildsInProgressHoldTheSolveBack)
{
    EnlightenRealtimeGIManager& gi = Manager();
    gi.SetMaterialBudgetMs(0);
    LoadScene();
    ASSERT_EQ(gi.GetPendingMaterialSystemCount(), 2u);
    gi.Update();
    EXPECT_EQ(gi.GetPendingMaterialSystemCount(), 1u);
    EXPECT_EQ(gi.GetUpdateCount(), 0u) << "one rebuilt, one pending: no solve";
    gi.Update();
    EXPECT_EQ(gi.GetPendingMaterialSystemCount(), 0u);
    EXPECT_EQ(gi.GetUpdateCount(), 0u) << "progress since the last frame: no solve";
    gi.Update();
    EXPECT_EQ(gi.GetUpdateCount(), 1u) << "nothing pending: the solve runs";

    // Every system asked again each frame: the list never shrinks between frames.
    std::vector<uint64_t> updates;
    for (int frame = 0; frame < 6; ++frame)
    {
        gi.PeekUpdateManager()->FinishWork();
        gi.SetAllSystemMaterialsDirty();
        gi.Update();
        updates.push_back(gi.GetUpdateCount());
    }
    EXPECT_EQ(updates, (std::vector<uint64_t>{1, 1, 1, 1, 2, 2})) << "stalled, the fifth frame solves";
}

namespace
{
// Answers the realtime lightmap scale-offset of one object as a terrain's.
class OneTerrainModule final : public TerrainManagerModuleInterface
{
public:
    bool GetHeightAtPosition(Object*, const Vector3f&, const Vector3f&, float&) override { return false; }
    bool GetTerrainLightmapScaleOffset(Object* object, int32_t which, float out[4]) const override
    {
        if (object != terrain || which != 1)
            return false;
        memcpy(out, scaleOffset, sizeof(scaleOffset));
        return true;
    }
    Object* terrain = nullptr;
    float scaleOffset[4] = {0.5f, 0.25f, 0.125f, 0.5f};
};
} // namespace

// The META draws of a system: a renderer at its scale-offset in the system; the second
// chunk of a 2 x 1 terrain at its half of the terrain, its scale-offset composed with the
// terrain's own.
TEST_F(RealtimeGIManagerTest, MetaEntriesComeFromTheMappingAndTheTerrainsScaleOffset)
{
    GameObject* ground = MakeGameObject("terrain");
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    mapping.m_Systems[0].rendererIndex = 0;
    mapping.m_Systems[0].rendererSize = 1;
    mapping.m_Systems[1].rendererIndex = 1;
    mapping.m_Systems[1].rendererSize = 1;
    EnlightenRendererInformation plane;
    plane.renderer = 4242;
    plane.dynamicLightmapSTInSystem = Vector4f(0.5f, 0.5f, 0.25f, 0.0f);
    plane.systemId = 0;
    EnlightenRendererInformation chunk;
    chunk.renderer = ground->GetInstanceID();
    chunk.dynamicLightmapSTInSystem = Vector4f(2.0f, 1.0f, -1.0f, 0.0f);
    chunk.systemId = 1;
    mapping.m_Renderers.push_back(plane);
    mapping.m_Renderers.push_back(chunk);
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 0;
    terrain.numChunksInX = 2;
    terrain.numChunksInY = 1;
    // The terrain's first system's renderer names the terrain: the plane's slot is the
    // terrain's here.
    mapping.m_Renderers[0].renderer = ground->GetInstanceID();
    mapping.m_TerrainChunks.push_back(terrain);
    mapping.RebuildRendererIndex();
    OneTerrainModule module;
    module.terrain = ground;
    TerrainManagerModuleInterface* previousModule = GetTerrainManagerModule();

    const struct
    {
        const char* what;
        const Hash128 system;
        bool module;
        float st[4];
        float chunk[4];
    } cases[] = {
        {"the first chunk, no terrain module", kPlane, false, {0.5f, 0.5f, 0.25f, 0.0f}, {0.5f, 1.0f, 0.0f, 0.0f}},
        {"the second chunk, no terrain module", kWall, false, {2.0f, 1.0f, -1.0f, 0.0f}, {0.5f, 1.0f, 0.5f, 0.0f}},
        {"the second chunk, the terrain's own", kWall, true, {2.0f * 0.5f, 1.0f * 0.25f, 2.0f * 0.125f - 1.0f, 1.0f * 0.5f}, {0.5f, 1.0f, 0.5f, 0.0f}},
    };
    for (const auto& entry : cases)
    {
        SetTerrainManagerModule(entry.module ? &module : previousModule);
        dynamic_array<MetaPassRendererEntry> entries(kMemTempAlloc);
        BuildSystemMetaPassEntries(entry.system, &mapping, entries);
        ASSERT_EQ(entries.size(), 1u) << entry.what;
        EXPECT_EQ(entries[0].instanceID, ground->GetInstanceID()) << entry.what;
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(entries[0].atlasScaleOffset[c], entry.st[c]) << entry.what << ", component " << c;
        EXPECT_FLOAT_EQ(entries[0].terrainTextureScale[0], entry.chunk[0]) << entry.what;
        EXPECT_FLOAT_EQ(entries[0].terrainTextureScale[1], entry.chunk[1]) << entry.what;
        EXPECT_FLOAT_EQ(entries[0].terrainTextureOffset[0], entry.chunk[2]) << entry.what;
        EXPECT_FLOAT_EQ(entries[0].terrainTextureOffset[1], entry.chunk[3]) << entry.what;
    }
    SetTerrainManagerModule(previousModule);
    dynamic_array<MetaPassRendererEntry> none(kMemTempAlloc);
    BuildSystemMetaPassEntries(Hash128(0x5555, 5), &mapping, none);
    EXPECT_TRUE(none.empty()) << "a system the mapping does not hold";
    DestroyObjectImmediate(ground);
}

// Rebuilt materials reach the solver: the painted albedo takes the place of the
// system's loaded albedo texture; without a real device nothing is rebuilt, with the
// device's message, and the loaded texture stays.
TEST_F(RealtimeGIManagerTest, RebuiltAlbedoReachesTheSolverAndNeedsARealDevice)
{
    std::vector<float> sky(1536, 0.5f);
    const uint8_t red[4] = {255, 255, 0, 0};
    memcpy(device.argb, red, 4);
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    ASSERT_TRUE(gi.SetEnvironmentData(sky.data(), sky.size()));
    gi.SetSynchronousMode(true);
    gi.Update();
    EXPECT_EQ(device.albedoReads, 2) << "one albedo render per system";
    EXPECT_EQ(gi.GetAlbedoIssueQueueSize(), 0u);
    ColorRGBA32 texel;
    ASSERT_TRUE(gi.GetSystemOutputTexture(kWall, 0)->GetPixels32Block(8, 0, 1, 1, 0, &texel, 0));
    EXPECT_NE(texel.r, 0) << "red albedo, red bounce";
    EXPECT_EQ(texel.g, 0) << "the wall's loaded grey albedo would give green";
    EXPECT_EQ(texel.b, 0);
    RadiosityData* data = gi.GetDataCache().FindRadiosityData(kWall);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->PeekAlbedoTextureData()[0], 255) << "the system's albedo texture holds the render";
    EXPECT_EQ(data->PeekAlbedoTextureData()[1], 0);

    // On the null device the rebuild is refused: the albedo stays red.
    NullGfxDevice null;
    SetGfxDevice(&null);
    SetRealGfxDevice(&null);
    ClearMessages();
    gi.SetAllSystemMaterialsDirty();
    gi.Update();
    EXPECT_EQ(CountMessages("Error: Global Illumination requires a graphics device to render albedo."), 2u);
    EXPECT_EQ(gi.GetPendingMaterialSystemCount(), 0u);
    EXPECT_EQ(gi.GetAlbedoIssueQueueSize(), 0u) << "a failed rebuild queues nothing";
    SetGfxDevice(&device);
    SetRealGfxDevice(&device);
    ASSERT_TRUE(gi.GetKitSystem(kWall)->HasMaterialTexels());
}

// The debug textures: the hash moves with the counter of its kind only; charting and
// the input workspace give no texture; albedo only once its buffers exist; the
// irradiance is the system's block of its atlas.
TEST_F(RealtimeGIManagerTest, DebugTexturesFollowTheirSystemsData)
{
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    const Hash128 charting = GetRuntimeTextureHash(gi, kPlane, 0);
    const Hash128 albedo = GetRuntimeTextureHash(gi, kPlane, 1);
    const Hash128 irradiance = GetRuntimeTextureHash(gi, kPlane, 3);
    EXPECT_NE(charting, GetRuntimeTextureHash(gi, kWall, 0)) << "the GUID counts";
    EXPECT_NE(albedo, GetRuntimeTextureHash(gi, kPlane, 2)) << "the type counts";
    EXPECT_EQ(CreateRuntimeTexture(gi, kPlane, 1), 0) << "no albedo buffers before the first update";

    // A grey sky, so that the solved irradiance is not black.
    std::vector<float> sky(1536, 0.5f);
    ASSERT_TRUE(gi.SetEnvironmentData(sky.data(), sky.size()));
    gi.SetSynchronousMode(true);
    gi.Update();
    ASSERT_EQ(gi.GetAlbedoFrameCount(), 1);
    ASSERT_EQ(gi.GetAtlasApplyCount(), 1);
    EXPECT_EQ(GetRuntimeTextureHash(gi, kPlane, 0), charting);
    EXPECT_NE(GetRuntimeTextureHash(gi, kPlane, 1), albedo);
    EXPECT_NE(GetRuntimeTextureHash(gi, kPlane, 3), irradiance);

    EXPECT_EQ(CreateRuntimeTexture(gi, kPlane, 0), 0) << "charting has a size but no texels";
    EXPECT_EQ(CreateRuntimeTexture(gi, kPlane, 7), 0);
    EXPECT_EQ(CreateRuntimeTexture(gi, Hash128(0x5555, 5), 3), 0) << "a system the scene does not map";
    const int32_t albedoID = CreateRuntimeTexture(gi, kPlane, 1);
    Texture2D* albedoTexture = dynamic_cast<Texture2D*>(FindInstanceIDInTable(albedoID));
    ASSERT_NE(albedoTexture, nullptr);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(GetRuntimeTextureSize(gi, kPlane, 1, width, height));
    EXPECT_EQ(albedoTexture->GetDataWidth(), width);
    EXPECT_EQ(albedoTexture->GetDataHeight(), height);

    for (const Hash128& system : {kPlane, kWall})
    {
        const int32_t id = CreateRuntimeTexture(gi, system, 3);
        Texture2D* shown = dynamic_cast<Texture2D*>(FindInstanceIDInTable(id));
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(GetRuntimeTextureSize(gi, system, 3, width, height));
        std::vector<ColorRGBA32> expected(size_t(width) * size_t(height)), actual(expected.size());
        ASSERT_TRUE(gi.GetSystemOutputTexture(system, 0)->GetPixels32Block(system == kPlane ? 0 : 8, 0, width, height, 0, expected.data(), 0));
        ASSERT_TRUE(shown->GetPixels32Block(0, 0, width, height, 0, actual.data(), 0));
        EXPECT_EQ(memcmp(expected.data(), actual.data(), expected.size() * 4), 0) << "the system's own block of the atlas";
        EXPECT_NE(expected[0].r + expected[0].g + expected[0].b, 0) << "the solved irradiance is not black";
        DeleteObject(shown);
    }
    DeleteObject(albedoTexture);
}

// The fills' scratch pixels are temporary memory: filling a debug texture takes nothing
// from the general heap, on the 32-bit path as on the float one.
TEST_F(RealtimeGIManagerTest, DebugTextureFillsUseTemporaryMemory)
{
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    gi.SetSynchronousMode(true);
    gi.Update();
    MemoryManager& memory = GetMemoryManager();
    const struct
    {
        int32_t type;
        bool floats;
    } cases[] = {{kGITextureTypeAlbedo, false}, {kGITextureTypeIrradiance, false}, {kGITextureTypeIrradiance, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.floats ? " as floats" : ""));
        CreateEnlightenRuntimeTextureJob job;
        job.type = c.type;
        job.systemId = kPlane;
        ASSERT_TRUE(job.Prepare(gi));
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        const int32_t status = c.floats ? job.FillFloat(gi) : job.FillColor32(gi);
        memory.SetLabelCounting(false);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(memory.GetLabelAllocationCount(kMemNewDelete), 0u);
        DeleteObject(job.target);
    }
}

// The input workspace's view: 10 sample points make a 3 x 4 texture whose first ten
// texels are the points lit by the system's last solve (a grey sky), the last two
// transparent black; a system without points has no such view. The kit refuses a point
// past the workspace's, in its own words.
TEST_F(RealtimeGIManagerTest, TheInputWorkspaceViewShowsItsLitPoints)
{
    GISystemFileDescription files;
    files.hash = kPlane;
    files.inputPoints = 10;
    ASSERT_TRUE(WriteGISystemFiles(Folder(), files));
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    std::vector<float> sky(1536, 0.5f);
    ASSERT_TRUE(gi.SetEnvironmentData(sky.data(), sky.size()));
    gi.SetSynchronousMode(true);
    gi.Update();

    int32_t width = 0, height = 0;
    ASSERT_TRUE(GetRuntimeTextureSize(gi, kPlane, kGITextureTypeResolution, width, height));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 4);
    EXPECT_FALSE(GetRuntimeTextureSize(gi, kWall, kGITextureTypeResolution, width, height)) << "no points";
    EXPECT_EQ(CreateRuntimeTexture(gi, kWall, kGITextureTypeResolution), 0);
    const int32_t id = CreateRuntimeTexture(gi, kPlane, kGITextureTypeResolution);
    Texture2D* shown = dynamic_cast<Texture2D*>(FindInstanceIDInTable(id));
    ASSERT_NE(shown, nullptr);
    std::vector<ColorRGBA32> pixels(12);
    ASSERT_TRUE(shown->GetPixels32Block(0, 0, 3, 4, 0, pixels.data(), 0));
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const uint8_t expected = i < 10 ? 128 : 0;
        EXPECT_EQ(pixels[i].r, expected) << i;
        EXPECT_EQ(pixels[i].b, expected) << i;
        EXPECT_EQ(pixels[i].a, i < 10 ? 255 : 0) << i;
    }
    DeleteObject(shown);

    RadiosityData* data = gi.GetDataCache().FindRadiosityData(kPlane);
    ASSERT_NE(data, nullptr);
    Enlighten::InputWorkspaceDebugPoint point;
    EXPECT_TRUE(Enlighten::GetInputWorkspaceDebugPoint(data->GetInputWorkspace(), &point, 9));
    EXPECT_FLOAT_EQ(point.position[0], 0.9f);
    EXPECT_FALSE(Enlighten::GetInputWorkspaceDebugPoint(data->GetInputWorkspace(), &point, 10));
    EXPECT_EQ(CountMessages("GetInputWorkspaceDebugPoint - requested index out of range"), 1u);
}

// A terrain's chunk systems in one atlas show as one grid from its first system: the
// atlas block spanning the chunks (neighbours share their edge texels), or each chunk's
// texels at its place. A chunk of another size, or a grid reaching past the mapping's
// systems, gives no texture and nothing is written past the scratch buffer.
TEST_F(RealtimeGIManagerTest, AChunkGridShowsEveryChunkAtItsPlace)
{
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 0;
    terrain.numChunksInX = 2;
    terrain.numChunksInY = 1;
    mapping.m_TerrainChunks.push_back(terrain);
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    gi.SetSynchronousMode(true);
    gi.Update();
    // Albedo 4 x 4 per system: the plane's texels one colour, the wall's another.
    const size_t texels = 16;
    RadiosityData* plane = gi.GetDataCache().FindRadiosityData(kPlane);
    RadiosityData* wall = gi.GetDataCache().FindRadiosityData(kWall);
    ASSERT_TRUE(plane != nullptr && wall != nullptr && plane->PeekAlbedoTextureData() != nullptr && wall->PeekAlbedoTextureData() != nullptr);
    for (size_t i = 0; i < texels; ++i)
    {
        const uint8_t red[4] = {200, 0, 0, 255};
        const uint8_t blue[4] = {0, 0, 200, 255};
        memcpy(plane->PeekAlbedoTextureData() + 4 * i, red, 4);
        memcpy(wall->PeekAlbedoTextureData() + 4 * i, blue, 4);
    }
    const int32_t albedoID = CreateRuntimeTexture(gi, kPlane, kGITextureTypeAlbedo);
    Texture2D* albedo = dynamic_cast<Texture2D*>(FindInstanceIDInTable(albedoID));
    ASSERT_NE(albedo, nullptr);
    EXPECT_EQ(albedo->GetDataWidth(), 8);
    EXPECT_EQ(albedo->GetDataHeight(), 4);
    std::vector<ColorRGBA32> row(8);
    ASSERT_TRUE(albedo->GetPixels32Block(0, 3, 8, 1, 0, row.data(), 0));
    EXPECT_EQ(row[3].r, 200);
    EXPECT_EQ(row[4].b, 200) << "the second chunk to the right of the first";
    DeleteObject(albedo);
    const int32_t irradianceID = CreateRuntimeTexture(gi, kPlane, kGITextureTypeIrradiance);
    Texture2D* irradiance = dynamic_cast<Texture2D*>(FindInstanceIDInTable(irradianceID));
    ASSERT_NE(irradiance, nullptr);
    EXPECT_EQ(irradiance->GetDataWidth(), 15) << "(8 - 1) x 2 + 1";
    EXPECT_EQ(irradiance->GetDataHeight(), 8);
    DeleteObject(irradiance);
    // With RGB9e5 irradiance the emissive view is the first chunk's own half floats: a
    // texture of its size, not the grid's (of which it would fill one corner).
    constexpr int32_t kRGBAHalf = 17;
    const bool halfTextures = GetGraphicsCaps().supportsTextureFormat[kRGBAHalf];
    GetGraphicsCaps().supportsTextureFormat[kRGBAHalf] = true;
    SelectRealtimeGIOutputFormat(true);
    const int32_t emissiveID = CreateRuntimeTexture(gi, kPlane, kGITextureTypeEmissive);
    SelectRealtimeGIOutputFormat(false);
    GetGraphicsCaps().supportsTextureFormat[kRGBAHalf] = halfTextures;
    Texture2D* emissive = dynamic_cast<Texture2D*>(FindInstanceIDInTable(emissiveID));
    ASSERT_NE(emissive, nullptr);
    EXPECT_EQ(emissive->GetDataWidth(), 4);
    EXPECT_EQ(emissive->GetDataHeight(), 4);
    DeleteObject(emissive);

    mapping.m_TerrainChunks[0].numChunksInX = 3;
    EXPECT_EQ(CreateRuntimeTexture(gi, kPlane, kGITextureTypeAlbedo), 0) << "a grid past the mapping's systems";
    mapping.m_TerrainChunks[0].numChunksInX = 2;
    // The wall's system made larger: its texels would not fit its place.
    GISystemFileDescription files;
    files.hash = kWall;
    files.outputWidth = 16;
    ASSERT_TRUE(WriteGISystemFiles(Folder(), files));
    ASSERT_TRUE(gi.GetDataCache().LoadSystemCoreData(Folder(), kWall));
    EXPECT_EQ(CreateRuntimeTexture(gi, kPlane, kGITextureTypeAlbedo), 0) << "a chunk of another size";
}

// The debug view's cycling over the mapped renderers: -1 from the first wraps to the last;
// skipping systems passes over the current system's entries; a terrain's repeated slots
// make one entry; turning cycling on again keeps the selection.
TEST_F(RealtimeGIManagerTest, TheDebugViewCyclesOverTheMappedRenderers)
{
    std::vector<Object*> objects;
    for (int32_t i = 0; i < 3; ++i)
        objects.push_back(NewTestObject<LightProbes>());
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const int32_t systems[5] = {0, 0, 1, 1, 1};
    const Object* owners[5] = {objects[0], objects[1], objects[2], objects[2], objects[2]};
    for (int32_t i = 0; i < 5; ++i)
    {
        EnlightenRendererInformation renderer;
        renderer.renderer = owners[i]->GetInstanceID();
        renderer.systemId = systems[i];
        mapping.m_Renderers.push_back(renderer);
    }
    dynamic_array<GIDebugVisualisationEntry> entries(kMemTempAlloc);
    GIDebugVisualisation::BuildEntries(entries);
    ASSERT_EQ(entries.size(), 3u) << "the terrain-like repeated slots make one entry";

    GIDebugVisualisation view;
    view.CycleSkipInstances(-1);
    EXPECT_EQ(view.cycleIndex, 2);
    EXPECT_EQ(view.selectedInstanceId, objects[2]->GetInstanceID());
    EXPECT_EQ(view.systemId, kWall);
    view.CycleSkipInstances(2);
    EXPECT_EQ(view.cycleIndex, 1);
    EXPECT_EQ(view.systemId, kPlane);

    view.CycleSkipSystems(1);
    EXPECT_EQ(view.cycleIndex, 2) << "the next entry of another system";
    view.CycleSkipSystems(-1);
    EXPECT_EQ(view.cycleIndex, 1) << "backwards, the first plane entry met";
    EXPECT_EQ(view.selectedInstanceId, objects[1]->GetInstanceID());
    view.CycleSkipSystems(2);
    EXPECT_EQ(view.cycleIndex, 0) << "two systems on: the wall, then the plane again past the end";

    // Every entry of the current system: the walk comes back and changes nothing.
    mapping.m_Renderers[2].systemId = 0;
    mapping.m_Renderers[3].systemId = 0;
    mapping.m_Renderers[4].systemId = 0;
    view.systemId = kPlane;
    view.CycleSkipSystems(1);
    EXPECT_EQ(view.cycleIndex, 0);
    EXPECT_EQ(view.selectedInstanceId, objects[0]->GetInstanceID());

    view.SetCycleMode(true);
    EXPECT_EQ(view.selectedInstanceId, objects[0]->GetInstanceID()) << "turning on selects entry 0";
    view.CycleSkipInstances(1);
    view.SetCycleMode(true);
    EXPECT_EQ(view.selectedInstanceId, objects[1]->GetInstanceID()) << "on again keeps the selection";
    view.SetCycleMode(false);
    EXPECT_EQ(view.selectedInstanceId, 0);
    EXPECT_EQ(view.cycleIndex, 0);
    mapping.m_Renderers.clear();
    for (Object* object : objects)
        DestroyObjectImmediate(object);
}

// The debug view draws its texture with the view's filter mode (point), whatever the
// texture's own (the irradiance view's is bilinear), which comes back after the draw.
// Drawn through the module's own manager, the one the view asks.
TEST_F(RealtimeGIManagerTest, TheDebugViewDrawsItsTextureWithItsFilterMode)
{
    RegisterRealtimeGIModule();
    EnlightenRealtimeGIManager& gi = *GetEnlightenRealtimeGIManager();
    gi.SetMaterialBudgetMs(1 << 30);
    gi.UpdateSceneGIData(1, false, Folder());
    Object* shownObject = NewTestObject<LightProbes>();
    GIDebugVisualisation& view = *GetGIDebugVisualisation();
    view.selectedInstanceId = shownObject->GetInstanceID();
    view.systemId = kPlane;
    view.texType = kGITextureTypeIrradiance;
    view.Draw();
    Texture2D* texture = view.texture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetSettings().m_FilterMode, 1) << "the irradiance texture is made bilinear";

    device.filterModes.clear();
    view.Draw();
    ASSERT_EQ(view.texture, texture) << "an unchanged hash keeps the texture";
    EXPECT_EQ(device.filterModes[texture->GetTextureID()], (std::vector<int32_t>{0, 1})) << "point while drawn, then its own";
    EXPECT_EQ(texture->GetSettings().m_FilterMode, 1);

    view.ResetTexture();
    view.selectedInstanceId = 0;
    view.systemId = Hash128();
    view.texType = kGITextureTypeIrradiance;
    DestroyObjectImmediate(shownObject);
    CleanupRealtimeGIModule();
}

// The debug view draws its selection only when that is a renderer (or a terrain) and
// a texture could be made for it: no bounds box alone for a renderer without one, and
// no preview of a texture for an object that is neither.
TEST_F(RealtimeGIManagerTest, TheDebugViewDrawsOnlyARendererWithItsTexture)
{
    RegisterRealtimeGIModule();
    EnlightenRealtimeGIManager& gi = *GetEnlightenRealtimeGIManager();
    gi.SetMaterialBudgetMs(1 << 30);
    gi.UpdateSceneGIData(1, false, Folder());
    ScriptMapper* mapper = GetScriptMapper();
    ScriptMapper* ownMapper = nullptr;
    if (mapper == nullptr)
    {
        ownMapper = NewTestObject<ScriptMapper>();
        GetManagerContext().SetManager(4, ownMapper);
        mapper = ownMapper;
    }
    std::vector<Shader*> shaders;
    for (const char* name : {"Unlit/Color", "Hidden/GIDebug/TextureUV"})
    {
        shaders.push_back(BuildLightingTestShader(name, {nullptr}));
        mapper->SetShaderName(EngineString(name), shaders.back()->GetInstanceID());
    }
    GameObject* crate = MakeGameObject("crate");
    auto* renderer = static_cast<MeshRenderer*>(AddComponent(*crate, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
    Object* notARenderer = NewTestObject<LightProbes>();
    struct Case
    {
        const char* what;
        Object* object;
        Hash128 system;
        bool drawn;
    };
    const Case cases[] = {
        {"a renderer with its texture", renderer, kPlane, true},
        {"a renderer without a texture", renderer, Hash128(), false},
        {"a texture for no renderer", notARenderer, kPlane, false},
    };
    GIDebugVisualisation& view = *GetGIDebugVisualisation();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        view.selectedInstanceId = c.object->GetInstanceID();
        view.systemId = c.system;
        view.texType = kGITextureTypeIrradiance;
        device.immediateVertices = 0;
        view.Draw();
        ASSERT_EQ(view.texture != nullptr, c.system != Hash128());
        EXPECT_EQ(device.immediateVertices > 0, c.drawn) << device.immediateVertices;
    }

    view.ResetTexture();
    view.selectedInstanceId = 0;
    view.systemId = Hash128();
    dynamic_array<Object*> materials(kMemTempAlloc);
    FindObjectsOfType(&Material::s_TypeRecord, materials);
    for (Object* found : materials)
        if (std::find(shaders.begin(), shaders.end(), static_cast<Material*>(found)->GetShader()) != shaders.end())
            DestroyObjectImmediate(found);
    for (Shader* shader : shaders)
        DestroyObjectImmediate(shader);
    if (ownMapper != nullptr)
    {
        GetManagerContext().SetManager(4, nullptr);
        DestroyObjectImmediate(ownMapper);
    }
    DestroyObjectImmediate(notARenderer);
    DestroyObjectImmediate(crate);
    CleanupRealtimeGIModule();
}

// The atlas's copy of the systems' RGBX textures: each system's texels at its offset,
// clipped at the atlas's edge (the wall, of a 2 x 2 output at x 14 with an RGBX texture
// of 4 x 4, keeps two of its four columns).
TEST_F(RealtimeGIManagerTest, TheRGBXCopyHoldsEachSystemAtItsOffset)
{
    GISystemFileDescription wall;
    wall.hash = kWall;
    wall.albedo[0] = 128;
    wall.outputWidth = 2;
    wall.outputHeight = 2;
    wall.rgbxWidth = 4;
    wall.rgbxHeight = 4;
    ASSERT_TRUE(WriteGISystemFiles(Folder(), wall));
    settings->GetEnlightenSceneMapping().m_Systems[1].atlasOffsetX = 14;
    EnlightenRealtimeGIManager& gi = Manager();
    LoadScene();
    Texture2D* copy = gi.GetSystemOutputTexture(kPlane, 2);
    ASSERT_NE(copy, nullptr);
    std::vector<ColorRGBA32> row(16);
    ASSERT_TRUE(copy->GetPixels32Block(0, 3, 16, 1, 0, row.data(), 0));
    for (int32_t x = 0; x < 16; ++x)
    {
        SCOPED_TRACE(x);
        const uint8_t expected = x < 4 ? 255 : (x >= 14 ? 128 : 0);
        EXPECT_EQ(row[size_t(x)].r, expected);
    }
    ASSERT_TRUE(copy->GetPixels32Block(0, 4, 16, 1, 0, row.data(), 0));
    EXPECT_EQ(row[0].r, 0) << "the RGBX textures are 4 rows high";
}

// The light hash: the matrix enters quantised to thousandths (a point light moved by
// 0.0001 hashes the same), a directional light ignores its position but not its
// rotation, and the project's linear-intensity setting is part of every light's hash.
TEST_F(RealtimeGIManagerTest, LightHashesFollowWhatTheSolverSees)
{
    GameObject* lamp = MakeGameObject("lamp");
    Light* light = static_cast<Light*>(AddComponent(*lamp, &Light::s_TypeRecord, nullptr, nullptr));
    SharedLightData& data = light->GetWritableLightData();
    data.m_Type = kLightPoint;
    Transform& transform = *lamp->GetTransformPtr();
    transform.SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    const Hash128 point = ComputeLightHash(*light);
    transform.SetPosition(Vector3f(1.0001f, 2.0f, 3.0f));
    EXPECT_EQ(ComputeLightHash(*light), point) << "a move below the quantum";
    transform.SetPosition(Vector3f(1.01f, 2.0f, 3.0f));
    EXPECT_NE(ComputeLightHash(*light), point) << "the moved transform reaches the hash";

    data.m_Type = kLightDirectional;
    const Hash128 directional = ComputeLightHash(*light);
    transform.SetPosition(Vector3f(-5.0f, 9.0f, 0.0f));
    EXPECT_EQ(ComputeLightHash(*light), directional) << "a directional light's position does not count";
    transform.SetRotation(Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f));
    EXPECT_NE(ComputeLightHash(*light), directional) << "its rotation does";

    GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    GraphicsSettings* own = nullptr;
    Object* previousGraphics = GetManagerContext().GetManagerOrNull(kManagerGraphicsSettings);
    if (graphics == nullptr)
    {
        own = NewTestObject<GraphicsSettings>();
        own->Reset();
        GetManagerContext().SetManager(kManagerGraphicsSettings, own);
        graphics = own;
    }
    const bool linear = graphics->GetLightsUseLinearIntensity();
    const Hash128 withSettings = ComputeLightHash(*light);
    graphics->SetLightsUseLinearIntensity(!linear);
    EXPECT_NE(ComputeLightHash(*light), withSettings) << "the linear-intensity setting counts";
    graphics->SetLightsUseLinearIntensity(linear);
    EXPECT_EQ(ComputeLightHash(*light), withSettings);
    if (own != nullptr)
    {
        GetManagerContext().SetManager(kManagerGraphicsSettings, previousGraphics);
        DestroyObjectImmediate(own);
    }
    DestroyObjectImmediate(lamp);
}

// A system key whose data fails to load is reported only when the budget is not spent by
// it: the load that spends the budget ends the call at once, with nothing reported.
TEST_F(RealtimeGIManagerTest, AFailedSystemLoadThatSpendsTheBudgetIsNotReported)
{
    const EngineString folder(Path("GI/empty").c_str());
    const std::string message = "Failed loading Enlighten system data for hash: 0x" + std::string(Hash128ToString(kWall).c_str());
    const struct
    {
        int32_t budget;
        bool spent;
        size_t reported;
    } cases[] = {
        {0, true, 0},
        {100000, false, 1},
    };
    for (const auto& entry : cases)
    {
        manager.reset();
        ClearMessages();
        EnlightenRealtimeGIManager& gi = Manager();
        SortedHashSet keys(kMemTempAlloc);
        keys.Insert(kWall);
        const int32_t left = gi.LoadSystemData(folder, keys, entry.budget);
        EXPECT_EQ(left < 0, entry.spent) << "budget " << entry.budget << ", left " << left;
        EXPECT_EQ(CountMessages(message), entry.reported) << "budget " << entry.budget;
    }
}
