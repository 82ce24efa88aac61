// The core binding files, driven from managed code of the project's core assembly.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"
#include "artifacts/generated/tests/RegistrationRecording.h"

#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/math/Random.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/math/RectOffset.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/services/SystemLanguage.h"
#include "Runtime/services/TimeManager.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/services/PlayerPrefs.h"
#include "artifacts/generated/common/runtime/PlayerPrefsDeleteAllListeners.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/serialization/ResourceManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/Mono/ScriptingThreadAttachment.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/IMGUI/GUIModuleInterface.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "artifacts/generated/tests/TestStyleModule.h"
#include "platform/linux/input/VirtualJoystickList.h"
#include "platform/linux/input/EventPump.h"
#include "Runtime/input/KeyCodes.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/input/InputAxesReset.h"
#include "platform/linux/input/Joysticks.h"
#include "platform/linux/ProcessLauncher.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <map>
#include <thread>
#include <set>
#include <string>

namespace
{
// Filled once, on the first call of RegisteredNames, and read-only after that. A multiset keeps a
// name registered twice as two entries, so a duplicate shows as a count of 2; a plain set would
// merge the two and hide it.
std::multiset<std::string> s_Registered;

// Every name the core table and the modules register, with how often.
const std::multiset<std::string>& RegisteredNames()
{
    // An empty set stands for "not recorded yet", so the recording runs on the first call and
    // later calls return the same object by reference. Callers can therefore iterate it while
    // calling RegisteredNames again inside the loop, as the registration tests do: nothing is
    // inserted once it holds names.
    if (s_Registered.empty())
    {
        // The core table's registrations are installed before RegisterAllInternalCalls runs under
        // the recorder. RegisteredCall keeps the same order, so both look at the same set of
        // registrations.
        InstallCoreBindingRegistrations();
        for (const auto& [name, function] : RecordRegistrations(RegisterAllInternalCalls))
            s_Registered.insert(name);
    }
    return s_Registered;
}

// Scans the whole recorded set and counts the names that start with the prefix, duplicates
// included. The match is anchored at the first character, and the closing "::" in most prefixes
// matters: "QuarnEngine.Network::" does not count names of "QuarnEngine.NetworkView::", while
// "QuarnEngine.Network" would. A name shorter than the prefix compares as different and adds 0.
size_t CountWithPrefix(const std::string& prefix)
{
    size_t count = 0;
    for (const std::string& name : RegisteredNames())
        count += name.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

// The probe class of "BindingProbe.dll", loaded with the engine's assemblies by a
// scripting manager, as a game's scripts are.
ManagedClassPtr ProbeClass()
{
    // Looks the class up once and keeps the pointer for the rest of the run. A null result is not
    // remembered as a failure: the next call tries the whole sequence again. The order is fixed:
    // the runtime must be up before the test types and the probe assemblies are set up, and the
    // class can be found only after its assembly is loaded.
    static ManagedClassPtr s_Class = nullptr;
    if (s_Class == nullptr && EnsureTestRuntime())
    {
        EnsureTestTypes();
        LoadBindingProbeAssemblies();
        s_Class = scripting::FindClass("BindingProbe.dll", "QuarnTests", "BindingProbe");
    }
    return s_Class;
}

// A static method of the probe class, its string result ("exception" when it threw).
std::string CallProbe(const char* method)
{
    // A failed setup comes back as ordinary text, so a test that compares the result fails with a
    // readable mismatch instead of calling through a null class. The same holds for an exception
    // that leaves the probe method. The "System.…Exception:…" texts in the expectations are normal
    // return values, not this path.
    ManagedClassPtr klass = ProbeClass();
    if (klass == nullptr)
        return "no probe class";
    ManagedMethodCall call;
    call.ConstructForMethodByName(klass, method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // Both branches of the conditional are C strings, copied into the returned std::string before
    // result is destroyed. Since the copy goes through c_str(), the text ends at the first zero
    // byte a probe might return.
    return exception != nullptr ? "exception" : result.c_str();
}
} // namespace

TEST(CoreBindingRegistration, RegistersEveryNameOnceWithTheCountsOfEachFile)
{
    // The registration tests assert the runtime first, because a recording made without it would
    // say nothing about the bindings. With ASSERT the test stops here; an EXPECT would go on and
    // report every count below as wrong.
    ASSERT_TRUE(EnsureTestRuntime());
    // A multiset iteration visits a doubled name twice, so one duplicate is reported by two
    // failures carrying the same name. The loop also covers names whose class is not in the table
    // below.
    for (const std::string& name : RegisteredNames())
        EXPECT_EQ(RegisteredNames().count(name), 1u) << name;
    // Exact counts by class prefix. Adding or removing a binding of a listed class changes its
    // count, so the number here has to move with it. The "::" at the end keeps neighbours apart,
    // for instance Texture from Texture2D and Texture3D. A class that is not listed here is still
    // covered by the duplicate check above.
    const std::map<std::string, size_t> expected = {
        {"QuarnEngine.Object::", 19},
        {"QuarnEngine.Component::", 8},
        {"QuarnEngine.GameObject::", 32},
        {"QuarnEngine.Behaviour::", 3},
        {"QuarnEngine.MonoBehaviour::", 15},
        {"QuarnEngine.Transform::", 45},
        {"QuarnEngine.Display::", 8},
        {"QuarnEngine.Time::", 23},
        {"QuarnEngine.Random::", 13},
        {"QuarnEngine.PlayerPrefs::", 10},
        {"QuarnEngine.BootConfigData::", 3},
        {"QuarnEngine.CrashReport::", 3},
        {"QuarnEngine.PlayerConnectionInternal::", 7},
        {"QuarnEngine.SceneManagement.Scene::", 11},
        {"QuarnEngine.SceneManagement.SceneManager::", 15},
        {"QuarnEngine.AsyncOperation::", 7},
        {"QuarnEngine.Resources::", 7},
        {"QuarnEngine.Cursor::", 5},
        {"QuarnEngine.SortingLayer::", 6},
        {"QuarnEngine.TextAsset::", 3},
        {"QuarnEngine.RuntimeUndo::", 3},
        {"QuarnEngine.Network::", 58},
        {"QuarnEngine.NetworkPlayer::", 9},
        {"QuarnEngine.NetworkViewID::", 5},
        {"QuarnEngine.NetworkView::", 12},
        {"QuarnEngine.BitStream::", 11},
        {"QuarnEngine.MasterServer::", 13},
        {"QuarnEngine.NetworkMessageInfo::", 1},
        {"QuarnEngine.GUIElement::", 2},
        {"QuarnEngine.GUITexture::", 8},
        {"QuarnEngine.GUILayer::", 1},
        {"QuarnEngine.Gizmos::", 14},
        {"QuarnEngine.ProceduralMaterial::", 43},
        {"QuarnEngine.ProceduralTexture::", 6},
        {"QuarnEngine.DrivenPropertyManager::", 3},
        {"QuarnEngine.Diagnostics.PlayerConnection::", 1},
        {"QuarnEngine.Ping::", 5},
        {"QuarnEngine.AnimationCurve::", 16},
        {"QuarnEngine.Vector3::", 5},
        {"QuarnEngine.Quaternion::", 12},
        {"QuarnEngine.Matrix4x4::", 14},
        {"QuarnEngine.Bounds::", 4},
        {"QuarnEngine.Mathf::", 9},
        {"QuarnEngine.LineUtility::", 4},
        {"QuarnEngine.PropertyNameUtils::", 1},
        {"QuarnEngine.UnsafeUtility::", 7},
        {"QuarnEngine.AtomicSafetyHandle::", 10},
        {"QuarnEngine.ScriptingRuntime::", 1},
        {"QuarnEngine.Rendering.SplashScreen::", 3},
        {"QuarnEngine.Windows.CrashReporting::", 1},
        {"QuarnEngine.Rendering.GraphicsSettings::", 16},
        {"QuarnEngine.RectOffset::", 14},
        {"QuarnEngine.Camera::", 147},
        {"QuarnEngine.Light::", 56},
        {"QuarnEngine.CullingGroup::", 16},
        {"QuarnEngine.QualitySettings::", 59},
        {"QuarnEngine.Screen::", 15},
        {"QuarnEngine.GeometryUtility::", 3},
        {"QuarnEngine.LineRenderer::", 35},
        {"QuarnEngine.TrailRenderer::", 34},
        {"QuarnEngine.SkinnedMeshRenderer::", 17},
        {"QuarnEngine.BillboardRenderer::", 2},
        {"QuarnEngine.BillboardAsset::", 25},
        {"QuarnEngine.RendererExtensions::", 1},
        {"QuarnEngine.FrameTimingManager::", 5},
        {"QuarnEngine.ScalableBufferManager::", 3},
        {"QuarnEngine.GL::", 32},
        {"QuarnEngine.SystemInfo::", 55},
        {"QuarnEngine.Profiling.Profiler::", 25},
        {"QuarnEngine.Profiling.Sampler::", 4},
        {"QuarnEngine.Profiling.CustomSampler::", 4},
        {"QuarnEngine.Profiling.Recorder::", 5},
        {"QuarnEngine.MaterialPropertyBlock::", 24},
        {"QuarnEngine.LightmapSettings::", 7},
        {"QuarnEngine.LightProbes::", 7},
        {"QuarnEngine.RenderSettings::", 50},
        {"QuarnEngine.Renderer::", 51},
        {"QuarnEngine.Gradient::", 10},
        {"QuarnEngine.Rendering.CommandBuffer::", 68},
        {"QuarnEngine.Graphics::", 35},
        {"QuarnEngine.ComputeShader::", 16},
        {"QuarnEngine.ComputeBuffer::", 9},
        {"QuarnEngine.Rendering.GPUFence::", 2},
        {"QuarnEngine.Texture::", 25},
        {"QuarnEngine.Texture2D::", 24},
        {"QuarnEngine.Cubemap::", 9},
        {"QuarnEngine.Texture3D::", 8},
        {"QuarnEngine.Texture2DArray::", 8},
        {"QuarnEngine.CubemapArray::", 8},
        {"QuarnEngine.SparseTexture::", 7},
        {"QuarnEngine.RenderTexture::", 59},
        {"QuarnEngine.CustomRenderTexture::", 30},
        {"QuarnEngine.OcclusionPortal::", 2},
        {"QuarnEngine.OcclusionArea::", 4},
        {"QuarnEngine.LensFlare::", 8},
        {"QuarnEngine.Projector::", 16},
        {"QuarnEngine.Skybox::", 2},
        {"QuarnEngine.MeshFilter::", 4},
        // The grid module's.
        {"QuarnEngine.Grid::", 10},
        {"QuarnEngine.GridLayout::", 14},
        // The immediate-mode GUI module's (GUIUtility with its three container calls).
        {"QuarnEngine.Event::", 33},
        {"QuarnEngine.GUIUtility::", 30},
        {"QuarnEngine.GUIClip::", 21},
        {"QuarnEngine.ObjectGUIState::", 2},
    };
    for (const auto& [prefix, count] : expected)
        EXPECT_EQ(CountWithPrefix(prefix), count) << prefix;
    // These groups are pinned by their sum, so a call that moved from one class of a group to
    // another would not be noticed here, but a lost or added one would. For the input group it is
    // the four counts together that must give 71.
    EXPECT_EQ(CountWithPrefix("QuarnEngine.RectTransform::") + CountWithPrefix("QuarnEngine.DrivenRectTransformTracker::"), 17u);
    EXPECT_EQ(CountWithPrefix("QuarnEngine.Debug::") + CountWithPrefix("QuarnEngine.DebugLogHandler::"), 13u);
    EXPECT_EQ(CountWithPrefix("QuarnEngine.Input::") + CountWithPrefix("QuarnEngine.Gyroscope::") + CountWithPrefix("QuarnEngine.Compass::") +
            CountWithPrefix("QuarnEngine.LocationService::"),
        71u);
    EXPECT_EQ(CountWithPrefix("QuarnEngine.Hash128::") + CountWithPrefix("QuarnEngine.QuarnLogWriter::") +
            CountWithPrefix("QuarnEngine.QuarnEventQueueSystem::"),
        4u);
    // A full name instead of a prefix: it checks the spelling of this registration, which the
    // count of 10 for the PlayerPrefs class would not show.
    EXPECT_EQ(RegisteredNames().count("QuarnEngine.PlayerPrefs::TrySetSetString"), 1u);
    // Neither the other platforms' files nor the flexible layout are registered.
    EXPECT_EQ(CountWithPrefix("QuarnEngine.AndroidJNI"), 0u);
    // A count of zero is a check as well: it fails as soon as a single name with this prefix
    // enters the table. The prefix has no "::", so it covers every class whose name begins this
    // way.
    EXPECT_EQ(CountWithPrefix("QuarnEngine.CSSLayout"), 0u);
    // Nor those of a module this player lacks: speech.
    EXPECT_EQ(CountWithPrefix("QuarnEngine.Windows.Speech."), 0u);
    // The XR module's: XRSettings, XRDevice, XRStats and InputTracking (42) with the two
    // holographic settings calls it registers last; the boundary's and the test mock's
    // under their own namespaces.
    EXPECT_EQ(CountWithPrefix("QuarnEngine.XR."), 44u);
    // These two are part of the 44 above, since "QuarnEngine.XR." is also the start of their
    // names. The two counts below are not: their names begin with "QuarnEngine.Experimental." and
    // "QuarnEngine.Internal.", and the match starts at the first character.
    EXPECT_EQ(CountWithPrefix("QuarnEngine.XR.WSA.HolographicSettings::"), 2u);
    EXPECT_EQ(CountWithPrefix("QuarnEngine.Experimental.XR.Boundary::"), 5u);
    EXPECT_EQ(CountWithPrefix("QuarnEngine.Internal.VR.VRTestMock::"), 12u);
}

// Every internal-call method the core assembly declares has a registered name.
TEST(CoreBindingRegistration, EveryInternalCallOfTheCoreAssemblyResolves)
{
    ASSERT_TRUE(EnsureTestRuntime());
    const std::string declared = CallProbe("InternalCallNames");
    size_t start = 0;
    size_t checked = 0;
    // Splits the newline-separated list without needing a newline at its end. For "A\nB" the first
    // pass finds the break at 1, takes "A" and sets start to 2; the second finds none, ends at the
    // size 3, takes "B" and sets start to 4, which ends the loop.
    while (start < declared.size())
    {
        size_t end = declared.find('\n', start);
        if (end == std::string::npos)
            end = declared.size();
        const std::string name = declared.substr(start, end - start);
        start = end + 1;
        // Two newlines in a row give an empty piece. It is skipped before the counter, so blank
        // lines neither fail the lookup nor help to reach the minimum below.
        if (name.empty())
            continue;
        ++checked;
        EXPECT_EQ(RegisteredNames().count(name), 1u) << name;
    }
    // Guards against a loop that checked nothing. If the probe returned an empty string, no name
    // would be compared and the test would pass without this line.
    EXPECT_GT(checked, 250u);
}

// A string[] argument: as long as the array, nulls as empty strings, long and
// non-ASCII elements whole; earlier contents of the list do not survive.
TEST(BindingConventions, StringArrayArgumentsConvertEveryElement)
{
    ASSERT_TRUE(EnsureTestRuntime());
    // CreateArray wants the element class, and a string object's own class is the string class, so
    // a throwaway string supplies it. The cast only changes the pointer type from string to
    // object.
    ManagedClassPtr stringClass = scripting::GetObjectClass(reinterpret_cast<ManagedObjectPtr>(scripting::CreateString("first")));
    ASSERT_NE(stringClass, nullptr);
    // 300 ASCII letters followed by one character that takes two bytes in UTF-8, 302 bytes in all.
    // The length would overrun a small fixed buffer, and the last character would be lost or split
    // by a conversion that counts characters as bytes.
    const std::string longText = std::string(300, 'x') + "\xc3\xa9";
    // Three slots, of which only 0 and 2 are set below. Slot 1 keeps the null a new managed array
    // starts with and is the case that must come out as an empty string.
    ManagedArrayPtr array = scripting::CreateArray(stringClass, sizeof(ManagedStringPtr), 3);
    scripting::SetArrayStringElement(array, 0, scripting::CreateString("first"));
    scripting::SetArrayStringElement(array, 2, scripting::CreateString(longText.c_str()));

    // The list starts with five entries, more than the array has. A conversion that only overwrote
    // the front would leave "d" and "e" behind, and the size check for 3 would catch it.
    dynamic_array<EngineString> strings(kMemTempAlloc);
    for (const char* stale : {"a", "b", "c", "d", "e"})
        strings.push_back(EngineString(stale));
    binding::ConvertManagedStringArray(array, strings);
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_STREQ(strings[0].c_str(), "first");
    EXPECT_STREQ(strings[1].c_str(), "");
    EXPECT_EQ(std::string(strings[2].c_str()), longText);

    // A null array is accepted and gives an empty list. The list still holds the three converted
    // strings at this point, so this also checks that they are dropped.
    binding::ConvertManagedStringArray(nullptr, strings);
    EXPECT_EQ(strings.size(), 0u);
}

TEST(ObjectBindings, CasesFromScripts)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    EXPECT_EQ(CallProbe("InstanceIDOffset"), "8");
    // The probe's text is an exception type, a colon and the message. Here nothing follows the
    // colon, while other cases in this file expect "(null)" there. The two are different results
    // and must not be exchanged when an expectation is edited.
    EXPECT_EQ(CallProbe("DeadWrapperName"), "System.NullReferenceException:");
    EXPECT_EQ(CallProbe("CreatePrimitiveSix"), "null");
    EXPECT_EQ(CallProbe("DoesZeroExist"), "False");
}

TEST(MonoBehaviourBindings, StartCoroutineWithNullNameRaisesNull)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    EXPECT_EQ(CallProbe("StartCoroutineNull"), "System.NullReferenceException:(null)");
}

