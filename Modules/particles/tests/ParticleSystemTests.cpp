#include "Modules/particles/ParticleSystem.h"

#include "Modules/particles/ParticleEvents.h"
#include "Modules/particles/ParticleSystemFrame.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/memory/StackAllocator.h"
#include "Runtime/memory/TLSAllocator.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/WindModuleInterface.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Reads a component's stored bytes into another one, which stays on its own
// GameObject (the bytes name the writer's).
template<typename T>
void ReadComponent(T& component, const std::vector<uint8_t>& bytes)
{
    GameObject* own = component.GetGameObjectPtr();
    ReadDirect(component, bytes);
    component.SetGameObjectInternal(own);
}

// The stored bytes after the owner's reference (the first 12 bytes).
std::vector<uint8_t> AfterOwner(const std::vector<uint8_t>& bytes)
{
    return std::vector<uint8_t>(bytes.begin() + 12, bytes.end());
}
const TestTypeRegistrar s_ParticleTypes([] {
    RegisterParticleSystemType();
    RegisterParticleSystemRendererType();
});

// Counts the "OnParticleTrigger" messages its GameObject receives.
class TriggerListener : public Component
{
public:
    static TypeRecord s_TypeRecord;
    TriggerListener(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    int received = 0;
};
TypeRecord TriggerListener::s_TypeRecord;

const TestTypeRegistrar s_TriggerListenerType([] {
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TriggerListener::s_TypeRecord, &Component::s_TypeRecord, "TriggerListener", "",
        1003191, int32_t(sizeof(TriggerListener)), false, false);
    s_Info.factory = ProduceObjectOfClass<TriggerListener>;
    s_Info.initializeClass = [] {
        GetMessageHandler().RegisterMessageCallback(&TriggerListener::s_TypeRecord, kOnParticleTrigger,
            [](Object* receiver, int32_t, MessageData&) { ++static_cast<TriggerListener*>(receiver)->received; }, nullptr);
    };
    TypeRegistry::RegisterType(s_Info);
});

class ParticleSystemTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
    }
    ParticleSystem* AddSystem(const char* name = "system")
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        // Adding wakes it in play mode, which plays it: each test starts it itself.
        ParticleSystem* system = static_cast<ParticleSystem*>(AddComponent(*gameObject, &ParticleSystem::s_TypeRecord));
        system->Stop(0);
        GetParticleSystemManagerPtr()->Remove(*system);
        return system;
    }
    // A system that emits rate particles a second from its origin (no shape), living
    // lifetime seconds, looping.
    ParticleSystem* AddEmitter(float rate, float lifetime)
    {
        ParticleSystem* system = AddSystem();
        system->GetModules().shape.SetEnabled(false);
        system->GetModules().emission.GetRateOverTime().Reset(kMinMaxCurveConstant, rate);
        system->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, lifetime);
        system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 1.0f);
        return system;
    }
    std::vector<GameObject*> m_Objects;
};

ParticleSystemUpdateData UpdateDataOf(ParticleSystem& system, dynamic_array<float>* trace = nullptr)
{
    ParticleSystemUpdateData data;
    data.system = &system;
    data.settings = &system.GetSettings();
    data.state = &system.GetState();
    data.subStepTrace = trace;
    return data;
}
} // namespace

// Component ------------------------------------------------------------------------------

TEST_F(ParticleSystemTest, ANewComponentHasTheDefaultSettingsAndIsNotListed)
{
    ParticleSystem* system = static_cast<ParticleSystem*>(
        Object::Produce(&ParticleSystem::s_TypeRecord, &ParticleSystem::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(nullptr, system);
    const ParticleSystemSettings& settings = system->GetSettings();
    EXPECT_EQ(5.0f, settings.lengthInSec);
    EXPECT_EQ(1.0f, settings.simulationSpeed);
    EXPECT_EQ(1, settings.looping);
    EXPECT_EQ(1, settings.playOnAwake);
    EXPECT_EQ(0, settings.moveWithTransform);
    EXPECT_EQ(1, settings.scalingMode);
    EXPECT_EQ(0, settings.stopAction);
    EXPECT_EQ(0.0f, EvaluateMinMaxCurve(settings.startDelay, 0.0f, 0.5f));
    EXPECT_EQ(-1, system->GetManagerIndex());
    EXPECT_EQ(0u, system->GetParticleCount());
    EXPECT_EQ(1, system->GetParticleArrays().referenceCount.load());
    DestroyObjectImmediate(system);

    // Added to an active GameObject in play mode, it plays on awake and is listed.
    GameObject* gameObject = MakeGameObject("added");
    m_Objects.push_back(gameObject);
    ParticleSystem* added = static_cast<ParticleSystem*>(AddComponent(*gameObject, &ParticleSystem::s_TypeRecord));
    EXPECT_TRUE(added->IsPlaying());
    EXPECT_GE(added->GetManagerIndex(), 0);
}

TEST_F(ParticleSystemTest, ResetWithContextAddsOneRendererAndDrawsFreshSeeds)
{
    ParticleSystem* system = AddSystem();
    GameObject& gameObject = *system->GetGameObjectPtr();
    system->ResetWithContext();
    ParticleSystemRenderer* renderer = gameObject.QueryComponent<ParticleSystemRenderer>();
    ASSERT_NE(nullptr, renderer);
    const int32_t first = system->GetSettings().randomSeed;
    system->ResetWithContext();
    EXPECT_NE(first, system->GetSettings().randomSeed) << "two resets give two seeds";
    int renderers = 0;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        renderers += gameObject.GetComponentAtIndex(i)->IsDerivedFrom(&ParticleSystemRenderer::s_TypeRecord) ? 1 : 0;
    EXPECT_EQ(1, renderers) << "a present renderer is not added again";
}

TEST_F(ParticleSystemTest, CheckConsistencyKeepsPrewarmOnlyWithLoopingAndThenDropsTheDelay)
{
    ParticleSystem* system = AddSystem();
    ParticleSystemSettings& settings = system->GetSettings();
    settings.prewarm = 1;
    settings.looping = 0;
    system->CheckConsistency();
    EXPECT_EQ(0, settings.prewarm);
    settings.looping = 1;
    settings.prewarm = 1;
    settings.startDelay.Reset(kMinMaxCurveConstant, 2.0f);
    system->CheckConsistency();
    EXPECT_EQ(1, settings.prewarm);
    EXPECT_EQ(0.0f, settings.startDelay.GetScalar());
}

TEST_F(ParticleSystemTest, TheStorageOutlivesTheComponentWhileAGeometryJobHoldsIt)
{
    ParticleSystem* system = AddEmitter(10.0f, 5.0f);
    ParticleArrays* particles = &system->GetParticleArrays();
    ParticleSystemModules* modules = &system->GetModules();
    const MemoryLabel label = system->GetMemoryLabel();
    particles->AddReference(); // the job's reference
    size_t requested = 3, old = 0;
    particles->EndAddParticles(particles->BeginAddParticles(requested, old, 100), old, requested);
    DestroyObjectImmediate(m_Objects.back());
    m_Objects.pop_back();
    // The job still reads valid data (the destruction's deactivation cleared the
    // particles), then drops the last reference.
    EXPECT_EQ(1, particles->referenceCount.load());
    EXPECT_EQ(0u, particles->GetParticleCount());
    EXPECT_EQ(10.0f, modules->emission.GetRateOverTime().GetScalar());
    ASSERT_TRUE(particles->RemoveReference());
    DestroyParticleSystemSharedData(modules, particles, label);
}

// Stored form ----------------------------------------------------------------------------

namespace
{
// The nodes directly under the root of a tree, by name.
std::vector<std::string> RootChildren(const TypeTree& tree)
{
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); !child.IsNull(); child = child.NextSibling())
        names.push_back(child.GetName());
    return names;
}

// A version 1 component: the old name of the speed and the inherited velocity kept in
// the start values.
struct OldInitialModule
{
    static const char* GetTypeString() { return "InitialModule"; }
    bool enabled = true;
    float inheritVelocity = 0.5f;
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(inheritVelocity, "inheritVelocity");
    }
};

struct OldParticleSystem
{
    int32_t version = 1;
    float lengthInSec = 3.0f;
    float speed = 2.5f;
    OldInitialModule initial;
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(lengthInSec, "lengthInSec");
        transfer.Transfer(speed, "speed");
        transfer.Transfer(initial, "InitialModule");
    }
};
} // namespace

// A geometry job that still holds a destroyed system's particles and modules reads them
// until it lets go; the last holder frees them.
TEST_F(ParticleSystemTest, TheParticlesAndModulesOutliveTheComponentWhileAJobHoldsThem)
{
    ParticleSystem* system = AddEmitter(10.0f, 1.0f);
    ParticleArrays& particles = system->GetParticleArrays();
    ParticleSystemModules& modules = system->GetModules();
    modules.initial.maxNumParticles = 77;
    const MemoryLabel label = system->GetMemoryLabel();
    particles.AddReference();
    DestroyObjectImmediate(system);
    EXPECT_EQ(77, modules.initial.maxNumParticles);
    particles.Resize(4);
    EXPECT_EQ(4u, particles.GetParticleCount());
    ASSERT_TRUE(particles.RemoveReference());
    DestroyParticleSystemSharedData(&modules, &particles, label);
}

TEST_F(ParticleSystemTest, TheStoredFormIsVersion5WithTheSettingsUnderTheRootAndRoundTrips)
{
    ParticleSystem* system = AddEmitter(25.0f, 1.6f);
    system->GetSettings().lengthInSec = 2.0f;
    system->GetModules().rotation.SetEnabled(true);
    system->GetModules().emission.SetBurstCount(2);
    const TypeTree tree = GenerateTree(*system, "ParticleSystem");
    EXPECT_EQ(5, tree.Root()->m_Version);
    const std::vector<std::string> names = RootChildren(tree);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ("m_GameObject", names[0]);
    EXPECT_EQ("lengthInSec", names[1]);
    EXPECT_EQ("simulationSpeed", names[2]);
    ASSERT_GE(names.size(), 22u);
    const std::vector<std::string> modules(names.end() - 22, names.end());
    EXPECT_EQ((std::vector<std::string> { "InitialModule", "ShapeModule", "EmissionModule", "SizeModule", "RotationModule", "ColorModule",
                  "UVModule", "VelocityModule", "InheritVelocityModule", "ForceModule", "ExternalForcesModule", "ClampVelocityModule",
                  "NoiseModule", "SizeBySpeedModule", "RotationBySpeedModule", "ColorBySpeedModule", "CollisionModule", "TriggerModule",
                  "SubModule", "LightsModule", "TrailModule", "CustomDataModule" }),
        modules);
    EXPECT_EQ("randomSeed", names[names.size() - 23]) << "the modules follow the settings directly";

    const std::vector<uint8_t> bytes = WriteDirect(*system);
    ParticleSystem* copy = AddSystem("copy");
    copy->GetState().forceTransformRefresh = 0;
    ReadComponent(*copy, bytes);
    EXPECT_EQ(AfterOwner(bytes), AfterOwner(WriteDirect(*copy))) << "byte for byte";
    EXPECT_EQ(2, copy->GetModules().emission.GetBurstCount());
    EXPECT_TRUE(copy->GetModules().rotation.GetEnabled());
    EXPECT_EQ(1, copy->GetState().proceduralInvalidated) << "every read invalidates the closed form";
    EXPECT_EQ(0, copy->GetState().forceTransformRefresh) << "the same scaling mode";
    system->GetSettings().scalingMode = 2;
    ReadComponent(*copy, WriteDirect(*system));
    EXPECT_EQ(1, copy->GetState().forceTransformRefresh) << "a changed scaling mode";
}

TEST_F(ParticleSystemTest, Version1DataReadsTheOldSpeedNameAndUpgradesTheInheritedVelocity)
{
    for (float inherit : { 0.5f, 0.0f })
    {
        OldParticleSystem old;
        old.initial.inheritVelocity = inherit;
        ParticleSystem* system = AddSystem();
        ReadThroughTree(*system, "ParticleSystem", GenerateTree(old, "ParticleSystem"), WriteDirect(old));
        EXPECT_EQ(3.0f, system->GetSettings().lengthInSec);
        EXPECT_EQ(2.5f, system->GetSettings().simulationSpeed) << "\"speed\" is read as \"simulationSpeed\"";
        const InheritVelocityModule& module = system->GetModules().inheritVelocity;
        EXPECT_EQ(inherit > 0.0f, module.GetEnabled()) << inherit;
        if (inherit > 0.0f)
        {
            EXPECT_EQ(kMinMaxCurveConstant, module.m_Curve.GetMode());
            EXPECT_EQ(0.5f, module.m_Curve.GetScalar());
        }
    }
}

// Frame -------------------------------------------------------------------------------------

TEST_F(ParticleSystemTest, SubStepsSplitAStepAndWorkOffABacklogInLongerSteps)
{
    EXPECT_FLOAT_EQ(0.025f, ParticleSystem::ComputeSubStepLength(0.1f, 0, false)) << "0.1 at a maximum of 0.03";
    EXPECT_FLOAT_EQ(0.02f, ParticleSystem::ComputeSubStepLength(0.02f, 0, false));

    struct Case
    {
        float backlog;
        float base;
        float longStep;
        int longSteps;
    };
    const Case cases[] = { { 12.0f, 0.02f, 1.0f, 7 }, { 8.1f, 0.02f, 0.2f, 16 } };
    for (const Case& c : cases)
    {
        ParticleSystem* system = AddSystem();
        system->GetModules().emission.SetEnabled(false);
        system->Play(false);
        ParticleSystemState& state = system->GetState();
        state.startDelayRemaining = 0.0f;
        state.accumulatedTime = c.backlog;
        dynamic_array<float> trace(kMemTempAlloc);
        ParticleSystemUpdateData data = UpdateDataOf(*system, &trace);
        ParticleSystem::RunSubSteps(data, 0, c.base);
        ASSERT_GT(trace.size(), size_t(c.longSteps));
        for (int i = 0; i < c.longSteps; ++i)
            EXPECT_FLOAT_EQ(c.longStep, trace[size_t(i)]) << c.backlog << " step " << i;
        EXPECT_FLOAT_EQ(c.base, trace[size_t(c.longSteps)]) << c.backlog << ": back to the base once 5 s or less are left";
        EXPECT_LT(state.accumulatedTime, c.base);
    }

    ParticleSystem* system = AddSystem();
    system->Play(false);
    system->GetState().startDelayRemaining = 0.0f;
    dynamic_array<float> trace(kMemTempAlloc);
    ParticleSystemUpdateData data = UpdateDataOf(*system, &trace);
    ParticleSystem::UpdateSystem(data, 0, 0, 0.1f);
    ASSERT_EQ(4u, trace.size()) << "four sub-steps of 0.025";
    EXPECT_NEAR(0.1f, system->GetState().playbackTime, 1e-6f);
}

// A frame split into four sub-steps of 0.025 s, one particle born in each: the shape's
// looping arc (a turn a second) moves with every sub-step, so each particle lies on its
// own sub-step's part of the sweep (9 degrees each), and trails take their points with
// each step before its births: a particle born in a step has none from it.
TEST_F(ParticleSystemTest, EachSubStepMovesTheShapesPhasesAndRecordsTrailsBeforeItsBirths)
{
    ParticleSystem* system = AddEmitter(40.0f, 5.0f);
    ShapeModule& shape = system->GetModules().shape;
    shape.SetEnabled(true);
    shape.type = ShapeModule::kDisc;
    shape.radius.value = 2.0f;
    shape.radiusThickness = 0.0f;
    shape.arc.value = 360.0f;
    shape.arc.mode = MultiModeParameter::kCycle;
    shape.arc.speed.Reset(kMinMaxCurveConstant, 1.0f);
    // Moving away from the centre: a trail point at every step, at the same angle.
    system->GetModules().initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.0f);
    TrailModule& trail = system->GetModules().trail;
    trail.SetEnabled(true);
    trail.mode = TrailModule::kModeParticles;
    trail.minVertexDistance = 0.0f;
    system->Play(false);
    system->GetState().startDelayRemaining = 0.0f;
    dynamic_array<float> trace(kMemTempAlloc);
    ParticleSystemUpdateData data = UpdateDataOf(*system, &trace);
    ParticleSystem::UpdateSystem(data, 0, 0, 0.1f);
    ASSERT_EQ(4u, trace.size());
    const ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_EQ(4u, particles.GetParticleCount());
    for (size_t i = 0; i < 4; ++i)
    {
        float degrees = std::atan2(particles.position[1][i], particles.position[0][i]) * 57.29578f;
        if (degrees < -0.01f)
            degrees += 360.0f;
        EXPECT_GE(degrees, 9.0f * float(i) - 0.01f) << "particle " << i;
        EXPECT_LE(degrees, 9.0f * float(i + 1) + 0.01f) << "particle " << i;
        // Born in sub-step i + 1 of 4: a point from each later one.
        ASSERT_GT(particles.trailHistory.covered, i);
        EXPECT_EQ(3u - i, particles.trailHistory.count[i]) << "particle " << i;
    }
    system->Stop(0);
}

TEST_F(ParticleSystemTest, AStartDelayHoldsTheCycleAndEmissionUntilItRunsOut)
{
    ParticleSystem* system = AddEmitter(0.0f, 5.0f);
    system->GetSettings().startDelay.Reset(kMinMaxCurveConstant, 0.5f);
    EmissionModule& emission = system->GetModules().emission;
    emission.SetBurstCount(1);
    emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 5.0f);
    system->Play(false);
    ParticleSystemUpdateData data = UpdateDataOf(*system);
    ParticleSystemState& state = system->GetState();
    EXPECT_FLOAT_EQ(0.5f, state.startDelayRemaining);
    // The delay runs out inside the third sub-step, whose cycle interval is still
    // empty; the burst at time 0 fires as the cycle starts in the fourth.
    const size_t expected[] = { 0, 0, 0, 5 };
    for (size_t step = 0; step < 4; ++step)
    {
        state.accumulatedTime = 0.2f;
        ParticleSystem::RunSubSteps(data, 0, 0.2f);
        EXPECT_EQ(expected[step], system->GetParticleCount()) << "after sub-step " << step + 1;
    }
    EXPECT_EQ(0.0f, state.startDelayRemaining);
    EXPECT_NEAR(0.2f, state.playbackTime, 1e-6f) << "the cycle starts once the delay is over";
}

TEST_F(ParticleSystemTest, ANonLoopingSystemStopsEmittingAtItsEndAndItsParticlesLiveOn)
{
    ParticleSystem* system = AddEmitter(10.0f, 1.0f);
    system->GetSettings().looping = 0;
    system->GetSettings().lengthInSec = 2.0f;
    system->Play(false);
    ParticleSystemUpdateData data = UpdateDataOf(*system);
    for (int frame = 0; frame < 110; ++frame)
        ParticleSystem::UpdateSystem(data, 0, 0, 0.02f);
    EXPECT_EQ(1, system->GetState().stopEmitting);
    EXPECT_EQ(1, system->GetState().playState);
    EXPECT_FLOAT_EQ(2.0f, system->GetState().playbackTime);
    EXPECT_GT(system->GetParticleCount(), 0u) << "the last second's particles are alive";
    for (int frame = 0; frame < 60; ++frame)
        ParticleSystem::UpdateSystem(data, 0, 0, 0.02f);
    EXPECT_EQ(0u, system->GetParticleCount());
}

// A script may set the time to anything, NaN included: the cycle step keeps the
// length as the bound (the length first in the minimum), so such a system ends its
// cycle at the next step instead of running on with no time.
TEST_F(ParticleSystemTest, ANonLoopingSystemWhoseTimeIsNotANumberEndsItsCycleAtTheNextStep)
{
    ParticleSystem* system = AddEmitter(0.0f, 1.0f);
    system->GetSettings().looping = 0;
    system->GetSettings().lengthInSec = 2.0f;
    system->Play(false);
    ParticleSystemUpdateData data = UpdateDataOf(*system);
    ParticleSystem::UpdateSystem(data, 0, 0, 0.02f);
    system->GetState().playbackTime = std::numeric_limits<float>::quiet_NaN();
    ParticleSystem::UpdateSystem(data, 0, 0, 0.02f);
    EXPECT_FLOAT_EQ(2.0f, system->GetState().playbackTime);
    EXPECT_EQ(1, system->GetState().stopEmitting);
}

// A shape that is off keeps its sweep moving, so switched back on it is where its
// speed has taken it.
TEST_F(ParticleSystemTest, TheShapesPhasesMoveWhileTheShapeIsOff)
{
    ParticleSystem* system = AddEmitter(40.0f, 5.0f);
    ShapeModule& shape = system->GetModules().shape;
    ASSERT_FALSE(shape.GetEnabled());
    shape.arc.speed.Reset(kMinMaxCurveConstant, 2.0f);
    shape.radius.speed.Reset(kMinMaxCurveConstant, 3.0f);
    system->Play(false);
    system->GetState().startDelayRemaining = 0.0f;
    ParticleSystemUpdateData data = UpdateDataOf(*system);
    ParticleSystem::UpdateSystem(data, 0, 0, 0.1f);
    EXPECT_NEAR(0.2f, shape.m_ArcPhase, 1e-5f);
    EXPECT_NEAR(0.3f, shape.m_RadiusPhase, 1e-5f);
}

TEST_F(ParticleSystemTest, ScalingModesGiveTheScaleToTheSystemOrToTheShape)
{
    ParticleSystem* system = AddSystem();
    system->GetGameObjectPtr()->GetTransformPtr()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    system->GetSettings().scalingMode = 1;
    system->RefreshTransform(false);
    const ParticleSystemState& state = system->GetState();
    EXPECT_EQ(Vector3f(2.0f, 2.0f, 2.0f), state.emitterScale);
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), state.shapeScale);
    EXPECT_FLOAT_EQ(2.0f, state.spaceMatrix.MultiplyVector3(Vector3f(1.0f, 0.0f, 0.0f)).x) << "the space carries the scale";
    system->GetSettings().scalingMode = 2;
    system->RefreshTransform(false);
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), state.emitterScale);
    EXPECT_EQ(Vector3f(2.0f, 2.0f, 2.0f), state.shapeScale);
    EXPECT_FLOAT_EQ(1.0f, state.spaceMatrix.MultiplyVector3(Vector3f(1.0f, 0.0f, 0.0f)).x);
}

TEST_F(ParticleSystemTest, AShapeOnAMeshRendererEmitsWhereThatRendererIsAtHierarchyScale)
{
    ParticleSystem* system = AddEmitter(0.0f, 5.0f);
    system->GetSettings().scalingMode = 1;
    GameObject* holder = MakeGameObject("renderer");
    m_Objects.push_back(holder);
    MeshRenderer* renderer = static_cast<MeshRenderer*>(AddComponent(*holder, &MeshRenderer::s_TypeRecord));
    Transform& rendererTransform = *holder->GetTransformPtr();
    rendererTransform.SetPosition(Vector3f(5.0f, 0.0f, 0.0f));
    rendererTransform.SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    ShapeModule& shape = system->GetModules().shape;
    shape.type = ShapeModule::kRendererMesh;
    shape.m_MeshRenderer = renderer->GetInstanceID();
    const ParticleSystemState& state = system->GetState();

    // A disabled shape leaves the system on its own transform and scaling mode.
    system->RefreshTransform(false);
    EXPECT_EQ(0.0f, state.localToWorld.GetPosition().x);
    shape.SetEnabled(true);
    system->RefreshTransform(false);
    EXPECT_EQ(5.0f, state.localToWorld.GetPosition().x);
    EXPECT_EQ(Vector3f(2.0f, 2.0f, 2.0f), state.emitterScale) << "the renderer's lossy scale";
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), state.shapeScale);

    // The update stage follows the renderer even when the system's own transform is still.
    system->Play(false);
    ASSERT_GE(system->GetManagerIndex(), 0);
    rendererTransform.SetPosition(Vector3f(7.0f, 0.0f, 0.0f));
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    ParticleSystem::EndOfFrame();
    EXPECT_EQ(7.0f, state.localToWorld.GetPosition().x);
}

TEST_F(ParticleSystemTest, AwakeStartsTheModulesGeneratorsAgainFromTheSystemsSeed)
{
    ParticleSystem* system = AddEmitter(10.0f, 5.0f);
    ParticleSystemSettings& settings = system->GetSettings();
    settings.autoRandomSeed = 0;
    settings.randomSeed = 1234;
    settings.playOnAwake = 0;
    system->GetModules().initial.startSize.Reset(kMinMaxCurveTwoConstants, 2.0f);
    system->GetModules().initial.startSize.SetMinScalar(1.0f);
    const auto emittedSizes = [system]() {
        system->Clear();
        system->EmitCount(4);
        system->SyncJobs(true);
        std::vector<float> sizes(system->GetParticleArrays().startSize[0].begin(), system->GetParticleArrays().startSize[0].end());
        return sizes;
    };
    system->Awake(1);
    const std::vector<float> first = emittedSizes();
    ASSERT_EQ(4u, first.size());
    EXPECT_NE(first, emittedSizes()) << "the generator runs on between emissions";
    system->Awake(1);
    EXPECT_EQ(first, emittedSizes()) << "and starts again on Awake";
    system->Awake(0);
    EXPECT_NE(first, emittedSizes()) << "but not on an Awake of mode 0";
}

TEST_F(ParticleSystemTest, AwakeModes0And16DoNotPlayAndDeactivateClearsAndUnlists)
{
    ParticleSystem* system = AddEmitter(10.0f, 5.0f);
    for (int32_t mode : { 0, 16 })
    {
        system->Awake(mode);
        EXPECT_EQ(0, system->GetState().playState) << mode;
        EXPECT_EQ(-1, system->GetManagerIndex()) << mode;
    }
    system->Awake(1);
    EXPECT_EQ(1, system->GetState().playState) << "play on awake in play mode";
    EXPECT_GE(system->GetManagerIndex(), 0);
    ParticleSystemUpdateData data = UpdateDataOf(*system);
    ParticleSystem::UpdateSystem(data, 0, 0, 0.5f);
    EXPECT_GT(system->GetParticleCount(), 0u);
    system->Deactivate(0);
    EXPECT_EQ(0u, system->GetParticleCount());
    EXPECT_EQ(-1, system->GetManagerIndex());
    EXPECT_EQ(1, system->GetState().needRestart);
    EXPECT_EQ(0, system->GetState().playState);
}

TEST_F(ParticleSystemTest, RemovingFromTheListMovesTheLastSystemIntoThePlace)
{
    ParticleSystemManager& manager = *GetParticleSystemManagerPtr();
    const size_t before = manager.activeSystems.size();
    ParticleSystem* a = AddSystem("a");
    ParticleSystem* b = AddSystem("b");
    ParticleSystem* c = AddSystem("c");
    manager.Add(*a);
    manager.Add(*b);
    manager.Add(*c);
    manager.Remove(*b);
    EXPECT_EQ(-1, b->GetManagerIndex());
    EXPECT_EQ(int32_t(before) + 1, c->GetManagerIndex());
    EXPECT_EQ(c, manager.activeSystems[before + 1]);
    manager.Remove(*c);
    manager.Remove(*a);
    EXPECT_EQ(before, manager.activeSystems.size());
}

TEST(ParticleRaycastBudget, ASharedBudgetIsSplitEvenlyThenTopsUpInOrder)
{
    struct Case
    {
        std::vector<int64_t> counts;
        int64_t total;
        std::vector<int64_t> budgets;
    };
    const Case cases[] = {
        { { 10, 200, 200 }, 300, { 10, 190, 100 } },
        { { 500 }, 100, { 100 } },
        { { 5, 5 }, 3, { 2, 1 } },
        { { 7 }, -4, { 0 } },
    };
    for (const Case& c : cases)
    {
        std::vector<int64_t> budgets(c.counts.size(), -1);
        DistributeRaycastBudget(c.counts.data(), budgets.data(), c.counts.size(), c.total);
        EXPECT_EQ(c.budgets, budgets) << c.total;
    }
}

TEST_F(ParticleSystemTest, StopActionsRetireAFinishedSystemAtTheEndOfTheFrame)
{
    LogCapture log;
    struct Case
    {
        int32_t action;
        bool deactivated;
        int errors;
    };
    const Case cases[] = { { 0, false, 0 }, { 1, true, 0 }, { 3, false, 0 }, { 7, false, 1 } };
    for (const Case& c : cases)
    {
        ParticleSystem* system = AddEmitter(10.0f, 5.0f);
        system->GetSettings().stopAction = c.action;
        system->Play(false);
        ASSERT_GE(system->GetManagerIndex(), 0);
        system->Stop(0);
        const int before = log.Count("Unexpected ParticleSystemStopAction");
        ParticleSystem::EndOfFrame();
        EXPECT_EQ(-1, system->GetManagerIndex()) << c.action;
        EXPECT_EQ(0, system->GetState().playState) << c.action;
        EXPECT_EQ(!c.deactivated, system->GetGameObjectPtr()->IsSelfActive()) << c.action;
        EXPECT_EQ(c.errors, log.Count("Unexpected ParticleSystemStopAction") - before) << c.action;
    }
    // A stored 7 is kept as 3 (the settings clamp on transfer).
    ParticleSystem* stored = AddSystem();
    stored->GetSettings().stopAction = 7;
    ParticleSystem* read = AddSystem("read");
    ReadComponent(*read, WriteDirect(*stored));
    EXPECT_EQ(3, read->GetSettings().stopAction);
}

