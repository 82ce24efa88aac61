// LOD groups and billboards, probes and global illumination, render contexts, culling
// results and render passes, sprites, atlases and sorting groups, driven from the tests'
// scripts.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Modules/director/ExposedReferenceTable.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"
#include "artifacts/generated/tests/RegistrationRecording.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/RenderPassAttachment.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/ScriptablePipeline.h"
#include "Runtime/cameras/ScriptableRenderContext.h"
#include <cstring>
#include "Runtime/cameras/LightProbeProxyVolume.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteAtlas.h"
#include "Runtime/sprites/SpriteAtlasManager.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include "Runtime/GI/Enlighten/GISystemTextures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// The slot the GI test fills with its own LightmapSettings when the process has none, and empties
// again afterwards.
constexpr int32_t kSceneGraphicsLightmapSettingsSlot = 26;

// A multiset rather than a set, because a name registered twice has to stay visible: the last
// registration test asks for a count of exactly one per name. It is filled on the first call of
// SceneGraphicsCountWithPrefix and kept for the rest of the process.
std::multiset<std::string> s_SceneGraphicsRegistered;

// How many names the core table and the modules register under the prefix.
size_t SceneGraphicsCountWithPrefix(const std::string& prefix)
{
    // The recording runs once; later calls only count. Code that walks s_SceneGraphicsRegistered
    // directly therefore has to call this function first, or it walks an empty set.
    if (s_SceneGraphicsRegistered.empty())
    {
        InstallCoreBindingRegistrations();
        for (const auto& [name, function] : RecordRegistrations(RegisterAllInternalCalls))
            s_SceneGraphicsRegistered.insert(name);
    }
    size_t count = 0;
    for (const std::string& name : s_SceneGraphicsRegistered)
        count += name.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

// The probe class, with the engine's assemblies loaded by a scripting manager (the one
// another test of this binary made, if any) and the calls these cases use registered.
ManagedClassPtr SceneGraphicsProbeClass()
{
    // Without the assemblies there is no class to look up, and null is the answer. The fixture
    // asserts on that in SetUp, and the two call helpers turn it into the text "no probe", which
    // matches no expected string.
    if (!EnsureBindingProbeAssemblies())
        return nullptr;
    // These run again on each call of this function, and each probe call comes through here, so
    // registering a name that is already registered has to stay harmless. A probe method that uses
    // a further binding family needs its registration added to this list.
    RegisterGraphicsBindings();
    RegisterCameraBindings();
    RegisterCommandBufferBindings();
    RegisterComponentBindings();
    RegisterGameObjectBindings();
    RegisterObjectBindings();
    RegisterBehaviourBindings();
    RegisterTextureBindings();
    RegisterLODGroupBindings();
    RegisterBillboardBindings();
    RegisterReflectionProbeBindings();
    RegisterLightProbeProxyVolumeBindings();
    RegisterSphericalHarmonicsBindings();
    RegisterLightProbeGroupBindings();
    RegisterGIDebugVisualisationBindings();
    RegisterDynamicGIBindings();
    RegisterScriptableRenderContextBindings();
    RegisterScriptableRenderContextFurtherBindings();
    RegisterRenderPassAttachmentBindings();
    RegisterPlayableOutputHandleFirstBindings();
    RegisterLightBindings();
    RegisterSortingGroupBindings();
    RegisterSpriteRendererBindings();
    RegisterSpriteFurtherBindings();
    RegisterSpriteAtlasBindings();
    RegisterShaderBindings();
    RegisterUnsafeUtilityBindings();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "SceneGraphicsProbe");
}

// A probe method's text, or the class and message of what it raised; the object, when
// given, is its argument.
std::string CallSceneGraphicsProbe(const char* method, Object* argument = nullptr)
{
    // Looked up on each call instead of being cached, which also makes the registrations current
    // before the script runs.
    ManagedClassPtr probe = SceneGraphicsProbeClass();
    if (probe == nullptr)
        return "no probe";
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, method);
    // The exception is handed back through the pointer given to the invoke. Logging is turned off
    // so that it does not also appear in the log, where the tests count messages exactly.
    call.SetLogExceptions(false);
    // Null means that no argument is pushed at all, not that a null is passed. The probe method
    // must then take no parameter, so a method and its call here have to agree on whether an
    // object is given.
    if (argument != nullptr)
        call.AddObject(scripting::GetManagedWrapper(argument));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    if (exception == nullptr)
        return result.c_str();
    // Builds the same "Class:message" form that appears inside the probes' own texts, so an
    // exception that escapes a script reads like one it caught. An empty message leaves the class
    // name with a bare colon, as in "NullReferenceException:".
    ManagedExceptionInfo info;
    // What was thrown is an exception object, so the pointer can be viewed as the exception type;
    // the step through void* is there because the two pointer types do not convert directly.
    scripting::GetExceptionMessageAndStackTrace(static_cast<ManagedExceptionPtr>(static_cast<void*>(exception)), info);
    return std::string(scripting::GetClassName(scripting::GetObjectClass(exception))) + ":" + info.message.c_str();
}

// A null device and the global pass context for the calling thread, while a case runs.
class SceneGraphicsBindingsTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so no case starts without its
    // probe class. The device goes in before the pass context is created, and TearDown undoes the
    // two in the opposite order.
    void SetUp() override
    {
        ASSERT_NE(nullptr, SceneGraphicsProbeClass());
        SetGfxDevice(&m_Device);
        CreateGlobalShaderPassContext();
    }
    void TearDown() override
    {
        DestroyGlobalShaderPassContext();
        // The device is a member of the fixture and dies with it, so the registry must let go of
        // it here. It is set to null and not to an earlier device.
        SetGfxDevice(nullptr);
    }

    NullGfxDevice m_Device;
};

