// The particle module's script calls driven from the probe's scripts through the
// managed runtime: the registered names against the assembly's declarations, the
// main and emission modules' limits, curve and colour values crossing both ways,
// bursts, module values without a system, and the class cache across a reload.
#include "Modules/particles/ParticleEvents.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/ParticleSystemSettings.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/sprites/Sprite.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Modules/particles/generated/ParticleBindingSupport.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_NamesInOrder;
ManagedClassPtr s_Probe = nullptr;

void RecordName(const char* name, const void*)
{
    s_NamesInOrder.push_back(name);
}

bool EnsureParticleScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    scripting::SetInternalCallRegistrationObserver(RecordName);
    RegisterParticleSystemBindings();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    const EngineString previous = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.ParticleSystemModule.dll"}, "ParticleProbe.dll");
    const bool loaded = manager->ReloadAssembly() == 0;
    VirtualFileSystem::SetCurrentDirectory(previous.c_str());
    if (!loaded)
    {
        ADD_FAILURE() << "the particle test assemblies did not load";
        return false;
    }
    s_Probe = scripting::FindClass("ParticleProbe.dll", "QuarnTests", "ParticleProbe");
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

std::string Answer(ManagedMethodCall& call)
{
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

std::string Probe(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    return Answer(call);
}

class ParticleScriptCallTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(EnsureParticleScriptRuntime()); }
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
    }
    ParticleSystem* AddSystem()
    {
        GameObject* gameObject = MakeGameObject("scripted");
        m_Objects.push_back(gameObject);
        ParticleSystem* system = static_cast<ParticleSystem*>(AddComponent(*gameObject, &ParticleSystem::s_TypeRecord));
        system->Stop(0);
        GetParticleSystemManagerPtr()->Remove(*system);
        return system;
    }
    static std::string SetAndRead(ParticleSystem* system, const char* what, float value)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(s_Probe, "SetAndRead");
        call.AddObject(scripting::GetManagedWrapper(system));
        call.AddString(what);
        call.AddFloat(value);
        return Answer(call);
    }
    static std::string WithSystem(const char* method, ParticleSystem* system)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(s_Probe, method);
        call.AddObject(scripting::GetManagedWrapper(system));
        return Answer(call);
    }
    static std::string SetBurst(ParticleSystem* system, int32_t index, float time, int32_t cycles, float interval)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(s_Probe, "SetBurst");
        call.AddObject(scripting::GetManagedWrapper(system));
        call.AddInt(index);
        call.AddFloat(time);
        call.AddInt(cycles);
        call.AddFloat(interval);
        return Answer(call);
    }
    static std::string GetBurst(ParticleSystem* system, int32_t index)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(s_Probe, "GetBurst");
        call.AddObject(scripting::GetManagedWrapper(system));
        call.AddInt(index);
        return Answer(call);
    }

    std::vector<GameObject*> m_Objects;
};
} // namespace

