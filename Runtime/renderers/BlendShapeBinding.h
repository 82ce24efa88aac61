#pragma once

// The animation binding of SkinnedMeshRenderer's blend-shape weights (custom binding
// type 20): attributes "blendShape." + channel name, kept as the CRC-32 of the name
// and bound to the channel of the renderer's current mesh with that name hash. Built
// and registered at the skinned renderer's class initialisation when the animation
// module exists; freed at its clean-up.
void RegisterBlendShapeBinding();
void UnregisterBlendShapeBinding();

constexpr int kBlendShapeBindingType = 20;