TEST_F(ParticleSystemTest, TenASecondForTwoSecondsSettlesOnJobsAndEveryFrameEndsWithNoJobPending)
{
    ParticleSystem* system = AddEmitter(10.0f, 2.0f);
    system->Play(false);
    for (int frame = 0; frame < 200; ++frame)
    {
        ParticleSystem::RunUpdateStage(0.01f, 0.01f);
        ParticleSystem::EndOfFrame();
        ASSERT_FALSE(system->IsJobPending()) << frame;
    }
    EXPECT_NEAR(20.0, double(system->GetParticleCount()), 2.0);
    const ParticleArrays& particles = system->GetParticleArrays();
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        EXPECT_LE(particles.agePercent[i], 100.0f);
    // The particles move along the emitter's z axis at the start speed.
    EXPECT_GT(particles.position[2][0], 0.0f);
    EXPECT_LE(particles.position[2][0], 2.0f + 1e-4f);
    system->SyncJobs(true);
}

TEST_F(ParticleSystemTest, SyncJobsAtAZeroDeltaWaitsWithoutCompleting)
{
    ParticleSystem* system = AddEmitter(10.0f, 2.0f);
    system->Play(false);
    ParticleSystem::RunUpdateStage(0.1f, 0.1f);
    EXPECT_TRUE(system->IsJobPending());
    // Without a time manager the frame's delta reads 0: the job is waited for only.
    system->SyncJobs(true);
    EXPECT_FALSE(system->IsJobPending());
    EXPECT_GT(system->GetParticleCount(), 0u);
}

// Completing every pending job before rendering: a system that its completion takes off
// the list (culled while out of sight) leaves its place to the last listed one, which is
// completed too (and, out of sight as well, culled).
TEST_F(ParticleSystemTest, SyncAllJobsCompletesTheSystemMovedIntoACulledOnesPlace)
{
    TimeManager* time = NewTestObject<TimeManager>();
    GetManagerContext().SetManager(kManagerTimeManager, time);
    time->SetCaptureFramerate(50);
    time->Update();
    RendererRegistry registry;
    SetRendererRegistry(&registry);
    ParticleSystem* hidden = AddEmitter(10.0f, 2.0f);
    Renderer* renderer = hidden->GetRenderer();
    ASSERT_NE(nullptr, renderer);
    ParticleSystem* other = AddEmitter(10.0f, 2.0f);
    hidden->Play(false);
    other->Play(false);
    renderer->SetVisibilitySwitch(true);
    ASSERT_TRUE(renderer->IsInScene());
    ASSERT_FALSE(renderer->IsVisibleInScene());
    ASSERT_EQ(0, hidden->GetManagerIndex());
    ASSERT_EQ(1, other->GetManagerIndex());
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    ASSERT_TRUE(hidden->IsJobPending());
    ASSERT_TRUE(other->IsJobPending());
    ParticleSystem::SyncAllJobs();
    EXPECT_EQ(1, hidden->GetState().culled);
    EXPECT_FALSE(other->IsJobPending());
    EXPECT_EQ(1, other->GetState().culled) << "out of sight as well: its completion ran";
    other->SyncJobs(true);
    DestroyObjectImmediate(renderer);
    SetRendererRegistry(nullptr);
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DestroyObjectImmediate(time);
}

// Emission and start values -----------------------------------------------------------------

TEST_F(ParticleSystemTest, NewParticlesTakeTheirStartValuesAndGravityInWorldSpace)
{
    ParticleSystem* system = AddEmitter(0.0f, 1.6f);
    Transform& transform = *system->GetGameObjectPtr()->GetTransformPtr();
    transform.SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    ParticleSystemSettings& settings = system->GetSettings();
    settings.moveWithTransform = 1;
    settings.autoRandomSeed = 0;
    settings.randomSeed = 4242;
    InitialModule& initial = system->GetModules().initial;
    initial.startSpeed.Reset(kMinMaxCurveTwoConstants, 3.5f);
    initial.startSpeed.SetMinScalar(2.5f);
    initial.startSize.Reset(kMinMaxCurveTwoConstants, 0.16f);
    initial.startSize.SetMinScalar(0.08f);
    initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.6f);
    system->Play(false);
    ParticleSystemUpdateData data = UpdateDataOf(*system);
    ParticleSystem::EmitParticles(data, 0, 25, 0.0f, 0.0f, 0.0f);
    const ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_EQ(25u, particles.GetParticleCount());
    std::vector<uint32_t> seeds;
    for (size_t i = 0; i < 25; ++i)
    {
        EXPECT_FLOAT_EQ(1.0f, particles.position[0][i]) << i;
        EXPECT_FLOAT_EQ(3.0f, particles.position[2][i]) << i;
        const float speed = particles.velocity[2][i];
        EXPECT_GE(speed, 2.5f) << i;
        EXPECT_LE(speed, 3.5f) << i;
        EXPECT_GE(particles.startSize[0][i], 0.08f) << i;
        EXPECT_LE(particles.startSize[0][i], 0.16f) << i;
        EXPECT_FLOAT_EQ(1.0f / 1.6f, particles.invStartLifetime[i]) << i;
        seeds.push_back(particles.randomSeed[i]);
    }
    // The same seed gives the same particles.
    system->Stop(0);
    system->Play(false);
    ParticleSystem::EmitParticles(data, 0, 25, 0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < 25; ++i)
        EXPECT_EQ(seeds[i], particles.randomSeed[i]) << i;
    // Gravity pulls them down over a step (without a physics module, 9.81 down).
    const float before = particles.velocity[1][0];
    ParticleSystem::UpdateSystem(data, 0, 0, 0.02f);
    EXPECT_NEAR(before - 9.81f * 0.6f * 0.02f, particles.velocity[1][0], 1e-4f);
}

TEST_F(ParticleSystemTest, TheLimitCapsEmissionAndPlayStopPauseFollowTheStateMachine)
{
    ParticleSystem* system = AddEmitter(0.0f, 5.0f);
    system->GetModules().initial.maxNumParticles = 6;
    system->Play(false);
    ParticleSystemUpdateData data = UpdateDataOf(*system);
    ParticleSystem::EmitParticles(data, 0, 4, 0.0f, 0.0f, 0.0f);
    ParticleSystem::EmitParticles(data, 0, 4, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(6u, system->GetParticleCount());
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_TRUE(system->IsEmitting());
    system->Pause();
    EXPECT_TRUE(system->IsPaused());
    EXPECT_EQ(-1, system->GetManagerIndex());
    system->Play(false);
    EXPECT_TRUE(system->IsPlaying());
    system->Stop(1);
    EXPECT_FALSE(system->IsEmitting()) << "stopped emitting with particles alive";
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_EQ(6u, system->GetParticleCount());
    system->Stop(0);
    EXPECT_TRUE(system->IsStopped());
    EXPECT_EQ(0u, system->GetParticleCount());
    ParticleSystem* empty = AddEmitter(0.0f, 5.0f);
    empty->Play(false);
    empty->Stop(1);
    EXPECT_TRUE(empty->IsStopped()) << "no particles: stopped at once";
}

TEST_F(ParticleSystemTest, EightSystemsStepOnOneAndOnEightWorkersAlike)
{
    std::vector<size_t> counts[2];
    const int workers[2] = { 1, 8 };
    for (int run = 0; run < 2; ++run)
    {
        DestroyMainJobQueue();
        CreateMainJobQueue("Particle Test Jobs", "Particle Worker", workers[run]);
        std::vector<ParticleSystem*> systems;
        for (int i = 0; i < 8; ++i)
        {
            ParticleSystem* system = AddEmitter(50.0f + 10.0f * float(i), 0.5f);
            system->GetSettings().autoRandomSeed = 0;
            system->GetSettings().randomSeed = 100 + i;
            system->GetModules().initial.gravityModifier.Reset(kMinMaxCurveConstant, 1.0f);
            system->Play(false);
            systems.push_back(system);
        }
        for (int frame = 0; frame < 50; ++frame)
        {
            ParticleSystem::RunUpdateStage(0.02f, 0.02f);
            // The main thread reads a system only once its job is synced.
            systems[size_t(frame % 8)]->SyncJobs(true);
            ParticleSystem::EndOfFrame();
        }
        for (ParticleSystem* system : systems)
        {
            counts[run].push_back(system->GetParticleCount());
            system->Stop(0);
            GetParticleSystemManagerPtr()->Remove(*system);
        }
    }
    DestroyMainJobQueue();
    CreateMainJobQueue("Quarn Job System", "Worker Thread", -1);
    EXPECT_EQ(counts[0], counts[1]) << "the jobs of a frame never share a system";
    for (size_t count : counts[1])
        EXPECT_GT(count, 0u);
}

TEST_F(ParticleSystemTest, EmittingFromCodePlaysWithoutOwnEmissionAndKeepsTheStepsMatrices)
{
    ParticleSystem* system = AddEmitter(10.0f, 5.0f);
    system->GetSettings().moveWithTransform = 1;
    system->GetModules().initial.maxNumParticles = 7;
    system->EmitCount(0);
    EXPECT_EQ(0u, system->GetParticleCount());
    EXPECT_EQ(0, system->GetState().playState) << "nothing to emit: nothing changes";
    const Matrix4x4f before = system->GetState().localToWorld;
    system->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(0.0f, 4.0f, 0.0f));
    system->EmitCount(5);
    ASSERT_EQ(5u, system->GetParticleCount());
    EXPECT_FLOAT_EQ(4.0f, system->GetParticleArrays().position[1][0]) << "at the transform's pose of now";
    EXPECT_EQ(1, system->GetState().playState);
    EXPECT_EQ(1, system->GetState().stopEmitting) << "playing for the emitted particles only";
    EXPECT_GE(system->GetManagerIndex(), 0);
    EXPECT_EQ(0, std::memcmp(&before, &system->GetState().localToWorld, sizeof(before))) << "the step's matrix is restored";
    system->EmitCount(5);
    EXPECT_EQ(7u, system->GetParticleCount()) << "capped at the limit";
}

TEST_F(ParticleSystemTest, AMovedTransformIsTakenUpAtTheNextUpdateStageAndAReparentedSystemHandsDownPlayOnAwake)
{
    ParticleSystem* system = AddEmitter(0.0f, 5.0f);
    system->Play(false);
    ASSERT_GE(system->GetManagerIndex(), 0);
    Transform& transform = *system->GetGameObjectPtr()->GetTransformPtr();
    transform.SetPosition(Vector3f(3.0f, 0.0f, 0.0f));
    EXPECT_EQ(0.0f, system->GetState().localToWorld.GetPosition().x) << "not before the stage";
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    ParticleSystem::EndOfFrame();
    EXPECT_EQ(3.0f, system->GetState().localToWorld.GetPosition().x);
    transform.SetPosition(Vector3f(4.0f, 0.0f, 0.0f));
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    ParticleSystem::EndOfFrame();
    EXPECT_EQ(4.0f, system->GetState().localToWorld.GetPosition().x);
    EXPECT_EQ(3.0f, system->GetState().previousPosition.x) << "the previous stage's emitter position";
    EXPECT_NEAR(50.0f, system->GetState().emitterVelocity.x, 1e-3f) << "1 unit in 0.02 s";

    // A listed system that gains a child hands its play-on-awake flag down to the
    // systems below it.
    ParticleSystem* child = AddSystem("child");
    child->GetSettings().playOnAwake = 1;
    system->GetSettings().playOnAwake = 0;
    child->GetGameObjectPtr()->GetTransformPtr()->SetParent(&transform);
    EXPECT_EQ(0, child->GetSettings().playOnAwake);
    // The child now goes with its parent's destruction.
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), child->GetGameObjectPtr()));
}

// Sub-emitter targets and module seeds -------------------------------------------------------

TEST_F(ParticleSystemTest, ResetModuleSeedsReseedsEveryModuleAndTheSystemsItEmitsInto)
{
    ParticleSystem* parent = AddSystem("parent");
    ParticleSystem* child = AddSystem("child");
    ParticleSystem* grandchild = AddSystem("grandchild");
    parent->GetSettings().randomSeed = 7;
    child->GetSettings().randomSeed = 9;
    grandchild->GetSettings().randomSeed = 11;
    parent->GetModules().sub.subEmitters.push_back(SubEmitterData { child->GetInstanceID(), 2, 0 });
    child->GetModules().sub.subEmitters.push_back(SubEmitterData { grandchild->GetInstanceID(), 0, 0 });

    // The first draw of each generator after a reset, against one of a fresh seed.
    auto firstDraws = [](ParticleSystem& system) {
        ParticleSystemModules& modules = system.GetModules();
        uint32_t draws[5][4];
        modules.shape.m_Random.Get(draws[0]);
        modules.collision.m_Random.Get(draws[1]);
        modules.force.perFrameRandom.Get(draws[2]);
        modules.initial.m_Random.Get(draws[3]);
        draws[4][0] = modules.lights.m_Random.Get();
        return std::vector<uint32_t>(&draws[0][0], &draws[0][0] + 17);
    };
    auto expected = [](uint32_t seed) {
        uint32_t draws[5][4];
        for (int k = 0; k < 4; ++k)
        {
            Rand4 generator(seed);
            generator.Get(draws[k]);
        }
        Rand single(seed);
        draws[4][0] = single.Get();
        return std::vector<uint32_t>(&draws[0][0], &draws[0][0] + 17);
    };
    for (ParticleSystem* system : { parent, child, grandchild })
    {
        firstDraws(*system);
        system->GetModules().noise.scrollOffset = 3.0f;
        system->GetModules().shape.m_ArcPhase = 0.5f;
        system->GetModules().lights.m_RatioAccumulator = 0.5f;
    }
    const std::vector<uint32_t> grandchildAhead = expected(11);
    parent->ResetModuleSeeds();
    EXPECT_EQ(expected(7), firstDraws(*parent));
    EXPECT_EQ(expected(9), firstDraws(*child)) << "a sub-emitter system starts anew with its parent";
    EXPECT_NE(grandchildAhead, firstDraws(*grandchild)) << "one level only";
    EXPECT_EQ(0.0f, parent->GetModules().noise.scrollOffset);
    EXPECT_EQ(0.0f, child->GetModules().shape.m_ArcPhase);
    EXPECT_EQ(0.0f, parent->GetModules().lights.m_RatioAccumulator);
    EXPECT_EQ(3.0f, grandchild->GetModules().noise.scrollOffset);
}

TEST_F(ParticleSystemTest, SubEmitterChainsRunEachTargetOnceAfterItsSpawners)
{
    LogCapture log;
    struct ChainCase
    {
        const char* name;
        std::vector<std::pair<int, int>> links; // spawner, target among systems 0 (the root) to 3
        std::vector<int> chain;
        int loops;
    };
    const ChainCase cases[] = {
        { "R names B then A, A names B", { { 0, 2 }, { 0, 1 }, { 1, 2 } }, { 0, 1, 2 }, 0 },
        { "R names A then B, A names B: B once, after A", { { 0, 1 }, { 0, 2 }, { 1, 2 } }, { 0, 1, 2 }, 0 },
        { "A, B, C in a row", { { 0, 1 }, { 1, 2 }, { 2, 3 } }, { 0, 1, 2, 3 }, 0 },
        { "siblings in the module's order", { { 0, 3 }, { 0, 1 }, { 0, 2 } }, { 0, 3, 1, 2 }, 0 },
        { "a loop back to the root", { { 0, 1 }, { 1, 0 } }, { 0, 1 }, 1 },
        { "a loop further down", { { 0, 1 }, { 1, 2 }, { 2, 1 } }, { 0, 1, 2 }, 1 },
    };
    for (const ChainCase& c : cases)
    {
        ParticleSystem* systems[4];
        for (ParticleSystem*& system : systems)
        {
            system = AddEmitter(10.0f, 1.0f);
            system->GetModules().sub.SetEnabled(true);
        }
        for (const auto& [from, to] : c.links)
            systems[from]->GetModules().sub.subEmitters.push_back(SubEmitterData { systems[to]->GetInstanceID(), 0, 0 });
        const int before = log.Count("Sub-emitters must be children of the system that spawns them");
        dynamic_array<ParticleSystem*> chain(kMemTempAlloc);
        systems[0]->BuildSubEmitterChain(chain);
        std::vector<int> order;
        for (ParticleSystem* system : chain)
            order.push_back(int(std::find(std::begin(systems), std::end(systems), system) - std::begin(systems)));
        EXPECT_EQ(c.chain, order) << c.name;
        EXPECT_EQ(before + c.loops, log.Count("Sub-emitters must be children of the system that spawns them")) << c.name;
    }

    // A target named by the systems of two chains runs in both, after an error.
    ParticleSystem* first = AddEmitter(10.0f, 1.0f);
    ParticleSystem* second = AddEmitter(10.0f, 1.0f);
    ParticleSystem* shared = AddEmitter(10.0f, 1.0f);
    for (ParticleSystem* spawner : { first, second })
    {
        spawner->GetModules().sub.SetEnabled(true);
        spawner->GetModules().sub.subEmitters.push_back(SubEmitterData { shared->GetInstanceID(), 2, 0 });
        spawner->Play(false);
    }
    const int before = log.Count("Sub-emitters must be children of the system that spawns them");
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    EXPECT_EQ(before + 1, log.Count("Sub-emitters must be children of the system that spawns them"));
    EXPECT_TRUE(shared->IsJobPending());
    ParticleSystem::EndOfFrame();
    EXPECT_FALSE(shared->IsJobPending());

    // Deeper in the later chain (root > middle > shared), the spawner reports it.
    for (ParticleSystem* spawner : { first, second })
        spawner->GetModules().sub.SetEnabled(false);
    ParticleSystem* direct = AddEmitter(10.0f, 1.0f);
    ParticleSystem* root = AddEmitter(10.0f, 1.0f);
    ParticleSystem* middle = AddEmitter(10.0f, 1.0f);
    direct->GetModules().sub.SetEnabled(true);
    direct->GetModules().sub.subEmitters.push_back(SubEmitterData { shared->GetInstanceID(), 2, 0 });
    root->GetModules().sub.SetEnabled(true);
    root->GetModules().sub.subEmitters.push_back(SubEmitterData { middle->GetInstanceID(), 0, 0 });
    middle->GetModules().sub.SetEnabled(true);
    middle->GetModules().sub.subEmitters.push_back(SubEmitterData { shared->GetInstanceID(), 2, 0 });
    direct->Play(false);
    root->Play(false);
    ASSERT_LT(direct->GetManagerIndex(), root->GetManagerIndex()) << "the direct spawner's chain comes first";
    struct ContextLog
    {
        static void Receive(void* self, const LogMessageData& record, LogType, bool)
        {
            if (std::strstr(record.m_Message, "Sub-emitters must be children") != nullptr)
                static_cast<std::vector<int32_t>*>(self)->push_back(record.m_InstanceID);
        }
    };
    std::vector<int32_t> contexts;
    GetGlobalCallbacks().logMessage.Register(&ContextLog::Receive, &contexts);
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    GetGlobalCallbacks().logMessage.Unregister(&ContextLog::Receive, &contexts);
    EXPECT_EQ(std::vector<int32_t> { middle->GetInstanceID() }, contexts) << "the system that spawns into it, not its chain's root";
    EXPECT_TRUE(shared->IsJobPending());
    ParticleSystem::EndOfFrame();
}

TEST_F(ParticleSystemTest, SubEmitterTargetsStopEmittingOfTheirOwnAndRunInTheirParentsChain)
{
    LogCapture log;
    // parent -> listed, parent -> unlisted -> deeper -> unlisted (a loop back).
    ParticleSystem* parent = AddEmitter(10.0f, 1.0f);
    ParticleSystem* listed = AddEmitter(10.0f, 1.0f);
    ParticleSystem* unlisted = AddSystem("unlisted");
    ParticleSystem* deeper = AddSystem("deeper");
    ParticleSystem* bystander = AddEmitter(10.0f, 1.0f);
    parent->GetModules().sub.subEmitters.push_back(SubEmitterData { listed->GetInstanceID(), 0, 0 });
    parent->GetModules().sub.subEmitters.push_back(SubEmitterData { unlisted->GetInstanceID(), 2, 0 });
    unlisted->GetModules().sub.SetEnabled(true);
    unlisted->GetModules().sub.subEmitters.push_back(SubEmitterData { deeper->GetInstanceID(), 1, 0 });
    deeper->GetModules().sub.SetEnabled(true);
    deeper->GetModules().sub.subEmitters.push_back(SubEmitterData { unlisted->GetInstanceID(), 1, 0 });
    parent->Play(false);
    listed->Play(false);
    bystander->Play(false);
    ASSERT_LT(unlisted->GetManagerIndex(), 0);

    // A disabled sub-emitter module names no target.
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    EXPECT_EQ(0, listed->GetState().isSubEmitterTarget);
    EXPECT_TRUE(listed->IsJobPending());
    ParticleSystem::EndOfFrame();

    parent->GetModules().sub.SetEnabled(true);
    const int before = log.Count("Sub-emitters must be children of the system that spawns them");
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    EXPECT_TRUE(parent->IsJobPending());
    EXPECT_TRUE(bystander->IsJobPending());
    for (ParticleSystem* target : { listed, unlisted, deeper })
        EXPECT_TRUE(target->IsJobPending()) << target->GetGameObjectPtr()->GetName() << ": in the parent's chain";
    EXPECT_EQ(before + 1, log.Count("Sub-emitters must be children of the system that spawns them")) << "the loop back, once";
    for (ParticleSystem* target : { listed, unlisted, deeper })
    {
        EXPECT_EQ(1, target->GetState().isSubEmitterTarget) << target->GetGameObjectPtr()->GetName();
        EXPECT_EQ(1, target->GetState().stopEmitting);
        EXPECT_EQ(1, target->GetState().proceduralInvalidated);
    }
    EXPECT_EQ(0, parent->GetState().isSubEmitterTarget);
    EXPECT_EQ(0, bystander->GetState().isSubEmitterTarget);
    ParticleSystem::EndOfFrame();
}

TEST_F(ParticleSystemTest, ACulledSubEmitterTargetCountsItsEmissionAsStoppedFromTheStageThatRunsIt)
{
    TimeManager* time = NewTestObject<TimeManager>();
    time->Reset();
    GetManagerContext().SetManager(kManagerTimeManager, time);
    time->ResetTime(true);
    time->SetCaptureFramerate(10);
    for (int frame = 0; frame < 30; ++frame)
        time->Update();
    const double now = time->GetActiveClock().m_Time;
    ASSERT_GT(now, 2.0);

    // The target was culled playing; a parent that emits into it lists it again.
    ParticleSystem* parent = AddEmitter(10.0f, 1.0f);
    ParticleSystem* target = AddEmitter(10.0f, 1.0f);
    target->Play(false);
    target->Cull();
    ASSERT_EQ(1, target->GetState().culled);
    parent->GetModules().sub.SetEnabled(true);
    parent->GetModules().sub.subEmitters.push_back(SubEmitterData { target->GetInstanceID(), 0, 0 });
    parent->Play(false);

    ParticleSystem::RunUpdateStage(0.1f, 0.1f);
    EXPECT_TRUE(target->IsJobPending());
    EXPECT_EQ(1, target->GetState().stopEmitting);
    EXPECT_EQ(now, target->GetState().stopTime);
    // Its last particles have a lifetime to live from now, not from the start of time.
    EXPECT_TRUE(target->IsPlaying());
    EXPECT_FALSE(target->IsStopped());
    ParticleSystem::EndOfFrame();
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DestroyObjectImmediate(time);
}

TEST_F(ParticleSystemTest, WorldCollisionSystemsShareTheRaycastBudgetByQuality)
{
    QualitySettings* quality = NewTestObject<QualitySettings>();
    quality->Reset();
    quality->GetCurrentForWriting().particleRaycastBudget = 30;
    GetManagerContext().SetManager(kManagerQualitySettings, quality);

    struct Setup
    {
        bool enabled;
        int32_t type;
        int32_t quality;
        int count;
    };
    const Setup setups[] = { { true, 1, 0, 12 }, { true, 1, 1, 25 }, { true, 1, 1, 8 }, { true, 0, 0, 12 }, { false, 1, 0, 12 }, { true, 1, 2, 50 } };
    dynamic_array<ParticleSystem*> systems(kMemTempAlloc);
    for (const Setup& setup : setups)
    {
        ParticleSystem* system = AddSystem();
        CollisionModule& collision = system->GetModules().collision;
        collision.SetEnabled(setup.enabled);
        collision.type = setup.type;
        collision.quality = setup.quality;
        system->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 10.0f);
        system->EmitCount(setup.count);
        system->SyncJobs(true);
        ASSERT_EQ(size_t(setup.count), system->GetParticleCount());
        systems.push_back(system);
    }
    // Frame by frame: high quality takes its count, medium and low share 30 (an even
    // share first, then the rest in order), low only on one frame out of five.
    const int32_t expected[6][6] = {
        { 12, 22, 8, 0, 0, 0 },
        { 12, 22, 8, 0, 0, 0 },
        { 12, 22, 8, 0, 0, 0 },
        { 12, 22, 8, 0, 0, 0 },
        { 12, 12, 8, 0, 0, 10 },
        { 12, 22, 8, 0, 0, 0 },
    };
    for (int frame = 0; frame < 6; ++frame)
    {
        ParticleSystem::DistributeRaycastBudgets(systems);
        for (size_t i = 0; i < systems.size(); ++i)
            EXPECT_EQ(expected[frame][i], systems[i]->GetRaycastBudget()) << "frame " << frame << " system " << i;
    }
    GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
    DestroyObjectImmediate(quality);
}

namespace
{
// The 3D query service of a world whose wall, facing -z, every particle touches: each
// hit pushes body 66. It counts the preparations and the pushes handed back, and the
// thread they came on.
class PushingFloor final : public RaycastModuleInterface
{
public:
    bool Raycast(const Vector3f&, const Vector3f&, int32_t, int32_t, RaycastModuleHit&, float) override { return false; }
    void PrepareParticleQueries() override { ++prepared; }
    void CollideParticles(float, const SweptSphereBatch4* blocks, size_t blockCount, uint32_t windowEnd, const ParticleCollisionQuerySettings&,
        dynamic_array<ParticleCollisionRecord>& records, dynamic_array<ParticleColliderForce>& forces) override
    {
        for (size_t i = 0; i < blockCount * 4; ++i)
        {
            const SweptSphereBatch4::Element slot = SweptSphereBatch4::GetElement(blocks, i);
            if (uint32_t(slot.index) >= windowEnd)
                continue;
            records.push_back({uint32_t(slot.index), slot.first, slot.second - slot.first, Vector3f(0, 0, -1), slot.second, 55, 66});
            forces.push_back({Vector3f(0, 0, 1), slot.second, 66});
            ++pushed;
        }
    }
    void ApplyParticleForces(const dynamic_array<ParticleColliderForce>& forces) override
    {
        applied += forces.size();
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    }
    int prepared = 0;
    size_t pushed = 0;
    size_t applied = 0;
    bool onMainThread = true;
    std::thread::id mainThread = std::this_thread::get_id();
};
} // namespace

TEST_F(ParticleSystemTest, WorldCollisionPushesReachTheBodiesOnTheMainThreadBeforeTheStageEnds)
{
    PushingFloor floor;
    RaycastModuleInterface* previous = GetRaycastModule();
    SetRaycastModule(&floor);
    ParticleSystem* system = AddEmitter(100.0f, 5.0f);
    CollisionModule& collision = system->GetModules().collision;
    collision.SetEnabled(true);
    collision.type = 1;
    system->Play(false);
    for (int frame = 0; frame < 5; ++frame)
    {
        ParticleSystem::RunUpdateStage(0.02f, 0.02f);
        // Waited for within the stage: the pushes are applied and the list is empty.
        EXPECT_TRUE(system->GetState().collisionForces.empty()) << frame;
        EXPECT_EQ(floor.applied, floor.pushed) << frame;
        ParticleSystem::EndOfFrame();
    }
    EXPECT_GT(floor.applied, 0u);
    EXPECT_TRUE(floor.onMainThread);
    EXPECT_GE(floor.prepared, 5);
    // The wall turns every particle round at each step it is swept.
    const ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_GT(particles.GetParticleCount(), 0u);
    size_t turned = 0;
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
    {
        EXPECT_FLOAT_EQ(std::fabs(particles.velocity[2][i]), 1.0f) << i;
        turned += particles.velocity[2][i] < 0.0f ? 1u : 0u;
    }
    EXPECT_GT(turned, 0u);
    SetRaycastModule(previous);
}

