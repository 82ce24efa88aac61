#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

// The legacy particle components' 75 script calls ("QuarnEngine.ParticleEmitter",
// "QuarnEngine.ParticleAnimator", "QuarnEngine.ParticleRenderer"), registered by the
// module's binding step.
void RegisterLegacyParticleInternalCalls();

// QuarnEngine.Particle of "QuarnEngine.ParticlesLegacyModule.dll", looked up on first
// use and again after every domain reload; null while it cannot be found.
ManagedClassPtr GetScriptParticleClass();
