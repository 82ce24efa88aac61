// The camera calls, driven from the tests' scripts.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/ImageFilters.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/input/KeyCodes.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/RenderTexture.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The probe class, with the engine's assemblies loaded by a scripting manager (the one
// another test of this binary made, if any) and the calls these cases use registered.
ManagedClassPtr CameraProbeClass()
{
    // Without the probe assemblies the result is null, which SetUp turns into a fatal failure and
    // CallCameraProbe into the text "no probe".
    if (!EnsureBindingProbeAssemblies())
        return nullptr;
    // These registrations run again on every call, once from SetUp and once for each probe call,
    // so each of them has to bear being repeated in one process.
    RegisterCameraBindings();
    RegisterCameraFurtherBindings();
    RegisterCommandBufferBindings();
    RegisterLightBindings();
    RegisterLightFurtherBindings();
    RegisterObjectBindings();
    RegisterComponentBindings();
    RegisterGameObjectBindings();
    RegisterGLBindings();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "CameraProbe");
}

// A probe method's text, or the class of what it raised.
std::string CallCameraProbe(const char* method, ManagedObjectPtr argument = nullptr)
{
    ManagedClassPtr probe = CameraProbeClass();
    // "no probe" matches none of the expected texts, so a missing class shows up as a failed
    // comparison rather than a crash.
    if (probe == nullptr)
        return "no probe";
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, method);
    // Many cases provoke exceptions on purpose and read them from the result; keeping them out of
    // the log leaves the log counts to the engine's own messages.
    call.SetLogExceptions(false);
    // A null argument is left out rather than passed as null, so a probe method that takes a
    // parameter cannot be handed null through this helper.
    if (argument != nullptr)
        call.AddObject(argument);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // An exception wins over any returned text, and only its class name comes back. Expected
    // strings that also hold a message, such as "ArgumentException:...", were therefore put
    // together by the probe after it caught the exception itself.
    return exception != nullptr ? scripting::GetClassName(scripting::GetObjectClass(exception)) : std::string(result.c_str());
}

// A screen of 200 x 100 pixels.
class CameraBindingScreen : public ScreenManager
{
public:
    // Accepts every request and changes nothing, so the size stays 200 x 100 whatever a script
    // asks for.
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 200; }
    int32_t GetHeight() const override { return 100; }
};

// A camera manager, a screen and a null device for the calling thread, while a case runs.
class CameraBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs; both ownership flags
        // are then still false, so it removes no manager this fixture did not make.
        ASSERT_NE(nullptr, CameraProbeClass());
        SetGfxDevice(&m_Device);
        // A manager left by another test of the same process is used as it is and not destroyed.
        // The flag records who made it, so TearDown undoes just what SetUp did.
        m_OwnsManager = GetCameraManagerPtr() == nullptr;
        if (m_OwnsManager)
            CreateCameraManager();
        m_OwnsScreen = GetScreenManagerPtr() == nullptr;
        if (m_OwnsScreen)
            SetScreenManager(new CameraBindingScreen);
    }
    void TearDown() override
    {
        // Objects go first, while the managers and the device still exist, then the managers, then
        // the device. Within the list, cameras stand before the textures and other objects they
        // may refer to.
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
        if (m_OwnsManager)
            DestroyCameraManager();
        if (m_OwnsScreen)
            SetScreenManager(nullptr);
        SetGfxDevice(nullptr);
    }
    Camera* AddCamera(const char* name, float depth)
    {
        GameObject* gameObject = CreateGameObjectWithComponents(name, "Transform", nullptr);
        // Inserting at the front, where the other helpers append, makes TearDown destroy each
        // camera before the texture it draws into, whatever order the test created them in.
        m_Objects.insert(m_Objects.begin(), gameObject);
        Camera* camera = static_cast<Camera*>(AddComponent(*gameObject, &Camera::s_TypeRecord, nullptr, nullptr));
        camera->SetDepth(depth);
        return camera;
    }
    RenderTexture* AddTexture()
    {
        RenderTexture* texture = static_cast<RenderTexture*>(
            Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The 16 x 16 size matters to the depth-order mouse case, whose mouse position has to fall
        // inside this texture as well as inside the screen.
        texture->SetWidth(16);
        texture->SetHeight(16);
        m_Objects.push_back(texture);
        return texture;
    }

    // The registered device is this member, not a copy. It outlives its registration because
    // TearDown unregisters it before the fixture is destroyed.
    NullGfxDevice m_Device;
    bool m_OwnsManager = false;
    bool m_OwnsScreen = false;
    // Objects to destroy in TearDown, in that order. A test that destroys an object itself must
    // not list it here, or it would be destroyed twice.
    std::vector<Object*> m_Objects;
};
} // namespace

