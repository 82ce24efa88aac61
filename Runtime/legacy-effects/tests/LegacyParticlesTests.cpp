// The legacy particle family: the random generator, timed and scripted emission, the
// ellipsoid emitter's particles, the animator's ageing, colours and motion, the module's
// frame update and the stored forms.
#include "Runtime/legacy-effects/EllipsoidParticleEmitter.h"
#include "Runtime/legacy-effects/LegacyParticles.h"
#include "Runtime/legacy-effects/LegacyParticlesModule.h"
#include "Runtime/legacy-effects/ParticleAnimator.h"
#include "Runtime/legacy-effects/ParticleRenderer.h"

#include "Runtime/memory/MemoryLabel.h"

#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::vector<std::string> EmitterFieldNames(const TypeTree& tree)
{
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    return names;
}

// An emitter (and, when asked, an animator) on a GameObject of its own; a time manager
// stepping 1/50 s per frame.
class LegacyParticlesTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        RegisterModule_ParticlesLegacy();
        ReseedLegacyParticleGenerators();
        m_Time = NewTestObject<TimeManager>();
        m_Time->Reset();
        m_Time->SetCaptureFramerate(50);
        GetManagerContext().SetManager(kManagerTimeManager, m_Time);
    }
    void TearDown() override
    {
        for (GameObject* object : m_Objects)
            DestroyObjectImmediate(object);
        GetManagerContext().SetManager(kManagerTimeManager, nullptr);
        DestroyObjectImmediate(m_Time);
        GameObjectTest::TearDown();
    }
    EllipsoidParticleEmitter& MakeEmitter(bool withAnimator = false)
    {
        GameObject* object = MakeGameObject("emitter");
        m_Objects.push_back(object);
        auto* emitter = static_cast<EllipsoidParticleEmitter*>(AddComponent(*object, &EllipsoidParticleEmitter::s_TypeRecord, nullptr, nullptr));
        if (withAnimator)
            AddComponent(*object, &ParticleAnimator::s_TypeRecord, nullptr, nullptr);
        return *emitter;
    }
    static ParticleAnimator& AnimatorOf(ParticleEmitter& emitter) { return *emitter.GetGameObjectPtr()->QueryComponent<ParticleAnimator>(); }

    TimeManager* m_Time = nullptr;
    std::vector<GameObject*> m_Objects;
};
} // namespace

TEST(XorShift128Test, SeedingSequenceAndFloats)
{
    XorShift128 random(5);
    EXPECT_EQ(5u, random.x);
    EXPECT_EQ(5u * 1812433253u + 1u, random.y);
    // Marsaglia's xorshift128 from that state.
    EXPECT_EQ(2262068647u, random.Next());
    EXPECT_EQ(3082244601u, random.Next());
    EXPECT_EQ(2404208486u, random.Next());
    // The low 23 bits over 8388607: both ends included.
    XorShift128 ends(1);
    ends.w = 0;
    ends.x = ends.y = ends.z = 0;
    EXPECT_EQ(0.0f, ends.NextFloat());
    EXPECT_EQ(0.25f, XorShift128(7).Range(0.25f, 0.25f));
}

TEST_F(LegacyParticlesTest, TimedEmissionCarriesFractionsAndStopsAtItsReserve)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter();
    // 50 per second at 0.016 s: 0 then 1 (0.8, then 0.6 carried).
    emitter.TimedEmit(0.016f);
    EXPECT_EQ(0u, emitter.GetParticles().size());
    EXPECT_NEAR(0.8f, emitter.GetEmissionAccumulator(), 1e-5f);
    emitter.TimedEmit(0.016f);
    EXPECT_EQ(1u, emitter.GetParticles().size());
    EXPECT_NEAR(0.6f, emitter.GetEmissionAccumulator(), 1e-5f);
    // 50 per second for 3 seconds reserves 151; without an animator nothing dies, so
    // emission stops there.
    EXPECT_EQ(151u, emitter.GetParticles().capacity());
    for (int i = 0; i < 400; ++i)
        emitter.TimedEmit(0.02f);
    EXPECT_EQ(151u, emitter.GetParticles().size());

    // At 10000 per second the reserve is 16251 but no emitter passes 16250.
    EllipsoidParticleEmitter& busy = MakeEmitter();
    busy.minEmission = busy.maxEmission = 10000.0f;
    for (int i = 0; i < 200; ++i)
        busy.TimedEmit(0.02f);
    EXPECT_EQ(16251u, busy.GetParticles().capacity());
    EXPECT_EQ(size_t(kMaxLegacyParticles), busy.GetParticles().size());
}

