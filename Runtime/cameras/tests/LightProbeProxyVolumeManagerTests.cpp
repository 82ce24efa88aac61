// The proxy volumes' frame update: coefficient textures and their sizes, the sampling
// jobs, the refresh modes, the realtime pair, the published records and the texel layout.

#include "Runtime/cameras/LightProbeProxyVolumeManager.h"

#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/LightProbeProxyVolume.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <vector>

namespace
{
// Every probe holds the same coefficients k + 1, so every cell samples S[k] = k + 1.
SphericalHarmonicsL2 UniformProbe()
{
    // Element k holds k + 1, which makes all 27 places recognisable. Channel c starts at 9c, so
    // its constant term is 9c + 1 and its element 6 is 9c + 7.
    SphericalHarmonicsL2 sh;
    for (int k = 0; k < 27; ++k)
        sh[k] = float(k + 1);
    return sh;
}

// Builds a scene in which proxy volumes can be filled: a device that takes the texture format,
// graphics and lightmap settings of its own, and one set of light probes. The capabilities and the
// manager table are shared by the whole process, so what is changed there has to be put back in
// TearDown for the tests that follow.
class ProxyVolumeManagerTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        ASSERT_NE(nullptr, GetLightProbeProxyVolumeManager());
        // Copied before the first write below, so that TearDown can restore the whole structure,
        // including what single tests change later.
        savedCaps = GetGraphicsCaps();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.rendererID = 17;
        caps.has3DTextures = true;
        // Entry 6 is the format the combined textures are expected to report. Tests that turn it
        // off get the other order of floats within a texel.
        caps.supportsTextureFormat[6] = true;
        // With 2 a 3 x 3 x 3 grid gets its 12 x 3 x 3 texture; with 0 that size is refused, which
        // a later test relies on.
        caps.npotSupport = 2;
        graphics = NewTestObject<GraphicsSettings>();
        graphics->Reset();
        // The switch is held per tier, so it has to be set on the tier that is active.
        graphics->GetTierSettingsForWriting(caps.activeTier).enableLPPV = true;
        // The table may hold no graphics settings at this point. Whatever it holds, null included,
        // is remembered and goes back in TearDown.
        savedGraphics = GetManagerContext().GetManagerOrNull(kManagerGraphicsSettings);
        GetManagerContext().SetManager(kManagerGraphicsSettings, graphics);
        lightmaps = NewTestObject<LightmapSettings>();
        lightmaps->Reset();
        savedLightmaps = GetManagerContext().GetManagerOrNull(kManagerLightmapSettings);
        GetManagerContext().SetManager(kManagerLightmapSettings, lightmaps);
        SetProbes(true);
    }
    // The order matters: the volumes go first, while the settings and probes they use still exist;
    // then the table gets its old managers back, and only after that are the replacements
    // destroyed, so it never points at a dead object. The base class, set up first, is torn down
    // last.
    void TearDown() override
    {
        for (GameObject* gameObject : objects)
            DestroyObjectImmediate(gameObject);
        GetManagerContext().SetManager(kManagerLightmapSettings, savedLightmaps);
        GetManagerContext().SetManager(kManagerGraphicsSettings, savedGraphics);
        DestroyObjectImmediate(lightmaps);
        DestroyObjectImmediate(graphics);
        if (probes != nullptr)
            DestroyObjectImmediate(probes);
        GetGraphicsCaps() = savedCaps;
        GameObjectTest::TearDown();
    }
    // Five probes and one inner cell over the unit corner (as the light probe tests').
    void SetProbes(bool present)
    {
        if (!present)
        {
            // Only detaches the probes. The object lives on and the member still points to it, so
            // TearDown can destroy it.
            lightmaps->SetLightProbes(nullptr);
            return;
        }
        probes = NewTestObject<LightProbes>();
        LightProbeData& data = probes->GetWritableData();
        const Vector3f positions[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        data.m_Positions.assign(positions, positions + 5);
        data.m_Tetrahedralization.m_HullRays.resize_initialized(5);
        LightProbeTetrahedron inner;
        // The probe at the origin comes last and the matrix is the identity on its diagonal, so a
        // position's coordinates are the weights of the first three probes and the rest goes to
        // the fourth: (0.25, 0.25, 0.25) gives 0.25 to all four. Probe 4 at (1, 1, 1) belongs to
        // no cell.
        const int32_t indices[4] = {1, 2, 3, 0};
        for (int i = 0; i < 4; ++i)
        {
            inner.indices[i] = indices[i];
            inner.neighbors[i] = -1;
        }
        inner.matrix.Set(0, 0, 1.0f);
        inner.matrix.Set(1, 1, 1.0f);
        inner.matrix.Set(2, 2, 1.0f);
        data.m_Tetrahedralization.m_Tetrahedra.push_back(inner);
        const SphericalHarmonicsL2 uniform = UniformProbe();
        // With equal probes, any weights that add up to one give the same coefficients, so the
        // tests need not know which cell a sample falls in.
        const SphericalHarmonicsL2 coefficients[5] = {uniform, uniform, uniform, uniform, uniform};
        probes->SetBakedCoefficients(coefficients, 5);
        lightmaps->SetLightProbes(probes);
    }
    // Gives the volume a fixed box and a fixed grid, so the texture size follows from the
    // arguments alone. The GameObject is listed for TearDown; a test may destroy the component
    // earlier, but must leave the GameObject alone.
    LightProbeProxyVolume* AddVolume(uint32_t x, uint32_t y, uint32_t z, int32_t refreshMode = 0)
    {
        GameObject* gameObject = MakeGameObject("volume");
        objects.push_back(gameObject);
        auto* volume = static_cast<LightProbeProxyVolume*>(AddComponent(*gameObject, &LightProbeProxyVolume::s_TypeRecord, nullptr, nullptr));
        volume->m_BoundingBoxMode = LightProbeProxyVolume::kBoundsCustom;
        // Size 0.5 around the centre 0.25 makes the box run from 0 to 0.5 on all axes, at the
        // corner where the probes' inner cell lies.
        volume->m_BoundingBoxSize = Vector3f(0.5f, 0.5f, 0.5f);
        volume->m_BoundingBoxOrigin = Vector3f(0.25f, 0.25f, 0.25f);
        // Mode 1 takes the three counts below as they stand and does not derive them from the box
        // size and a density.
        volume->m_ResolutionMode = 1;
        volume->m_ResolutionX = x;
        volume->m_ResolutionY = y;
        volume->m_ResolutionZ = z;
        volume->m_RefreshMode = refreshMode;
        return volume;
    }
    // Null both for an ID that no longer names an object and for an object that is not a
    // Texture3D.
    static Texture3D* TextureOf(int32_t instanceID) { return dynamic_cast<Texture3D*>(InstanceIDToObject(instanceID)); }

    GraphicsCaps savedCaps;
    GraphicsSettings* graphics = nullptr;
    LightmapSettings* lightmaps = nullptr;
    LightProbes* probes = nullptr;
    Object* savedGraphics = nullptr;
    Object* savedLightmaps = nullptr;
    std::vector<GameObject*> objects;
};