TEST(TransformBindings, CasesFromScripts)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // The two halves around the bar are two separate calls, both of which have to raise with the
    // same text.
    EXPECT_EQ(CallProbe("ChildOutOfBounds"), "QuarnEngine.QuarnException:Transform child out of bounds|QuarnEngine.QuarnException:Transform child out of bounds");
    EXPECT_EQ(CallProbe("SiblingMinusOne"), "b,c,a root0");
    EXPECT_EQ(CallProbe("MoveAndRead"), "(0.50, 0.20, 0.00) 30.0");
    {
        // The log is captured in a block of its own, opened before the probe runs, so the message
        // checked is the one this call gives. The requested capacity 0 is below the 5 transforms
        // in the hierarchy: the call warns with both numbers, and the capacity reads back as 5.
        CapturedLog log;
        EXPECT_EQ(CallProbe("CapacityBelowCount"), "5");
        EXPECT_TRUE(log.Contains("Changing desired transform hierarchy capacity (0) to the current transform count (5)")) << log.Text();
    }
}

TEST(TransformBindings, HierarchyCases)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_NE(ProbeClass(), nullptr);
    EXPECT_EQ(CallProbe("HierarchyCases"), "True a True 1 0 1");
}

TEST(ObjectBindings, DeadWrappersRaiseEmptyNullReferences)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_NE(ProbeClass(), nullptr);
    EXPECT_EQ(CallProbe("DeadWrapperCalls"), "System.NullReferenceException:|System.NullReferenceException:|System.NullReferenceException:|0");
}

TEST(GameObjectBindings, EmptyTagsLogOrRaise)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_NE(ProbeClass(), nullptr);
    // The capture has to start before the probe, because one of the two cases reports through the
    // log and returns False, while the other raises an ArgumentException with the same text. The
    // returned string shows the raise, the log the other.
    CapturedLog log;
    EXPECT_EQ(CallProbe("TagCases"), "False|System.ArgumentException:Tag: tag name is null or empty.");
    EXPECT_TRUE(log.Contains("Tag: tag name is null or empty.")) << log.Text();
}

TEST(SceneManagerBindings, SceneIndexOutOfRange)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    EXPECT_EQ(CallProbe("SceneAtMinusOne"), "System.IndexOutOfRangeException:Scene index \"-1\" is out of range.");
}

TEST(SceneManagerBindings, CreateMoveMergeAndUnload)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // One string holds the results of many calls, separated by bars. The adjacent literals are
    // joined without anything between them, so the bar at the end of a line belongs to the
    // expected text. The line break inside the third message comes from .NET, which puts the
    // parameter name of an ArgumentNullException on a second line.
    EXPECT_EQ(CallProbe("SceneCalls"),
        "True made True|System.ArgumentException:Scene with name \"made\" already exists|"
        "System.ArgumentException:The input scene name cannot be empty|"
        "System.ArgumentNullException:Value cannot be null.\nParameter name: The input scene name cannot be null|False|"
        "System.ArgumentException:DestinationScene is invalid|System.ArgumentException:Source scene is invalid|"
        "System.ArgumentException:Scene to unload is invalid|System.ArgumentException:Scene to unload is invalid|"
        "System.ArgumentException:Destination scene is not valid|System.ArgumentException:Gameobject is not a root in a scene|"
        "1 True|1 True|False False|True False True");
}

// Unloading by a name holding '/' finds the scene under the path the build lists for
// it, whatever the case the script writes; a plain name finds the scene by name.
TEST(SceneManagerBindings, UnloadByAPartialPathFindsTheScenesBuildPath)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // A private BuildSettings object stands in the manager table during the probe, so the build's
    // scene list is exactly what the loop below adds. It is created with instance id 0 and belongs
    // to this test, which deletes it at the end.
    BuildSettings* build = static_cast<BuildSettings*>(
        Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The manager table is shared by all tests of the process. The former entry, which may be
    // null, is kept here and put back before the new object is deleted, so the table does not
    // point at freed memory.
    Object* const previousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    for (const char* path : {"Assets/Levels/Sub.quarn", "Assets/Levels/Other.quarn"})
    {
        build->scenes.push_back(EngineString(path));
        // For each path in the build list a scene is also created in the scene manager with that
        // path. Both are needed: the build list turns the partial path into a full one, and the
        // scene with that full path is what gets unloaded.
        GetSceneManager().CreateScene()->SetPath(EngineString(path));
    }
    EXPECT_EQ(CallProbe("UnloadByPartialPath"), "True|System.ArgumentException:Scene to unload is invalid|True");
    GetManagerContext().SetManager(kManagerBuildSettings, previousBuild);
    DeleteObject(build);
}

// A scene operation started from a script is held by the queue and by its wrapper
// alone: the reference the scene manager hands out passes to the wrapper.
TEST(SceneManagerBindings, AnUnloadOperationIsHeldByTheQueueAndItsWrapperOnly)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // The call object is used directly instead of CallProbe because the test needs the returned
    // managed object, not a string.
    ManagedMethodCall call;
    call.ConstructForMethodByName(ProbeClass(), "UnloadAsyncOperation");
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr wrapper = call.InvokeReturningObject(&exception);
    ASSERT_EQ(nullptr, exception);
    AsyncOperation* operation = binding::NativeOrNull<AsyncOperation>(wrapper);
    ASSERT_NE(nullptr, operation);
    // One reference belongs to the preload queue and one to the managed wrapper. A third would
    // mean that the one handed out by the scene manager was never passed on, and the operation
    // would outlive both holders.
    EXPECT_EQ(2, operation->GetRefCount());
    // Finishing the queue drops its reference. The wrapper's remains, which is why the native
    // pointer can still be read on the next two lines.
    GetPreloadQueue().FinishAllQueuedOperations();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(1, operation->GetRefCount());
    // Comes last, since the probe gives up the remaining reference. The native pointer must not be
    // used after this call.
    EXPECT_EQ(CallProbe("ReleaseHeldOperation"), "released");
}

TEST(ResourcesBindings, LoadByPathAndTypeAndTheFolderForm)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ASSERT_NE(ProbeClass(), nullptr);
    ResourceManager* resources = static_cast<ResourceManager*>(Object::Produce(
        &ResourceManager::s_TypeRecord, &ResourceManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // One object serves all entries below. The entries map a path to an instance id, so the cube
    // has to stay alive until the probe has run, and is destroyed only after the manager is taken
    // out of the table.
    GameObject* cube = CreateGameObjectWithComponents("cube", "Transform", nullptr);
    resources->AddEntry("things/cube", cube->GetInstanceID());
    resources->AddEntry("things/other", cube->GetInstanceID());
    // The first two entries lie in the folder "things", this one merely begins with the same
    // letters. A folder lookup by bare prefix would count three objects instead of two.
    resources->AddEntry("thingsmore", cube->GetInstanceID());
    GetManagerContext().SetManager(kManagerResourceManager, resources);
    // The result is kept and compared after the cleanup. The manager slot is cleared first, then
    // the cube and the manager object are deleted, so nothing can reach them through the table
    // meanwhile.
    const std::string result = CallProbe("ResourceCalls");
    GetManagerContext().SetManager(kManagerResourceManager, nullptr);
    DestroyObjectImmediate(cube);
    DeleteObject(resources);
    EXPECT_EQ(result, "cube|cube|True|True|2 3 0|System.NullReferenceException:(null)|"
                      "System.ArgumentException:Input path is null.|System.NullReferenceException:(null)|True");
}

TEST(ResourcesBindings, BuiltinResourcesNeedAPath)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ASSERT_NE(ProbeClass(), nullptr);
    EXPECT_EQ(CallProbe("BuiltinResourceCalls"),
        "System.ArgumentException:Invalid path|System.ArgumentException:Invalid path|System.NullReferenceException:(null)|True");
}

namespace
{
// Counts the waits for the procedural materials' generations.
class CountingSubstances : public SubstanceSystem
{
public:
    // Overridden because the interface asks for it; the test looks at the waits alone.
    void ProcessQueue(int32_t) override {}
    void WaitUntilIdle() override { ++waits; }
    // The number of WaitUntilIdle calls since the object was made. The test compares it after the
    // object has left the global slot.
    int waits = 0;
};
} // namespace

TEST(ResourcesBindings, ALoadWaitsForTheProceduralMaterialsItQueuedHitOrNot)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ASSERT_NE(ProbeClass(), nullptr);
    ResourceManager* resources = static_cast<ResourceManager*>(Object::Produce(
        &ResourceManager::s_TypeRecord, &ResourceManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    GameObject* cube = CreateGameObjectWithComponents("cube", "Transform", nullptr);
    resources->AddEntry("things/cube", cube->GetInstanceID());
    GetManagerContext().SetManager(kManagerResourceManager, resources);
    CountingSubstances substances;
    // The counting system is a local variable, so the global pointer must be set back before the
    // function returns. It is restored right after the probe, and the count is read from the local
    // object afterwards.
    SubstanceSystem* previous = GetSubstanceSystem();
    SetSubstanceSystem(&substances);
    const std::string result = CallProbe("ResourceLoadsHitAndMiss");
    SetSubstanceSystem(previous);
    GetManagerContext().SetManager(kManagerResourceManager, nullptr);
    DestroyObjectImmediate(cube);
    DeleteObject(resources);
    EXPECT_EQ(result, "cube|True");
    // The probe makes one load that finds the cube and one that finds nothing, and each has to
    // wait once. A wait made only for a successful load would give 1 here.
    EXPECT_EQ(substances.waits, 2);
}

TEST(SmallCoreBindings, PingsStayUnansweredAndApplicationDefaults)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ASSERT_NE(ProbeClass(), nullptr);
    EXPECT_EQ(CallProbe("PingCalls"), "127.0.0.1 False -1|False|System.NullReferenceException:GetRef|System.NullReferenceException:GetRef");
    EXPECT_EQ(CallProbe("ApplicationFurther"), "0 0 [] 0 0 False False False []");
    // The capture begins after the first two probes, so that only the messages of the negative
    // priority are counted. The priority then reads 0, and the complaint appears exactly once.
    CapturedLog log;
    EXPECT_EQ(CallProbe("NegativePriority"), "0");
    EXPECT_EQ(log.Count("Priority can't be set to negative value"), 1u) << log.Text();
}

TEST(SmallCoreBindings, TextAssetsAndSortingLayers)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ASSERT_NE(ProbeClass(), nullptr);
    EXPECT_EQ(CallProbe("SmallCoreCalls"), "0 0 True False 0 0");
    // The text ends at the first zero byte; the bytes are all of them.
    TextAsset* asset = static_cast<TextAsset*>(
        Object::Produce(&TextAsset::s_TypeRecord, &TextAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // A freshly produced object is reset and awakened before it is given text or a managed
    // wrapper, as the engine does for loaded objects.
    ResetAndAwake(*asset);
    // The escape \0 ends before the letter c, which is not an octal digit, so the literal is a, b,
    // zero, c, d and the terminator. sizeof gives 6, minus one leaves 5 bytes.
    static const char kData[] = "ab\0cd";
    // The length is passed explicitly. Built from the pointer alone, the string would stop at the
    // embedded zero and the last two bytes would never reach the asset.
    asset->SetScriptText(EngineString(kData, sizeof(kData) - 1));
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(asset);
    ASSERT_NE(wrapper, nullptr);
    ManagedMethodCall call;
    call.ConstructForMethodByName(ProbeClass(), "TextAssetContents");
    call.AddObject(wrapper);
    ManagedObjectPtr exception = nullptr;
    // "ab" is the text up to the zero byte and 5 the number of bytes, so the two properties
    // disagree on purpose.
    EXPECT_EQ(std::string(call.InvokeReturningString(&exception).c_str()), "ab|5");
    DestroyObjectImmediate(asset);
}

TEST(ApplicationBindings, LogCallbackForwardsWhileDefined)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ASSERT_NE(ProbeClass(), nullptr);
    // The native listener list is counted before and after, and the checks use the difference from
    // the starting count. Listeners added by others before this test therefore do not matter.
    CallbackRegistry::LogMessageCallbacks& listeners = GetGlobalCallbacks().logMessage;
    const uint32_t before = listeners.GetCount();
    // Each message arrives as its text, a colon and its log type. Adding the managed callback must
    // register exactly one native listener, and removing it must take that one away again; the
    // probe for the removal returns an empty string because nothing is forwarded any more.
    EXPECT_EQ(CallProbe("LogCallbackAdd"), "to the callback:Log;warned:Warning;");
    EXPECT_EQ(listeners.GetCount(), before + 1);
    EXPECT_EQ(CallProbe("LogCallbackRemove"), "");
    EXPECT_EQ(listeners.GetCount(), before);
}

TEST(ApplicationBindings, BuildIdentityAuthorizationAndStreamedLevels)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // No build settings: the zero identifier, no build scenes; an unknown crash mode does nothing.
    EXPECT_EQ(CallProbe("ApplicationRest"), "32 True True 0 True 1 0 False");
}

// The platform's language, numbered alike on both sides.
TEST(ApplicationBindings, SystemLanguageIsThePlatformsOwn)
{
    ASSERT_TRUE(EnsureTestRuntime());
    // The probe returns the managed enum value as a number. Comparing numbers instead of names
    // shows a shift between the native and the managed numbering.
    EXPECT_EQ(CallProbe("SystemLanguageOfApplication"), std::to_string(int(GetSystemLanguage())));
}

namespace
{
// A transcript of the listener calls, appended by RecordDeleteAll and cleared by the test before
// it runs the probe.
std::string s_DeleteAllCalls;
void RecordDeleteAll(int32_t phase)
{
    // Writes the phase and whether the key "kept" exists at that moment. "0:1 " is the call before
    // the deletion with the key still there, "1:0 " the call after it with the key gone, so the
    // order and the state are checked by one string.
    s_DeleteAllCalls += FormatString("%d:%d ", phase, PlayerPrefs::HasKey("kept") ? 1 : 0).c_str();
}
} // namespace

TEST(PlayerPrefsBindings, DeleteAllCallsItsListenersBeforeAndAfter)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    ASSERT_NE(ProbeClass(), nullptr);
    // The preferences are written under a fresh home folder.
    char home[] = "/tmp/quarn-prefs-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the template is a writable array
    // and not a pointer to a literal. From here on, home holds the name of an existing, empty
    // folder.
    ASSERT_NE(mkdtemp(home), nullptr);
    const char* oldHome = getenv("HOME");
    // Copied before setenv, because the pointer returned by getenv may become invalid once the
    // variable is changed.
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    setenv("HOME", home, 1);
    // The listener is a plain function, so the same pointer serves to unregister it after the
    // probe. Left in the list, it would go on appending to the transcript whenever another test
    // deletes the preferences.
    GetPlayerPrefsDeleteAllListeners().Register(RecordDeleteAll);
    s_DeleteAllCalls.clear();
    EXPECT_EQ(CallProbe("DeleteAllPrefs"), "False");
    GetPlayerPrefsDeleteAllListeners().Unregister(RecordDeleteAll);
    // HOME is set back before the temporary folder is removed, so that no later access to the
    // preferences resolves to a folder that is gone.
    setenv("HOME", savedHome.c_str(), 1);
    std::filesystem::remove_all(home);
    EXPECT_EQ(s_DeleteAllCalls, "0:1 1:0 ");
}