// The main module's 74 calls, the emission module's 14, the shape module's 64, the
// collision module's 49, the trigger module's 15, the sub-emitter module's 17, the trail
// module's 36, the lights module's 24, the motion modules' 82 (velocity 20, its limit
// 32, inherited 8, force 18, external 4), the look modules' 78 (colour 4 and 6, size 16
// and 18, rotation 16 and 18), the noise's 52, the texture sheet's 35 and the custom
// data's 10, the ParticleSystem class's 54, the particle's three, the collision event's
// one, the six extension calls and the renderer's 34, each once, in the classes' order,
// and each one the assembly declares.
TEST_F(ParticleScriptCallTest, EveryCallRegisteredOnceInOrderAndDeclared)
{
    ASSERT_EQ(74u + 14u + 64u + 49u + 15u + 17u + 38u + 24u + 20u + 32u + 8u + 18u + 4u + 4u + 6u + 16u + 18u + 16u + 18u + 52u + 35u + 10u + 54u + 3u +
            1u + 6u + 34u,
        s_NamesInOrder.size());
    ASSERT_EQ(650u, s_NamesInOrder.size());
    EXPECT_EQ("QuarnEngine.ParticleSystem/MainModule::SetEnabled", s_NamesInOrder[0]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/MainModule::GetStopAction", s_NamesInOrder[73]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/EmissionModule::SetEnabled", s_NamesInOrder[74]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/EmissionModule::INTERNAL_CALL_GetBurst", s_NamesInOrder[87]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/ShapeModule::SetEnabled", s_NamesInOrder[88]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/CollisionModule::GetMaxPlaneCount", s_NamesInOrder[152]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/TriggerModule::GetMaxColliderCount", s_NamesInOrder[201]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/SubEmittersModule::SetEnabled", s_NamesInOrder[216]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/TrailModule::SetEnabled", s_NamesInOrder[233]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/TrailModule::GetRibbonCount", s_NamesInOrder[268]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/TrailModule::GetSplitSubEmitterRibbons", s_NamesInOrder[270]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/LightsModule::SetEnabled", s_NamesInOrder[271]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/LightsModule::GetMaxLights", s_NamesInOrder[294]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/VelocityOverLifetimeModule::GetEnabled", s_NamesInOrder[295]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/ExternalForcesModule::SetMultiplier", s_NamesInOrder[376]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/ColorOverLifetimeModule::GetEnabled", s_NamesInOrder[377]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/RotationBySpeedModule::INTERNAL_CALL_SetRange", s_NamesInOrder[454]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/NoiseModule::GetEnabled", s_NamesInOrder[455]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/CustomDataModule::SetColor", s_NamesInOrder[551]);
    EXPECT_EQ("QuarnEngine.ParticleSystem::get_startDelay", s_NamesInOrder[552]);
    EXPECT_EQ("QuarnEngine.ParticleSystem::EnableMeshNonUniformScaleFix", s_NamesInOrder[605]);
    EXPECT_EQ("QuarnEngine.ParticleSystem/Particle::GetCurrentSize", s_NamesInOrder[606]);
    EXPECT_EQ("QuarnEngine.ParticleCollisionEvent::InstanceIDToColliderComponent", s_NamesInOrder[609]);
    EXPECT_EQ("QuarnEngine.ParticleSystemRenderer::get_renderMode", s_NamesInOrder[616]);
    EXPECT_EQ("QuarnEngine.ParticleSystemRenderer::GetActiveVertexStreamsInternal", s_NamesInOrder[649]);
    const std::set<std::string> registered(s_NamesInOrder.begin(), s_NamesInOrder.end());
    EXPECT_EQ(s_NamesInOrder.size(), registered.size()) << "a name registered twice";
    const struct
    {
        const char* prefix;
        size_t count;
    } kClasses[] = {
        {"QuarnEngine.ParticleSystem/MainModule::", 74},
        {"QuarnEngine.ParticleSystem/EmissionModule::", 14},
        {"QuarnEngine.ParticleSystem/ShapeModule::", 64},
        {"QuarnEngine.ParticleSystem/CollisionModule::", 49},
        {"QuarnEngine.ParticleSystem/TriggerModule::", 15},
        {"QuarnEngine.ParticleSystem/SubEmittersModule::", 17},
        {"QuarnEngine.ParticleSystem/TrailModule::", 38},
        {"QuarnEngine.ParticleSystem/LightsModule::", 24},
        {"QuarnEngine.ParticleSystem/VelocityOverLifetimeModule::", 20},
        {"QuarnEngine.ParticleSystem/LimitVelocityOverLifetimeModule::", 32},
        {"QuarnEngine.ParticleSystem/InheritVelocityModule::", 8},
        {"QuarnEngine.ParticleSystem/ForceOverLifetimeModule::", 18},
        {"QuarnEngine.ParticleSystem/ExternalForcesModule::", 4},
        {"QuarnEngine.ParticleSystem/ColorOverLifetimeModule::", 4},
        {"QuarnEngine.ParticleSystem/ColorBySpeedModule::", 6},
        {"QuarnEngine.ParticleSystem/SizeOverLifetimeModule::", 16},
        {"QuarnEngine.ParticleSystem/SizeBySpeedModule::", 18},
        {"QuarnEngine.ParticleSystem/RotationOverLifetimeModule::", 16},
        {"QuarnEngine.ParticleSystem/RotationBySpeedModule::", 18},
        {"QuarnEngine.ParticleSystem/NoiseModule::", 52},
        {"QuarnEngine.ParticleSystem/TextureSheetAnimationModule::", 35},
        {"QuarnEngine.ParticleSystem/CustomDataModule::", 10},
        {"QuarnEngine.ParticleSystem::", 54},
        {"QuarnEngine.ParticleSystem/Particle::", 3},
        {"QuarnEngine.ParticleCollisionEvent::", 1},
        {"QuarnEngine.ParticleSystemExtensionsImpl::", 6},
        {"QuarnEngine.ParticleSystemRenderer::", 34},
    };
    for (const auto& expected : kClasses)
        EXPECT_EQ(expected.count, size_t(std::count_if(s_NamesInOrder.begin(), s_NamesInOrder.end(),
                                      [&](const std::string& name) { return name.rfind(expected.prefix, 0) == 0; })))
            << expected.prefix;

    const std::string declared = Probe("InternalCallNames");
    std::set<std::string> seen;
    size_t start = 0;
    while (start < declared.size())
    {
        size_t end = declared.find('\n', start);
        if (end == std::string::npos)
            end = declared.size();
        const std::string name = declared.substr(start, end - start);
        start = end + 1;
        if (!name.empty() && seen.insert(name).second)
        {
            EXPECT_EQ(1u, registered.count(name)) << name << " is declared but not registered";
        }
    }
    for (const std::string& name : registered)
        EXPECT_EQ(1u, seen.count(name)) << name << " is registered but not declared";
}

// The script-side records have the native layouts.
TEST_F(ParticleScriptCallTest, ScriptRecordsHaveTheNativeSizes)
{
    EXPECT_EQ("32 56 48 120", Probe("RecordSizes"));
}