TEST_F(CameraBindingsTest, OnScreenCamerasComeFirstAndAShortArrayRaises)
{
    // With no camera added yet every count is 0 and the list is empty, so this line also fails if
    // another test left a camera behind.
    EXPECT_EQ("0 [] 0 False 0 True | -", CallCameraProbe("AllCameras"));
    // The off-screen camera is the shallowest, yet it is listed after the on-screen ones.
    Camera* offscreen = AddCamera("off", -5.0f);
    // Setting a target texture is what moves the camera to the off-screen list; the size check
    // below confirms it before the order is judged.
    offscreen->SetTargetTexture(AddTexture());
    // The deeper camera is added first on purpose: "first" (depth 1) must come out before "second"
    // (depth 2), so the order follows depth and not creation.
    AddCamera("second", 2.0f);
    AddCamera("first", 1.0f);
    ASSERT_EQ(1u, GetCameraManager().GetOffscreenCameras().size());
    EXPECT_EQ("3 [first second off ] 3 True 3 True | ArgumentException:Passed in array to fill with cameras is to small to hold the number "
              "of cameras. Use Camera.allCamerasCount to get the needed size.",
        CallCameraProbe("AllCameras"));
}

TEST_F(CameraBindingsTest, TheTaggedCameraIsTheMainOne)
{
    GameManagerTable& managers = GetManagerContext();
    // May be null when no tag manager was installed; null is then put back at the end, leaving the
    // table as it was found.
    Object* const previous = managers.GetManagerOrNull(kManagerTagManager);
    Object* tags = Object::Produce(&TagManager::s_TypeRecord, &TagManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    tags->Reset();
    managers.SetManager(kManagerTagManager, tags);
    EXPECT_EQ("True True True", CallCameraProbe("MainCamera"));
    // The old manager goes back before the new one is deleted, so the table never points at a
    // deleted object.
    managers.SetManager(kManagerTagManager, previous);
    DeleteObject(tags);
}

TEST_F(CameraBindingsTest, SettersAddTheirRulesAndTheCullDistancesNeedThirtyTwo)
{
    // The capture has to exist before the probe runs, since the warning counted below is logged
    // during that call.
    CapturedLog log;
    const std::string exactly = "QuarnException: Array needs to contain exactly 32 floats for layerCullDistances.";
    // The same refusal is expected twice in a row, then a NullReferenceException, and only then
    // the accepted array of 32.
    EXPECT_EQ("5 0,0,100 0,60,80 | " + exactly + " | " + exactly + " | NullReferenceException:(null) | 32 0 6200 | 3000 6000 False 2 31 False",
        CallCameraProbe("Settings"));
    EXPECT_EQ(1u, log.Count("Motion vectors require depth texture. Adding this flag to depthTexureMode")) << log.Text();
}

TEST_F(CameraBindingsTest, ConversionsRoundTripAndIndexGuardsRaise)
{
    const std::string outOfRange = "ArgumentOutOfRangeException:";
    const std::string text = CallCameraProbe("Conversions");
    // Viewport to world and back; the centre ray looks down +z; the clip plane's point
    // sits on the near plane (z/w = -1); the corners at distance 10 of a 60-degree view.
    EXPECT_EQ(0u, text.find("25,75,1000 0,0,100 | -100 | -577,-577,1000 577,577,1000 | ArgumentException ")) << text;
    // The refused eyes lie on both sides of the range: 2 is the first value above it, -1 the first
    // below, and 7 is well outside.
    EXPECT_NE(std::string::npos, text.find(outOfRange + "Stereo eye 2 is outside 0..1 " + outOfRange + "Stereo eye -1 is outside 0..1 " +
                                       outOfRange + "Stereo eye 7 is outside 0..1 2"))
        << text;
}

TEST_F(CameraBindingsTest, EventCommandBuffersHoldReferencesAndEventsOutsideTheListsRaise)
{
    // Events 25 and -1 are the nearest values outside 0..24, so an off-by-one in either bound
    // changes this text.
    EXPECT_EQ("3 2 probe buffer True 1 NullReferenceException:GetRef probe buffer 0 0 | ArgumentOutOfRangeException:Camera event 25 is "
              "outside 0..24 | ArgumentOutOfRangeException:Camera event -1 is outside 0..24 | NullReferenceException:GetRef | "
              "NullReferenceException:GetRef 0",
        CallCameraProbe("CommandBuffers"));
}

TEST_F(CameraBindingsTest, RecordedCommandsGrowTheBufferUntilCleared)
{
    // The numbers are buffer sizes in bytes after successive steps. The one from 92 to 228 adds
    // 136, the size of a single view-projection record in the matrix case below; the second 228 is
    // a step that adds nothing, and 0 is the cleared buffer.
    EXPECT_EQ("0 Unnamed command buffer | 12 36 60 92 228 228 0 | ArgumentNullException:Value cannot be null.\nParameter name: values | "
              "ArgumentException:Zero-sized array is not allowed. | NullReferenceException:GetRef ArgumentException:Zero-sized array is not "
              "allowed.",
        CallCameraProbe("BufferRecording"));
}

TEST_F(CameraBindingsTest, ArgumentChecksComeBeforeTheCameraCheck)
{
    CapturedLog log;
    // The refusals that log a message raise no exception, so they are checked by the counts below;
    // the text shows what the calls returned or raised.
    EXPECT_EQ("none none | False False none NullReferenceException: True True NullReferenceException", CallCameraProbe("ChecksBeforeSelf"));
    EXPECT_EQ(2u, log.Count("Invalid color buffer count for SetTargetBuffers")) << log.Text();
    EXPECT_EQ(2u, log.Count("Cubemap must not be null")) << log.Text();
    EXPECT_EQ(1u, log.Count("Camera to copy from must not be null")) << log.Text();
}

// Scripts with an image-rendering method filter their camera's picture: the opaque one
// after the opaque geometry, the other at the end; a disabled one leaves; a camera
// waking with mode bit 2 registers the enabled ones again.
TEST_F(CameraBindingsTest, ScriptImageFiltersFollowTheirScripts)
{
    Camera* camera = AddCamera("filtered", 0.0f);
    ASSERT_EQ("added", CallCameraProbe("AddFilterScripts", scripting::GetManagedWrapper(camera)));
    ImageFilters& filters = camera->GetRenderLoop().GetImageEffects();
    // Fatal checks, because the code below reads element 0 of each list.
    ASSERT_EQ(1u, filters.GetAfterOpaqueFilters().size());
    ASSERT_EQ(1u, filters.GetFinalFilters().size());
    // The owner is remembered now because the entry itself is removed further down; it is later
    // compared with the owner of the entry that comes back.
    Object* opaque = filters.GetAfterOpaqueFilters()[0].owner;
    MonoBehaviour* final = static_cast<MonoBehaviour*>(filters.GetFinalFilters()[0].owner);
    EXPECT_NE(opaque, final);
    final->SetEnabled(false);
    EXPECT_TRUE(filters.GetFinalFilters().empty());
    // Taken out by hand while its script stays enabled. Both lists are now empty, with one enabled
    // and one disabled script behind them, so waking can show which of the two it brings back.
    filters.RemoveImageFilter(filters.GetAfterOpaqueFilters()[0]);
    ASSERT_FALSE(camera->HasImageFilters());
    // 4 is 1 << 2, the mode bit that registers filters again. The enabled script's filter returns
    // to the after-opaque list, and the disabled one stays out of the final list.
    camera->Awake(4);
    ASSERT_EQ(1u, filters.GetAfterOpaqueFilters().size());
    EXPECT_EQ(opaque, filters.GetAfterOpaqueFilters()[0].owner);
    EXPECT_TRUE(filters.GetFinalFilters().empty());
}

// A light's setters refuse enumeration values outside their range, clamp what their
// settings bound (with a warning for the shadow strength), store the rest, and keep
// references to their event command buffers; a destroyed light refuses every call.
TEST_F(CameraBindingsTest, LightSettersRefuseClampAndStore)
{
    CapturedLog log;
    // Refusals come first, then the stored values, then the event checks. Light events run from 0
    // to 5, and 6 and -1 are the nearest values outside; the closing NullReferenceException is the
    // destroyed light.
    EXPECT_EQ("ArgumentException:Invalid value for shadows | ArgumentException:Invalid value for shadows | "
              "ArgumentException:Invalid value for renderMode | ArgumentException:Invalid value for shadowResolution | "
              "ArgumentException:Invalid value for shadowResolution | 2,3 | 100,100,0,25, | 0,0,0,2000 | 17900,1000 | "
              "400,100,-2,50,25,100,75 | 3,2,1,1,True | 3,2,1 | "
              "ArgumentOutOfRangeException:Light event 6 is outside 0..5 | "
              "ArgumentOutOfRangeException:Light event -1 is outside 0..5 | NullReferenceException:GetRef | 0 | True | NullReferenceException:",
        CallCameraProbe("LightSettings"));
    // The three warnings stand for three values outside 0..1; a value within the range must not
    // add to the count.
    EXPECT_EQ(3u, log.Count("was clamped to 0..1 range.")) << log.Text();
}

TEST_F(CameraBindingsTest, ListedLightsOfATypeOnALayer)
{
    // The fixture provides no light manager, so one is made here only if none exists, and the same
    // flag decides whether it is destroyed. The text is fetched while the manager is still alive.
    const bool ownsLights = GetLightManagerPtr() == nullptr;
    if (ownsLights)
        CreateLightManager();
    const std::string lights = CallCameraProbe("LightsOfLayer");
    if (ownsLights)
        DestroyLightManager();
    EXPECT_EQ("first,0 | first,second,0 | 0", lights);
}

// A falloff table is checked for null and for values outside 0..1 before the light
// is, and must hold 13 samples or none.
TEST_F(CameraBindingsTest, FalloffTablesHoldThirteenSamplesWithinZeroToOne)
{
    // The last two entries show the order of the checks: a bad value is reported as a range error,
    // and a NullReferenceException comes only once the table itself has passed.
    EXPECT_EQ("ArgumentException:input array is null | ArgumentException:Falloff table index 4 is outside of range 0.0 to 1.0 | "
              "ArgumentException:Falloff table index 0 is outside of range 0.0 to 1.0 | "
              "ArgumentException:Array size mismatch, table size should be 13. | "
              "ArgumentException:Array size mismatch, table size should be 13. | none | none | "
              "ArgumentException:Falloff table index 0 is outside of range 0.0 to 1.0 | NullReferenceException:",
        CallCameraProbe("FalloffTables"));
}

TEST_F(CameraBindingsTest, TheLegacyFalloffReachesEveryListedLight)
{
    const bool ownsLights = GetLightManagerPtr() == nullptr;
    if (ownsLights)
        CreateLightManager();
    // Kept out of m_Objects and destroyed by hand, because the light has to go before the light
    // manager, which may be destroyed at the end of this test and thus before TearDown.
    GameObject* gameObject = CreateGameObjectWithComponents("lit", "Transform", nullptr);
    Light* light = static_cast<Light*>(AddComponent(*gameObject, &Light::s_TypeRecord, nullptr, nullptr));
    // Shows that the new light does not already hold the legacy value; otherwise the equality
    // below would prove nothing about the call.
    EXPECT_NE(0.07932011f, light->GetLightData().giData.samples[0]);
    EXPECT_EQ("set", CallCameraProbe("AllLightsLegacy"));
    // A reference into the light, so it may only be read until the game object is destroyed below.
    const LightGIData& gi = light->GetLightData().giData;
    EXPECT_EQ(0.07932011f, gi.samples[0]);
    // Index 12 is the last of the 13 samples, so the first and the last are both checked. The
    // comparison is exact because the samples are expected to be stored, not computed.
    EXPECT_EQ(0.8868778f, gi.samples[12]);
    DestroyObjectImmediate(gameObject);
    if (ownsLights)
        DestroyLightManager();
}

// The pixel light count is the current quality level's: 0 and nothing stored without a
// quality manager; the level's count (4 on the top default level) with one.
TEST_F(CameraBindingsTest, PixelLightCountIsTheCurrentQualityLevels)
{
    GameManagerTable& managers = GetManagerContext();
    Object* const previous = managers.GetManagerOrNull(kManagerQualitySettings);
    // Clearing the slot produces the case without a manager even if an earlier test installed one.
    managers.SetManager(kManagerQualitySettings, nullptr);
    EXPECT_EQ("0,0", CallCameraProbe("PixelLights"));
    Object* quality =
        Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    quality->Reset();
    managers.SetManager(kManagerQualitySettings, quality);
    // The probe reads 4, stores 6 and reads again; the next line confirms that the 6 reached the
    // current level itself.
    EXPECT_EQ("4,6", CallCameraProbe("PixelLights"));
    EXPECT_EQ(6, static_cast<QualitySettings*>(quality)->GetCurrent().pixelLightCount);
    // Restored before the delete, so the table does not keep a pointer to the deleted settings.
    managers.SetManager(kManagerQualitySettings, previous);
    DeleteObject(quality);
}

// A view or projection matrix alone records the view-projection command with only that
// matrix flagged present (identity in the other's place).
TEST_F(CameraBindingsTest, AViewOrProjectionAloneFlagsOnlyItself)
{
    // Called directly rather than through CallCameraProbe, because the result is an object whose
    // native buffer is examined, not a text.
    ManagedMethodCall call;
    call.ConstructForMethodByName(CameraProbeClass(), "MatrixRecording");
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr wrapper = call.Invoke(&exception);
    ASSERT_EQ(nullptr, exception);
    // Points into the native object behind the wrapper. It holds only until ReleaseBuffer at the
    // end, so all reads of the stream come before that.
    const CommandBuffer* buffer = static_cast<const CommandBuffer*>(scripting::GetWrapperNativePointer(wrapper));
    ASSERT_NE(nullptr, buffer);
    // Each view-projection record has 4 bytes of kind, two matrices of 64 bytes and two flag
    // bytes, 134 in all, which takes up 136. A bare kind (4) and a kind with one integer (8)
    // follow, giving 284.
    ASSERT_EQ(136u + 136u + 4u + 8u, buffer->GetSizeInBytes());
    const uint8_t* stream = buffer->GetStream();
    struct Expected
    {
        size_t offset;
        int32_t kind;
        float projection00, view00;
        uint8_t projectionPresent, viewPresent;
    };
    // The first record is the view alone: its view begins with 2 and the projection is identity,
    // so 1. The second, at byte 136, is the reverse.
    for (const Expected& row : {Expected{0, int32_t(RenderCommandType::SetViewProjectionMatrices), 1.0f, 2.0f, 0, 1},
             Expected{136, int32_t(RenderCommandType::SetViewProjectionMatrices), 2.0f, 1.0f, 1, 0}})
    {
        int32_t kind;
        float projection00, view00;
        // Copied rather than cast, since the stream is plain bytes and reading it through another
        // type would be undefined. The projection starts at offset 4, the view at 68, and the
        // flags sit at 132 and 133.
        std::memcpy(&kind, stream + row.offset, 4);
        std::memcpy(&projection00, stream + row.offset + 4, 4);
        std::memcpy(&view00, stream + row.offset + 4 + 64, 4);
        EXPECT_EQ(row.kind, kind);
        EXPECT_EQ(row.projection00, projection00) << row.offset;
        EXPECT_EQ(row.view00, view00) << row.offset;
        EXPECT_EQ(row.projectionPresent, stream[row.offset + 4 + 128]) << row.offset;
        EXPECT_EQ(row.viewPresent, stream[row.offset + 4 + 129]) << row.offset;
    }
    int32_t tail[3];
    // 272 is 2 * 136, just past both matrix records; the three integers fill the remaining 12
    // bytes up to 284.
    std::memcpy(tail, stream + 272, sizeof(tail));
    EXPECT_EQ(int32_t(RenderCommandType::ClearRandomWriteTargets), tail[0]);
    EXPECT_EQ(int32_t(RenderCommandType::GenerateMips), tail[1]);
    EXPECT_EQ(0, tail[2]);
    EXPECT_EQ("released", CallCameraProbe("ReleaseBuffer", wrapper));
}

namespace
{
// What the sky drawing hook saw: the material, the camera and the device's view then.
struct SkyDraws
{
    // Static because the hook lambdas capture nothing and can reach only state that needs no
    // object. s_Draws and s_Views grow together, so an index names the same draw in both.
    static Material* s_Material;
    static std::vector<std::pair<Material*, Camera*>> s_Draws;
    static std::vector<Matrix4x4f> s_Views;
};
Material* SkyDraws::s_Material = nullptr;
std::vector<std::pair<Material*, Camera*>> SkyDraws::s_Draws;
std::vector<Matrix4x4f> SkyDraws::s_Views;
} // namespace

TEST_F(CameraBindingsTest, ASkyClearDrawsTheCamerasSkyInItsView)
{
    Material* material =
        static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    m_Objects.push_back(material);
    Camera* camera = AddCamera("sky", 0.0f);
    // A position away from the origin makes the camera's view differ from the identity the device
    // starts with.
    camera->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(1.0f, 2.0f, 3.0f));

    LegacyEffectHooks& hooks = GetLegacyEffectHooks();
    // A copy of the whole hook set, put back right after the probe call and before any check, so a
    // fatal failure cannot leave these lambdas installed for later tests.
    const LegacyEffectHooks saved = hooks;
    SkyDraws::s_Material = material;
    // The lists are static and outlive a test, so a repeated run would otherwise count the draws
    // of the run before.
    SkyDraws::s_Draws.clear();
    SkyDraws::s_Views.clear();
    hooks.cameraSkyboxMaterial = [](GameObject&) { return SkyDraws::s_Material; };
    hooks.drawSkybox = [](Material* drawn, Camera& onCamera) {
        SkyDraws::s_Draws.emplace_back(drawn, &onCamera);
        // The view is read at the moment of drawing; a look after the probe returns would not show
        // what was set during the draw.
        SkyDraws::s_Views.push_back(GetGfxDevice()->GetViewMatrix());
    };
    // A known starting view: if the clear did not apply the camera's own, the recorded matrix
    // would be this identity and the comparison below would fail.
    m_Device.SetViewMatrix(Matrix4x4f::identity);
    const std::string text = CallCameraProbe("ClearWithSky", scripting::GetManagedWrapper(camera));
    hooks = saved;

    EXPECT_EQ("cleared", text);
    // Fatal, because element 0 of both lists is read next.
    ASSERT_EQ(1u, SkyDraws::s_Draws.size());
    EXPECT_EQ(material, SkyDraws::s_Draws[0].first);
    EXPECT_EQ(camera, SkyDraws::s_Draws[0].second);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(camera->GetWorldToCameraMatrix()[i], SkyDraws::s_Views[0][i]) << i;
}