TEST_F(ProxyVolumeManagerTest, TexturesAndJobsFollowTheGrid)
{
    struct Case
    {
        uint32_t x, y, z;
        // A cell needs four texels, laid side by side along x, so the width is 4x while height and
        // depth are y and z: 5 x 2 x 7 becomes 20 x 2 x 7.
        int32_t width, height, depth;
        // The job counts match one job for every 64 cells begun: 27 cells take 1, 70 take 2, 512
        // take 8 and 1152 take 18.
        uint32_t jobs, cells;
    };
    const Case cases[] = {
        {1, 1, 1, 4, 1, 1, 1, 1},
        {3, 3, 3, 12, 3, 3, 1, 27},
        {8, 8, 8, 32, 8, 8, 8, 512},
        {5, 2, 7, 20, 2, 7, 2, 70},
        {16, 8, 9, 64, 8, 9, 18, 1152},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y << " x " << c.z);
        LightProbeProxyVolume* volume = AddVolume(c.x, c.y, c.z);
        GetLightProbeProxyVolumeManager()->Update();
        EXPECT_FALSE(volume->IsDirty());
        EXPECT_EQ(c.jobs, volume->GetLastFillJobCount());
        EXPECT_EQ(c.cells, volume->GetLastFillCellCount());
        // Both buffers exist after the first update, although a fill writes just one of them.
        for (uint32_t buffer = 0; buffer < 2; ++buffer)
        {
            Texture3D* texture = TextureOf(volume->GetCombinedTextureID(buffer));
            ASSERT_NE(nullptr, texture);
            EXPECT_EQ(c.width, texture->GetDataWidth());
            EXPECT_EQ(c.height, texture->GetDataHeight());
            EXPECT_EQ(c.depth, texture->GetDepth());
            EXPECT_EQ(6, texture->GetFormat());
            EXPECT_STREQ("LPPV_CombinedSHCoefficients", texture->GetName());
            EXPECT_EQ(61u, texture->GetHideFlags());
        }
        const ProbeVolumeDataList& list = GetLightProbeProxyVolumeManager()->GetDataList();
        ASSERT_TRUE(list.enabled);
        // Makes sure that back() below is this volume's record, which holds as long as no other
        // volume is registered after it.
        ASSERT_EQ(size_t(volume->GetVolumeIndex()) + 1, list.volumes.size());
        // The published record must name the buffer that was just filled, not the other one of the
        // pair.
        EXPECT_EQ(TextureOf(volume->GetCombinedTextureID(volume->GetCurrentBuffer()))->GetTextureID(),
            list.volumes.back().volumeTexture);
        // Unregisters the volume so that the next case starts with an empty list; its GameObject
        // waits for TearDown.
        DestroyObjectImmediate(volume);
    }
}

