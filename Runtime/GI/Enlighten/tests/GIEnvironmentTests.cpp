/*
 * Checks how the ambient settings become a small linear cubemap and a hash that tells when the
 * environment has changed. The fixture installs its own RenderSettings as the global manager; the
 * tests edit that object and then call the capture or hash functions, which take no settings
 * argument and so read them from global state. Expected hashes are rebuilt step by step, which
 * pins the order and width of what is mixed in. The final test captures a real skybox material
 * through a null graphics device, and has to set up and take down the device, pass context and
 * buffer pool in order.
 */
#include "Runtime/GI/Enlighten/GIEnvironment.h"
#include "Runtime/GI/Enlighten/tests/GITestSupport.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Image.h"
#include "Runtime/utilities/SpookyHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int32_t kFace = 2;
// Six faces of 2 x 2 texels with four channels make 96 floats; a face takes 16, so face 5 starts
// at index 80.
constexpr size_t kFloats = size_t(6) * kFace * kFace * 4;

class GIEnvironmentTest : public GIFolderTest
{
protected:
    void SetUp() override
    {
        GIFolderTest::SetUp();
        settings = NewTestObject<RenderSettings>();
        settings->Reset();
        // The earlier manager may be null; it is put back as it was found.
        previous = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
        GetManagerContext().SetManager(kManagerRenderSettings, settings);
    }
    void TearDown() override
    {
        // Restored before the settings are destroyed, so the global table does not hold a dangling
        // pointer. The base fixture is taken down last, in reverse of SetUp.
        GetManagerContext().SetManager(kManagerRenderSettings, previous);
        DestroyObjectImmediate(settings);
        for (Material* material : materials)
            DestroyObjectImmediate(material);
        GIFolderTest::TearDown();
    }
    std::vector<float> Capture()
    {
        // The fill of -1 lies outside the expected colours, so texels the capture skipped are
        // noticed.
        std::vector<float> cube(kFloats, -1.0f);
        EXPECT_TRUE(CaptureEnvironmentCubemap(kFace, cube.data()));
        return cube;
    }
    // The texel (R, G, B, A) of a face, every texel of the face checked to be the same.
    static std::vector<float> FaceTexel(const std::vector<float>& cube, int32_t face)
    {
        const float* first = &cube[size_t(face) * kFace * kFace * 4];
        for (int32_t texel = 1; texel < kFace * kFace; ++texel)
            EXPECT_EQ(memcmp(first, first + texel * 4, 16), 0) << "face " << face << " is not uniform";
        return {first[0], first[1], first[2], first[3]};
    }
    // The fixture owns the material and destroys it in TearDown, so tests must not destroy it
    // themselves.
    Material* NewMaterial()
    {
        Material* material = NewTestObject<Material>();
        materials.push_back(material);
        return material;
    }

    RenderSettings* settings = nullptr;
    Object* previous = nullptr;
    std::vector<Material*> materials;
};

// The hash words go in as the seed and come back as the result, so each link depends on all
// earlier ones and swapping two links changes the outcome.
Hash128 Chained(Hash128 hash, const void* bytes, size_t length)
{
    SpookyHash::Hash128(bytes, length, &hash.u64[0], &hash.u64[1]);
    return hash;
}
} // namespace

// Flat and trilight skies: every face is its colour made linear; trilight bytes clamp, so
// an equator of 1.2 is exactly 1; skybox mode without a material falls back to the sky.
TEST_F(GIEnvironmentTest, FlatAndTrilightSkiesFillTheCubeInLinearTerms)
{
    // The linear value of gamma 0.5: ((0.5 + 0.055) / 1.055) ^ 2.4.
    const float half = 0.21404114f;
    settings->m_AmbientSkyColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    for (int32_t mode : {3, 4, 0})
    {
        SCOPED_TRACE(mode);
        // Mode 0 takes the same path as the flat modes here because the settings have just been
        // reset and no skybox material is set.
        settings->m_AmbientMode = mode;
        const std::vector<float> cube = Capture();
        for (int32_t face = 0; face < 6; ++face)
        {
            const std::vector<float> texel = FaceTexel(cube, face);
            EXPECT_FLOAT_EQ(texel[0], half);
            EXPECT_FLOAT_EQ(texel[1], half);
            EXPECT_FLOAT_EQ(texel[2], half);
            EXPECT_EQ(texel[3], 1.0f);
        }
    }

    settings->m_AmbientMode = 1;
    // Channels of 0 and 1 stay the same when made linear, which allows the exact comparison below.
    settings->m_AmbientSkyColor = ColorRGBA(0.0f, 0.0f, 1.0f, 1.0f);
    // Neither the 1.2 nor the alpha of 0.3 may reach the cube: the faces must hold exactly 1 in
    // red and 1 in alpha.
    settings->m_AmbientEquatorColor = ColorRGBA(1.2f, 0.0f, 0.0f, 0.3f);
    settings->m_AmbientGroundColor = ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f);
    const std::vector<float> cube = Capture();
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f}, blue[4] = {0.0f, 0.0f, 1.0f, 1.0f}, green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    // Faces run +X, -X, +Y, -Y, +Z, -Z: sky on top at index 2, ground below at index 3, equator on
    // the four sides.
    const float* expected[6] = {red, red, blue, green, red, red};
    for (int32_t face = 0; face < 6; ++face)
    {
        const std::vector<float> texel = FaceTexel(cube, face);
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_EQ(texel[size_t(c)], expected[face][c]) << "face " << face << " channel " << c;
    }
    EXPECT_FALSE(CaptureEnvironmentCubemap(kFace, nullptr));
}