namespace
{
// Records the query scratch each physics takes back.
class BatchTaking3D final : public RaycastModuleInterface
{
public:
    bool Raycast(const Vector3f&, const Vector3f&, int32_t, int32_t, RaycastModuleHit&, float) override { return false; }
    void ReleaseQueryBatches(dynamic_array<void*>& batches) override { taken.insert(taken.end(), batches.begin(), batches.end()); }
    std::vector<void*> taken;
};

class BatchTaking2D final : public Physics2DModuleInterface
{
public:
    void SimulateFixedStep() override {}
    void InterpolateRigidbodies() override {}
    ManagedObjectPtr CreateCollision2DObject(void*) override { return nullptr; }
    bool RaycastAny(const Vector3f&, const Vector3f&, float, int32_t, RaycastHit2D*) override { return false; }
    GameObject* GetColliderMessageTarget(const RaycastHit2D&) override { return nullptr; }
    void CollideParticles(ParticleCollision2DQuery&) override {}
    void TestSegmentsAgainstColliders(ParticleTrigger2DQuery&) override {}
    void ApplyForcesAtPositions(const Physics2DForceAtPosition*, size_t) override {}
    Vector2f GetRigidbodyVelocity(const Rigidbody2D&) override { return Vector2f(0, 0); }
    bool IsRigidbodyKinematic(const Rigidbody2D&) override { return false; }
    void AutoSyncTransforms() override {}
    void SetAutoSyncTransforms(bool) override {}
    bool GetAutoSyncTransforms() override { return false; }
    void ReleaseQueryBatches(dynamic_array<void*>& batches) override { taken.insert(taken.end(), batches.begin(), batches.end()); }
    std::vector<void*> taken;
};
} // namespace

TEST_F(ParticleSystemTest, PendingQueryBatchesGoBackToThePhysicsOfTheirCollisionMode)
{
    BatchTaking3D physics3D;
    BatchTaking2D physics2D;
    RaycastModuleInterface* previous3D = GetRaycastModule();
    Physics2DModuleInterface* previous2D = GetPhysics2DModule();
    SetRaycastModule(&physics3D);
    SetPhysics2DModule(&physics2D);
    ParticleSystem* in3D = AddEmitter(10.0f, 5.0f);
    ParticleSystem* in2D = AddEmitter(10.0f, 5.0f);
    in3D->GetModules().collision.collisionMode = 0;
    in2D->GetModules().collision.collisionMode = 1;
    in3D->Play(false);
    in2D->Play(false);
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    ParticleSystem::EndOfFrame();
    ASSERT_GE(in3D->GetManagerIndex(), 0);
    ASSERT_GE(in2D->GetManagerIndex(), 0);

    int scratch[3] = {};
    in3D->GetState().pendingQueryBatches.push_back(&scratch[0]);
    in2D->GetState().pendingQueryBatches.push_back(&scratch[1]);
    in2D->GetState().pendingQueryBatches.push_back(&scratch[2]);
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    EXPECT_EQ(std::vector<void*>({&scratch[0]}), physics3D.taken);
    EXPECT_EQ(std::vector<void*>({&scratch[1], &scratch[2]}), physics2D.taken);
    EXPECT_TRUE(in3D->GetState().pendingQueryBatches.empty());
    EXPECT_TRUE(in2D->GetState().pendingQueryBatches.empty());
    ParticleSystem::EndOfFrame();

    // Without a 2D physics the list is still emptied, and the 3D one takes none of it.
    SetPhysics2DModule(nullptr);
    in2D->GetState().pendingQueryBatches.push_back(&scratch[1]);
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    EXPECT_TRUE(in2D->GetState().pendingQueryBatches.empty());
    EXPECT_EQ(1u, physics3D.taken.size());
    EXPECT_EQ(2u, physics2D.taken.size());
    ParticleSystem::EndOfFrame();
    SetRaycastModule(previous3D);
    SetPhysics2DModule(previous2D);
}

TEST_F(ParticleSystemTest, EnabledModulesSwitchOnTheStreamsTheyNeed)
{
    struct StreamCase
    {
        const char* name;
        std::function<void(ParticleSystemModules&)> setup;
        std::function<bool(const ParticleArrays&)> present;
    };
    const StreamCase cases[] = {
        { "size: current size", [](ParticleSystemModules& m) { m.size.SetEnabled(true); },
            [](const ParticleArrays& p) { return p.hasCurrentSize && !p.has3DSize; } },
        { "size by speed, separate axes: 3D size", [](ParticleSystemModules& m) {
             m.sizeBySpeed.SetEnabled(true);
             m.sizeBySpeed.separateAxes = 1;
         }, [](const ParticleArrays& p) { return p.hasCurrentSize && p.has3DSize; } },
        { "shape aligned to direction: 3D rotation", [](ParticleSystemModules& m) { m.shape.alignToDirection = 1; },
            [](const ParticleArrays& p) { return p.has3DRotation != 0; } },
        { "noise with a size amount: stream B and current size", [](ParticleSystemModules& m) {
             m.noise.SetEnabled(true);
             m.noise.sizeAmount.Reset(kMinMaxCurveConstant, 0.5f);
         }, [](const ParticleArrays& p) { return p.hasNoiseStreamB && p.hasCurrentSize && !p.hasNoiseStreamA; } },
        { "velocity with speed modifier 2: velocity scale", [](ParticleSystemModules& m) {
             m.velocity.SetEnabled(true);
             m.velocity.speedModifier.Reset(kMinMaxCurveConstant, 2.0f);
         }, [](const ParticleArrays& p) { return p.hasVelocityScale != 0; } },
        { "velocity with speed modifier 1: none", [](ParticleSystemModules& m) { m.velocity.SetEnabled(true); },
            [](const ParticleArrays& p) { return p.hasVelocityScale == 0; } },
        { "lights: light bits", [](ParticleSystemModules& m) { m.lights.SetEnabled(true); },
            [](const ParticleArrays& p) { return p.hasLightBits != 0; } },
        { "custom data in stream 1 only", [](ParticleSystemModules& m) {
             m.customData.SetEnabled(true);
             m.customData.mode[1] = CustomDataModule::kModeColor;
         }, [](const ParticleArrays& p) { return !p.hasCustomData1 && p.hasCustomData2; } },
        { "particle trails: history", [](ParticleSystemModules& m) { m.trail.SetEnabled(true); },
            [](const ParticleArrays& p) { return p.hasTrailHistory && !p.hasTrailStream; } },
        { "ribbon trails: trail stream", [](ParticleSystemModules& m) {
             m.trail.SetEnabled(true);
             m.trail.mode = TrailModule::kModeRibbon;
         }, [](const ParticleArrays& p) { return !p.hasTrailHistory && p.hasTrailStream; } },
        { "disabled modules: nothing", [](ParticleSystemModules& m) {
             m.customData.mode[0] = CustomDataModule::kModeVector;
             m.size.separateAxes = 1;
         }, [](const ParticleArrays& p) {
             return !p.hasCustomData1 && !p.hasCurrentSize && !p.has3DSize && !p.hasLightBits && !p.hasTrailHistory;
         } },
    };
    for (const StreamCase& c : cases)
    {
        ParticleSystem* system = AddSystem(c.name);
        c.setup(system->GetModules());
        system->EmitCount(3);
        system->SyncJobs(true);
        const ParticleArrays& particles = system->GetParticleArrays();
        EXPECT_TRUE(c.present(particles)) << c.name;
        EXPECT_EQ(3u, particles.GetParticleCount()) << c.name;
    }
}

namespace
{
// The first particle's trail in per-particle mode: two points, oldest first.
void RecordTrail(ParticleSystem& system, bool worldSpace, const Vector3f& oldest, const Vector3f& newest)
{
    TrailModule& trail = system.GetModules().trail;
    trail.SetEnabled(true);
    trail.mode = TrailModule::kModeParticles;
    trail.worldSpace = worldSpace ? 1 : 0;
    ParticleTrailHistory& history = system.GetParticleArrays().trailHistory;
    history.Cover(1);
    history.points[0] = ParticleTrailPoint { oldest.x, oldest.y, oldest.z, 0.0f };
    history.points[1] = ParticleTrailPoint { newest.x, newest.y, newest.z, 1.0f };
    history.oldest[0] = 0;
    history.newest[0] = 1;
    history.count[0] = 2;
}
}

TEST_F(ParticleSystemTest, BoundsTakeInTheParticlesAndGrowByTheirMargins)
{
    struct BoundsCase
    {
        const char* name;
        std::function<void(ParticleSystem&)> setup;
        Vector3f min;
        Vector3f max;
    };
    // One particle at (1, 2, 3), start size 1: a size margin of 0.71 unless changed.
    const float m = 0.71f;
    const BoundsCase cases[] = {
        { "size alone", [](ParticleSystem&) {}, Vector3f(1 - m, 2 - m, 3 - m), Vector3f(1 + m, 2 + m, 3 + m) },
        { "size over lifetime up to 2", [](ParticleSystem& s) {
             s.GetModules().size.SetEnabled(true);
             s.GetModules().size.curve.Reset(kMinMaxCurveCurve, 2.0f);
         }, Vector3f(1 - 2 * m, 2 - 2 * m, 3 - 2 * m), Vector3f(1 + 2 * m, 2 + 2 * m, 3 + 2 * m) },
        { "a kept larger margin", [](ParticleSystem& s) { s.GetState().maxSizeMargin = 1.5f; }, Vector3f(-0.5f, 0.5f, 1.5f),
            Vector3f(2.5f, 3.5f, 4.5f) },
        { "lights without a light, range multiplier 3", [](ParticleSystem& s) {
             s.GetModules().lights.SetEnabled(true);
             s.GetModules().lights.rangeCurve.Reset(kMinMaxCurveConstant, 3.0f);
         }, Vector3f(1 - 3 * m, 2 - 3 * m, 3 - 3 * m), Vector3f(1 + 3 * m, 2 + 3 * m, 3 + 3 * m) },
        { "lights never shrink it", [](ParticleSystem& s) {
             s.GetModules().lights.SetEnabled(true);
             s.GetModules().lights.rangeCurve.Reset(kMinMaxCurveConstant, 0.25f);
         }, Vector3f(1 - m, 2 - m, 3 - m), Vector3f(1 + m, 2 + m, 3 + m) },
        { "world space, emitter scale up to 2", [](ParticleSystem& s) {
             s.GetSettings().moveWithTransform = 1;
             s.GetState().emitterScale = Vector3f(0.5f, 2.0f, 1.0f);
         }, Vector3f(1 - 2 * m, 2 - 2 * m, 3 - 2 * m), Vector3f(1 + 2 * m, 2 + 2 * m, 3 + 2 * m) },
        { "pivot", [](ParticleSystem& s) { s.GetRenderer()->m_Pivot = Vector3f(0.1f, -0.5f, 0.2f); },
            Vector3f(1 - m - 0.5f, 2 - m - 0.5f, 3 - m - 0.5f), Vector3f(1 + m + 0.5f, 2 + m + 0.5f, 3 + m + 0.5f) },
        { "stretched tail", [](ParticleSystem& s) {
             // Velocity (0, 0, 2), length scale 2, velocity scale 0.5: the tail 1.5 x 2 behind.
             s.GetRenderer()->m_RenderMode = kParticleRenderStretch;
             s.GetRenderer()->m_LengthScale = 2.0f;
             s.GetRenderer()->m_VelocityScale = 0.5f;
             s.GetParticleArrays().velocity[2][0] = 2.0f;
         }, Vector3f(1 - m, 2 - m, 0 - m), Vector3f(1 + m, 2 + m, 3 + m) },
        // A per-particle trail: its newest point is taken in, its older ones are not.
        { "trail's newest point", [](ParticleSystem& s) { RecordTrail(s, false, Vector3f(1.0f, 2.0f, -5.0f), Vector3f(1.0f, 2.0f, 7.0f)); },
            Vector3f(1 - m, 2 - m, 3 - m), Vector3f(1 + m, 2 + m, 7 + m) },
        // A world-space trail's point is brought into the system's space (here 10 along x).
        { "world-space trail's newest point", [](ParticleSystem& s) {
             s.GetState().worldToLocal.SetTranslate(Vector3f(-10.0f, 0.0f, 0.0f));
             RecordTrail(s, true, Vector3f(11.0f, 2.0f, 3.0f), Vector3f(11.0f, 2.0f, 7.0f));
         }, Vector3f(1 - m, 2 - m, 3 - m), Vector3f(1 + m, 2 + m, 7 + m) },
        { "ribbon trail", [](ParticleSystem& s) {
             RecordTrail(s, false, Vector3f(1.0f, 2.0f, -5.0f), Vector3f(1.0f, 2.0f, 7.0f));
             s.GetModules().trail.mode = TrailModule::kModeRibbon;
         }, Vector3f(1 - m, 2 - m, 3 - m), Vector3f(1 + m, 2 + m, 3 + m) },
    };
    for (const BoundsCase& c : cases)
    {
        ParticleSystem* system = AddSystem(c.name);
        if (system->GetRenderer() == nullptr)
            AddComponent(*system->GetGameObjectPtr(), &ParticleSystemRenderer::s_TypeRecord);
        system->GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 1.0f);
        system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        system->EmitCount(1);
        system->SyncJobs(true);
        ParticleArrays& particles = system->GetParticleArrays();
        ASSERT_EQ(1u, particles.GetParticleCount()) << c.name;
        particles.position[0][0] = 1.0f;
        particles.position[1][0] = 2.0f;
        particles.position[2][0] = 3.0f;
        for (int k = 0; k < 3; ++k)
            particles.velocity[k][0] = particles.animatedVelocity[k][0] = 0.0f;
        system->GetState().maxSizeMargin = 0.0f;
        // Measured from the particles, not derived from the settings.
        system->GetState().proceduralInvalidated = 1;
        c.setup(*system);
        system->UpdateBounds();
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(c.min[k], system->GetState().boundsMin[k], 1e-5f) << c.name << " axis " << k;
            EXPECT_NEAR(c.max[k], system->GetState().boundsMax[k], 1e-5f) << c.name << " axis " << k;
        }
    }

    // Without particles: a tiny cube at the emitter (world space) or the origin.
    ParticleSystem* empty = AddSystem("empty");
    empty->GetState().proceduralInvalidated = 1;
    empty->GetSettings().moveWithTransform = 1;
    empty->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(3.0f, 4.0f, 5.0f));
    empty->RefreshTransform(false);
    empty->UpdateBounds();
    EXPECT_NEAR(3.0f - 0.00001f, empty->GetState().boundsMin.x, 1e-7f);
    EXPECT_NEAR(5.0f + 0.00001f, empty->GetState().boundsMax.z, 1e-6f);
    empty->GetSettings().moveWithTransform = 0;
    empty->UpdateBounds();
    EXPECT_EQ(-0.00001f, empty->GetState().boundsMin.y);
    EXPECT_EQ(0.00001f, empty->GetState().boundsMax.y);
    // The renderer culls with that cube in the world, in either space: at the emitter,
    // not a box of no extent.
    for (int space : { 1, 0 })
    {
        empty->GetSettings().moveWithTransform = space;
        empty->UpdateBounds();
        const AABB world = empty->GetWorldBounds();
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(3.0f + float(k), world.m_Center[k], 1e-5f) << "space " << space << " axis " << k;
            EXPECT_NEAR(0.00001f, world.m_Extent[k], 1e-7f) << "space " << space << " axis " << k;
        }
    }
}

namespace
{
ParticleSystemParticle ScriptParticle(float remaining, float start)
{
    ParticleSystemParticle record {};
    record.position[0] = 1.0f;
    record.position[1] = 2.0f;
    record.position[2] = 3.0f;
    record.velocity[2] = 4.0f;
    record.axisOfRotation[1] = 1.0f;
    record.startSize[0] = record.startSize[1] = record.startSize[2] = 1.5f;
    record.color[0] = 10;
    record.color[3] = 255;
    record.randomSeed = 77;
    record.remainingLifetime = remaining;
    record.startLifetime = start;
    return record;
}
}

TEST_F(ParticleSystemTest, ScriptRecordsEmitWithTheirLifetimesUpToTheLimit)
{
    struct RecordCase
    {
        const char* name;
        float remaining, start;
        int32_t maxParticles;
        size_t count;
        float readRemaining;
    };
    const RecordCase cases[] = {
        { "half its life left", 1.0f, 2.0f, 10, 1, 1.0f },
        { "more left than its life: cut to it", 5.0f, 2.0f, 10, 1, 2.0f },
        { "no life left", 0.0f, 2.0f, 10, 0, 0.0f },
        { "a full system", 1.0f, 2.0f, 0, 0, 0.0f },
    };
    for (const RecordCase& c : cases)
    {
        ParticleSystem* system = AddSystem(c.name);
        system->GetModules().initial.maxNumParticles = c.maxParticles;
        system->EmitParticleRecord(ScriptParticle(c.remaining, c.start));
        EXPECT_EQ(1, system->GetState().proceduralInvalidated) << c.name;
        ASSERT_EQ(c.count, system->GetParticleCount()) << c.name;
        if (c.count == 0)
            continue;
        EXPECT_EQ(1, system->GetState().playState) << c.name << ": plays for it";
        EXPECT_EQ(1.5f, system->GetState().maxSizeMargin) << c.name;
        ParticleSystemParticle read {};
        ASSERT_EQ(1u, system->GetParticles(&read, 4)) << c.name;
        EXPECT_NEAR(c.readRemaining, read.remainingLifetime, 1e-5f) << c.name;
        EXPECT_NEAR(c.start, read.startLifetime, 1e-5f) << c.name;
        EXPECT_EQ(3.0f, read.position[2]) << c.name;
        EXPECT_EQ(4.0f, read.velocity[2]) << c.name;
        EXPECT_EQ(1.5f, read.startSize[2]) << c.name << ": y and z repeat x";
        EXPECT_EQ(10, read.color[0]) << c.name;
        EXPECT_EQ(77u, read.randomSeed) << c.name;
        EXPECT_EQ(1.0f, read.axisOfRotation[1]) << c.name;
    }

    // Spin about x and per-axis sizes switch their streams on and come back.
    ParticleSystem* system = AddSystem("spinning");
    ParticleSystemParticle record = ScriptParticle(1.0f, 2.0f);
    record.angularVelocity[0] = 30.0f;
    record.startSize[1] = 3.0f;
    system->EmitParticleRecord(record);
    EXPECT_EQ(1, system->GetState().uses3DRotation);
    EXPECT_EQ(1, system->GetState().uses3DSize);
    ParticleSystemParticle read {};
    ASSERT_EQ(1u, system->GetParticles(&read, 1));
    EXPECT_EQ(30.0f, read.angularVelocity[0]);
    EXPECT_EQ(3.0f, read.startSize[1]);
    EXPECT_EQ(1.5f, read.startSize[2]);
    EXPECT_EQ(3.0f, system->GetState().maxSizeMargin);

    // Emitting nothing changes nothing.
    ParticleSystem* idle = AddSystem("idle");
    for (int count : { 0, -3 })
        idle->EmitCount(count);
    EXPECT_EQ(0u, idle->GetParticleCount());
    EXPECT_EQ(0, idle->GetState().playState);
}

TEST_F(ParticleSystemTest, EmitWithParamsTakesTheSetValuesUpToTheRoomLeft)
{
    struct ParamsCase
    {
        const char* name;
        int32_t count;
        int32_t maxParticles;
        size_t alreadyLive;
        size_t expected;
    };
    const ParamsCase cases[] = {
        { "five", 5, 100, 0, 5 },
        { "cut to the limit", 5, 3, 0, 3 },
        { "cut to the room left", 10, 6, 4, 6 },
        { "the largest count, built only for the room", INT32_MAX, 10, 0, 10 },
        { "negative", -4, 100, 0, 0 },
        { "a full system", 2, 4, 4, 4 },
    };
    for (const ParamsCase& c : cases)
    {
        ParticleSystem* system = AddEmitter(10.0f, 5.0f);
        system->GetModules().initial.maxNumParticles = c.maxParticles;
        if (c.alreadyLive != 0)
            system->EmitCount(int32_t(c.alreadyLive));
        ParticleSystemEmitParams params {};
        params.particle = ScriptParticle(1.0f, 2.0f);
        params.set[ParticleSystemEmitParams::kPositionSet] = 1;
        params.set[ParticleSystemEmitParams::kStartLifetimeSet] = 1;
        params.set[ParticleSystemEmitParams::kStartColorSet] = 1;
        system->EmitWithParams(params, c.count);
        EXPECT_EQ(1, system->GetState().proceduralInvalidated) << c.name;
        ASSERT_EQ(c.expected, system->GetParticleCount()) << c.name;
        const ParticleArrays& particles = system->GetParticleArrays();
        for (size_t i = c.alreadyLive; i < c.expected; ++i)
        {
            EXPECT_EQ(2.0f, particles.position[1][i]) << c.name << ": the set position";
            EXPECT_EQ(0.5f, particles.invStartLifetime[i]) << c.name << ": the set lifetime";
            EXPECT_EQ(10u, particles.color[i] & 0xFFu) << c.name << ": the set colour";
            EXPECT_EQ(1.0f, particles.velocity[2][i]) << c.name << ": the settings' speed along z";
        }
    }

    // Unset values come from the settings: the shape places them around the emitter.
    ParticleSystem* system = AddEmitter(10.0f, 5.0f);
    ShapeModule& shape = system->GetModules().shape;
    shape.SetEnabled(true);
    shape.type = ShapeModule::kDisc;
    shape.radius.value = 3.0f;
    shape.radiusThickness = 0.0f;
    ParticleSystemEmitParams params {};
    params.particle = ScriptParticle(1.0f, 2.0f);
    params.particle.velocity[0] = 7.0f;
    params.set[ParticleSystemEmitParams::kVelocitySet] = 1;
    system->EmitWithParams(params, 4);
    ASSERT_EQ(4u, system->GetParticleCount());
    const ParticleArrays& particles = system->GetParticleArrays();
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(3.0f, std::hypot(particles.position[0][i], particles.position[1][i]), 1e-4f) << "on the disc's rim";
        EXPECT_EQ(7.0f, particles.velocity[0][i]) << "the set velocity over the shape's";
    }
    EXPECT_TRUE(shape.GetEnabled());

    // A script's own rotation axis is kept; without one the shape gives each particle
    // an axis across its direction.
    for (const bool given : { true, false })
    {
        system->GetParticleArrays().Clear();
        system->GetParticleArrays().EnsureAxisOfRotation();
        ParticleSystemEmitParams withAxis {};
        withAxis.particle = ScriptParticle(1.0f, 2.0f);
        withAxis.particle.axisOfRotation[0] = 1.0f;
        withAxis.particle.axisOfRotation[1] = 0.0f;
        withAxis.particle.axisOfRotation[2] = 0.0f;
        withAxis.set[ParticleSystemEmitParams::kAxisOfRotationSet] = given ? 1 : 0;
        system->EmitWithParams(withAxis, 4);
        ASSERT_EQ(4u, system->GetParticleCount());
        const ParticleArrays& placed = system->GetParticleArrays();
        for (size_t i = 0; i < 4; ++i)
        {
            const Vector3f axis(placed.axisOfRotation[0][i], placed.axisOfRotation[1][i], placed.axisOfRotation[2][i]);
            if (given)
            {
                EXPECT_EQ(Vector3f(1.0f, 0.0f, 0.0f), axis) << "particle " << i;
                continue;
            }
            EXPECT_NEAR(0.0f, axis.z, 1e-6f) << "particle " << i << ": across the disc's outward direction";
            EXPECT_NEAR(1.0f, std::fabs(axis.x * placed.position[1][i] - axis.y * placed.position[0][i]) / 3.0f, 1e-4f)
                << "particle " << i << ": at right angles to its place on the rim";
        }
    }
}

TEST_F(ParticleSystemTest, EmitWithParamsCompletesWhatTheScriptLeftOutFromTheSettings)
{
    struct CompleteCase
    {
        const char* name;
        std::vector<int> given;
        uint16_t space; // moveWithTransform
        Vector3f position, velocity;
        float size, lifetime;
        bool givenSeed;
    };
    // The emitter at (1, 2, 3) scaled by 2; start speed 3, size 0.7, lifetime 4.
    const CompleteCase cases[] = {
        { "nothing given, local space", {}, 0, { 0, 0, 0 }, { 0, 0, 3 }, 0.7f, 4.0f, false },
        { "nothing given, world space: the emitter's unnormalised z", {}, 1, { 1, 2, 3 }, { 0, 0, 6 }, 0.7f, 4.0f, false },
        { "position and seed given", { ParticleSystemEmitParams::kPositionSet, ParticleSystemEmitParams::kRandomSeedSet }, 1, { 1, 2, 3 }, { 0, 0, 6 },
            0.7f, 4.0f, true },
        { "velocity given: no start speed", { ParticleSystemEmitParams::kVelocitySet }, 0, { 0, 0, 0 }, { 0, 0, 4 }, 0.7f, 4.0f, false },
        { "size and lifetime given", { ParticleSystemEmitParams::kStartSizeSet, ParticleSystemEmitParams::kStartLifetimeSet }, 0, { 0, 0, 0 },
            { 0, 0, 3 }, 1.5f, 2.0f, false },
    };
    for (const CompleteCase& c : cases)
    {
        ParticleSystem* system = AddEmitter(10.0f, 4.0f);
        Transform& transform = *system->GetGameObjectPtr()->GetTransformPtr();
        transform.SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
        transform.SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
        system->GetSettings().moveWithTransform = c.space;
        system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 3.0f);
        system->GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 0.7f);
        // Playing takes the transform's pose, which the emission then uses.
        system->Play(false);
        ParticleSystemEmitParams params {};
        params.particle = ScriptParticle(1.0f, 2.0f); // position (1, 2, 3), velocity (0, 0, 4), size 1.5, seed 77
        if (c.space == 0)
            params.particle.position[0] = params.particle.position[1] = params.particle.position[2] = 0.0f;
        for (int flag : c.given)
            params.set[flag] = 1;
        system->EmitWithParams(params, 3);
        const ParticleArrays& particles = system->GetParticleArrays();
        ASSERT_EQ(3u, particles.GetParticleCount()) << c.name;
        for (size_t i = 0; i < 3; ++i)
        {
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(c.position[k], particles.position[k][i], 1e-5f) << c.name << " particle " << i << " axis " << k;
                EXPECT_NEAR(c.velocity[k], particles.velocity[k][i], 1e-5f) << c.name << " particle " << i << " axis " << k;
            }
            EXPECT_FLOAT_EQ(c.size, particles.startSize[0][i]) << c.name;
            EXPECT_FLOAT_EQ(1.0f / c.lifetime, particles.invStartLifetime[i]) << c.name;
            EXPECT_EQ(0.0f, particles.agePercent[i]) << c.name << ": a script's particle starts new";
            if (c.givenSeed)
            {
                EXPECT_EQ(77u, particles.randomSeed[i]) << c.name;
            }
        }
        if (!c.givenSeed)
        {
            EXPECT_NE(particles.randomSeed[0], particles.randomSeed[1]) << c.name << ": a raw draw each";
        }
    }

    // The shape places a script's particles from the system's seed and leaves its own
    // sequence to the system: the same seed lands on the same spots, and the next
    // emission of the system's own is where it would have been.
    const auto emit = [this](bool scriptFirst) {
        ParticleSystem* system = AddEmitter(10.0f, 4.0f);
        ShapeModule& shape = system->GetModules().shape;
        shape.SetEnabled(true);
        shape.type = ShapeModule::kSphereVolume;
        shape.Restart(5);
        system->GetModules().initial.maxNumParticles = 100;
        if (scriptFirst)
        {
            ParticleSystemEmitParams params {};
            params.particle = ScriptParticle(1.0f, 2.0f);
            params.set[ParticleSystemEmitParams::kRandomSeedSet] = 1;
            system->EmitWithParams(params, 2);
            system->EmitWithParams(params, 2);
        }
        system->EmitCount(4);
        std::vector<float> xs;
        const ParticleArrays& particles = system->GetParticleArrays();
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
            xs.push_back(particles.position[0][i]);
        return xs;
    };
    const std::vector<float> alone = emit(false);
    const std::vector<float> after = emit(true);
    ASSERT_EQ(8u, after.size());
    EXPECT_EQ(after[0], after[4 - 2]) << "the same seed, the same place";
    EXPECT_EQ(after[1], after[3]);
    EXPECT_EQ(alone, std::vector<float>(after.begin() + 4, after.end()));
}