// One suite per binding file.
class LODGroupBindings : public SceneGraphicsBindingsTest
{
};
class BillboardBindings : public SceneGraphicsBindingsTest
{
};
// The probe cases reach the environment update, which derives the ambient probe from
// the render settings again: each case runs on a settings object of its own in the
// scene slot, so that later tests of the process see the settings they would without it.
class ProbeBindings : public SceneGraphicsBindingsTest
{
protected:
    void SetUp() override
    {
        SceneGraphicsBindingsTest::SetUp();
        // May be null when no settings were installed. TearDown writes back exactly what was
        // found, null included.
        m_Previous = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
        m_Own = static_cast<RenderSettings*>(
            Object::Produce(&RenderSettings::s_TypeRecord, &RenderSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // Gives the fields their defaults before the object becomes visible in the slot, so a case
        // starts from the same settings whatever ran earlier.
        m_Own->Reset();
        GetManagerContext().SetManager(kManagerRenderSettings, m_Own);
    }
    void TearDown() override
    {
        // The slot is switched back first, so that it does not point at the settings object while
        // that object is being destroyed.
        GetManagerContext().SetManager(kManagerRenderSettings, m_Previous);
        DestroyObjectImmediate(m_Own);
        SceneGraphicsBindingsTest::TearDown();
    }

private:
    Object* m_Previous = nullptr;
    RenderSettings* m_Own = nullptr;
};
class ScriptableRenderContextBindings : public SceneGraphicsBindingsTest
{
};
class SpriteBindings : public SceneGraphicsBindingsTest
{
};
} // namespace

// Wrong levels are reported in the log and not raised, so the text and the log are checked
// together: more than 8 levels are clamped with one message, and a pair whose screen sizes do not
// fall from one level to the next is refused. Only the duration check raises an ArgumentException.
TEST_F(LODGroupBindings, ClampOrderAndRefuseLevels)
{
    // Declared before the probe runs, since the counts below have to cover the messages of this
    // one call.
    CapturedLog log;
    EXPECT_EQ("8 2 100 0 30 0 2 True True | 0 100 000 | ArgumentException:Duration must be positive. 0 200 CrossFade True False | "
              "none NullReferenceException:",
        CallSceneGraphicsProbe("LODLevels"));
    EXPECT_EQ(1u, log.Count("SetLODs: Attempting to set more then the maximum number of LODS (8) clamping")) << log.Text();
    // The refused pair of the live group and the pair handed to the dead wrapper.
    EXPECT_EQ(2u, log.Count("SetLODs: Attempting to set LOD where the screen relative size is greater then or equal to a higher detail LOD level."))
        << log.Text();
    EXPECT_EQ(1u, log.Count("SetLODs: Attempting to force a LOD outside the number available LODs")) << log.Text();
}

// A null array gives an ArgumentNullException naming the parameter, while good arrays on a missing
// asset give a NullReferenceException. The order matters to scripts: if the asset were tested
// first, a call with both faults would raise the other class.
TEST_F(BillboardBindings, CheckArraysBeforeTheAsset)
{
    EXPECT_EQ("3 16 NullReferenceException: | ArgumentNullException:Value cannot be null. Parameter name: vertices | "
              "ArgumentNullException:Value cannot be null. Parameter name: imageTexCoords | NullReferenceException:",
        CallSceneGraphicsProbe("BillboardChecks"));
}

// The two faults a script can cause here are logged and do not raise: a negative importance is
// stored as 0, and an update of a disabled probe is dropped. Each must appear exactly once.
TEST_F(ProbeBindings, ReflectionProbesStoreClampAndQueueRenders)
{
    // Passed to the script as the probes' texture. It is produced and reset by hand, so the test
    // also has to destroy it.
    auto* texture = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    CapturedLog log;
    EXPECT_EQ("16 2048 1 0 -25536 | 100 300 0 128 True True True True 100 | True False True True", CallSceneGraphicsProbe("ReflectionProbes", texture));
    EXPECT_EQ(1u, log.Count("Reflection Probe importance should be positive. The new value will be 0.")) << log.Text();
    EXPECT_EQ(1u, log.Count("Attempting to update a disabled Reflection Probe. Action will be ignored.")) << log.Text();
    DestroyObjectImmediate(texture);
}

TEST_F(ProbeBindings, DynamicGIClampsAndCoefficientsCheckTheirArrays)
{
    // The manager is process-wide, so it is put aside and written back at the end. With null in
    // its place the calls take their path without realtime GI.
    RealtimeGIManager* const previous = GetRealtimeGIManager();
    SetRealtimeGIManager(nullptr);
    LightmapSettings* made = nullptr;
    // The indirect scale needs lightmap settings to live in. They are made only when the process
    // has none, and "made" remembers whether there is something to undo.
    if (GetLightmapSettingsOrNull() == nullptr)
    {
        made = static_cast<LightmapSettings*>(
            Object::Produce(&LightmapSettings::s_TypeRecord, &LightmapSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        made->Reset();
        GetManagerContext().SetManager(kSceneGraphicsLightmapSettingsSlot, made);
    }
    CapturedLog log;
    // The scale is shown times 100: the script's 7 is clamped to 5 and reads 500, and its -1 is
    // clamped to 0. The two log counts below belong to these same two writes.
    EXPECT_EQ("500 0 250 | 200 True 0 ArgumentNullException:Value cannot be null. Parameter name: results "
              "ArgumentNullException:Value cannot be null. Parameter name: directions none "
              "ArgumentException:Length of the directions array and the results array must match. | 0 3 False",
        CallSceneGraphicsProbe("GlobalIllumination"))
        << "the debug view starts on the irradiance (type 3), not cycling";
    // The script's PlayCycleMode reached the debug view's state.
    ASSERT_TRUE(HasGIDebugVisualisation());
    EXPECT_TRUE(GetGIDebugVisualisation()->cycleMode);
    // The debug view outlives this test, and the expected text ends in False because it starts out
    // not cycling. Left on, the mode would carry over into a later call of the same probe method.
    GetGIDebugVisualisation()->SetCycleMode(false);
    EXPECT_EQ(1u, log.Count("Clamping DynamicGI.indirectScale to 0-5 range, was set to 7.000000.")) << log.Text();
    EXPECT_EQ(1u, log.Count("Clamping DynamicGI.indirectScale to 0-5 range, was set to -1.000000.")) << log.Text();
    // Without a realtime GI manager the environment calls do nothing.
    EXPECT_EQ("none | none False False", CallSceneGraphicsProbe("RealtimeGI"));
    SetRealtimeGIManager(previous);
    if (made != nullptr)
    {
        // Null is the right value to put back, as "made" is set only when the lookup found no
        // settings at the start. The slot is emptied before the object is destroyed.
        GetManagerContext().SetManager(kSceneGraphicsLightmapSettingsSlot, nullptr);
        DestroyObjectImmediate(made);
    }
}

namespace
{
// A manager with just enough behaviour for the script calls. It inherits the environment handling
// under test, offers no falloff table, and counts the requests to release the debug textures.
class SceneGraphicsGI final : public RealtimeGIManager
{
public:
    FalloffRecord* GetLightFalloffTable() override { return nullptr; }
    void ReleaseDebugTextures() override { ++released; }
    int released = 0;
};
} // namespace

TEST_F(ProbeBindings, EnvironmentDataMustFitTheFacesAndNullClearsIt)
{
    RealtimeGIManager* const previous = GetRealtimeGIManager();
    SceneGraphicsGI gi;
    // The required length follows from this: 6 faces of 2 x 2 texels with 4 values each make 6 * 4
    // * 4 = 96, the number in the expected message. Another resolution changes both the message
    // and the count checked below.
    gi.m_EnvironmentFaceResolution = 2;
    SetRealtimeGIManager(&gi);
    EXPECT_EQ("ArgumentException:Array size is wrong. It must have 96 elements. The resolution of each face is 2x2 texels. | none True True",
        CallSceneGraphicsProbe("RealtimeGI"));
    // After the script has passed null the custom environment is off, but the element count still
    // holds the 96 of the array that was accepted. The count alone therefore does not tell whether
    // a custom environment is in use.
    EXPECT_FALSE(gi.m_HasCustomEnvironment);
    EXPECT_EQ(96u, gi.m_EnvironmentDataCount);
    EXPECT_EQ(1u, gi.m_EnvironmentInvalidations);
    // The returned text is ignored, since it was checked in the test before. The call is made
    // again only because this time a manager is present to receive the release of the debug
    // textures.
    CallSceneGraphicsProbe("GlobalIllumination");
    EXPECT_EQ(1, gi.released);
    // The manager is a local object, so the global pointer has to be moved off it before the
    // function returns.
    SetRealtimeGIManager(previous);
}

namespace
{
// Notes the ambient probe rendering uses when the environment is invalidated.
class SceneGraphicsAmbientGI final : public RealtimeGIManager
{
public:
    FalloffRecord* GetLightFalloffTable() override { return nullptr; }
    void InvalidateEnvironment() override
    {
        // The base call comes first and keeps the invalidation count going, which the test also
        // reads. The probe is sampled during the call, so a refresh that came only afterwards
        // would leave the old value in seenConstant.
        RealtimeGIManager::InvalidateEnvironment();
        seenConstant = GetRenderSettings().m_FinalAmbientProbe[0];
    }
    // Starts at -1, a value that no case expects, so a manager that was never told cannot pass by
    // accident.
    float seenConstant = -1.0f;
};
} // namespace

// The environment update derives the ambient probe again from what the record holds
// now, before the GI drops its environment, with or without a GI manager. The record's
// fields are written directly, as no setter would refresh the probe for them.
TEST_F(ProbeBindings, UpdateEnvironmentRefreshesTheAmbientProbeBeforeTheGI)
{
    // The native function is picked out by name and called directly, without a script. A name that
    // is not registered makes the map's operator[] insert null, and the assertion after the lookup
    // catches that.
    std::map<std::string, const void*> calls;
    for (const auto& [name, function] : RecordRegistrations(RegisterDynamicGIBindings))
        calls[name] = function;
    auto* const updateEnvironment = reinterpret_cast<void (*)()>(const_cast<void*>(calls["QuarnEngine.DynamicGI::UpdateEnvironment"]));
    ASSERT_NE(nullptr, updateEnvironment);

    // A scene's settings object of its own in the slot for the test.
    Object* const savedSettings = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
    auto* ownSettings = static_cast<RenderSettings*>(
        Object::Produce(&RenderSettings::s_TypeRecord, &RenderSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // This replaces the object that the fixture had already put in the slot. The fixture's one is
    // written back at the end, so its TearDown finds the state it left.
    GetManagerContext().SetManager(kManagerRenderSettings, ownSettings);
    RealtimeGIManager* const previous = GetRealtimeGIManager();
    auto* skybox = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    const int32_t liveSkybox = skybox->GetInstanceID();
    // Made and destroyed at once to obtain an id that was real but no longer resolves to a
    // material. It stands for a scene whose skybox has gone missing, which differs from the id 0
    // of no skybox at all.
    auto* gone = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    const int32_t goneSkybox = gone->GetInstanceID();
    DestroyObjectImmediate(gone);
    // The sRGB curve gives ((0.5 + 0.055) / 1.055) ^ 2.4 = 0.21404.
    const float half = 0.21404f; // 0.5 in linear terms

    // One row of the table: the settings to write, whether a GI manager is registered, and the
    // first coefficient to expect in the final probe. The skybox is an instance id, with 0 for
    // none.
    struct Case
    {
        const char* name;
        int32_t mode;
        int32_t skybox;
        float skyGrey;
        float storedConstant;
        float intensity;
        bool withGI;
        float constant;
    };
    // The inputs are chosen so that a wrong source shows. With the skybox gone the stored 3.0 must
    // not be used; with a live one the sky's 0.9 must not, and the stored 1.0 times an intensity
    // of 0.5, taken as linear 0.21404, gives the expected value. In the custom row the stored 3.0
    // comes through although the intensity is 0.5.
    const Case cases[] = {
        {"flat, sky grey 0.5", 3, 0, 0.5f, 0.0f, 1.0f, true, half},
        {"tri-light, all grey 0.5", 1, 0, 0.5f, 0.0f, 1.0f, false, half},
        {"skybox gone: flat from the sky", 0, goneSkybox, 0.5f, 3.0f, 1.0f, true, half},
        {"live skybox: stored probe times intensity", 0, liveSkybox, 0.9f, 1.0f, 0.5f, true, half},
        {"custom: stored probe as it is", 4, liveSkybox, 0.9f, 3.0f, 0.5f, false, 3.0f},
    };
    for (const Case& c : cases)
    {
        RenderSettings& settings = GetWritableRenderSettings();
        settings.Reset();
        // Every row reuses the same settings object, so the last result is wiped. Without this, an
        // update that did nothing could pass on the value left by the row before it.
        settings.m_FinalAmbientProbe.SetZero();
        settings.m_AmbientMode = c.mode;
        settings.m_SkyboxMaterial = c.skybox;
        // Three equal colours give light that is the same from all directions, so even the
        // tri-light mode must produce a constant term and nothing else. The loop over the
        // remaining coefficients depends on that.
        settings.m_AmbientSkyColor = settings.m_AmbientEquatorColor = settings.m_AmbientGroundColor = ColorRGBA(c.skyGrey, c.skyGrey, c.skyGrey, 1.0f);
        settings.m_AmbientProbe.SetZero();
        settings.m_AmbientProbe[0] = c.storedConstant;
        settings.m_AmbientIntensity = c.intensity;
        // A fresh manager for each row, so its count starts at zero. It exists in rows without GI
        // too, but is not registered there and must then stay at zero.
        SceneGraphicsAmbientGI gi;
        SetRealtimeGIManager(c.withGI ? &gi : nullptr);
        updateEnvironment();
        // Done before the checks, because gi goes out of scope at the end of each pass through the
        // loop.
        SetRealtimeGIManager(previous);
        EXPECT_NEAR(c.constant, GetRenderSettings().m_FinalAmbientProbe[0], 1e-5f) << c.name;
        // The 27 values are 9 coefficients for each of 3 colour channels, which puts the constant
        // terms at 0, 9 and 18. Index 0 is checked above, and the other two are skipped as they
        // may be non-zero; the remaining 24 must be exactly zero.
        for (int i = 1; i < 27; ++i)
        {
            if (i == 9 || i == 18)
                continue;
            EXPECT_EQ(0.0f, GetRenderSettings().m_FinalAmbientProbe[i]) << c.name << " coefficient " << i;
        }
        EXPECT_EQ(c.withGI ? 1u : 0u, gi.m_EnvironmentInvalidations) << c.name;
        if (c.withGI)
        {
            EXPECT_NEAR(c.constant, gi.seenConstant, 1e-5f) << c.name << ": refreshed before the GI is told";
        }
    }
    // The slot goes back first and the objects are destroyed after it, so that no lookup can meet
    // a destroyed settings object.
    GetManagerContext().SetManager(kManagerRenderSettings, savedSettings);
    DestroyObjectImmediate(ownSettings);
    DestroyObjectImmediate(skybox);
}

TEST_F(ProbeBindings, ProxyVolumeSettersMarkARebuildOnlyForChangedValues)
{
    // The component names form an open-ended argument list, which the final nullptr closes.
    GameObject* owner = CreateGameObjectWithComponents("volume", "Transform", "LightProbeProxyVolume", nullptr);
    ASSERT_NE(nullptr, owner);
    auto* volume = owner->QueryComponent<LightProbeProxyVolume>();
    ASSERT_NE(nullptr, volume);
    // A newly made volume may already be marked, so the mark is cleared to let the next checks
    // show only what the setters do. Writing back equal values must leave it clean, and a new
    // origin must set it.
    volume->ClearDirty();
    EXPECT_EQ("2 False", CallSceneGraphicsProbe("ProxyVolumeSameValues", volume));
    EXPECT_FALSE(volume->IsDirty());
    EXPECT_EQ("100", CallSceneGraphicsProbe("ProxyVolumeNewOrigin", volume));
    EXPECT_TRUE(volume->IsDirty());
    DestroyObjectImmediate(owner);
}

namespace
{
// A probe method given the render context (and an int), the text it returns.
std::string CallWithRenderContext(const char* method, ScriptableRenderContext& context, const int* argument = nullptr)
{
    ManagedClassPtr probe = SceneGraphicsProbeClass();
    if (probe == nullptr)
        return "no probe";
    // The script receives the context as a value that consists of this one native pointer, so what
    // is passed is the address of a local that holds it. The local must stay alive until the
    // invoke has returned.
    void* holder = &context;
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, method);
    call.SetLogExceptions(false);
    call.AddValuePointer(&holder);
    if (argument != nullptr)
        call.AddInt(*argument);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // Unlike CallSceneGraphicsProbe, this keeps no class or message. An exception that escapes the
    // script turns into "raised" and fails the comparison; those that the script catches appear in
    // its own text.
    return exception != nullptr ? "raised" : result.c_str();
}

// Two lists filled side by side, one entry in each for every command buffer handed to the
// callback.
struct SceneGraphicsExecuted
{
    std::vector<size_t> sizes;
    std::vector<int32_t> queues;
};

// Called by the context during Submit, with the pointer given to SetExecuteCallback as userData.
// It notes the size and does not keep the buffer, because it gets only a reference for the
// duration of the call.
void SceneGraphicsRecordExecution(const CommandBuffer& buffer, int32_t queue, void* userData)
{
    auto* executed = static_cast<SceneGraphicsExecuted*>(userData);
    executed->sizes.push_back(buffer.GetSizeInBytes());
    executed->queues.push_back(queue);
}

// Reads a value at a byte offset into the payload of the command at index. It copies with memcpy
// because a payload is raw bytes and need not be aligned for T. T has to be trivially copyable,
// and the caller answers for the index and the offset.
template<class T>
T SceneGraphicsPayload(const ScriptableRenderContext& context, size_t index, size_t offset = 0)
{
    T value;
    std::memcpy(&value, context.GetPayload(context.GetCommands()[index]) + offset, sizeof(T));
    return value;
}
} // namespace

TEST_F(ScriptableRenderContextBindings, RecordsCopiesAndSubmitsThemInOrder)
{
    ScriptableRenderContext context;
    // A null buffer is refused; a null camera is recorded as camera 0 by each of the five
    // camera calls, and the script goes on.
    EXPECT_EQ("NullReferenceException:GetRef none none none none none | "
              "ArgumentException:A render pass takes at most 8 attachments of a kind (given 9) | 0 True True",
        CallWithRenderContext("RenderContext", context));
    const auto& commands = context.GetCommands();
    // An assertion and not an expectation, since the checks below index commands by fixed
    // positions up to 12 and would read past the end of a shorter list.
    ASSERT_EQ(13u, commands.size());
    // The positions used below follow this order: 0 is the command buffer, 1 to 5 the calls with a
    // null camera, 6 and 7 those with a real one, 8 and 9 the two draws, and 10 to 12 the render
    // pass with its sub pass.
    const int32_t types[] = {kRenderLoopExecuteCommandBuffer, kRenderLoopDrawSkybox, kRenderLoopSetupCameraPropertiesStereo,
        kRenderLoopStereoEndRender, kRenderLoopStartMultiEye, kRenderLoopStopMultiEye, kRenderLoopDrawSkybox,
        kRenderLoopSetupCameraPropertiesStereo, kRenderLoopDrawRenderers, kRenderLoopDrawRenderers, kRenderLoopBeginRenderPass,
        kRenderLoopBeginSubPass, kRenderLoopEndRenderPass};
    for (size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(types[i], commands[i].type) << i;
    // The copy kept the command recorded before the script cleared its buffer.
    EXPECT_GT(context.GetCommandBuffer(commands[0]).GetSizeInBytes(), 0u);
    for (size_t i = 1; i <= 5; ++i)
        EXPECT_EQ(0, SceneGraphicsPayload<int32_t>(context, i)) << i;
    // With a real camera the first four bytes hold an id other than 0, and both commands must name
    // the same camera.
    EXPECT_NE(0, SceneGraphicsPayload<int32_t>(context, 6));
    EXPECT_EQ(SceneGraphicsPayload<int32_t>(context, 6), SceneGraphicsPayload<int32_t>(context, 7));
    // The mapping counts, cut to the array of two: 5 copies 2, -1 copies none.
    const DrawRenderersCommand& mapped = context.GetDrawRenderers(commands[8]);
    ASSERT_EQ(2u, mapped.stateCount);
    EXPECT_EQ(9, context.GetRenderStates(mapped)[1].renderType);
    EXPECT_EQ(2000, mapped.filter.renderQueueMax);
    EXPECT_EQ(0u, context.GetDrawRenderers(commands[9]).stateCount);
    // The offsets spell out the layout of the payload: two 32-bit integers, two single bytes,
    // padding up to 16, then pointers 8 bytes apart. That holds for 64-bit pointers only, and a
    // change to the recorded structure has to be carried over here.
    EXPECT_EQ(64, SceneGraphicsPayload<int32_t>(context, 10, 0));
    EXPECT_EQ(32, SceneGraphicsPayload<int32_t>(context, 10, 4));
    EXPECT_EQ(2, SceneGraphicsPayload<uint8_t>(context, 10, 8));
    EXPECT_EQ(3, SceneGraphicsPayload<uint8_t>(context, 10, 9));
    EXPECT_NE(nullptr, SceneGraphicsPayload<void*>(context, 10, 16));
    EXPECT_NE(nullptr, SceneGraphicsPayload<void*>(context, 10, 24));
    EXPECT_EQ(nullptr, SceneGraphicsPayload<void*>(context, 10, 32));
    EXPECT_EQ(1, SceneGraphicsPayload<uint8_t>(context, 11, 0));
    EXPECT_EQ(0x82, SceneGraphicsPayload<uint8_t>(context, 11, 1));

    SceneGraphicsExecuted executed;
    // The callback has to be in place before Submit, which plays the commands and then empties the
    // list. Of the 13 commands only the recorded command buffer reaches it, with 3 as its queue.
    context.SetExecuteCallback(SceneGraphicsRecordExecution, &executed);
    context.Submit();
    ASSERT_EQ(1u, executed.sizes.size());
    EXPECT_GT(executed.sizes[0], 0u);
    EXPECT_EQ(3, executed.queues[0]);
    EXPECT_TRUE(context.GetCommands().empty());
}

TEST_F(ScriptableRenderContextBindings, SortSettingsAndRenderPassAttachmentsReadBack)
{
    EXPECT_EQ("True False True | 2 0 2 50 25 3 True NullReferenceException:", CallSceneGraphicsProbe("SortSettingsAndAttachments"));
}

TEST_F(ScriptableRenderContextBindings, CullResultsListTheLightsInViewAndCheckTheirIndexes)
{
    // The cull runs the cameras' culling jobs, as in the player.
    if (!JobQueueExists())
        CreateJobSystem();
    // The default quality levels, the current one with shadows: the spot light casts them.
    GameManagerTable& managers = GetManagerContext();
    // The quality settings are process-wide, so the earlier object is kept and put back before the
    // test's own is deleted.
    Object* const previous = managers.GetManagerOrNull(kManagerQualitySettings);
    auto* quality = static_cast<QualitySettings*>(
        Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    quality->Reset();
    managers.SetManager(kManagerQualitySettings, quality);
    ScriptableRenderContext context;
    CapturedLog log;
    // An instance id that no object is expected to have. It goes to the script as the integer
    // argument, for the case of an object that cannot be found.
    const int unloaded = 0x7FFFFF01;
    EXPECT_EQ("True 6 NullReferenceException: | 0 1 True False False 0 1 4 False | True | 2 True 0 True False False",
        CallWithRenderContext("Culling", context, &unloaded));
    managers.SetManager(kManagerQualitySettings, previous);
    DeleteObject(quality);
    // Bad input to the cull and to the light index calls is logged and refused without raising, so
    // the number of messages shows that every check was reached.
    EXPECT_EQ(1u, log.Count("Culling parameters has no valid culling planes")) << log.Text();
    EXPECT_EQ(2u, log.Count("Out of range light index")) << log.Text();
    EXPECT_EQ(1u, log.Count("FillLightIndices Compute buffer size must be big enough to hold the full light index count.")) << log.Text();
    EXPECT_EQ(1u, log.Count("The light index map needs one entry per visible light.")) << log.Text();
    // The context owns the results of the accepted culls only.
    EXPECT_EQ(2u, context.GetAdoptedCullResultsCount());
}

TEST_F(ScriptableRenderContextBindings, CullResultsGiveTheShadowCastersBoxAndADirectionalCascade)
{
    // The casters are culled by jobs, as in the player.
    if (!JobQueueExists())
        CreateJobSystem();
    // A registry of the test's own limits the cull to the renderers that the script creates, so
    // objects left by other tests cannot enlarge the box of the shadow casters.
    RendererRegistry* previous = GetRendererRegistryPtr();
    RendererRegistry registry;
    SetRendererRegistry(&registry);
    auto* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The points span x from -0.5 to 0.5, and y and z from 0 to 0.5. The expected box is worked
    // out from these numbers.
    const Vector3f positions[3] = {Vector3f(-0.5f, 0, 0), Vector3f(0.5f, 0, 0), Vector3f(0, 0.5f, 0.5f)};
    mesh->SetVertices(positions, 3);
    const uint32_t indices[3] = {0, 1, 2};
    mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    auto* material = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ScriptableRenderContext context;
    void* holder = &context;
    ManagedMethodCall call;
    // Written out because this method takes two objects after the context, more than
    // CallWithRenderContext can pass. The Add calls must follow the order of the method's
    // parameters.
    call.ConstructForMethodByName(SceneGraphicsProbeClass(), "ShadowCasterCulling");
    call.SetLogExceptions(false);
    call.AddValuePointer(&holder);
    call.AddObject(scripting::GetManagedWrapper(mesh));
    call.AddObject(scripting::GetManagedWrapper(material));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    EXPECT_EQ(nullptr, exception);
    // The triangles span (-0.5, 0, 0) to (0.5, 0.5, 0.5) about (0, 0, 5) and (2, 0, 8).
    EXPECT_STREQ("True 100 25 675 150 25 175 | True 0 True True False True | False 0", result.c_str());
    // The registry is a local object: it is cleared and taken out of the global pointer before it
    // goes away. The mesh and the material are destroyed only after that, when the registry lists
    // no renderer that uses them.
    registry.Clear();
    SetRendererRegistry(previous);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(mesh);
}

TEST_F(ScriptableRenderContextBindings, PlayableOutputUserDataValidatesTheHandleFirst)
{
    // The handle is checked before the user data is touched, so an output that was never created
    // gives this explanation and not a failure from deeper down.
    EXPECT_EQ("InvalidOperationException:This PlayableOutput is invalid. To create a valid PlayableOutput, please use the PlayableGraph.CreateOutput method.",
        CallSceneGraphicsProbe("OutputUserData"));
}

TEST_F(SpriteBindings, SpritesCheckTheirRectanglesPackingGeometryAndShapes)
{
    CapturedLog log;
    // The first rectangle misses by one texel: it starts at 33 and is 32 wide, so it ends at 65 in
    // a texture 64 wide. The shape of 2 points fails because an outline needs at least 3.
    EXPECT_EQ("True ArgumentException:Could not create sprite (33.000000, 0.000000, 32.000000, 32.000000) from a 64x32 texture. "
              "ArgumentException:PixelToUnits must be set to a positive non-zero value. | 1600 1600 100 4 6 50 False "
              "QuarnException:Sprite is not packed. 3200 | 3 3 100 600 50 20 | 1 4 4 0 IndexOutOfRangeException:Index (1) is out of bounds (0-0) "
              "ArgumentException:Physics Shape at 0 has less than 3 vertices (2). 2 4 | True True 1 True 50 False "
              "NullReferenceException: NullReferenceException:",
        CallSceneGraphicsProbe("SpriteCases"));
    EXPECT_EQ(1u, log.Count("Not allowed to override geometry on sprite ''")) << log.Text();
    EXPECT_EQ(1u, log.Count("Invalid triangle index count. The number of supplied triangle indices must be a multiple of 3.")) << log.Text();
    // This fault is both logged and raised: the same wording also stands in the expected text as
    // an IndexOutOfRangeException.
    EXPECT_EQ(1u, log.Count("Index (1) is out of bounds (0-0).")) << log.Text();
    EXPECT_EQ(1u, log.Count("Sprite Tiling might not appear correctly because the Sprite used is not generated with Full Rect.")) << log.Text();
}

TEST_F(SpriteBindings, LoadedSpritesAnswerFromTheirRenderData)
{
    // The render data refers to the alpha texture by instance id only, so the texture must live
    // until the script has read it.
    auto* alpha = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    alpha->Reset();
    auto* sprite = static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    sprite->Reset();
    // Only the stored rectangle and render data, as a loaded sprite has them.
    const Rectf rect{0, 0, 32, 16};
    sprite->SetRect(rect);
    SpriteRenderData& data = sprite->GetWritableRenderData();
    // Two flags and a small field share one integer: the value 2 is shifted up into the rotation
    // bits, and the script gets it back as a plain 2.
    data.settingsRaw = SpriteRenderData::kSettingPacked | SpriteRenderData::kSettingRectanglePacking | (2u << SpriteRenderData::kSettingRotationShift);
    data.alphaTexture = alpha->GetInstanceID();
    data.textureRect = Rectf{4, 6, 28, 10};
    data.textureRectOffset = Vector2f(2, 3);
    // A rectangle of 32 x 16 at 16 pixels per unit becomes a quad of 2 x 1 units around the
    // origin, so a corner lies at (1, -0.5) and reads as 100 and -50 in the text. The offset (2,
    // 3) set above reads as 200 and 300 in the same way.
    data.GenerateQuadMesh(rect, Vector2f(0, 0), 16);
    EXPECT_EQ("True 1 2 200 300 True 4 100 -50 6 3", CallSceneGraphicsProbe("LoadedSprite", sprite));
    DestroyObjectImmediate(sprite);
    DestroyObjectImmediate(alpha);
}

TEST_F(SpriteBindings, AtlasesHandOutClonesAsTheArrayHolds)
{
    auto* atlas = static_cast<SpriteAtlas*>(
        Object::Produce(&SpriteAtlas::s_TypeRecord, &SpriteAtlas::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    std::vector<Sprite*> sprites;
    // The name b occurs twice on purpose: an atlas may hold several sprites under one name, so a
    // name does not always pick out a single entry.
    for (const char* name : {"a", "b", "b", "c", "d"})
    {
        sprites.push_back(static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
        // The atlas is given an instance id and not a pointer, so the test keeps the sprites
        // itself and destroys them at the end.
        atlas->AddPackedSprite(sprites.back()->GetInstanceID(), EngineString(name));
    }
    EXPECT_EQ("5 2 True 2 True True True  False False", CallSceneGraphicsProbe("Atlas", atlas));
    // Asserted before use, as the next line goes through the pointer.
    ASSERT_NE(nullptr, GetSpriteAtlasManager());
    EXPECT_TRUE(GetSpriteAtlasManager()->m_AutoRequest);
    for (Sprite* sprite : sprites)
        DestroyObjectImmediate(sprite);
    DestroyObjectImmediate(atlas);
}

TEST_F(SpriteBindings, AWaitingSpriteIsBoundByTheAtlasAScriptRegistersWhenAsked)
{
    auto* atlas = static_cast<SpriteAtlas*>(
        Object::Produce(&SpriteAtlas::s_TypeRecord, &SpriteAtlas::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The tag is the only link between the two objects: the sprite below carries the same text,
    // and the manager matches them by it.
    atlas->m_Tag = EngineString("heroes");
    auto* sprite = static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    sprite->GetWritableAtlasTags().push_back(EngineString("heroes"));
    ASSERT_NE(nullptr, GetSpriteAtlasManager());
    EXPECT_EQ("", CallSceneGraphicsProbe("ListenForAtlases", atlas));
    // Waking a sprite with a tag but no atlas only queues the request. The atlas is still 0
    // afterwards, and nothing reaches the script until the manager's Update.
    sprite->Awake(0);
    EXPECT_EQ(0, sprite->GetAtlas());
    // The request goes out here: the script's listener answers by registering the atlas, and the
    // waiting sprite is bound within the same call.
    GetSpriteAtlasManager()->Update();
    EXPECT_EQ(atlas->GetInstanceID(), sprite->GetAtlas());
    // The order shows that the request comes first and the registration follows from the answer to
    // it.
    EXPECT_EQ("requested heroes registered heroes", CallSceneGraphicsProbe("AtlasLog"));
    // Nobody listens any more: the next request is not answered and stays queued.
    CapturedLog log;
    // Goes the same way as the first sprite, under a tag that no atlas has. With no listener left,
    // Update must report that once and go on.
    auto* late = static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    late->GetWritableAtlasTags().push_back(EngineString("villains"));
    late->Awake(0);
    GetSpriteAtlasManager()->Update();
    EXPECT_EQ(1u, log.Count("SpriteAtlasManager.atlasRequested wasn't listened to while villains requested.")) << log.Text();
    DestroyObjectImmediate(late);
    DestroyObjectImmediate(sprite);
    DestroyObjectImmediate(atlas);
}

TEST_F(SpriteBindings, SortingGroupsKeepTheLowSixteenBitsAndRefuseUnknownLayerIDs)
{
    // The order is stored in 16 bits, so a value such as 0x10005 would read back as 5. A refused
    // layer id is logged and leaves the layer at 0.
    CapturedLog log;
    // The test process has no tag manager: every layer reads as unknown.
    EXPECT_EQ("5 0 <unknown layer> NullReferenceException:", CallSceneGraphicsProbe("Sorting"));
    EXPECT_EQ(1u, log.Count("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list).")) << log.Text();
}

// The calls entered without the switch to a collector-safe state still copy, store and
// raise as before.
TEST_F(SceneGraphicsBindingsTest, RawCallsCopyStoreAndRaise)
{
    auto* material = static_cast<Material*>(
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    material->Reset();
    EXPECT_EQ("014 250 NullReferenceException:", CallSceneGraphicsProbe("RawCalls", material));
}

// Declared by hand so that the test can record it directly, since it is not part of the general
// registration. This is also why the table of expected counts lists the resolver's class with 0.
void RegisterExposedPropertyResolverBindings();

// The resolver's body, which no table registers, answers from a director's table of
// exposed references: found with the object's wrapper, found with null for an entry
// holding no object, and not found for a missing id.
TEST(SceneGraphicsRegistration, TheExposedPropertyResolverReadsADirectorsReferenceTable)
{
    ASSERT_NE(nullptr, SceneGraphicsProbeClass());
    const auto recorded = RecordRegistrations(RegisterExposedPropertyResolverBindings);
    // The next line takes the first entry without looking at its name, so there must be exactly
    // one.
    ASSERT_EQ(recorded.size(), 1u);
    using ResolveCall = ManagedObjectPtr (*)(void*, const int32_t*, bool*);
    // The recorder hands out untyped pointers. The signature is restated by hand, and nothing
    // checks that it matches the resolver's; a change there must be repeated here.
    const auto resolve = reinterpret_cast<ResolveCall>(const_cast<void*>(recorded[0].second));

    auto* material = static_cast<Material*>(
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    material->Reset();
    ExposedReferenceTable table;
    // The ids are added out of order, and the table below asks for one that lies between entries
    // (5) and one past the last (20), so both kinds of miss are covered.
    table.SetReferenceValue(9, material);
    table.SetReferenceValue(2, nullptr);
    table.SetReferenceValue(14, material);
    const struct
    {
        int32_t id;
        bool valid;
        bool object;
    } cases[] = {{9, true, true}, {14, true, true}, {2, true, false}, {5, false, false}, {20, false, false}};
    for (const auto& c : cases)
    {
        // Starts as the opposite of what is expected, so a resolver that forgets to write the flag
        // fails in every row.
        bool valid = !c.valid;
        const ManagedObjectPtr wrapper = resolve(&table, &c.id, &valid);
        EXPECT_EQ(valid, c.valid) << c.id;
        // Compared by identity: asking twice for the wrapper of one object must give the same
        // managed object. An entry holding no object and a missing id both give null here, and
        // only the flag tells them apart.
        EXPECT_EQ(wrapper, c.object ? scripting::GetManagedWrapper(material) : nullptr) << c.id;
    }
    DestroyObjectImmediate(material);
}

TEST(SceneGraphicsRegistration, EachFileRegistersItsNamesOnce)
{
    ASSERT_TRUE(EnsureTestRuntime());
    // Exact totals per prefix, so that a binding added and one lost both show. Whoever adds or
    // removes a binding in one of these classes has to change its number here.
    const std::map<std::string, size_t> expected = {
        {"QuarnEngine.LODGroup::", 17},
        {"QuarnEngine.BillboardAsset::", 25},
        {"QuarnEngine.BillboardRenderer::", 2},
        {"QuarnEngine.ReflectionProbe::", 50},
        {"QuarnEngine.LightProbeProxyVolume::", 23},
        {"QuarnEngine.Rendering.SphericalHarmonicsL2::", 4},
        {"QuarnEngine.LightProbeGroup::", 2},
        {"QuarnEngineInternal.GIDebugVisualisation::", 10},
        {"QuarnEngine.DynamicGI::", 10},
        {"QuarnEngine.ExposedPropertyResolver::", 0},
        {"QuarnEngine.Experimental.Rendering.ScriptableRenderContext::", 15},
        {"QuarnEngine.Experimental.Rendering.CullResults::", 10},
        {"QuarnEngine.Experimental.Rendering.VisibleLight::", 1},
        {"QuarnEngine.Experimental.Rendering.VisibleReflectionProbe::", 2},
        {"QuarnEngine.Experimental.Rendering.ShaderPassName::", 1},
        {"QuarnEngine.Experimental.Rendering.DrawRendererSettings::", 1},
        {"QuarnEngine.Experimental.Rendering.RenderPassAttachment::", 17},
        // The handle's own calls come with the playables bindings; these two are this file's.
        {"QuarnEngine.Playables.PlayableOutputHandle::INTERNAL_CALL_", 2},
        {"QuarnEngine.SpriteRenderer::", 20},
        {"QuarnEngine.Sprite::", 22},
        {"QuarnEngine.Sprites.DataUtility::", 4},
        {"QuarnEngine.U2D.SpriteAtlasManager::", 1},
        {"QuarnEngine.U2D.SpriteAtlas::", 7},
        {"QuarnEngine.Rendering.SortingGroup::", 9},
    };
    for (const auto& [prefix, count] : expected)
        EXPECT_EQ(SceneGraphicsCountWithPrefix(prefix), count) << prefix;
    // Covers every recorded name, not only those under the prefixes above. It relies on the loop
    // before it, whose first call fills the set.
    for (const std::string& name : s_SceneGraphicsRegistered)
        EXPECT_EQ(s_SceneGraphicsRegistered.count(name), 1u) << name;

    // Each of these names has its managed declaration in the core assembly.
    ASSERT_NE(nullptr, SceneGraphicsProbeClass());
    ManagedMethodCall call;
    // The declared names come from another class of the same assembly, which returns them as one
    // text with a name on each line.
    call.ConstructForMethodByName(scripting::FindClass("BindingProbe.dll", "QuarnTests", "BindingProbe"), "InternalCallNames");
    ManagedObjectPtr exception = nullptr;
    // The newline in front gives the first name the same surroundings as the others. The search
    // below can then look for whole lines, and a name that is merely the beginning of a longer one
    // does not count as declared.
    const std::string declared = std::string("\n") + call.InvokeReturningString(&exception).c_str();
    ASSERT_EQ(nullptr, exception);
    for (const std::string& name : s_SceneGraphicsRegistered)
    {
        for (const auto& entry : expected)
        {
            // Names outside the listed prefixes are left alone; only the classes covered here are
            // held to having a declaration.
            if (name.compare(0, entry.first.size(), entry.first) == 0)
            {
                EXPECT_NE(std::string::npos, declared.find("\n" + name + "\n")) << name;
            }
        }
    }
}

// The render pipeline asset: an id that resolves to nothing is no asset; a live object
// is one; getters of an asset without a script (or of kinds past the table) give null,
// and the default materials then fall back to the built-in ones.
TEST_F(ScriptableRenderContextBindings, ThePipelineAssetResolvesAndItsGettersFallBack)
{
    GameManagerTable& managers = GetManagerContext();
    Object* const previous = managers.GetManagerOrNull(kManagerGraphicsSettings);
    auto* graphics = static_cast<GraphicsSettings*>(
        Object::Produce(&GraphicsSettings::s_TypeRecord, &GraphicsSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    managers.SetManager(kManagerGraphicsSettings, graphics);
    EXPECT_FALSE(HasActiveRenderPipelineAsset()) << "no asset";
    // An id that no object is expected to have. A stored id is not enough: the asset counts as
    // active only when the id leads to an object.
    graphics->SetRenderPipelineAsset(0x7FFFFF55);
    EXPECT_FALSE(HasActiveRenderPipelineAsset()) << "an asset that cannot be loaded";
    // Any live object serves here, and a material is at hand. It has no script to ask for
    // defaults, so each getter has to come back empty.
    auto* material = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    graphics->SetRenderPipelineAsset(material->GetInstanceID());
    EXPECT_TRUE(HasActiveRenderPipelineAsset());
    // The list includes a negative kind and a large one, so the lookup has to check both ends of
    // its range.
    for (int32_t kind : {0, 4, 7, 8, -1})
        EXPECT_EQ(nullptr, GetRenderPipelineDefaultMaterial(kind)) << kind;
    EXPECT_EQ(nullptr, GetRenderPipelineDefaultShader());
    // With nothing to be had from the pipeline asset, the general default must be the very same
    // object as the built-in standard material.
    EXPECT_EQ(Material::GetDefaultStandardMaterial(), Material::GetDefaultMaterial());
    // The id is cleared and the earlier settings are put back before the material and the test's
    // own settings object are removed.
    graphics->SetRenderPipelineAsset(0);
    managers.SetManager(kManagerGraphicsSettings, previous);
    DestroyObjectImmediate(material);
    DeleteObject(graphics);
}

// The project's pipeline through the manager: made once, given each call's cameras and
// the context; and the player's render call with an asset that is no pipeline renders
// nothing, leaving the context's commands and the queued draws behind.
TEST_F(ScriptableRenderContextBindings, ThePipelineManagerRendersTheCamerasThroughTheAssetsPipeline)
{
    ScriptableRenderContext context;
    EXPECT_EQ("1 2 2 True True", CallWithRenderContext("PipelineManager", context));
    EXPECT_EQ(1u, context.GetCommands().size()) << "the last render's unsubmitted skybox";

    GameManagerTable& managers = GetManagerContext();
    Object* const previous = managers.GetManagerOrNull(kManagerGraphicsSettings);
    auto* graphics = static_cast<GraphicsSettings*>(
        Object::Produce(&GraphicsSettings::s_TypeRecord, &GraphicsSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    managers.SetManager(kManagerGraphicsSettings, graphics);
    auto* material = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    graphics->SetRenderPipelineAsset(material->GetInstanceID());
    // Confirms that the material really is taken as the active asset. Otherwise the render call
    // below could return early for lack of an asset and show nothing.
    ASSERT_EQ(material, GetActiveRenderPipelineAsset());
    dynamic_array<Camera*> cameras(kMemTempAlloc);
    // There is no result to compare: the call has to return normally with an empty camera list,
    // null for both other arguments and an asset that yields no pipeline.
    RenderWithScriptablePipeline(cameras, nullptr, nullptr);
    graphics->SetRenderPipelineAsset(0);
    managers.SetManager(kManagerGraphicsSettings, previous);
    DestroyObjectImmediate(material);
    DeleteObject(graphics);
}
