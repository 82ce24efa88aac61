// The sky: its box and sphere meshes, which mesh and passes a material draws with, the
// matrices and main light the sky shader sees, the camera's choice of material between
// its sky events, and the ambient probe rendered from the sky.

#include "Runtime/legacy-effects/SkyboxDrawing.h"

#include "Runtime/cameras/ReflectionProbeCapture.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/legacy-effects/Skybox.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/textures/ImageReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Copies the sixteen floats in storage order, so one EXPECT_EQ compares two whole matrices exactly
// and prints both when they differ.
std::vector<float> Elements(const Matrix4x4f& m)
{
    return std::vector<float>(m.GetPtr(), m.GetPtr() + 16);
}

// The index starts at -1 and the callers use the result as a subscript without checking it, so
// pass only names that the built-in vector table holds.
int BuiltinVector(const char* name)
{
    int index = -1;
    FindBuiltinVector(name, &index);
    return index;
}

// What a sky draw leaves on the device: its range, its stream, the matrices and the
// main light of the built-ins at the time.
struct SkyDraw
{
    // Tells which box face was drawn: a face takes six vertices, so 12 is the third face. Sphere
    // draws start at 0.
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    // Tells the two meshes apart: 24 bytes for a box vertex, 28 for a sphere vertex.
    uint32_t stride = 0;
    Matrix4x4f world;
    Matrix4x4f projection;
    float lightDirection[4] = {};
    float lightColor[4] = {};
    bool invertCulling = false;
};

// Draws nothing. It copies the device state inside the draw call, because DrawSkybox puts the
// matrices back before it returns and a test that looked afterwards would see the old ones.
class SkyRecordingDevice : public LightingStateDevice
{
public:
    void DrawBuffersImpl(GfxBuffer*, uint32_t, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges, int rangeCount,
        VertexDeclaration*, uint32_t) override
    {
        // One record per range, so the size of draws is the number of ranges drawn, which the
        // tests take as the number of passes drawn.
        for (int r = 0; r < rangeCount; ++r)
        {
            SkyDraw draw;
            draw.firstVertex = ranges[r].firstVertex;
            draw.vertexCount = ranges[r].vertexCount;
            // A draw without a vertex stream is recorded with stride 0, which matches neither
            // mesh.
            draw.stride = streamCount > 0 ? streams[0].stride : 0;
            draw.world = GetWorldMatrix();
            draw.projection = GetProjectionMatrix();
            const BuiltinShaderParamValues& builtins = GetBuiltinParamValues();
            for (int k = 0; k < 4; ++k)
            {
                draw.lightDirection[k] = builtins.vectors[BuiltinVector("_WorldSpaceLightPos0")][k];
                draw.lightColor[k] = builtins.vectors[BuiltinVector("_LightColor0")][k];
            }
            draw.invertCulling = GetInvertCulling();
            draws.push_back(draw);
        }
    }
    // Every read-back texel reads as the fill value in its format.
    bool ReadbackImage(const GfxPixelBuffer& image, int, int, int width, int height, int, int) override
    {
        // Logged once per call, so the list shows both how many read-backs were made and which
        // format each one used.
        readbackFormats.push_back(image.format);
        for (int y = 0; y < height; ++y)
        {
            uint8_t* row = image.GetRowPtr(y);
            // x counts channels, not texels: four to a texel, whether they are floats or bytes.
            for (int x = 0; x < width * 4; ++x)
            {
                // Format 6 is written as floats and any other as bytes, where the default 1.0
                // becomes 255. Both stand for the same white, so the tests can expect one result
                // from either path.
                if (image.format == 6)
                    reinterpret_cast<float*>(row)[x] = readbackValue;
                else
                    row[x] = uint8_t(readbackValue * 255.0f);
            }
        }
        return true;
    }
    // A test clears valid to play a lost device.
    bool IsValidState() override { return valid; }

    std::vector<SkyDraw> draws;
    std::vector<int32_t> readbackFormats;
    float readbackValue = 1.0f;
    bool valid = true;
};

