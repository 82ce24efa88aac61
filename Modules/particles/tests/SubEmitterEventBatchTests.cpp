#include "Modules/particles/ParticleSystem.h"

#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/math/Quaternion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// One parent whose particles all die in one pass, with death targets that each take a
// different road through the emission: world and local space, turned and scaled
// emitters, counts of one to three per death, inherited colour, size, rotation and
// lifetime, start-value curves, the over-lifetime modules that run on new particles,
// lights, a particle limit reached part way, one placed by a shape and one pushed by a
// force drawn for each group of particles.
class SubEmitterEventBatchTest : public ::testing::Test
{
protected:
    static constexpr size_t kDeaths = 300;

    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
    }

    ParticleSystem* AddSystem(const char* name)
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        auto* system = static_cast<ParticleSystem*>(AddComponent(*gameObject, &ParticleSystem::s_TypeRecord));
        system->Stop(0);
        GetParticleSystemManagerPtr()->Remove(*system);
        system->GetModules().shape.SetEnabled(false);
        // Each build of a world draws the same numbers.
        system->GetSettings().autoRandomSeed = 0;
        uint32_t seed = 0x51EDu;
        for (const char* c = name; *c != 0; ++c)
            seed = seed * 31u + uint32_t(*c);
        system->GetSettings().randomSeed = int32_t(seed & 0x7FFFFFFFu);
        system->ResetOwnModuleSeeds();
        return system;
    }

    static void SetDeathBurst(ParticleSystem& target, float count, float minCount)
    {
        EmissionModule& emission = target.GetModules().emission;
        emission.SetBurstCount(1);
        emission.GetBurst(0).countCurve.Reset(minCount == count ? kMinMaxCurveConstant : kMinMaxCurveTwoConstants, count);
        emission.GetBurst(0).countCurve.SetMinScalar(minCount);
    }

    // The world: a parent (simulating in its local space, turned and moved) full of dead
    // particles, and its targets. Built the same way each time it is called.
    struct World
    {
        ParticleSystem* parent = nullptr;
        std::vector<ParticleSystem*> targets;
    };
    World Build()
    {
        World world;
        ParticleSystem* parent = world.parent = AddSystem("parent");
        parent->GetSettings().moveWithTransform = 0;
        parent->GetState().localToWorld.SetTRS(Vector3f(1.0f, -2.0f, 0.5f), AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 0.7f),
            Vector3f(1.0f, 1.0f, 1.0f));
        parent->GetState().emissionState.m_Random.InitState(4242);

        // A plain world-space target: one particle per death, gravity, lights, every
        // inherited value but the rotation.
        ParticleSystem* sparks = AddSystem("sparks");
        SetDeathBurst(*sparks, 1.0f, 1.0f);
        InitialModule& sparksInitial = sparks->GetModules().initial;
        sparksInitial.gravityModifier.Reset(kMinMaxCurveTwoConstants, 1.5f);
        sparksInitial.gravityModifier.SetMinScalar(0.25f);
        sparksInitial.startSpeed.Reset(kMinMaxCurveTwoConstants, 8.0f);
        sparksInitial.startSpeed.SetMinScalar(2.0f);
        sparksInitial.startColor.SetMode(kMinMaxGradientTwoColors);
        sparksInitial.startColor.SetMinColor(ColorRGBA(0.2f, 0.4f, 0.6f, 1.0f));
        sparksInitial.startColor.SetMaxColor(ColorRGBA(1.0f, 0.9f, 0.1f, 0.5f));
        sparks->GetModules().lights.SetEnabled(true);
        sparks->GetModules().lights.ratio = 0.4f;
        sparks->GetModules().lights.randomDistribution = 1;
        sparks->GetModules().inheritVelocity.SetEnabled(true);
        sparks->GetModules().inheritVelocity.m_Curve.Reset(kMinMaxCurveConstant, 0.5f);
        sparks->GetSettings().moveWithTransform = 1;

        // Local space, a turned, moved and scaled emitter, 1 to 3 particles per death
        // (groups of four span deaths), 3D sizes and rotations, the rotation, velocity,
        // noise and limit-velocity modules, and a limit the deaths overrun.
        ParticleSystem* smoke = AddSystem("smoke");
        SetDeathBurst(*smoke, 3.0f, 1.0f);
        smoke->GetSettings().moveWithTransform = 0;
        ParticleSystemState& smokeState = smoke->GetState();
        smokeState.worldToLocal.SetTRS(Vector3f(-3.0f, 0.25f, 2.0f), AxisAngleToQuaternion(Vector3f(0.6f, 0.0f, 0.8f), 1.1f), Vector3f(0.5f, 2.0f, 1.0f));
        QuaternionToMatrix3x3(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.4f), smokeState.localRotation);
        smokeState.emitterScale = Vector3f(1.5f, 0.75f, 1.3f);
        InitialModule& smokeInitial = smoke->GetModules().initial;
        smokeInitial.maxNumParticles = int32_t(kDeaths);
        smokeInitial.size3D = 1;
        smokeInitial.rotation3D = 1;
        smokeInitial.startSize.Reset(kMinMaxCurveTwoConstants, 3.0f);
        smokeInitial.startSize.SetMinScalar(0.5f);
        smokeInitial.startRotation.Reset(kMinMaxCurveTwoConstants, 2.0f);
        smokeInitial.startRotation.SetMinScalar(-1.0f);
        smokeInitial.startLifetime.Reset(kMinMaxCurveTwoConstants, 9.0f);
        smokeInitial.startLifetime.SetMinScalar(3.0f);
        smokeInitial.randomizeRotationDirection = 0.5f;
        smoke->GetModules().rotation.SetEnabled(true);
        smoke->GetModules().rotation.curve.Reset(kMinMaxCurveTwoConstants, 3.0f);
        smoke->GetModules().rotation.curve.SetMinScalar(-3.0f);
        smoke->GetModules().velocity.SetEnabled(true);
        smoke->GetModules().velocity.x.Reset(kMinMaxCurveTwoConstants, 1.0f);
        smoke->GetModules().velocity.x.SetMinScalar(-1.0f);
        smoke->GetModules().velocity.y.Reset(kMinMaxCurveTwoConstants, 0.5f);
        smoke->GetModules().velocity.z.Reset(kMinMaxCurveTwoConstants, 2.0f);
        smoke->GetModules().velocity.speedModifier.Reset(kMinMaxCurveConstant, 0.5f);
        smoke->GetModules().noise.SetEnabled(true);
        smoke->GetModules().noise.strength.Reset(kMinMaxCurveConstant, 2.0f);
        smoke->GetModules().clampVelocity.SetEnabled(true);
        smoke->GetModules().clampVelocity.magnitude.Reset(kMinMaxCurveConstant, 4.0f);
        smoke->GetModules().clampVelocity.dampen = 0.5f;

        // Placed by a cone: its own running placement keeps it one event at a time.
        ParticleSystem* cone = AddSystem("cone");
        SetDeathBurst(*cone, 2.0f, 2.0f);
        cone->GetModules().shape.SetEnabled(true);
        cone->GetModules().shape.type = ShapeModule::kConeBody;

        // Pushed by a force drawn afresh for each group of four: one event at a time, each
        // event's particles take a draw of their own.
        ParticleSystem* gusts = AddSystem("gusts");
        SetDeathBurst(*gusts, 2.0f, 1.0f);
        ForceModule& force = gusts->GetModules().force;
        force.SetEnabled(true);
        force.randomizePerFrame = 1;
        force.x.Reset(kMinMaxCurveTwoConstants, 2.0f);
        force.x.SetMinScalar(-2.0f);
        force.y.Reset(kMinMaxCurveTwoConstants, 1.0f);
        force.z.Reset(kMinMaxCurveTwoConstants, 3.0f);

        world.targets = { sparks, smoke, cone, gusts };
        SubModule& sub = parent->GetModules().sub;
        sub.SetEnabled(true);
        const int32_t all = SubEmitterData::kInheritColor | SubEmitterData::kInheritSize | SubEmitterData::kInheritLifetime;
        sub.subEmitters.push_back(SubEmitterData { sparks->GetInstanceID(), SubModule::kDeath, all });
        sub.subEmitters.push_back(SubEmitterData { smoke->GetInstanceID(), SubModule::kDeath, all | SubEmitterData::kInheritRotation });
        sub.subEmitters.push_back(SubEmitterData { cone->GetInstanceID(), SubModule::kDeath, 0 });
        sub.subEmitters.push_back(SubEmitterData { gusts->GetInstanceID(), SubModule::kDeath, 0 });

        ParticleArrays& particles = parent->GetParticleArrays();
        particles.Ensure3DSize();
        size_t requested = kDeaths, old = 0;
        const size_t start = particles.BeginAddParticles(requested, old, int32_t(kDeaths));
        uint32_t x = 0x2545F491u;
        const auto next = [&x]() {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return float(x >> 8) / 16777216.0f;
        };
        for (size_t i = 0; i < requested; ++i)
        {
            const size_t p = start + i;
            for (int c = 0; c < 3; ++c)
            {
                particles.position[c][p] = next() * 20.0f - 10.0f;
                // Every tenth particle stands still: its events take the identity turn.
                particles.velocity[c][p] = i % 10 == 0 ? 0.0f : next() * 6.0f - 3.0f;
                particles.animatedVelocity[c][p] = i % 10 == 0 ? 0.0f : next() - 0.5f;
                particles.startSize[c][p] = 0.5f + next();
            }
            particles.rotation[2][p] = next() * 6.0f;
            particles.color[p] = x;
            particles.randomSeed[p] = x * 2654435761u;
            particles.invStartLifetime[p] = 0.25f + next();
            particles.agePercent[p] = 100.5f + next();
        }
        particles.EndAddParticles(start, old, requested);
        return world;
    }

    // Every live particle's every stream and bit, and the generators the next emission
    // draws from, as words.
    static std::vector<uint32_t> Dump(ParticleSystem& system)
    {
        std::vector<uint32_t> out;
        const ParticleArrays& p = system.GetParticleArrays();
        const size_t n = p.GetParticleCount();
        out.push_back(uint32_t(n));
        const auto floats = [&](const ParticleArrays::FloatStream& stream) {
            for (size_t i = 0; i < n; ++i)
            {
                uint32_t bits;
                memcpy(&bits, &stream[i], sizeof(bits));
                out.push_back(bits);
            }
        };
        const auto words = [&](const ParticleArrays::WordStream& stream) {
            for (size_t i = 0; i < n; ++i)
                out.push_back(stream[i]);
        };
        for (int c = 0; c < 3; ++c)
        {
            floats(p.position[c]);
            floats(p.velocity[c]);
            floats(p.animatedVelocity[c]);
            if (p.hasInheritedVelocity)
                floats(p.inheritedVelocity[c]);
            if (p.hasAxisOfRotation)
                floats(p.axisOfRotation[c]);
            if (c == 2 || p.has3DRotation)
                floats(p.rotation[c]);
            if (p.hasAngularVelocity && (c == 2 || p.has3DRotation))
                floats(p.angularVelocity[c]);
            if (c == 0 || p.has3DSize)
                floats(p.startSize[c]);
            if (p.hasCurrentSize && (c == 0 || p.has3DSize))
                floats(p.currentSize[c]);
            if (p.hasNoiseStreamB)
                floats(p.noiseStreamB[c]);
        }
        words(p.color);
        words(p.randomSeed);
        floats(p.agePercent);
        floats(p.invStartLifetime);
        if (p.hasVelocityScale)
            floats(p.velocityScale);
        if (p.hasLightBits)
            for (size_t i = 0; i < n; ++i)
                out.push_back(ParticleArrays::GetBit(p.lightBits, i) ? 1u : 0u);
        Rand4 initial = system.GetModules().initial.m_Random;
        uint32_t draws[4];
        initial.Get(draws);
        out.insert(out.end(), draws, draws + 4);
        Rand lights = system.GetModules().lights.m_Random;
        out.push_back(lights.Get());
        Rand4 force = system.GetModules().force.perFrameRandom;
        force.Get(draws);
        out.insert(out.end(), draws, draws + 4);
        return out;
    }

    // Kills every particle of the world's parent, last first, with the deaths' events
    // emitted at once or held in a batch; the targets' dumps after.
    std::vector<std::vector<uint32_t>> KillAll(bool batched)
    {
        World world = Build();
        ParticleSystem& parent = *world.parent;
        ParticleSystemUpdateData data;
        data.system = &parent;
        data.settings = &parent.GetSettings();
        data.state = &parent.GetState();
        data.PrepareSubEmitterTargets();
        EXPECT_EQ(4, data.deathCount);
        ParticleArrays& particles = parent.GetParticleArrays();
        size_t count = particles.GetParticleCount();
        EXPECT_EQ(kDeaths, count);
        if (batched)
        {
            SubEmitterEventBatch batch(data);
            // Scattered kills move the last particle into each slot, as the step does.
            for (size_t i = 0; count > 0; i += 7)
                ParticleSystem::KillParticle(data, particles, i % count, count);
        }
        else
        {
            for (size_t i = 0; count > 0; i += 7)
                ParticleSystem::KillParticle(data, particles, i % count, count);
        }
        data.ReleaseSubEmitterTargets();
        std::vector<std::vector<uint32_t>> dumps;
        for (ParticleSystem* target : world.targets)
            dumps.push_back(Dump(*target));
        return dumps;
    }

    std::vector<GameObject*> m_Objects;
};