TEST_F(ParticleSystemTest, EmitWithParamsPlacesAtThePoseOfTheLastStepFromTheSystemsSeed)
{
    // A world-space system played at the origin, then moved by a script: the emission
    // uses the emitter of the last step and leaves it as it was.
    ParticleSystem* system = AddEmitter(10.0f, 4.0f);
    system->GetSettings().moveWithTransform = 1;
    system->Play(false);
    const Matrix4x4f emitter = system->GetState().emitterMatrix;
    system->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(5.0f, 0.0f, 0.0f));
    ParticleSystemEmitParams params {};
    params.particle = ScriptParticle(1.0f, 2.0f);
    system->EmitWithParams(params, 2);
    const ParticleArrays& placed = system->GetParticleArrays();
    ASSERT_EQ(2u, placed.GetParticleCount());
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(0.0f, placed.position[0][i]) << "particle " << i << " at the last step's emitter";
    EXPECT_EQ(0, std::memcmp(&emitter, &system->GetState().emitterMatrix, sizeof(emitter)));

    // The shape's generator starts from the system's seed, not from the particles'.
    struct SeedCase
    {
        const char* name;
        uint32_t systemSeeds[2];
        uint32_t particleSeeds[2];
        bool samePlaces;
    };
    const SeedCase cases[] = {
        { "one system seed, two particle seeds", { 5, 5 }, { 1, 2 }, true },
        { "two system seeds, one particle seed", { 5, 6 }, { 1, 1 }, false },
    };
    for (const SeedCase& c : cases)
    {
        std::vector<float> places[2];
        for (int k = 0; k < 2; ++k)
        {
            ParticleSystem* shaped = AddEmitter(10.0f, 4.0f);
            shaped->GetSettings().randomSeed = c.systemSeeds[k];
            ShapeModule& shape = shaped->GetModules().shape;
            shape.SetEnabled(true);
            shape.type = ShapeModule::kSphereVolume;
            ParticleSystemEmitParams seeded {};
            seeded.particle = ScriptParticle(1.0f, 2.0f);
            seeded.particle.randomSeed = c.particleSeeds[k];
            seeded.set[ParticleSystemEmitParams::kRandomSeedSet] = 1;
            shaped->EmitWithParams(seeded, 4);
            const ParticleArrays& particles = shaped->GetParticleArrays();
            ASSERT_EQ(4u, particles.GetParticleCount()) << c.name;
            for (size_t i = 0; i < 4; ++i)
                for (int axis = 0; axis < 3; ++axis)
                    places[k].push_back(particles.position[axis][i]);
        }
        EXPECT_EQ(c.samePlaces, places[0] == places[1]) << c.name;
    }
}

TEST_F(ParticleSystemTest, AScriptsParticlesGetTheirLightsWhereTheyEndUp)
{
    // Two particles live, so the three new ones are written after a gap and moved down
    // next to them: the lights must go with the particles, not the slots.
    ParticleSystem* system = AddEmitter(10.0f, 5.0f);
    LightsModule& lights = system->GetModules().lights;
    lights.SetEnabled(true);
    lights.ratio = 1.0f;
    lights.randomDistribution = 0;
    ParticleSystemEmitParams params {};
    params.particle = ScriptParticle(1.0f, 2.0f);
    system->EmitWithParams(params, 2);
    system->EmitWithParams(params, 3);
    const ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_EQ(5u, particles.GetParticleCount());
    ASSERT_TRUE(particles.hasLightBits);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(ParticleArrays::GetBit(particles.lightBits, i)) << "particle " << i;
}

TEST_F(ParticleSystemTest, EmittedParticlesHaveTheirSizesBeforeAnyStep)
{
    // A paused system's new particles are drawn at their sized size at once, the earlier
    // ones kept at theirs.
    ParticleSystem* system = AddEmitter(10.0f, 5.0f);
    ParticleSystemModules& modules = system->GetModules();
    modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.5f);
    modules.size.SetEnabled(true);
    modules.size.curve.Reset(kMinMaxCurveConstant, 3.0f);
    system->EmitCount(2);
    system->Pause();
    modules.initial.startSize.Reset(kMinMaxCurveConstant, 0.25f);
    system->EmitCount(5);
    const ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_EQ(7u, particles.GetParticleCount());
    ASSERT_TRUE(particles.hasCurrentSize);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(i < 2 ? 1.5f : 0.75f, particles.currentSize[0][i]) << "particle " << i;
}

TEST_F(ParticleSystemTest, SetParticlesReplacesThemAndKillsThosePastTheirLife)
{
    ParticleSystem* system = AddEmitter(10.0f, 5.0f);
    system->EmitCount(6);
    ASSERT_EQ(6u, system->GetParticleCount());
    std::vector<ParticleSystemParticle> records;
    for (int i = 0; i < 10; ++i)
    {
        // Particles 2, 5 and 9 have outlived their lives.
        const bool dead = i == 2 || i == 5 || i == 9;
        records.push_back(ScriptParticle(dead ? -0.5f : 0.25f * float(i + 1), 4.0f));
        records.back().randomSeed = uint32_t(i);
    }
    system->SetParticles(records.data(), records.size());
    ASSERT_EQ(7u, system->GetParticleCount());
    std::vector<ParticleSystemParticle> read(10);
    EXPECT_EQ(7u, system->GetParticles(read.data(), read.size()));
    std::vector<uint32_t> seeds;
    for (size_t i = 0; i < 7; ++i)
    {
        seeds.push_back(read[i].randomSeed);
        EXPECT_NEAR(0.25f * float(read[i].randomSeed + 1), read[i].remainingLifetime, 1e-5f) << "seed " << read[i].randomSeed;
    }
    std::sort(seeds.begin(), seeds.end());
    EXPECT_EQ((std::vector<uint32_t> { 0, 1, 3, 4, 6, 7, 8 }), seeds);
    EXPECT_EQ(3u, system->GetParticles(read.data(), 3)) << "no more than asked for";
    EXPECT_EQ(1, system->GetState().proceduralInvalidated);
}

TEST_F(ParticleSystemTest, SetParticlesFiresTheDeathTargetsOfThosePastTheirLife)
{
    // A death target bursting 2 for each of the three records past their lives.
    ParticleSystem* system = AddEmitter(10.0f, 5.0f);
    ParticleSystem* target = AddSystem("target");
    target->GetModules().shape.SetEnabled(false);
    target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
    EmissionModule& emission = target->GetModules().emission;
    emission.SetBurstCount(1);
    emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 2.0f);
    SubModule& sub = system->GetModules().sub;
    sub.SetEnabled(true);
    sub.subEmitters.push_back(SubEmitterData { target->GetInstanceID(), SubModule::kDeath, 0 });
    std::vector<ParticleSystemParticle> records;
    for (int i = 0; i < 6; ++i)
    {
        const bool dead = i == 1 || i == 2 || i == 4;
        records.push_back(ScriptParticle(dead ? -0.5f : 1.0f, 4.0f));
        records.back().position[0] = float(i);
    }
    system->SetParticles(records.data(), records.size());
    EXPECT_EQ(3u, system->GetParticleCount());
    ASSERT_EQ(6u, target->GetParticleCount());
    std::vector<float> where;
    for (size_t i = 0; i < 6; ++i)
        where.push_back(target->GetParticleArrays().position[0][i]);
    std::sort(where.begin(), where.end());
    EXPECT_EQ((std::vector<float> { 1, 1, 2, 2, 4, 4 }), where) << "born where the dead records stood";
}

TEST_F(ParticleSystemTest, ACulledSystemsWindowFollowsTheClock)
{
    struct WindowCase
    {
        const char* name;
        bool looping;
        double stopTime; // 0: emitting
        double now;
        bool alive;
    };
    // Culled at 10 s at a cycle time of 2 s; duration 5 s, start lifetime 3 s.
    const WindowCase cases[] = {
        { "looping, long after", true, 0.0, 1e6, true },
        { "not looping, 6 s after", false, 0.0, 16.0, true },
        { "not looping, past 6 s", false, 0.0, 16.001, false },
        { "looping, stopped at 12, 3 s after", true, 12.0, 15.0, true },
        { "looping, stopped at 12, past 3 s", true, 12.0, 15.001, false },
    };
    for (const WindowCase& c : cases)
    {
        ParticleSystem* system = AddEmitter(10.0f, 3.0f);
        system->GetSettings().looping = c.looping ? 1 : 0;
        system->GetSettings().lengthInSec = 5.0f;
        ParticleSystemState& state = system->GetState();
        state.culled = 1;
        state.cullTime = 10.0;
        state.playbackTime = 2.0f;
        state.stopEmitting = c.stopTime > 0.0 ? 1 : 0;
        state.stopTime = c.stopTime;
        EXPECT_EQ(c.alive, system->IsCulledSystemAlive(c.now)) << c.name;
    }

    // A stop without particles clears at once; with particles they die out while the
    // system no longer emits.
    ParticleSystem* empty = AddEmitter(10.0f, 3.0f);
    empty->Play(false);
    empty->Stop(1);
    EXPECT_TRUE(empty->IsStopped());
    EXPECT_FALSE(empty->IsEmitting());
    ParticleSystem* full = AddEmitter(10.0f, 3.0f);
    full->Play(false);
    full->EmitCount(3);
    full->Stop(1);
    EXPECT_FALSE(full->IsEmitting());
    EXPECT_TRUE(full->IsPlaying());
    EXPECT_EQ(3u, full->GetParticleCount());
}

TEST_F(ParticleSystemTest, SimulatingFarBeyondFloatStepsEnds)
{
    // At 1e9 s a sub-step of 1 s no longer lowers the backlog (1e9 - 1 is 1e9 in
    // float): the steps stop there and the rest is dropped.
    for (float t : { 1e9f, 3e8f })
    {
        ParticleSystem* system = AddEmitter(10.0f, 2.0f);
        system->Play(false);
        system->Simulate(1, t);
        EXPECT_EQ(2, system->GetState().playState) << t;
        EXPECT_LT(system->GetState().accumulatedTime, 1.0f) << t;
        EXPECT_LE(system->GetParticleCount(), 20u) << t;
        system->Stop(0);
    }
}

namespace
{
// A rotation module whose x curve has more segments than the closed form takes.
void SetNineSegmentXRotation(ParticleSystem& system, bool separateAxes)
{
    RotationModule& rotation = system.GetModules().rotation;
    rotation.SetEnabled(true);
    rotation.separateAxes = separateAxes ? 1 : 0;
    rotation.x.Reset(kMinMaxCurveCurve, 1.0f);
    Keyframe keys[10];
    for (int k = 0; k <= 9; ++k)
        keys[k] = Keyframe(float(k) / 9.0f, float(k % 2));
    rotation.x.EditMaxCurve().Assign(keys, keys + 10);
    rotation.x.SetOptimized(rotation.x.RebuildOptimizedCurves());
}
}

TEST_F(ParticleSystemTest, ClosedFormEligibilityFollowsSpaceStopActionAndModules)
{
    struct EligibilityCase
    {
        const char* name;
        void (*setup)(ParticleSystem&);
        bool procedural;
    };
    const EligibilityCase cases[] = {
        { "plain local system", [](ParticleSystem&) {}, true },
        { "world space", [](ParticleSystem& s) { s.GetSettings().moveWithTransform = 1; }, false },
        { "custom space", [](ParticleSystem& s) { s.GetSettings().moveWithTransform = 2; }, false },
        { "stop action 1", [](ParticleSystem& s) { s.GetSettings().stopAction = 1; }, false },
        { "rate over distance", [](ParticleSystem& s) { s.GetModules().emission.GetRateOverDistance().Reset(kMinMaxCurveConstant, 0.5f); }, false },
        { "noise", [](ParticleSystem& s) { s.GetModules().noise.SetEnabled(true); }, false },
        { "collision", [](ParticleSystem& s) { s.GetModules().collision.SetEnabled(true); }, false },
        { "sub-emitters", [](ParticleSystem& s) { s.GetModules().sub.SetEnabled(true); }, false },
        { "trail per particle", [](ParticleSystem& s) { s.GetModules().trail.SetEnabled(true); s.GetModules().trail.mode = 0; }, false },
        { "trail ribbons", [](ParticleSystem& s) { s.GetModules().trail.SetEnabled(true); s.GetModules().trail.mode = 1; }, true },
        { "gravity as a curve", [](ParticleSystem& s) { s.GetModules().initial.gravityModifier.Reset(kMinMaxCurveCurve, 1.0f); }, false },
        { "infinite lifetime", [](ParticleSystem& s) { s.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, INFINITY); }, false },
        { "cycling arc", [](ParticleSystem& s) { s.GetModules().shape.SetEnabled(true); s.GetModules().shape.arc.mode = MultiModeParameter::kCycle; }, false },
        { "cycling arc, shape off", [](ParticleSystem& s) { s.GetModules().shape.SetEnabled(false); s.GetModules().shape.arc.mode = MultiModeParameter::kCycle; }, true },
        { "velocity module", [](ParticleSystem& s) { s.GetModules().velocity.SetEnabled(true); }, true },
        { "force module", [](ParticleSystem& s) { s.GetModules().force.SetEnabled(true); }, true },
        { "rotation module", [](ParticleSystem& s) { s.GetModules().rotation.SetEnabled(true); }, true },
        { "rotation curve of nine segments", [](ParticleSystem& s) {
             RotationModule& rotation = s.GetModules().rotation;
             rotation.SetEnabled(true);
             rotation.curve.Reset(kMinMaxCurveCurve, 1.0f);
             Keyframe keys[10];
             for (int k = 0; k <= 9; ++k)
                 keys[k] = Keyframe(float(k) / 9.0f, float(k % 2));
             rotation.curve.EditMaxCurve().Assign(keys, keys + 10);
             rotation.curve.SetOptimized(rotation.curve.RebuildOptimizedCurves());
         },
            false },
        { "x rotation curve of nine segments, one axis", [](ParticleSystem& s) { SetNineSegmentXRotation(s, false); }, true },
        { "x rotation curve of nine segments, separate axes", [](ParticleSystem& s) { SetNineSegmentXRotation(s, true); }, false },
        { "force drawn per frame", [](ParticleSystem& s) {
             s.GetModules().force.SetEnabled(true);
             s.GetModules().force.randomizePerFrame = 1;
         },
            false },
        { "force curve of nine segments", [](ParticleSystem& s) {
             ForceModule& force = s.GetModules().force;
             force.SetEnabled(true);
             force.z.Reset(kMinMaxCurveCurve, 1.0f);
             Keyframe keys[10];
             for (int k = 0; k <= 9; ++k)
                 keys[k] = Keyframe(float(k) / 9.0f, float(k % 2));
             force.z.EditMaxCurve().Assign(keys, keys + 10);
             force.z.SetOptimized(force.z.RebuildOptimizedCurves());
         },
            false },
        { "colour module", [](ParticleSystem& s) { s.GetModules().color.SetEnabled(true); }, true },
    };
    for (const EligibilityCase& c : cases)
    {
        ParticleSystem* system = AddEmitter(10.0f, 2.0f);
        c.setup(*system);
        EXPECT_EQ(c.procedural, system->SupportsProceduralSimulation()) << c.name;
        // A new cycle stores the answer; the closed form then gives the bounds.
        system->GetState().needRestart = 1;
        system->Play(false);
        EXPECT_EQ(c.procedural ? 1 : 0, system->GetState().supportsProcedural) << c.name;
        system->Stop(0);
    }
}

TEST_F(ParticleSystemTest, PlayReservesForTheExpectedCountWithinTheLimits)
{
    struct ReserveCase
    {
        const char* name;
        float rate, lifetime;
        int32_t maxParticles;
        size_t capacity;
    };
    const ReserveCase cases[] = {
        { "within 50000, rounded to 32", 100000.0f, 5.0f, 100000, 50016 },
        // (Capacity never shrinks: the defaults' first play reserved 64.)
        { "the expected 200, rounded to 32", 100.0f, 2.0f, 1000, 224 },
        { "the expected 200 under a limit of 90", 100.0f, 2.0f, 90, 96 },
    };
    for (const ReserveCase& c : cases)
    {
        ParticleSystem* system = AddEmitter(c.rate, c.lifetime);
        system->GetModules().initial.maxNumParticles = c.maxParticles;
        system->Play(false);
        EXPECT_EQ(c.capacity, system->GetParticleArrays().GetCapacity()) << c.name;
        system->Stop(0);
    }
}

// A renderer going out of sight tells its system at once: one that can be computed in
// closed form is culled (off the update list) without waiting for another update; one
// whose closed form a script invalidated keeps updating.
TEST_F(ParticleSystemTest, ARendererGoingOutOfSightCullsItsSystemAtOnce)
{
    RendererRegistry registry;
    SetRendererRegistry(&registry);
    for (bool invalidated : { false, true })
    {
        SCOPED_TRACE(invalidated);
        ParticleSystem* system = AddEmitter(10.0f, 2.0f);
        system->Play(false);
        ASSERT_EQ(1, system->GetState().supportsProcedural);
        system->GetState().proceduralInvalidated = invalidated ? 1 : 0;
        Renderer* renderer = system->GetRenderer();
        ASSERT_NE(nullptr, renderer);
        ASSERT_TRUE(renderer->IsInScene());
        ASSERT_GE(system->GetManagerIndex(), 0);
        renderer->RendererBecameInvisible();
        EXPECT_EQ(invalidated ? 0 : 1, system->GetState().culled);
        EXPECT_EQ(invalidated, system->GetManagerIndex() >= 0);
        system->Stop(0);
        DestroyObjectImmediate(renderer);
    }
    SetRendererRegistry(nullptr);
}

TEST_F(ParticleSystemTest, ACulledSystemPlayedAgainStaysCulledInClosedFormOnly)
{
    for (bool invalidated : { false, true })
    {
        ParticleSystem* system = AddEmitter(10.0f, 2.0f);
        system->Play(false);
        ASSERT_EQ(1, system->GetState().supportsProcedural);
        system->Cull();
        ASSERT_EQ(1, system->GetState().culled);
        ASSERT_LT(system->GetManagerIndex(), 0);
        // Played on within the cycle (a new cycle would clear the script change).
        system->GetState().needRestart = 0;
        system->GetState().proceduralInvalidated = invalidated ? 1 : 0;
        system->Play(false);
        if (invalidated)
            EXPECT_GE(system->GetManagerIndex(), 0) << "measured: listed again";
        else
        {
            EXPECT_LT(system->GetManagerIndex(), 0) << "closed form: still unlisted";
            EXPECT_EQ(1, system->GetState().culled);
        }
        EXPECT_EQ(1, system->GetState().playState);
        system->Stop(0);
    }
}

TEST_F(ParticleSystemTest, ClosedFormBoundsComeFromTheSettings)
{
    const float m = 0.71f;
    struct ClosedCase
    {
        const char* name;
        void (*setup)(ParticleSystem&);
        Vector3f min, max;
    };
    const ClosedCase cases[] = {
        // Lifetime 2, speed 5, size 1: the flight z 0 to 10 and the size margin.
        { "straight flight", [](ParticleSystem&) {}, Vector3f(-m, -m, -m), Vector3f(m, m, 10 + m) },
        { "two speeds, one backwards", [](ParticleSystem& s) {
             s.GetModules().initial.startSpeed.Reset(kMinMaxCurveTwoConstants, 5.0f);
             s.GetModules().initial.startSpeed.SetMinScalar(-1.0f);
         }, Vector3f(-m, -m, -2 - m), Vector3f(m, m, 10 + m) },
        // A sphere of radius 2: its box pushed out by the fastest flight on every axis.
        { "sphere", [](ParticleSystem& s) {
             s.GetModules().shape.SetEnabled(true);
             s.GetModules().shape.type = ShapeModule::kSphereVolume;
             s.GetModules().shape.radius.value = 2.0f;
         }, Vector3f(-12 - m, -12 - m, -12 - m), Vector3f(12 + m, 12 + m, 12 + m) },
        // A box shell leaves along z only; moved up by 1 and doubled on x.
        { "box, placed", [](ParticleSystem& s) {
             s.GetModules().shape.SetEnabled(true);
             s.GetModules().shape.type = ShapeModule::kBoxFaces;
             s.GetModules().shape.m_Position = Vector3f(0.0f, 1.0f, 0.0f);
             s.GetModules().shape.m_Scale = Vector3f(2.0f, 1.0f, 1.0f);
         }, Vector3f(-1 - m, -m, -0.5f - m), Vector3f(1 + m, 1.5f + m, 10.5f + m) },
        // A stretched billboard of speed 5, velocity scale 0.5 and length scale 2.
        { "stretched", [](ParticleSystem& s) {
             s.GetRenderer()->m_RenderMode = kParticleRenderStretch;
             s.GetRenderer()->m_VelocityScale = 0.5f;
             s.GetRenderer()->m_LengthScale = -2.0f;
         }, Vector3f(-4.5f - m, -4.5f - m, -4.5f - m), Vector3f(4.5f + m, 4.5f + m, 14.5f + m) },
        { "stretched, no speed", [](ParticleSystem& s) {
             s.GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
             s.GetRenderer()->m_RenderMode = kParticleRenderStretch;
             s.GetRenderer()->m_LengthScale = 2.0f;
         }, Vector3f(-m, -m, -m), Vector3f(m, m, m) },
        // Carried along x at 3 to 5 for up to 2 s: up to 10 further, and a newborn
        // particle still at the emitter.
        { "velocity of one sign", [](ParticleSystem& s) {
             s.GetModules().velocity.SetEnabled(true);
             s.GetModules().velocity.x.Reset(kMinMaxCurveTwoConstants, 5.0f);
             s.GetModules().velocity.x.SetMinScalar(3.0f);
         }, Vector3f(-m, -m, -m), Vector3f(10 + m, m, 10 + m) },
        // A velocity that is not a number (a constant read as NaN) carries the box
        // nowhere: the flights' box stays as it is.
        { "velocity that is not a number", [](ParticleSystem& s) {
             s.GetModules().velocity.SetEnabled(true);
             s.GetModules().velocity.y.Reset(kMinMaxCurveConstant, std::numeric_limits<float>::quiet_NaN());
         }, Vector3f(-m, -m, -m), Vector3f(m, m, 10 + m) },
        // Pushed down at 1 to 2 per second squared: up to half of 2 x 2 x 2 = 4 lower,
        // and the emitter itself still inside.
        { "force of one sign", [](ParticleSystem& s) {
             s.GetModules().force.SetEnabled(true);
             s.GetModules().force.y.Reset(kMinMaxCurveTwoConstants, -1.0f);
             s.GetModules().force.y.SetMinScalar(-2.0f);
         }, Vector3f(-m, -4 - m, -m), Vector3f(m, m, 10 + m) },
    };
    for (const ClosedCase& c : cases)
    {
        ParticleSystem* system = AddEmitter(10.0f, 2.0f);
        if (system->GetRenderer() == nullptr)
            AddComponent(*system->GetGameObjectPtr(), &ParticleSystemRenderer::s_TypeRecord);
        system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 5.0f);
        system->GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 1.0f);
        system->GetModules().shape.SetEnabled(false);
        c.setup(*system);
        system->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(0.0f, 3.0f, 0.0f));
        system->GetState().needRestart = 1;
        system->Play(false);
        ASSERT_EQ(1, system->GetState().supportsProcedural) << c.name;
        // Without any particle the box already covers their flights, and the renderer
        // culls with it in the world: a system culled before its first particle becomes
        // visible where its particles will fly, not only at its emitter.
        EXPECT_EQ(0u, system->GetParticleCount()) << c.name;
        const AABB world = system->GetWorldBounds();
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(c.min[k], system->GetState().boundsMin[k], 1e-4f) << c.name << " axis " << k;
            EXPECT_NEAR(c.max[k], system->GetState().boundsMax[k], 1e-4f) << c.name << " axis " << k;
            EXPECT_NEAR((c.min[k] + c.max[k]) * 0.5f + (k == 1 ? 3.0f : 0.0f), world.m_Center[k], 1e-4f) << c.name << " axis " << k;
            EXPECT_NEAR((c.max[k] - c.min[k]) * 0.5f, world.m_Extent[k], 1e-4f) << c.name << " axis " << k;
        }
        // A script change leaves the closed form: the bounds are measured again.
        system->GetState().proceduralInvalidated = 1;
        system->UpdateBounds();
        EXPECT_NEAR(0.00001f, system->GetState().boundsMax.z, 1e-7f) << c.name;
        system->Stop(0);
    }
}

TEST_F(ParticleSystemTest, AChangedOrDeletedEmitterMeshRebuildsOrDropsTheShapesMeshData)
{
    for (bool deleted : { false, true })
    {
        ParticleSystem* system = AddSystem();
        Mesh* mesh = NewTestObject<Mesh>();
        const Vector3f positions[3] = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0) };
        mesh->SetVertices(positions, 3);
        const uint16_t triangle[3] = { 0, 1, 2 };
        mesh->SetTriangles(triangle, 3, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0);
        ShapeModule& shape = system->GetModules().shape;
        shape.type = ShapeModule::kMeshAsset;
        shape.m_Mesh = mesh->GetInstanceID();
        shape.PrepareMeshSnapshot(*system, Matrix4x4f::identity);
        shape.ReleaseMeshSnapshot();
        ASSERT_EQ(mesh, shape.m_ResolvedMesh);
        EXPECT_FLOAT_EQ(0.5f, shape.m_TotalWeight);
        if (deleted)
        {
            DestroyObjectImmediate(mesh);
            EXPECT_EQ(nullptr, shape.m_ResolvedMesh) << "deleted";
        }
        else
        {
            // The mesh's user list brings the change: the tables follow the new triangle.
            const Vector3f larger[3] = { Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0) };
            mesh->SetVertices(larger, 3);
            EXPECT_EQ(mesh, shape.m_ResolvedMesh) << "modified";
            EXPECT_FLOAT_EQ(2.0f, shape.m_TotalWeight) << "modified";
            DestroyObjectImmediate(mesh);
        }
    }
}

// Playing again finds the shape's mesh again: a mesh that stopped being readable since
// it was first found is reported then, and the reference to it is cleared.
TEST_F(ParticleSystemTest, PlayingFindsTheShapesMeshAgainAndDropsAnUnreadableOne)
{
    LogCapture log;
    ParticleSystem* system = AddEmitter(10.0f, 5.0f);
    Mesh* mesh = NewTestObject<Mesh>();
    const Vector3f positions[3] = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0) };
    mesh->SetVertices(positions, 3);
    const uint16_t triangle[3] = { 0, 1, 2 };
    mesh->SetTriangles(triangle, 3, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0);
    ShapeModule& shape = system->GetModules().shape;
    shape.SetEnabled(true);
    shape.type = ShapeModule::kMeshAsset;
    shape.m_Mesh = mesh->GetInstanceID();
    system->Play(false);
    EXPECT_EQ(mesh, shape.m_ResolvedMesh) << "found when the system starts";
    EXPECT_FLOAT_EQ(0.5f, shape.m_TotalWeight);

    system->Stop(0);
    mesh->SetIsReadable(false);
    system->Play(false);
    EXPECT_EQ(1, log.Count("Mesh " + std::string(mesh->GetName()) +
                         " requires Read/Write Enabled to be set in the importer to work on the particle system shape module"));
    EXPECT_EQ(0, shape.m_Mesh);
    EXPECT_EQ(nullptr, shape.m_ResolvedMesh);
    system->Stop(0);
    DestroyObjectImmediate(mesh);
}

namespace
{
// A physics module whose one rigid body moves as told.
class MovingBodyPhysics final : public PhysicsModuleInterface
{
public:
    ManagedObjectPtr ConvertCollisionToManaged(void*) override { return nullptr; }
    void SyncTransformsIfAuto() override { ++syncs; }
    bool GetRigidbodyMotion(GameObject& gameObject, bool& kinematicOut, Vector3f& velocityOut, Vector3f& positionOut) override
    {
        if (&gameObject != owner)
            return false;
        kinematicOut = kinematic;
        velocityOut = velocity;
        positionOut = position;
        return true;
    }
    GameObject* owner = nullptr;
    int syncs = 0;
    bool kinematic = false;
    Vector3f velocity;
    Vector3f position;
};
} // namespace

TEST_F(ParticleSystemTest, TheRigidBodyVelocityIsTakenFromADynamicBodyOnly)
{
    MovingBodyPhysics physics;
    PhysicsModuleInterface* previous = GetPhysicsModule();
    SetPhysicsModule(&physics);
    ParticleSystem* system = AddSystem();
    physics.owner = system->GetGameObjectPtr();
    physics.velocity = Vector3f(1.0f, 2.0f, 3.0f);
    physics.position = Vector3f(5.0f, 0.0f, 0.0f);
    ParticleSystemState& state = system->GetState();

    // The first update takes the body's position as the previous one too.
    state.firstUpdatePending = 1;
    system->UpdateRigidbodyVelocity();
    EXPECT_EQ(1, state.rigidbodyVelocityValid);
    EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), state.rigidbodyVelocity);
    EXPECT_EQ(Vector3f(5.0f, 0.0f, 0.0f), state.rigidbodyPreviousPosition);
    state.firstUpdatePending = 0;
    physics.position = Vector3f(6.0f, 0.0f, 0.0f);
    system->UpdateRigidbodyVelocity();
    EXPECT_EQ(Vector3f(5.0f, 0.0f, 0.0f), state.rigidbodyPreviousPosition);
    EXPECT_EQ(Vector3f(6.0f, 0.0f, 0.0f), state.rigidbodyPosition);

    struct Invalid
    {
        const char* name;
        bool kinematic;
        bool option;
        bool body;
    };
    const Invalid cases[] = { { "kinematic", true, true, true }, { "option off", false, false, true }, { "no body", false, true, false } };
    for (const Invalid& c : cases)
    {
        physics.kinematic = c.kinematic;
        physics.owner = c.body ? system->GetGameObjectPtr() : nullptr;
        system->GetSettings().useRigidbodyForVelocity = c.option ? 1 : 0;
        system->UpdateRigidbodyVelocity();
        EXPECT_EQ(0, state.rigidbodyVelocityValid) << c.name;
    }
    SetPhysicsModule(previous);
}