// Each setter keeps its value within its limits; the getter reads the stored value.
TEST_F(ParticleScriptCallTest, SettersKeepValuesWithinTheirLimits)
{
    const struct
    {
        const char* what;
        float value;
        const char* read;
    } kCases[] = {
        {"duration", 0.0f, "9.99999975E-05"},
        {"duration", 1e9f, "100000"},
        {"startLifetimeMultiplier", 0.0f, "9.99999975E-05"},
        {"startSpeedRange", 200000.0f, "TwoConstants -100000 100000"},
        {"startSizeXCurveScale", -1.0f, "0"},
        {"startRotationXMultiplier", -720.0f, "-720"},
        {"flipRotation", 2.0f, "1"},
        {"simulationSpeed", 250.0f, "100"},
        {"simulationSpeed", -1.0f, "0"},
        {"stopAction", 9.0f, "3"},
        {"maxParticles", -5.0f, "0"},
        {"startDelay", -2.0f, "0"},
        {"burstCount", 12.0f, "8"},
        {"burstCount", -3.0f, "0"},
        {"rateOverTime", -4.0f, "0"},
        // Not a number takes the lower end, as a load does.
        {"noiseFrequency", std::numeric_limits<float>::quiet_NaN(), "9.99999975E-05"},
        {"noiseOctaveMultiplier", std::numeric_limits<float>::quiet_NaN(), "0"},
        {"noiseOctaveScale", std::numeric_limits<float>::quiet_NaN(), "1"},
        {"limitDampen", 3.0f, "1"},
        {"limitDampen", -1.0f, "0"},
        {"limitDampen", 0.25f, "0.25"},
        {"limitDragMultiplier", 250000.0f, "100000"},
        {"limitDragMultiplier", -4.0f, "0"},
        {"limitMagnitudeRange", 1.0f, "0 1"},
        {"inheritMode", 9.0f, "1"},
        {"inheritMode", -2.0f, "0"},
        {"inheritRange", 200000.0f, "-100000 100000"},
        {"velocityXMultiplier", -3.0f, "-3"},
        {"forceZMultiplier", -7.5f, "-7.5"},
        {"externalMultiplier", -2.0f, "-2"},
        {"forceRandomized", 1.0f, "1"},
        {"colorBySpeedRangeLow", -2.0f, "0 5"},
        {"colorBySpeedRangeLow", 10.0f, "10 5"},
        {"sizeBySpeedRangeHigh", -1.0f, "10 0"},
        {"sizeXMultiplier", -1e9f, "-1E+09"},
        {"rotationZ", 4.5f, "4.5"},
        {"rotationBySpeedYMultiplier", -720.0f, "-720"},
        {"trailRatio", 1.5f, "1"},
        {"trailRatio", -0.2f, "0"},
        {"trailRatio", std::nanf(""), "NaN"},
        {"trailMode", 5.0f, "1"},
        {"textureMode", 7.0f, "3"},
        {"textureMode", -1.0f, "0"},
        {"ribbonCount", 0.0f, "1"},
        {"ribbonCount", -3.0f, "1"},
        {"splitSubEmitterRibbons", 1.0f, "1"},
        {"splitSubEmitterRibbons", 0.0f, "0"},
        {"trailLifetimeMultiplier", 2.0f, "1"},
        {"trailLifetimeMin", -1.0f, "0 0.5"},
        {"widthOverTrail", -2.0f, "0"},
        {"widthOverTrail", 1e9f, "1E+09"},
        {"minVertexDistance", -1.0f, "0"},
        {"maxLights", -5.0f, "0"},
        {"lightsRatio", 1.5f, "1"},
        {"rangeMultiplier", -1.0f, "0"},
        {"lightPrefab", 0.0f, "null"},
        {"largestCycleCount", 0.0f, "2147483647"},
    };
    ParticleSystem* system = AddSystem();
    for (const auto& expected : kCases)
    {
        system->GetState().proceduralInvalidated = 0;
        EXPECT_EQ(expected.read, SetAndRead(system, expected.what, expected.value)) << expected.what << " " << expected.value;
        EXPECT_EQ(1, system->GetState().proceduralInvalidated) << expected.what;
    }
    // The lifetime's lower constant is raised with its scalar.
    EXPECT_GE(system->GetModules().initial.startLifetime.GetMinScalar(), 0.0001f);
}

// A curve mode without its curve gets one key (0, 1); reading it back gives a new
// managed curve with that key. A colour pair crosses both ways.
TEST_F(ParticleScriptCallTest, CurveAndColourValuesCrossBothWays)
{
    ParticleSystem* system = AddSystem();
    EXPECT_EQ("Curve 2.5 1 0 1", WithSystem("CurveWithoutKeys", system));
    const MinMaxCurve& speed = system->GetModules().initial.startSpeed;
    EXPECT_EQ(kMinMaxCurveCurve, speed.GetMode());
    ASSERT_NE(nullptr, speed.GetMaxCurveStorage());
    EXPECT_EQ(1, speed.GetMaxCurveStorage()->curve.GetKeyCount());
    EXPECT_EQ("TwoColors 0.5 1", WithSystem("StartColorRoundTrip", system));
    EXPECT_EQ(kMinMaxGradientTwoColors, system->GetModules().initial.startColor.GetMode());
}