// The recording device with a camera at (1, 2, 3), the scene's render settings current
// and the sky's buffers released around every test.
class SkyboxDrawingTest : public GameObjectTest
{
protected:
    // Puts test objects into global slots: the device, the camera manager, the texture pool and
    // the render settings. What was in the camera manager and settings slots is kept for TearDown
    // to put back.
    void SetUp() override
    {
        GameObjectTest::SetUp();
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        // An existing pass context is shared and left alone. The flag makes TearDown destroy only
        // a context that was created here.
        if (GetDefaultPassContextPtr() == nullptr)
        {
            CreateGlobalShaderPassContext();
            m_OwnsPassContext = true;
        }
        InstallSkyboxDrawingHooks();
        m_OldManager = GetCameraManagerPtr();
        SetCameraManager(&manager);
        SetRenderBufferManager(&pool);
        m_OldSettings = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
        settings = NewTestObject<RenderSettings>();
        settings->Reset();
        GetManagerContext().SetManager(kManagerRenderSettings, settings);
        m_CameraObject = MakeGameObject("camera");
        // Three different non-zero coordinates, so a swapped or dropped component shows in the
        // translation of the sky's world matrix.
        m_CameraObject->GetTransformPtr()->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
        camera = static_cast<Camera*>(AddComponent(*m_CameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
        // The matrix tests rest on these two distances: the near one gives n = 0.3 * 0.01 = 0.003,
        // and the far one of 1000 gives the finite sky its scale of 571.58.
        camera->SetNear(0.3f);
        camera->SetFar(1000.0f);
        camera->SetClearFlags(kCameraClearSkybox);
        manager.SetCurrentCamera(camera);
        // The lambda captures nothing and gets the vector through the user pointer, so events must
        // outlive the observer. TearDown removes the observer before the fixture's members go.
        SetCameraEventObserver([](void* user, int32_t event) { static_cast<std::vector<int32_t>*>(user)->push_back(event); }, &events);
        // The mesh buffers outlive a single draw and are shared, so any left from before are
        // dropped here and the test builds its own on the recording device.
        ReleaseSkyboxMeshes();
    }
    // The order matters: the sky buffers and the pool's textures are released while the recording
    // device is still current, and the device slots are emptied near the end.
    void TearDown() override
    {
        ReleaseSkyboxMeshes();
        SetCameraEventObserver(nullptr, nullptr);
        DestroyObjectImmediate(m_CameraObject);
        // Materials go before the shaders they were given, so no material is left pointing at a
        // destroyed shader.
        for (Material* material : m_Materials)
            DestroyObjectImmediate(material);
        for (Shader* shader : m_Shaders)
            DestroyObjectImmediate(shader);
        // The old settings go back into the table before the test's are destroyed, so the table
        // does not hold a dead object.
        GetManagerContext().SetManager(kManagerRenderSettings, m_OldSettings);
        DestroyObjectImmediate(settings);
        pool.ReleaseAll();
        SetRenderBufferManager(nullptr);
        SetCameraManager(m_OldManager);
        if (m_OwnsPassContext)
            DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        GameObjectTest::TearDown();
    }
    // Builds a shader with one pass per entry, where nullptr stands for a pass without a light
    // mode. The fixture keeps the shader and the material and destroys both in TearDown, so a test
    // must not destroy them itself.
    Material* MakeSkyMaterial(std::vector<const char*> lightModes)
    {
        Shader* shader = BuildLightingTestShader("Hidden/Test-Sky", std::move(lightModes));
        m_Shaders.push_back(shader);
        Material* material = NewTestObject<Material>();
        material->SetShader(shader);
        m_Materials.push_back(material);
        return material;
    }
    // One entry per recorded draw, in draw order, so a single comparison checks the number of
    // draws, their order and the faces they took.
    std::vector<uint32_t> FirstVertices() const
    {
        std::vector<uint32_t> out;
        for (const SkyDraw& draw : device.draws)
            out.push_back(draw.firstVertex);
        return out;
    }

    SkyRecordingDevice device;
    LightingTestCameraManager manager;
    RenderBufferManager pool;
    RenderSettings* settings = nullptr;
    Camera* camera = nullptr;
    // Camera event numbers in the order they fired.
    std::vector<int32_t> events;

private:
    std::vector<Shader*> m_Shaders;
    std::vector<Material*> m_Materials;
    GameObject* m_CameraObject = nullptr;
    CameraManager* m_OldManager = nullptr;
    Object* m_OldSettings = nullptr;
    bool m_OwnsPassContext = false;
};
} // namespace

// Checks the geometry without a device: each box vertex lies on its face's plane, each triangle
// faces the centre, and the sphere's vertices have unit length.
TEST(SkyboxMeshTest, TheBoxAndTheSphereAreClosedAroundTheCentreAndWoundInward)
{
    const SkyboxBoxVertex* box = GetSkyboxBoxVertices();
    // The box's face order: +Z, -Z, +X, -X, +Y, -Y. Pass k of a six-pass sky draws face k, so a
    // change of order here would put the pictures on the wrong sides.
    const Vector3f faceCentres[6] = {Vector3f(0, 0, 1), Vector3f(0, 0, -1), Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
        Vector3f(0, -1, 0)};
    for (int face = 0; face < 6; ++face)
    {
        for (int k = 0; k < 6; ++k)
        {
            const SkyboxBoxVertex& v = box[face * 6 + k];
            // The dot product with the face's axis is 1 just when the vertex lies on that face's
            // plane of the unit box.
            EXPECT_EQ(1.0f, Dot(Vector3f(v.x, v.y, v.z), faceCentres[face])) << face << " " << k;
            // The AND of the four bytes is 255 only if every one of them is 255, so one check
            // covers all the channels.
            EXPECT_EQ(255, v.color[0] & v.color[1] & v.color[2] & v.color[3]);
        }
        for (int t = 0; t < 2; ++t)
        {
            const SkyboxBoxVertex* tri = box + face * 6 + t * 3;
            const Vector3f a(tri[0].x, tri[0].y, tri[0].z), b(tri[1].x, tri[1].y, tri[1].z), c(tri[2].x, tri[2].y, tri[2].z);
            // The triangle's normal against a vector from the centre to its plane: a negative
            // product means the normal points inward, towards a viewer inside the box.
            EXPECT_LT(Dot(Cross(b - a, c - a), a), 0.0f) << face << " " << t;
        }
        // Corner A of each face maps to (0, 1), C to (1, 0).
        EXPECT_EQ(0.0f, box[face * 6].u);
        EXPECT_EQ(1.0f, box[face * 6].v);
        EXPECT_EQ(1.0f, box[face * 6 + 2].u);
        EXPECT_EQ(0.0f, box[face * 6 + 2].v);
    }

    // The sphere is built in temporary memory, never on the general heap.
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // Counts from earlier work are dropped, and only the calling thread is counted, so the number
    // below belongs to the sphere's construction alone. Counting stops before the checks, whose
    // own allocations must not be added.
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const auto sphere = BuildSkyboxSphereVertices();
    memory.SetLabelCounting(false);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    // 5040 vertices are 1680 triangles with three vertices of their own each. The loop below
    // relies on that when it steps by three.
    ASSERT_EQ(5040u, sphere.size());
    // Counts triangles, not vertices. The check at the end asks for horizon * 3 > 1680, so more
    // than 560 triangles, a third of them all, must lie in the band, though |y| <= 0.25 covers
    // only a quarter of a sphere's area.
    size_t horizon = 0;
    for (size_t t = 0; t < sphere.size(); t += 3)
    {
        const Vector3f& a = sphere[t].position;
        const Vector3f& b = sphere[t + 1].position;
        const Vector3f& c = sphere[t + 2].position;
        // a + b + c is three times the triangle's centroid and so points outward. Only the sign of
        // the product matters, and the sum needs no division.
        ASSERT_LT(Dot(Cross(b - a, c - a), a + b + c), 0.0f) << t;
        // A triangle counts only when all three corners are in the band; one that crosses its edge
        // does not.
        horizon += std::fabs(a.y) <= 0.25f && std::fabs(b.y) <= 0.25f && std::fabs(c.y) <= 0.25f ? 1 : 0;
    }
    for (const SkyboxSphereVertex& v : sphere)
    {
        ASSERT_NEAR(1.0f, std::sqrt(Dot(v.position, v.position)), 1e-5f);
        // The texture coordinate is the position itself, a unit direction from the centre.
        ASSERT_EQ(v.position, v.uvw);
    }
    // The extra triangles are spent on the band around the horizon.
    EXPECT_GT(horizon * 3, sphere.size() / 3);
}

// Covers the life of the shared buffers: the getters build on demand, give the same buffer again,
// and build once more after a cleanup.
TEST_F(SkyboxDrawingTest, TheBuffersAreBuiltOnFirstUseAndReleasedForTheNextUseToBuildAgain)
{
    GfxBuffer* box = GetSkyboxBoxBuffer();
    GfxBuffer* sphere = GetSkyboxSphereBuffer();
    ASSERT_NE(nullptr, box);
    ASSERT_NE(nullptr, sphere);
    EXPECT_EQ(box, GetSkyboxBoxBuffer());
    // 36 box vertices of 24 bytes each.
    EXPECT_EQ(864u, box->GetDesc().size);
    EXPECT_EQ(5040u * 28u, sphere->GetDesc().size);
    EXPECT_EQ(1, box->GetDesc().target);
    EXPECT_EQ(6, GetSkyboxFaceVertexCount());
    EXPECT_EQ(5040, GetSkyboxSphereVertexCount());
    // The pointers box and sphere must not be used after this. The new buffers are checked only
    // for being there, since an allocator may hand out the same address again.
    CleanupSkyboxStatics();
    EXPECT_NE(nullptr, GetSkyboxBoxBuffer());
    EXPECT_NE(nullptr, GetSkyboxSphereBuffer());
}

// Each case gives the light modes of the passes and the draws they must lead to. The stride and
// the vertex count show which mesh was taken, the first vertices which passes drew and in what
// order.
TEST_F(SkyboxDrawingTest, SixUnlitPassesDrawTheFacesOneAPassAndAnyOtherMaterialDrawsItsSuitablePassesOnTheSphere)
{
    struct Case
    {
        // Exactly six passes, all without a light mode or with "Always", select the box. Any other
        // set goes to the sphere, where "ForwardAdd" and "ShadowCaster" passes are left out: one
        // "ForwardAdd" among six leaves five draws, and "ShadowCaster", "Vertex", "Always" leaves
        // two.
        const char* what;
        std::vector<const char*> lightModes;
        std::vector<uint32_t> firstVertices;
        uint32_t stride;
        uint32_t vertexCount;
    } cases[] = {
        {"six unlit passes", {nullptr, nullptr, "Always", nullptr, nullptr, nullptr}, {0, 6, 12, 18, 24, 30}, 24, 6},
        {"a seventh pass", {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, {0, 0, 0, 0, 0, 0, 0}, 28, 5040},
        {"six forward base passes", {"ForwardBase", "ForwardBase", "ForwardBase", "ForwardBase", "ForwardBase", "ForwardBase"},
            {0, 0, 0, 0, 0, 0}, 28, 5040},
        // A lit pass puts the material on the sphere, where only suitable passes draw.
        {"one forward add pass among six", {nullptr, "ForwardAdd", nullptr, nullptr, nullptr, nullptr}, {0, 0, 0, 0, 0}, 28, 5040},
        {"shadow caster and vertex passes", {"ShadowCaster", "Vertex", "Always"}, {0, 0}, 28, 5040},
    };
    for (const Case& c : cases)
    {
        device.draws.clear();
        DrawSkybox(MakeSkyMaterial(c.lightModes), *camera);
        EXPECT_EQ(c.firstVertices, FirstVertices()) << c.what;
        for (const SkyDraw& draw : device.draws)
        {
            EXPECT_EQ(c.stride, draw.stride) << c.what;
            EXPECT_EQ(c.vertexCount, draw.vertexCount) << c.what;
        }
    }
    device.draws.clear();
    // A null material is allowed and draws nothing.
    DrawSkybox(nullptr, *camera);
    EXPECT_TRUE(device.draws.empty());
}

// Draws the sky for a perspective, an orthographic and a stereo camera, and checks the matrices
// during the draw and again after it.
TEST_F(SkyboxDrawingTest, TheSkyIsCentredOnTheCameraBeyondItsFarPlaneWithTheFarPlaneAtInfinity)
{
    Material* material = MakeSkyMaterial(std::vector<const char*>(6, nullptr));
    Matrix4x4f before;
    // A matrix that no sky draw would produce, so it shows both that the device's matrices are put
    // back and that stereo leaves the projection alone.
    before.SetTranslate(Vector3f(7.0f, 0.0f, 0.0f));
    device.SetWorldMatrix(before);
    device.SetProjectionMatrix(before);

    // The scale of 10000 lies far beyond the far plane at 1000. The stereo one stays inside it: a
    // box corner at 571.58 on each axis is 571.58 * 1.732, about 990, from the camera.
    struct Case
    {
        bool orthographic;
        bool stereo;
        float scale;
    } cases[] = {{false, false, 10000.0f}, {true, false, 10000.0f}, {false, true, 571.58f}};
    for (const Case& c : cases)
    {
        camera->SetOrthographic(c.orthographic);
        // An unusual size, so it would stand out in the projection if the orthographic case used
        // it.
        camera->SetOrthographicSize(37.0f);
        camera->SetIsRenderingStereo(c.stereo);
        // The XR device lives for this turn of the loop only. As constructed it does not take an
        // infinite sky, hence the smaller scale.
        std::unique_ptr<CameraTestXRDevice> xr(c.stereo ? new CameraTestXRDevice() : nullptr);
        device.draws.clear();
        DrawSkybox(material, *camera);
        ASSERT_EQ(6u, device.draws.size());
        const SkyDraw& draw = device.draws[0];
        // Outside stereo the tolerance is zero and the scale must be exact; 571.58 is a rounded
        // figure and gets some slack.
        EXPECT_NEAR(c.scale, draw.world.Get(0, 0), c.stereo ? 0.01f : 0.0f) << c.orthographic << c.stereo;
        EXPECT_EQ(draw.world.Get(0, 0), draw.world.Get(2, 2));
        EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), Vector3f(draw.world.Get(0, 3), draw.world.Get(1, 3), draw.world.Get(2, 3)));
        // The sky is projected with a hundredth of the camera's near distance, 0.003 here.
        const float n = 0.3f * 0.01f;
        if (c.stereo)
            EXPECT_EQ(Elements(before), Elements(draw.projection)) << "only the world matrix is set in stereo";
        else
        {
            // With e = 0.000001, a perspective point at distance d gets the depth ((1 - e) * d -
            // (2 - e) * n) / d. At d = n that is -1, and as d grows it nears 1 - e, so even an
            // endless sky stays just short of the far end of the range.
            EXPECT_FLOAT_EQ(0.000001f - 1.0f, draw.projection.Get(2, 2));
            EXPECT_FLOAT_EQ(-1.0f, draw.projection.Get(3, 2));
            EXPECT_FLOAT_EQ((0.000001f - 2.0f) * n, draw.projection.Get(2, 3));
        }
        if (c.orthographic)
        {
            // The identity but for the three elements: the orthographic size plays no part.
            Matrix4x4f expected;
            expected.SetIdentity();
            expected.Get(2, 2) = 0.000001f - 1.0f;
            expected.Get(3, 2) = -1.0f;
            expected.Get(2, 3) = (0.000001f - 2.0f) * n;
            EXPECT_EQ(Elements(expected), Elements(draw.projection));
        }
        else if (!c.stereo)
        {
            // The camera's own projection at the near distance n, the rest kept.
            const Matrix4x4f own = camera->GetSkyboxProjectionMatrix(n);
            // These two elements hold the field of view and the aspect, so the sky lines up with
            // the rest of the camera's picture.
            EXPECT_EQ(own.Get(0, 0), draw.projection.Get(0, 0));
            EXPECT_EQ(own.Get(1, 1), draw.projection.Get(1, 1));
        }
        // The device's matrices come back.
        EXPECT_EQ(Elements(before), Elements(device.GetWorldMatrix()));
        EXPECT_EQ(Elements(before), Elements(device.GetProjectionMatrix()));
    }
    camera->SetIsRenderingStereo(false);
}

