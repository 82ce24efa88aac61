#pragma once

#include <cstdint>

class CustomBindingInterface;

// Animation clips drive the particle system's settings and module properties through
// one custom binding (type 27): a property path becomes the signed CRC-32 key of a
// sorted table, and each value read or write goes to the module that owns the key.
constexpr int32_t kParticleSystemBindingType = 27;

// Built and handed to the animation module when one is present (else nothing happens);
// freed at class clean-up (the animation module is not told).
void RegisterParticleSystemAnimationBinding();
void UnregisterParticleSystemAnimationBinding();
// The registered binding, null when none.
const CustomBindingInterface* GetParticleSystemAnimationBinding();
// The number of property paths in the table.
int32_t GetParticleSystemAnimatedPropertyCount();