// A face's pixels (A, R, G, B) scaled by the intensity: gamma input is scaled then made
// linear, linear input goes to gamma, is scaled and comes back; alpha is always 1.
TEST_F(GIEnvironmentTest, FaceConversionScalesInGammaTerms)
{
    Image bytes(kFace, kFace, TextureFormat(5));
    bytes.ClearImage(ColorRGBA32(51, 102, 0, 7), 3); // stored as A, R, G, B
    Image floats(kFace, kFace, TextureFormat(6));
    for (int32_t y = 0; y < kFace; ++y)
    {
        float* row = reinterpret_cast<float*>(floats.GetRowPtr(y));
        for (int32_t x = 0; x < kFace; ++x)
        {
            // Alpha comes first. The colour equals that of the byte image, 51 / 255 = 0.2 and 102
            // / 255 = 0.4, so both converters face the same expectations.
            const float argb[4] = {0.25f, 0.2f, 0.4f, 0.0f};
            memcpy(row + x * 4, argb, sizeof(argb));
        }
    }
    for (bool gammaInput : {true, false})
    {
        SCOPED_TRACE(gammaInput);
        // With intensity 2, a red of 0.2 taken as gamma becomes 0.4 and then about 0.133 linear.
        // Taken as linear, it goes to about 0.485, doubles to 0.969 and returns as about 0.931.
        // There is no clamp: a linear green of 0.4 passes through about 1.33 in gamma terms.
        const auto expect = [&](float v) {
            return gammaInput ? GammaToLinearSpace(v * 2.0f) : GammaToLinearSpace(LinearToGammaSpace(v) * 2.0f);
        };
        std::vector<float> cube(kFloats, -1.0f);
        // Both converters write into one cube at different faces, 1 and 4, so a wrong face offset
        // is seen in the untouched face 0 or in the results below.
        ConvertFaceBytesToLinear(2.0f, bytes, 1, cube.data(), gammaInput);
        ConvertFaceFloatToLinear(2.0f, floats, 4, cube.data(), gammaInput);
        EXPECT_EQ(cube[0], -1.0f) << "other faces are not written";
        const std::vector<float> fromBytes = FaceTexel(cube, 1);
        EXPECT_FLOAT_EQ(fromBytes[0], expect(51 * 0.003921569f));
        EXPECT_FLOAT_EQ(fromBytes[1], expect(102 * 0.003921569f));
        EXPECT_FLOAT_EQ(fromBytes[2], expect(0.0f)) << "the source alpha (7) is not a colour";
        EXPECT_EQ(fromBytes[3], 1.0f);
        const std::vector<float> fromFloats = FaceTexel(cube, 4);
        EXPECT_FLOAT_EQ(fromFloats[0], expect(0.2f));
        EXPECT_FLOAT_EQ(fromFloats[1], expect(0.4f));
        EXPECT_FLOAT_EQ(fromFloats[2], expect(0.0f));
        EXPECT_EQ(fromFloats[3], 1.0f);
    }
}