// The volume's main-thread clean-up destroys its coefficient textures and forgets them,
// before the volume itself is destroyed.
TEST_F(ProxyVolumeManagerTest, TheCleanUpDestroysTheCoefficientTextures)
{
    LightProbeProxyVolume* volume = AddVolume(2, 2, 2);
    GetLightProbeProxyVolumeManager()->Update();
    // Copied now, because the clean-up sets the volume's own IDs to 0 and the old textures could
    // no longer be looked up.
    const int32_t textures[2] = {volume->GetCombinedTextureID(0), volume->GetCombinedTextureID(1)};
    ASSERT_NE(nullptr, TextureOf(textures[0]));
    ASSERT_NE(nullptr, TextureOf(textures[1]));
    volume->CleanupOnMainThread();
    for (uint32_t buffer = 0; buffer < 2; ++buffer)
    {
        EXPECT_EQ(nullptr, TextureOf(textures[buffer])) << buffer;
        // An ID left behind here would name a destroyed texture; 0 stands for none. The realtime
        // pair was never made and must read 0 as well.
        EXPECT_EQ(0, volume->GetCombinedTextureID(buffer)) << buffer;
        EXPECT_EQ(0, volume->GetRealtimeTextureID(buffer)) << buffer;
    }
    // Destroying the volume after its clean-up must also work, with no textures left to destroy.
    DestroyObjectImmediate(volume);
}