// Bursts: the cycle count is stored one higher, the interval at least 0.0001; an index
// outside the eight entries changes nothing, and reads keep within the bursts in use
// (zeros without any).
TEST_F(ParticleScriptCallTest, BurstsKeepTheirCyclesAndIndices)
{
    ParticleSystem* system = AddSystem();
    EmissionModule& emission = system->GetModules().emission;
    emission.SetBurstCount(0);
    EXPECT_EQ("0 0 0 0", GetBurst(system, 0));
    emission.SetBurstCount(2);
    EXPECT_EQ("done", SetBurst(system, 0, 1.0f, 0, 0.0f));
    EXPECT_EQ(1, emission.GetBurst(0).cycleCount);
    EXPECT_FLOAT_EQ(0.0001f, emission.GetBurst(0).repeatInterval);
    EXPECT_EQ("done", SetBurst(system, 1, -2.0f, -5, 0.5f));
    EXPECT_EQ(0, emission.GetBurst(1).cycleCount);
    EXPECT_EQ(0.0f, emission.GetBurst(1).time);
    EXPECT_EQ("1 3 0 9.99999975E-05", GetBurst(system, 0));
    EXPECT_EQ("0 3 -1 0.5", GetBurst(system, 1));
    EXPECT_EQ("0 3 -1 0.5", GetBurst(system, 5));
    EXPECT_EQ("1 3 0 9.99999975E-05", GetBurst(system, -3));

    const EmissionModule before = emission;
    const SizeModule sizeBefore = system->GetModules().size;
    for (const int32_t index : {8, 12, -1})
    {
        EXPECT_EQ("done", SetBurst(system, index, 4.0f, 2, 1.0f)) << index;
        for (int i = 0; i < EmissionModule::kMaxBursts; ++i)
        {
            EXPECT_EQ(before.GetBurst(i).time, emission.GetBurst(i).time) << index << " burst " << i;
            EXPECT_EQ(before.GetBurst(i).cycleCount, emission.GetBurst(i).cycleCount) << index << " burst " << i;
        }
        EXPECT_EQ(2, emission.GetBurstCount()) << index;
        EXPECT_EQ(sizeBefore.GetEnabled(), system->GetModules().size.GetEnabled()) << index;
    }
}

// Module values without a live system: plain getters read zeros and null, setters and
// the curve getters raise the module exception, the burst setter does nothing and the
// burst getter reads zeros. The sub-emitter list, trigger slot and trail setters raise
// the same exception.
TEST_F(ParticleScriptCallTest, ModuleValuesWithoutASystem)
{
    ParticleSystem* system = AddSystem();
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(system);
    ASSERT_NE(nullptr, wrapper);
    GameObject* gameObject = m_Objects.back();
    m_Objects.pop_back();
    DestroyObjectImmediate(gameObject);
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "DetachedModules");
    call.AddObject(wrapper);
    const std::string message = "NullReferenceException: Do not create your own module instances, get them from a ParticleSystem instance";
    std::string eventSetters;
    for (int i = 0; i < 10; ++i)
        eventSetters += "\n" + message;
    EXPECT_EQ("False 0 0 True\n" + message + "\n" + message + "\n" + message + "\nnone 0 0 0 0\n" + message + eventSetters, Answer(call));
}

// The class cache holds the assembly's classes, and those of the reloaded assembly
// after a domain reload.
TEST_F(ParticleScriptCallTest, ClassCacheFollowsADomainReload)
{
    const particle_binding::ParticleScriptingClasses& classes = particle_binding::GetParticleScriptingClasses();
    EXPECT_EQ(scripting::FindClass("QuarnEngine.ParticleSystemModule.dll", "QuarnEngine", "ParticleCollisionEvent"), classes.particleCollisionEvent);
    EXPECT_NE(nullptr, classes.particleCollisionEvent);
    EXPECT_NE(nullptr, classes.particle);
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    const int reloaded = GetMonoManagerPtr()->ReloadAssembly();
    VirtualFileSystem::SetCurrentDirectory(gameFolder.c_str());
    ASSERT_EQ(0, reloaded);
    s_Probe = scripting::FindClass("ParticleProbe.dll", "QuarnTests", "ParticleProbe");
    ASSERT_NE(nullptr, s_Probe);
    const particle_binding::ParticleScriptingClasses& after = particle_binding::GetParticleScriptingClasses();
    EXPECT_EQ(scripting::FindClass("QuarnEngine.ParticleSystemModule.dll", "QuarnEngine", "ParticleCollisionEvent"), after.particleCollisionEvent);
    EXPECT_EQ(scripting::FindClass("QuarnEngine.ParticleSystemModule.dll", "QuarnEngine", "ParticleSystemVertexStream"), after.particleSystemVertexStream);
    EXPECT_NE(nullptr, after.particleSystemVertexStream);

    // The record is the script manager's memory.
    MemoryManager& memory = GetMemoryManager();
    particle_binding::ParticleScriptingClasses::Unload();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const particle_binding::ParticleScriptingClasses& loaded = particle_binding::GetParticleScriptingClasses();
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemScriptManager));
    EXPECT_NE(nullptr, loaded.particle);
}

// Playback and emission from a script: play, pause, stop with clearing, five emitted,
// alive, cleared.
TEST_F(ParticleScriptCallTest, PlaybackAndEmissionCalls)
{
    ParticleSystem* system = AddSystem();
    EXPECT_EQ("True True True 0 5 True 0", WithSystem("Playback", system));
}