// A stereo camera's sky goes to infinity only when its XR device takes that; a device
// that cannot (or no longer active) gets it as geometry inside the far plane in the
// eye matrices it set. The epsilon that keeps the infinite far plane off the depth
// range's end is the capabilities' factor times 0.000001.
TEST_F(SkyboxDrawingTest, AStereoSkyGoesToInfinityOnlyWhenTheXRDeviceTakesItWithTheCapabilitiesEpsilon)
{
    Material* material = MakeSkyMaterial(std::vector<const char*>(6, nullptr));
    camera->SetIsRenderingStereo(true);
    CameraTestXRDevice xr;
    // The factor is global. A destructor puts it back to 1, so it is also restored when an ASSERT
    // leaves the test early.
    struct FactorRestorer
    {
        ~FactorRestorer() { GetGraphicsCaps().projectionEpsilonFactor = 1.0f; }
    } restorer;
    const float n = 0.3f * 0.01f;
    // The finite scale goes with a device that refuses the infinite sky. The last case changes
    // only the factor, which must alter the projection and not the scale.
    struct Case
    {
        bool infiniteSkybox;
        float epsilonFactor;
        float scale;
    } cases[] = {{false, 1.0f, 571.58f}, {true, 1.0f, 10000.0f}, {true, 50.0f, 10000.0f}};
    for (const Case& c : cases)
    {
        xr.infiniteSkybox = c.infiniteSkybox;
        GetGraphicsCaps().projectionEpsilonFactor = c.epsilonFactor;
        Matrix4x4f before;
        before.SetTranslate(Vector3f(7.0f, 0.0f, 0.0f));
        device.SetProjectionMatrix(before);
        device.draws.clear();
        DrawSkybox(material, *camera);
        ASSERT_EQ(6u, device.draws.size());
        const SkyDraw& draw = device.draws[0];
        EXPECT_NEAR(c.scale, draw.world.Get(0, 0), 0.01f) << c.infiniteSkybox;
        if (!c.infiniteSkybox)
        {
            EXPECT_EQ(Elements(before), Elements(draw.projection)) << "the eye projection stays";
            // The finite sky has no projection of its own, so the epsilon checks below do not
            // apply to it.
            continue;
        }
        // A factor of 50 gives 0.00005, so element (2, 2) is -0.99995 and element (2, 3) is
        // (0.00005 - 2) * 0.003 = -0.00599985.
        const float epsilon = 0.000001f * c.epsilonFactor;
        EXPECT_FLOAT_EQ(epsilon - 1.0f, draw.projection.Get(2, 2)) << c.epsilonFactor;
        EXPECT_FLOAT_EQ(-1.0f, draw.projection.Get(3, 2));
        EXPECT_FLOAT_EQ((epsilon - 2.0f) * n, draw.projection.Get(2, 3)) << c.epsilonFactor;
    }
    camera->SetIsRenderingStereo(false);
}

