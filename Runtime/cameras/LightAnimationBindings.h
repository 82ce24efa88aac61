#pragma once

#include <cstdint>

class PropertyBindingTable;
struct TypeRecord;

// The Light properties animation clips can drive by path ("m_Color.r", "m_Intensity",
// "m_Range" ...), handed to the animation module's binding registry under binding
// kind 25. Built by the Light class initialiser only while the animation module is
// present; freed by its clean-up. Main thread.
constexpr int32_t kLightAnimationBindingKind = 25;

void RegisterLightAnimationBindings();
void ReleaseLightAnimationBindings();
// The table while it exists, else null.
const PropertyBindingTable* GetLightAnimationBindings();

// Installed by the animation module: receives the Light type, the binding kind and
// the table. Null hands the table to no one.
typedef void (*LightAnimationBindingRegistration)(const TypeRecord* type, int32_t bindingKind, const PropertyBindingTable* table);
void SetLightAnimationBindingRegistration(LightAnimationBindingRegistration registration);