TEST_F(SubEmitterEventBatchTest, HeldDeathsGiveEachTargetTheParticlesOfDeathsEmittedOneByOne)
{
    const std::vector<std::vector<uint32_t>> reference = KillAll(false);
    const std::vector<std::vector<uint32_t>> batched = KillAll(true);
    const char* names[] = { "sparks", "smoke", "cone", "gusts" };
    ASSERT_EQ(reference.size(), batched.size());
    for (size_t t = 0; t < reference.size(); ++t)
    {
        // Every death gave particles: one to sparks, one to three to smoke up to its
        // limit, two to the cone.
        EXPECT_GT(reference[t][0], 0u) << names[t];
        EXPECT_EQ(reference[t][0], batched[t][0]) << names[t] << ": particle count";
        ASSERT_EQ(reference[t].size(), batched[t].size()) << names[t];
        size_t differ = 0;
        for (size_t w = 0; w < reference[t].size(); ++w)
            differ += reference[t][w] != batched[t][w] ? 1 : 0;
        EXPECT_EQ(0u, differ) << names[t] << ": words that differ from the one-by-one emission";
    }
    EXPECT_EQ(uint32_t(kDeaths), reference[0][0]);
    EXPECT_EQ(uint32_t(kDeaths), reference[1][0]) << "smoke stops at its limit";
    EXPECT_EQ(uint32_t(2 * kDeaths), reference[2][0]);
}