// Draws first with no sun in the settings, then with a turned, coloured one, and then with the
// same sun inside a reflection probe's capture.
TEST_F(SkyboxDrawingTest, TheSkySeesTheSunOrALightFromAboveThatIsBlack)
{
    Material* material = MakeSkyMaterial(std::vector<const char*>(6, nullptr));
    DrawSkybox(material, *camera);
    ASSERT_FALSE(device.draws.empty());
    const SkyDraw& draw = device.draws.front();
    // The fourth component is 0, which marks a direction and not a position. The colour is zero in
    // all four channels, alpha included.
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, -1.0f, 0.0f}), std::vector<float>(draw.lightDirection, draw.lightDirection + 4));
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}), std::vector<float>(draw.lightColor, draw.lightColor + 4));

    GameObject* sunObject = MakeGameObject("sun");
    Light* sun = static_cast<Light*>(AddComponent(*sunObject, &Light::s_TypeRecord, nullptr, nullptr));
    sun->SetType(kLightDirectional);
    sun->SetColor(ColorRGBA(1.0f, 0.5f, 0.25f, 1.0f));
    sun->SetIntensity(1.0f);
    sunObject->GetTransformPtr()->SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 3.1415927f * 0.5f));
    // The settings refer to the sun by instance ID, not by pointer.
    settings->SetSun(sun->GetInstanceID());
    device.draws.clear();
    DrawSkybox(material, *camera);
    ASSERT_FALSE(device.draws.empty());
    const SkyDraw& lit = device.draws.front();
    // (0, 0, -1) turned a quarter about y.
    EXPECT_NEAR(-1.0f, lit.lightDirection[0], 1e-5f);
    EXPECT_NEAR(0.0f, lit.lightDirection[2], 1e-5f);
    // The expected colour is read from the light, so the test does not depend on how colour and
    // intensity are combined. The later check that red exceeds blue shows that the channels were
    // not mixed up.
    const ColorRGBA expected = sun->GetLightData().finalColor;
    EXPECT_EQ(expected.r, lit.lightColor[0]);
    EXPECT_EQ(expected.b, lit.lightColor[2]);
    EXPECT_GT(lit.lightColor[0], lit.lightColor[2]);
    // Copied because lit refers into device.draws, which is cleared below; the reference is dead
    // from then on.
    const std::vector<float> litDirection(lit.lightDirection, lit.lightDirection + 4);
    // A reflection probe's capture sees the same sun, so the sky's sun shows in its cube map.
    {
        // The capture state holds while this object lives, so the draw and its checks stay inside
        // the block.
        const ReflectionProbeRenderDepthScope capture;
        device.draws.clear();
        DrawSkybox(material, *camera);
        ASSERT_FALSE(device.draws.empty());
        const SkyDraw& captured = device.draws.front();
        EXPECT_EQ(litDirection, std::vector<float>(captured.lightDirection, captured.lightDirection + 4));
        EXPECT_EQ((std::vector<float>{expected.r, expected.g, expected.b, expected.a}),
            std::vector<float>(captured.lightColor, captured.lightColor + 4));
    }
    DestroyObjectImmediate(sunObject);
}