// The class's properties keep their ranges: the playback speed within 0..100, a seed
// of its own switching the automatic one off, counts not negative, spaces within
// 0..2, the colour and the three rotations.
TEST_F(ParticleScriptCallTest, SystemPropertiesKeepTheirRanges)
{
    ParticleSystem* system = AddSystem();
    EXPECT_EQ("100 0 5 False 0 2 0.25 2 3", WithSystem("Properties", system));
}

// Particle arrays: a short array stops at its length, a long one at the particle
// count; a size of -1 or past the array's length means the whole array.
TEST_F(ParticleScriptCallTest, ParticleArraysReadAndWriteWithinTheirSizes)
{
    ParticleSystem* system = AddSystem();
    EXPECT_EQ("4 10 3 3 2", WithSystem("ParticleAccess", system));
}

// Custom data: an absent stream reads zeros for each particle, a written vector reads
// back, a longer item array is kept; a null list and stream indices outside 0..1 raise.
TEST_F(ParticleScriptCallTest, CustomDataListsAndTheirRefusals)
{
    ParticleSystem* system = AddSystem();
    EXPECT_EQ("3 3 0 3 3 3\n"
              "NullReferenceException: customData is null\n"
              "IndexOutOfRangeException: streamIndex (2) is out of range (0-1)\n"
              "IndexOutOfRangeException: streamIndex (-1) is out of range (0-1)",
        WithSystem("CustomData", system));
    EXPECT_EQ(0, system->GetParticleArrays().hasCustomData2);
}

// A particle's current size and colour: the start size through the size-over-lifetime
// and size-by-speed modules (one axis for the plain call, each axis by its curve with
// separate axes, x repeated without a 3D size), the colour through both colour modules
// ((c x (g + 1)) >> 8); a null system raises.
TEST_F(ParticleScriptCallTest, ParticleCurrentSizeAndColour)
{
    const auto constant = [](MinMaxCurve& curve, float value) {
        curve.Reset(kMinMaxCurveConstant, value);
        curve.SetOptimized(curve.RebuildOptimizedCurves());
    };
    const auto grey = [](MinMaxGradient& gradient, float value) {
        gradient.SetMode(kMinMaxGradientColor);
        gradient.SetMaxColor(ColorRGBA(value, value, value, 1.0f));
    };
    const struct
    {
        const char* what;
        void (*set)(ParticleSystemModules&, ParticleArrays&);
        const char* expected;
    } kCases[] = {
        {"no module", [](ParticleSystemModules&, ParticleArrays&) {}, "2 2 2 2 200 100 50 255"},
        {"size 3, one axis",
            [](ParticleSystemModules& m, ParticleArrays&) {
                m.size.SetEnabled(true);
                m.size.curve.Reset(kMinMaxCurveConstant, 3.0f);
            },
            "6 6 6 6 200 100 50 255"},
        {"separate axes without a 3D size",
            [](ParticleSystemModules& m, ParticleArrays&) {
                m.size.SetEnabled(true);
                m.size.separateAxes = 1;
                m.size.curve.Reset(kMinMaxCurveConstant, 1.0f);
                m.size.y.Reset(kMinMaxCurveConstant, 2.0f);
                m.size.z.Reset(kMinMaxCurveConstant, 4.0f);
            },
            "2 2 2 2 200 100 50 255"},
        {"separate axes with a 3D size",
            [](ParticleSystemModules& m, ParticleArrays& particles) {
                m.size.SetEnabled(true);
                m.size.separateAxes = 1;
                m.size.curve.Reset(kMinMaxCurveConstant, 1.0f);
                m.size.y.Reset(kMinMaxCurveConstant, 2.0f);
                m.size.z.Reset(kMinMaxCurveConstant, 4.0f);
                particles.Ensure3DSize();
            },
            "2 2 4 8 200 100 50 255"},
        {"a negative factor gives 0",
            [](ParticleSystemModules& m, ParticleArrays&) {
                m.size.SetEnabled(true);
                m.size.curve.Reset(kMinMaxCurveConstant, -2.0f);
            },
            "0 0 0 0 200 100 50 255"},
        {"over lifetime then by speed",
            [](ParticleSystemModules& m, ParticleArrays&) {
                m.size.SetEnabled(true);
                m.size.curve.Reset(kMinMaxCurveConstant, 3.0f);
                m.sizeBySpeed.SetEnabled(true);
                m.sizeBySpeed.curve.Reset(kMinMaxCurveConstant, 0.5f);
            },
            "3 3 3 3 200 100 50 255"},
        {"both colour modules",
            [](ParticleSystemModules& m, ParticleArrays&) {
                m.color.SetEnabled(true);
                m.colorBySpeed.SetEnabled(true);
            },
            "2 2 2 2 50 25 12 255"},
    };
    for (const auto& entry : kCases)
    {
        ParticleSystem* system = AddSystem();
        ParticleSystemModules& modules = system->GetModules();
        entry.set(modules, system->GetParticleArrays());
        for (MinMaxCurve* curve : {&modules.size.curve, &modules.size.y, &modules.size.z, &modules.sizeBySpeed.curve})
            if (curve->GetMode() == kMinMaxCurveConstant)
                constant(*curve, curve->GetScalar());
        grey(modules.color.gradient, 0.5f);
        grey(modules.colorBySpeed.gradient, 0.5f);
        EXPECT_EQ(std::string(entry.expected) + " NullReferenceException:  NullReferenceException: ", WithSystem("CurrentSizeAndColor", system))
            << entry.what;
    }
}