TEST_F(ProxyVolumeManagerTest, TexelsHoldFourCoefficientsAndTheOcclusionPerVector)
{
    LightProbeProxyVolume* volume = AddVolume(2, 1, 1);
    GetLightProbeProxyVolumeManager()->Update();
    const Texture3D* texture = TextureOf(volume->GetCombinedTextureID(volume->GetCurrentBuffer()));
    ASSERT_NE(nullptr, texture);
    // Reading right after Update is valid only because the sampling has ended by the time it
    // returns.
    const float* texels = reinterpret_cast<const float*>(texture->GetPixelData());
    // A row of 2 cells is four blocks of 2 texels: block k holds vector k of both cells.
    for (int cell = 0; cell < 2; ++cell)
    {
        SCOPED_TRACE(cell);
        for (int channel = 0; channel < 3; ++channel)
        {
            // Four floats make a texel. Vector 2 of cell 1 is texel 2 × 2 + 1 = 5 and so starts at
            // float 20.
            const float* texel = texels + (channel * 2 + cell) * 4;
            const float base = float(channel * 9);
            // The linear terms are stored as elements 3, 1, 2 and not in their numeric order; for
            // the first channel that gives 4, 2, 3.
            EXPECT_FLOAT_EQ(base + 4.0f, texel[0]);
            EXPECT_FLOAT_EQ(base + 2.0f, texel[1]);
            EXPECT_FLOAT_EQ(base + 3.0f, texel[2]);
            // The fourth float is the constant term less element 6: 1 - 7 = -6 in the first
            // channel, and -6 in the other two as well.
            EXPECT_FLOAT_EQ((base + 1.0f) - (base + 7.0f), texel[3]);
        }
        // The fourth block holds the occlusion. The set-up gives the probes no occlusion data, so
        // all factors stay at full light.
        const float* occlusion = texels + (3 * 2 + cell) * 4;
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(1.0f, occlusion[k]);
    }

    // Without the four-float format the last float of each vector comes first.
    const uint32_t texelIndices[4] = {0, 1, 2, 3};
    // Sixteen floats for one cell: the texel indices 0 to 3 put its four vectors directly after
    // one another, so vector v starts at float 4v.
    float written[16] = {};
    const float occlusionValues[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    WriteProxyVolumeTexels(written, texelIndices, UniformProbe(), occlusionValues, false);
    EXPECT_FLOAT_EQ(1.0f - 7.0f, written[0]);
    EXPECT_FLOAT_EQ(4.0f, written[1]);
    EXPECT_FLOAT_EQ(2.0f, written[2]);
    EXPECT_FLOAT_EQ(3.0f, written[3]);
    // Float 8 opens the third vector, whose channel starts at element 18: 19 - 25 = -6.
    EXPECT_FLOAT_EQ(19.0f - 25.0f, written[8]);
    // The occlusion vector is turned in the same way as the colour vectors: its fourth factor,
    // 0.4, moves to the front and 0.1 follows.
    EXPECT_FLOAT_EQ(0.4f, written[12]);
    EXPECT_FLOAT_EQ(0.1f, written[13]);
}

// The occlusion a renderer inside the volume reads back is the factors the fill wrote for
// the cell around it, in either texel order; positions outside the grid take its edge.
TEST_F(ProxyVolumeManagerTest, TheOcclusionAtAPositionIsItsCellsAsTheFillWroteIt)
{
    LightProbeProxyVolume* volume = AddVolume(2, 1, 1);
    float factors[4];
    EXPECT_FALSE(volume->SampleOcclusion(Vector3f(0, 0, 0), factors)) << "no filled texture yet";
    GetLightProbeProxyVolumeManager()->Update();
    Texture3D* texture = TextureOf(volume->GetCombinedTextureID(volume->GetCurrentBuffer()));
    ASSERT_NE(nullptr, texture);
    // Writable access to the pixels the volume samples from, so the factors below replace those of
    // the fill and differ from cell to cell.
    float* texels = reinterpret_cast<float*>(texture->GetPixelData());
    // The texture is one row of 8 texels, two per vector, so cell 0 owns the even texels and cell
    // 1 the odd ones.
    const uint32_t indices[2][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}};
    const float written[2][4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}};
    for (const bool native : {true, false})
    {
        SCOPED_TRACE(native);
        // Has to change together with the argument passed to the writer: sampling follows the
        // capability, and a mismatch would read the factors one place off.
        GetGraphicsCaps().supportsTextureFormat[6] = native;
        for (int cell = 0; cell < 2; ++cell)
            WriteProxyVolumeTexels(texels, indices[cell], UniformProbe(), written[cell], native);
        // The grid's two cells split the box along x at its centre, x = 0.25.
        const struct
        {
            float x;
            int cell;
        } cases[] = {{0.1f, 0}, {0.4f, 1}, {-5.0f, 0}, {5.0f, 1}};
        for (const auto& c : cases)
        {
            // The box runs from 0 to 0.5, so x = 0.1 and x = 0.4 lie in different cells, while -5
            // and 5 must be held to the first and the last cell.
            ASSERT_TRUE(volume->SampleOcclusion(Vector3f(c.x, 0.25f, 0.25f), factors));
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(factors[k], written[c.cell][k]) << "x " << c.x << " factor " << k;
        }
    }
    // The cell's SH comes back as its constant and linear terms: the constant one less
    // the quadratic term the texture folds into it, the quadratic terms gone.
    SphericalHarmonicsL2 probe;
    for (int i = 0; i < 27; ++i)
        probe[i] = float(i + 1);
    for (const bool native : {true, false})
    {
        SCOPED_TRACE(native);
        GetGraphicsCaps().supportsTextureFormat[6] = native;
        // Writes cell 1 only, the one that x = 0.4 falls in.
        WriteProxyVolumeTexels(texels, indices[1], probe, written[1], native);
        SphericalHarmonicsL2 sampled;
        ASSERT_TRUE(volume->SampleSH(Vector3f(0.4f, 0.25f, 0.25f), sampled));
        for (int channel = 0; channel < 3; ++channel)
        {
            const int base = channel * 9;
            // The subtraction cannot be undone from the texture, so the sampled constant is 1 - 7
            // = -6 and not the probe's own 1.
            EXPECT_FLOAT_EQ(sampled[base + 0], probe[base + 0] - probe[base + 6]) << channel;
            for (int k = 1; k < 4; ++k)
                EXPECT_FLOAT_EQ(sampled[base + k], probe[base + k]) << channel << " " << k;
            // The elements from 4 up have no place of their own in the texels and must be returned
            // as 0, not left unset.
            for (int k = 4; k < 9; ++k)
                EXPECT_EQ(sampled[base + k], 0.0f) << channel << " " << k;
        }
    }
}