// The hash of each ambient source, built the way it is described: black skies of any
// alpha agree; a colour, mode or intensity change moves the hash.
TEST_F(GIEnvironmentTest, TheEnvironmentHashFollowsTheAmbientSource)
{
    const int32_t salt = 0x0C02D526;
    // Each ambient source ends with the same two links: the mode as a four-byte float, not an
    // integer, and then the constant.
    const auto tail = [&](Hash128 hash, int32_t mode) {
        const float asFloat = float(mode);
        return Chained(Chained(hash, &asFloat, 4), &salt, 4);
    };
    settings->m_AmbientMode = 3;
    settings->m_AmbientSkyColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    const Hash128 black = ComputeEnvironmentHash();
    // A black sky adds no colour link at all, so the chain starts directly from the zero hash.
    EXPECT_EQ(black, tail(Hash128(), 3));
    settings->m_AmbientSkyColor = ColorRGBA(0.0f, 0.0f, 0.0f, 0.25f);
    EXPECT_EQ(ComputeEnvironmentHash(), black) << "a black sky's alpha does not count";

    settings->m_AmbientSkyColor = ColorRGBA(0.5f, 0.0f, 1.0f, 0.5f);
    // Only the colour channels are made linear; alpha goes in as stored, and for a sky that is not
    // black it does count.
    const float linearSky[4] = {GammaToLinearSpace(0.5f), 0.0f, 1.0f, 0.5f};
    const Hash128 flat = ComputeEnvironmentHash();
    EXPECT_EQ(flat, tail(Chained(Hash128(), linearSky, 16), 3));
    settings->m_AmbientMode = 0;
    // The colour link is the same as for the flat sky; only the mode in the tail sets the two
    // hashes apart.
    EXPECT_EQ(ComputeEnvironmentHash(), tail(Chained(Hash128(), linearSky, 16), 0)) << "skybox mode without a material";

    settings->m_AmbientMode = 1;
    settings->m_AmbientEquatorColor = ColorRGBA(1.0f, 1.0f, 0.0f, 1.0f);
    settings->m_AmbientGroundColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    const float equator[4] = {1.0f, 1.0f, 0.0f, 1.0f}, ground[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const Hash128 trilight = ComputeEnvironmentHash();
    // Sky, equator and ground are linked in that order. The ground is black here and is still
    // mixed in, unlike a black flat sky.
    EXPECT_EQ(trilight, tail(Chained(Chained(Chained(Hash128(), linearSky, 16), equator, 16), ground, 16), 1));
    settings->m_AmbientGroundColor = ColorRGBA(0.0f, 0.0f, 0.01f, 1.0f);
    EXPECT_NE(ComputeEnvironmentHash(), trilight);
}

// The skybox hash: the material's content (properties in any order, the zero hash for
// none), the quantised sun direction and the intensity.
TEST_F(GIEnvironmentTest, TheSkyboxHashCoversTheMaterialTheSunAndTheIntensity)
{
    EXPECT_EQ(ComputeMaterialHash(nullptr), Hash128());
    const int32_t exposure = PropertyNameToID("_Exposure");
    const int32_t tint = PropertyNameToID("_Tint");
    const int32_t texture = PropertyNameToID("_Tex");
    const MaterialColor color = {0.5f, 0.5f, 0.5f, 1.0f};
    Material* first = NewMaterial();
    first->GetSavedProperties().floats[exposure] = 1.3f;
    first->GetSavedProperties().colors[tint] = color;
    first->GetSavedProperties().texEnvs[texture].offset[0] = 0.5f;
    // Filled in the opposite order to the first material, with equal values, to show that
    // insertion order has no effect.
    Material* second = NewMaterial();
    second->GetSavedProperties().texEnvs[texture].offset[0] = 0.5f;
    second->GetSavedProperties().colors[tint] = color;
    second->GetSavedProperties().floats[exposure] = 1.3f;
    EXPECT_EQ(ComputeMaterialHash(first), ComputeMaterialHash(second));
    second->GetSavedProperties().floats[exposure] = 1.4f;
    EXPECT_NE(ComputeMaterialHash(first), ComputeMaterialHash(second));
    // Each change is undone before the next one, so every inequality has a single cause.
    second->GetSavedProperties().floats[exposure] = 1.3f;
    second->GetSavedProperties().texEnvs[texture].scale[1] = 2.0f;
    EXPECT_NE(ComputeMaterialHash(first), ComputeMaterialHash(second)) << "a texture's scale counts";
    second->GetSavedProperties().texEnvs[texture].scale[1] = 1.0f;
    // Flipping the lowest bit guarantees flags that differ from the first material's, whatever
    // their default is.
    second->SetLightmapFlags(first->GetLightmapFlags() ^ 1u);
    EXPECT_NE(ComputeMaterialHash(first), ComputeMaterialHash(second)) << "the lightmap flags count";

    // Each component is multiplied by 1000 and rounded to a 32-bit integer, and the 12 bytes are
    // hashed together. 0.9996 gives 999.6 and rounds to 1000, the same as 1.0; cutting off the
    // fraction would give 999.
    const int32_t quantised[3] = {0, 1000, 0};
    EXPECT_EQ(HashVector3Quantized(0.0f, 1.0f, 0.0f), Chained(Hash128(), quantised, 12));
    EXPECT_EQ(HashVector3Quantized(0.0f, 0.9996f, 0.0f), HashVector3Quantized(0.0f, 1.0f, 0.0f)) << "noise below the quantum";

    settings->m_AmbientMode = 0;
    settings->m_SkyboxMaterial = first->GetInstanceID();
    settings->m_AmbientIntensity = 1.5f;
    const Hash128 sky = ComputeEnvironmentHash();
    // Material, a zero hash and the direction are combined first; the intensity follows as four
    // raw bytes, then the mode and the constant. A change in this order changes the expected
    // value.
    Hash128 expected = CombineHash128(ComputeMaterialHash(first), Hash128(), HashVector3Quantized(0.0f, 0.0f, -1.0f));
    expected = Chained(expected, &settings->m_AmbientIntensity, 4);
    const float mode = 0.0f;
    const int32_t salt = 0x0C02D526;
    expected = Chained(Chained(expected, &mode, 4), &salt, 4);
    EXPECT_EQ(sky, expected) << "no sun: the direction (0, 0, -1)";
    settings->m_AmbientIntensity = 1.0f;
    EXPECT_NE(ComputeEnvironmentHash(), sky);
}

// The per-property hashes are sorted in an engine array under TempAlloc: hashing takes
// nothing from the global new.
TEST_F(GIEnvironmentTest, TheMaterialHashTakesNoGlobalNewMemory)
{
    Material* material = NewMaterial();
    // Names are turned into ids and the property tables are filled before counting starts, so only
    // the hashing itself is measured. Six properties give the sort real work.
    for (const char* name : {"_HashA", "_HashB", "_HashC", "_HashD", "_HashE"})
        material->GetSavedProperties().floats[PropertyNameToID(name)] = 1.0f;
    material->GetSavedProperties().colors[PropertyNameToID("_HashTint")] = MaterialColor{0.5f, 0.5f, 0.5f, 1.0f};
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const Hash128 hash = ComputeMaterialHash(material);
    memory.SetLabelCounting(false);
    // Guards the zero count below: a call that returned early with the zero hash would allocate
    // nothing and prove nothing.
    EXPECT_NE(Hash128(), hash);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
}

namespace
{
// Adds two controls to the null device: a switch for the reported state and a counter of frames
// begun. BeginFrame still calls the base, so the device keeps its normal frame handling.
class SkyCaptureDevice : public NullGfxDevice
{
public:
    bool IsValidState() override { return valid; }
    void BeginFrame() override
    {
        ++begun;
        NullGfxDevice::BeginFrame();
    }
    bool valid = true;
    int32_t begun = 0;
};
} // namespace

// Skybox mode with a material draws the sky into the cube (the null device reads back
// black, so every texel is (0, 0, 0, 1) instead of the sky colour); a device in an invalid
// state refuses and leaves the buffer alone.
TEST_F(GIEnvironmentTest, ASkyboxIsDrawnIntoTheCubeThroughTheDevice)
{
    SkyCaptureDevice device;
    QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
    SetRealGfxDevice(&device);
    SetGfxDevice(&device);
    bool ownsPassContext = false;
    // A context that already exists is used as it is; the flag makes sure the test later destroys
    // only one it created.
    if (GetDefaultPassContextPtr() == nullptr)
    {
        CreateGlobalShaderPassContext();
        ownsPassContext = true;
    }
    RenderBufferManager pool;
    SetRenderBufferManager(&pool);
    Shader* shader = BuildLightingTestShader("Hidden/Test-GISky", {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    Material* sky = NewMaterial();
    sky->SetShader(shader);
    settings->m_AmbientMode = 0;
    // A grey that would show as about 0.214 in the cube, so the black result proves that the
    // material was drawn and the colour fallback was not taken.
    settings->m_AmbientSkyColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    settings->m_SkyboxMaterial = sky->GetInstanceID();

    const std::vector<float> cube = Capture();
    for (int32_t face = 0; face < 6; ++face)
        EXPECT_EQ(FaceTexel(cube, face), std::vector<float>({0.0f, 0.0f, 0.0f, 1.0f})) << face;
    // One frame serves all six faces; a frame begun per face would give 6.
    EXPECT_EQ(device.begun, 1) << "outside a frame the capture begins one";

    device.valid = false;
    std::vector<float> untouched(kFloats, -1.0f);
    EXPECT_FALSE(CaptureEnvironmentCubemap(kFace, untouched.data()));
    // All 96 floats must still be -1, so a refusal may not leave a partly written cube.
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), -1.0f), std::ptrdiff_t(kFloats));

    settings->m_SkyboxMaterial = 0;
    // The pool gives up its buffers while the device is still installed, and the global pointer is
    // cleared because the pool is local to this test.
    pool.ReleaseAll();
    SetRenderBufferManager(nullptr);
    if (ownsPassContext)
        DestroyGlobalShaderPassContext();
    // The shader's device programs go back to the device that made them.
    DestroyObjectImmediate(shader);
    // The device is a local object too, so both global pointers are cleared before it goes out of
    // scope, after everything that still needed it.
    SetGfxDevice(nullptr);
    SetRealGfxDevice(nullptr);
}