TEST_F(LegacyParticlesTest, AOneShotEmitterBurstsOnlyWhenEmpty)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter();
    emitter.m_OneShot = true;
    emitter.minEmission = emitter.maxEmission = 20.0f;
    emitter.TimedEmit(0.02f);
    EXPECT_EQ(20u, emitter.GetParticles().size());
    emitter.TimedEmit(0.02f);
    EXPECT_EQ(20u, emitter.GetParticles().size());
    // Negative counts from scripts emit nothing.
    emitter.EmitParticles(-5, 50.0f);
    EXPECT_EQ(20u, emitter.GetParticles().size());
    emitter.ClearParticles();
    emitter.TimedEmit(0.02f);
    EXPECT_EQ(20u, emitter.GetParticles().size());
}

TEST_F(LegacyParticlesTest, ScriptParticlesInAndOut)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter();
    LegacyScriptParticle records[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        records[i].position = Vector3f(float(i), 0.0f, -float(i));
        records[i].energy = i == 1 ? 0.0f : 2.0f;
        records[i].startEnergy = 1.0f;
        records[i].rotation = 90.0f;
        records[i].color[0] = 2.0f;
        records[i].color[3] = 0.5f;
    }
    emitter.SetParticles(records, 3);
    // The second (energy 0) is dropped, the others keep their order; the bounds see all three.
    ASSERT_EQ(2u, emitter.GetParticles().size());
    EXPECT_EQ(0.0f, emitter.GetParticles()[0].position.x);
    EXPECT_EQ(2.0f, emitter.GetParticles()[1].position.x);
    EXPECT_EQ(Vector3f(0, 0, -2), emitter.GetInfo().boundsMin);
    EXPECT_EQ(Vector3f(2, 0, 0), emitter.GetInfo().boundsMax);
    EXPECT_EQ(2.0f, emitter.GetParticles()[0].startEnergy);
    EXPECT_EQ(255, emitter.GetParticles()[0].color[0]);
    EXPECT_EQ(128, emitter.GetParticles()[0].color[3]);

    LegacyScriptParticle out[2];
    ASSERT_TRUE(emitter.ReadParticles(out, 0, 2));
    EXPECT_NEAR(90.0f, out[1].rotation, 1e-4f);
    EXPECT_NEAR(128.0f / 255.0f, out[1].color[3], 1e-6f);
    {
        LogCapture log;
        EXPECT_FALSE(emitter.ReadParticles(out, 1, 2));
        EXPECT_EQ(1, log.Count("Reading out of bounds particles"));
    }
    // Nothing from an empty emitter: no message.
    EllipsoidParticleEmitter& empty = MakeEmitter();
    LogCapture quiet;
    EXPECT_TRUE(empty.ReadParticles(out, 0, 0));
    EXPECT_EQ(0, quiet.Count("Reading out of bounds particles"));

    // More than 16250 records: an error, the first 16250 used.
    std::vector<LegacyScriptParticle> many(16251);
    for (LegacyScriptParticle& record : many)
        record.energy = 1.0f;
    LogCapture log;
    emitter.SetParticles(many.data(), int32_t(many.size()));
    EXPECT_EQ(1, log.Count("You are assigning more than 16250 particles"));
    EXPECT_EQ(16250u, emitter.GetParticles().size());
    // A full emitter refuses single particles silently.
    emitter.EmitSingle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1.0f, 1.0f, ColorRGBA(1, 1, 1, 1), 0.0f, 0.0f);
    EXPECT_EQ(16250u, emitter.GetParticles().size());
}