// Small grids are sampled on the calling thread, larger ones by the workers: either way
// every cell of the grid gets its four vectors.
TEST_F(ProxyVolumeManagerTest, EveryCellIsSampledWhereverItsJobRuns)
{
    struct Case
    {
        uint32_t x, y, z;
    };
    // The grids range from 30 to 1728 cells and are not all cubes, so swapped axes or a job that
    // stops short would show up.
    const Case cases[] = {{8, 8, 8}, {3, 5, 2}, {16, 8, 9}, {12, 12, 12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y << " x " << c.z);
        LightProbeProxyVolume* volume = AddVolume(c.x, c.y, c.z);
        GetLightProbeProxyVolumeManager()->Update();
        const Texture3D* texture = TextureOf(volume->GetCombinedTextureID(volume->GetCurrentBuffer()));
        ASSERT_NE(nullptr, texture);
        const float* texels = reinterpret_cast<const float*>(texture->GetPixelData());
        // Counted and checked once per grid; an expectation for each float would flood the log
        // with thousands of lines on a failure.
        int wrong = 0;
        for (uint32_t z = 0; z < c.z; ++z)
            for (uint32_t y = 0; y < c.y; ++y)
                for (uint32_t x = 0; x < c.x; ++x)
                {
                    for (uint32_t k = 0; k < 4; ++k)
                    {
                        // A row holds x texels for each of four vectors, so rows are 4x apart and
                        // slices 4xy. In the 3 x 5 x 2 grid, vector 3 of cell (2, 4, 1) is 60 + 48
                        // + 9 + 2 = 119, the last of 120 texels.
                        const float* texel = texels + size_t(z * (4 * c.x * c.y) + y * (4 * c.x) + k * c.x + x) * 4;
                        const float base = float(k * 9);
                        // Vectors 0 to 2 are the colour channels and vector 3 the occlusion. The
                        // folded constant term is -6 whatever the channel, since the base cancels
                        // out.
                        const float expected[4] = {
                            k < 3 ? base + 4.0f : 1.0f, k < 3 ? base + 2.0f : 1.0f, k < 3 ? base + 3.0f : 1.0f, k < 3 ? -6.0f : 1.0f};
                        for (int i = 0; i < 4; ++i)
                            wrong += std::fabs(texel[i] - expected[i]) > 1e-3f ? 1 : 0;
                    }
                }
        EXPECT_EQ(0, wrong);
        DestroyObjectImmediate(volume);
    }
}