TEST(ColorUtilityBindings, ParsedAndUnparsableColoursAndSceneUtilityWithoutBuildScenes)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // The first colour parses, the second does not and comes out as opaque white. Without build
    // scenes, the path lookup gives an empty string, shown between the brackets, and the index
    // lookup gives -1.
    EXPECT_EQ(CallProbe("ColorAndSceneUtility"), "True 16,32,48,255 False 255,255,255,255 [] -1");
}

// A build scene is found by its path, by its name or by a partial path, ignoring ASCII
// case, as every other build-scene lookup finds it.
TEST(SceneUtilityBindings, BuildIndexByScenePathFindsPathsAndNamesIgnoringCase)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    BuildSettings* build = static_cast<BuildSettings*>(
        Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The same exchange of the manager entry as in the unload test: keep the old one, install the
    // local one, restore, then delete.
    Object* const previousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
    GetManagerContext().SetManager(kManagerBuildSettings, build);
    build->scenes.push_back(EngineString("Assets/Levels/Cave.quarn"));
    build->scenes.push_back(EngineString("Assets/Levels/Other.quarn"));
    // Seven lookups against a list of two scenes. Four spellings lead to the first scene, index 0,
    // one to the second, index 1, and two match nothing and give -1.
    EXPECT_EQ(CallProbe("BuildIndicesByPathOrName"), "0 0 0 0 1 -1 -1");
    GetManagerContext().SetManager(kManagerBuildSettings, previousBuild);
    DeleteObject(build);
}

TEST(AsyncOperationBindings, ReleasedOperationRaisesGetRef)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    EXPECT_EQ(CallProbe("ReleasedOperation"), "System.NullReferenceException:GetRef");
}

TEST(RandomBindings, SeedingAndDraws)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // The four state words follow from the seed by next = 1812433253 * previous + 1, modulo 2^32.
    // Seed 0 gives 0, then 1, then 1812433254, and the next product wraps around to 1900727103.
    // The exact numbers matter, because every later draw depends on them.
    EXPECT_EQ(CallProbe("StateAfterInitZero"), "0,1,1812433254,1900727103");
    EXPECT_EQ(CallProbe("RangeIntEqual"), "5 True");
}

// The function registered under the name, or null.
static void* RegisteredCall(const std::string& name)
{
    // Records the registrations anew on each call, since the cached set keeps names and no
    // addresses. The caller casts the result to the signature it expects; nothing checks that
    // cast, so it has to match the registered function exactly. The callers assert that the
    // pointer is not null before they use it.
    InstallCoreBindingRegistrations();
    for (const auto& [registered, function] : RecordRegistrations(RegisterAllInternalCalls))
        if (registered == name)
            return const_cast<void*>(function);
    return nullptr;
}

// Inside a fixed step the scripts see the fixed clock: its unscaled time trails the
// frame's by the fixed steps still to come.
TEST(TimeBindings, UnscaledTimesAreTheActiveClocks)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // The native functions are called directly, with no managed code between. This allows a read
    // in the middle of a fixed step, which the test itself drives through the time manager.
    const auto unscaledTime = reinterpret_cast<float (*)()>(RegisteredCall("QuarnEngine.Time::get_unscaledTime"));
    const auto unscaledDeltaTime = reinterpret_cast<float (*)()>(RegisteredCall("QuarnEngine.Time::get_unscaledDeltaTime"));
    ASSERT_TRUE(unscaledTime != nullptr && unscaledDeltaTime != nullptr);
    TimeManager* time = static_cast<TimeManager*>(
        Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    time->Reset();
    time->Awake(0);
    // The registered functions take no argument and find their clock through the manager table, so
    // the local manager has to be installed before the first read.
    GetManagerContext().SetManager(kManagerTimeManager, time);
    time->ResetTime(true);
    time->Update(); // the skipped advance
    time->Update(); // the nominal step: the frame time is 0.02
    ASSERT_TRUE(time->StepFixedTime()); // the first fixed step, at fixed time 0

    const TimeRecord& fixed = time->GetFixedClock();
    // Makes sure that the two clocks really differ at this moment. If they were equal, the
    // comparisons below would hold whichever clock the bindings read.
    EXPECT_NE(fixed.m_UnscaledTime, time->GetFrameClock().m_UnscaledTime);
    // The record's value is converted to float before the comparison, as the binding returns a
    // float.
    EXPECT_EQ(unscaledTime(), float(fixed.m_UnscaledTime));
    EXPECT_EQ(unscaledDeltaTime(), fixed.m_UnscaledDeltaTime);

    // The step at fixed time 0.02 is due as well; after it the frame clock is back.
    while (time->StepFixedTime())
    {
    }
    // The loop above ends when StepFixedTime returns false, that is when no step is due any more.
    // From then on the binding must read the frame clock again, without any call that switches it
    // explicitly.
    EXPECT_EQ(unscaledTime(), float(time->GetFrameClock().m_UnscaledTime));

    // The slot is emptied before the object is deleted; the two pointers fetched above look the
    // manager up again at each call and would otherwise find a dangling entry.
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DeleteObject(time);
}

TEST(TimeBindings, TimeScaleOutOfRangeIsLoggedAndKept)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    TimeManager* time = static_cast<TimeManager*>(
        Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    time->Reset();
    GetManagerContext().SetManager(kManagerTimeManager, time);
    CapturedLog log;
    // 100 is the upper end of the range and is accepted. The value out of range is refused, so the
    // second read still gives 100, and the refusal is logged once.
    EXPECT_EQ(CallProbe("TimeScales"), "100 100");
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DeleteObject(time);
    EXPECT_EQ(log.Count("Time.timeScale is out of range. Needs to be between 0 and 100."), 1u) << log.Text();
}

TEST(InputBindings, InvalidKeysRaise)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // An invalid number is reported by its kind, key code or mouse button, while an unknown name
    // is repeated in the message. The first result is a plain False: that call does not raise.
    EXPECT_EQ(CallProbe("InvalidKeys"),
        "False|System.ArgumentException:Invalid KeyCode enum.|System.ArgumentException:Invalid KeyCode enum.|"
        "System.ArgumentException:Invalid mouse button index.|System.ArgumentException:Input Key named: nokey is unknown");
}

TEST(InputBindings, AnUnknownKeyNameIsReportedWhole)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    EXPECT_EQ(CallProbe("LongUnknownKeyName"), "True 656");
}

// Counts the calls that reach the installed reset function. The test sets it to zero itself, so
// the order of tests does not matter.
static int s_InputLayerResets = 0;
static void CountInputLayerReset()
{
    ++s_InputLayerResets;
}

// The script call resets through the input layer (which decides whether the manager's
// axes are reset too); without an input layer it resets the manager itself.
TEST(InputBindings, ResetInputAxesGoesThroughTheInputLayer)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    const auto resetAxes = reinterpret_cast<void (*)()>(RegisteredCall("QuarnEngine.Input::ResetInputAxes"));
    ASSERT_NE(resetAxes, nullptr);
    InputManager* input = static_cast<InputManager*>(
        Object::Produce(&InputManager::s_TypeRecord, &InputManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    GetManagerContext().SetManager(kManagerInputManager, input);
    // The held space key is the trace by which the test sees whether the manager was reset: a
    // reset releases it, otherwise it stays down.
    input->SetKeyState(KeyNameToKeyCode("space"), true);

    s_InputLayerResets = 0;
    SetResetInputAxesFunction(CountInputLayerReset);
    // With a function installed, the call goes to it and leaves the manager alone: the counter
    // rises to 1 and the key is still held.
    resetAxes();
    EXPECT_EQ(s_InputLayerResets, 1);
    EXPECT_TRUE(input->GetKey(KeyNameToKeyCode("space")));

    // With no function installed, the same call falls back to the manager. The counter stays at 1,
    // and the key is released. The null also leaves no pointer to the counting function behind for
    // later tests.
    SetResetInputAxesFunction(nullptr);
    resetAxes();
    EXPECT_EQ(s_InputLayerResets, 1);
    EXPECT_FALSE(input->GetKey(KeyNameToKeyCode("space")));

    GetManagerContext().SetManager(kManagerInputManager, nullptr);
    DeleteObject(input);
}

// SDL's own virtual devices, opened by the event pump: a game controller and a plain
// joystick in joystick-number order, then the virtual joysticks of other input layers
// (a disconnected one as an empty name).
TEST(InputBindings, JoystickNamesAreTheOpenDevicesThenTheVirtualOnes)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // SDL counts the initialisations of a subsystem, so this call and the SDL_QuitSubSystem at the
    // end form a pair and leave any other use of the joysticks as it was.
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    // The state before any device is attached: no names, so the text starts with the space before
    // the two flags.
    EXPECT_EQ(CallProbe("JoystickNames"), " False False");

    CapturedLog log;
    // A virtual device with 6 axes, 15 buttons and no hat, announced as a game controller. The
    // return value is a device index, or negative on failure. The events are pumped before the
    // next device is attached, so this one is opened first and comes first in the list.
    const int controller = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    PumpPlatformEvents();
    // Two axes and four buttons with an unknown type: SDL treats it as a plain joystick. The
    // second pump opens it behind the controller.
    const int joystick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
    PumpPlatformEvents();
    ASSERT_GE(controller, 0) << SDL_GetError();
    ASSERT_GE(joystick, 0) << SDL_GetError();
    GetOrAddVirtualJoystick("Tracked Left Hand");
    GetOrAddVirtualJoystick("Tracked Right Hand");
    // Disconnecting keeps the entry in its place. In the expected text it is the empty name
    // between the two bars, with the right hand still in fourth position; dropping it would
    // renumber the devices behind it.
    SetVirtualJoystickConnected("Tracked Left Hand", false);
    EXPECT_EQ(CallProbe("JoystickNames"), "Virtual Controller|Virtual Joystick||Tracked Right Hand True False");

    // The devices are closed before they are detached. Detaching starts with the one attached
    // last, because SDL's device indices close up when a device goes: removing the controller
    // first would change the index of the other.
    CloseAllJoysticks();
    SDL_JoystickDetachVirtual(joystick);
    SDL_JoystickDetachVirtual(controller);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

TEST(DebugBindings, StringsOfAnyLengthAndInvalidOnes)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    CapturedLog log;
    CallProbe("LogLongAndInvalid");
    // 257 letters and a two-byte character, 259 bytes of UTF-8. The text has to appear unbroken in
    // the log, so neither the conversion nor the logging may cut it at a fixed size.
    EXPECT_TRUE(log.Contains(std::string(257, 'x') + "\xc3\xa9")) << log.Text();
    EXPECT_TRUE(log.Contains("Error: UTF-16 to UTF-8 conversion failed because the input string is invalid")) << log.Text();
}

static pid_t RefusedFork()
{
    // Behaves like a fork that fails for lack of resources: -1 with errno set. The launching code
    // sees an ordinary failure and starts nothing.
    errno = EAGAIN;
    return -1;
}

// The URL is marshalled like every other string argument: an invalid one is logged. The
// fork is refused, so no opener runs.
TEST(ApplicationBindings, AnInvalidURLIsLoggedAsAFailedConversion)
{
    ASSERT_TRUE(EnsureTestRuntime());
    EnsureTestTypes();
    // Installed before the probe and taken out right after it, so that the replacement covers this
    // one call and nothing that follows.
    SetProcessForkFunction(RefusedFork);
    CapturedLog log;
    CallProbe("OpenInvalidURL");
    SetProcessForkFunction(nullptr);
    // Exactly one message: the URL may be converted once, and a second conversion on the way to
    // the launcher would be logged again.
    EXPECT_EQ(log.Count("Error: UTF-16 to UTF-8 conversion failed because the input string is invalid"), 1u) << log.Text();
}

namespace
{
// A GUI module that records what reaches it: the number of clear requests and the last visibility
// set. It offers no style class, so it suits tests that do not touch style fields.
class ConsoleGUIModule : public GUIModuleInterface
{
public:
    ManagedClassPtr GetGUIStyleClass() override { return nullptr; }
    void ClearDeveloperConsole() override { ++clears; }
    void SetDeveloperConsoleVisible(bool visible) override { consoleVisible = visible; }
    bool GetDeveloperConsoleVisible() override { return consoleVisible; }
    int clears = 0;
    bool consoleVisible = false;
};
} // namespace

// The developer console is the GUI module's: the script calls reach it, and without the
// module they do nothing and read false.
TEST(DebugBindings, DeveloperConsoleCallsGoToTheGUIModule)
{
    // The registered functions are called directly. A managed call is not needed, because the
    // question is merely where the native side sends them.
    const auto clear = reinterpret_cast<void (*)()>(RegisteredCall("QuarnEngine.Debug::ClearDeveloperConsole"));
    const auto visible = reinterpret_cast<bool (*)()>(RegisteredCall("QuarnEngine.Debug::get_developerConsoleVisible"));
    const auto setVisible = reinterpret_cast<void (*)(bool)>(RegisteredCall("QuarnEngine.Debug::set_developerConsoleVisible"));
    ASSERT_TRUE(clear != nullptr && visible != nullptr && setVisible != nullptr);

    // The module in use is kept and the slot emptied, so the first three calls meet the case
    // without a module. setVisible(true) followed by a read of false shows that the request is not
    // stored elsewhere.
    GUIModuleInterface* const previous = GetGUIModule();
    SetGUIModule(nullptr);
    clear();
    setVisible(true);
    EXPECT_FALSE(visible());

    ConsoleGUIModule module;
    SetGUIModule(&module);
    clear();
    setVisible(true);
    // The visibility is read twice, through the registered getter and from the module's own field.
    // Reading both shows that setter and getter work on the module and not on a copy. The values
    // go into locals, since the module is taken out of the slot before the checks.
    const bool shown = visible();
    const bool shownInModule = module.consoleVisible;
    setVisible(false);
    const bool hiddenInModule = !module.consoleVisible;
    // The module is a local object and must leave the global slot before the function ends.
    SetGUIModule(previous);
    EXPECT_EQ(module.clears, 1);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(shownInModule);
    EXPECT_TRUE(hiddenInModule);
}

namespace
{
// Streams the serialized fields of the instance into a byte vector, with flags 0 and in the
// machine's own byte order. The writer is attached to the cache before the transfer, and
// FinishWriting comes before the copy, because until then the cache need not have handed over its
// last bytes. Most callers pass no script cache; the ones that examine cached command lists pass
// theirs.
std::vector<uint8_t> WriteFields(ManagedObjectPtr instance, ManagedClassPtr klass, MonoScriptCache* scriptCache = nullptr)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(&cache);
    TransferScriptFields(transfer, instance, klass, scriptCache);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Calls the object's own Describe method. It lets the tests check values on the managed side,
// after a read, without knowing where the fields lie in memory.
std::string Describe(ManagedObjectPtr instance)
{
    ManagedMethodCall call;
    call.ConstructForInstanceMethodByName(instance, "Describe");
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningString(&exception).c_str();
}
} // namespace

TEST(ScriptFields, StreamedBytesOfTheStoredFieldsAndTheirReadBack)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_NE(ProbeClass(), nullptr);
    ManagedClassPtr klass = scripting::FindClass("BindingProbe.dll", "QuarnTests", "StoredFields");
    ASSERT_NE(klass, nullptr);
    ManagedObjectPtr exception = nullptr;
    // The constructor gives the fields their starting values; the expected bytes below are these
    // values.
    ManagedObjectPtr written = scripting::CreateObjectAndConstruct(klass, &exception);
    ASSERT_NE(written, nullptr);
    const std::vector<uint8_t> bytes = WriteFields(written, klass);
    // A Boolean then an Int32: 1, three zero bytes, 4; then the Vector3 and the float.
    const float step[3] = {0.5f, 0.25f, 0.0f};
    const float hidden = 2.0f;
    // 24 bytes in all: the Boolean with its three bytes of padding and the integer 4 make 8, the
    // vector adds 12 and the float 4. Without the padding the integer would start at offset 1.
    std::vector<uint8_t> expected = {1, 0, 0, 0, 4, 0, 0, 0};
    expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(step), reinterpret_cast<const uint8_t*>(step) + 12);
    expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&hidden), reinterpret_cast<const uint8_t*>(&hidden) + 4);
    EXPECT_EQ(bytes, expected);

    // The same layout with every value changed, the Boolean to false. The read object starts from
    // the constructor's values, so a field that was skipped would show its old value in the
    // description.
    std::vector<uint8_t> changed = {0, 0, 0, 0, 7, 0, 0, 0};
    const float other[4] = {1.5f, -2.0f, 0.0f, 8.0f};
    changed.insert(changed.end(), reinterpret_cast<const uint8_t*>(other), reinterpret_cast<const uint8_t*>(other) + 16);
    ManagedObjectPtr read = scripting::CreateObjectAndConstruct(klass, &exception);
    dynamic_array<uint8_t> stream;
    stream.assign(changed.data(), changed.data() + changed.size());
    ByteArrayCacheReader cache(stream);
    DirectReadTransfer transfer(0, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, stream.size());
    TransferManagedFields(transfer, read, klass, nullptr);
    // End returns the position reached. Equality with the size means that the read consumed all 24
    // bytes, padding included, and no more.
    EXPECT_EQ(transfer.GetCachedReader().End(), changed.size());
    // The two vector components are printed as ten times their value, 1.5 as 15 and -2 as -20. The
    // 99 is in none of the stored bytes: it belongs to a member outside the stream and must come
    // through the read untouched.
    EXPECT_EQ(Describe(read), "False 7 15,-20 8 99");
}