// Angles cross between degrees (scripts) and radians (the array) by the conversions'
// own steps, each rounded to single precision: x / 360 * 2 * pi in, x * 0.5 / pi * 360
// out, as an emitted particle's are, so the same angle is stored alike either way.
TEST_F(LegacyParticlesTest, AnglesCrossByTheConversionsOwnSteps)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter();
    const float degrees[] = {3.0f, 10.0f, 30.0f, 45.0f, 90.0f, 171.88734f};
    for (float angle : degrees)
    {
        SCOPED_TRACE(angle);
        LegacyScriptParticle record = {};
        record.energy = record.startEnergy = 1.0f;
        record.rotation = angle;
        record.angularVelocity = angle;
        emitter.SetParticles(&record, 1);
        ASSERT_EQ(1u, emitter.GetParticles().size());
        volatile float in = angle;
        const float radians = in / 360.0f * 2.0f * kLegacyParticlePi;
        EXPECT_EQ(radians, emitter.GetParticles()[0].rotation);
        EXPECT_EQ(radians, emitter.GetParticles()[0].angularVelocity);
        emitter.GetParticles()[0].rotation = 3.0f;
        emitter.GetParticles()[0].angularVelocity = 0.1f;
        LegacyScriptParticle out = {};
        ASSERT_TRUE(emitter.ReadParticles(&out, 0, 1));
        volatile float three = 3.0f, tenth = 0.1f;
        EXPECT_EQ(three * 0.5f / kLegacyParticlePi * 360.0f, out.rotation);
        EXPECT_EQ(tenth * 0.5f / kLegacyParticlePi * 360.0f, out.angularVelocity);
    }
}

// Growing past the capacity makes room for the size again or for what is added, the
// larger: the same from a script's assignment as from an emission, so that a replaced
// set leaves timed emission the headroom it had.
TEST_F(LegacyParticlesTest, TheParticleArrayGrowsFromItsCurrentSize)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter();
    emitter.EmitParticles(100, 50.0f);
    ASSERT_EQ(100u, emitter.GetParticles().size());
    EXPECT_EQ(100u, emitter.GetParticles().capacity());

    std::vector<LegacyScriptParticle> records(150);
    for (LegacyScriptParticle& record : records)
        record.energy = 1.0f;
    emitter.SetParticles(records.data(), int32_t(records.size()));
    EXPECT_EQ(150u, emitter.GetParticles().size());
    EXPECT_EQ(200u, emitter.GetParticles().capacity());

    // Within the capacity nothing moves; one past it doubles.
    emitter.SetParticles(records.data(), 120);
    EXPECT_EQ(200u, emitter.GetParticles().capacity());
    emitter.EmitParticles(90, 50.0f);
    EXPECT_EQ(210u, emitter.GetParticles().size());
    EXPECT_EQ(240u, emitter.GetParticles().capacity());
}

// The particle array asks for 16-byte storage and sits on 16-byte boundaries however it
// was allocated: grown by each kind of emission, reserved by timed emission, regrown
// after a clear, copied and assigned. The allocation entry points round every request
// up to 16 today, so the array's own request is checked beside its addresses: the
// particles keep their boundary if that rounding ever narrows.
TEST_F(LegacyParticlesTest, TheParticleArrayIsSixteenByteAligned)
{
    EXPECT_EQ(size_t(16), LegacyParticleArray::GetAlignment());
    auto aligned = [](const LegacyParticleArray& particles) { return reinterpret_cast<uintptr_t>(particles.data()) % 16 == 0; };
    std::vector<LegacyScriptParticle> records(300);
    for (LegacyScriptParticle& record : records)
        record.energy = 1.0f;

    typedef void (*Grow)(ParticleEmitter& emitter, const std::vector<LegacyScriptParticle>& records, int32_t step);
    const std::pair<const char*, Grow> growths[] = {
        {"EmitSingle",
            [](ParticleEmitter& emitter, const std::vector<LegacyScriptParticle>&, int32_t) {
                emitter.EmitSingle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1.0f, 1.0f, ColorRGBA(1, 1, 1, 1), 0.0f, 0.0f);
            }},
        {"EmitParticles", [](ParticleEmitter& emitter, const std::vector<LegacyScriptParticle>&, int32_t step) { emitter.EmitParticles(step % 7 + 1, 50.0f); }},
        {"SetParticles",
            [](ParticleEmitter& emitter, const std::vector<LegacyScriptParticle>& all, int32_t step) { emitter.SetParticles(all.data(), step * 5 % 299 + 1); }},
        {"TimedEmit",
            [](ParticleEmitter& emitter, const std::vector<LegacyScriptParticle>&, int32_t step) {
                // A new exact reserve every step: 3 seconds at a rising rate.
                emitter.minEmission = emitter.maxEmission = 50.0f * float(step + 1);
                emitter.TimedEmit(0.02f);
            }},
    };
    for (const auto& [name, grow] : growths)
    {
        SCOPED_TRACE(name);
        EllipsoidParticleEmitter& emitter = MakeEmitter();
        std::vector<LegacyParticleArray> copies;
        for (int32_t step = 0; step < 60; ++step)
        {
            SCOPED_TRACE(step);
            grow(emitter, records, step);
            ASSERT_FALSE(emitter.GetParticles().empty());
            ASSERT_TRUE(aligned(emitter.GetParticles()));
            copies.emplace_back(emitter.GetParticles());
            ASSERT_TRUE(aligned(copies.back()));
            LegacyParticleArray assigned(kMemParticles);
            assigned = emitter.GetParticles();
            ASSERT_TRUE(aligned(assigned));
        }
        emitter.ClearParticles();
        grow(emitter, records, 1);
        EXPECT_TRUE(aligned(emitter.GetParticles()));
    }
}

