/*
 * Drives the particle system's animation binding the way an animation module would: a path becomes
 * a hashed key, the key is bound to a value on a live system, and that value is then read and
 * written as a float. The fixture swaps in a recording module to get hold of the binding, which is
 * shared by the whole process, and puts the previous module back afterwards. Results are checked
 * against the modules' own fields as well as through the binding, so that a wrong write cannot be
 * hidden by an equally wrong read.
 */
#include "Modules/particles/ParticleSystemAnimationBinding.h"

#include "Modules/particles/ParticleSystem.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/utilities/CRC32.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <string>

namespace
{
// Stands in for the animation module and keeps the arguments of the latest registration. The
// binding pointer is borrowed; nothing here deletes it.
class RecordingAnimationModule final : public AnimationModuleInterface
{
public:
    void RegisterCustomBinding(const TypeRecord* registeredType, int32_t registeredCustomType, CustomBindingInterface* registered) override
    {
        type = registeredType;
        customType = registeredCustomType;
        binding = registered;
        ++calls;
    }
    const TypeRecord* type = nullptr;
    int32_t customType = 0;
    CustomBindingInterface* binding = nullptr;
    // Counts registrations, which shows whether a repeated request reached the module at all.
    int calls = 0;
};

// The binding registered against a recording module for the test's span; the one the
// engine made (if any) comes back afterwards.
class ParticleAnimationBindingTest : public ::testing::Test
{
protected:
    // The old binding has to go before the module is swapped: registering while one exists makes
    // nothing, and the recording module would never receive a pointer.
    void SetUp() override
    {
        m_Previous = GetAnimationModule();
        UnregisterParticleSystemAnimationBinding();
        SetAnimationModule(&m_Animation);
        RegisterParticleSystemAnimationBinding();
        GameObject* gameObject = MakeGameObject("animated");
        m_Object = gameObject;
        m_System = static_cast<ParticleSystem*>(AddComponent(*gameObject, &ParticleSystem::s_TypeRecord));
        m_System->Stop(0);
    }
    // Undoes SetUp while m_Animation is still alive. The binding made for the recording module is
    // removed first, so that registering again reaches the previous module; if there was none, no
    // binding is made.
    void TearDown() override
    {
        DestroyObjectImmediate(m_Object);
        UnregisterParticleSystemAnimationBinding();
        SetAnimationModule(m_Previous);
        RegisterParticleSystemAnimationBinding();
    }
    // The bound value of path on the test's system; false when the path does not bind.
    bool Bind(const char* path, BoundCurve& bound, const TypeRecord** valueType = nullptr)
    {
        GenericBinding generic;
        const bool found = m_Animation.binding->GenerateBinding(path, false, generic);
        // Runs even when the path was not found, because GenerateBinding writes the key either
        // way. This lets a test obtain the bound curve of an unknown path.
        const TypeRecord* type = m_Animation.binding->BindValue(*m_System, generic, bound);
        if (valueType != nullptr)
            *valueType = type;
        return found;
    }

    // Lives as long as the fixture, so the engine must not keep pointing at it after TearDown.
    RecordingAnimationModule m_Animation;
    AnimationModuleInterface* m_Previous = nullptr;
    GameObject* m_Object = nullptr;
    // A component of m_Object; it is destroyed along with it and is not released separately.
    ParticleSystem* m_System = nullptr;
};
} // namespace

// Registration is checked from both sides: what the module received and what the global getter
// returns must be the same binding.
TEST_F(ParticleAnimationBindingTest, RegistersOnceUnderType27ForTheParticleSystem)
{
    ASSERT_NE(nullptr, m_Animation.binding);
    EXPECT_EQ(&ParticleSystem::s_TypeRecord, m_Animation.type);
    EXPECT_EQ(27, m_Animation.customType);
    EXPECT_EQ(m_Animation.binding, GetParticleSystemAnimationBinding());
    RegisterParticleSystemAnimationBinding();
    EXPECT_EQ(1, m_Animation.calls) << "a second registration makes nothing";

    // Without an animation module no binding exists.
    UnregisterParticleSystemAnimationBinding();
    SetAnimationModule(nullptr);
    RegisterParticleSystemAnimationBinding();
    EXPECT_EQ(nullptr, GetParticleSystemAnimationBinding());
    EXPECT_EQ(0, GetParticleSystemAnimatedPropertyCount());
    // Restores the state SetUp left, so TearDown starts from a registered binding and the
    // recording module.
    SetAnimationModule(&m_Animation);
    RegisterParticleSystemAnimationBinding();
}