// A destroyed system raises an empty NullReferenceException on its calls.
TEST_F(ParticleScriptCallTest, CallsOnADestroyedSystemRaise)
{
    ParticleSystem* system = AddSystem();
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(system);
    GameObject* gameObject = m_Objects.back();
    m_Objects.pop_back();
    DestroyObjectImmediate(gameObject);
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "GoneSystem");
    call.AddObject(wrapper);
    const std::string answer = Answer(call);
    EXPECT_EQ(0u, answer.find("NullReferenceException")) << answer;
    EXPECT_NE(std::string::npos, answer.find("|NullReferenceException")) << answer;
}

// The shape, collision and trigger modules keep their values within their limits:
// shape types 0..17, the radius at least 0.01, the arc 0..360, the angle 0..90, box
// thickness 0..1 and scale not negative per component, the bounce 0..2, the dampen's
// constants 0..1, the quality and trigger actions within their enumerations.
TEST_F(ParticleScriptCallTest, ShapeCollisionAndTriggerLimits)
{
    ParticleSystem* system = AddSystem();
    system->GetState().proceduralInvalidated = 0;
    EXPECT_EQ("17 0 0.00999999978 360 0 1,0,0.5 0,2,3 3 2 0,1 2 6 2 6", WithSystem("ShapeAndCollisionLimits", system));
    EXPECT_EQ(1, system->GetState().proceduralInvalidated);
}

// Plane and collider slots: an index past 5 is slot 5, a negative one slot 0; the
// plane takes the system off its closed form, the trigger collider does not.
TEST_F(ParticleScriptCallTest, PlaneAndColliderSlotsClampTheirIndex)
{
    ParticleSystem* system = AddSystem();
    GameObject* plane = MakeGameObject("plane");
    m_Objects.push_back(plane);
    Transform* transform = plane->QueryComponent<Transform>();
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "PlanesAndColliders");
    call.AddObject(scripting::GetManagedWrapper(system));
    call.AddObject(scripting::GetManagedWrapper(transform));
    system->GetState().proceduralInvalidated = 0;
    EXPECT_EQ("True True True", Answer(call));
    EXPECT_EQ(transform->GetInstanceID(), system->GetModules().collision.planes[5]);
    EXPECT_EQ(transform->GetInstanceID(), system->GetModules().trigger.collisionShapes[0]);
    EXPECT_EQ(1, system->GetState().proceduralInvalidated);
    system->GetState().proceduralInvalidated = 0;
    ManagedMethodCall again;
    again.ConstructForMethodByName(s_Probe, "PlanesAndColliders");
    again.AddObject(scripting::GetManagedWrapper(system));
    again.AddObject(nullptr);
    // Null clears the slots.
    EXPECT_EQ("True True True", Answer(again));
    EXPECT_EQ(0, system->GetModules().collision.planes[5]);
    EXPECT_EQ(0, system->GetModules().trigger.collisionShapes[0]);
}

// Sub-emitter lists: one empty entry counts none and refuses index 0 ("0--1"), a null
// sub-emitter is refused before anything, a new entry replaces the empty one; the
// legacy birth getter counts birth entries only; a legacy collision setter without
// such an entry appends one; removing moves the later entries down; each change flags
// the settings as changed.
// The noise, texture-sheet and custom-data calls keep their limits; the sprite list
// refuses a null sprite on adding and indices outside the list; the custom-data calls
// check the stream, then the component, then the system.
TEST_F(ParticleScriptCallTest, FieldModuleLimitsSpriteListAndCustomDataChecks)
{
    ParticleSystem* system = AddSystem();
    EXPECT_EQ("1 4 9.99999975E-05 2 100000 1 -700000\n"
              "0.999899983 1 3 1 -5 1 1\n"
              "NullReferenceException: sprite is null\n"
              "IndexOutOfRangeException: index (5) is out of bounds (0-0)\n"
              "True 0\n"
              "IndexOutOfRangeException: index (0) is out of bounds (0--1)\n"
              "IndexOutOfRangeException: stream (2) is out of bounds (0-1)\n"
              "IndexOutOfRangeException: stream (-1) is out of bounds (0-1)\n"
              "IndexOutOfRangeException: component (4) is out of bounds (0-3)\n"
              "2 4 -2.5",
        WithSystem("FieldModuleCalls", system));
    EXPECT_TRUE(system->GetModules().uv.sprites.empty());
    EXPECT_FLOAT_EQ(3.0f, system->GetModules().uv.cycles) << "the last cycle count, held as a float";
}

