// The legacy particle script calls, driven from a probe script against
// "QuarnEngine.ParticlesLegacyModule.dll": every declared call registered once, the
// clamping setters, particles in and out, the colour keys' checks, the renderer's
// unchecked mode and its tiles, and calls on a destroyed component.
#include "Runtime/legacy-effects/EllipsoidParticleEmitter.h"
#include "Runtime/legacy-effects/LegacyParticleBindings.h"
#include "Runtime/legacy-effects/LegacyParticles.h"
#include "Runtime/legacy-effects/LegacyParticlesModule.h"
#include "Runtime/legacy-effects/ParticleAnimator.h"
#include "Runtime/legacy-effects/ParticleRenderer.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

namespace
{
// A multiset rather than a set, so a call registered twice counts 2 and shows up in the test that
// expects exactly 1 for each name.
std::multiset<std::string> s_ParticleNames;

void RecordParticleName(const char* name, const void*)
{
    // `rfind(prefix, 0)` can match only at position 0, which makes it a starts-with test: calls of
    // other classes are passed over.
    const std::string text(name);
    for (const char* prefix : {"QuarnEngine.ParticleEmitter::", "QuarnEngine.ParticleAnimator::", "QuarnEngine.ParticleRenderer::"})
        if (text.rfind(prefix, 0) == 0)
            s_ParticleNames.insert(text);
}

ManagedClassPtr s_Probe = nullptr;

// The scripting runtime with the engine's assemblies, the particles' assembly and the
// probe; every internal call registered. Once per process.
bool EnsureParticleScriptRuntime()
{
    // 0 is not tried yet, 1 ready, 2 failed.
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Marked failed before any work, so every early return below leaves it that way and later
    // tests get false at once instead of registering everything again.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    RegisterModule_ParticlesLegacy();
    // The observer is in place for the particle registration alone, so names registered by the two
    // calls above are not recorded.
    scripting::SetInternalCallRegistrationObserver(RecordParticleName);
    RegisterLegacyParticleInternalCalls();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.ParticlesLegacyModule.dll"}, "LegacyParticlesProbe.dll");
    if (manager == nullptr)
        return false;
    // The order matters: the probe class is looked up, and `s_Probe` set, only once the reload has
    // returned 0.
    if (manager->ReloadAssembly() != 0 || (s_Probe = scripting::FindClass("LegacyParticlesProbe.dll", "QuarnTests", "LegacyParticlesProbe")) == nullptr)
    {
        ADD_FAILURE() << "the legacy particle test assemblies did not load";
        return false;
    }
    s_State = 1;
    return true;
}

std::string CallProbe(const char* method, std::initializer_list<ManagedObjectPtr> arguments = {})
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    for (ManagedObjectPtr argument : arguments)
        call.AddObject(argument);
    ManagedObjectPtr exception = nullptr;
    // An exception that escapes the probe turns into the plain text "exception". The exception
    // names the tests expect are therefore part of the string the probe itself returns.
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

class LegacyParticleBindingsTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        // A failure here leaves SetUp with `m_Object` still null, which TearDown allows for.
        ASSERT_TRUE(EnsureParticleScriptRuntime());
        m_Object = MakeGameObject("particles");
        emitter = static_cast<EllipsoidParticleEmitter*>(AddComponent(*m_Object, &EllipsoidParticleEmitter::s_TypeRecord, nullptr, nullptr));
        animator = static_cast<ParticleAnimator*>(AddComponent(*m_Object, &ParticleAnimator::s_TypeRecord, nullptr, nullptr));
        renderer = static_cast<ParticleRenderer*>(AddComponent(*m_Object, &ParticleRenderer::s_TypeRecord, nullptr, nullptr));
    }
    void TearDown() override
    {
        if (m_Object != nullptr)
            DestroyObjectImmediate(m_Object);
    }

    GameObject* m_Object = nullptr;
    // The three components belong to `m_Object` and go with it, so these pointers must not be used
    // once it is destroyed.
    EllipsoidParticleEmitter* emitter = nullptr;
    ParticleAnimator* animator = nullptr;
    ParticleRenderer* renderer = nullptr;
};
} // namespace

