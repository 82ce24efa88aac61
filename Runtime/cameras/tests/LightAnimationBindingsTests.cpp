// The Light properties offered to animation: built only with an animation module
// (a fake one here), each path's getter and setter, and setters leaving records that
// frame copies hold untouched.

#include "Runtime/cameras/LightAnimationBindings.h"

#include "Runtime/cameras/Light.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/PropertyBindingTable.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct RecordedBindingRegistration
{
    const TypeRecord* type = nullptr;
    int32_t kind = 0;
    const CustomBindingInterface* table = nullptr;
    int calls = 0;
};
// Kept outside the module object so that the tests can read it. SetUp resets it before
// registering, which makes a call count of 1 mean one registration for this test.
RecordedBindingRegistration s_Recorded;

// Records the binding registrations it is handed.
class RecordingAnimationModule : public AnimationModuleInterface
{
public:
    void RegisterCustomBinding(const TypeRecord* type, int32_t customType, CustomBindingInterface* binding) override
    {
        s_Recorded.type = type;
        s_Recorded.kind = customType;
        s_Recorded.table = binding;
        ++s_Recorded.calls;
    }
};

class LightAnimationBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The module has to be set before the registration, since without one no table is built.
        // TearDown goes the other way round: the table is released first and the module taken away
        // last, which leaves none for the test that expects its absence.
        SetAnimationModule(&m_Module);
        s_Recorded = RecordedBindingRegistration();
        RegisterLightAnimationBindings();
        table = GetLightAnimationBindings();
        light = static_cast<Light*>(Object::Produce(&Light::s_TypeRecord, &Light::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        light->Reset();
    }
    void TearDown() override
    {
        DeleteObject(light);
        ReleaseLightAnimationBindings();
        SetAnimationModule(nullptr);
    }

    // Resolves a path in two steps, as a caller has to: FindBinding fills the binding for the
    // target, then GetBindingType reports the property index, which is copied into the binding by
    // hand before a value is read or written through it.
    PropertyBinding Binding(const char* path)
    {
        PropertyBinding binding;
        binding.target = light;
        EXPECT_TRUE(table->FindBinding(path, false, binding)) << path;
        uint32_t index = 0;
        EXPECT_NE(table->GetBindingType(binding, index), nullptr) << path;
        binding.propertyIndex = index;
        return binding;
    }
    void Set(const char* path, float value) { table->SetValue(Binding(path), value); }
    float Get(const char* path) { return table->GetValue(Binding(path)); }

    RecordingAnimationModule m_Module;
    const PropertyBindingTable* table = nullptr;
    Light* light = nullptr;
};
}

TEST(LightAnimationBindingsWithoutModule, NothingIsBuilt)
{
    // Guards the premise: a module left over from another test would make the null table below
    // fail for the wrong reason.
    ASSERT_EQ(GetAnimationModule(), nullptr);
    RegisterLightAnimationBindings();
    EXPECT_EQ(GetLightAnimationBindings(), nullptr);
}

TEST_F(LightAnimationBindingsTest, RegistersTheTableInOrderUnderKind25)
{
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(s_Recorded.calls, 1);
    EXPECT_EQ(s_Recorded.type, &Light::s_TypeRecord);
    EXPECT_EQ(s_Recorded.kind, 25);
    EXPECT_EQ(s_Recorded.table, table);
    const char* const paths[] = {"m_Color.r", "m_Color.g", "m_Color.b", "m_Color.a", "m_CookieSize", "m_DrawHalo", "m_Intensity",
        "m_Range", "m_Shadows.m_Strength", "m_Shadows.m_Bias", "m_Shadows.m_NormalBias", "m_Shadows.m_NearPlane", "m_SpotAngle",
        "m_ColorTemperature"};
    ASSERT_EQ(table->GetCount(), 14u);
    for (uint32_t i = 0; i < 14; ++i)
    {
        EXPECT_EQ(table->GetPathHash(i), ComputePropertyPathHash(paths[i])) << paths[i];
        PropertyBinding binding;
        // Neither a target nor a FindBinding call is needed to learn the type: the path hash alone
        // leads to the entry.
        binding.pathHash = ComputePropertyPathHash(paths[i]);
        uint32_t index = 99;
        const TypeRecord* type = table->GetBindingType(binding, index);
        // Entries 5 and 13, m_DrawHalo and m_ColorTemperature, are the two that are offered as
        // booleans although they are set and read as floats.
        const bool isBool = i == 5 || i == 13;
        EXPECT_EQ(type, isBool ? &MessageParameterTypes::Bool : &MessageParameterTypes::Float) << paths[i];
    }
}