namespace
{
// A 3D scene whose every ray hits the given component; it keeps what it was asked.
class CameraRaycasts : public RaycastModuleInterface
{
public:
    // Reports a hit for every ray and fills in only the collider; the remaining fields of the hit
    // stay as the caller left them.
    bool Raycast(const Vector3f& origin, const Vector3f& direction, int32_t layerMask, int32_t, RaycastModuleHit& hit, float maxDistance) override
    {
        ++calls;
        askedOrigin = origin;
        askedDirection = direction;
        askedMask = layerMask;
        askedDistance = maxDistance;
        hit.collider = target;
        return true;
    }
    // Not owned; the test sets it and has to keep the component alive while rays may be cast.
    Component* target = nullptr;
    int calls = 0;
    Vector3f askedOrigin{0, 0, 0};
    Vector3f askedDirection{0, 0, 0};
    int32_t askedMask = 0;
    float askedDistance = 0.0f;
};
} // namespace

TEST_F(CameraBindingsTest, MouseEventRaysAskThe3DSceneUnderTheEventMask)
{
    Camera* camera = AddCamera("eye", 0.0f);
    camera->SetCullingMask(0xFFu);
    // 0xFF & 0x0F leaves 0x0F, yet the mask expected below is 0x0B: the bit of layer 2 (value 4)
    // is left out as well.
    camera->SetEventMask(0x0Fu);
    GameObject* target = CreateGameObjectWithComponents("target", "Transform", nullptr);
    m_Objects.push_back(target);
    CameraRaycasts raycasts;
    // The transform serves as the component that is hit, so the target needs no real collider.
    raycasts.target = target->GetTransformPtr();
    RaycastModuleInterface* previous = GetRaycastModule();
    SetRaycastModule(&raycasts);
    const std::string text = CallCameraProbe("RaycastFromCamera", scripting::GetManagedWrapper(camera));
    // The module is a local of this test, so it has to be unset before the function ends. Doing so
    // before the checks covers the early return of a failed ASSERT too.
    SetRaycastModule(previous);

    EXPECT_EQ("target null", text);
    ASSERT_EQ(1, raycasts.calls);
    EXPECT_EQ(0x0B, raycasts.askedMask);
    EXPECT_EQ(50.0f, raycasts.askedDistance);
    EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), raycasts.askedOrigin);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 1.0f), raycasts.askedDirection);
}

