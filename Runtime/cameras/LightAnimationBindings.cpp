/*
 * Builds the table through which animation clips read and write Light properties by path, and
 * hands it to the animation module. Each entry pairs a getter with a setter; both take the target
 * as an Object and trade in floats, bools included. Setters write through GetWritableLightData or
 * a Light setter, so other holders of the shared record keep the values they had. What follows a
 * write depends on the property: some rebuild derived values, the halo switch refreshes the halo,
 * and others only store.
 */
#include "Runtime/cameras/LightAnimationBindings.h"

#include "Runtime/cameras/Light.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/PropertyBindingTable.h"

#include <algorithm>

namespace
{
// Owned here; non-null also means that the table is already built.
PropertyBindingTable* s_LightBindings = nullptr;

// The cast is unchecked: the table is registered for Light's type record, so the target must be a
// Light.
Light& AnimatedLight(Object* target)
{
    return *static_cast<Light*>(target);
}

// Animated bools travel as floats: anything further than 0.001 from zero is true.
bool AnimatedBool(float value)
{
    // Both bounds are strict, so 0.001 itself is false, and so is NaN, while -0.5 is true.
    return value > 0.001f || value < -0.001f;
}

// Channel counts floats from r, so r, g, b and a must lie next to each other in ColorRGBA: Channel
// 2 reads and writes b.
template<int Channel>
void RegisterLightColorChannel(PropertyBindingTable& table, const char* path)
{
    table.Register(path, &MessageParameterTypes::Float,
        [](Object* target) { return (&AnimatedLight(target).GetLightData().m_Color.r)[Channel]; },
        [](Object* target, float value) {
            Light& light = AnimatedLight(target);
            // A copy, so that the other three channels keep their values and SetColor receives a
            // whole colour.
            ColorRGBA color = light.GetLightData().m_Color;
            (&color.r)[Channel] = value;
            light.SetColor(color);
        });
}

// A value stored as it is, without further updates.
#define QUARN_LIGHT_STORED_FLOAT(path, field)                                                                                        \
    table->Register(path, floatType, [](Object* target) { return AnimatedLight(target).GetLightData().field; },                 \
        [](Object* target, float value) { AnimatedLight(target).GetWritableLightData().field = value; });
}

void RegisterLightAnimationBindings()
{
    // The second test keeps a repeated call from replacing, and so losing, the table that is
    // already registered.
    if (GetAnimationModule() == nullptr || s_LightBindings != nullptr)
        return;
    PropertyBindingTable* table = PropertyBindingTable::Create();
    const TypeRecord* floatType = &MessageParameterTypes::Float;
    const TypeRecord* boolType = &MessageParameterTypes::Bool;
    RegisterLightColorChannel<0>(*table, "m_Color.r");
    RegisterLightColorChannel<1>(*table, "m_Color.g");
    RegisterLightColorChannel<2>(*table, "m_Color.b");
    RegisterLightColorChannel<3>(*table, "m_Color.a");
    table->Register("m_CookieSize", floatType, [](Object* target) { return AnimatedLight(target).GetLightData().m_CookieSize; },
        [](Object* target, float value) {
            Light& light = AnimatedLight(target);
            light.GetWritableLightData().m_CookieSize = value;
            // Sees the raw animated value already in the record, and runs before SetDirty so that
            // derived values are rebuilt last.
            light.CheckConsistency();
            light.SetDirty();
        });
    table->Register("m_DrawHalo", boolType, [](Object* target) { return AnimatedLight(target).GetLightData().m_DrawHalo ? 1.0f : 0.0f; },
        [](Object* target, float value) {
            Light& light = AnimatedLight(target);
            light.GetWritableLightData().m_DrawHalo = AnimatedBool(value);
            light.UpdateHalo();
        });
    table->Register("m_Intensity", floatType, [](Object* target) { return AnimatedLight(target).GetLightData().m_Intensity; },
        [](Object* target, float value) { AnimatedLight(target).SetIntensity(value); });
    table->Register("m_Range", floatType, [](Object* target) { return AnimatedLight(target).GetLightData().GetEffectiveRange(); },
        [](Object* target, float value) {
            Light& light = AnimatedLight(target);
            // A curve that dips to -2 stores 0.
            light.GetWritableLightData().m_Range = std::max(value, 0.0f);
            light.SetDirty();
        });
    QUARN_LIGHT_STORED_FLOAT("m_Shadows.m_Strength", m_Shadows.m_Strength)
    QUARN_LIGHT_STORED_FLOAT("m_Shadows.m_Bias", m_Shadows.m_Bias)
    QUARN_LIGHT_STORED_FLOAT("m_Shadows.m_NormalBias", m_Shadows.m_NormalBias)
    QUARN_LIGHT_STORED_FLOAT("m_Shadows.m_NearPlane", m_Shadows.m_NearPlane)
    table->Register("m_SpotAngle", floatType, [](Object* target) { return AnimatedLight(target).GetLightData().m_SpotAngle; },
        [](Object* target, float value) {
            Light& light = AnimatedLight(target);
            light.GetWritableLightData().m_SpotAngle = value;
            light.CheckConsistency();
            light.SetDirty();
        });
    // Registered as a bool: a colour temperature is either set (1) or not (0).
    table->Register("m_ColorTemperature", boolType,
        [](Object* target) { return AnimatedLight(target).GetLightData().m_ColorTemperature != 0.0f ? 1.0f : 0.0f; },
        [](Object* target, float value) { AnimatedLight(target).GetWritableLightData().m_ColorTemperature = AnimatedBool(value) ? 1.0f : 0.0f; });
    // Set once every path is in, so GetLightAnimationBindings does not hand out a half-filled
    // table.
    s_LightBindings = table;
    GetAnimationModule()->RegisterCustomBinding(&Light::s_TypeRecord, kLightAnimationBindingKind, table);
}

#undef QUARN_LIGHT_STORED_FLOAT

// Clearing the pointer makes the getter return null and lets a later registration build a new
// table.
void ReleaseLightAnimationBindings()
{
    PropertyBindingTable::Destroy(s_LightBindings);
    s_LightBindings = nullptr;
}

const PropertyBindingTable* GetLightAnimationBindings()
{
    return s_LightBindings;
}