TEST_F(ProxyVolumeManagerTest, AProbeChangeResamplesOnlyTheAutomaticVolumes)
{
    LightProbeProxyVolume* automatic = AddVolume(2, 2, 2, 0);
    LightProbeProxyVolume* everyFrame = AddVolume(2, 2, 2, 1);
    LightProbeProxyVolume* scripted = AddVolume(2, 2, 2, 2);
    LightProbeProxyVolumeManager& manager = *GetLightProbeProxyVolumeManager();
    manager.Update();
    // Successive fills alternate between two buffers, so a changed index proves a fill. That works
    // here because a single Update lies between the readings; two fills would lead back to the
    // same index.
    const uint32_t buffers[3] = {automatic->GetCurrentBuffer(), everyFrame->GetCurrentBuffer(), scripted->GetCurrentBuffer()};
    // Calls the registered handler directly; the probes themselves do not change.
    GetGlobalCallbacks().lightProbesChanged.Invoke();
    EXPECT_TRUE(automatic->IsDirty());
    // A volume that is refilled each frame needs no mark, and one that waits for a script must not
    // get one.
    EXPECT_FALSE(everyFrame->IsDirty());
    EXPECT_FALSE(scripted->IsDirty());
    manager.Update();
    EXPECT_NE(buffers[0], automatic->GetCurrentBuffer()) << "resampled into the other buffer";
    EXPECT_NE(buffers[1], everyFrame->GetCurrentBuffer()) << "mode 1 resamples every frame";
    EXPECT_EQ(buffers[2], scripted->GetCurrentBuffer()) << "mode 2 waits for a script";
    EXPECT_FALSE(automatic->IsDirty());
}

TEST_F(ProxyVolumeManagerTest, WithoutProbesNoTextureIsMadeButEveryVolumePublishesItsRecord)
{
    // Before the first Update, so the volumes never had a texture to keep.
    SetProbes(false);
    LightProbeProxyVolume* first = AddVolume(2, 2, 2);
    LightProbeProxyVolume* second = AddVolume(4, 4, 4);
    GetLightProbeProxyVolumeManager()->Update();
    const ProbeVolumeDataList& list = GetLightProbeProxyVolumeManager()->GetDataList();
    EXPECT_FALSE(list.enabled);
    // The list being off does not shorten it: an index taken from a volume must stay valid for
    // lookups in it.
    ASSERT_EQ(2u, list.volumes.size());
    ProbeVolumeShaderData defaults;
    // The default record is made by the same function the volumes are expected to fall back on, so
    // the test does not repeat its values.
    InitDefaultProbeVolumeData(defaults);
    for (const LightProbeProxyVolume* volume : {first, second})
    {
        EXPECT_EQ(0, volume->GetCombinedTextureID(0));
        EXPECT_EQ(0, volume->GetCombinedTextureID(1));
        // Nothing was sampled, so the mark has to remain for a later update that does find probes.
        EXPECT_TRUE(volume->IsDirty());
        EXPECT_EQ(defaults.volumeTexture, list.volumes[size_t(volume->GetVolumeIndex())].volumeTexture);
        EXPECT_EQ(1, list.volumes[size_t(volume->GetVolumeIndex())].flag);
    }
}

TEST_F(ProxyVolumeManagerTest, TheRealtimePairComesWithRealtimeGIAndGoesWithoutIt)
{
    GameObject* lods = MakeGameObject("lods");
    objects.push_back(lods);
    // The LOD group has to be in the scene before Update, which decides there whether the volumes
    // get a realtime pair; the assertion below confirms that it is wanted.
    AddComponent(*lods, &LODGroup::s_TypeRecord, nullptr, nullptr);
    ASSERT_TRUE(ProxyVolumesWantRealtimeTextures());
    LightProbeProxyVolume* volume = AddVolume(2, 2, 2);
    LightProbeProxyVolumeManager& manager = *GetLightProbeProxyVolumeManager();
    manager.Update();
    // Kept as plain IDs, since the volume forgets them when the pair is destroyed and the test
    // still has to look them up.
    const int32_t realtime[2] = {volume->GetRealtimeTextureID(0), volume->GetRealtimeTextureID(1)};
    ASSERT_NE(nullptr, TextureOf(realtime[0]));
    EXPECT_STREQ("LPPV_RealtimeSHCoefficients", TextureOf(realtime[0])->GetName());
    // The volume's place in the list is the same in both updates, so one index serves for the
    // records before and after.
    const size_t index = size_t(volume->GetVolumeIndex());
    EXPECT_EQ(TextureOf(volume->GetRealtimeTextureID(volume->GetCurrentBuffer()))->GetTextureID(),
        manager.GetDataList().volumes[index].secondTexture);

    // Realtime lightmaps off: the next update destroys the pair although nothing else
    // changed, and the record's second texture is the default again.
    GetWritableDynamicGISettings(*lightmaps).m_EnableRealtimeLightmaps = false;
    manager.Update();
    EXPECT_EQ(nullptr, InstanceIDToObject(realtime[0]));
    EXPECT_EQ(nullptr, InstanceIDToObject(realtime[1]));
    EXPECT_EQ(0, volume->GetRealtimeTextureID(0));
    ProbeVolumeShaderData defaults;
    InitDefaultProbeVolumeData(defaults);
    EXPECT_EQ(defaults.secondTexture, manager.GetDataList().volumes[index].secondTexture);
}