// Events of a batch that must be carried over the time since the event, and events the
// target would no longer see alive, are each handled as on their own.
TEST_F(SubEmitterEventBatchTest, HeldEventsKeepTheirAgeAndTheirOrderAcrossFlushes)
{
    struct Case
    {
        const char* name;
        float since;
        size_t events;
    };
    const Case cases[] = {
        { "now, more events than one flush holds", 0.0f, 150 },
        { "carried over sub-steps", 0.05f, 20 },
        { "older than the lifetime", 30.0f, 20 },
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> dumps[2];
        for (int batched = 0; batched < 2; ++batched)
        {
            ParticleSystem* target = AddSystem("target");
            target->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 20.0f);
            target->GetModules().initial.gravityModifier.Reset(kMinMaxCurveConstant, 1.0f);
            target->GetModules().rotation.SetEnabled(true);
            target->GetModules().rotation.curve.Reset(kMinMaxCurveConstant, 2.0f);
            target->Play(false);
            ParticleSystem* parent = AddSystem("parent");
            ParticleSystemUpdateData data;
            data.system = parent;
            data.settings = &parent->GetSettings();
            data.state = &parent->GetState();
            const auto emitAll = [&](SubEmitterEventBatch* batch) {
                for (size_t e = 0; e < c.events; ++e)
                {
                    SubEmitterEmitEvent event;
                    event.position = Vector3f(float(e), 1.0f, -float(e) * 0.5f);
                    event.velocity = Vector3f(0.5f, float(e % 5), 1.0f);
                    event.count = int64_t(1 + e % 4);
                    event.timeSinceEvent = c.since;
                    event.lifetimeFactor = 0.5f + float(e % 3);
                    if (batch != nullptr)
                        batch->Add(*target, event);
                    else
                        ParticleSystem::EmitFromSubEmitterEvent(*target, event);
                }
            };
            if (batched)
            {
                SubEmitterEventBatch batch(data);
                emitAll(&batch);
            }
            else
            {
                emitAll(nullptr);
            }
            dumps[batched] = Dump(*target);
            target->Stop(0);
        }
        EXPECT_EQ(dumps[0], dumps[1]) << c.name;
        EXPECT_EQ(c.since < 20.0f, dumps[0][0] > 0) << c.name;
    }
}

} // namespace