TEST_F(ParticleSystemTest, HierarchyWalksReachTargetsOnceAndChildrenInOrder)
{
    // root -> (target child, plain child); the root emits into the target child.
    ParticleSystem* root = AddEmitter(10.0f, 5.0f);
    ParticleSystem* target = AddEmitter(10.0f, 5.0f);
    ParticleSystem* plain = AddEmitter(10.0f, 5.0f);
    Transform& rootTransform = *root->GetGameObjectPtr()->GetTransformPtr();
    target->GetGameObjectPtr()->GetTransformPtr()->SetParent(&rootTransform);
    plain->GetGameObjectPtr()->GetTransformPtr()->SetParent(&rootTransform);
    // The children go with their parent's destruction.
    for (ParticleSystem* child : { target, plain })
        m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), child->GetGameObjectPtr()));
    root->GetModules().sub.SetEnabled(true);
    root->GetModules().sub.subEmitters.push_back(SubEmitterData { target->GetInstanceID(), 0, 0 });
    root->GetModules().sub.subEmitters.push_back(SubEmitterData { target->GetInstanceID(), 2, 0 });

    dynamic_array<ParticleSystem*> visited(kMemTempAlloc);
    ParticleSystem::PlayHierarchy(rootTransform, true, visited);
    EXPECT_TRUE(root->IsPlaying());
    EXPECT_TRUE(plain->IsPlaying());
    EXPECT_FALSE(target->IsPlaying()) << "a target is not played as a system of its own";
    ASSERT_EQ(1u, visited.size()) << "listed once for its two entries";

    // Alive through a target alone.
    root->Stop(0);
    plain->Stop(0);
    target->EmitCount(2);
    target->SyncJobs(true);
    target->Stop(1);
    visited.clear();
    EXPECT_TRUE(ParticleSystem::IsAliveHierarchy(rootTransform, false, visited));
    visited.clear();
    ParticleSystem::StopHierarchy(rootTransform, false, 1, visited);
    EXPECT_EQ(2u, target->GetParticleCount()) << "stop emitting leaves the targets alone";
    visited.clear();
    ParticleSystem::StopHierarchy(rootTransform, false, 0, visited);
    EXPECT_EQ(0u, target->GetParticleCount());
    visited.clear();
    EXPECT_FALSE(ParticleSystem::IsAliveHierarchy(rootTransform, true, visited));

    // Pause reaches the target once and the plain child as a child.
    ParticleSystem::PlayHierarchy(rootTransform, true, visited);
    visited.clear();
    target->Play(false);
    ParticleSystem::PauseHierarchy(rootTransform, true, visited);
    for (ParticleSystem* system : { root, target, plain })
    {
        EXPECT_EQ(2, system->GetState().playState) << system->GetGameObjectPtr()->GetName();
        EXPECT_LT(system->GetManagerIndex(), 0);
    }
    target->EmitCount(1);
    target->SyncJobs(true);
    visited.clear();
    ParticleSystem::ClearHierarchy(rootTransform, false, visited);
    EXPECT_EQ(0u, target->GetParticleCount()) << "clear reaches the targets";
}

TEST_F(ParticleSystemTest, AFinishedSystemRecyclesItsLightsAtTheEndOfTheFrameAndKeepsItsTemplate)
{
    ParticleSystem* system = AddEmitter(10.0f, 0.05f);
    system->GetModules().lights.m_TemplateLightID = 77;
    system->GetModules().lights.m_TemplateRange = 4.0f;
    system->Play(false);
    system->Stop(0);
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    ParticleSystem::EndOfFrame();
    EXPECT_EQ(0, system->GetState().playState);
    EXPECT_EQ(77, system->GetModules().lights.m_TemplateLightID);
    EXPECT_EQ(4.0f, system->GetModules().lights.m_TemplateRange);
}

TEST_F(ParticleSystemTest, PrewarmPicksTheStretchStillAliveAtTheTarget)
{
    TimeManager* time = NewTestObject<TimeManager>();
    time->SetFixedDeltaTime(0.25f);
    GetManagerContext().SetManager(kManagerTimeManager, time);
    ASSERT_EQ(0.25f, time->GetFixedDeltaTime());

    struct PrewarmCase
    {
        const char* name;
        bool looping;
        bool prewarm;
        float lifetime;
        float speed;
        float t;
        bool result;
        float duration;
        float playbackTime;
    };
    const PrewarmCase cases[] = {
        { "not looping, past the end", false, false, 3.0f, 1.0f, 9.0f, false, 0.0f, 0.0f },
        { "not looping, within", false, false, 3.0f, 1.0f, 7.0f, true, 3.0f, 4.0f },
        { "looping", true, false, 2.0f, 1.0f, 10.0f, true, 2.0f, 3.0f },
        { "looping at double speed", true, false, 2.0f, 2.0f, 10.0f, true, 1.0f, 3.0f },
        { "looping at 0", true, false, 2.0f, 1.0f, 0.0f, true, 0.0f, 0.0f },
        { "prewarmed, before 0", true, true, 2.0f, 1.0f, 1.0f, true, 2.0f, 4.0f },
    };
    for (const PrewarmCase& c : cases)
    {
        ParticleSystem* system = AddSystem(c.name);
        ParticleSystemSettings& settings = system->GetSettings();
        settings.lengthInSec = 5.0f;
        settings.looping = c.looping ? 1 : 0;
        settings.prewarm = c.prewarm ? 1 : 0;
        settings.simulationSpeed = c.speed;
        system->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, c.lifetime);
        system->GetModules().emission.SetEnabled(false);
        float duration = -1.0f;
        EXPECT_EQ(c.result, system->Prewarm(c.t, duration)) << c.name;
        if (!c.result)
            continue;
        EXPECT_FLOAT_EQ(c.duration, duration) << c.name;
        EXPECT_FLOAT_EQ(c.playbackTime, system->GetState().playbackTime) << c.name;
        const float fraction = system->GetState().emissionState.m_ToEmitAccumulated;
        EXPECT_FLOAT_EQ(c.prewarm ? 1.0001f : 0.0001f, fraction) << c.name << ": nothing emitted, the fraction carried";
    }

    // A sub-emitter living 4 under a system living 2 widens the stretch to 6.
    ParticleSystem* parent = AddSystem("parent");
    ParticleSystem* child = AddSystem("child");
    child->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 4.0f);
    parent->GetModules().sub.SetEnabled(true);
    parent->GetModules().sub.subEmitters.push_back(SubEmitterData { child->GetInstanceID(), 2, 0 });
    parent->GetModules().sub.subEmitters.push_back(SubEmitterData { parent->GetInstanceID(), 0, 0 });
    child->GetModules().sub.SetEnabled(true);
    child->GetModules().sub.subEmitters.push_back(SubEmitterData { parent->GetInstanceID(), 0, 0 });
    EXPECT_FLOAT_EQ(6.0f, parent->GetSubEmitterChainLifetime(2.0f)) << "and a chain back to the parent ends";

    // Times too large for the fixed step.
    LogCapture log;
    ParticleSystem* huge = AddSystem("huge");
    huge->GetSettings().lengthInSec = 1.0e9f;
    time->SetFixedDeltaTime(0.02f);
    float duration = 0.0f;
    EXPECT_FALSE(huge->Prewarm(1.0e9f, duration));
    EXPECT_EQ(1, log.Count("Precision issue while prewarming particle system - 'Duration' or 'Start Lifetime' is likely a too large value."));
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DestroyObjectImmediate(time);
}

namespace
{
// A graph of systems named by sub-emitter modules: each node's start lifetime, whether
// its sub-emitter module is on, and the nodes it names, in order.
struct SubEmitterNode
{
    float lifetime;
    bool enabled;
    std::vector<int> targets;
};
using SubEmitterGraph = std::vector<SubEmitterNode>;

// The chain lifetime taken chain by chain: every chain below the node, each ending
// where it would come back to one of its own nodes.
float ChainByChainLifetime(const SubEmitterGraph& graph, int node, float parentLifetime, std::vector<int>& chain)
{
    if (!graph[size_t(node)].enabled)
        return 0.0f;
    chain.push_back(node);
    float longest = 0.0f;
    for (int target : graph[size_t(node)].targets)
    {
        if (std::find(chain.begin(), chain.end(), target) != chain.end())
            continue;
        const float lifetime = parentLifetime + graph[size_t(target)].lifetime;
        longest = std::max(longest, std::max(lifetime, ChainByChainLifetime(graph, target, lifetime, chain)));
    }
    chain.pop_back();
    return longest;
}

// layers layers of width systems, each naming every system of the next layer; system k
// of a layer lives k + 1.
SubEmitterGraph SubEmitterLattice(int layers, int width)
{
    SubEmitterGraph graph;
    graph.push_back({1.0f, true, {}});
    for (int k = 0; k < width; ++k)
        graph[0].targets.push_back(1 + k);
    for (int layer = 0; layer < layers; ++layer)
        for (int k = 0; k < width; ++k)
        {
            SubEmitterNode node {float(k + 1), true, {}};
            if (layer + 1 < layers)
                for (int next = 0; next < width; ++next)
                    node.targets.push_back(1 + (layer + 1) * width + next);
            graph.push_back(node);
        }
    return graph;
}
} // namespace

// The systems of a graph, made and linked.
class SubEmitterChainTest : public ParticleSystemTest
{
protected:
    std::vector<ParticleSystem*> MakeGraph(const SubEmitterGraph& graph)
    {
        std::vector<ParticleSystem*> systems;
        for (const SubEmitterNode& node : graph)
        {
            ParticleSystem* system = AddSystem("node");
            // A single constant's range holds 0: a negative largest life takes two.
            MinMaxCurve& lifetime = system->GetModules().initial.startLifetime;
            lifetime.Reset(node.lifetime < 0.0f ? kMinMaxCurveTwoConstants : kMinMaxCurveConstant, node.lifetime);
            lifetime.SetMinScalar(node.lifetime - 1.0f);
            systems.push_back(system);
        }
        for (size_t i = 0; i < graph.size(); ++i)
        {
            SubModule& sub = systems[i]->GetModules().sub;
            sub.SetEnabled(graph[i].enabled);
            for (int target : graph[i].targets)
                sub.subEmitters.push_back(SubEmitterData {systems[size_t(target)]->GetInstanceID(), 0, 0});
        }
        return systems;
    }
};

// However many chains lead to a system, its own chains are walked once: a lattice of
// 12 layers of two has 4096 chains but 25 systems.
TEST_F(SubEmitterChainTest, EachSystemOfALatticeIsWalkedOnce)
{
    const SubEmitterGraph lattice = SubEmitterLattice(12, 2);
    const std::vector<ParticleSystem*> systems = MakeGraph(lattice);
    ParticleSystem::SubEmitterChainWalk walk(kMemTempAlloc);
    EXPECT_FLOAT_EQ(1.0f + 12 * 2.0f, systems[0]->SubEmitterChainLifetime(1.0f, walk)) << "the chain through every second system";
    EXPECT_EQ(lattice.size(), walk.evaluations);

    // A system reached again after its chains are known is not walked again either,
    // nor is one whose module is off; a disabled system's targets are not followed.
    const SubEmitterGraph shared = {
        {1.0f, true, {1, 2, 3}},
        {2.0f, true, {4}},
        {3.0f, true, {4}},
        {5.0f, false, {5}},
        {4.0f, true, {}},
        {9.0f, true, {}},
    };
    const std::vector<ParticleSystem*> sharing = MakeGraph(shared);
    ParticleSystem::SubEmitterChainWalk second(kMemTempAlloc);
    EXPECT_FLOAT_EQ(0.5f + 3.0f + 4.0f, sharing[0]->SubEmitterChainLifetime(0.5f, second));
    EXPECT_EQ(4u, second.evaluations) << "the root, both middles and the shared leaf";
}

// The walk that knows each system once gives what the chain-by-chain walk gives.
TEST_F(SubEmitterChainTest, LifetimesEqualTheChainByChainWalk)
{
    const struct
    {
        const char* what;
        SubEmitterGraph graph;
    } cases[] = {
        {"a chain", {{1.0f, true, {1}}, {2.0f, true, {2}}, {0.5f, true, {3}}, {4.0f, true, {}}}},
        {"a diamond with a tail", {{1.0f, true, {1, 2}}, {2.0f, true, {3}}, {6.0f, true, {3}}, {0.25f, true, {4}}, {3.0f, true, {}}}},
        {"a lattice", SubEmitterLattice(4, 3)},
        {"a disabled root", {{1.0f, false, {1}}, {2.0f, true, {}}}},
        {"a disabled middle", {{1.0f, true, {1, 2}}, {8.0f, false, {3}}, {1.0f, true, {3}}, {2.0f, true, {}}}},
        {"no targets", {{1.0f, true, {}}}},
        {"a target named twice", {{1.0f, true, {1, 1}}, {3.0f, true, {}}}},
        {"itself and a cycle back to the root", {{1.0f, true, {0, 1}}, {2.0f, true, {2}}, {4.0f, true, {0, 1}}}},
        {"a cycle below the root", {{1.0f, true, {1}}, {2.0f, true, {2}}, {3.0f, true, {1, 3}}, {0.5f, true, {}}}},
        {"a negative lifetime", {{1.0f, true, {1}}, {-3.0f, true, {2}}, {5.0f, true, {}}}},
        {"only negative lifetimes", {{1.0f, true, {1}}, {-3.0f, true, {}}}},
    };
    for (const auto& c : cases)
    {
        const std::vector<ParticleSystem*> systems = MakeGraph(c.graph);
        for (float parent : {0.0f, 2.0f})
        {
            std::vector<int> chain;
            const float expected = ChainByChainLifetime(c.graph, 0, parent, chain);
            ParticleSystem::SubEmitterChainWalk walk(kMemTempAlloc);
            EXPECT_EQ(expected, systems[0]->SubEmitterChainLifetime(parent, walk)) << c.what << " from " << parent;
            EXPECT_LE(walk.evaluations, c.graph.size()) << c.what;
            EXPECT_EQ(expected, systems[0]->GetSubEmitterChainLifetime(parent)) << c.what << " from " << parent;
        }
    }
}

namespace
{
// The fraction a prewarm carries, stepped the long way: every fixed step of the skipped
// stretch through the emission's own calls, with the library's remainder.
float SteppedPrewarmCarry(const ParticleSystem& system, float t, float fixedStep)
{
    const ParticleSystemSettings& settings = system.GetSettings();
    const EmissionModule& module = system.GetModules().emission;
    float low = 0.0f, lifetime = 0.0f;
    system.GetModules().initial.startLifetime.GetValueRange(low, lifetime);
    const float cycle = settings.lengthInSec;
    const float r = std::fmod(t, fixedStep);
    float start = t - lifetime - r;
    if (!settings.prewarm)
        start = std::max(0.0f, start);
    float sign = 1.0f, span = start;
    if (start < 0.0f)
    {
        sign = -1.0f;
        span = -start;
        start += std::ceil(-start / cycle) * cycle;
    }
    ParticleEmissionState emission;
    emission.m_Random.InitState(uint32_t(settings.randomSeed));
    for (float current = start; start + span > current + 0.0001f; current += fixedStep)
    {
        const float t0 = std::fmod(current, cycle);
        const float t1 = std::fmod(current + fixedStep, cycle);
        module.EmitOverDistance(emission, Vector3f(0.0f, 0.0f, 0.0f), t0, t1, fixedStep, cycle);
        uint64_t rateCount = 0;
        module.EmitOverTime(emission, rateCount, t0, t1, cycle);
    }
    const float carried = emission.m_ToEmitAccumulated;
    return sign > 0.0f ? carried + 0.0001f : 1.0f - carried + 0.0001f;
}
} // namespace

TEST_F(ParticleSystemTest, PrewarmCarriesTheFractionOfEveryStepItSkipsBitForBit)
{
    TimeManager* time = NewTestObject<TimeManager>();
    time->SetFixedDeltaTime(0.02f);
    GetManagerContext().SetManager(kManagerTimeManager, time);
    struct CarryCase
    {
        const char* name;
        float cycle;
        bool prewarm;
        float t;
        uint16_t rateMode;
        float rate;
        float distanceRate;
        bool randomBurst;
        bool drawFree;
        float step = 0.02f;
    };
    const CarryCase cases[] = {
        { "a long cycle, 1000 s in", 2000.0f, false, 1000.0f, kMinMaxCurveConstant, 100.0f, 0.0f, false, true },
        { "a short cycle wrapping many times", 3.3f, false, 100.0f, kMinMaxCurveConstant, 37.3f, 0.0f, false, true },
        { "prewarmed from before 0", 5.0f, true, 1.0f, kMinMaxCurveConstant, 13.7f, 0.0f, false, true },
        { "bursts drawing and a distance rate", 3.3f, false, 60.0f, kMinMaxCurveConstant, 11.1f, 7.0f, true, true },
        { "more than 2^23 particles a step", 3.3f, false, 60.0f, kMinMaxCurveConstant, 1.3e9f, 0.0f, false, true },
        // Steps of a quarter second at 6 a second: 1.5 particles a step, so the carried
        // half and the next step's half make exactly one.
        { "exact halves adding up to whole particles", 5.0f, false, 40.0f, kMinMaxCurveConstant, 6.0f, 0.0f, false, true, 0.25f },
        { "no rate, a distance curve", 3.3f, false, 60.0f, kMinMaxCurveCurve, 0.0f, 7.0f, false, false },
        { "a rate between two constants", 3.3f, false, 60.0f, kMinMaxCurveTwoConstants, 20.0f, 0.0f, false, false },
    };
    for (const CarryCase& c : cases)
    {
        ParticleSystem* system = AddSystem(c.name);
        ParticleSystemSettings& settings = system->GetSettings();
        settings.lengthInSec = c.cycle;
        settings.looping = 1;
        settings.prewarm = c.prewarm ? 1 : 0;
        settings.randomSeed = 321;
        ParticleSystemModules& modules = system->GetModules();
        modules.initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
        modules.emission.GetRateOverTime().Reset(c.rateMode, c.rate);
        modules.emission.GetRateOverTime().SetMinScalar(c.rate * 0.25f);
        modules.emission.GetRateOverDistance().Reset(c.rateMode == kMinMaxCurveCurve ? kMinMaxCurveCurve : kMinMaxCurveConstant, c.distanceRate);
        if (c.randomBurst)
        {
            modules.emission.SetBurstCount(1);
            modules.emission.GetBurst(0).countCurve.Reset(kMinMaxCurveTwoConstants, 9.0f);
            modules.emission.GetBurst(0).countCurve.SetMinScalar(2.0f);
            modules.emission.GetBurst(0).cycleCount = 0;
            modules.emission.GetBurst(0).repeatInterval = 0.3f;
        }
        EXPECT_EQ(c.drawFree, modules.emission.CarryNeedsNoDraws()) << c.name;
        time->SetFixedDeltaTime(c.step);
        float duration = 0.0f;
        ASSERT_TRUE(system->Prewarm(c.t, duration)) << c.name;
        EXPECT_EQ(SteppedPrewarmCarry(*system, c.t, c.step), system->GetState().emissionState.m_ToEmitAccumulated) << c.name;
    }
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DestroyObjectImmediate(time);
}

TEST_F(ParticleSystemTest, SimulateAdvancesAndPausesAndARestartSimulatesWhatIsStillAlive)
{
    ParticleSystem* system = AddEmitter(10.0f, 2.0f);
    system->GetSettings().looping = 1;
    system->Play(false);
    system->Simulate(1, 2.5f);
    EXPECT_EQ(2, system->GetState().playState) << "paused";
    EXPECT_LT(system->GetManagerIndex(), 0);
    EXPECT_NEAR(2.5f, system->GetState().playbackTime, 1e-3f);
    EXPECT_NEAR(20.0, double(system->GetParticleCount()), 2.0) << "2 s worth alive";
    system->Play(false);
    EXPECT_NEAR(2.5f, system->GetState().playbackTime, 1e-3f) << "play continues from there";

    // From a restart to 12 s: the cycle stands at 2 s, with the particles of the last 2 s.
    system->Simulate(3, 12.0f);
    EXPECT_EQ(2, system->GetState().playState);
    EXPECT_NEAR(2.0f, system->GetState().playbackTime, 0.05f);
    EXPECT_NEAR(20.0, double(system->GetParticleCount()), 3.0);
    for (size_t i = 0; i < system->GetParticleCount(); ++i)
        EXPECT_LE(system->GetParticleArrays().agePercent[i], 100.0f);

    // A non-looping restart runs in closed form; its records are used up by the
    // particles it made.
    ParticleSystem* once = AddEmitter(10.0f, 2.0f);
    once->GetSettings().looping = 0;
    once->Play(false);
    once->Simulate(3, 1.5f);
    EXPECT_NEAR(15.0, double(once->GetParticleCount()), 2.0);
    EXPECT_TRUE(once->GetState().emitReplayList.empty()) << "the closed form's records are used up";

    // A prewarmed looping system starts full.
    ParticleSystem* prewarmed = AddEmitter(10.0f, 2.0f);
    prewarmed->GetSettings().looping = 1;
    prewarmed->GetSettings().prewarm = 1;
    prewarmed->Play(true);
    EXPECT_TRUE(prewarmed->IsPlaying());
    EXPECT_NEAR(20.0, double(prewarmed->GetParticleCount()), 3.0);

    // A start delay set beside prewarm since the last consistency check does not hold
    // the prewarmed cycle: the prewarm stands in for the delay.
    ParticleSystem* delayed = AddEmitter(10.0f, 2.0f);
    delayed->GetSettings().looping = 1;
    delayed->GetSettings().prewarm = 1;
    delayed->GetSettings().startDelay.Reset(kMinMaxCurveConstant, 2.0f);
    delayed->Play(true);
    EXPECT_NEAR(20.0, double(delayed->GetParticleCount()), 3.0);
    EXPECT_EQ(0.0f, delayed->GetState().startDelayRemaining);
}

TEST_F(ParticleSystemTest, AStepLeavesEachParticleTheSizeOfItsAgeAndSpeedAndItsCustomData)
{
    // Over lifetime the default ramp, by speed a constant half: start size 1 times the
    // age fraction, halved.
    ParticleSystem* system = AddEmitter(10.0f, 2.0f);
    system->GetSettings().looping = 1;
    ParticleSystemModules& modules = system->GetModules();
    modules.size.SetEnabled(true);
    modules.sizeBySpeed.SetEnabled(true);
    modules.sizeBySpeed.curve.Reset(kMinMaxCurveConstant, 0.5f);
    modules.sizeBySpeed.curve.SetOptimized(modules.sizeBySpeed.curve.RebuildOptimizedCurves());
    // And the custom data: stream 0's first component a constant 5.
    modules.customData.SetEnabled(true);
    modules.customData.mode[0] = CustomDataModule::kModeVector;
    modules.customData.vector[0].Reset(kMinMaxCurveConstant, 5.0f);
    system->Play(false);
    system->Simulate(1, 1.5f);
    const ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_GT(particles.GetParticleCount(), 5u);
    ASSERT_TRUE(particles.hasCurrentSize);
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        EXPECT_NEAR(particles.startSize[0][i] * particles.agePercent[i] * 0.01f * 0.5f, particles.currentSize[0][i], 1e-4f) << i;
    ASSERT_TRUE(particles.hasCustomData1);
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        EXPECT_EQ(5.0f, particles.customData1[0][i]) << i;
}

TEST_F(ParticleSystemTest, CustomDataFollowsTheAgeTheStepStartedFrom)
{
    // A vector component that reads the normalised age back, and a colour stream whose
    // gradient does the same in red: both see the age before the step moves it on. The
    // steps are short enough to take no sub-steps, an eighth of the life each.
    ParticleSystem* system = AddEmitter(0.0f, 0.16f);
    system->GetSettings().looping = 1;
    CustomDataModule& custom = system->GetModules().customData;
    custom.SetEnabled(true);
    custom.mode[0] = CustomDataModule::kModeVector;
    custom.vectorComponentCount[0] = 1;
    custom.vector[0].Reset(kMinMaxCurveCurve, 1.0f);
    const Keyframe ramp[2] = { Keyframe(0.0f, 0.0f, 1.0f, 1.0f), Keyframe(1.0f, 1.0f, 1.0f, 1.0f) };
    custom.vector[0].EditMaxCurve().Assign(ramp, ramp + 2);
    custom.vector[0].SetOptimized(custom.vector[0].RebuildOptimizedCurves());
    custom.mode[1] = CustomDataModule::kModeColor;
    custom.color[1].SetMode(kMinMaxGradientSingleGradient);
    const GradientColorKey colours[2] = { { ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f), 0.0f }, { ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f), 1.0f } };
    const GradientAlphaKey alphas[2] = { { 1.0f, 0.0f }, { 1.0f, 1.0f } };
    ASSERT_NE(nullptr, custom.color[1].GetMaxGradient());
    custom.color[1].GetMaxGradient()->SetKeys(colours, 2, alphas, 2);
    system->Play(false);
    system->EmitCount(1);
    system->SyncJobs(true);
    const ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_EQ(1u, particles.GetParticleCount());
    ASSERT_EQ(0.0f, particles.agePercent[0]);
    const float before[2] = { 0.0f, 0.125f };
    for (float expected : before)
    {
        system->Simulate(0, 0.02f);
        system->SyncJobs(true);
        ASSERT_EQ(1u, particles.GetParticleCount());
        ASSERT_TRUE(particles.hasCustomData1 && particles.hasCustomData2);
        EXPECT_NEAR(expected + 0.125f, particles.agePercent[0] * 0.01f, 1e-5f);
        EXPECT_NEAR(expected, particles.customData1[0][0], 1e-4f) << "vector stream, step from " << expected;
        EXPECT_NEAR(expected, particles.customData2[0][0], 1e-3f) << "colour stream, step from " << expected;
    }
}

TEST_F(ParticleSystemTest, AnUnculledSystemCatchesUpOnItsTimeCulledAndPlaysOn)
{
    TimeManager* time = NewTestObject<TimeManager>();
    time->Reset();
    GetManagerContext().SetManager(kManagerTimeManager, time);
    time->ResetTime(true);
    time->SetCaptureFramerate(10);
    time->Update();

    struct UncullCase
    {
        const char* name;
        int framesBeforeStop;
        bool looping;
        float lengthInSec;
        double particles;
    };
    // 10 a second living 10 s, culled for 3 s: 30 particles. (A stop while culled
    // needs the recorded emissions of the closed form.) A cycle that ends during the
    // catch-up stops the emission only for the catch-up: the system plays on with the
    // emission state it had when it became visible.
    const UncullCase cases[] = {
        { "emitting throughout", -1, true, 20.0f, 30.0 },
        { "the cycle ends in the catch-up", -1, false, 2.0f, 20.0 },
    };
    for (const UncullCase& c : cases)
    {
        ParticleSystem* system = AddEmitter(10.0f, 10.0f);
        system->GetSettings().looping = c.looping ? 1 : 0;
        system->GetSettings().lengthInSec = c.lengthInSec;
        system->Play(false);
        system->Cull();
        ASSERT_EQ(1, system->GetState().culled) << c.name;
        for (int frame = 0; frame < 30; ++frame)
        {
            if (frame == c.framesBeforeStop)
                system->Stop(1);
            time->Update();
        }
        // The renderer unculls a culled system as it becomes visible.
        ASSERT_NE(nullptr, system->GetRenderer());
        system->GetRenderer()->SetBecameVisibleFlag(true);
        const double stopTime = system->GetState().stopTime;
        system->Uncull();
        EXPECT_EQ(0, system->GetState().culled) << c.name;
        EXPECT_NEAR(c.particles, double(system->GetParticleCount()), 2.0) << c.name;
        EXPECT_EQ(1, system->GetState().playState) << c.name << ": plays on";
        EXPECT_GE(system->GetManagerIndex(), 0) << c.name;
        EXPECT_EQ(c.framesBeforeStop >= 0 ? 1 : 0, system->GetState().stopEmitting) << c.name;
        EXPECT_EQ(stopTime, system->GetState().stopTime) << c.name;
    }
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DestroyObjectImmediate(time);
}

TEST_F(ParticleSystemTest, TheUpdateStageBringsThePhysicsWorldUpToDateOnlyWithSystemsToUpdate)
{
    MovingBodyPhysics physics;
    PhysicsModuleInterface* previous = GetPhysicsModule();
    SetPhysicsModule(&physics);
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    ParticleSystem::EndOfFrame();
    EXPECT_EQ(0, physics.syncs) << "no system listed";
    ParticleSystem* system = AddEmitter(10.0f, 1.0f);
    system->Play(false);
    ParticleSystem::RunUpdateStage(0.02f, 0.02f);
    ParticleSystem::EndOfFrame();
    EXPECT_EQ(1, physics.syncs);
    SetPhysicsModule(previous);
}