// Sets every combination through the settings, the Skybox component and the clear flags, then lets
// the camera choose.
TEST_F(SkyboxDrawingTest, TheCameraDrawsItsOwnSkyboxOrTheScenesBetweenItsSkyEvents)
{
    Material* scene = MakeSkyMaterial(std::vector<const char*>(6, nullptr));
    // Seven passes against the scene's six: the number of draws alone tells which material the
    // camera chose.
    Material* own = MakeSkyMaterial(std::vector<const char*>(7, nullptr));
    GameObject* cameraObject = camera->GetGameObjectPtr();
    Skybox* skybox = static_cast<Skybox*>(AddComponent(*cameraObject, &Skybox::s_TypeRecord, nullptr, nullptr));

    // Events 14 and 15 enclose the sky. They are expected only when something is drawn, so a
    // camera without a sky material or with a solid colour fires neither.
    struct Case
    {
        const char* what;
        uint32_t clearFlags;
        Material* sceneMaterial;
        Material* ownMaterial;
        bool enabled;
        size_t draws;
        std::vector<int32_t> events;
    } cases[] = {
        {"no sky at all", kCameraClearSkybox, nullptr, nullptr, true, 0, {}},
        {"the scene's sky", kCameraClearSkybox, scene, nullptr, true, 6, {14, 15}},
        {"the camera's own wins", kCameraClearSkybox, scene, own, true, 7, {14, 15}},
        {"a disabled one does not", kCameraClearSkybox, scene, own, false, 6, {14, 15}},
        {"the camera's own alone", kCameraClearSkybox, nullptr, own, true, 7, {14, 15}},
        {"a solid colour camera", kCameraClearSolidColor, scene, own, true, 0, {}},
    };
    for (const Case& c : cases)
    {
        // The settings hold the material by instance ID, with 0 for none.
        settings->m_SkyboxMaterial = c.sceneMaterial != nullptr ? c.sceneMaterial->GetInstanceID() : 0;
        skybox->SetMaterial(c.ownMaterial);
        skybox->SetEnabled(c.enabled);
        camera->SetClearFlags(c.clearFlags);
        device.draws.clear();
        events.clear();
        camera->RenderSkybox();
        EXPECT_EQ(c.draws, device.draws.size()) << c.what;
        EXPECT_EQ(c.events, events) << c.what;
    }

    // A reference to a material that is gone falls back to the scene's.
    Material* gone = NewTestObject<Material>();
    // Assigned while the material is alive and destroyed afterwards, so the enabled component is
    // left with a reference that no longer leads to a material.
    skybox->SetMaterial(gone);
    skybox->SetEnabled(true);
    DestroyObjectImmediate(gone);
    settings->m_SkyboxMaterial = scene->GetInstanceID();
    camera->SetClearFlags(kCameraClearSkybox);
    EXPECT_EQ(scene, camera->GetSkyboxMaterial());

    // Under a sky the colour is not cleared (this device need not clear it).
    device.log.clear();
    camera->Clear();
    // The number after "clear" is a set of flags: 6 here and 7 further down differ in the lowest
    // bit, the one for colour.
    EXPECT_EQ((std::vector<std::string>{"clear 6 0 0 0 0"}), device.Matching("clear"));
    // With neither material left the camera has no sky to cover the picture, so it clears the
    // colour too, although its clear flags still ask for a skybox.
    settings->m_SkyboxMaterial = 0;
    skybox->SetMaterial(nullptr);
    device.log.clear();
    camera->Clear();
    ASSERT_EQ(1u, device.Matching("clear").size());
    // rfind with position 0 matches only at the start of the string, so the colour values that
    // follow are left open.
    EXPECT_EQ(0u, device.Matching("clear")[0].rfind("clear 7", 0));
}

