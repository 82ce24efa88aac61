#pragma once

#include <cstdint>

class PropertyBindingTable;

// The Light properties animation clips can drive by path ("m_Color.r", "m_Intensity",
// "m_Range" ...), handed to the animation module's binding registry under binding
// kind 25. Built by the Light class initialiser only while the animation module is
// present; freed by its clean-up. Main thread.
constexpr int32_t kLightAnimationBindingKind = 25;

void RegisterLightAnimationBindings();
void ReleaseLightAnimationBindings();
// The table while it exists, else null.
const PropertyBindingTable* GetLightAnimationBindings();