TEST_F(ParticleSystemTest, BirthTargetsSpreadTheirRateParticlesAlongTheParentsStep)
{
    // A parent particle at x = 5 moving at 10 along x, its birth target emitting 100 a
    // second over the parent's step of 0.1 s: each new particle has lived its share of
    // the step and lies that far back along the parent's path (the target's own speed
    // is 0, its space the world).
    ParticleSystem* parent = AddSystem("parent");
    ParticleSystem* target = AddSystem("target");
    parent->GetSettings().moveWithTransform = 1;
    parent->GetModules().shape.SetEnabled(false);
    parent->EmitCount(1);
    ParticleArrays& particles = parent->GetParticleArrays();
    particles.invStartLifetime[0] = 0.1f;
    particles.agePercent[0] = 10.0f;
    particles.position[0][0] = 5.0f;
    particles.position[1][0] = particles.position[2][0] = 0.0f;
    particles.velocity[0][0] = 10.0f;
    particles.velocity[1][0] = particles.velocity[2][0] = 0.0f;
    target->GetSettings().moveWithTransform = 1;
    target->GetModules().shape.SetEnabled(false);
    target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
    target->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
    target->GetModules().emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 100.0f);
    SubModule& sub = parent->GetModules().sub;
    sub.SetEnabled(true);
    sub.subEmitters.push_back(SubEmitterData { target->GetInstanceID(), SubModule::kBirth, 0 });
    ParticleSystemUpdateData data;
    data.system = parent;
    data.settings = &parent->GetSettings();
    data.state = &parent->GetState();
    data.PrepareSubEmitterTargets();
    sub.EmitFromBirthSubEmitters(data, particles, 0, 1, 0.1f);
    data.ReleaseSubEmitterTargets();
    const ParticleArrays& born = target->GetParticleArrays();
    ASSERT_GE(born.GetParticleCount(), 5u);
    float youngest = 1.0f, oldest = 0.0f;
    for (size_t i = 0; i < born.GetParticleCount(); ++i)
    {
        const float lived = born.agePercent[i] * 0.01f * 5.0f;
        EXPECT_LE(lived, 0.1f + 1e-5f) << "particle " << i << ": within the step";
        EXPECT_NEAR(5.0f - 10.0f * lived, born.position[0][i], 1e-3f) << "particle " << i << ": behind the parent by its age";
        youngest = std::min(youngest, lived);
        oldest = std::max(oldest, lived);
    }
    EXPECT_GT(oldest - youngest, 0.05f) << "spread over the step";
    parent->Stop(0);
    target->Stop(0);
}

TEST_F(ParticleSystemTest, SubEmitterTargetScratchLeavesTheStackPast1992Bytes)
{
    // The TempAlloc blocks held while the SubModule looks its entries up (each names a
    // stored system nothing holds, so the lookup reaches the stored objects): its own
    // list of the entries and the update's target pointers (8 bytes each) leave the
    // stack past 249 entries, the target flags (4 bytes each) past 498.
    struct Watcher final : StoredObjectAccess
    {
        Object* FindOrLoadObject(int32_t) override
        {
            if (held < 0)
                held = int64_t(TLSAllocator::GetCurrentAllocator()->GetNumberOfAllocations());
            return nullptr;
        }
        Object* FindPendingObject(int32_t) override { return nullptr; }
        Object* GetOrPreallocateObject(int32_t) override { return nullptr; }
        bool IsObjectInStream(int32_t) override { return false; }
        void DetachObjectFromStream(int32_t, int32_t) override {}
        void InstanceIDToFileReference(int32_t, LocalFileReference&) override {}
        void FileReferenceToInstanceID(const LocalFileReference&, int32_t&) override {}
        int64_t held = -1;
    } watcher;
    ASSERT_NE(nullptr, TLSAllocator::GetCurrentAllocator());
    ParticleSystem* parent = AddSystem("parent");
    SubModule& sub = parent->GetModules().sub;
    sub.SetEnabled(true);
    struct ScratchCase
    {
        size_t entries;
        int64_t blocks;
    };
    const ScratchCase cases[] = { { 249, 0 }, { 250, 2 }, { 498, 2 }, { 499, 3 } };
    StoredObjectAccess* previous = GetStoredObjectAccess();
    for (const ScratchCase& c : cases)
    {
        sub.subEmitters.clear();
        for (size_t i = 0; i < c.entries; ++i)
            sub.subEmitters.push_back(SubEmitterData { 4000003, SubModule::kBirth, 0 });
        ParticleSystemUpdateData data;
        data.system = parent;
        data.settings = &parent->GetSettings();
        data.state = &parent->GetState();
        watcher.held = -1;
        const int64_t before = int64_t(TLSAllocator::GetCurrentAllocator()->GetNumberOfAllocations());
        SetStoredObjectAccess(&watcher);
        data.PrepareSubEmitterTargets();
        SetStoredObjectAccess(previous);
        EXPECT_EQ(0, data.subEmitterTargetCount) << c.entries;
        EXPECT_EQ(c.blocks, watcher.held - before) << c.entries << " entries";
    }
}

TEST_F(ParticleSystemTest, SubEmitterSystemsAreGroupedByEventAndInstanceID)
{
    ParticleSystem* systems[3] = { AddSystem("A"), AddSystem("B"), AddSystem("C") };
    ParticleSystem* inactive = AddSystem("inactive");
    inactive->GetGameObjectPtr()->SetActive(false);
    ParticleSystem* hidden = inactive;
    std::sort(std::begin(systems), std::end(systems), [](ParticleSystem* a, ParticleSystem* b) { return a->GetInstanceID() < b->GetInstanceID(); });
    ParticleSystem* const A = systems[0];
    ParticleSystem* const B = systems[1];
    ParticleSystem* const C = systems[2];
    struct Entry
    {
        ParticleSystem* system;
        int32_t type;
        int32_t properties;
    };
    struct GroupCase
    {
        const char* name;
        bool enabled;
        std::vector<Entry> entries;
        std::vector<ParticleSystem*> expected;
        int32_t birth, collision, death;
    };
    const GroupCase cases[] = {
        { "disabled", false, { { A, 0, 0 } }, {}, 0, 0, 0 },
        { "a death and two births", true, { { A, 2, 0 }, { B, 0, 0 }, { A, 0, 0 } }, { A, B, A }, 2, 0, 1 },
        { "one emitter named twice for births", true, { { A, 0, 1 }, { A, 0, 8 } }, { A }, 1, 0, 0 },
        // The group of the last system written closes with its own event.
        { "a duplicate birth and a collision", true, { { A, 0, 0 }, { A, 0, 0 }, { C, 1, 0 } }, { A, C }, 1, 1, 0 },
        { "an inactive system is left out", true, { { hidden, 0, 0 }, { C, 2, 0 } }, { C }, 0, 0, 1 },
    };
    for (const GroupCase& c : cases)
    {
        SubModule sub;
        sub.SetEnabled(c.enabled);
        for (const Entry& e : c.entries)
            sub.subEmitters.push_back(SubEmitterData { e.system->GetInstanceID(), e.type, e.properties });
        ParticleSystem* out[8] = {};
        int32_t properties[8] = {};
        int32_t birth = -1, collision = -1, death = -1;
        const int32_t written = sub.GetSubEmitterSystems(out, properties, birth, collision, death);
        EXPECT_EQ(c.expected, std::vector<ParticleSystem*>(out, out + written)) << c.name;
        EXPECT_EQ(c.birth, birth) << c.name;
        EXPECT_EQ(c.collision, collision) << c.name;
        EXPECT_EQ(c.death, death) << c.name;
        if (std::string(c.name) == "one emitter named twice for births")
        {
            EXPECT_TRUE(properties[0] == 1 || properties[0] == 8) << "the bits of one of the two";
        }
    }
}

TEST_F(ParticleSystemTest, SubEmitterListsAddressEntriesByEventAndKeepAPlaceholderEmpty)
{
    ParticleSystem* A = AddSystem("A");
    ParticleSystem* B = AddSystem("B");
    ParticleSystem* C = AddSystem("C");
    SubModule sub;
    sub.subEmitters.push_back(SubEmitterData {});
    EXPECT_EQ(0, sub.GetSubEmittersCount()) << "one entry naming nothing is an empty list";
    sub.AddSubEmitter(A->GetInstanceID(), SubModule::kBirth, 0);
    ASSERT_EQ(1u, sub.subEmitters.size());
    EXPECT_EQ(A->GetInstanceID(), sub.subEmitters[0].emitter);
    sub.AddSubEmitter(B->GetInstanceID(), SubModule::kCollision, SubEmitterData::kInheritColor | SubEmitterData::kInheritLifetime);
    EXPECT_EQ(2, sub.GetSubEmittersCount());
    EXPECT_EQ(B->GetInstanceID(), sub.GetSubEmitter(SubModule::kCollision, 0));
    EXPECT_EQ(0, sub.GetSubEmitter(SubModule::kCollision, 1));
    sub.SetSubEmitter(SubModule::kDeath, 0, C->GetInstanceID());
    ASSERT_EQ(3u, sub.subEmitters.size());
    EXPECT_EQ(C->GetInstanceID(), sub.subEmitters[2].emitter);
    EXPECT_EQ(SubModule::kDeath, sub.subEmitters[2].type);
    sub.SetSubEmitter(SubModule::kBirth, 0, C->GetInstanceID());
    EXPECT_EQ(C->GetInstanceID(), sub.subEmitters[0].emitter) << "an existing entry changes in place";
    EXPECT_FALSE(sub.InheritsSize());
    sub.AddSubEmitter(A->GetInstanceID(), SubModule::kDeath, SubEmitterData::kInheritSize);
    EXPECT_TRUE(sub.InheritsSize());
}

namespace
{
// The first stored form of the sub-emitters: six references.
struct SixReferenceSub
{
    int32_t emitters[6] = {};

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        static const char* const kNames[6] = { "subEmitterBirth", "subEmitterBirth1", "subEmitterCollision", "subEmitterCollision1", "subEmitterDeath",
            "subEmitterDeath1" };
        for (int i = 0; i < 6; ++i)
            TransferModuleReference<kSubEmitterReferenceTypeString>(transfer, emitters[i], kNames[i]);
    }
};

struct FirstFormEntry
{
    int32_t emitter = 0;
    int32_t type = 0;
    int32_t properties = 15;
    static const char* GetTypeString() { return "SubEmitterData"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        TransferModuleReference<kSubEmitterReferenceTypeString>(transfer, emitter, "emitter");
        transfer.Transfer(type, "type");
        transfer.Transfer(properties, "properties");
    }
};

struct FirstFormEntries
{
    dynamic_array<FirstFormEntry> entries;
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        transfer.Transfer(entries, "subEmitters");
        transfer.Align();
    }
};
}

TEST(SubModule, OlderStoredFormsAreUpgraded)
{
    struct SixCase
    {
        const char* name;
        SixReferenceSub stored;
        std::vector<std::pair<int32_t, int32_t>> entries; // emitter, event
    };
    SixReferenceSub birthAndDeath;
    birthAndDeath.emitters[0] = 41;
    birthAndDeath.emitters[5] = 43;
    SixReferenceSub all;
    for (int i = 0; i < 6; ++i)
        all.emitters[i] = 50 + i;
    const SixCase cases[] = {
        { "birth and second death", birthAndDeath, { { 41, 0 }, { 43, 2 } } },
        { "none", SixReferenceSub {}, { { 0, 0 } } },
        { "all six", all, { { 50, 0 }, { 51, 0 }, { 52, 1 }, { 53, 1 }, { 54, 2 }, { 55, 2 } } },
    };
    for (const SixCase& c : cases)
    {
        SixReferenceSub stored = c.stored;
        SubModule sub;
        sub.subEmitters.push_back(SubEmitterData { 99, 1, 1 });
        ReadThroughTree(sub, "SubModule", GenerateTree(stored, "SubModule"), WriteDirect(stored));
        std::vector<std::pair<int32_t, int32_t>> entries;
        for (const SubEmitterData& e : sub.subEmitters)
        {
            entries.emplace_back(e.emitter, e.type);
            EXPECT_EQ(0, e.properties) << c.name;
        }
        EXPECT_EQ(c.entries, entries) << c.name;
    }

    // Elements of the first form had no lifetime to inherit: 15 reads as 7.
    FirstFormEntries first;
    first.entries.push_back(FirstFormEntry {});
    SubModule sub;
    ReadThroughTree(sub, "SubModule", GenerateTree(first, "SubModule"), WriteDirect(first));
    ASSERT_EQ(1u, sub.subEmitters.size());
    EXPECT_EQ(7, sub.subEmitters[0].properties);
    // The current form keeps every bit.
    SubModule current;
    current.subEmitters.push_back(SubEmitterData { 41, 2, 15 });
    SubModule back;
    ReadThroughTree(back, "SubModule", GenerateTree(current, "SubModule"), WriteDirect(current));
    ASSERT_EQ(1u, back.subEmitters.size());
    EXPECT_EQ(15, back.subEmitters[0].properties);
}

namespace
{
ColorRGBA32 ParticleColour(const ParticleArrays& particles, size_t i)
{
    uint8_t rgba[4];
    memcpy(rgba, &particles.color[i], 4);
    return ColorRGBA32(rgba[0], rgba[1], rgba[2], rgba[3]);
}
}

TEST_F(ParticleSystemTest, DyingParticlesEmitTheFirstBurstOfTheirDeathTargets)
{
    struct DeathCase
    {
        const char* name;
        int32_t bursts;
        int32_t inheritFlags;
        size_t expected;
        ColorRGBA32 colour;
        float size;
        float lifetime;
    };
    const DeathCase cases[] = {
        // Rates never count for a death target: without bursts nothing comes.
        { "no bursts", 0, 0, 0, ColorRGBA32(255, 255, 255, 255), 1.0f, 5.0f },
        { "inheriting nothing", 1, 0, 6, ColorRGBA32(255, 255, 255, 255), 1.0f, 5.0f },
        { "colour, size and lifetime", 1, SubEmitterData::kInheritColor | SubEmitterData::kInheritSize | SubEmitterData::kInheritLifetime, 6,
            ColorRGBA32(255, 0, 0, 255), 2.0f, 5.0f * 4.0f },
    };
    for (const DeathCase& c : cases)
    {
        ParticleSystem* parent = AddSystem("parent");
        ParticleSystem* target = AddSystem("target");
        parent->GetModules().shape.SetEnabled(false);
        parent->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 4.0f);
        parent->GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 2.0f);
        parent->GetModules().initial.startColor.SetMaxColor(ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f));
        parent->EmitCount(10);
        ASSERT_EQ(10u, parent->GetParticleCount()) << c.name;
        ParticleArrays& particles = parent->GetParticleArrays();
        for (size_t i = 0; i < 10; ++i)
            particles.position[0][i] = float(i);
        target->GetModules().shape.SetEnabled(false);
        target->GetModules().emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 100.0f);
        target->GetModules().emission.SetBurstCount(c.bursts);
        target->GetModules().emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 6.0f);
        target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
        SubModule& sub = parent->GetModules().sub;
        sub.SetEnabled(true);
        sub.subEmitters.push_back(SubEmitterData { target->GetInstanceID(), SubModule::kDeath, c.inheritFlags });

        ParticleSystemUpdateData data;
        data.system = parent;
        data.settings = &parent->GetSettings();
        data.state = &parent->GetState();
        data.PrepareSubEmitterTargets();
        ASSERT_EQ(1, data.deathCount) << c.name;
        EXPECT_TRUE(target->GetState().stopEmitting) << c.name << ": a target emits only for its parent";
        size_t count = 10;
        ParticleSystem::KillParticle(data, particles, 3, count);
        data.ReleaseSubEmitterTargets();
        EXPECT_EQ(9u, count) << c.name;
        EXPECT_EQ(9.0f, particles.position[0][3]) << c.name << ": the last particle takes the slot";

        const ParticleArrays& born = target->GetParticleArrays();
        ASSERT_EQ(c.expected, target->GetParticleCount()) << c.name;
        for (size_t i = 0; i < c.expected; ++i)
        {
            EXPECT_EQ(c.colour, ParticleColour(born, i)) << c.name;
            EXPECT_FLOAT_EQ(c.size, born.startSize[0][i]) << c.name;
            EXPECT_NEAR(c.lifetime, 1.0f / born.invStartLifetime[i], 1e-3f) << c.name;
            // Born where the parent died (the target sits at the origin too).
            EXPECT_NEAR(3.0f, born.position[0][i], 1e-4f) << c.name;
        }
        parent->Stop(0);
        target->Stop(0);
    }
}

// A collision of a parent particle: its record kept while the storage records events,
// and each collision target's first burst evaluated at the hit's time (a count curve
// from 0 to 10 gives 2 at a quarter and 10 at the end), never its rates.
TEST_F(ParticleSystemTest, CollisionsEmitTheFirstBurstOfTheirCollisionTargetsAtTheHit)
{
    const struct
    {
        const char* name;
        int32_t bursts;
        float hitTime;
        bool recording;
        size_t expected;
    } kCases[] = {
        {"no bursts", 0, 1.0f, true, 0},
        {"a quarter through the step", 1, 0.25f, true, 2},
        {"at the end of the step, not recorded", 1, 1.0f, false, 10},
    };
    for (const auto& c : kCases)
    {
        ParticleSystem* parent = AddSystem("parent");
        ParticleSystem* target = AddSystem("target");
        parent->GetModules().shape.SetEnabled(false);
        parent->EmitCount(4);
        ASSERT_EQ(4u, parent->GetParticleCount()) << c.name;
        ParticleArrays& particles = parent->GetParticleArrays();
        particles.SetEmitBitsAndCollisionEvents(c.recording);
        particles.position[1][2] = 5.0f;
        target->GetModules().shape.SetEnabled(false);
        target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
        EmissionModule& emission = target->GetModules().emission;
        emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 100.0f);
        emission.SetBurstCount(c.bursts);
        MinMaxCurve& count = emission.GetBurst(0).countCurve;
        count.Reset(kMinMaxCurveCurve, 1.0f);
        const Keyframe ramp[2] = {Keyframe(0.0f, 0.0f, 10.0f, 10.0f), Keyframe(1.0f, 10.0f, 10.0f, 10.0f)};
        count.EditMaxCurve().Assign(ramp, ramp + 2);
        count.SetOptimized(count.RebuildOptimizedCurves());
        parent->GetModules().sub.SetEnabled(true);
        parent->GetModules().sub.subEmitters.push_back(SubEmitterData {target->GetInstanceID(), SubModule::kCollision, 0});

        ParticleSystemUpdateData data;
        data.system = parent;
        data.settings = &parent->GetSettings();
        data.state = &parent->GetState();
        data.PrepareSubEmitterTargets();
        ASSERT_EQ(1, data.collisionCount) << c.name;
        CollisionEventRecord record;
        FillCollisionEventRecord(record, Vector3f(0.0f, 5.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f), 0, 0);
        ParticleSystem::RecordCollision(data, particles, 2, record, 0.0f, 1.0f, c.hitTime);
        data.ReleaseSubEmitterTargets();
        EXPECT_EQ(c.recording ? 1u : 0u, particles.collisionEvents.size()) << c.name;
        ASSERT_EQ(c.expected, target->GetParticleCount()) << c.name;
        for (size_t i = 0; i < c.expected; ++i)
            EXPECT_NEAR(5.0f, target->GetParticleArrays().position[1][i], 1e-4f) << c.name << ": born at the parent";
        EXPECT_EQ(4u, parent->GetParticleCount()) << c.name << ": a collision kills nothing";
        parent->Stop(0);
        target->Stop(0);
    }
}

// A birth event takes the target's rate and bursts over the parent's interval in the
// particle's emission state (10 a second and a burst of 3 at 0.5 over [0, 1]: 13), and
// nothing from a target whose emission is off.
TEST_F(ParticleSystemTest, BirthEventsEmitTheTargetsRateAndBurstsOverTheInterval)
{
    const struct
    {
        const char* name;
        bool emissionOn;
        bool emitted;
        size_t expected;
    } kCases[] = {
        {"rate and burst", true, true, 13},
        {"emission off", false, false, 0},
    };
    for (const auto& c : kCases)
    {
        ParticleSystem* parent = AddSystem("parent");
        ParticleSystem* target = AddSystem("target");
        parent->GetModules().shape.SetEnabled(false);
        parent->EmitCount(1);
        ASSERT_EQ(1u, parent->GetParticleCount()) << c.name;
        target->GetModules().shape.SetEnabled(false);
        target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
        EmissionModule& emission = target->GetModules().emission;
        emission.SetEnabled(c.emissionOn);
        emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 10.0f);
        emission.SetBurstCount(1);
        emission.GetBurst(0).time = 0.5f;
        emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 3.0f);
        ParticleSystemUpdateData data;
        data.system = parent;
        data.settings = &parent->GetSettings();
        data.state = &parent->GetState();
        SubEmitterTargetEntry entry;
        entry.target = target;
        Rand generator(5);
        ParticleEmissionState state;
        EXPECT_EQ(c.emitted, ParticleSystem::SpawnSubEmittersForEvent(generator, entry, data, parent->GetParticleArrays(),
                                 ParticleSystem::kSubEmitterEventBirth, 0, 0.0f, 1.0f, 1.0f, &state, 0))
            << c.name;
        EXPECT_EQ(c.expected, target->GetParticleCount()) << c.name;
        parent->Stop(0);
        target->Stop(0);
    }
}

// The recorded collisions go out sorted by collider when the collision module sends
// its messages, and an update starts with none.
TEST_F(ParticleSystemTest, CollisionEventsAreSortedForDeliveryAndEmptiedByTheUpdate)
{
    ParticleSystem* system = AddSystem("walls");
    dynamic_array<CollisionEventRecord>& events = system->GetParticleArrays().collisionEvents;
    const auto fill = [&] {
        events.clear();
        for (int32_t id : {30, 10, 30, 20})
        {
            events.push_back(CollisionEventRecord {});
            events.back().colliderID = id;
        }
    };
    const auto order = [&] {
        std::string ids;
        for (const CollisionEventRecord& record : events)
            ids += std::to_string(record.colliderID) + " ";
        return ids;
    };
    CollisionModule& collision = system->GetModules().collision;
    collision.SetEnabled(true);
    collision.collisionMessages = 0;
    fill();
    system->DeliverCollisionEvents();
    EXPECT_EQ("30 10 30 20 ", order()) << "no messages, nothing delivered";
    collision.collisionMessages = 1;
    system->DeliverCollisionEvents();
    EXPECT_EQ("10 20 30 30 ", order());

    system->Play(false);
    ParticleSystemUpdateData data;
    data.system = system;
    data.settings = &system->GetSettings();
    data.state = &system->GetState();
    ParticleSystem::UpdateSystem(data, 0, 0, 0.02f);
    EXPECT_TRUE(events.empty());
    system->Stop(0);
}

TEST_F(ParticleSystemTest, EventParticlesAreCarriedOverTheTimeSinceTheEvent)
{
    struct AgeCase
    {
        const char* name;
        float since;
        float lifetime;
        size_t expected;
        float agePercent;
    };
    const AgeCase cases[] = {
        { "just now", 0.0f, 20.0f, 4, 0.0f },
        // Old events step in whole seconds (the target's duration is 5).
        { "12 s ago", 12.0f, 20.0f, 4, 60.0f },
        // Particles that would be dead already are not made.
        { "older than the lifetime", 25.0f, 20.0f, 0, 0.0f },
    };
    for (const AgeCase& c : cases)
    {
        ParticleSystem* target = AddSystem("target");
        target->GetModules().shape.SetEnabled(false);
        target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, c.lifetime);
        target->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        target->Play(false);
        SubEmitterEmitEvent event;
        event.random.InitState(7);
        event.position = Vector3f(1.0f, 2.0f, 3.0f);
        event.velocity = Vector3f(0.0f, 0.0f, 0.0f);
        event.count = 4;
        event.timeSinceEvent = c.since;
        ParticleSystem::EmitFromSubEmitterEvent(*target, event);
        ASSERT_EQ(c.expected, target->GetParticleCount()) << c.name;
        for (size_t i = 0; i < c.expected; ++i)
        {
            EXPECT_NEAR(c.agePercent, target->GetParticleArrays().agePercent[i], 0.01f) << c.name;
            EXPECT_NEAR(2.0f, target->GetParticleArrays().position[1][i], 1e-4f) << c.name;
        }
        target->Stop(0);
    }
}

// An event's particles take the parent particle's velocity to inherit in either space
// of the target (the event is emitted as in world space), and its catch-up steps are
// steps of theirs: a trail point from each, and the sizes their modules read in them.
TEST_F(ParticleSystemTest, EventParticlesInheritTheParentsVelocityAndCatchUpWithTrailsAndSizes)
{
    for (int space : { 0, 1 })
    {
        ParticleSystem* target = AddSystem("target");
        target->GetModules().shape.SetEnabled(false);
        target->GetSettings().moveWithTransform = space;
        target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 1.0f);
        target->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        target->GetModules().initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.0f);
        InheritVelocityModule& inherit = target->GetModules().inheritVelocity;
        inherit.SetEnabled(true);
        inherit.m_Mode = InheritVelocityModule::kModeInitial;
        inherit.m_Curve.Reset(kMinMaxCurveConstant, 1.0f);
        // Size over lifetime, the default ramp, read in the step by the trail.
        target->GetModules().size.SetEnabled(true);
        TrailModule& trail = target->GetModules().trail;
        trail.SetEnabled(true);
        trail.mode = TrailModule::kModeParticles;
        trail.minVertexDistance = 0.0f;
        trail.sizeAffectsLifetime = 1;
        target->Play(false);
        ASSERT_TRUE(target->NeedsSizesDuringStep());
        // A step of no time makes the streams the modules need.
        ParticleSystemUpdateData data = UpdateDataOf(*target);
        ParticleSystem::UpdateSystem(data, 0, 0, 0.0f);
        SubEmitterEmitEvent event;
        event.random.InitState(7);
        event.position = Vector3f(1.0f, 2.0f, 3.0f);
        event.velocity = Vector3f(2.0f, 0.0f, 0.0f);
        event.count = 1;
        // Five catch-up steps of 0.02 s.
        event.timeSinceEvent = 0.11f;
        ParticleSystem::EmitFromSubEmitterEvent(*target, event);
        const ParticleArrays& particles = target->GetParticleArrays();
        ASSERT_EQ(1u, particles.GetParticleCount()) << "space " << space;
        EXPECT_NEAR(2.0f, particles.velocity[0][0], 1e-5f) << "space " << space;
        EXPECT_NEAR(10.0f, particles.agePercent[0], 1e-3f) << "space " << space;
        ASSERT_TRUE(particles.hasCurrentSize) << "space " << space;
        EXPECT_NEAR(0.1f * particles.startSize[0][0], particles.currentSize[0][0], 1e-4f) << "space " << space;
        ASSERT_GT(particles.trailHistory.covered, 0u) << "space " << space;
        EXPECT_EQ(5u, particles.trailHistory.count[0]) << "space " << space;
        target->Stop(0);
    }
}

// The new particles of an event step with the fixed step of the clock their system runs
// on: at half speed the unscaled fixed step is twice the scaled one.
TEST_F(ParticleSystemTest, EventParticlesStepWithTheFixedStepOfTheirSystemsClock)
{
    TimeManager* time = NewTestObject<TimeManager>();
    GetManagerContext().SetManager(kManagerTimeManager, time);
    time->SetFixedDeltaTime(0.02f);
    time->SetTimeScale(0.5f);
    time->SetCaptureFramerate(1);
    time->Update();
    while (time->StepFixedTime())
    {
    }
    ASSERT_NEAR(0.04f, time->GetFixedClock().m_UnscaledDeltaTime, 1e-6f);
    for (bool unscaled : { false, true })
    {
        ParticleSystem* target = AddSystem("target");
        target->GetModules().shape.SetEnabled(false);
        target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 1.0f);
        target->GetSettings().useUnscaledTime = unscaled ? 1 : 0;
        SubEmitterEmitEvent event;
        event.count = 1;
        event.timeSinceEvent = 0.11f;
        ParticleSystem::EmitFromSubEmitterEvent(*target, event);
        ASSERT_EQ(1u, target->GetParticleCount()) << unscaled;
        // Five steps of 0.02 s, or two of 0.04 s.
        EXPECT_NEAR(unscaled ? 8.0f : 10.0f, target->GetParticleArrays().agePercent[0], 1e-3f) << unscaled;
        target->Stop(0);
    }
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DestroyObjectImmediate(time);
}

TEST_F(ParticleSystemTest, BirthTargetsFireTheirFirstBurstForEveryParentBornDuringAStep)
{
    // 30 a second over steps of 0.02 s: the parents are born part way into their step
    // and have lived part of it already. A birth target's burst at time 0 belongs to
    // that first part, so each parent brings its 3 sparks.
    ParticleSystem* parent = AddEmitter(30.0f, 5.0f);
    ParticleSystem* sparks = AddSystem("sparks");
    sparks->GetModules().shape.SetEnabled(false);
    sparks->GetSettings().lengthInSec = 100.0f;
    sparks->GetModules().emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
    sparks->GetModules().emission.SetBurstCount(1);
    sparks->GetModules().emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 3.0f);
    parent->GetModules().sub.SetEnabled(true);
    parent->GetModules().sub.subEmitters.push_back(SubEmitterData { sparks->GetInstanceID(), SubModule::kBirth, 0 });
    parent->Play(false);
    for (int frame = 0; frame < 10; ++frame)
    {
        ParticleSystem::RunUpdateStage(0.02f, 0.02f);
        ParticleSystem::EndOfFrame();
    }
    // A parent that has not lived yet (born at the very end of a step) fires at its
    // first step.
    const ParticleArrays& parents = parent->GetParticleArrays();
    size_t lived = 0;
    for (size_t i = 0; i < parents.GetParticleCount(); ++i)
        lived += parents.agePercent[i] > 0.0f ? 1 : 0;
    ASSERT_GE(lived, 4u);
    EXPECT_EQ(3 * lived, sparks->GetParticleCount()) << parents.GetParticleCount() << " parents";
    parent->Stop(0);
    sparks->Stop(0);
}