TEST_F(ParticleScriptCallTest, SubEmitterListsAndTheirRefusals)
{
    ParticleSystem* system = AddSystem();
    ParticleSystem* a = AddSystem();
    ParticleSystem* b = AddSystem();
    SubModule& sub = system->GetModules().sub;
    sub.subEmitters.clear();
    sub.subEmitters.push_back(SubEmitterData{0, SubModule::kBirth, 0});
    system->GetState().proceduralInvalidated = 0;
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "SubEmitterLists");
    call.AddObject(scripting::GetManagedWrapper(system));
    call.AddObject(scripting::GetManagedWrapper(a));
    call.AddObject(scripting::GetManagedWrapper(b));
    EXPECT_EQ("0\n"
              "IndexOutOfRangeException: index (0) is out of bounds (0--1)\n"
              "NullReferenceException: subEmitter is null\n"
              "3 True True True\n"
              "IndexOutOfRangeException: index (3) is out of bounds (0-2)\n"
              "4 1 0 3 True",
        Answer(call));
    ASSERT_EQ(3u, sub.subEmitters.size());
    EXPECT_EQ(b->GetInstanceID(), sub.subEmitters[2].emitter);
    EXPECT_EQ(SubModule::kCollision, sub.subEmitters[2].type);
    EXPECT_EQ(1, system->GetState().proceduralInvalidated) << "a list change is a settings change";
}

// A destroyed system: the indexed references raise the empty exception, a null
// sub-emitter is refused first, and the count reads 0.
TEST_F(ParticleScriptCallTest, IndexedCallsOnADestroyedSystem)
{
    ParticleSystem* system = AddSystem();
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(system);
    GameObject* gameObject = m_Objects.back();
    m_Objects.pop_back();
    DestroyObjectImmediate(gameObject);
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "GoneIndexed");
    call.AddObject(wrapper);
    const std::string answer = Answer(call);
    EXPECT_EQ(0u, answer.find("NullReferenceException")) << answer;
    EXPECT_NE(std::string::npos, answer.find("|NullReferenceException: subEmitter is null|0")) << answer;
}

// The sprite list: the first sprite replaces the empty placeholder (one entry), two
// more make three, removing the first keeps the second and third in order, a sprite on
// an emptied list is its one entry, and a gone sprite onto the placeholder leaves one
// empty entry.
TEST_F(ParticleScriptCallTest, SpriteListAddsReplaceThePlaceholderAndKeepTheirOrder)
{
    ParticleSystem* system = AddSystem();
    std::vector<Sprite*> sprites;
    for (int i = 0; i < 4; ++i)
        sprites.push_back(static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "SpriteListAdds");
    call.AddObject(scripting::GetManagedWrapper(system));
    for (int i = 0; i < 3; ++i)
        call.AddObject(scripting::GetManagedWrapper(sprites[size_t(i)]));
    call.AddObject(scripting::GetManagedWrapper(sprites[3]));
    DestroyObjectImmediate(sprites[3]);
    EXPECT_EQ("1 1 True|3 2 True True|1 True|1 True", Answer(call));
    const dynamic_array<ParticleSpriteData>& list = system->GetModules().uv.sprites;
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(0, list[0].sprite);
    for (int i = 0; i < 3; ++i)
        DestroyObjectImmediate(sprites[size_t(i)]);
}

// A destroyed system: a bad stream is refused before the missing system, which then
// raises the empty exception; the counts read 0; a null sprite is refused first.
TEST_F(ParticleScriptCallTest, FieldModuleCallsOnADestroyedSystem)
{
    ParticleSystem* system = AddSystem();
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(system);
    GameObject* gameObject = m_Objects.back();
    m_Objects.pop_back();
    DestroyObjectImmediate(gameObject);
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "GoneFieldModules");
    call.AddObject(wrapper);
    const std::string answer = Answer(call);
    EXPECT_EQ(0u, answer.find("IndexOutOfRangeException: stream (3) is out of bounds (0-1)|NullReferenceException")) << answer;
    EXPECT_NE(std::string::npos, answer.find("|0 0|NullReferenceException: sprite is null")) << answer;
}

// The emitter mesh set again keeps the resolved mesh; another mesh drops it, so that
// it is prepared again.
TEST_F(ParticleScriptCallTest, AnotherShapeMeshDropsTheResolvedOne)
{
    ParticleSystem* system = AddSystem();
    Mesh* first = NewTestObject<Mesh>();
    Mesh* second = NewTestObject<Mesh>();
    ShapeModule& shape = system->GetModules().shape;
    const auto setMesh = [&](Mesh* mesh) {
        ManagedMethodCall call;
        call.ConstructForMethodByName(s_Probe, "SetShapeMesh");
        call.AddObject(scripting::GetManagedWrapper(system));
        call.AddObject(scripting::GetManagedWrapper(mesh));
        return Answer(call);
    };
    EXPECT_EQ("True", setMesh(first));
    shape.m_ResolvedMesh = first;
    EXPECT_EQ("True", setMesh(first));
    EXPECT_EQ(first, shape.m_ResolvedMesh);
    EXPECT_EQ("True", setMesh(second));
    EXPECT_EQ(nullptr, shape.m_ResolvedMesh);
    EXPECT_EQ(second->GetInstanceID(), shape.m_Mesh);
    shape.m_Mesh = 0;
    DestroyObjectImmediate(first);
    DestroyObjectImmediate(second);
}