TEST_F(LegacyParticlesTest, EllipsoidParticlesFromTheirOwnGenerator)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter();
    emitter.minSize = 0.5f;
    emitter.maxSize = 1.5f;
    // A zero ellipsoid: every particle on the emission path, no tangential velocity.
    emitter.m_Ellipsoid = Vector3f(0, 0, 0);
    emitter.tangentVelocity = Vector3f(3, 3, 3);
    emitter.EmitParticles(10, 50.0f);
    ASSERT_EQ(10u, emitter.GetParticles().size());
    for (const LegacyParticle& p : emitter.GetParticles())
    {
        EXPECT_EQ(Vector3f(0, 0, 0), p.position);
        EXPECT_EQ(Vector3f(0, 0, 0), p.velocity);
        EXPECT_EQ(0.0f, p.rotation);
        EXPECT_GE(p.size, 0.5f);
        EXPECT_LE(p.size, 1.5f);
        EXPECT_EQ(255, p.color[3]);
        EXPECT_NEAR(3.0f, p.startEnergy, 1e-6f);
    }
    // A hollow core of 1: every offset on the ellipsoid's surface.
    EllipsoidParticleEmitter& shell = MakeEmitter();
    shell.m_Ellipsoid = Vector3f(2, 2, 2);
    shell.m_MinEmitterRange = 1.0f;
    shell.EmitParticles(20, 50.0f);
    for (const LegacyParticle& p : shell.GetParticles())
        EXPECT_NEAR(2.0f, Magnitude(p.position), 1e-4f);

    // The same sequence after the generators restart (as after a scene load); with
    // random rotation each particle takes one draw more.
    ReseedLegacyParticleGenerators();
    EllipsoidParticleEmitter& first = MakeEmitter();
    first.EmitParticles(5, 50.0f);
    ReseedLegacyParticleGenerators();
    EllipsoidParticleEmitter& second = MakeEmitter();
    second.EmitParticles(5, 50.0f);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(0, std::memcmp(&first.GetParticles()[i], &second.GetParticles()[i], sizeof(LegacyParticle))) << i;
    ReseedLegacyParticleGenerators();
    EllipsoidParticleEmitter& spun = MakeEmitter();
    spun.rndRotation = true;
    spun.EmitParticles(1, 50.0f);
    XorShift128 expected(3);
    for (int i = 0; i < 12; ++i)
        expected.Next();
    EXPECT_EQ(expected.w, GetEllipsoidEmitterGenerator().w);
}