TEST_F(ParticleSystemTest, ParticlesASubEmitterEventMakesCarryTheirParentsSeedAsTheirRibbonGroup)
{
    // Ribbons split per parent: each event's particles take the parent particle's seed,
    // one event (batched or alone) after the other, and the system's own emission none.
    for (bool shaped : { false, true })
    {
        ParticleSystem* target = AddSystem("target");
        target->GetModules().shape.SetEnabled(shaped);
        target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 20.0f);
        TrailModule& trail = target->GetModules().trail;
        trail.SetEnabled(true);
        trail.mode = 1;
        trail.splitSubEmitterRibbons = 1;
        target->Play(false);
        target->GetParticleArrays().EnsureTrailStream();
        SubEmitterEmitEvent events[2];
        for (int k = 0; k < 2; ++k)
        {
            events[k].random.InitState(7 + uint32_t(k));
            events[k].position = Vector3f(float(k), 0.0f, 0.0f);
            events[k].velocity = Vector3f(0.0f, 0.0f, 0.0f);
            events[k].count = 3;
            events[k].randomSeed = 1000u + uint32_t(k);
        }
        const SubEmitterEmitEvent* const batch[2] = { &events[0], &events[1] };
        ParticleSystem::EmitFromSubEmitterEvents(*target, batch, 2);
        target->EmitCount(2);
        const ParticleArrays& particles = target->GetParticleArrays();
        ASSERT_EQ(8u, particles.GetParticleCount()) << shaped;
        std::vector<uint32_t> groups(particles.trailStream.begin(), particles.trailStream.begin() + 8);
        std::sort(groups.begin(), groups.end());
        EXPECT_EQ((std::vector<uint32_t> { 0, 0, 1000, 1000, 1000, 1001, 1001, 1001 }), groups) << shaped;
        target->Stop(0);
    }
}

TEST_F(ParticleSystemTest, DeathTargetsReceiveTheirBurstsThroughTheFrame)
{
    ParticleSystem* parent = AddEmitter(50.0f, 0.05f);
    ParticleSystem* sparks = AddSystem("sparks");
    sparks->GetModules().shape.SetEnabled(false);
    sparks->GetModules().emission.SetBurstCount(1);
    sparks->GetModules().emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 6.0f);
    parent->GetModules().sub.SetEnabled(true);
    parent->GetModules().sub.subEmitters.push_back(SubEmitterData { sparks->GetInstanceID(), SubModule::kDeath, 0 });
    parent->Play(false);
    for (int frame = 0; frame < 10; ++frame)
    {
        ParticleSystem::RunUpdateStage(0.02f, 0.02f);
        ParticleSystem::EndOfFrame();
    }
    const size_t sparked = sparks->GetParticleCount();
    EXPECT_GT(sparked, 0u);
    EXPECT_EQ(0u, sparked % 6) << "six for every death";
    EXPECT_EQ(1, sparks->GetState().stopEmitting) << "and none of its own";
    parent->Stop(0);
    sparks->Stop(0);
}

// Particles that have outlived their lifetime in the part of the step they were born
// in die as any other: their death targets receive their bursts.
TEST_F(ParticleSystemTest, ParticlesDeadAtBirthFireTheirDeathTargets)
{
    ParticleSystem* parent = AddEmitter(10.0f, 0.01f);
    ParticleSystem* sparks = AddSystem("sparks");
    sparks->GetModules().shape.SetEnabled(false);
    sparks->GetModules().emission.SetBurstCount(1);
    sparks->GetModules().emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 6.0f);
    parent->GetModules().sub.SetEnabled(true);
    parent->GetModules().sub.subEmitters.push_back(SubEmitterData { sparks->GetInstanceID(), SubModule::kDeath, 0 });
    parent->Play(false);
    ParticleSystemUpdateData data = UpdateDataOf(*parent);
    data.PrepareSubEmitterTargets();
    ASSERT_EQ(1, data.deathCount);
    // Four spread over a step of one second, each having lived all of it.
    parent->GetState().emissionState.m_ParticleSpacing = 1.0f;
    parent->GetState().emissionState.m_ToEmitAccumulated = 1.0f;
    ParticleSystem::EmitParticles(data, 4, 4, 0.0f, 1.0f, 0.0f);
    data.ReleaseSubEmitterTargets();
    EXPECT_EQ(0u, parent->GetParticleCount());
    EXPECT_EQ(24u, sparks->GetParticleCount()) << "six for every death";
    parent->Stop(0);
    sparks->Stop(0);
}

// A particle born during a step is moved by what the modules give it for the part of
// the step it has lived, as existing particles are over a whole step.
TEST_F(ParticleSystemTest, NewParticlesMoveWithTheirModulesOverThePartOfTheStepTheyLived)
{
    ParticleSystem* system = AddEmitter(10.0f, 10.0f);
    system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
    VelocityModule& velocity = system->GetModules().velocity;
    velocity.SetEnabled(true);
    velocity.x.Reset(kMinMaxCurveConstant, 2.0f);
    system->Play(false);
    ParticleSystemUpdateData data = UpdateDataOf(*system);
    // Of a step of one second the first has lived half, the second all of it.
    system->GetState().emissionState.m_ParticleSpacing = 1.0f;
    system->GetState().emissionState.m_ToEmitAccumulated = 0.5f;
    ParticleSystem::EmitParticles(data, 2, 2, 0.0f, 1.0f, 0.0f);
    const ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_EQ(2u, particles.GetParticleCount());
    EXPECT_FLOAT_EQ(1.0f, particles.position[0][0]);
    EXPECT_FLOAT_EQ(2.0f, particles.position[0][1]);
    EXPECT_FLOAT_EQ(0.0f, particles.position[2][1]) << "no start speed";
    system->Stop(0);
}

// The particles an event spawns have their sizes at once: no step of their own system
// need follow (a script's Simulate of the spawning system leaves the target as it is).
TEST_F(ParticleSystemTest, ParticlesAnEventSpawnsHaveTheirSizesAtOnce)
{
    ParticleSystem* parent = AddEmitter(50.0f, 0.05f);
    ParticleSystem* sparks = AddSystem("sparks");
    sparks->GetModules().shape.SetEnabled(false);
    sparks->GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 2.0f);
    sparks->GetModules().emission.SetBurstCount(1);
    sparks->GetModules().emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 2.0f);
    SizeModule& size = sparks->GetModules().size;
    size.SetEnabled(true);
    size.curve.Reset(kMinMaxCurveConstant, 0.5f);
    size.curve.SetOptimized(size.curve.RebuildOptimizedCurves());
    parent->GetModules().sub.SetEnabled(true);
    parent->GetModules().sub.subEmitters.push_back(SubEmitterData { sparks->GetInstanceID(), SubModule::kDeath, 0 });
    parent->Play(false);
    parent->Simulate(1, 0.5f);
    const ParticleArrays& born = sparks->GetParticleArrays();
    ASSERT_GT(born.GetParticleCount(), 0u);
    ASSERT_TRUE(born.hasCurrentSize);
    for (size_t i = 0; i < born.GetParticleCount(); ++i)
        EXPECT_FLOAT_EQ(1.0f, born.currentSize[0][i]) << i;
    parent->Stop(0);
    sparks->Stop(0);
}

TEST_F(ParticleSystemTest, BirthTargetsEmitWhileTheirParentIsInsideTheirWindow)
{
    struct WindowCase
    {
        const char* name;
        float delay;
        bool looping;
        float ageSeconds; // of a parent living 10 s
        bool emits;
    };
    const WindowCase cases[] = {
        { "before the delay", 2.0f, false, 1.5f, false },
        { "within the duration after the delay", 2.0f, false, 2.5f, true },
        { "past the duration", 2.0f, false, 3.5f, false },
        { "looping, long after", 2.0f, true, 9.5f, true },
        { "at the end of the parent's life", 0.0f, true, 10.0f, false },
    };
    for (const WindowCase& c : cases)
    {
        ParticleSystem* parent = AddSystem("parent");
        ParticleSystem* target = AddSystem("target");
        parent->GetModules().shape.SetEnabled(false);
        parent->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 20.0f);
        parent->EmitCount(1);
        ParticleArrays& particles = parent->GetParticleArrays();
        particles.invStartLifetime[0] = 0.1f;
        particles.agePercent[0] = c.ageSeconds * 10.0f;
        target->GetModules().shape.SetEnabled(false);
        target->GetSettings().looping = c.looping;
        target->GetSettings().lengthInSec = 1.0f;
        target->GetSettings().startDelay.Reset(kMinMaxCurveConstant, c.delay);
        target->GetModules().emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 100.0f);
        SubModule& sub = parent->GetModules().sub;
        sub.SetEnabled(true);
        sub.subEmitters.push_back(SubEmitterData { target->GetInstanceID(), SubModule::kBirth, 0 });
        ParticleSystemUpdateData data;
        data.system = parent;
        data.settings = &parent->GetSettings();
        data.state = &parent->GetState();
        data.PrepareSubEmitterTargets();
        sub.EmitFromBirthSubEmitters(data, particles, 0, 1, 0.1f);
        data.ReleaseSubEmitterTargets();
        EXPECT_EQ(c.emits, target->GetParticleCount() > 0) << c.name << ": " << target->GetParticleCount();
        parent->Stop(0);
        target->Stop(0);
    }
}

TEST_F(ParticleSystemTest, BirthTargetsPastTheSecondStartFromTheTimeSinceTheWindowOpened)
{
    // Three birth targets emitting 10 a second over a parent whose window opened 0.25 s
    // ago: the first two carry the particle's stored fraction (0 here), the third starts
    // from 10 x 0.25, a fraction of 0.5, so the 0.6 particles of the step tip it to one.
    ParticleSystem* parent = AddSystem("parent");
    std::vector<ParticleSystem*> targets = { AddSystem("a"), AddSystem("b"), AddSystem("c") };
    std::sort(targets.begin(), targets.end(), [](ParticleSystem* a, ParticleSystem* b) { return a->GetInstanceID() < b->GetInstanceID(); });
    SubModule& sub = parent->GetModules().sub;
    sub.SetEnabled(true);
    for (ParticleSystem* target : targets)
    {
        target->GetModules().shape.SetEnabled(false);
        target->GetModules().emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 10.0f);
        sub.subEmitters.push_back(SubEmitterData { target->GetInstanceID(), SubModule::kBirth, 0 });
    }
    parent->GetModules().shape.SetEnabled(false);
    parent->EmitCount(1);
    ParticleArrays& particles = parent->GetParticleArrays();
    ASSERT_EQ(2, particles.emitAccumulatorCount) << "two stored fractions per particle";
    particles.invStartLifetime[0] = 0.1f;
    particles.agePercent[0] = 2.5f;
    ParticleSystemUpdateData data;
    data.system = parent;
    data.settings = &parent->GetSettings();
    data.state = &parent->GetState();
    data.PrepareSubEmitterTargets();
    sub.EmitFromBirthSubEmitters(data, particles, 0, 1, 0.06f);
    data.ReleaseSubEmitterTargets();
    EXPECT_EQ(0u, targets[0]->GetParticleCount());
    EXPECT_EQ(0u, targets[1]->GetParticleCount());
    EXPECT_EQ(1u, targets[2]->GetParticleCount());
    EXPECT_NEAR(0.6f, particles.emitAccumulator[0][0], 1e-4f) << "the fraction carried to the next step";
    parent->Stop(0);
    for (ParticleSystem* target : targets)
        target->Stop(0);
}

TEST_F(ParticleSystemTest, BirthTargetsAdvanceTheirParticlesByTheParentsBacklog)
{
    // The parent's update still owes backlog seconds when its birth pass runs: the
    // particles of the target's burst (born at the end of the parent's step, within
    // its interval 0.9 to 1 s) have lived them already (in whole steps of 0.02 s, the
    // world not playing), and none come when they would outlive the target's 5 s.
    struct BacklogCase
    {
        const char* name;
        float backlog;
        bool emits;
        float agePercent;
    };
    const BacklogCase cases[] = {
        { "none", 0.0f, true, 0.0f },
        { "25 steps and a bit", 0.51f, true, 10.0f },
        { "longer than the target's particles live", 5.0f, false, 0.0f },
    };
    for (const BacklogCase& c : cases)
    {
        ParticleSystem* parent = AddSystem("parent");
        ParticleSystem* target = AddSystem("target");
        parent->GetModules().shape.SetEnabled(false);
        parent->EmitCount(1);
        ParticleArrays& particles = parent->GetParticleArrays();
        particles.invStartLifetime[0] = 0.1f;
        particles.agePercent[0] = 10.0f;
        target->GetModules().shape.SetEnabled(false);
        target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
        EmissionModule& emission = target->GetModules().emission;
        emission.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
        emission.SetBurstCount(1);
        emission.GetBurst(0).time = 0.95f;
        emission.GetBurst(0).countCurve.Reset(kMinMaxCurveConstant, 4.0f);
        SubModule& sub = parent->GetModules().sub;
        sub.SetEnabled(true);
        sub.subEmitters.push_back(SubEmitterData { target->GetInstanceID(), SubModule::kBirth, 0 });
        parent->GetState().accumulatedTime = c.backlog;
        ParticleSystemUpdateData data;
        data.system = parent;
        data.settings = &parent->GetSettings();
        data.state = &parent->GetState();
        data.PrepareSubEmitterTargets();
        sub.EmitFromBirthSubEmitters(data, particles, 0, 1, 0.1f);
        data.ReleaseSubEmitterTargets();
        const ParticleArrays& born = target->GetParticleArrays();
        ASSERT_EQ(c.emits, born.GetParticleCount() > 0) << c.name << ": " << born.GetParticleCount();
        for (size_t i = 0; i < born.GetParticleCount(); ++i)
            EXPECT_NEAR(c.agePercent, born.agePercent[i], 0.05f) << c.name << " particle " << i;
        parent->Stop(0);
        target->Stop(0);
    }
}

namespace
{
std::vector<std::pair<GameObject*, GameObject*>> s_SentCollisions;
void RecordCollision(GameObject& receiver, const MessageDescriptor&, GameObject& argument)
{
    s_SentCollisions.emplace_back(&receiver, &argument);
}

CollisionEventRecord CollisionWith(int32_t colliderID, float marker)
{
    CollisionEventRecord record;
    FillCollisionEventRecord(record, Vector3f(marker, 0, 0), Vector3f(0, marker, 0), Vector3f(0, 0, marker), int32_t(marker), colliderID);
    return record;
}
}

TEST_F(ParticleSystemTest, CollisionRecordsMessageEachColliderOnceAndAreFoundByGameObject)
{
    ParticleSystem* system = AddSystem("system");
    GameObject* a = MakeGameObject("A");
    GameObject* c = MakeGameObject("C");
    GameObject* gone = MakeGameObject("gone");
    m_Objects.push_back(a);
    m_Objects.push_back(c);
    const int32_t colliderA = a->QueryComponent<Transform>()->GetInstanceID();
    const int32_t colliderC = c->QueryComponent<Transform>()->GetInstanceID();
    const int32_t colliderGone = gone->QueryComponent<Transform>()->GetInstanceID();
    DestroyObjectImmediate(gone);
    // Sorted by collider id, as the collision module leaves them.
    std::vector<std::pair<int32_t, float>> order = { { colliderA, 1 }, { colliderA, 2 }, { colliderA, 3 }, { colliderGone, 4 }, { colliderC, 5 } };
    std::sort(order.begin(), order.end());
    dynamic_array<CollisionEventRecord> events(kMemTempAlloc);
    for (const auto& [id, marker] : order)
        events.push_back(CollisionWith(id, marker));

    s_SentCollisions.clear();
    SendCollisionMessages(*system, events, RecordCollision);
    GameObject* self = system->GetGameObjectPtr();
    std::vector<std::pair<GameObject*, GameObject*>> expected;
    for (GameObject* collider : colliderA < colliderC ? std::vector<GameObject*> { a, c } : std::vector<GameObject*> { c, a })
    {
        expected.emplace_back(self, collider);
        expected.emplace_back(collider, self);
    }
    EXPECT_EQ(expected, s_SentCollisions) << "one pair per live collider, none for the destroyed one";

    struct FindCase
    {
        const char* name;
        int32_t gameObject;
        int32_t capacity;
        int32_t expected;
    };
    const FindCase cases[] = {
        { "all of A", a->GetInstanceID(), 8, 3 },
        { "A up to the capacity", a->GetInstanceID(), 2, 2 },
        { "C", c->GetInstanceID(), 8, 1 },
        { "a collider no longer on a GameObject", 0, 8, 1 },
        { "no capacity", a->GetInstanceID(), 0, 0 },
        { "another GameObject", self->GetInstanceID(), 8, 0 },
    };
    for (const FindCase& f : cases)
    {
        CollisionEventRecord out[8];
        const int32_t copied = GetCollisionEventsForCollider(events, f.gameObject, out, f.capacity);
        EXPECT_EQ(f.expected, copied) << f.name;
        for (int32_t i = 0; i < copied; ++i)
        {
            EXPECT_EQ(0, out[i].colliderID) << f.name << ": the collider's id stays inside";
            EXPECT_EQ(float(out[i].scriptID), out[i].first.x) << f.name;
        }
    }
}

TEST_F(ParticleSystemTest, ACollidersEventsAreFoundByGameObjectWithTheColliderLoadedOnAMiss)
{
    // The collider's id is a stored object's that is not in memory: finding its
    // events asks the stored-object manager, which loads it.
    struct Loader final : StoredObjectAccess
    {
        Object* FindOrLoadObject(int32_t instanceID) override
        {
            requests.push_back(instanceID);
            return instanceID == storedID ? loaded : nullptr;
        }
        Object* FindPendingObject(int32_t) override { return nullptr; }
        Object* GetOrPreallocateObject(int32_t) override { return nullptr; }
        bool IsObjectInStream(int32_t) override { return false; }
        void DetachObjectFromStream(int32_t, int32_t) override {}
        void InstanceIDToFileReference(int32_t, LocalFileReference&) override {}
        void FileReferenceToInstanceID(const LocalFileReference&, int32_t&) override {}
        std::vector<int32_t> requests;
        int32_t storedID = 0;
        Object* loaded = nullptr;
    } loader;
    GameObject* wall = MakeGameObject("wall");
    m_Objects.push_back(wall);
    loader.storedID = 4000003; // no object in memory has it
    loader.loaded = wall->QueryComponent<Transform>();
    const int32_t missing = 4000005; // nothing stored under it either
    dynamic_array<CollisionEventRecord> events(kMemTempAlloc);
    events.push_back(CollisionWith(loader.storedID, 1));
    events.push_back(CollisionWith(loader.storedID, 2));
    events.push_back(CollisionWith(missing, 3));
    StoredObjectAccess* previous = GetStoredObjectAccess();
    SetStoredObjectAccess(&loader);
    CollisionEventRecord out[4];
    const int32_t onWall = GetCollisionEventsForCollider(events, wall->GetInstanceID(), out, 4);
    const std::vector<int32_t> asked = loader.requests;
    loader.requests.clear();
    // The id 0 names the events whose collider is on no GameObject: the one that
    // cannot be loaded.
    const int32_t onNothing = GetCollisionEventsForCollider(events, 0, out, 4);
    SetStoredObjectAccess(previous);
    EXPECT_EQ(2, onWall);
    EXPECT_EQ(std::vector<int32_t> { loader.storedID }, asked);
    EXPECT_EQ(1, onNothing);
    EXPECT_EQ(3.0f, out[0].first.x);
}

TEST_F(ParticleSystemTest, TriggerListsDropParticlesGoneBeforeDeliveryAndAreEmptiedAfterTheFrame)
{
    ParticleSystem* system = AddSystem("system");
    system->GetModules().shape.SetEnabled(false);
    TriggerModule& trigger = system->GetModules().trigger;
    trigger.SetEnabled(true);
    trigger.inside = TriggerModule::kCallback;
    trigger.enter = TriggerModule::kCallback;
    system->EmitCount(3);
    ParticleArrays& particles = system->GetParticleArrays();
    // Listed by earlier steps of the frame, before later ones killed and moved
    // particles: 7 and 3 name nobody now.
    for (int32_t i : {1, 7, 3, 0})
        particles.triggerLists[0].push_back(i);
    particles.triggerLists[2].push_back(5);
    system->DeliverTriggerLists();
    EXPECT_EQ(std::vector<int32_t>(particles.triggerLists[0].begin(), particles.triggerLists[0].end()), (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(particles.triggerLists[2].empty());
    EXPECT_EQ(2, system->GetTriggerParticleCount(0)) << "what a script is told to make room for";
    system->FinishUpdate();
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_TRUE(particles.triggerLists[kind].empty()) << kind;
}

TEST_F(ParticleSystemTest, AnEnabledTriggerModuleMessagesEveryUpdateListedParticlesOrNot)
{
    ParticleSystem* system = AddSystem("system");
    system->GetModules().shape.SetEnabled(false);
    TriggerListener* listener = static_cast<TriggerListener*>(AddComponent(*system->GetGameObjectPtr(), &TriggerListener::s_TypeRecord));
    ASSERT_NE(nullptr, listener);
    TriggerModule& trigger = system->GetModules().trigger;
    system->EmitCount(2);
    ParticleArrays& particles = system->GetParticleArrays();
    particles.agePercent[1] = 180.0f;
    system->FinishUpdate();
    EXPECT_EQ(0, listener->received) << "the module is off";
    EXPECT_EQ(180.0f, particles.agePercent[1]);

    trigger.SetEnabled(true);
    trigger.inside = TriggerModule::kCallback;
    system->FinishUpdate();
    EXPECT_EQ(1, listener->received) << "nothing listed";
    EXPECT_FLOAT_EQ(100.00001f, particles.agePercent[1]);
    trigger.inside = TriggerModule::kKill;
    particles.triggerLists[0].push_back(0);
    system->FinishUpdate();
    EXPECT_EQ(2, listener->received) << "no list is a callback list";
}

TEST_F(ParticleSystemTest, TriggerMessagesHoldTheirParticlesJustPastTheEndAndListsCopyOut)
{
    ParticleSystem* system = AddSystem("system");
    system->GetModules().shape.SetEnabled(false);
    system->EmitCount(5);
    ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_EQ(5u, particles.GetParticleCount());
    particles.agePercent[0] = 250.0f;
    particles.agePercent[1] = 50.0f;
    for (size_t i = 0; i < 5; ++i)
        particles.position[0][i] = float(10 + i);
    SendTriggerMessage(*system, particles);
    EXPECT_FLOAT_EQ(100.00001f, particles.agePercent[0]);
    EXPECT_FLOAT_EQ(50.0f, particles.agePercent[1]);

    dynamic_array<int32_t>& inside = particles.triggerLists[1];
    inside.push_back(3);
    inside.push_back(1);
    inside.push_back(4);
    ParticleSystemParticle out[4];
    EXPECT_EQ(2, CopyTriggerParticles(particles.triggerLists, 1, particles, out, 2));
    EXPECT_EQ(13.0f, out[0].position[0]);
    EXPECT_EQ(11.0f, out[1].position[0]);
    EXPECT_EQ(3, CopyTriggerParticles(particles.triggerLists, 1, particles, out, 4));
    EXPECT_EQ(0, CopyTriggerParticles(particles.triggerLists, 0, particles, out, 4)) << "an empty list";
    ClearTriggerLists(particles.triggerLists);
    EXPECT_TRUE(particles.triggerLists[1].empty());
}

TEST(ParticleEvents, ModuleSpaceMatricesByTheTwoSpaces)
{
    Matrix4x4f toWorld;
    toWorld.SetTR(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707964f));
    Matrix4x4f toLocal;
    toLocal.SetTRInverse(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707964f));
    const Vector3f scale(2, 3, 4);
    struct SpaceCase
    {
        const char* name;
        bool simulationInWorld, moduleInWorld;
        Vector3f x; // the image of (1, 0, 0)
        Vector3f z; // the image of (0, 0, 1)
    };
    const SpaceCase cases[] = {
        { "both in world: the scale", true, true, { 2, 0, 0 }, { 0, 0, 4 } },
        { "both local", false, false, { 1, 0, 0 }, { 0, 0, 1 } },
        { "local values into a world simulation", true, false, { 0, 1, 0 }, { 0, 0, 1 } },
        { "world values into a local simulation, scaled", false, true, { 0, -2, 0 }, { 0, 0, 4 } },
    };
    for (const SpaceCase& c : cases)
    {
        Matrix3x3f m;
        SelectModuleSpaceMatrix(m, c.simulationInWorld, c.moduleInWorld, toWorld, toLocal, scale);
        const Vector3f x = m.MultiplyVector3(Vector3f(1, 0, 0));
        const Vector3f z = m.MultiplyVector3(Vector3f(0, 0, 1));
        EXPECT_NEAR(0.0f, Magnitude(x - c.x), 1e-5f) << c.name;
        EXPECT_NEAR(0.0f, Magnitude(z - c.z), 1e-5f) << c.name;
    }
    Matrix3x3f into, back;
    EXPECT_FALSE(SelectModuleSpaceMatrices(into, back, true, true, toWorld, toLocal));
    EXPECT_TRUE(SelectModuleSpaceMatrices(into, back, true, false, toWorld, toLocal));
    EXPECT_NEAR(1.0f, into.MultiplyVector3(Vector3f(1, 0, 0)).y, 1e-5f);
    EXPECT_NEAR(-1.0f, back.MultiplyVector3(Vector3f(1, 0, 0)).y, 1e-5f);
}

TEST_F(ParticleSystemTest, ScriptSettersKeepTheirRanges)
{
    ParticleSystem* system = AddSystem();
    struct SetterCase
    {
        const char* name;
        std::function<void(ParticleSystem&)> set;
        std::function<float(ParticleSystem&)> read;
        float expected;
    };
    const SetterCase cases[] = {
        { "duration 0", [](ParticleSystem& s) { s.SetDuration(0.0f); }, [](ParticleSystem& s) { return s.GetSettings().lengthInSec; }, 0.0001f },
        { "duration 1e6", [](ParticleSystem& s) { s.SetDuration(1e6f); }, [](ParticleSystem& s) { return s.GetSettings().lengthInSec; }, 100000.0f },
        { "playback speed 250", [](ParticleSystem& s) { s.SetSimulationSpeed(250.0f); }, [](ParticleSystem& s) { return s.GetSettings().simulationSpeed; },
            100.0f },
        { "playback speed -1", [](ParticleSystem& s) { s.SetSimulationSpeed(-1.0f); }, [](ParticleSystem& s) { return s.GetSettings().simulationSpeed; },
            0.0f },
        { "simulation space 5", [](ParticleSystem& s) { s.SetSimulationSpace(5); },
            [](ParticleSystem& s) { return float(s.GetSettings().moveWithTransform); }, 2.0f },
        { "scaling mode -3", [](ParticleSystem& s) { s.SetScalingMode(-3); }, [](ParticleSystem& s) { return float(s.GetSettings().scalingMode); }, 0.0f },
        { "stop action 9", [](ParticleSystem& s) { s.SetStopAction(9); }, [](ParticleSystem& s) { return float(s.GetSettings().stopAction); }, 3.0f },
        { "max particles -5", [](ParticleSystem& s) { s.SetMaxParticles(-5); },
            [](ParticleSystem& s) { return float(s.GetModules().initial.maxNumParticles); }, 0.0f },
        { "a seed of its own", [](ParticleSystem& s) { s.SetRandomSeed(77); }, [](ParticleSystem& s) { return float(s.GetSettings().autoRandomSeed); },
            0.0f },
        { "start rotation 3D", [](ParticleSystem& s) { s.SetStartRotation3D(Vector3f(1.0f, 2.0f, 3.0f)); },
            [](ParticleSystem& s) { return s.GetModules().initial.startRotationY.GetScalar(); }, 2.0f },
    };
    for (const SetterCase& c : cases)
    {
        c.set(*system);
        EXPECT_EQ(c.expected, c.read(*system)) << c.name;
    }
    // The values the closed-form bounds rest on take the system off it.
    for (const auto& set : std::vector<std::function<void(ParticleSystem&)>> { [](ParticleSystem& s) { s.SetStartSpeed(9.0f); },
             [](ParticleSystem& s) { s.SetStartLifetime(3.0f); }, [](ParticleSystem& s) { s.SetGravityModifier(0.5f); } })
    {
        system->GetState().proceduralInvalidated = 0;
        set(*system);
        EXPECT_EQ(1, system->GetState().proceduralInvalidated);
    }
    EXPECT_EQ(9.0f, system->GetModules().initial.startSpeed.GetScalar());
    EXPECT_EQ(system->GetModules().initial.startSpeed.RebuildOptimizedCurves(), system->GetModules().initial.startSpeed.IsOptimized());
    system->GetState().proceduralInvalidated = 0;
    system->SetStartSize(0.25f);
    EXPECT_EQ(0.25f, system->GetModules().initial.startSize.GetScalar());
    EXPECT_EQ(0, system->GetState().proceduralInvalidated) << "the size leaves the closed form alone";
}