// A combined texture that is gone when the fill comes has no pixels to write: the fill
// writes nowhere, is skipped for the frame and the volume stays dirty.
TEST_F(ProxyVolumeManagerTest, AMissingCombinedTextureSkipsTheFillAndKeepsTheVolumeDirty)
{
    // A device that refuses the grid's size: no texture, no fill, the default record,
    // and another try next frame.
    GetGraphicsCaps().npotSupport = 0;
    // The grid's texture would be 12 x 3 x 3, and none of these sizes is a power of two.
    LightProbeProxyVolume* refused = AddVolume(3, 3, 3);
    {
        LogCapture log;
        GetLightProbeProxyVolumeManager()->Update();
        // One message for each buffer of the pair: the refusal of the first does not stop the
        // attempt at the second.
        EXPECT_EQ(2, log.Count("NPOT Texture3D is not supported (12x3x3)"));
    }
    EXPECT_EQ(0, refused->GetCombinedTextureID(0));
    EXPECT_TRUE(refused->IsDirty());
    ProbeVolumeShaderData defaults;
    InitDefaultProbeVolumeData(defaults);
    EXPECT_EQ(defaults.volumeTexture, GetLightProbeProxyVolumeManager()->GetDataList().volumes[0].volumeTexture);
    // The second half needs a device that accepts textures again, and no leftover volume in the
    // manager's list.
    GetGraphicsCaps().npotSupport = 2;
    DestroyObjectImmediate(refused);

    LightProbeProxyVolume* volume = AddVolume(2, 2, 2);
    // The steps of the frame update run by hand, in their order: the box decides the grid, the
    // grid decides the texture size, and the textures must exist before a fill. Doing it this way
    // leaves room to remove a texture between the last two.
    volume->UpdateBounds();
    volume->UpdateResolution();
    volume->UpdateCoefficientTextures(false);
    // A fill writes the buffer that is not current, so this is the texture to take away; losing
    // the current one would not stop it.
    const uint32_t next = volume->GetCurrentBuffer() ^ 1;
    DestroyObjectImmediate(TextureOf(volume->GetCombinedTextureID(next)));
    // The failure is reported by the return value, and the mark stays so that the next frame tries
    // again.
    EXPECT_FALSE(volume->FillCoefficientTextures());
    EXPECT_TRUE(volume->IsDirty());

    // Through the frame update: the pair is made again and the fill then succeeds.
    GetLightProbeProxyVolumeManager()->Update();
    EXPECT_FALSE(volume->IsDirty());
    EXPECT_NE(nullptr, TextureOf(volume->GetCombinedTextureID(volume->GetCurrentBuffer())));
}

TEST_F(ProxyVolumeManagerTest, TheCreationAndTheHandlerFollowTheManagersLife)
{
    EXPECT_TRUE(GetGlobalCallbacks().lightProbesChanged.IsRegistered(LightProbeProxyVolumeManager::OnLightProbesChanged));
    LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager();
    // Must do nothing while a manager exists, as a new one would lose the registered volumes.
    CreateLightProbeProxyVolumeManager();
    EXPECT_EQ(manager, GetLightProbeProxyVolumeManager()) << "a second creation keeps the manager";
    LightProbeProxyVolume* volume = AddVolume(1, 1, 1);
    EXPECT_EQ(1u, manager->GetVolumes().size());
    // Disabling is enough to take the volume out of the list; the component itself still exists,
    // and its index goes back to -1.
    volume->SetEnabled(false);
    EXPECT_TRUE(manager->GetVolumes().empty());
    EXPECT_EQ(-1, volume->GetVolumeIndex());
}
} // namespace