TEST_F(LegacyParticlesTest, TheAnimatorAgesColoursMovesAndRemoves)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter(true);
    ParticleAnimator& animator = AnimatorOf(emitter);
    LegacyScriptParticle records[3] = {};
    records[0].energy = records[0].startEnergy = 8.0f;
    records[0].velocity = Vector3f(4, 0, 0);
    records[1].energy = 3.0f; // 3/8 of its start energy after one second: x = 1.5
    records[1].startEnergy = 8.0f;
    records[2].energy = 0.5f; // dies in the step
    records[2].startEnergy = 8.0f;
    emitter.SetParticles(records, 3);
    animator.SetDamping(0.5f);
    // Keys 0 … 4 with distinct reds.
    const uint8_t reds[5] = {0, 40, 80, 160, 240};
    for (int i = 0; i < 5; ++i)
        animator.colorAnimation[i] = uint32_t(reds[i]) | 0xFF000000u;
    records[1].energy = 4.0f;
    emitter.SetParticles(records, 3);
    animator.Update(emitter.GetParticles(), emitter.GetInfo(), 1.0f);
    ASSERT_EQ(2u, emitter.GetParticles().size());
    const LegacyParticle& moving = emitter.GetParticles()[0];
    // Damping 0.5 for one second halves the speed; the position moves by the new speed.
    EXPECT_FLOAT_EQ(2.0f, moving.velocity.x);
    EXPECT_FLOAT_EQ(2.0f, moving.position.x);
    // 7 of 8 left: x = 3.5, from key 1 towards key 0 with weight 128: 40 + (0 − 40)·128/256.
    EXPECT_EQ(20, moving.color[0]);
    // 3 of 8 left: x = 1.5, from key 3 towards key 2 with weight 128: 160 + (80 − 160)·128/256.
    EXPECT_EQ(120, emitter.GetParticles()[1].color[0]);
    EXPECT_EQ(Vector3f(0, 0, 0), emitter.GetInfo().boundsMin);
    EXPECT_EQ(Vector3f(2, 0, 0), emitter.GetInfo().boundsMax);

    // A script's value is stored as given (above 1 the particles speed up), except
    // that a negative one is taken as 0.
    animator.SetDamping(1.5f);
    EXPECT_EQ(1.5f, animator.GetDamping());
    animator.SetDamping(-3.0f);
    EXPECT_EQ(0.0f, animator.GetDamping());
    const TypeTree tree = GenerateObjectTree(animator);
    const std::vector<std::string> names = EmitterFieldNames(tree);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ("Does Animate Color?", names[1]);
    EXPECT_EQ("colorAnimation[0]", names[2]);
    EXPECT_EQ("autodestruct", names.back());

    // Frozen: nothing ages.
    animator.stopSimulation = true;
    const float energy = emitter.GetParticles()[0].energy;
    animator.Update(emitter.GetParticles(), emitter.GetInfo(), 1.0f);
    EXPECT_EQ(energy, emitter.GetParticles()[0].energy);
}

TEST_F(LegacyParticlesTest, AutodestructOnceTheParticlesAreGone)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter(true);
    ParticleAnimator& animator = AnimatorOf(emitter);
    animator.SetAutodestruct(true);
    EXPECT_EQ(1, animator.GetAutodestructState());
    // Never emitted: it stays armed.
    EXPECT_FALSE(animator.WillAutodestruct(emitter.GetInfo()));
    emitter.EmitSingle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1.0f, 0.5f, ColorRGBA(1, 1, 1, 1), 0.0f, 0.0f);
    animator.Update(emitter.GetParticles(), emitter.GetInfo(), 0.1f);
    EXPECT_EQ(2, animator.GetAutodestructState());
    EXPECT_TRUE(animator.WillAutodestruct(emitter.GetInfo()));
}

TEST_F(LegacyParticlesTest, TheFrameUpdateRunsLinkedEmittersWhilePlaying)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter(true);
    EXPECT_TRUE(emitter.IsInUpdateList());
    // A frame of 1/50 s at 50 per second: one particle, aged by the animator.
    m_Time->Update();
    m_Time->Update();
    ASSERT_NEAR(0.02f, m_Time->GetFrameClock().m_DeltaTime, 1e-6f);
    UpdateLegacyParticleEmitters();
    EXPECT_EQ(1u, emitter.GetParticles().size());
    // A disabled emitter is skipped; a deactivated one leaves the list.
    emitter.SetEnabled(false);
    UpdateLegacyParticleEmitters();
    EXPECT_EQ(1u, emitter.GetParticles().size());
    emitter.SetEnabled(true);
    const size_t linked = GetLegacyParticleEmitterCount();
    emitter.GetGameObjectPtr()->Deactivate(0);
    EXPECT_FALSE(emitter.IsInUpdateList());
    EXPECT_EQ(linked - 1, GetLegacyParticleEmitterCount());

    // The module's stage sits in its player-loop slot once installed, and twice is once.
    InstallLegacyParticleUpdate();
    InstallLegacyParticleUpdate();
    EXPECT_NE(nullptr, PlayerLoopTable[kPlayerLoopLegacyParticles]);
    EXPECT_EQ(std::string("ParticlesLegacy"), EllipsoidParticleEmitter::s_TypeRecord.module);

    // The emitter's stored form.
    const TypeTree tree = GenerateObjectTree(emitter);
    const std::vector<std::string> names = EmitterFieldNames(tree);
    ASSERT_EQ(21u, names.size());
    EXPECT_EQ("Simulate in Worldspace?", names[17]);
    EXPECT_EQ("m_OneShot", names[18]);
    EXPECT_EQ("m_Ellipsoid", names[19]);
    EXPECT_EQ(2, tree.Root()->m_Version);
}