TEST_F(LegacyParticleBindingsTest, EveryDeclaredCallIsRegisteredOnce)
{
    const std::string declared = CallProbe("InternalCallNames");
    // The probe's text is one name per line, then a bar and a number.
    const size_t bar = declared.rfind('|');
    ASSERT_NE(std::string::npos, bar) << declared;
    EXPECT_EQ("60", declared.substr(bar + 1));
    std::set<std::string> seen;
    for (size_t start = 0; start < bar;)
    {
        // The last name has no newline before the bar, so its end is cut to the bar. With
        // "a\nb|60" the bar is at 3: "a" spans 0 to 1, "b" spans 2 to 3, and a start of 4 ends the
        // loop.
        size_t end = declared.find('\n', start);
        if (end == std::string::npos || end > bar)
            end = bar;
        const std::string name = declared.substr(start, end - start);
        start = end + 1;
        seen.insert(name);
        EXPECT_EQ(1u, s_ParticleNames.count(name)) << name;
    }
    EXPECT_EQ(75u, seen.size());
    // With 75 distinct declared names each found once, a total of 75 leaves no room for a
    // registered call that the probe does not declare.
    EXPECT_EQ(75u, s_ParticleNames.size());
    EXPECT_NE(nullptr, GetScriptParticleClass());
}

TEST_F(LegacyParticleBindingsTest, EmitterCalls)
{
    ManagedObjectPtr self = scripting::GetManagedWrapper(emitter);
    ASSERT_NE(nullptr, self);
    // Emission bounds and the random spin clamp at 0, the spin itself does not.
    EXPECT_EQ("0 -5 0 123 False", CallProbe("Setters", {self}));
    // Read from the component itself, to show that the script's values reached the native fields.
    EXPECT_EQ(0.0f, emitter->maxEmission);
    EXPECT_EQ(Vector3f(1, 2, 3), emitter->worldVelocity);

    // Empty, one emitted with colour (2, −1, 0.5, 1) and 90°; energy 0 is dropped on
    // the way in.
    EXPECT_EQ("0|1 2 90 1 0|1", CallProbe("Particles", {self}));
    ASSERT_EQ(1u, emitter->GetParticles().size());
    // This reference points into the emitter's array, so it is read only before the next probe
    // call, which empties that array.
    const LegacyParticle& p = emitter->GetParticles()[0];
    EXPECT_EQ(255, p.color[0]);
    EXPECT_EQ(0, p.color[1]);
    // 0.5 × 255 is 127.5, stored as 128; the channels given as 2 and −1 stop at 255 and 0.
    EXPECT_EQ(128, p.color[2]);
    EXPECT_EQ(255, p.color[3]);
    EXPECT_NEAR(kLegacyParticlePi / 2.0f, p.rotation, 1e-6f);
    EXPECT_EQ("0", CallProbe("NullParticles", {self}));
    EXPECT_TRUE(emitter->GetParticles().empty());
    // A negative count emits nothing.
    EXPECT_EQ("0 4", CallProbe("EmitCounts", {self}));
}

TEST_F(LegacyParticleBindingsTest, AnimatorAndRendererCalls)
{
    // Key 0 is kept from before the calls, to show below that it holds the same value after the
    // rejected arrays.
    const uint32_t before = animator->colorAnimation[0];
    EXPECT_EQ("5|QuarnEngine.QuarnException: Array needs to contain exactly 5 Colors for colorAnimation.|"
              "System.NullReferenceException:(null)|1 0 1|0 True",
        CallProbe("ColorKeys", {scripting::GetManagedWrapper(animator)}));
    EXPECT_EQ(before, animator->colorAnimation[0]);
    // Red sits in the lowest byte and alpha in the highest, so this is opaque red.
    EXPECT_EQ(0xFF0000FFu, animator->colorAnimation[1]);
    EXPECT_EQ(1, animator->GetAutodestructState());

    // The mode is stored as given, and such a renderer adds no node.
    EXPECT_EQ("9|8|System.NullReferenceException:(null)|1 1", CallProbe("RendererCalls", {scripting::GetManagedWrapper(renderer)}));
    // 9 lies outside the modes 0 to 5 that the quad writer draws, yet the setter keeps it.
    EXPECT_EQ(9, renderer->m_StretchParticles);
    EXPECT_EQ(4, renderer->GetUVAnimationXTile());
    // Four tiles across but a single frame: the list here is not the grid that the tile counts
    // would build, where 4 by 2 gives 8 frames.
    ASSERT_EQ(1u, renderer->GetUVFrames().size());
    EXPECT_EQ(0.5f, renderer->GetUVFrames()[0].height);
}

TEST_F(LegacyParticleBindingsTest, ADestroyedComponentRaisesAndChangesNothing)
{
    // The wrapper has to be fetched while the emitter is alive; afterwards `emitter` dangles and
    // only the managed object can still be passed to the probe.
    ManagedObjectPtr self = scripting::GetManagedWrapper(emitter);
    DestroyObjectImmediate(m_Object);
    // Cleared so that TearDown does not destroy the object a second time.
    m_Object = nullptr;
    EXPECT_EQ("System.NullReferenceException:|System.NullReferenceException:", CallProbe("OnDestroyed", {self}));
}