// Follows paths through all the steps: hashing, binding to a value type, then reading and writing
// the module behind them.
TEST_F(ParticleAnimationBindingTest, PathsBindByTheirCrcAndReachTheirModule)
{
    struct PathCase
    {
        const char* path;
        bool binds;
        // Null for a path that must not bind; otherwise tells whether the float stands for a flag
        // or a number.
        const TypeRecord* valueType;
    };
    // The match is exact, including case: "looping" binds and "Looping" does not. Nested names
    // such as a burst's curve are looked up as one whole string.
    const PathCase cases[] = {
        { "looping", true, &MessageParameterTypes::Bool },
        { "Looping", false, nullptr },
        { "simulationSpeed", true, &MessageParameterTypes::Float },
        { "InitialModule.startLifetime.scalar", true, &MessageParameterTypes::Float },
        { "EmissionModule.m_Bursts.Array.data[0].countCurve.scalar", true, &MessageParameterTypes::Float },
        { "ForceModule.enabled", true, &MessageParameterTypes::Bool },
        { "ForceModule.randomizePerFrame", true, &MessageParameterTypes::Bool },
        { "ForceModule.z.minScalar", true, &MessageParameterTypes::Float },
        { "ForceModule.inWorldSpace", false, nullptr },
        { "ShapeModule.m_Scale.z", true, &MessageParameterTypes::Float },
        { "RotationModule.curve.scalar", true, &MessageParameterTypes::Float },
        { "", false, nullptr },
    };
    for (const PathCase& c : cases)
    {
        GenericBinding generic;
        EXPECT_EQ(c.binds, m_Animation.binding->GenerateBinding(c.path, false, generic)) << c.path;
        // The key covers the characters of the path without the terminating zero.
        EXPECT_EQ(CRC32End(CRC32Update(CRC32Begin(), c.path, std::strlen(c.path))), generic.attribute) << c.path << ": written either way";
        BoundCurve bound;
        EXPECT_EQ(c.valueType, m_Animation.binding->BindValue(*m_System, generic, bound)) << c.path;
        // An object-reference binding never binds, even with a known key.
        generic.isPPtrCurve = true;
        EXPECT_EQ(nullptr, m_Animation.binding->BindValue(*m_System, generic, bound)) << c.path;
    }

    BoundCurve speed;
    ASSERT_TRUE(Bind("simulationSpeed", speed));
    // Changed behind the binding's back after binding: the read must fetch the current value, not
    // one remembered from BindValue.
    m_System->GetSettings().simulationSpeed = 3.0f;
    EXPECT_EQ(3.0f, m_Animation.binding->GetFloatValue(speed));
    m_Animation.binding->SetFloatValue(speed, 250.0f);
    // A copy, so the setter called next works out the expected result without touching the system.
    // Comparing with that result, not with 250, keeps the test right if the setter limits the
    // value.
    ParticleSystemSettings expected = m_System->GetSettings();
    m_System->GetModules().initial.SetAnimatedProperty(expected, 1, 250.0f);
    EXPECT_EQ(expected.simulationSpeed, m_System->GetSettings().simulationSpeed) << "stored as the main module's setter stores it";

    BoundCurve force;
    ASSERT_TRUE(Bind("ForceModule.y.scalar", force));
    m_Animation.binding->SetFloatValue(force, -4.0f);
    // Read from the module itself, which shows that the y path reaches y's scalar.
    EXPECT_EQ(-4.0f, m_System->GetModules().force.y.GetScalar());
    EXPECT_EQ(-4.0f, m_Animation.binding->GetFloatValue(force));
    BoundCurve enabled;
    ASSERT_TRUE(Bind("ForceModule.enabled", enabled));
    // Two values that simpler conversions get wrong: 0.0005 must turn the module off although it
    // is above zero, and -0.5 must turn it on although it is negative.
    for (float value : { 0.0005f, -0.5f })
    {
        m_Animation.binding->SetFloatValue(enabled, value);
        // The sign merely tells the two samples apart here; it is not the rule by which the flag
        // is set.
        EXPECT_EQ(value < 0.0f, m_System->GetModules().force.GetEnabled()) << value;
        EXPECT_EQ(value < 0.0f ? 1.0f : 0.0f, m_Animation.binding->GetFloatValue(enabled)) << value;
    }

    // An unknown key reads 0 and writes nothing.
    BoundCurve unknown;
    // The curve is still filled in from the unmatched key, and each accessor below has to cope
    // with it.
    EXPECT_FALSE(Bind("ForceModule.w.scalar", unknown));
    EXPECT_EQ(0.0f, m_Animation.binding->GetFloatValue(unknown));
    m_Animation.binding->SetFloatValue(unknown, 9.0f);
    EXPECT_EQ(0, m_Animation.binding->GetPPtrValue(unknown));
    EXPECT_EQ("", std::string(m_Animation.binding->AttributeToPropertyPath(unknown).c_str()));
}