namespace
{
// One particle record of a draw through the identity view (the camera at the origin
// looking down −z), world space, no size limit.
LegacyParticleDrawData DrawOf(LegacyParticle* particles, int32_t count, int32_t mode)
{
    LegacyParticleDrawData data = {};
    data.emitterMatrix = Matrix4x4f::identity;
    data.viewMatrix = Matrix4x4f::identity;
    data.cameraRotation = Quaternionf(0, 0, 0, 1);
    data.sizeLimitOffset = 1e9f;
    data.renderMode = mode;
    data.worldSpace = true;
    data.particleCount = count;
    data.particles = particles;
    return data;
}

LegacyParticle ParticleAt(const Vector3f& position, float size = 1.0f)
{
    LegacyParticle p = {};
    p.position = position;
    p.size = size;
    p.energy = p.startEnergy = 1.0f;
    p.color[0] = p.color[3] = 200;
    return p;
}
} // namespace

TEST_F(LegacyParticlesTest, RendererTexturesSheetsAndItsFrames)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter();
    auto* renderer = static_cast<ParticleRenderer*>(AddComponent(*emitter.GetGameObjectPtr(), &ParticleRenderer::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(nullptr, renderer);
    EXPECT_TRUE(renderer->GetUVFrames().empty());
    renderer->SetUVAnimationXTile(4);
    renderer->SetUVAnimationYTile(2);
    ASSERT_EQ(8u, renderer->GetUVFrames().size());
    const LegacyParticleUVFrame first = renderer->GetUVFrames()[0];
    EXPECT_EQ(0.0f, first.u);
    EXPECT_EQ(0.5f, first.v);
    EXPECT_EQ(0.25f, first.width);
    EXPECT_EQ(0.5f, first.height);
    renderer->SetUVAnimationXTile(-3);
    EXPECT_EQ(1, renderer->GetUVAnimationXTile());
    renderer->SetUVAnimationCycles(-1.0f);
    EXPECT_EQ(0.0f, renderer->GetUVAnimationCycles());

    // Frames by remaining energy: full shows frame 0, half frame 4 of 8, and with two
    // cycles half is frame 0 again.
    const LegacyParticleUVFrame frames[8] = {{0, 0, 0.125f, 1}, {0.125f, 0, 0.125f, 1}, {0.25f, 0, 0.125f, 1}, {0.375f, 0, 0.125f, 1},
        {0.5f, 0, 0.125f, 1}, {0.625f, 0, 0.125f, 1}, {0.75f, 0, 0.125f, 1}, {0.875f, 0, 0.125f, 1}};
    struct Case
    {
        float energy;
        int32_t totalFrames;
        float u;
    } cases[] = {{1.0f, 8, 0.0f}, {0.5f, 8, 0.5f}, {0.5f, 16, 0.0f}, {0.01f, 8, 0.875f}, {-1.0f, 8, 0.0f}};
    for (const Case& c : cases)
    {
        LegacyParticle particle = ParticleAt(Vector3f(0, 0, -5));
        particle.energy = c.energy;
        LegacyParticleDrawData data = DrawOf(&particle, 1, kLegacyParticleCameraFacing);
        data.uvFrameCount = 8;
        data.uvFrames = frames;
        data.totalFrames = c.totalFrames;
        LegacyParticleVertex quad[4];
        ASSERT_TRUE(WriteLegacyParticleQuads(data, quad));
        EXPECT_FLOAT_EQ(c.u, quad[0].uv[0]) << c.energy << " " << c.totalFrames;
    }
    // Born with no energy to spend (minimum and maximum energy 0) but still alive: its
    // share of life left counts as whole, so it shows frame 0 for any number of cycles.
    LegacyParticle newborn = ParticleAt(Vector3f(0, 0, -5));
    newborn.startEnergy = 0.0f;
    newborn.energy = 0.5f;
    LegacyParticleDrawData data = DrawOf(&newborn, 1, kLegacyParticleCameraFacing);
    data.uvFrameCount = 8;
    data.uvFrames = frames;
    data.totalFrames = 12;
    LegacyParticleVertex quad[4];
    ASSERT_TRUE(WriteLegacyParticleQuads(data, quad));
    EXPECT_FLOAT_EQ(0.0f, quad[0].uv[0]);
}

TEST(LegacyParticleQuadsTest, ModesLimitsAndOrder)
{
    // Camera-facing: a square of the particle's size around it, at most the limit wide.
    LegacyParticle particle = ParticleAt(Vector3f(0, 0, -5), 2.0f);
    LegacyParticleDrawData data = DrawOf(&particle, 1, kLegacyParticleCameraFacing);
    LegacyParticleVertex quad[4];
    ASSERT_TRUE(WriteLegacyParticleQuads(data, quad));
    EXPECT_EQ(Vector3f(-1, 1, -5), quad[0].position);
    EXPECT_EQ(Vector3f(1, -1, -5), quad[2].position);
    EXPECT_EQ(Vector3f(0, 0, 1), quad[0].normal);
    EXPECT_EQ(200, quad[3].color[0]);
    // A limit of a quarter of the width at the depth: slope −0.1 gives 0.5 at z −5.
    data.sizeLimitSlope = -0.1f;
    data.sizeLimitOffset = 0.0f;
    ASSERT_TRUE(WriteLegacyParticleQuads(data, quad));
    EXPECT_FLOAT_EQ(-0.25f, quad[0].position.x);

    // Sorted: depths −5, −1, −10 draw as −10, −5, −1.
    LegacyParticle three[3] = {ParticleAt(Vector3f(0, 0, -5)), ParticleAt(Vector3f(0, 0, -1)), ParticleAt(Vector3f(0, 0, -10))};
    LegacyParticleDrawData sorted = DrawOf(three, 3, kLegacyParticleSortedCameraFacing);
    LegacyParticleVertex quads[12];
    ASSERT_TRUE(WriteLegacyParticleQuads(sorted, quads));
    EXPECT_EQ(-10.0f, quads[0].position.z);
    EXPECT_EQ(-5.0f, quads[4].position.z);
    EXPECT_EQ(-1.0f, quads[8].position.z);
    // A depth that is not a number goes first and leaves the others in order.
    LegacyParticle four[4] = {ParticleAt(Vector3f(0, 0, -1)), ParticleAt(Vector3f(0, 0, std::nanf(""))), ParticleAt(Vector3f(0, 0, -3)),
        ParticleAt(Vector3f(0, 0, -2))};
    LegacyParticleDrawData withNaN = DrawOf(four, 4, kLegacyParticleSortedCameraFacing);
    LegacyParticleVertex fourQuads[16];
    ASSERT_TRUE(WriteLegacyParticleQuads(withNaN, fourQuads));
    EXPECT_TRUE(std::isnan(fourQuads[0].position.z));
    EXPECT_EQ(-3.0f, fourQuads[4].position.z);
    EXPECT_EQ(-2.0f, fourQuads[8].position.z);
    EXPECT_EQ(-1.0f, fourQuads[12].position.z);

    // Stretched at rest relative to the camera: a zero-area quad, a segment of the size
    // along the view's y axis.
    LegacyParticle still = ParticleAt(Vector3f(0, 0, -5));
    LegacyParticleDrawData stretched = DrawOf(&still, 1, kLegacyParticleViewSpaceStretch);
    ASSERT_TRUE(WriteLegacyParticleQuads(stretched, quad));
    EXPECT_EQ(quad[0].position, quad[1].position);
    EXPECT_FLOAT_EQ(1.0f, quad[0].position.y - quad[3].position.y);
    EXPECT_EQ(0.0f, quad[0].position.x);

    // Flat in X-Z: the limit is taken 0.707 × size farther; once a particle is rotated,
    // later ones take the rotated construction's limit at their own depth.
    LegacyParticle flat[2] = {ParticleAt(Vector3f(0, 0, -4), 2.0f), ParticleAt(Vector3f(0, 0, -4), 2.0f)};
    LegacyParticleDrawData flatData = DrawOf(flat, 2, kLegacyParticleFlatXZ);
    flatData.sizeLimitSlope = -0.1f;
    flatData.sizeLimitOffset = 0.0f;
    ASSERT_TRUE(WriteLegacyParticleQuads(flatData, quads));
    EXPECT_NEAR(0.5f * 0.1f * (4.0f + 0.70710677f * 2.0f), quads[1].position.x, 1e-5f);
    flat[0].rotation = 0.5f;
    ASSERT_TRUE(WriteLegacyParticleQuads(flatData, quads));
    EXPECT_NEAR(0.2f, Magnitude(quads[5].position - quads[4].position) / 2.0f, 1e-5f);

    // A render mode outside 0 … 5 writes nothing.
    LegacyParticleDrawData unknown = DrawOf(&particle, 1, 6);
    EXPECT_FALSE(WriteLegacyParticleQuads(unknown, quad));
}

// Settings that are not numbers, or infinite, emit nothing rather than convert them to
// a count, and leave nothing behind: with sound settings again the emitter emits. The
// renderer's frame count stays an int whatever its cycles.
TEST_F(LegacyParticlesTest, NonFiniteSettingsEmitNothing)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float minEmission, maxEmission, maxEnergy;
        bool oneShot;
    } cases[] = {{nan, 50.0f, 3.0f, false}, {-inf, 50.0f, 3.0f, false}, {nan, nan, 3.0f, true}, {-inf, -inf, 1.0f, true}, {50.0f, 50.0f, nan, false}};
    for (const Case& c : cases)
    {
        EllipsoidParticleEmitter& emitter = MakeEmitter();
        emitter.minEmission = c.minEmission;
        emitter.maxEmission = c.maxEmission;
        emitter.maxEnergy = c.maxEnergy;
        emitter.m_OneShot = c.oneShot;
        emitter.UpdateEmitter(0.02f);
        emitter.UpdateEmitter(0.02f);
        EXPECT_TRUE(emitter.GetParticles().empty()) << c.minEmission << " " << c.maxEmission << " " << c.oneShot;
        EXPECT_TRUE(std::isfinite(emitter.GetEmissionAccumulator()));
        emitter.minEmission = emitter.maxEmission = 50.0f;
        emitter.maxEnergy = 3.0f;
        emitter.UpdateEmitter(0.02f);
        EXPECT_FALSE(emitter.GetParticles().empty()) << c.minEmission << " " << c.maxEmission << " " << c.oneShot;
    }

    EllipsoidParticleEmitter& emitter = MakeEmitter();
    auto* renderer = static_cast<ParticleRenderer*>(AddComponent(*emitter.GetGameObjectPtr(), &ParticleRenderer::s_TypeRecord, nullptr, nullptr));
    renderer->SetUVAnimationXTile(4);
    renderer->SetUVAnimationCycles(2.5f);
    EXPECT_EQ(10, renderer->GetTotalFrames());
    renderer->SetUVAnimationCycles(1e30f);
    EXPECT_EQ(2147483520, renderer->GetTotalFrames());
    renderer->SetUVAnimationCycles(nan);
    EXPECT_EQ(0, renderer->GetTotalFrames());
}