// Adds six white faces by hand, without a device, as floats, as bytes and as bytes converted to
// linear. White stays 1 under the conversion, so all three must agree.
TEST(SkyboxAmbientProbeTest, AUniformWhiteSkyIsAConstantOfOne)
{
    struct Case
    {
        int32_t format;
        bool toLinear;
    } cases[] = {{6, false}, {5, false}, {5, true}};
    for (const Case& c : cases)
    {
        std::vector<float> floats(64 * 64 * 4, 1.0f);
        std::vector<uint8_t> bytes(64 * 64 * 4, 255);
        SphericalHarmonicsL2 probe;
        probe.SetZero();
        for (int face = 0; face < 6; ++face)
            AddCubeFaceToAmbientProbe(face, c.format == 6 ? static_cast<const void*>(floats.data()) : bytes.data(), 64, c.format, c.toLinear, probe);
        for (int channel = 0; channel < 3; ++channel)
        {
            // A probe holds nine coefficients per channel, so the constants are at 0, 9 and 18.
            // The six faces together cover the whole sphere, and their weights must add up to 1.
            EXPECT_NEAR(1.0f, probe[channel * 9], 1e-4f) << c.format << c.toLinear;
            for (int k = 1; k < 9; ++k)
                EXPECT_NEAR(0.0f, probe[channel * 9 + k], 1e-4f) << c.format << " " << k;
        }
    }

    // Other formats add nothing.
    std::vector<uint8_t> bytes(64 * 64 * 4, 255);
    SphericalHarmonicsL2 probe;
    probe.SetZero();
    AddCubeFaceToAmbientProbe(0, bytes.data(), 64, 4, false, probe);
    EXPECT_EQ(0.0f, probe[0]);
}