// The render node's proxy volume from the frame's list: the volume on the renderer's own
// GameObject first, else the one on the GameObject its override names, and only with
// usage 2 while the list is on; a usage 2 without a volume falls back to the probes.
TEST_F(ProxyVolumeManagerTest, TheProbeFillTakesTheOwnVolumeOrTheOverridesWhileTheListIsOn)
{
    // The order of creation fixes the indices: the first volume gets 0 and the second 1, which the
    // loop checks again after each update.
    LightProbeProxyVolume* own = AddVolume(2, 2, 2);
    LightProbeProxyVolume* other = AddVolume(2, 2, 2);
    GameObject* plain = MakeGameObject("plain");
    objects.push_back(plain);
    GameObject* empty = MakeGameObject("no volume");
    objects.push_back(empty);
    // This renderer sits beside a volume; the other one shares its GameObject with none and can
    // reach a volume only through an override.
    auto* onVolume = static_cast<MeshRenderer*>(AddComponent(*own->GetGameObjectPtr(), &MeshRenderer::s_TypeRecord, nullptr, nullptr));
    auto* alone = static_cast<MeshRenderer*>(AddComponent(*plain, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
    // An override names the GameObject, not the volume component on it.
    const int32_t otherObject = other->GetGameObjectPtr()->GetInstanceID();
    struct Case
    {
        const char* name;
        MeshRenderer* renderer;
        int32_t usage;
        int32_t override;
        bool probes;
        int16_t index;
        // The usage written to the node, not the renderer's: where usage 2 finds no volume it
        // becomes 1, so the node does not claim a volume while its index is -1.
        int32_t usageAfter;
    };
    const int16_t ownIndex = 0, otherIndex = 1;
    const Case cases[] = {
        {"its own volume", onVolume, 2, 0, true, ownIndex, 2},
        {"its own volume before the override", onVolume, 2, otherObject, true, ownIndex, 2},
        {"the override's volume", alone, 2, otherObject, true, otherIndex, 2},
        {"an override without a volume", alone, 2, empty->GetInstanceID(), true, -1, 1},
        {"an override that is not loaded", alone, 2, 0x7FFFFF0, true, -1, 1},
        {"neither", alone, 2, 0, true, -1, 1},
        {"usage 1 beside a volume", onVolume, 1, otherObject, true, -1, 1},
        {"usage 0 beside a volume", onVolume, 0, 0, true, -1, 0},
        {"the list off without scene probes", onVolume, 2, otherObject, false, -1, 1},
    };
    // Left without Init, hence without probe data: the cases look only at the volume index and the
    // usage flags.
    LightProbeContext context{};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The set-up's probes stay until the last case takes them away.
        if (!c.probes)
            SetProbes(false);
        // The fill reads the published list, so the update has to follow SetProbes; otherwise the
        // last case would still see the list switched on.
        GetLightProbeProxyVolumeManager()->Update();
        ASSERT_EQ(c.probes, GetLightProbeProxyVolumeManager()->GetDataList().enabled);
        ASSERT_EQ(ownIndex, own->GetVolumeIndex());
        ASSERT_EQ(otherIndex, other->GetVolumeIndex());
        c.renderer->SetLightProbeUsage(c.usage);
        c.renderer->SetLightProbeVolumeOverride(c.override);
        RenderNode node;
        // Starts from all zero bytes, so nothing left on the stack can pass for a result. The cast
        // to void* tells the compiler that overwriting a class type this way is intended.
        memset(static_cast<void*>(&node), 0, sizeof(node));
        FillRenderNodeBasicData(*c.renderer, node, 1.0f);
        FillRenderNodeProbeData(*c.renderer, c.renderer->GetRendererData(), context, node);
        EXPECT_EQ(c.index, int16_t(node.lightProbeProxyVolumeIndex));
        // The two lowest bits hold the usage; the mask drops whatever other flags the fill has
        // set.
        EXPECT_EQ(c.usageAfter, node.rendererData.probeFlags & 3);
        EXPECT_EQ(c.usage, c.renderer->GetLightProbeUsage()) << "the renderer's own setting stays";
    }
}