// Colours that are not numbers (from a script) come out as channel 0, as below the range,
// through every path that packs them: a single emitted particle, script particle records
// and the animator's colour steps.
TEST_F(LegacyParticlesTest, ColoursThatAreNotNumbersPackAsZero)
{
    const float nan = std::nanf("");
    EllipsoidParticleEmitter& emitter = MakeEmitter(true);
    emitter.EmitSingle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1.0f, 1.0f, ColorRGBA(nan, 1.0f, nan, 0.5f), 0.0f, 0.0f);
    ASSERT_EQ(1u, emitter.GetParticles().size());
    EXPECT_EQ(0, emitter.GetParticles()[0].color[0]);
    EXPECT_EQ(255, emitter.GetParticles()[0].color[1]);
    EXPECT_EQ(0, emitter.GetParticles()[0].color[2]);

    LegacyScriptParticle record = {};
    record.energy = 1.0f;
    record.color[0] = nan;
    record.color[1] = 1.0f;
    emitter.SetParticles(&record, 1);
    ASSERT_EQ(1u, emitter.GetParticles().size());
    EXPECT_EQ(0, emitter.GetParticles()[0].color[0]);
    EXPECT_EQ(255, emitter.GetParticles()[0].color[1]);

    ParticleAnimator& animator = AnimatorOf(emitter);
    ColorRGBA colours[5];
    for (ColorRGBA& colour : colours)
        colour = ColorRGBA(nan, 1.0f, 0.0f, nan);
    animator.SetColorAnimation(colours);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(0x0000FF00u, animator.colorAnimation[i]) << i;
}