// Trigger particles reach scripts only for a callback action; written back past the
// end of the list they log the error once and keep what was written. Collision
// events: none are stored, the list is emptied, and a null GameObject raises after
// the list has been resized.
TEST_F(ParticleScriptCallTest, TriggerParticlesAndCollisionEventsForScripts)
{
    ParticleSystem* system = AddSystem();
    system->EmitCount(3);
    ASSERT_EQ(3u, system->GetParticleCount());
    TriggerModule& trigger = system->GetModules().trigger;
    trigger.inside = TriggerModule::kCallback;
    trigger.outside = TriggerModule::kKill;
    ParticleArrays& particles = system->GetParticleArrays();
    particles.triggerLists[0].push_back(2);
    particles.triggerLists[0].push_back(0);
    particles.triggerLists[1].push_back(1);
    particles.position[0][0] = 4.0f;
    LogCapture log;
    EXPECT_EQ("2 0 2 2 4 0 0 0\nNullReferenceException:  0 True\nNullReferenceException: collisionEvents is null|"
              "NullReferenceException: particles is null|NullReferenceException: particles is null",
        WithSystem("TriggersAndCollisions", system));
    EXPECT_EQ(7.0f, particles.position[0][0]);
    EXPECT_EQ(1, log.Count("Assigning trigger particles to the wrong event type!"));
}

// Collision events the update recorded, sorted by collider: a GameObject's list holds
// the group of its collider (the list sized to every stored event), the array form
// stops at its length, and each event finds its collider component.
TEST_F(ParticleScriptCallTest, StoredCollisionEventsByGameObject)
{
    ParticleSystem* system = AddSystem();
    GameObject* wall = MakeGameObject("wall");
    GameObject* floor = MakeGameObject("floor");
    m_Objects.push_back(wall);
    m_Objects.push_back(floor);
    const int32_t wallID = wall->QueryComponent<Transform>()->GetInstanceID();
    const int32_t floorID = floor->QueryComponent<Transform>()->GetInstanceID();
    dynamic_array<CollisionEventRecord>& events = system->GetParticleArrays().collisionEvents;
    const int32_t low = std::min(wallID, floorID), high = std::max(wallID, floorID);
    const struct
    {
        float x;
        int32_t collider;
    } kRecords[] = {{1.0f, low}, {2.0f, low}, {3.0f, high}};
    for (const auto& record : kRecords)
    {
        events.push_back(CollisionEventRecord {});
        FillCollisionEventRecord(events.back(), Vector3f(record.x, 0.0f, 0.0f), Vector3f(0.0f, record.x, 0.0f), Vector3f(0.0f, 0.0f, record.x),
            record.collider, record.collider);
    }
    GameObject* lowOwner = low == wallID ? wall : floor;
    GameObject* highOwner = low == wallID ? floor : wall;
    const auto ask = [&](GameObject* owner, int32_t arrayLength) {
        ManagedMethodCall call;
        call.ConstructForMethodByName(s_Probe, "CollisionEventsOf");
        call.AddObject(scripting::GetManagedWrapper(system));
        call.AddObject(scripting::GetManagedWrapper(owner));
        call.AddInt(arrayLength);
        return Answer(call);
    };
    EXPECT_EQ("3 2 3 1 2 True 1 1", ask(lowOwner, 1));
    EXPECT_EQ("3 1 3 3 3 True 1 3", ask(highOwner, 4));
}

// The renderer's calls: five meshes keep four, a size of -1 takes the whole array, a
// missing mesh is not counted, the trail material grows the slots to two, an empty
// stream list leaves stream 0, and a new render mode is stored without touching the
// vertex layout.
TEST_F(ParticleScriptCallTest, RendererCallsStoreMeshesTheTrailMaterialStreamsAndTheRenderMode)
{
    ParticleSystem* system = AddSystem();
    ParticleSystemRenderer* renderer = system->GetRenderer();
    ASSERT_NE(nullptr, renderer);
    renderer->SetMaterialCount(1);
    renderer->BuildVertexLayout();
    ASSERT_NE(0u, renderer->GetVertexLayoutHash());
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Object* material = Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "RendererCalls");
    call.AddObject(scripting::GetManagedWrapper(renderer));
    call.AddObject(scripting::GetManagedWrapper(mesh));
    call.AddObject(scripting::GetManagedWrapper(material));
    EXPECT_EQ("4 2 1 1 0 none trail 1:0 2 3", Answer(call));
    // A script's switch between billboards and meshes keeps the built layout.
    renderer->BuildVertexLayout();
    const uint32_t builtHash = renderer->GetVertexLayoutHash();
    ASSERT_NE(0u, builtHash);
    ManagedMethodCall mode;
    mode.ConstructForMethodByName(s_Probe, "SetRenderMode");
    mode.AddObject(scripting::GetManagedWrapper(renderer));
    mode.AddInt(kParticleRenderMesh);
    EXPECT_EQ("4", Answer(mode));
    EXPECT_EQ(builtHash, renderer->GetVertexLayoutHash()) << "the render-mode setter leaves the layout as built";
    EXPECT_EQ(2, renderer->GetMaterialCount());
    EXPECT_EQ(material->GetInstanceID(), renderer->GetMaterial(1));
    EXPECT_EQ(0, renderer->GetMeshID(0));
    EXPECT_EQ(mesh->GetInstanceID(), renderer->GetMeshID(1));
    EXPECT_EQ(0, renderer->GetMeshID(2));
    DestroyObjectImmediate(mesh);
    DestroyObjectImmediate(material);
}