TEST(SkyboxAmbientProbeTest, ALightFromOneSideShowsInTheLinearTermsOfThatSide)
{
    // Only the +X face (face 0) lit: coefficient 3 (the x term, its sign folded into
    // the output factor) comes out positive, 1 (y) and 2 (z) stay zero by symmetry.
    std::vector<float> lit(64 * 64 * 4, 1.0f);
    SphericalHarmonicsL2 probe;
    probe.SetZero();
    AddCubeFaceToAmbientProbe(0, lit.data(), 64, 6, false, probe);
    // One face covers a sixth of all directions, so white on it alone gives a constant of about
    // 0.167.
    EXPECT_NEAR(1.0f / 6.0f, probe[0], 1e-3f);
    EXPECT_GT(probe[3], 0.1f);
    EXPECT_NEAR(0.0f, probe[1], 1e-4f);
    EXPECT_NEAR(0.0f, probe[2], 1e-4f);
}

// Runs the whole path on the recording device: a draw and a read-back per cube face, summed into
// the probe. The white read-back does not depend on what was drawn, so the draws are checked
// separately.
TEST_F(SkyboxDrawingTest, TheAmbientProbeRendersEachCubeFaceAndReadsItBack)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // The capabilities are global, so the original value is kept here and put back after the loop.
    const bool halfFloat = caps.supportsRenderTextureFormat[2];
    struct Case
    {
        // The first vertices follow the cube's face order: +X takes pass 2, whose box face starts
        // at vertex 2 * 6 = 12. The sphere case has two passes but one draw per face, since
        // "ShadowCaster" does not draw.
        const char* what;
        std::vector<const char*> lightModes;
        bool halfFloat;
        std::vector<uint32_t> firstVertices;
        int32_t readbackFormat;
    } cases[] = {
        // Faces +X, -X, +Y, -Y, +Z, -Z draw passes 2, 3, 4, 5, 0, 1.
        {"six passes", std::vector<const char*>(6, nullptr), true, {12, 18, 24, 30, 0, 6}, 6},
        {"the 8-bit path", std::vector<const char*>(6, nullptr), false, {12, 18, 24, 30, 0, 6}, 5},
        {"the sphere", {nullptr, "ShadowCaster"}, true, {0, 0, 0, 0, 0, 0}, 6},
    };
    for (const Case& c : cases)
    {
        caps.supportsRenderTextureFormat[2] = c.halfFloat;
        device.draws.clear();
        device.readbackFormats.clear();
        // Given a known start, so the check at the end of the turn proves that the inversion used
        // for the faces was undone.
        device.SetInvertCulling(false);
        SphericalHarmonicsL2 probe;
        probe.SetZero();
        EXPECT_TRUE(RenderSkyboxToAmbientProbe(MakeSkyMaterial(c.lightModes), probe)) << c.what;
        EXPECT_EQ(c.firstVertices, FirstVertices()) << c.what;
        EXPECT_EQ(std::vector<int32_t>(6, c.readbackFormat), device.readbackFormats) << c.what;
        // The white read-back (bytes 255 as 1.0 on the 8-bit path) is a constant of one.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(1.0f, probe[channel * 9], 1e-4f) << c.what;
        for (const SkyDraw& draw : device.draws)
        {
            EXPECT_TRUE(draw.invertCulling);
            // The settings name no sun in this test, so the faces are drawn with the black default
            // light.
            EXPECT_EQ((std::vector<float>{0.0f, 0.0f, -1.0f, 0.0f}), std::vector<float>(draw.lightDirection, draw.lightDirection + 4));
            EXPECT_EQ(0.0f, draw.lightColor[0]);
        }
        EXPECT_FALSE(device.GetInvertCulling()) << c.what;
    }
    caps.supportsRenderTextureFormat[2] = halfFloat;

    // Through the render settings' computer: zeroed, then the sky's.
    Material* sky = MakeSkyMaterial(std::vector<const char*>(6, nullptr));
    SphericalHarmonicsL2 probe;
    // A leftover value in a coefficient that a white sky leaves at zero: it disappears only if the
    // probe is cleared before the sky is added.
    probe[4] = 5.0f;
    EXPECT_TRUE(ComputeSkyboxAmbientProbe(sky->GetInstanceID(), probe));
    EXPECT_NEAR(1.0f, probe[0], 1e-4f);
    EXPECT_NEAR(0.0f, probe[4], 1e-4f);
    // Without a material the call fails but still clears the probe, whose constant was 1 from the
    // call before.
    EXPECT_FALSE(ComputeSkyboxAmbientProbe(0, probe));
    EXPECT_EQ(0.0f, probe[0]);

    // A lost device gives nothing; neither does a missing texture pool.
    device.valid = false;
    // Cleared once for both failing calls below, so the last check shows that neither of them
    // added anything.
    probe.SetZero();
    EXPECT_FALSE(RenderSkyboxToAmbientProbe(sky, probe));
    device.valid = true;
    SetRenderBufferManager(nullptr);
    EXPECT_FALSE(RenderSkyboxToAmbientProbe(sky, probe));
    SetRenderBufferManager(&pool);
    EXPECT_EQ(0.0f, probe[0]);
}