TEST_F(LightAnimationBindingsTest, SettersStoreWhatTheirPathsMean)
{
    struct Case
    {
        const char* path;
        float set, get;
    };
    // A boolean path turns on by distance from zero, not by sign: 0.0005 reads back as 0, while
    // 0.002, -0.5 and -1 read back as 1. Negative ranges and intensities are raised to 0. The
    // order counts, because the last case of a path leaves the value that is checked after the
    // loop.
    const Case cases[] = {
        {"m_DrawHalo", 0.0005f, 0.0f},
        {"m_DrawHalo", -1.0f, 1.0f},
        {"m_DrawHalo", 0.002f, 1.0f},
        {"m_Range", -3.0f, 0.0f},
        {"m_Range", 7.5f, 7.5f},
        {"m_Intensity", -2.0f, 0.0f},
        {"m_Intensity", 2.5f, 2.5f},
        {"m_ColorTemperature", 0.0005f, 0.0f},
        {"m_ColorTemperature", -0.5f, 1.0f},
        {"m_Shadows.m_Bias", 0.25f, 0.25f},
        {"m_Shadows.m_NearPlane", 0.5f, 0.5f},
        {"m_CookieSize", 4.0f, 4.0f},
        {"m_SpotAngle", 45.0f, 45.0f},
    };
    for (const Case& c : cases)
    {
        Set(c.path, c.set);
        EXPECT_EQ(Get(c.path), c.get) << c.path << " " << c.set;
    }
    EXPECT_TRUE(light->GetLightData().m_DrawHalo);
    EXPECT_EQ(light->GetLightData().m_Range, 7.5f);
    EXPECT_EQ(light->GetLightData().m_ColorTemperature, 1.0f);

    // One colour channel changes; the other three stay.
    light->SetColor(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    Set("m_Color.g", 0.9f);
    const ColorRGBA& color = light->GetLightData().m_Color;
    EXPECT_EQ(color.r, 0.1f);
    EXPECT_EQ(color.g, 0.9f);
    EXPECT_EQ(color.b, 0.3f);
    EXPECT_EQ(color.a, 0.4f);
    EXPECT_EQ(Get("m_Color.a"), 0.4f);
}

TEST_F(LightAnimationBindingsTest, SettersLeaveRecordsOthersHoldUntouched)
{
    const char* const paths[] = {"m_Color.b", "m_CookieSize", "m_DrawHalo", "m_Intensity", "m_Range", "m_Shadows.m_Strength",
        "m_Shadows.m_NormalBias", "m_SpotAngle", "m_ColorTemperature"};
    for (const char* path : paths)
    {
        // Takes a reference on the current record, as a frame copy would. With a second holder the
        // setter may not write in place and has to clone first, and the held record must be
        // released at the end of the round.
        SharedLightData* held = light->AcquireLightData();
        const float before = Get(path);
        // Picks a value that surely differs from the present one and also suits the boolean paths:
        // 1 becomes 0, anything else becomes 1. Otherwise the inequality below could fail on a
        // setter that works.
        Set(path, before == 1.0f ? 0.0f : 1.0f);
        // The light wrote into a clone of its own.
        EXPECT_NE(&light->GetLightData(), held) << path;
        EXPECT_NE(Get(path), before) << path;
        held->Release();
    }
}

TEST_F(LightAnimationBindingsTest, TheRangeOfAnAreaLightReadsItsAreaRange)
{
    light->SetType(3);
    // The range goes straight into the record, past the light's own setter, so SetDirty has to
    // follow. The getter is then expected to return areaRange, the value derived for this light
    // type.
    light->GetWritableLightData().m_Range = 5.0f;
    light->SetDirty();
    EXPECT_EQ(Get("m_Range"), light->GetLightData().GetEffectiveRange());
    EXPECT_EQ(Get("m_Range"), light->GetLightData().areaRange);
}