namespace
{
// A 3D scene whose rays hit the given component while there is one.
class MouseRaycasts : public RaycastModuleInterface
{
public:
    bool Raycast(const Vector3f&, const Vector3f&, int32_t, int32_t, RaycastModuleHit& hit, float) override
    {
        hit.collider = target;
        // A null target makes every ray miss, which is how a test takes the mouse off the object.
        return target != nullptr;
    }
    Component* target = nullptr;
};

// An input manager of its own while it lives, with the calls the mouse messages use.
class MouseInput
{
public:
    MouseInput()
    {
        RegisterInputBindings();
        RegisterMonoBehaviourBindings();
        input = static_cast<InputManager*>(
            Object::Produce(&InputManager::s_TypeRecord, &InputManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        input->Reset();
        // Read before the slot is overwritten, and possibly null; the destructor puts the same
        // value back.
        m_Previous = GetManagerContext().GetManagerOrNull(kManagerInputManager);
        GetManagerContext().SetManager(kManagerInputManager, input);
    }
    ~MouseInput()
    {
        // The old manager returns before this one is destroyed, so the table holds no dangling
        // pointer. As a local of the test, this object is gone before TearDown destroys the
        // cameras.
        GetManagerContext().SetManager(kManagerInputManager, m_Previous);
        DestroyObjectImmediate(input);
    }
    InputManager* input = nullptr;

private:
    Object* m_Previous = nullptr;
};

void CallSendMouseEvents(const char* method, bool withSkipArgument, int32_t skipRenderTextureCameras = 1)
{
    ManagedMethodCall call;
    // Goes straight to the engine's own managed class by assembly, namespace and name, not through
    // the probe class.
    call.ConstructForMethod(scripting::FindMethodByNames("QuarnEngine.CoreModule.dll", "QuarnEngine", "SendMouseEvents", method));
    call.SetLogExceptions(false);
    // SetMouseMoved is called without an argument and DoSendMouseEvents with one integer, so the
    // caller says which form applies.
    if (withSkipArgument)
        call.AddInt(skipRenderTextureCameras);
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
    EXPECT_EQ(nullptr, exception) << method;
}
} // namespace

// Frame by frame: the mouse over the target or not (or outside the camera), button 0,
// the GUI having used the mouse, and the messages the target's script receives.
TEST_F(CameraBindingsTest, MouseMessagesFollowTheObjectUnderTheMouseAndButtonZero)
{
    MouseInput mouseInput;
    InputManager* input = mouseInput.input;
    AddCamera("eye", 0.0f);
    GameObject* target = CreateGameObjectWithComponents("target", "Transform", nullptr);
    m_Objects.push_back(target);
    ASSERT_EQ("added", CallCameraProbe("AddMouseMessageScript", scripting::GetManagedWrapper(target)));
    MouseRaycasts raycasts;
    RaycastModuleInterface* previous = GetRaycastModule();
    SetRaycastModule(&raycasts);

    // kOff makes the rays miss; kOutsideCamera leaves the scene ready to hit and moves the mouse
    // off the screen instead, so only the camera's bounds can stop the message.
    enum Mouse
    {
        kOff,
        kOn,
        kOutsideCamera
    };
    struct Frame
    {
        Mouse mouse;
        bool button;
        bool usedByGUI;
        const char* messages;
    };
    // The rows run in sequence and share state, so they cannot be reordered. A press over the
    // target sends Down, holding it sends Drag even after the mouse has left, and a release sends
    // UpAsButton only if the mouse is back over the target, otherwise just Up. A press that begins
    // off the target sends nothing. A frame used by the GUI acts like a miss, and lasts for that
    // frame alone: the next row enters again.
    const Frame frames[] = {
        {kOn, false, false, "target.Enter target.Over"},
        {kOn, false, false, "target.Over"},
        {kOn, true, false, "target.Down target.Over"},
        {kOn, true, false, "target.Drag target.Over"},
        {kOn, false, false, "target.UpAsButton target.Up target.Over"},
        {kOff, false, false, "target.Exit"},
        {kOff, false, false, ""},
        {kOff, true, false, ""},
        {kOn, false, false, "target.Enter target.Over"},
        {kOn, true, false, "target.Down target.Over"},
        {kOutsideCamera, true, false, "target.Drag target.Exit"},
        {kOutsideCamera, false, false, "target.Up"},
        {kOn, false, false, "target.Enter target.Over"},
        {kOn, false, true, "target.Exit"},
        {kOn, true, false, "target.Down target.Enter target.Over"},
        {kOn, true, true, "target.Drag target.Exit"},
        {kOn, false, false, "target.UpAsButton target.Up target.Enter target.Over"},
        {kOff, false, false, "target.Exit"},
    };
    // Empties whatever the scripts have gathered so far, so the first frame sees only its own
    // messages.
    CallCameraProbe("TakeMouseMessages");
    int index = 0;
    for (const Frame& frame : frames)
    {
        // 250 lies beyond the screen's width of 200, while (100, 50) is its centre.
        input->m_MousePosition = frame.mouse == kOutsideCamera ? Vector2f(250.0f, 50.0f) : Vector2f(100.0f, 50.0f);
        raycasts.target = frame.mouse == kOff ? nullptr : target->GetTransformPtr();
        input->SetKeyState(kMouseButton0, frame.button);
        // Has to come before DoSendMouseEvents, which takes the GUI's use of the mouse into
        // account for the same frame.
        if (frame.usedByGUI)
            CallSendMouseEvents("SetMouseMoved", false);
        CallSendMouseEvents("DoSendMouseEvents", true);
        EXPECT_EQ(frame.messages, CallCameraProbe("TakeMouseMessages")) << "frame " << index;
        // Closes the input frame after the messages were taken, so a button still down in the next
        // row counts as held (Drag) and not as pressed anew (Down).
        input->InputEndFrame();
        ++index;
    }

    SetRaycastModule(previous);
}

namespace
{
// A 3D scene that hits the given component only on rays from about x = 7; it keeps the
// x of each ray's origin, to the nearest whole.
class OriginRaycasts : public RaycastModuleInterface
{
public:
    bool Raycast(const Vector3f& origin, const Vector3f&, int32_t, int32_t, RaycastModuleHit& hit, float) override
    {
        // A ray starts slightly off its camera's x, because the mouse is not at the centre of
        // every view; rounding brings it back to the camera's whole number.
        const long x = std::lround(origin.x);
        // Recorded before the hit is decided, so misses are listed too and the text shows the full
        // order of asking, for example "3 7".
        asked += (asked.empty() ? "" : " ") + std::to_string(x);
        hit.collider = target;
        return target != nullptr && x == 7;
    }
    Component* target = nullptr;
    std::string asked;
};
} // namespace

// The cameras are asked highest depth first until one's ray hits; a camera drawing into
// a render texture only when the argument does not skip them.
TEST_F(CameraBindingsTest, MouseMessagesAskTheCamerasByDepthUntilOneHits)
{
    MouseInput mouseInput;
    // (8, 8) lies inside the 200 x 100 screen and also inside the 16 x 16 texture, so the
    // off-screen camera is left out only by the argument, not by its bounds.
    mouseInput.input->m_MousePosition = Vector2f(8.0f, 8.0f);
    Camera* low = AddCamera("low", 0.0f);
    Camera* offscreen = AddCamera("offscreen", 9.0f);
    Camera* high = AddCamera("high", 5.0f);
    // The x positions serve as names: 7 is the low camera, 1 the off-screen one and 3 the high
    // one. Only the low camera's ray hits, so every camera with a greater depth must be asked
    // before it.
    low->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(7.0f, 0.0f, 0.0f));
    offscreen->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(1.0f, 0.0f, 0.0f));
    high->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(3.0f, 0.0f, 0.0f));
    offscreen->SetTargetTexture(AddTexture());
    GameObject* target = CreateGameObjectWithComponents("target", "Transform", nullptr);
    m_Objects.push_back(target);
    ASSERT_EQ("added", CallCameraProbe("AddMouseMessageScript", scripting::GetManagedWrapper(target)));
    OriginRaycasts raycasts;
    raycasts.target = target->GetTransformPtr();
    RaycastModuleInterface* previous = GetRaycastModule();
    SetRaycastModule(&raycasts);
    CallCameraProbe("TakeMouseMessages");

    struct Frame
    {
        int32_t skipRenderTextureCameras;
        const char* asked;
        const char* messages;
    };
    // Skipping texture cameras asks depth 5 and then depth 0, "3 7"; without skipping, depth 9
    // comes first, "1 3 7". The second frame brings only Over because the target was already under
    // the mouse.
    const Frame frames[] = {
        {1, "3 7", "target.Enter target.Over"},
        {0, "1 3 7", "target.Over"},
    };
    for (const Frame& frame : frames)
    {
        raycasts.asked.clear();
        CallSendMouseEvents("DoSendMouseEvents", true, frame.skipRenderTextureCameras);
        EXPECT_EQ(frame.asked, raycasts.asked) << frame.skipRenderTextureCameras;
        EXPECT_EQ(frame.messages, CallCameraProbe("TakeMouseMessages")) << frame.skipRenderTextureCameras;
    }
    // With nothing left to hit, the target gets its Exit, and the script side ends the test with
    // no object under the mouse.
    raycasts.target = nullptr;
    CallSendMouseEvents("DoSendMouseEvents", true);
    EXPECT_EQ("target.Exit", CallCameraProbe("TakeMouseMessages"));
    SetRaycastModule(previous);
}