TEST_F(ParticleSystemTest, PlayOnAwakeSetOnAChildReachesItsParentAndEverySystemBelow)
{
    ParticleSystem* parent = AddSystem("parent");
    ParticleSystem* child = AddSystem("child");
    ParticleSystem* grandchild = AddSystem("grandchild");
    ParticleSystem* outside = AddSystem("outside");
    Transform* parentTransform = parent->GetGameObjectPtr()->QueryComponent<Transform>();
    Transform* childTransform = child->GetGameObjectPtr()->QueryComponent<Transform>();
    childTransform->SetParent(parentTransform);
    grandchild->GetGameObjectPtr()->QueryComponent<Transform>()->SetParent(childTransform);
    for (ParticleSystem* s : { parent, child, grandchild, outside })
        s->GetSettings().playOnAwake = 1;
    child->SetPlayOnAwake(false);
    EXPECT_EQ(0, parent->GetSettings().playOnAwake);
    EXPECT_EQ(0, child->GetSettings().playOnAwake);
    EXPECT_EQ(0, grandchild->GetSettings().playOnAwake);
    EXPECT_EQ(1, outside->GetSettings().playOnAwake);
    // The children go with their parent's destruction.
    for (ParticleSystem* below : { child, grandchild })
        m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), below->GetGameObjectPtr()));
}

TEST_F(ParticleSystemTest, TriggerParticlesAreReadForCallbacksAndWrittenWithinTheirList)
{
    LogCapture log;
    ParticleSystem* system = AddSystem();
    system->GetModules().shape.SetEnabled(false);
    system->EmitCount(6);
    ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_EQ(6u, particles.GetParticleCount());
    for (int32_t i : { 1, 3, 5 })
        particles.triggerLists[0].push_back(i);
    TriggerModule& trigger = system->GetModules().trigger;
    trigger.inside = TriggerModule::kKill;
    EXPECT_EQ(0, system->GetTriggerParticleCount(0)) << "listed for scripts only with a callback";
    trigger.inside = TriggerModule::kCallback;
    EXPECT_EQ(3, system->GetTriggerParticleCount(0));
    EXPECT_EQ(0, system->GetTriggerParticleCount(4));
    ParticleSystemParticle read[3];
    EXPECT_EQ(3, system->GetTriggerParticles(0, read, 3));

    ParticleSystemParticle records[2] = {};
    records[0].position[0] = 42.0f;
    records[0].startLifetime = 2.0f;
    records[0].remainingLifetime = 1.0f;
    records[1] = records[0];
    records[1].position[0] = 43.0f;
    // Written through its trigger list, a particle stays inside as the last test found it.
    particles.SetTriggerStateEnabled(true);
    ParticleArrays::SetBit(particles.triggerBits, 5, true);
    system->SetTriggerParticles(0, records, 2, 2);
    EXPECT_EQ(42.0f, particles.position[0][5]) << "record 0 into the particle of entry 2";
    EXPECT_TRUE(ParticleArrays::GetBit(particles.triggerBits, 5));
    EXPECT_NE(43.0f, particles.position[0][1]);
    EXPECT_NE(43.0f, particles.position[0][3]);
    EXPECT_EQ(1, log.Count("Assigning trigger particles to the wrong event type!"));

    int32_t x = 0, y = 0;
    system->GetTextureSheetTiles(x, y);
    EXPECT_EQ(1, x);
    EXPECT_EQ(1, y);
    system->GetModules().uv.SetEnabled(true);
    system->GetModules().uv.tilesX = 4;
    system->GetModules().uv.tilesY = 2;
    system->GetTextureSheetTiles(x, y);
    EXPECT_EQ(4, x);
    EXPECT_EQ(2, y);
}

TEST_F(ParticleSystemTest, ACatchUpInClosedFormGivesTheSteppedParticlesAndFallsUnderGravity)
{
    struct CatchUpCase
    {
        float gravityModifier;
    };
    for (const CatchUpCase c : { CatchUpCase { 0.0f }, CatchUpCase { 1.0f } })
    {
        ParticleSystem* stepped = AddEmitter(10.0f, 5.0f);
        ParticleSystem* replayed = AddEmitter(10.0f, 5.0f);
        for (ParticleSystem* system : { stepped, replayed })
        {
            system->GetSettings().moveWithTransform = 1;
            system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 2.0f);
            system->GetModules().initial.gravityModifier.Reset(kMinMaxCurveConstant, c.gravityModifier);
            system->Play(false);
        }
        ParticleSystemUpdateData steppedData = UpdateDataOf(*stepped);
        ParticleSystemUpdateData replayedData = UpdateDataOf(*replayed);
        ParticleSystem::UpdateSystem(steppedData, 0, 0, 1.0f);
        ParticleSystem::UpdateSystem(replayedData, 2, 0, 1.0f);
        ASSERT_EQ(stepped->GetParticleCount(), replayed->GetParticleCount()) << c.gravityModifier;
        ASSERT_GE(replayed->GetParticleCount(), 9u);
        EXPECT_FALSE(replayed->GetState().emitReplayList.empty()) << "the records stay for the next catch-up";
        const auto ordered = [](ParticleSystem& system, int axis) {
            const ParticleArrays& particles = system.GetParticleArrays();
            std::vector<float> values(particles.position[axis].begin(), particles.position[axis].end());
            std::sort(values.begin(), values.end());
            return values;
        };
        const std::vector<float> steppedZ = ordered(*stepped, 2), replayedZ = ordered(*replayed, 2);
        for (size_t i = 0; i < steppedZ.size(); ++i)
            EXPECT_NEAR(steppedZ[i], replayedZ[i], 1e-3f) << "along the start velocity, particle " << i;
        const ParticleArrays& particles = replayed->GetParticleArrays();
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        {
            const float age = particles.agePercent[i] * 0.01f * 5.0f;
            EXPECT_NEAR(2.0f * age, particles.position[2][i], 1e-3f) << i;
            EXPECT_NEAR(-0.5f * 9.81f * c.gravityModifier * age * age, particles.position[1][i], 1e-3f) << "the fall, particle " << i;
            EXPECT_NEAR(-9.81f * c.gravityModifier * age, particles.velocity[1][i], 1e-3f) << i;
        }
    }
}

TEST_F(ParticleSystemTest, ACatchUpInClosedFormAssignsLightsToTheReplayedParticles)
{
    // Every second particle carries a light (the even distribution at 0.5), in the
    // steps and in the closed form alike.
    ParticleSystem* stepped = AddEmitter(10.0f, 5.0f);
    ParticleSystem* replayed = AddEmitter(10.0f, 5.0f);
    for (ParticleSystem* system : { stepped, replayed })
    {
        LightsModule& lights = system->GetModules().lights;
        lights.SetEnabled(true);
        lights.randomDistribution = 0;
        lights.ratio = 0.5f;
        system->Play(false);
    }
    ParticleSystemUpdateData steppedData = UpdateDataOf(*stepped);
    ParticleSystemUpdateData replayedData = UpdateDataOf(*replayed);
    ParticleSystem::UpdateSystem(steppedData, 0, 0, 1.0f);
    ParticleSystem::UpdateSystem(replayedData, 2, 0, 1.0f);
    const auto lit = [](const ParticleSystem& system) {
        const ParticleArrays& particles = system.GetParticleArrays();
        size_t count = 0;
        for (size_t i = 0; particles.hasLightBits && i < particles.GetParticleCount(); ++i)
            count += ParticleArrays::GetBit(particles.lightBits, i) ? 1u : 0u;
        return count;
    };
    ASSERT_GE(replayed->GetParticleCount(), 9u);
    ASSERT_EQ(stepped->GetParticleCount(), replayed->GetParticleCount());
    EXPECT_EQ(replayed->GetParticleCount() / 2, lit(*replayed));
    EXPECT_EQ(lit(*stepped), lit(*replayed));
}

TEST_F(ParticleSystemTest, AForceActsInTheStepsAndInTheClosedFormAlike)
{
    // Start speed 0 and a force (0, -10, 0): every particle has fallen at -10 age and
    // dropped 5 age^2, whether stepped or rebuilt from its records.
    struct ForceCase
    {
        const char* name;
        uint8_t looping;
        uint32_t flags;
        float positionTolerance;
    };
    // The steps integrate positions one step behind the velocity: about 5 age dt off.
    const ForceCase cases[] = { { "stepped", 1, 1, 0.2f }, { "closed form after a restart", 0, 3, 1e-3f } };
    for (const ForceCase& c : cases)
    {
        ParticleSystem* system = AddEmitter(10.0f, 2.0f);
        system->GetSettings().looping = c.looping;
        system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        ForceModule& force = system->GetModules().force;
        force.SetEnabled(true);
        force.y.Reset(kMinMaxCurveConstant, -10.0f);
        system->Play(false);
        system->Simulate(c.flags, 1.5f);
        const ParticleArrays& particles = system->GetParticleArrays();
        ASSERT_GT(particles.GetParticleCount(), 5u) << c.name;
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        {
            const float age = particles.agePercent[i] * 0.01f / particles.invStartLifetime[i];
            EXPECT_NEAR(-10.0f * age, particles.velocity[1][i], 1e-3f) << c.name << " particle " << i;
            EXPECT_NEAR(-5.0f * age * age, particles.position[1][i], c.positionTolerance) << c.name << " particle " << i;
            EXPECT_EQ(0.0f, particles.velocity[0][i]) << c.name;
        }
        system->Stop(0);
    }
}

TEST_F(ParticleSystemTest, TheVelocityLimitHoldsTheForcedSpeedInEveryStep)
{
    // A force of -10 along y with a limit of 4 that takes the whole excess: after the
    // force the limit applies, in the ordinary steps and to particles born in a step.
    ParticleSystem* system = AddEmitter(20.0f, 3.0f);
    system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
    ForceModule& force = system->GetModules().force;
    force.SetEnabled(true);
    force.y.Reset(kMinMaxCurveConstant, -10.0f);
    ClampVelocityModule& limit = system->GetModules().clampVelocity;
    limit.SetEnabled(true);
    limit.dampen = 1.0f;
    limit.magnitude.Reset(kMinMaxCurveConstant, 4.0f);
    system->Play(false);
    system->Simulate(1, 2.0f);
    const ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_GT(particles.GetParticleCount(), 20u);
    size_t atLimit = 0;
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
    {
        EXPECT_LE(-particles.velocity[1][i], 4.0f + 1e-4f) << "particle " << i;
        atLimit += std::fabs(particles.velocity[1][i] + 4.0f) < 1e-4f ? 1 : 0;
    }
    EXPECT_GT(atLimit, 10u) << "those older than 0.4 s move at the limit";
}

TEST_F(ParticleSystemTest, WindZonesPushASystemWithExternalForcesThroughItsSteps)
{
    // One directional zone along world x of strength 2, without pulse.
    class OneZone final : public WindModuleInterface
    {
    public:
        size_t GetWindZoneCount() const override { return 1; }
        size_t GetWindZones(WindZoneDescription* out, size_t capacity) const override
        {
            if (capacity == 0)
                return 0;
            out[0] = WindZoneDescription();
            out[0].localToWorld.SetTRS(Vector3f(0, 0, 0), AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f), Vector3f(1, 1, 1));
            out[0].windMain = 2.0f;
            return 1;
        }
    };
    OneZone wind;
    WindModuleInterface* previous = GetWindModule();
    SetWindModule(&wind);
    for (bool enabled : { true, false })
    {
        ParticleSystem* system = AddEmitter(10.0f, 3.0f);
        system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        system->GetModules().externalForces.SetEnabled(enabled);
        system->Play(false);
        system->Simulate(1, 1.0f);
        const ParticleArrays& particles = system->GetParticleArrays();
        ASSERT_GT(particles.GetParticleCount(), 5u);
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        {
            const float age = particles.agePercent[i] * 0.01f / particles.invStartLifetime[i];
            EXPECT_NEAR(enabled ? 2.0f * age : 0.0f, particles.velocity[0][i], 1e-3f) << enabled << " particle " << i;
        }
        system->Stop(0);
    }
    SetWindModule(previous);
}

TEST_F(ParticleSystemTest, ASphericalWindZoneTheParticlesReachWithinOneUpdateFindsThemBetweenSubSteps)
{
    // A spherical zone of radius 1.5 around (0, 0, 5), far from the emitter: only the
    // bounds of particles that have flown towards it during the update reach it.
    class AheadZone final : public WindModuleInterface
    {
    public:
        size_t GetWindZoneCount() const override { return 1; }
        size_t GetWindZones(WindZoneDescription* out, size_t capacity) const override
        {
            if (capacity == 0)
                return 0;
            out[0] = WindZoneDescription();
            out[0].localToWorld.SetTRS(Vector3f(0, 0, 5), Quaternionf::identity, Vector3f(1, 1, 1));
            out[0].mode = 1;
            out[0].radius = 1.5f;
            out[0].windMain = 4.0f;
            return 1;
        }
    };
    AheadZone wind;
    WindModuleInterface* previous = GetWindModule();
    SetWindModule(&wind);
    for (bool enabled : { true, false })
    {
        ParticleSystem* system = AddEmitter(20.0f, 3.0f);
        system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 5.0f);
        system->GetModules().externalForces.SetEnabled(enabled);
        // World space: the bounds are measured from the particles, not the closed form's
        // box over their whole flight.
        system->GetSettings().moveWithTransform = 1;
        system->Play(false);
        // One update of fixed 0.02 s sub-steps: the first particles pass z = 3.5 after
        // 0.7 s.
        // A first short update leaves bounds measured around the emitter.
        system->Simulate(1, 0.02f);
        ASSERT_LT(system->GetState().boundsMax.z, 1.0f);
        system->Simulate(1, 1.0f);
        const ParticleArrays& particles = system->GetParticleArrays();
        ASSERT_GT(particles.GetParticleCount(), 10u);
        size_t pulled = 0;
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
            pulled += std::fabs(particles.velocity[2][i] - 5.0f) > 1e-4f ? 1 : 0;
        if (enabled)
            EXPECT_GT(pulled, 0u) << "the zone acts once the particles' bounds reach it";
        else
            EXPECT_EQ(0u, pulled);
        system->Stop(0);
    }
    SetWindModule(previous);
}

TEST_F(ParticleSystemTest, DragBySizeSeesTheSizesOfEachSubStep)
{
    // Drag by size slows larger particles more. Particles born during one long update
    // must feel their grown size in its later sub-steps, not only from the next update.
    std::vector<float> speeds[2];
    for (int grown = 0; grown < 2; ++grown)
    {
        ParticleSystem* system = AddEmitter(20.0f, 3.0f);
        ParticleSystemModules& modules = system->GetModules();
        modules.initial.startSpeed.Reset(kMinMaxCurveConstant, 5.0f);
        modules.initial.startSize.Reset(kMinMaxCurveConstant, 1.0f);
        modules.clampVelocity.SetEnabled(true);
        modules.clampVelocity.magnitude.Reset(kMinMaxCurveConstant, 1000.0f);
        modules.clampVelocity.drag.Reset(kMinMaxCurveConstant, 0.5f);
        modules.clampVelocity.multiplyDragByParticleSize = 1;
        modules.size.SetEnabled(grown == 1);
        modules.size.curve.Reset(kMinMaxCurveConstant, 3.0f);
        system->GetSettings().randomSeed = 99;
        system->GetSettings().autoRandomSeed = 0;
        system->Play(false);
        system->Simulate(1, 1.0f); // one update of fixed 0.02 s sub-steps
        const ParticleArrays& particles = system->GetParticleArrays();
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
            speeds[grown].push_back(std::sqrt(particles.velocity[0][i] * particles.velocity[0][i] + particles.velocity[1][i] * particles.velocity[1][i] +
                particles.velocity[2][i] * particles.velocity[2][i]));
        system->Stop(0);
    }
    ASSERT_EQ(speeds[0].size(), speeds[1].size());
    ASSERT_GT(speeds[0].size(), 10u);
    // The oldest half has lived many sub-steps at three times the size.
    for (size_t i = 0; i < speeds[0].size() / 2; ++i)
    {
        EXPECT_LT(speeds[0][i], 5.0f) << i;
        EXPECT_LT(speeds[1][i], speeds[0][i] - 0.01f) << i;
    }
}

TEST_F(ParticleSystemTest, SizesAreNeededDuringTheStepByTheModulesThatReadThem)
{
    struct NeedCase
    {
        const char* name;
        std::function<void(ParticleSystemModules&)> set;
        bool needed;
    };
    const NeedCase cases[] = {
        { "nothing reads sizes", [](ParticleSystemModules&) {}, false },
        { "drag by size", [](ParticleSystemModules& m) { m.clampVelocity.SetEnabled(true); m.clampVelocity.drag.Reset(kMinMaxCurveConstant, 1.0f); m.clampVelocity.multiplyDragByParticleSize = 1; }, true },
        { "drag by size of 0", [](ParticleSystemModules& m) { m.clampVelocity.SetEnabled(true); m.clampVelocity.drag.Reset(kMinMaxCurveConstant, 0.0f); m.clampVelocity.multiplyDragByParticleSize = 1; }, false },
        { "drag not by size", [](ParticleSystemModules& m) { m.clampVelocity.SetEnabled(true); m.clampVelocity.drag.Reset(kMinMaxCurveConstant, 1.0f); m.clampVelocity.multiplyDragByParticleSize = 0; }, false },
        { "collision", [](ParticleSystemModules& m) { m.collision.SetEnabled(true); }, true },
        { "triggers", [](ParticleSystemModules& m) { m.trigger.SetEnabled(true); }, true },
        { "lights ranged by size", [](ParticleSystemModules& m) { m.lights.SetEnabled(true); m.lights.sizeAffectsRange = 1; }, true },
        { "lights not ranged by size", [](ParticleSystemModules& m) { m.lights.SetEnabled(true); m.lights.sizeAffectsRange = 0; }, false },
        { "trails lived by size", [](ParticleSystemModules& m) { m.trail.SetEnabled(true); m.trail.sizeAffectsLifetime = 1; }, true },
        { "a sub-emitter inheriting size", [](ParticleSystemModules& m) { m.sub.SetEnabled(true); m.sub.subEmitters.push_back(SubEmitterData { 0, 0, SubEmitterData::kInheritSize }); }, true },
        { "a sub-emitter inheriting colour", [](ParticleSystemModules& m) { m.sub.SetEnabled(true); m.sub.subEmitters.push_back(SubEmitterData { 0, 0, SubEmitterData::kInheritColor }); }, false },
    };
    for (const NeedCase& c : cases)
    {
        ParticleSystem* system = AddSystem(c.name);
        c.set(system->GetModules());
        EXPECT_EQ(c.needed, system->NeedsSizesDuringStep()) << c.name;
    }
}

TEST_F(ParticleSystemTest, ParticlesBounceOffAPlaneTransformAndRecordTheirContacts)
{
    // A wall at z = 1 facing back along -z (its up axis turned there); the particles
    // leave the emitter along +z at 4.
    GameObject* wall = MakeGameObject("wall");
    m_Objects.push_back(wall);
    Transform* wallTransform = wall->QueryComponent<Transform>();
    wallTransform->SetPosition(Vector3f(0.0f, 0.0f, 1.0f));
    wallTransform->SetRotation(AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), -1.5707964f));
    struct WallCase
    {
        const char* name;
        bool messages;
        int32_t plane;
        bool bounces;
    };
    const WallCase cases[] = {
        { "messages on", true, wallTransform->GetInstanceID(), true },
        { "messages off", false, wallTransform->GetInstanceID(), true },
        { "no plane resolves", true, 123456789, false },
    };
    for (const WallCase& c : cases)
    {
        ParticleSystem* system = AddEmitter(10.0f, 3.0f);
        system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 4.0f);
        system->GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 0.2f);
        CollisionModule& collision = system->GetModules().collision;
        collision.SetEnabled(true);
        collision.collisionMessages = c.messages ? 1 : 0;
        collision.planes[2] = c.plane;
        system->Play(false);
        system->Simulate(1, 1.0f);
        const ParticleArrays& particles = system->GetParticleArrays();
        ASSERT_GT(particles.GetParticleCount(), 5u) << c.name;
        size_t returning = 0;
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        {
            returning += particles.velocity[2][i] < 0.0f ? 1 : 0;
            if (c.bounces)
            {
                EXPECT_LE(particles.position[2][i], 0.9f + 1e-3f) << c.name << " particle " << i << ": never through the wall";
            }
        }
        EXPECT_EQ(c.bounces, returning > 0) << c.name;
        const dynamic_array<CollisionEventRecord>& events = particles.collisionEvents;
        if (c.messages && c.bounces)
        {
            ASSERT_FALSE(events.empty()) << c.name;
            EXPECT_EQ(wallTransform->GetInstanceID(), events[0].colliderID);
            EXPECT_NEAR(0.9f, events[0].first.z, 1e-3f) << "the contact where the particle's radius meets the wall";
            EXPECT_NEAR(-1.0f, events[0].second.z, 1e-4f);
            EXPECT_NEAR(4.0f, events[0].third.z, 1e-3f) << "the velocity before the contact";
        }
        else
        {
            EXPECT_TRUE(events.empty()) << c.name;
        }
        system->Stop(0);
    }
}

TEST_F(ParticleSystemTest, TheVelocityModuleCarriesParticlesInStepsAndInClosedForm)
{
    // Start speed 0, an extra velocity of 1 along x: every particle has gone its age
    // along x, stepped or rebuilt; a speed modifier of 0.5 halves the way it goes.
    struct VelocityCase
    {
        const char* name;
        uint8_t looping;
        uint32_t flags;
        float speedModifier;
    };
    const VelocityCase cases[] = { { "stepped", 1, 1, 1.0f }, { "closed form after a restart", 0, 3, 1.0f }, { "stepped at half speed", 1, 1, 0.5f } };
    for (const VelocityCase& c : cases)
    {
        ParticleSystem* system = AddEmitter(10.0f, 3.0f);
        system->GetSettings().looping = c.looping;
        system->GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        VelocityModule& velocity = system->GetModules().velocity;
        velocity.SetEnabled(true);
        velocity.x.Reset(kMinMaxCurveConstant, 1.0f);
        velocity.speedModifier.Reset(kMinMaxCurveConstant, c.speedModifier);
        system->Play(false);
        system->Simulate(c.flags, 1.5f);
        const ParticleArrays& particles = system->GetParticleArrays();
        ASSERT_GT(particles.GetParticleCount(), 5u) << c.name;
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        {
            const float age = particles.agePercent[i] * 0.01f / particles.invStartLifetime[i];
            EXPECT_NEAR(age * c.speedModifier, particles.position[0][i], 0.03f) << c.name << " particle " << i;
            EXPECT_NEAR(1.0f, particles.animatedVelocity[0][i], 1e-5f) << c.name << ": not added up over the steps";
        }
        system->Stop(0);
    }
}

TEST_F(ParticleSystemTest, ARotatingSystemTurnsAlikeInStepsAndInClosedForm)
{
    // 0.5 rad/s over lifetime: every particle has turned half its age, stepped or rebuilt.
    for (uint32_t flags : { 1u, 3u })
    {
        ParticleSystem* system = AddEmitter(10.0f, 4.0f);
        system->GetSettings().looping = flags == 1u ? 1 : 0;
        RotationModule& rotation = system->GetModules().rotation;
        rotation.SetEnabled(true);
        rotation.curve.Reset(kMinMaxCurveConstant, 0.5f);
        system->Play(false);
        system->Simulate(flags, 3.0f);
        const ParticleArrays& particles = system->GetParticleArrays();
        ASSERT_GT(particles.GetParticleCount(), 5u) << flags;
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        {
            const float age = particles.agePercent[i] * 0.01f / particles.invStartLifetime[i];
            EXPECT_NEAR(0.5f * age, particles.rotation[2][i], 0.03f) << "flags " << flags << " particle " << i;
        }
        system->Stop(0);
    }
}

TEST_F(ParticleSystemTest, EachUpdateGivesPerParticleTrailsAPointUntilTheModuleGoesOffOrToRibbons)
{
    ParticleSystem* system = AddEmitter(20.0f, 10.0f);
    TrailModule& trail = system->GetModules().trail;
    trail.SetEnabled(true);
    trail.minVertexDistance = 0.0f;
    trail.dieWithParticles = 0;
    system->Play(false);
    ParticleSystemUpdateData data = UpdateDataOf(*system);
    // Frames of one sub-step each (below the largest particle step).
    for (int frame = 0; frame < 5; ++frame)
        ParticleSystem::UpdateSystem(data, 0, 0, 0.025f);
    const ParticleArrays& particles = system->GetParticleArrays();
    ASSERT_GT(particles.GetParticleCount(), 0u);
    const ParticleTrailHistory& history = particles.trailHistory;
    ASSERT_TRUE(history.Exists());
    uint64_t longest = 0;
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
    {
        EXPECT_GE(history.count[i], 1u) << "every moving particle records";
        longest = std::max(longest, history.count[i]);
    }
    EXPECT_LE(longest, 5u) << "at most one point per update";
    // The first particle is born in the second frame (half a particle a frame) and
    // records from the third on: a step's points come before its births.
    EXPECT_GE(longest, 3u);
    EXPECT_EQ(history.CountStripVertices(particles.GetParticleCount()), particles.trailVertexCount);
    EXPECT_GT(particles.trailVertexCount, 0u);

    trail.mode = TrailModule::kModeRibbon;
    ParticleSystem::UpdateSystem(data, 0, 0, 0.1f);
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        EXPECT_EQ(0u, history.count[i]) << "ribbons keep no history";
    EXPECT_EQ(0u, particles.trailVertexCount);
}

// With per-particle trails that outlive their particles, a dead particle stays where it
// died while its trail fades.
TEST_F(ParticleSystemTest, ADeadParticleKeptForItsTrailStaysWhereItDied)
{
    ParticleSystem* system = AddEmitter(0.0f, 0.1f);
    TrailModule& trail = system->GetModules().trail;
    trail.SetEnabled(true);
    trail.minVertexDistance = 0.0f;
    trail.dieWithParticles = 0;
    system->Play(false);
    system->EmitCount(1);
    ParticleSystemUpdateData data = UpdateDataOf(*system);
    const ParticleArrays& particles = system->GetParticleArrays();
    // Sub-steps of 0.025 s: dead after the fourth.
    for (int frame = 0; frame < 5; ++frame)
        ParticleSystem::UpdateSystem(data, 0, 0, 0.025f);
    ASSERT_EQ(1u, particles.GetParticleCount()) << "kept for its trail";
    ASSERT_GT(particles.agePercent[0], 100.0f);
    const Vector3f died(particles.position[0][0], particles.position[1][0], particles.position[2][0]);
    EXPECT_GT(died.z, 0.09f);
    ParticleSystem::UpdateSystem(data, 0, 0, 0.025f);
    ASSERT_EQ(1u, particles.GetParticleCount());
    EXPECT_EQ(died.z, particles.position[2][0]);
    EXPECT_EQ(0.0f, particles.velocity[2][0]);
    system->Stop(0);
}

TEST_F(ParticleSystemTest, ALongUpdateOrASimulateGivesTrailsAPointPerSubStep)
{
    // One point per update would leave a trail made in one long step (a script's
    // Simulate, then Pause) a single point at its particle: nothing to draw.
    ParticleSystem* system = AddEmitter(100.0f, 10.0f); // particles from the first step on
    TrailModule& trail = system->GetModules().trail;
    trail.SetEnabled(true);
    trail.minVertexDistance = 0.0f;
    const ParticleArrays& particles = system->GetParticleArrays();
    const ParticleTrailHistory& history = particles.trailHistory;
    const auto longest = [&] {
        uint64_t n = 0;
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
            n = std::max(n, history.count[i]);
        return n;
    };
    system->Play(false);
    dynamic_array<float> steps(kMemTempAlloc);
    ParticleSystemUpdateData data = UpdateDataOf(*system, &steps);
    ParticleSystem::UpdateSystem(data, 0, 0, 0.3f);
    ASSERT_GT(steps.size(), 1u);
    ASSERT_GT(particles.GetParticleCount(), 0u);
    EXPECT_EQ(uint64_t(steps.size()) - 1, longest()) << "the first particle records in each of the update's steps after its birth";
    EXPECT_EQ(history.CountStripVertices(particles.GetParticleCount()), particles.trailVertexCount);

    // A restart and one second in one call, as a script's Simulate does.
    system->Simulate(2u, 1.0f);
    ASSERT_GT(particles.GetParticleCount(), 0u);
    EXPECT_GT(longest(), 10u);
    system->Stop(0);
}
