#pragma once

#include <cstdint>

// The animation bindings of every Renderer, made and registered by the renderer's class
// initialiser while the animation module exists, freed by its clean-up: material slots
// ("m_Materials.Array.data[" index "]", custom type 21), per-renderer material property
// values ("material." name, with ".x" .. ".w" or ".r" .. ".a" for a component; 22) and
// the receive-shadows flag ("m_ReceiveShadows"; 26).
void RegisterRendererAnimationBindings();
void CleanupRendererAnimationBindings();

// The width multiplier of lines (custom type 29) and trails (30):
// "m_Parameters.widthMultiplier", made and freed by those classes' initialiser and clean-up.
void RegisterLineRendererAnimationBindings();
void CleanupLineRendererAnimationBindings();
void RegisterTrailRendererAnimationBindings();
void CleanupTrailRendererAnimationBindings();

constexpr int32_t kRendererMaterialBindingType = 21;
constexpr int32_t kRendererMaterialPropertyBindingType = 22;
constexpr int32_t kRendererPropertiesBindingType = 26;
constexpr int32_t kLineRendererBindingType = 29;
constexpr int32_t kTrailRendererBindingType = 30;

// The attribute word of a material property binding: the name's 28-bit hash (after
// binding: the property id), the component in bits 28-29 and the kind in bits 30-31
// (0 vector component, 1 colour component, 2 float).
constexpr uint32_t kMaterialPropertyComponentShift = 28;
constexpr uint32_t kMaterialPropertyKindShift = 30;