namespace
{
// The four bytes as they lie in memory, for building expected streams around instance ids, which
// are known at run time only.
std::vector<uint8_t> Int32Bytes(int32_t value)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    return std::vector<uint8_t>(bytes, bytes + 4);
}

// The counterpart of WriteFields for data in the machine's own byte order. It enters at
// TransferManagedFields, whereas ReadFieldsWith goes through TransferScriptFields and can also
// swap and pass flags.
void ReadFields(const std::vector<uint8_t>& bytes, ManagedObjectPtr instance, ManagedClassPtr klass)
{
    dynamic_array<uint8_t> stream;
    stream.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(stream);
    DirectReadTransfer transfer(0, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, stream.size());
    TransferManagedFields(transfer, instance, klass, nullptr);
}
} // namespace

TEST(ScriptFields, StringsEnumsAndReferences)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_NE(ProbeClass(), nullptr);
    // The capture starts before the first transfer of the class, since the complaint about the
    // refused enum comes up when its fields are examined.
    CapturedLog log;
    ManagedClassPtr klass = scripting::FindClass("BindingProbe.dll", "QuarnTests", "StoredReferences");
    ASSERT_NE(klass, nullptr);
    GameObject* cube = CreateGameObjectWithComponents("cube", "Transform", nullptr);
    ASSERT_NE(cube, nullptr);
    ManagedObjectPtr cubeWrapper = scripting::GetManagedWrapper(cube);
    ASSERT_NE(cubeWrapper, nullptr);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr written = scripting::CreateObjectAndConstruct(klass, &exception);
    // Stores the managed wrapper, as a script assignment would. The stream must then hold the
    // instance id of the native object behind it.
    scripting::SetFieldValue(written, scripting::GetClassField(klass, "target"), cubeWrapper);

    // "hi" as its length, bytes and padding; the byte enum aligned; the reference as
    // its instance id and a zero path; a null reference as 12 zero bytes. The 64-bit
    // enum is refused.
    std::vector<uint8_t> expected = {2, 0, 0, 0, 'h', 'i', 0, 0, 2, 0, 0, 0};
    const std::vector<uint8_t> id = Int32Bytes(cube->GetInstanceID());
    expected.insert(expected.end(), id.begin(), id.end());
    // The first 8 zeros complete the cube's reference after its 4-byte id, the other 12 are the
    // whole null reference. The stream is 36 bytes long; the refused enum adds nothing to it.
    expected.insert(expected.end(), 8 + 12, 0);
    EXPECT_EQ(WriteFields(written, klass), expected);
    EXPECT_EQ(log.Count("Unsupported enum type 'QuarnTests.WideMode' used for field 'ignoredWide' in class 'StoredReferences'"), 1u)
        << log.Text();

    // Read back: a longer string, another enum value, the cube, and the cube's id in
    // the Transform field, which is not a Transform and so stays null.
    std::vector<uint8_t> changed = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 1, 0, 0, 0};
    changed.insert(changed.end(), id.begin(), id.end());
    changed.insert(changed.end(), 8, 0);
    // The cube's id a second time, now for the Transform field. The id names a living object, so
    // the null in the result comes from the class check and not from a failed lookup.
    changed.insert(changed.end(), id.begin(), id.end());
    changed.insert(changed.end(), 8, 0);
    ManagedObjectPtr read = scripting::CreateObjectAndConstruct(klass, &exception);
    ReadFields(changed, read, klass);
    EXPECT_EQ(Describe(read), "hello On cube null");

    // Type tree: "string" with its char array, the enum as its byte, "PPtr<$GameObject>"
    // with the reference members' flags.
    TypeTree tree;
    // Generating a tree goes through the same field transfer as reading and writing, but records
    // names, types and flags instead of values. BeginTransfer opens the root node that all fields
    // hang under, and EndTransfer closes it.
    TypeTreeGenerateTransfer generate(tree, 0, read, int32_t(scripting::GetObjectSize(read)));
    generate.BeginTransfer("Base", "MonoBehaviour", read, 0);
    TransferManagedFields(generate, read, klass, nullptr);
    generate.EndTransfer();
    std::string nodes;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        TypeTreeIterator node(&tree, i);
        // Name, type and flags in hexadecimal, in the order of the node list, where a parent
        // stands directly before its children. A fragment of several nodes therefore checks the
        // nesting and the order as well as the single entries.
        nodes += FormatString("%s:%s:%x ", node.GetName(), node.GetTypeName(), node->m_MetaFlag).c_str();
    }
    // Searches for fragments instead of comparing the whole text, so further fields in the class
    // do not disturb the checks.
    EXPECT_NE(nodes.find("title:string:8000 Array:Array:4001 size:int:1 data:char:1 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("mode:UInt8:4000 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("target:PPtr<$GameObject>:0 m_FileID:int:800001 m_PathID:SInt64:800001 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("missing:PPtr<$Transform>:0 "), std::string::npos) << nodes;
    DestroyObjectImmediate(cube);

    // A Boolean is a "UInt8" node marked 0x100.
    ManagedClassPtr plain = scripting::FindClass("BindingProbe.dll", "QuarnTests", "StoredFields");
    ManagedObjectPtr plainObject = scripting::CreateObjectAndConstruct(plain, &exception);
    TypeTree plainTree;
    TypeTreeGenerateTransfer plainGenerate(plainTree, 0, plainObject, int32_t(scripting::GetObjectSize(plainObject)));
    plainGenerate.BeginTransfer("Base", "MonoBehaviour", plainObject, 0);
    TransferManagedFields(plainGenerate, plainObject, plain, nullptr);
    plainGenerate.EndTransfer();
    // Node 0 is the root, node 1 the first field of the class.
    TypeTreeIterator flag(&plainTree, 1);
    EXPECT_STREQ(flag.GetName(), "flag");
    EXPECT_STREQ(flag.GetTypeName(), "UInt8");
    EXPECT_EQ(flag->m_MetaFlag & 0x100u, 0x100u);
}

TEST(ScriptFields, NestedClassesAndStructsAndTheDepthLimit)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_NE(ProbeClass(), nullptr);
    CapturedLog log;
    ManagedClassPtr klass = scripting::FindClass("BindingProbe.dll", "QuarnTests", "HoldsNested");
    ASSERT_NE(klass, nullptr);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr written = scripting::CreateObjectAndConstruct(klass, &exception);
    const float half = 0.5f;
    // Reads as 5 for the inner class, then its struct with a 16-bit 0 padded to four bytes and a
    // float 0, then the second struct with 3 and 0.5, then the last integer 9. Nested members
    // stand in line with no header or length, 24 bytes altogether.
    std::vector<uint8_t> expected = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&half), reinterpret_cast<const uint8_t*>(&half) + 4);
    expected.insert(expected.end(), {9, 0, 0, 0});
    EXPECT_EQ(WriteFields(written, klass), expected);
    EXPECT_EQ(Describe(written), "5,0 3 9");

    // The same six words with new values: 7; 2 and 0.0; 4 and 0.0; 1. The description gives back
    // the integers in that order.
    std::vector<uint8_t> changed = {7, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    ManagedObjectPtr read = scripting::CreateObjectAndConstruct(klass, &exception);
    ReadFields(changed, read, klass);
    EXPECT_EQ(Describe(read), "7,2 4 1");

    TypeTree tree;
    TypeTreeGenerateTransfer generate(tree, 0, read, int32_t(scripting::GetObjectSize(read)));
    generate.BeginTransfer("Base", "MonoBehaviour", read, 0);
    TransferManagedFields(generate, read, klass, nullptr);
    generate.EndTransfer();
    std::string nodes;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        nodes += FormatString("%s:%s ", TypeTreeIterator(&tree, i).GetName(), TypeTreeIterator(&tree, i).GetTypeName()).c_str();
    // Compared whole, since the order and depth are the point: the struct appears twice, once
    // inside the inner class and once beside it, each time with its own members.
    EXPECT_EQ(nodes, "Base:MonoBehaviour inner:Inner a:int v:InnerValue s:SInt16 f:float value:InnerValue s:SInt16 f:float tail:int ");

    // Two classes holding each other: eight levels, then the warning once.
    ManagedClassPtr cycle = scripting::FindClass("BindingProbe.dll", "QuarnTests", "HoldsCycle");
    ASSERT_NE(cycle, nullptr);
    // The list is built directly, with no object and no data: the depth limit acts on the classes
    // alone, while their fields are collected.
    FieldCommandList cycleList;
    BuildCommandList(cycle, TransferKindKey{kScriptTransferDirectRead, 0}, cycleList);
    // Level 0 is the field in HoldsCycle; from there the odd levels are CycleA.b and the even ones
    // CycleB.a. Level 7 is the last one allowed, so the limit is hit at level 8, which is even:
    // CycleB.a. The printed hierarchy counts down from there.
    EXPECT_EQ(log.Count("Serialization depth limit 7 exceeded at 'QuarnTests::CycleB.a'."), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Serialization hierarchy:\n8: QuarnTests::CycleB.a\n7: QuarnTests::CycleA.b\n")) << log.Text();
    EXPECT_TRUE(log.Contains("1: QuarnTests::CycleA.b\n0: QuarnTests::HoldsCycle.start\n")) << log.Text();
}

TEST(ScriptFields, TwoThreadsFirstTransfersInstallOneList)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_NE(ProbeClass(), nullptr);
    ManagedClassPtr klass = scripting::FindClass("BindingProbe.dll", "QuarnTests", "HoldsNested");
    ASSERT_NE(klass, nullptr);
    MonoScriptCache* cache = GetOrCreateMonoScriptCache(klass, false, nullptr, 0);
    ASSERT_NE(cache, nullptr);
    // Holds the cache for the length of the test; the Release at the end gives the reference back.
    cache->Retain();
    // The race is only real while nothing has been built for this class. A test that filled this
    // cache earlier would end this one here; WriteFields without a script cache does not fill it.
    ASSERT_EQ(cache->GetCommandCache(), nullptr);
    ManagedDomainPtr domain = scripting::GetCurrentDomain();
    // Each thread makes its object first and then waits until the other has arrived. Both lookups
    // thus start nearly together, and the time spent on attaching or constructing does not keep
    // them apart.
    std::latch start(2);
    const FieldCommandList* lists[2] = {nullptr, nullptr};
    std::vector<uint8_t> bytes[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            // A thread must be attached to the domain before it touches managed objects. The
            // domain is fetched on the main thread and captured. The index is captured by value,
            // so each thread writes to its own slots and the result arrays need no lock.
            scripting::ScopedThreadAttach attach(domain);
            ManagedObjectPtr exception = nullptr;
            ManagedObjectPtr object = scripting::CreateObjectAndConstruct(klass, &exception);
            start.arrive_and_wait();
            uint8_t depthError = 0;
            // The lookup and the following write use the same key, so the write works with the
            // list that was just found or built.
            lists[i] = FindScriptClassCommands(cache, TransferKindKey{kScriptTransferDirectWrite, 0}, &depthError);
            bytes[i] = WriteFields(object, klass, cache);
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(lists[0], nullptr);
    // The same address, not merely equal content: the thread that comes second must give up its
    // own list and use the installed one. The later lookup on the main thread has to find that
    // list too.
    EXPECT_EQ(lists[0], lists[1]);
    uint8_t depthError = 0;
    EXPECT_EQ(lists[0], FindScriptClassCommands(cache, TransferKindKey{kScriptTransferDirectWrite, 0}, &depthError));
    EXPECT_EQ(bytes[0], bytes[1]);
    // The size known from the layout of this class: six words of four bytes. Equal but empty
    // results would pass the comparison above and fail here.
    EXPECT_EQ(bytes[0].size(), 24u);
    cache->Release();
}

// The first read from data of the other byte order builds the cached lists (the cycle
// warned there) and then a temporary list for that order: the warning is not repeated.
TEST(ScriptFields, ACycleWarnsOnceOnItsFirstSwappedRead)
{
    ASSERT_TRUE(EnsureTestRuntime());
    ASSERT_NE(ProbeClass(), nullptr);
    ManagedClassPtr cycle = scripting::FindClass("BindingProbe.dll", "QuarnTests", "HoldsCycle");
    ASSERT_NE(cycle, nullptr);
    MonoScriptCache* cache = GetOrCreateMonoScriptCache(cycle, false, nullptr, 0);
    ASSERT_NE(cache, nullptr);
    cache->Retain();
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr instance = scripting::CreateObjectAndConstruct(cycle, &exception);
    ASSERT_NE(instance, nullptr);
    // Opened after the cache and the object exist and before the read that builds the lists, so
    // the one expected warning falls into it.
    CapturedLog log;
    dynamic_array<uint8_t> stream;
    // 4096 zero bytes, ample for the cut-off chain of nested classes. Zeros read the same in both
    // byte orders, so the content plays no part.
    stream.resize_initialized(4096);
    ByteArrayCacheReader reader(stream);
    // The last argument asks for swapping, which is what sends the transfer to the temporary list.
    DirectReadTransfer transfer(0, kMemTempAlloc, true);
    transfer.GetCachedReader().InitRead(&reader, 0, stream.size());
    TransferScriptFields(transfer, instance, cycle, cache);
    transfer.GetCachedReader().End();
    EXPECT_EQ(log.Count("Serialization depth limit 7 exceeded at 'QuarnTests::CycleB.a'."), 1u) << log.Text();
    cache->Release();
}

namespace
{
// Goes through ProbeClass so that the runtime and the assemblies are loaded first. Tests that
// begin with this call need no setup of their own; a failed setup gives null, which they assert
// on.
ManagedClassPtr FieldTestClass(const char* name)
{
    return ProbeClass() != nullptr ? scripting::FindClass("BindingProbe.dll", "QuarnTests", name) : nullptr;
}

// Runs the constructor, so the object carries the field values written in the class. Several tests
// count on these values to see what a read left alone.
ManagedObjectPtr NewFieldObject(ManagedClassPtr klass)
{
    ManagedObjectPtr exception = nullptr;
    return scripting::CreateObjectAndConstruct(klass, &exception);
}

// The address of a field inside the managed object: the object's address plus the field's offset,
// found by name from the object's actual class. The caller casts it to the type of the field, so
// the type must be known. Writing a reference this way bypasses the managed type checks, which the
// reference tests make use of.
char* FieldOf(ManagedObjectPtr instance, const char* name)
{
    return reinterpret_cast<char*>(instance) + scripting::GetFieldOffset(scripting::GetClassField(scripting::GetObjectClass(instance), name));
}

// Joins the values' bytes in argument order, with no padding between them. The size comes from the
// type of each argument: 1 gives four bytes, uint8_t(1) one, int64_t(0) eight. A literal of the
// wrong type therefore shifts everything behind it, and padding has to be spelled out.
template<class... Values>
std::vector<uint8_t> BytesOf(Values... values)
{
    std::vector<uint8_t> bytes;
    (
        [&] {
            const uint8_t* begin = reinterpret_cast<const uint8_t*>(&values);
            bytes.insert(bytes.end(), begin, begin + sizeof(values));
        }(),
        ...);
    return bytes;
}

// Reads the bytes into the object, with the swap and the transfer flags chosen by the caller. It
// passes no script cache and closes the reader at the end. The position reached is not checked, so
// it also serves for data that is cut short or wrong on purpose.
void ReadFieldsWith(const std::vector<uint8_t>& bytes, ManagedObjectPtr instance, ManagedClassPtr klass, bool swap, uint32_t flags = 0)
{
    dynamic_array<uint8_t> stream;
    stream.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(stream);
    DirectReadTransfer transfer(flags, kMemTempAlloc, swap);
    transfer.GetCachedReader().InitRead(&cache, 0, stream.size());
    TransferScriptFields(transfer, instance, klass, nullptr);
    transfer.GetCachedReader().End();
}

// "name:type:flags " of every node below the root, for a generated tree.
std::string TreeNodes(TypeTree& tree, ManagedObjectPtr instance, ManagedClassPtr klass)
{
    // Fills the caller's tree and returns its text. Some tests use the text, others ignore it and
    // keep the tree, which they change and then read through. The root is left out because its
    // name and type are the same for all classes.
    TypeTreeGenerateTransfer generate(tree, 0, instance, int32_t(scripting::GetObjectSize(instance)));
    generate.BeginTransfer("Base", "MonoBehaviour", instance, 0);
    TransferScriptFields(generate, instance, klass, nullptr);
    generate.EndTransfer();
    std::string nodes;
    for (size_t i = 1; i < tree.GetNodeCount(); ++i)
    {
        TypeTreeIterator node(&tree, i);
        nodes += FormatString("%s:%s:%x ", node.GetName(), node.GetTypeName(), node->m_MetaFlag).c_str();
    }
    return nodes;
}

// Comparing this text instead of the vectors gives a failure message in which the differing byte
// can be found.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes)
        text += FormatString("%02x ", byte).c_str();
    return text;
}

// Like CallProbe, but for a static method of any class, here mostly counters that the managed side
// keeps.
std::string CallStatic(ManagedClassPtr klass, const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(klass, method);
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningString(&exception).c_str();
}
} // namespace