// Keys are unsigned hashes, but the search orders them as signed numbers: 0x80000000 counts as the
// smallest key, not as one just above 0x7FFFFFFF. A table sorted the unsigned way would lose some
// of these paths.
TEST_F(ParticleAnimationBindingTest, KeysCompareSignedSoBothHalvesAreFound)
{
    // Some registered paths hash above 0x7FFFFFFF, some below: each must be found by the
    // signed search its table is sorted for.
    const char* const paths[] = { "looping", "simulationSpeed", "startDelay", "ForceModule.enabled", "ForceModule.x.scalar", "ForceModule.x.minScalar",
        "ForceModule.y.scalar", "ForceModule.y.minScalar", "ForceModule.z.scalar", "ForceModule.z.minScalar", "ForceModule.randomizePerFrame",
        "InheritVelocityModule.m_Curve.scalar", "ColorModule.gradient.maxColor.a", "ColorBySpeedModule.range.y", "RotationBySpeedModule.range.x",
        "ShapeModule.radius.value", "EmissionModule.m_BurstCount" };
    // Record which signs the sample's keys have when read as int32_t.
    bool negative = false, positive = false;
    for (const char* path : paths)
    {
        GenericBinding generic;
        EXPECT_TRUE(m_Animation.binding->GenerateBinding(path, false, generic)) << path;
        (int32_t(generic.attribute) < 0 ? negative : positive) = true;
    }
    // Guards the sample itself: if all its keys had one sign, the lookups above would say nothing
    // about the ordering.
    EXPECT_TRUE(negative && positive) << "the sample covers both signs";
    // The binding's total must equal the sum over the modules, so a property added to a module
    // also needs its path in the binding, and a further module with properties needs its count
    // added here.
    EXPECT_EQ(ColorBySpeedModule::kPropertyCount + ColorModule::kPropertyCount + EmissionModule::kPropertyCount + ForceModule::kPropertyCount +
            InheritVelocityModule::kPropertyCount + InitialModule::kPropertyCount + ClampVelocityModule::kPropertyCount + ExternalForcesModule::kPropertyCount + CollisionModule::kPropertyCount + VelocityModule::kPropertyCount + NoiseModule::kPropertyCount + RotationBySpeedModule::kPropertyCount +
            RotationModule::kPropertyCount + ShapeModule::kPropertyCount + SizeBySpeedModule::kPropertyCount + SizeModule::kPropertyCount +
            TriggerModule::kPropertyCount + UVModule::kPropertyCount + CustomDataModule::kPropertyCount + TrailModule::kPropertyCount + LightsModule::kPropertyCount,
        GetParticleSystemAnimatedPropertyCount());
}

// Writes through the binding must obey the limits of each module's own setter, so the value read
// back can differ from the one written.
TEST_F(ParticleAnimationBindingTest, SizeSheetCustomDataAndTriggerPathsKeepTheirModulesRules)
{
    // A reference to the live modules; the lambdas below capture it and therefore see the state
    // after each write.
    ParticleSystemModules& modules = m_System->GetModules();
    struct Case
    {
        const char* path;
        float written;
        float read; // what the binding reads back
        // Reads the field directly, past the binding, to show that the path reached the intended
        // member.
        std::function<float()> stored;
    };
    // The limits at work: a speed range end of -3 becomes 0, a start frame of 1 becomes 0.9999,
    // and a radius scale of 0 becomes 0.0001. The custom vectors lie in one array of four
    // components each, so vector1_3 is element 1 x 4 + 3 = 7.
    const Case cases[] = {
        {"SizeModule.z.minScalar", 0.3f, 0.3f, [&] { return modules.size.z.GetMinScalar(); }},
        {"SizeBySpeedModule.range.y", -3.0f, 0.0f, [&] { return modules.sizeBySpeed.range.y; }},
        {"SizeBySpeedModule.y.scalar", 2.5f, 2.5f, [&] { return modules.sizeBySpeed.y.GetScalar(); }},
        {"UVModule.startFrame.scalar", 1.0f, 0.9999f, [&] { return modules.uv.startFrame.GetScalar(); }},
        {"UVModule.frameOverTime.minScalar", -2.0f, 0.0f, [&] { return modules.uv.frameOverTime.GetMinScalar(); }},
        {"CustomDataModule.vector1_3.minScalar", 7.0f, 7.0f, [&] { return modules.customData.vector[7].GetMinScalar(); }},
        {"CustomDataModule.color1.maxColor.g", 0.25f, 0.25f, [&] { return modules.customData.color[1].GetMaxColor().g; }},
        {"CustomDataModule.color0.minColor.a", 0.5f, 0.5f, [&] { return modules.customData.color[0].GetMinColor().a; }},
        {"TriggerModule.radiusScale", 0.0f, 0.0001f, [&] { return modules.trigger.radiusScale; }},
        {"TriggerModule.enabled", -0.5f, 1.0f, [&] { return modules.trigger.GetEnabled() ? 1.0f : 0.0f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        BoundCurve bound;
        ASSERT_TRUE(Bind(c.path, bound));
        m_Animation.binding->SetFloatValue(bound, c.written);
        // The stored value and the value read back must both be the limited one.
        EXPECT_FLOAT_EQ(c.stored(), c.read);
        EXPECT_FLOAT_EQ(m_Animation.binding->GetFloatValue(bound), c.read);
    }
    // A neighbour of a written custom-data colour channel is left as it was.
    EXPECT_FLOAT_EQ(modules.customData.color[1].GetMaxColor().r, ColorRGBA::white.r);
}
