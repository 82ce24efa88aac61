#pragma once

// What the particle system's update files share (used only inside the particle
// module): the emission's random stream, the emitter's place, the streams a system's
// modules need, the simulation's sub-step and kill rule, the trigger lists scripts
// read and the play-on-awake walk.

#include "Modules/particles/ParticleRemoval.h"
#include "Modules/particles/ParticleSystem.h"

#include <cstdint>

class Renderer;
class ShapeModule;
class Transform;

namespace ParticleUpdateLocal
{
constexpr uint32_t kParticleRandomStartSpeed = 0x96AA4DE3u;

inline Vector3f EmitterPosition(const ParticleSystemState& state)
{
    return state.localToWorld.GetPosition();
}

// Kills through the plain rule (death sub-emitters come with the sub-emitter chains).
extern ParticleKillContext s_PlainKill;

// The simulation step (ParticleSystemSimulation.cpp).
void UpdateStreamRequirements(ParticleSystem& system);
// The cameras' particle-light hook: added (main thread) when a system with lights
// finishes an update, unless it is there already; a full list refuses it until a later
// update. Dropped when the particle classes clean up.
void RegisterParticleLightsHook();
void UnregisterParticleLightsHook();
void SimulateSubStep(ParticleSystem& system, ParticleSystemUpdateData& data, size_t first, float dt, ParticleKillContext& kill = s_PlainKill);
// Per-particle trails record a point for particles first onward and their clock moves
// by dt; other trails empty the history.
void RecordTrailPoints(ParticleSystem& system, size_t first, float dt);
// The current sizes of particles first..end: size over lifetime, then size by speed and
// the noise's size share on what they gave.
void UpdateSizes(ParticleSystem& system, size_t first, size_t end);

// The list of a trigger event type whose action is the callback, or null
// (ParticleSystemScriptAccess.cpp).
const dynamic_array<int32_t>* CallbackTriggerList(const ParticleSystemModules& modules, const ParticleArrays& particles, int32_t type);

// Sets play-on-awake on the system of transform and of every descendant down to the
// first one without a system (ParticleSystemUpdate.cpp).
void SetPlayOnAwakeRecursive(Transform& transform, uint8_t playOnAwake);

// The mesh renderer or skinned mesh renderer an enabled shape of that kind emits from
// (loaded when it is not in memory), else null (ParticleSystemUpdate.cpp).
Renderer* ShapeEmitterRenderer(const ShapeModule& shape);
} // namespace ParticleUpdateLocal