TEST(ScriptFields, ValueStructsStreamInTheirStoredForms)
{
    ManagedClassPtr klass = FieldTestClass("StoredValues");
    ASSERT_NE(klass, nullptr);
    ManagedObjectPtr values = NewFieldObject(klass);
    // The matrix is filled through its memory, so element i holds the value i. The stream order
    // can then be read off the numbers directly.
    float* matrix = reinterpret_cast<float*>(FieldOf(values, "matrix"));
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i);
    // The values in field order: a rectangle of four floats, the bounds as two vectors of three,
    // the integer bounds 1 to 6, the pair 5 and -6, and the integer rectangle 7 to 10. The
    // literals with f are floats, the others 32-bit integers, all of four bytes.
    std::vector<uint8_t> expected = BytesOf(1.0f, 2.0f, 3.0f, 4.0f, 1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 3.0f, 1, 2, 3, 4, 5, 6, 5, -6, 7, 8, 9, 10);
    // The matrix in row order: floats 0, 4, 8, 12, 1, 5, ... of memory.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            // The value at a place is its index in memory, column * 4 + row. Row 0 gives 0, 4, 8,
            // 12 and row 1 gives 1, 5, 9, 13; writing the memory straight through would give 0, 1,
            // 2, 3.
            const std::vector<uint8_t> element = BytesOf(float(column * 4 + row));
            expected.insert(expected.end(), element.begin(), element.end());
        }
    // Four colour bytes, the mask 1, the property's id 77 and the flat vector. The colour's bytes
    // stay in member order and the others are words.
    const std::vector<uint8_t> tail = BytesOf(uint8_t(255), uint8_t(0), uint8_t(0), uint8_t(128), 1, 77, 0.5f, 1.5f);
    expected.insert(expected.end(), tail.begin(), tail.end());
    const std::vector<uint8_t> written = WriteFields(values, klass);
    EXPECT_EQ(written, expected);

    // Read back into a fresh object with other values, the matrix included.
    ManagedObjectPtr read = NewFieldObject(klass);
    // The constructor gives a new object the same values as the stored ones, so a read that did
    // nothing could pass. Changing one member, and the matrix that starts out different, forces
    // the read to do its work.
    reinterpret_cast<int32_t*>(FieldOf(read, "rectInt"))[0] = 99;
    ReadFieldsWith(written, read, klass, false);
    EXPECT_EQ(WriteFields(read, klass), expected);

    TypeTree tree;
    const std::string nodes = TreeNodes(tree, values, klass);
    // The fragments run from a struct's node into its first members, so they show whether the
    // flags of the outer node are passed down. For the bounds the vector members carry 200000
    // while the outer node has 0.
    EXPECT_NE(nodes.find("rect:Rectf:0 x:float:0 y:float:0 width:float:0 height:float:0 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("bounds:AABB:0 m_Center:Vector3f:200000 x:float:200000 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("boundsInt:BoundsInt:0 m_Position:int3_storage:200000 x:int:200000 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("pair:int2_storage:200000 x:int:200000 y:int:200000 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("rectInt:RectInt:0 x:int:0 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("matrix:Matrix4x4f:0 e00:float:0 e01:float:0 "), std::string::npos) << nodes;
    // The packed word of a Color32 is a hidden member.
    EXPECT_NE(nodes.find("color:ColorRGBA:0 rgba:unsigned int:1 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("mask:BitField:0 m_Bits:unsigned int:400001 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("property:string:8000 id:int:4000 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("flat:Vector2f:200000 "), std::string::npos) << nodes;
    for (size_t i = 1; i < tree.GetNodeCount(); ++i)
    {
        TypeTreeIterator node(&tree, i);
        if (strcmp(node.GetName(), "rect") == 0 || strcmp(node.GetName(), "color") == 0 || strcmp(node.GetName(), "mask") == 0)
        {
            // Version 2 is what separates present data from older forms: a mask stored as version
            // 1 is widened on reading, as a later test shows.
            EXPECT_EQ(node->m_Version, 2) << node.GetName();
        }
    }
}

TEST(ScriptFields, OtherByteOrderKeepsColor32BytesAndSwapsTheRest)
{
    ManagedClassPtr klass = FieldTestClass("SwappedValues");
    ASSERT_NE(klass, nullptr);
    ManagedObjectPtr read = NewFieldObject(klass);
    // Colour 255, 0, 0, 128; then 0, 0, 0, 1, which is 1 with the high byte first; then 0, 9 as a
    // 16-bit 9 with two bytes of padding; then eight bytes. Swapping the colour as one word would
    // turn it into 128, 0, 0, 255.
    const std::vector<uint8_t> stored = {255, 0, 0, 128, 0, 0, 0, 1, 0, 9, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    ReadFieldsWith(stored, read, klass, true);
    EXPECT_EQ(Describe(read), "255,0,0,128 1 9 True");

    // Read through the type tree the same: also when the colour held what the swapped
    // word alone would give, and a colour the tree lacks keeps its bytes.
    for (const char* colorName : {"color", "gone"})
    {
        // Two trees: an unchanged one, and one in which the colour node is renamed so that the
        // lookup by name fails. The data stays the same in both, and the fields behind the colour
        // must still be read from their right places.
        TypeTree stale;
        TreeNodes(stale, read, klass);
        for (size_t i = 0; i < stale.GetNodeCount(); ++i)
            if (strcmp(TypeTreeIterator(&stale, i).GetName(), "color") == 0)
                stale.SetName(TypeTreeIterator(&stale, i), colorName);
        dynamic_array<uint8_t> stream;
        stream.assign(stored.data(), stored.data() + stored.size());
        ByteArrayCacheReader cache(stream);
        TypeTreeReadTransfer transfer;
        transfer.Init(stale.Root(), 0, stream.size(), kSwapEndianess, kMemTempAlloc).InitRead(&cache, 0, stream.size());
        // A return of 1 means that the stored root was matched. Without it the fields would have
        // no parent to be looked up in, so the test stops here.
        ASSERT_EQ(transfer.BeginTransfer(CommonString::Base(), "MonoBehaviour", nullptr, true), 1);
        ManagedObjectPtr treeRead = NewFieldObject(klass);
        // Exactly the byte reversal of the stored colour. A read that decides by comparing the
        // field before and after would see no change in this case, and must still deliver 255, 0,
        // 0, 128.
        const uint8_t held[4] = {128, 0, 0, 255};
        memcpy(FieldOf(treeRead, "color"), held, 4);
        TransferScriptFields(transfer, treeRead, klass, nullptr);
        transfer.EndTransfer();
        // With the renamed node the colour keeps what it held, while the integer and the 16-bit
        // value are read as before.
        EXPECT_EQ(Describe(treeRead), strcmp(colorName, "color") == 0 ? "255,0,0,128 1 9 True" : "128,0,0,255 1 9 True") << colorName;
    }
}

// The members of a Bounds and a BoundsInt are read by their names whatever type name
// the stored tree gives them.
TEST(ScriptFields, BoundsMembersStoredUnderAnotherTypeNameAreRead)
{
    ManagedClassPtr klass = FieldTestClass("StoredValues");
    ASSERT_NE(klass, nullptr);
    ManagedObjectPtr written = NewFieldObject(klass);
    // The centre and all six integers differ from the constructor's values, so a member that was
    // not found would show as the old number.
    const float bounds[6] = {10, 20, 30, 1, 2, 3};
    const int32_t boundsInt[6] = {-1, -2, -3, 7, 8, 9};
    memcpy(FieldOf(written, "bounds"), bounds, sizeof(bounds));
    memcpy(FieldOf(written, "boundsInt"), boundsInt, sizeof(boundsInt));
    const std::vector<uint8_t> bytes = WriteFields(written, klass);
    TypeTree tree;
    TreeNodes(tree, written, klass);
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        TypeTreeIterator node(&tree, i);
        // Only the type names change. Member names, sizes and order stay, so the bytes written
        // above still fit the tree.
        if (strcmp(node.GetTypeName(), "Vector3f") == 0)
            tree.SetTypeName(node, "Vector3");
        else if (strcmp(node.GetTypeName(), "int3_storage") == 0)
            tree.SetTypeName(node, "Vector3Int");
    }
    dynamic_array<uint8_t> stream;
    stream.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(stream);
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, stream.size(), 0, kMemTempAlloc).InitRead(&cache, 0, stream.size());
    ASSERT_EQ(transfer.BeginTransfer(CommonString::Base(), "MonoBehaviour", nullptr, true), 1);
    ManagedObjectPtr read = NewFieldObject(klass);
    TransferScriptFields(transfer, read, klass, nullptr);
    transfer.EndTransfer();
    // Copied out of the managed objects into plain arrays, then compared as vectors, which lets a
    // failure print all six numbers.
    float readBounds[6];
    int32_t readBoundsInt[6];
    memcpy(readBounds, FieldOf(read, "bounds"), sizeof(readBounds));
    memcpy(readBoundsInt, FieldOf(read, "boundsInt"), sizeof(readBoundsInt));
    EXPECT_EQ(std::vector<float>(bounds, bounds + 6), std::vector<float>(readBounds, readBounds + 6));
    EXPECT_EQ(std::vector<int32_t>(boundsInt, boundsInt + 6), std::vector<int32_t>(readBoundsInt, readBoundsInt + 6));
}

TEST(ScriptFields, ATypeTreeReadWidensLayerMasksOfOlderData)
{
    ManagedClassPtr klass = FieldTestClass("StoredMasks");
    ManagedClassPtr single = FieldTestClass("StoredMask");
    ASSERT_NE(klass, nullptr);
    ASSERT_NE(single, nullptr);
    // Reads the bytes through a given tree into a new object and returns its description. The
    // check inside is an EXPECT, since the ASSERT macros return without a value and cannot stand
    // in a function that returns a string.
    auto readThrough = [](TypeTree& tree, const std::vector<uint8_t>& bytes, ManagedClassPtr readClass) {
        dynamic_array<uint8_t> stream;
        stream.assign(bytes.data(), bytes.data() + bytes.size());
        ByteArrayCacheReader cache(stream);
        TypeTreeReadTransfer transfer;
        transfer.Init(tree.Root(), 0, stream.size(), 0, kMemTempAlloc).InitRead(&cache, 0, stream.size());
        EXPECT_EQ(transfer.BeginTransfer(CommonString::Base(), "MonoBehaviour", nullptr, true), 1);
        ManagedObjectPtr read = NewFieldObject(readClass);
        TransferScriptFields(transfer, read, readClass, nullptr);
        transfer.EndTransfer();
        return Describe(read);
    };

    // Stored at version 1, a mask with bit 5 set also holds layers 16 to 31: the single
    // field and every array element, not only the first.
    ManagedObjectPtr masks = NewFieldObject(klass);
    const std::vector<uint8_t> bytes = WriteFields(masks, klass);
    // The same bytes are read twice, and only the version written into the tree's nodes differs.
    // Version 2 must return the masks as stored and version 1 the widened ones.
    for (int16_t version : {int16_t(2), int16_t(1)})
    {
        TypeTree tree;
        TreeNodes(tree, masks, klass);
        for (size_t i = 0; i < tree.GetNodeCount(); ++i)
            if (strcmp(TypeTreeIterator(&tree, i).GetTypeName(), "BitField") == 0)
                TypeTreeIterator(&tree, i)->m_Version = version;
        // Hexadecimal masks. 21 has bits 0 and 5 set; bit 5 brings in the upper half, giving
        // ffff0021. The mask 1 lacks bit 5 and stays 1 at both versions, and 20 becomes ffff0020.
        EXPECT_EQ(readThrough(tree, bytes, klass), version == 2 ? "21 21 1 20" : "ffff0021 ffff0021 1 ffff0020") << version;
    }

    // A 16-bit mask of old data is sign-extended.
    ManagedObjectPtr narrow = NewFieldObject(single);
    TypeTree tree;
    TreeNodes(tree, narrow, single);
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        TypeTreeIterator node(&tree, i);
        if (strcmp(node.GetName(), "m_Bits") == 0)
        {
            // Turns the stored member into a 16-bit number by changing its type name and its size
            // together; with one of them left, name and byte count would contradict each other.
            tree.SetTypeName(node, "UInt16");
            node->m_ByteSize = 2;
        }
    }
    // The parents' sizes were computed from the former four bytes. They are recomputed from the
    // root before the tree is used, so that they agree with the two-byte data.
    int counter = 0;
    tree.RecomputeIndicesAndByteSizes(tree.Root(), counter);
    // 0x8001 has its top bit set, so the extension fills the upper half with ones: ffff8001.
    // 0x0040 below has it clear and comes out as 40. Bit 5 is set in neither, which keeps the
    // other widening out of the result.
    EXPECT_EQ(readThrough(tree, BytesOf(uint16_t(0x8001)), single), "ffff8001");
    EXPECT_EQ(readThrough(tree, BytesOf(uint16_t(0x0040)), single), "40");
}

TEST(ScriptFields, ATypeTreeReadKeepsTheMembersTheStoredDataLacks)
{
    ManagedClassPtr oldClass = FieldTestClass("HoldsOldRect");
    ManagedClassPtr newClass = FieldTestClass("HoldsRect");
    ASSERT_NE(oldClass, nullptr);
    ASSERT_NE(newClass, nullptr);
    // The data and the tree come from the old class, the object that is read into from the new
    // one. The members are matched by name between the two.
    ManagedObjectPtr old = NewFieldObject(oldClass);
    TypeTree tree;
    TreeNodes(tree, old, oldClass);
    const std::vector<uint8_t> bytes = WriteFields(old, oldClass);
    dynamic_array<uint8_t> stream;
    stream.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(stream);
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, stream.size(), 0, kMemTempAlloc).InitRead(&cache, 0, stream.size());
    ASSERT_EQ(transfer.BeginTransfer(CommonString::Base(), "MonoBehaviour", nullptr, true), 1);
    ManagedObjectPtr current = NewFieldObject(newClass);
    TransferScriptFields(transfer, current, newClass, nullptr);
    transfer.EndTransfer();
    // 10 and 30 come from the stored data, 2 and 4 are the constructor's values of the members the
    // old class does not have. Clearing the struct before the read would give zeros there.
    EXPECT_EQ(Describe(current), "10 2 30 4");
}

TEST(ScriptFields, ArraysAndListsStreamTheirElementsAndReuseWhatFits)
{
    ManagedClassPtr klass = FieldTestClass("StoredArrays");
    ASSERT_NE(klass, nullptr);
    GameObject* cube = CreateGameObjectWithComponents("arrayed", "Transform", nullptr);
    ASSERT_NE(cube, nullptr);
    ManagedObjectPtr written = NewFieldObject(klass);
    // Null arrays and lists write a count of 0 and stay null; a byte array pads to 4;
    // a null element of a nested class is made.
    std::vector<uint8_t> expected = BytesOf(3, 1, 2, 3, 5, 1, 2, 3, 4, 5, 0, 0);
    // Five bytes and their padding of three; one Boolean, padded likewise; two strings, each with
    // its length and padding; then one nested object that starts with 5, the value its constructor
    // sets. The element was null in the array, so these are the values of the object made for it.
    const std::vector<uint8_t> rest = {5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0,
        2, 0, 0, 0, 'b', 'c', 0, 0, 1, 0, 0, 0, 5, 0, 0, 0};
    expected.insert(expected.end(), rest.begin(), rest.end());
    // The rest of the nested object, a 16-bit 0 with its padding and a float, followed by the zero
    // count of the last array.
    const std::vector<uint8_t> nested = BytesOf(int16_t(0), int16_t(0), 0.0f, 0);
    expected.insert(expected.end(), nested.begin(), nested.end());
    const std::vector<uint8_t> written1 = WriteFields(written, klass);
    EXPECT_EQ(Hex(written1), Hex(expected));
    // Writing must not store the empty collections it used for the count. The field is read as a
    // bare pointer, since the reference itself is in question.
    EXPECT_EQ(*reinterpret_cast<void**>(FieldOf(written, "nullInts")), nullptr);
    EXPECT_EQ(*reinterpret_cast<void**>(FieldOf(written, "nullList")), nullptr);

    // Read: three ints into the array of three (the same array afterwards), two into
    // the list of five (a backing array of exactly two), a float into the null list,
    // no ints into the null array, one name, one Inner, the cube.
    ManagedObjectPtr read = NewFieldObject(klass);
    // The address of the array before the read. Three integers are stored and the array has room
    // for exactly three, so the read must fill it in place; scripts that hold the array then see
    // the new values.
    void* intsBefore = *reinterpret_cast<void**>(FieldOf(read, "ints"));
    // The zero counts after 2.5 stand for the null array, the bytes and the Booleans. The name is
    // a count of 1, a length of 1 and the letter as a 32-bit number, whose three zero bytes serve
    // as the padding. The reference at the end is an id and an eight-byte path.
    std::vector<uint8_t> stored = BytesOf(3, 7, 8, 9, 2, 4, 6, 1, 2.5f, 0, 0, 0, 1, 1, int32_t('z'), 1, 8, int16_t(0), int16_t(0), 0.0f, 1,
        cube->GetInstanceID(), int64_t(0));
    ReadFieldsWith(stored, read, klass, false);
    EXPECT_EQ(*reinterpret_cast<void**>(FieldOf(read, "ints")), intsBefore);
    // "2/2" is the list's count and its capacity: the old store of five was replaced, not
    // shortened. The float 2.5 appears as 25. The null array has become an empty one.
    EXPECT_EQ(Describe(read), "7,8,9, list 2/2:4,6, nullList 1:25 nullInts 0 names 1:z inners 1:8");
    ManagedArrayPtr objects = *reinterpret_cast<ManagedArrayPtr*>(FieldOf(read, "objects"));
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(scripting::GetArrayLength(objects), 1);
    // The very same wrapper that the engine gives out for the cube, not a second object for the
    // same id.
    EXPECT_EQ(scripting::GetArrayObjectElement(objects, 0), scripting::GetManagedWrapper(cube));
    DestroyObjectImmediate(cube);

    TypeTree tree;
    const std::string nodes = TreeNodes(tree, written, klass);
    // "vector", "Array" aligned after the elements, the "vector" too for 1- and 2-byte
    // elements; a Boolean's 0x100 reaches every child.
    EXPECT_NE(nodes.find("ints:vector:8000 Array:Array:4000 size:int:0 data:int:0 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("bytes:vector:c000 Array:Array:4000 size:int:0 data:UInt8:0 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("flags:vector:c100 Array:Array:4100 size:int:100 data:UInt8:100 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("names:vector:8000 Array:Array:c000 size:int:0 data:string:8000 Array:Array:4001 size:int:1 data:char:1 "),
        std::string::npos)
        << nodes;
    EXPECT_NE(nodes.find("inners:Inner:8000 Array:Array:8000 size:int:0 data:Inner:8000 a:int:0 v:InnerValue:8000 "), std::string::npos)
        << nodes;
    EXPECT_NE(nodes.find("objects:vector:8000 Array:Array:4000 size:int:0 data:PPtr<$GameObject>:0 m_FileID:int:800001 "),
        std::string::npos)
        << nodes;
}

TEST(ScriptFields, AnElementCountTheDataCannotHoldIsCorruptAndAllocatesNothing)
{
    ManagedClassPtr klass = FieldTestClass("StoredArrays");
    ASSERT_NE(klass, nullptr);
    ManagedObjectPtr read = NewFieldObject(klass);
    CapturedLog log;
    // 2^30 ints claimed, a few bytes present; and a negative count.
    for (int32_t count : {1 << 30, -5})
    {
        ReadFieldsWith(BytesOf(count, 1, 2), read, klass, false);
        ManagedArrayPtr ints = *reinterpret_cast<ManagedArrayPtr*>(FieldOf(read, "ints"));
        ASSERT_NE(ints, nullptr);
        EXPECT_EQ(scripting::GetArrayLength(ints), 0) << count;
    }
    EXPECT_TRUE(log.Contains("[Position out of bounds!]")) << log.Text();
}

TEST(ScriptFields, CallbacksRunBeforeWritingAndAfterReadingOnce)
{
    ManagedClassPtr klass = FieldTestClass("WithCallbacks");
    ASSERT_NE(klass, nullptr);
    // Reading the counters also sets them back to zero. This first call discards what earlier
    // transfers of the class have left.
    CallStatic(klass, "Counts");
    FieldCommandList list;
    BuildCommandList(klass, TransferKindKey{kScriptTransferDirectRead, 0}, list);
    // Three commands for a class with one stored field: the call before writing, the field, the
    // call after reading. Both calls are in the list whatever the key; the transfer that runs it
    // decides which one is made.
    ASSERT_EQ(list.commands.size(), 3u);
    EXPECT_EQ(list.commands[0].beforeSerialize, 1);
    EXPECT_STREQ(list.commands[1].name, "value");
    EXPECT_EQ(list.commands[2].afterDeserialize, 1);

    ManagedObjectPtr source = NewFieldObject(klass);
    const std::vector<uint8_t> bytes = WriteFields(source, klass);
    // The first number counts the calls before writing, the second those after reading. Writing
    // gives "1 0", reading "0 1", and generating a tree runs neither of them.
    EXPECT_EQ(CallStatic(klass, "Counts"), "1 0");
    ManagedObjectPtr loaded = NewFieldObject(klass);
    ReadFieldsWith(bytes, loaded, klass, false);
    EXPECT_EQ(CallStatic(klass, "Counts"), "0 1");
    TypeTree tree;
    TreeNodes(tree, loaded, klass);
    EXPECT_EQ(CallStatic(klass, "Counts"), "0 0");

    // Instantiation: written with 0x4000, read with 0x10004080, remapped with write-back
    // and 0x4080: before on the source, after on the copy in the remap pass.
    {
        dynamic_array<uint8_t> stream;
        ByteArrayCacheWriter cache(stream);
        DirectWriteTransfer write(0x4000);
        write.GetCachedWriter().InitWrite(&cache);
        TransferScriptFields(write, source, klass, nullptr);
        write.GetCachedWriter().FinishWriting();
        ManagedObjectPtr copy = NewFieldObject(klass);
        ReadFieldsWith(std::vector<uint8_t>(stream.begin(), stream.end()), copy, klass, false, 0x10004080);
        PPtrRemapTransfer remap(0x4080, true);
        // Maps each id to itself. The remap pass is run here for its callback, not for changing a
        // reference.
        struct Same : RemapFunctor
        {
            int32_t Remap(int32_t id, uint32_t) override { return id; }
        } same;
        remap.SetFunctor(&same);
        TransferScriptFields(remap, copy, klass, nullptr);
    }
    // One of each for the whole sequence of three passes. The read of the copy must hold its
    // callback back because the remap pass makes it; otherwise the second number would be 2.
    EXPECT_EQ(CallStatic(klass, "Counts"), "1 1");
}

TEST(ScriptFields, PrivateFieldsOfAClassMarkedToStoreThemAndFixedBuffers)
{
    ManagedClassPtr klass = FieldTestClass("AllPrivate");
    ASSERT_NE(klass, nullptr);
    // Two integers of private fields, 6 and 1: the mark on the class is enough, with no mark on
    // the fields.
    EXPECT_EQ(WriteFields(NewFieldObject(klass), klass), BytesOf(6, 1));

    // A buffer of four ints: written with its capacity, read from six (the first four
    // kept) and from two (the last two keep their values).
    ManagedClassPtr holder = FieldTestClass("HoldsBuffer");
    ASSERT_NE(holder, nullptr);
    ManagedObjectPtr buffer = NewFieldObject(holder);
    // The count in the data is 6, the buffer holds 4. The surplus two values are consumed from the
    // stream and dropped, and nothing is written behind the buffer's end.
    ReadFieldsWith(BytesOf(6, 1, 2, 3, 4, 5, 6), buffer, holder, false);
    EXPECT_EQ(Describe(buffer), "1,2,3,4");
    EXPECT_EQ(WriteFields(buffer, holder), BytesOf(4, 1, 2, 3, 4));
    // With a count of 2 the first two places are overwritten and the others keep 3 and 4 from the
    // read before. The same object is used on purpose, so that there is something to keep.
    ReadFieldsWith(BytesOf(2, 8, 9), buffer, holder, false);
    EXPECT_EQ(Describe(buffer), "8,9,3,4");
    TypeTree tree;
    const std::string nodes = TreeNodes(tree, buffer, holder);
    EXPECT_NE(nodes.find("values:vector:8008000 Array:Array:8004000 size:int:8000000 data:int:8000000 "), std::string::npos) << nodes;

    // Array and list elements store no fixed buffer (their elements are empty); a
    // struct inside a struct does. The references pass keeps the buffer's command.
    ManagedClassPtr elements = FieldTestClass("HoldsBufferElements");
    ASSERT_NE(elements, nullptr);
    // The array's count 2 and the list's count 1 are followed by no element bytes. Then comes the
    // buffer of the nested struct, 4 and its four zeros, and last the integer 7.
    EXPECT_EQ(WriteFields(NewFieldObject(elements), elements), BytesOf(2, 1, 4, 0, 0, 0, 0, 7));
    FieldCommandList references;
    BuildCommandList(holder, GetRemapCommandListKey(), references);
    ASSERT_EQ(references.commands.size(), 2u);
    EXPECT_STREQ(references.commands[1].name, "values");

    // An exposed reference: its name id, then its default object.
    ManagedClassPtr exposed = FieldTestClass("HoldsExposed");
    ASSERT_NE(exposed, nullptr);
    // Four bytes for the name's id and twelve for the reference to the default object.
    EXPECT_EQ(WriteFields(NewFieldObject(exposed), exposed).size(), 16u);
    // A game's generic struct of the same name is stored only when it is serializable.
    ManagedClassPtr unmarked = scripting::FindClass("BindingProbe.dll", "QuarnTests.Unmarked", "HoldsUnmarkedExposed");
    ASSERT_NE(unmarked, nullptr);
    // Four bytes: only the integer 7 is stored. A check by the struct's name alone would add the
    // 16 bytes of an exposed reference.
    EXPECT_EQ(WriteFields(NewFieldObject(unmarked), unmarked), BytesOf(7));
}

namespace
{
// The number of extension lists that found a slot, added up by FiveMoreLists and checked after the
// lookup has run it.
int s_ExtensionLists = 0;
// Starts as true, so the check for false can succeed only if the extension really ran and its last
// list was turned away.
bool s_TenthCached = true;
// Five lists more than the built-in five: the tenth finds no slot.
void FiveMoreLists(ManagedClassPtr klass, ScriptClassCommandCache* cache, uint8_t* depthErrorReported)
{
    // Uses the kinds 20 to 24, apart from the built-in ones. Five built-in lists and four of these
    // fill the nine slots, so 20 to 23 are cached and 24 is not. The return value of
    // BuildCommandListForKey tells whether the list was stored.
    for (uint8_t i = 0; i < 5; ++i)
    {
        const bool cached = BuildCommandListForKey(GetFieldConverterTable(kScriptTransferDirectWrite),
            TransferKindKey{uint8_t(20 + i), 0}, klass, cache, depthErrorReported);
        s_ExtensionLists += cached ? 1 : 0;
        if (i == 4)
            s_TenthCached = cached;
    }
}
} // namespace

TEST(ScriptFields, AListPastTheNinthSlotIsNotCached)
{
    ManagedClassPtr klass = FieldTestClass("AllPrivate");
    ASSERT_NE(klass, nullptr);
    MonoScriptCache* cache = GetOrCreateMonoScriptCache(klass, false, nullptr, 0);
    ASSERT_NE(cache, nullptr);
    cache->Retain();
    // Registered before the first lookup, because that lookup builds all lists of the class and
    // calls the extensions on the way. It is removed right after, so that other classes do not get
    // the extra lists.
    RegisterCommandCacheExtension(FiveMoreLists);
    uint8_t depthError = 0;
    EXPECT_NE(FindScriptClassCommands(cache, TransferKindKey{kScriptTransferDirectWrite, 0}, &depthError), nullptr);
    UnregisterCommandCacheExtension(FiveMoreLists);
    EXPECT_EQ(s_ExtensionLists, 4);
    EXPECT_FALSE(s_TenthCached);
    // Checks both sides of the limit by lookup: kind 23 took the ninth slot and is found, kind 24
    // gives null. A null here means "not cached" and is no error by itself.
    EXPECT_NE(FindScriptClassCommands(cache, TransferKindKey{23, 0}, &depthError), nullptr);
    EXPECT_EQ(FindScriptClassCommands(cache, TransferKindKey{24, 0}, &depthError), nullptr);
    // The uncached key takes the temporary-list path.
    EXPECT_EQ(WriteFields(NewFieldObject(klass), klass, cache), BytesOf(6, 1));
    cache->Release();
}

namespace
{
// The native record that a managed wrapper points to, or null for a null wrapper. The template
// argument is taken on trust: the cast does not check what the pointer leads to.
template<class Record>
Record* RecordIn(ManagedObjectPtr object)
{
    return object != nullptr ? static_cast<Record*>(scripting::GetWrapperNativePointer(object)) : nullptr;
}

// Reads the reference stored in the field and follows it to the native record. A field that is
// null gives null, which the callers check where it can happen.
template<class Record>
Record* RecordOfField(ManagedObjectPtr instance, const char* name)
{
    return RecordIn<Record>(*reinterpret_cast<ManagedObjectPtr*>(FieldOf(instance, name)));
}

ManagedArrayPtr ArrayOfField(ManagedObjectPtr instance, const char* name)
{
    return *reinterpret_cast<ManagedArrayPtr*>(FieldOf(instance, name));
}

// Produces the expected bytes with the record's own Transfer, so that the tests need not spell out
// a gradient's layout. The gradient is taken by value and can be passed as a temporary. What is
// compared is therefore the place and padding in the field's stream, not the inner layout.
std::vector<uint8_t> StreamedGradient(Gradient gradient)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(&cache);
    gradient.Transfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    // A script field pads it to 4 bytes.
    std::vector<uint8_t> padded(bytes.begin(), bytes.end());
    // Rounds the size up to the next multiple of 4 and fills with zeros: 5 becomes 8, and 8 stays
    // 8.
    padded.resize((padded.size() + 3) / 4 * 4, 0);
    return padded;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}
} // namespace

TEST(ScriptFields, CurvesGradientsAndRectOffsetsStreamTheirNativeRecords)
{
    ManagedClassPtr klass = FieldTestClass("StoredCurves");
    ASSERT_NE(klass, nullptr);
    ManagedObjectPtr written = NewFieldObject(klass);
    // The curve's keys sorted by Init; a null offset writes four zeros and stays null;
    // a null curve element writes a default curve.
    std::vector<uint8_t> expected = BytesOf(3, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 2.0f, 0.0f, 0.0f, 2.0f, 3.0f, 0.0f, 0.0f, 2, 2, 4);
    const std::vector<uint8_t> gradient = StreamedGradient(Gradient());
    Append(expected, gradient);
    // Four zeros for the null offset; the count 2 and two curves, each without keys and with 2, 2,
    // 4 behind; then the count 2 for the gradients, which are appended below.
    Append(expected, BytesOf(0, 0, 0, 0, 2, 0, 2, 2, 4, 0, 2, 2, 4, 2));
    Append(expected, gradient);
    Append(expected, gradient);
    EXPECT_EQ(Hex(WriteFields(written, klass)), Hex(expected));
    EXPECT_EQ(*reinterpret_cast<void**>(FieldOf(written, "offset")), nullptr);

    // Read back: two keys and other wrap modes, a changed gradient, an offset into the
    // null field, one curve into the array of two (a new array), two gradients into
    // the array of two (kept).
    Gradient changed;
    // Differs from a default gradient in the mode alone, which is enough to tell a gradient that
    // was read from one that was made new.
    changed.SetMode(1);
    ManagedObjectPtr read = NewFieldObject(klass);
    ManagedArrayPtr curvesBefore = ArrayOfField(read, "curves");
    ManagedArrayPtr gradientsBefore = ArrayOfField(read, "gradients");
    std::vector<uint8_t> stored = BytesOf(2, 0.5f, 1.0f, 0.0f, 0.0f, 1.5f, 4.0f, 0.0f, 0.0f, 0, 1, 4);
    Append(stored, StreamedGradient(changed));
    // The offset 1, 2, 3, 4; one curve with the single key 7.0, 8.0 and its closing words; then
    // the count of two gradients.
    Append(stored, BytesOf(1, 2, 3, 4, 1, 1, 7.0f, 8.0f, 0.0f, 0.0f, 2, 2, 4, 2));
    Append(stored, StreamedGradient(changed));
    Append(stored, StreamedGradient(changed));
    ReadFieldsWith(stored, read, klass, false);
    const AnimationCurve* curve = RecordOfField<AnimationCurve>(read, "curve");
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->GetKeyCount(), 2);
    EXPECT_EQ(curve->GetKey(1).value, 4.0f);
    EXPECT_EQ(curve->GetPreInfinityInternal(), 0);
    EXPECT_EQ(curve->GetPostInfinityInternal(), 1);
    // The keys are 1 at 0.5 and 4 at 1.5, both with flat slopes. Halfway between them the smooth
    // curve passes through the mean, (1 + 4) / 2 = 2.5.
    EXPECT_FLOAT_EQ(curve->Evaluate(1.0f), 2.5f);
    EXPECT_EQ(RecordOfField<Gradient>(read, "gradient")->GetMode(), 1);
    const RectOffset* offset = RecordOfField<RectOffset>(read, "offset");
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ((std::vector<int32_t>{offset->left, offset->right, offset->top, offset->bottom}), (std::vector<int32_t>{1, 2, 3, 4}));
    ManagedArrayPtr curves = ArrayOfField(read, "curves");
    // One curve was stored for an array of two, so the field gets a new array of length 1. Two
    // gradients were stored for two, so that array stays and its records are filled in.
    EXPECT_NE(curves, curvesBefore);
    ASSERT_EQ(scripting::GetArrayLength(curves), 1);
    EXPECT_EQ(RecordIn<AnimationCurve>(scripting::GetArrayObjectElement(curves, 0))->GetKey(0).value, 8.0f);
    ManagedArrayPtr gradients = ArrayOfField(read, "gradients");
    EXPECT_EQ(gradients, gradientsBefore);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(RecordIn<Gradient>(scripting::GetArrayObjectElement(gradients, i))->GetMode(), 1) << i;

    // Through a type tree the same values come back.
    TypeTree tree;
    const std::string nodes = TreeNodes(tree, read, klass);
    // The curve's keys and the gradient's last count are aligned fields.
    EXPECT_NE(nodes.find("curve:AnimationCurve:8000 m_Curve:vector:4001 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("m_NumAlphaKeys:UInt8:4001 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("offset:RectOffset:0 m_Left:int:0 m_Right:int:0 m_Top:int:0 m_Bottom:int:0 "), std::string::npos) << nodes;
    // An array of records is described as a native vector of them: the "vector" is
    // aligned after its array, the "Array" itself is not (a stored tree of that form
    // then equals the generated one).
    EXPECT_NE(nodes.find("curves:vector:c000 Array:Array:8000 size:int:0 data:AnimationCurve:8000 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("gradients:vector:c000 Array:Array:8000 size:int:0 data:Gradient:"), std::string::npos) << nodes;
    const std::vector<uint8_t> bytes = WriteFields(read, klass);
    dynamic_array<uint8_t> stream;
    stream.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(stream);
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, stream.size(), 0, kMemTempAlloc).InitRead(&cache, 0, stream.size());
    ASSERT_EQ(transfer.BeginTransfer(CommonString::Base(), "MonoBehaviour", nullptr, true), 1);
    ManagedObjectPtr fresh = NewFieldObject(klass);
    TransferScriptFields(transfer, fresh, klass, nullptr);
    transfer.EndTransfer();
    // Bytes written from the object that was read through the tree are compared with the bytes it
    // was read from. Any field that was lost or misread on the way would differ.
    EXPECT_EQ(Hex(WriteFields(fresh, klass)), Hex(bytes));
    EXPECT_EQ(RecordOfField<RectOffset>(fresh, "offset")->bottom, 4);
}

// A curve, gradient or offset field stored under another type name is not read by its
// members' names: with no conversion registered the field takes the default record.
// The same data under the records' own names reads back as written.
TEST(ScriptFields, ARecordStoredUnderAnotherTypeNameTakesTheDefaultRecord)
{
    ManagedClassPtr klass = FieldTestClass("StoredCurves");
    ASSERT_NE(klass, nullptr);
    Gradient changed;
    changed.SetMode(1);
    // The data is first read into an object and written again below, so bytes holds what the
    // writer itself produces and the tree generated from the same object describes it.
    std::vector<uint8_t> stored = BytesOf(2, 0.5f, 1.0f, 0.0f, 0.0f, 1.5f, 4.0f, 0.0f, 0.0f, 0, 1, 4);
    Append(stored, StreamedGradient(changed));
    Append(stored, BytesOf(1, 2, 3, 4, 0, 0));
    ManagedObjectPtr written = NewFieldObject(klass);
    ReadFieldsWith(stored, written, klass, false);
    const std::vector<uint8_t> bytes = WriteFields(written, klass);

    // One row for each form of the stored tree, with the values expected afterwards. The first
    // leaves the type names alone and expects the stored numbers; the second expects those of
    // default records: no keys, wrap mode 2, gradient mode 0 and a bottom of 0.
    const struct
    {
        const char* storedName;
        int32_t keys, preInfinity, gradientMode, offsetBottom;
    } cases[] = {
        {nullptr, 2, 0, 1, 4},
        {"Other", 0, 2, 0, 0},
    };
    for (const auto& each : cases)
    {
        TypeTree tree;
        TreeNodes(tree, written, klass);
        for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        {
            TypeTreeIterator node(&tree, i);
            const std::string name = node.GetName();
            // Renames the type of the three field nodes and nothing below them, so
            // "AnimationCurve" becomes "AnimationCurveOther". The members keep their names, and a
            // read that went by these alone would still find the keys.
            if (each.storedName != nullptr && (name == "curve" || name == "gradient" || name == "offset"))
                tree.SetTypeName(node, (std::string(node.GetTypeName()) + each.storedName).c_str());
        }
        dynamic_array<uint8_t> stream;
        stream.assign(bytes.data(), bytes.data() + bytes.size());
        ByteArrayCacheReader cache(stream);
        TypeTreeReadTransfer transfer;
        transfer.Init(tree.Root(), 0, stream.size(), 0, kMemTempAlloc).InitRead(&cache, 0, stream.size());
        ASSERT_EQ(transfer.BeginTransfer(CommonString::Base(), "MonoBehaviour", nullptr, true), 1);
        ManagedObjectPtr read = NewFieldObject(klass);
        TransferScriptFields(transfer, read, klass, nullptr);
        transfer.EndTransfer();
        const char* label = each.storedName != nullptr ? each.storedName : "own names";
        const AnimationCurve* curve = RecordOfField<AnimationCurve>(read, "curve");
        ASSERT_NE(curve, nullptr) << label;
        EXPECT_EQ(curve->GetKeyCount(), each.keys) << label;
        EXPECT_EQ(curve->GetPreInfinityInternal(), each.preInfinity) << label;
        EXPECT_EQ(RecordOfField<Gradient>(read, "gradient")->GetMode(), each.gradientMode) << label;
        // The null offset field receives a record either way.
        const RectOffset* offset = RecordOfField<RectOffset>(read, "offset");
        ASSERT_NE(offset, nullptr) << label;
        EXPECT_EQ(offset->bottom, each.offsetBottom) << label;
    }
}

TEST(ScriptFields, ACurveKeyCountTheDataCannotHoldIsCorrupt)
{
    ManagedClassPtr klass = FieldTestClass("StoredCurves");
    ASSERT_NE(klass, nullptr);
    ManagedObjectPtr read = NewFieldObject(klass);
    CapturedLog log;
    // A key count of 2^30 or below 0 reads no keys; so does such a count of curves.
    for (int32_t count : {1 << 30, -1})
    {
        ReadFieldsWith(BytesOf(count, 1.0f, 2.0f, 3.0f), read, klass, false);
        const AnimationCurve* curve = RecordOfField<AnimationCurve>(read, "curve");
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->GetKeyCount(), 0) << count;
    }
    // Valid up to the array of curves: a curve without keys, a gradient and an offset of four
    // zeros. Only the count of the curves is impossible, with the data of a single curve behind
    // it.
    std::vector<uint8_t> stored = BytesOf(0, 2, 2, 4);
    Append(stored, StreamedGradient(Gradient()));
    Append(stored, BytesOf(0, 0, 0, 0, 1 << 30, 0, 2, 2, 4));
    ReadFieldsWith(stored, read, klass, false);
    EXPECT_EQ(scripting::GetArrayLength(ArrayOfField(read, "curves")), 0);
    EXPECT_TRUE(log.Contains("[Position out of bounds!]")) << log.Text();
}

namespace
{
// Works on its own copy and returns it, so it can be applied to literals and floats inside a
// BytesOf call to build data of the other byte order.
template<class Value>
Value Swapped(Value value)
{
    SwapEndianBytes(value);
    return value;
}
} // namespace

// A list writes its count, not its capacity; references as 12 bytes each, a null one
// as {0, 0}; from data of the other byte order a Color32 keeps its byte order and a
// reference to an object of another class than the elements' reads as null.
TEST(ScriptFields, ArrayEdgesListCountsReferenceElementsAndSwappedColors)
{
    ManagedClassPtr klass = FieldTestClass("StoredEdgeArrays");
    ASSERT_NE(klass, nullptr);
    GameObject* a = CreateGameObjectWithComponents("A", "Transform", nullptr);
    GameObject* b = CreateGameObjectWithComponents("B", "Transform", nullptr);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    const int32_t idA = a->GetInstanceID();
    const int32_t idB = b->GetInstanceID();
    // The id of the object's Transform, its first component as it was created. It is a valid
    // element for an array of transforms, while the id of the object itself is not.
    const int32_t idPlace = a->GetComponentAtIndex(0)->GetInstanceID();
    ManagedObjectPtr written = NewFieldObject(klass);
    ManagedClassPtr gameObjectClass = scripting::GetObjectClass(scripting::GetManagedWrapper(a));
    // Element 1 is left unset and stays null, between two live references. In the stream it takes
    // its 12 zero bytes like any other element.
    ManagedArrayPtr objects = scripting::CreateArray(gameObjectClass, sizeof(void*), 3);
    scripting::SetArrayObjectElement(objects, 0, scripting::GetManagedWrapper(a));
    scripting::SetArrayObjectElement(objects, 2, scripting::GetManagedWrapper(b));
    *reinterpret_cast<ManagedArrayPtr*>(FieldOf(written, "objects")) = objects;
    // A matrix element holding 0..15 in memory streams row by row: 0, 4, 8, 12, 1, ...
    float* matrix = static_cast<float*>(scripting::GetArrayFirstElementAddress(ArrayOfField(written, "matrices")));
    std::vector<uint8_t> rows = BytesOf(1);
    for (int i = 0; i < 16; ++i)
    {
        matrix[i] = float(i);
        // The value at stream position i is (i % 4) * 4 + i / 4: position 1 gives 4, position 4
        // gives 1, position 5 gives 5.
        Append(rows, BytesOf(float((i % 4) * 4 + i / 4)));
    }
    // In order: a list count of 3 with its values, one colour as four single bytes, three
    // references of an id and a path each, an empty array, and then the matrix with its count.
    std::vector<uint8_t> expected = BytesOf(3, 1, 2, 3, 1, uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(4), 3, idA, int64_t(0), 0,
        int64_t(0), idB, int64_t(0), 0);
    Append(expected, rows);
    EXPECT_EQ(Hex(WriteFields(written, klass)), Hex(expected));

    // The counts, numbers and ids are swapped. The colour's bytes are given as they are, and the
    // zero paths need no swap. The last array gets the id of an object first and that of its
    // transform second.
    std::vector<uint8_t> swapped = BytesOf(Swapped(2), Swapped(7), Swapped(8), Swapped(1), uint8_t(9), uint8_t(8), uint8_t(7),
        uint8_t(6), Swapped(1), Swapped(idB), int64_t(0), Swapped(2), Swapped(idA), int64_t(0), Swapped(idPlace), int64_t(0));
    // The rows 0, 1, 2, 3 / 10, 11, 12, 13 / 20, ...: m01 1, m10 10, m23 23.
    Append(swapped, BytesOf(Swapped(1)));
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            Append(swapped, BytesOf(Swapped(float(row * 10 + column))));
    ManagedObjectPtr read = NewFieldObject(klass);
    ReadFieldsWith(swapped, read, klass, true);
    // The colour reads 9, 8, 7, 6 as stored. The id of a game object in the array of transforms
    // gives null, and the transform beside it is found, shown by the name of its object.
    EXPECT_EQ(Describe(read), "list 2/2: 7 8 | colors 9,8,7,6 | objects B | places null A | matrices 1,10,23");
    // The same through the type tree: a colour element keeps its stored bytes there too.
    {
        // The tree comes from the object written earlier, whose arrays have other lengths. That
        // does not matter, as a tree describes the form of one element and the counts are in the
        // data.
        TypeTree tree;
        const std::string nodes = TreeNodes(tree, written, klass);
        EXPECT_NE(nodes.find("colors:vector:8000 Array:Array:4000 size:int:0 data:ColorRGBA:0 rgba:unsigned int:1 "), std::string::npos)
            << nodes;
        dynamic_array<uint8_t> stream;
        stream.assign(swapped.data(), swapped.data() + swapped.size());
        ByteArrayCacheReader cache(stream);
        TypeTreeReadTransfer transfer;
        transfer.Init(tree.Root(), 0, stream.size(), kSwapEndianess, kMemTempAlloc).InitRead(&cache, 0, stream.size());
        ASSERT_EQ(transfer.BeginTransfer(CommonString::Base(), "MonoBehaviour", nullptr, true), 1);
        ManagedObjectPtr treeRead = NewFieldObject(klass);
        TransferScriptFields(transfer, treeRead, klass, nullptr);
        transfer.EndTransfer();
        EXPECT_EQ(Describe(treeRead), "list 2/2: 7 8 | colors 9,8,7,6 | objects B | places null A | matrices 1,10,23");
    }
    DestroyObjectImmediate(a);
    DestroyObjectImmediate(b);
}

// A references pass re-resolves every element of a reference array, also when it does
// not write back: an element whose object is gone, or of another class than the array
// holds, becomes null, like a single reference field does.
TEST(ScriptFields, AReferencesPassReResolvesEveryReferenceArrayElement)
{
    ManagedClassPtr klass = FieldTestClass("StoredEdgeArrays");
    ASSERT_NE(klass, nullptr);
    struct Same : RemapFunctor
    {
        int32_t Remap(int32_t id, uint32_t) override { return id; }
    } same;
    // New objects for each round, because the pass clears elements in both modes; a second run on
    // the same array would start with the nulls of the first.
    for (bool writeBack : {false, true})
    {
        GameObject* kept = CreateGameObjectWithComponents("Kept", "Transform", nullptr);
        GameObject* gone = CreateGameObjectWithComponents("Gone", "Transform", nullptr);
        ASSERT_TRUE(kept != nullptr && gone != nullptr);
        ManagedObjectPtr holder = NewFieldObject(klass);
        ManagedClassPtr gameObjectClass = scripting::GetObjectClass(scripting::GetManagedWrapper(kept));
        ManagedArrayPtr objects = scripting::CreateArray(gameObjectClass, sizeof(void*), 3);
        scripting::SetArrayObjectElement(objects, 0, scripting::GetManagedWrapper(kept));
        // The native setter does not check the class, so a transform can be put into an array of
        // game objects. This makes the state that the pass has to clear.
        scripting::SetArrayObjectElement(objects, 1, scripting::GetManagedWrapper(kept->GetComponentAtIndex(0)));
        scripting::SetArrayObjectElement(objects, 2, scripting::GetManagedWrapper(gone));
        *reinterpret_cast<ManagedArrayPtr*>(FieldOf(holder, "objects")) = objects;
        // Destroyed after its wrapper went into the array. The array then holds a wrapper that is
        // not null but has no living object behind it.
        DestroyObjectImmediate(gone);
        PPtrRemapTransfer remap(0, writeBack);
        remap.SetFunctor(&same);
        TransferScriptFields(remap, holder, klass, nullptr);
        // The array itself must stay the same object in both modes; it is its elements that
        // change.
        EXPECT_EQ(*reinterpret_cast<ManagedArrayPtr*>(FieldOf(holder, "objects")), objects) << writeBack;
        EXPECT_EQ(scripting::GetArrayObjectElement(objects, 0), scripting::GetManagedWrapper(kept)) << writeBack;
        EXPECT_EQ(scripting::GetArrayObjectElement(objects, 1), nullptr) << "a transform in a game-object array, " << writeBack;
        EXPECT_EQ(scripting::GetArrayObjectElement(objects, 2), nullptr) << "a destroyed object, " << writeBack;
        DestroyObjectImmediate(kept);
    }
}

// A type-tree read of struct elements: by position when the stored element is laid out
// as expected, one lookup per element when it is not (the same values), and zeros in
// an array of the stored count for an element stored under another type.
// In a type tree a colour field's node carries the flow-mapping flag 0x200000, the
// "data" node of a colour array or list does not; vector and rotation elements do.
TEST(ScriptFields, OnlyVectorAndRotationElementNodesCarryTheFlowFlag)
{
    ManagedClassPtr klass = FieldTestClass("StoredColors");
    ASSERT_NE(klass, nullptr);
    TypeTree tree;
    const std::string nodes = TreeNodes(tree, NewFieldObject(klass), klass);
    // Each fragment begins with the name of its field, which keeps the colour array, the colour
    // list and the single colour apart. For the single colour the flag is on the node and on its
    // first member, for the elements on neither.
    for (const char* expected : {"tint:ColorRGBA:200000 r:float:200000 ", "colors:vector:8000 Array:Array:4000 size:int:0 data:ColorRGBA:0 r:float:0 ",
             "colorList:vector:8000 Array:Array:4000 size:int:0 data:ColorRGBA:0 r:float:0 ",
             "points:vector:8000 Array:Array:4000 size:int:0 data:Vector2f:200000 ",
             "turns:vector:8000 Array:Array:4000 size:int:0 data:Quaternionf:200000 "})
        EXPECT_NE(nodes.find(expected), std::string::npos) << expected << "\n" << nodes;
}

TEST(ScriptFields, ATypeTreeReadOfStructElementsByPositionByNameOrOfAnotherType)
{
    ManagedClassPtr klass = FieldTestClass("StoredPoints");
    ASSERT_NE(klass, nullptr);
    ManagedObjectPtr written = NewFieldObject(klass);
    // The array's memory is filled as nine floats, 10 to 18, for three vectors. Distinct numbers
    // show any exchange of members or elements.
    float* stored = static_cast<float*>(scripting::GetArrayFirstElementAddress(ArrayOfField(written, "points")));
    for (int i = 0; i < 9; ++i)
        stored[i] = float(10 + i);
    const std::vector<uint8_t> bytes = WriteFields(written, klass);
    // The rows differ in how the tree's element node is changed and whether the bytes are
    // reversed. Setting 0x4000 on the element makes its layout unlike the expected one and leads
    // to the lookup by name; the changed type name leads to the zeros.
    const struct
    {
        const char* name;
        uint32_t elementFlags;
        const char* elementType;
        bool swapped;
        const char* expected;
    } cases[] = {
        {"by position", 0, nullptr, false, "10 11 12 13 14 15 16 17 18 "},
        {"by position, other byte order", 0, nullptr, true, "10 11 12 13 14 15 16 17 18 "},
        {"by name", 0x4000, nullptr, false, "10 11 12 13 14 15 16 17 18 "},
        {"by name, other byte order", 0x4000, nullptr, true, "10 11 12 13 14 15 16 17 18 "},
        {"another type", 0, "Vector3Other", false, "0 0 0 0 0 0 0 0 0 "},
    };
    for (const auto& each : cases)
    {
        TypeTree tree;
        TreeNodes(tree, written, klass);
        for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        {
            TypeTreeIterator node(&tree, i);
            if (strcmp(node.GetName(), "data") != 0)
                continue;
            node->m_MetaFlag |= each.elementFlags;
            if (each.elementType != nullptr)
                tree.SetTypeName(node, each.elementType);
        }
        // Every stored value is a 4-byte word: the other byte order swaps each.
        dynamic_array<uint8_t> stream;
        stream.assign(bytes.data(), bytes.data() + bytes.size());
        if (each.swapped)
            for (size_t i = 0; i + 4 <= stream.size(); i += 4)
                std::reverse(stream.begin() + i, stream.begin() + i + 4);
        ByteArrayCacheReader cache(stream);
        TypeTreeReadTransfer transfer;
        transfer.Init(tree.Root(), 0, stream.size(), each.swapped ? uint32_t(kSwapEndianess) : 0u, kMemTempAlloc).InitRead(&cache, 0, stream.size());
        ASSERT_EQ(transfer.BeginTransfer(CommonString::Base(), "MonoBehaviour", nullptr, true), 1);
        ManagedObjectPtr read = NewFieldObject(klass);
        // The object's array already has three elements, as many as are stored. It must be kept in
        // all five cases, also in the one that delivers nothing but zeros.
        ManagedArrayPtr before = ArrayOfField(read, "points");
        TransferScriptFields(transfer, read, klass, nullptr);
        transfer.EndTransfer();
        EXPECT_EQ(ArrayOfField(read, "points"), before) << each.name;
        ASSERT_EQ(scripting::GetArrayLength(ArrayOfField(read, "points")), 3) << each.name;
        const float* values = static_cast<const float*>(scripting::GetArrayFirstElementAddress(ArrayOfField(read, "points")));
        std::string text;
        // Nine floats as one line, so that a failure shows the whole array and not a single
        // differing element.
        for (int i = 0; i < 9; ++i)
            text += FormatString("%g ", values[i]).c_str();
        EXPECT_EQ(text, each.expected) << each.name;
    }
}

namespace
{
// A style with something other than the defaults in every part the tests look at.
void MakeLabelStyle(GUIStyle& style)
{
    // The values differ from the defaults and from each other, and the two Booleans that start as
    // true are set to false, so DescribeStyle can tell a style that was read from one that was
    // made new.
    style.m_Name = "Label";
    style.m_Hover.m_Background.instanceID = 55;
    style.m_Hover.m_TextColor = ColorRGBA(0.5f, 0.25f, 0.0f, 1.0f);
    style.m_Border.left = 3;
    style.m_Font.instanceID = 1234;
    style.m_FontSize = 12;
    style.m_RichText = false;
    style.m_ContentOffset = Vector2f(1.0f, -1.0f);
    style.m_FixedWidth = 2.5f;
    style.m_StretchWidth = false;
}

// Prints a selection of the record: name, hover background and green channel, left border, font,
// font size, rich text, content offset, fixed width. The last three digits are word wrap, stretch
// width and stretch height. A default style gives " 0 0.00 0 0 0 1 0.0,0.0 0.0 010", starting with
// its empty name.
std::string DescribeStyle(const GUIStyle* style)
{
    if (style == nullptr)
        return "null";
    return FormatString("%s %d %.2f %d %d %d %d %.1f,%.1f %.1f %d%d%d", style->m_Name.c_str(), style->m_Hover.m_Background.instanceID,
        style->m_Hover.m_TextColor.g, style->m_Border.left, style->m_Font.instanceID, style->m_FontSize, int(style->m_RichText),
        style->m_ContentOffset.x, style->m_ContentOffset.y, style->m_FixedWidth, int(style->m_WordWrap), int(style->m_StretchWidth),
        int(style->m_StretchHeight))
        .c_str();
}

// Gives each reference an id by which it can be recognised, 55 becoming 1055. Zero stays zero, so
// a null reference is not turned into one to an object that does not exist.
struct AddThousand : RemapFunctor
{
    int32_t Remap(int32_t id, uint32_t) override { return id != 0 ? id + 1000 : 0; }
};
} // namespace

TEST(ScriptFields, GUIStylesStreamTheirNativeRecordsAndVisitTheirReferences)
{
    ManagedClassPtr klass = FieldTestClass("StoredStyles");
    ASSERT_NE(klass, nullptr);
    // Keeps the test's GUI module in place until the end of the function. Style fields need the
    // class it supplies, so it is set up before the first transfer.
    ScopedTestStyleModule module;
    ASSERT_NE(module.StyleClass(), nullptr);

    // A null field and a null element write default styles (348 bytes each) and stay null.
    ManagedObjectPtr written = NewFieldObject(klass);
    const std::vector<uint8_t> defaults = WriteFields(written, klass);
    ASSERT_EQ(defaults.size(), 348u + 4u + 348u + 4u);
    // The empty name takes 4 bytes and the background reference 12, so the text colour begins at
    // 16. Its blue channel is at 24 and its alpha at 28: 0 and 1.0, as opaque black requires.
    EXPECT_EQ(Hex(std::vector<uint8_t>(defaults.begin() + 24, defaults.begin() + 32)), Hex(BytesOf(0, 1.0f))) << "a state's black text";
    EXPECT_EQ(defaults[316], 0) << "word wrap";
    EXPECT_EQ(defaults[317], 1) << "rich text";
    EXPECT_EQ((std::vector<uint8_t>(defaults.begin() + 344, defaults.begin() + 348)), (std::vector<uint8_t>{1, 0, 0, 0})) << "stretch";
    EXPECT_EQ(*reinterpret_cast<void**>(FieldOf(written, "style")), nullptr);
    EXPECT_EQ(scripting::GetArrayObjectElement(ArrayOfField(written, "styles"), 0), nullptr);

    // Read back into null fields they get new wrappers with the stored records, and
    // every style read (the field and each element) hears of it once.
    ManagedClassPtr styleClass = FieldTestClass("TestStyle");
    // Taking the calls also resets the counter, so the numbers below belong to the steps between
    // two takes.
    CallStatic(styleClass, "TakeCalls");
    ManagedObjectPtr label = module.NewStyle();
    // The same wrapper goes into the field and into the array's element. The stream holds two full
    // copies of the record, and the read gives two separate styles.
    MakeLabelStyle(*ScopedTestStyleModule::RecordOf(label));
    *reinterpret_cast<ManagedObjectPtr*>(FieldOf(written, "style")) = label;
    scripting::SetArrayObjectElement(ArrayOfField(written, "styles"), 0, label);
    const std::vector<uint8_t> bytes = WriteFields(written, klass);
    EXPECT_EQ(CallStatic(styleClass, "TakeCalls"), "0") << "writing is not a read";
    ManagedObjectPtr read = NewFieldObject(klass);
    ReadFieldsWith(bytes, read, klass, false);
    // Two calls for two styles, the field and the one element. Writing before it caused none.
    EXPECT_EQ(CallStatic(styleClass, "TakeCalls"), "2");
    const std::string expected = "Label 55 0.25 3 1234 12 0 1.0,-1.0 2.5 000";
    EXPECT_EQ(DescribeStyle(RecordOfField<GUIStyle>(read, "style")), expected);
    EXPECT_EQ(DescribeStyle(RecordIn<GUIStyle>(scripting::GetArrayObjectElement(ArrayOfField(read, "styles"), 0))), expected);
    EXPECT_EQ(Hex(WriteFields(read, klass)), Hex(bytes));

    // Through a type tree lacking m_RichText the style is replaced whole: rich text
    // comes back true although the style held false.
    TypeTree tree;
    const std::string nodes = TreeNodes(tree, written, klass);
    EXPECT_NE(nodes.find("style:GUIStyle:8000 m_Name:string:c000 Array:Array:4001 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("m_Normal:GUIStyleState:0 m_Background:PPtr<Texture2D>:0 m_FileID:int:800001 m_PathID:SInt64:800001 "
                         "m_TextColor:ColorRGBA:0 "),
        std::string::npos)
        << nodes;
    EXPECT_NE(nodes.find("m_Font:PPtr<Font>:0 m_FileID:int:800001 m_PathID:SInt64:800001 m_FontSize:int:0 "), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("m_ContentOffset:Vector2f:200000 "), std::string::npos) << nodes;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
        if (strcmp(TypeTreeIterator(&tree, i).GetName(), "m_RichText") == 0)
            tree.SetName(TypeTreeIterator(&tree, i), "m_Gone");
    dynamic_array<uint8_t> stream;
    stream.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(stream);
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, stream.size(), 0, kMemTempAlloc).InitRead(&cache, 0, stream.size());
    ASSERT_EQ(transfer.BeginTransfer(CommonString::Base(), "MonoBehaviour", nullptr, true), 1);
    // The address of the native record before the read. The same address is expected afterwards:
    // the content is exchanged, not the record, and the wrapper goes on pointing to it.
    GUIStyle* before = RecordOfField<GUIStyle>(read, "style");
    CallStatic(styleClass, "TakeCalls");
    TransferScriptFields(transfer, read, klass, nullptr);
    transfer.EndTransfer();
    EXPECT_EQ(CallStatic(styleClass, "TakeCalls"), "2") << "type-tree read";
    EXPECT_EQ(RecordOfField<GUIStyle>(read, "style"), before);
    // Equal to the earlier description but for the 1 after the font size. It is the default of the
    // member that the tree lacks; a read on top of the old values would have left 0.
    EXPECT_EQ(DescribeStyle(before), "Label 55 0.25 3 1234 12 1 1.0,-1.0 2.5 000");

    // The references pass lists the two style fields, none for curves alone; it visits
    // the backgrounds and the font, storing what it gets only when it writes back, and
    // a null field or element receives a wrapper either way.
    for (const char* className : {"StoredStyles", "StoredCurves"})
    {
        // A class without any references gets an empty list, so the pass has nothing to do for its
        // objects. Curves, gradients and offsets hold none.
        FieldCommandList list;
        BuildCommandList(FieldTestClass(className), TransferKindKey{kScriptTransferRemap, 1}, list);
        EXPECT_EQ(list.commands.size(), strcmp(className, "StoredStyles") == 0 ? 2u : 0u) << className;
    }
    AddThousand functor;
    for (bool writeBack : {false, true})
    {
        ManagedObjectPtr remapped = NewFieldObject(klass);
        // The array of styles is filled by a read first; then the field and the element are
        // cleared to give the pass its null case. The default description after the pass shows
        // that a record was made.
        ReadFieldsWith(bytes, remapped, klass, false);
        *reinterpret_cast<ManagedObjectPtr*>(FieldOf(remapped, "style")) = nullptr;
        scripting::SetArrayObjectElement(ArrayOfField(remapped, "styles"), 0, nullptr);
        PPtrRemapTransfer remap(0, writeBack);
        remap.SetFunctor(&functor);
        TransferScriptFields(remap, remapped, klass, nullptr);
        EXPECT_EQ(DescribeStyle(RecordOfField<GUIStyle>(remapped, "style")), " 0 0.00 0 0 0 1 0.0,0.0 0.0 010") << writeBack;
        // Brings back the stored ids, 1234 and 55, for the second pass, which therefore starts
        // from known numbers in both modes.
        ReadFieldsWith(bytes, remapped, klass, false);
        TransferScriptFields(remap, remapped, klass, nullptr);
        const GUIStyle* element = RecordIn<GUIStyle>(scripting::GetArrayObjectElement(ArrayOfField(remapped, "styles"), 0));
        ASSERT_NE(element, nullptr);
        // With write-back 1234 + 1000 = 2234 is stored, and for the background 55 + 1000 = 1055.
        // Without it the functor is still asked, but its answer is dropped and the old ids remain.
        EXPECT_EQ(element->m_Font.instanceID, writeBack ? 2234 : 1234);
        EXPECT_EQ(element->m_Hover.m_Background.instanceID, writeBack ? 1055 : 55);
        EXPECT_EQ(RecordOfField<GUIStyle>(remapped, "style")->m_Font.instanceID, writeBack ? 2234 : 1234);
    }
}
