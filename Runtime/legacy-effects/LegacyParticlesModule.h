#pragma once

#include <cstdint>

// The legacy particles' player-loop stage (in the update block, after audio).
constexpr int32_t kPlayerLoopLegacyParticles = 83;

// The "ParticlesLegacy" module: its classes, and at engine start the frame stage and the
// post-load update of every legacy emitter.
void RegisterModule_ParticlesLegacy();
// The engine-initialised step: the stage and the post-load callback (once).
void InstallLegacyParticleUpdate();
