#pragma once

#include <cstddef>
#include <cstdint>

class MessageDescriptor;
class ParticleSystem;

// The pieces of the particle frame that the module's registration and its tests reach:
// the manager's lifetime, the stop actions and the share of the collision raycast
// budget. Main thread.

// The manager, its seed generator started from seedTime (the wall-clock seconds).
void CreateParticleSystemManager(uint32_t seedTime);
// Waits for the renderer's geometry work and frees the manager.
void DestroyParticleSystemManager();

// The stop action of a system that finished by itself: deactivate (1), destroy (2) or
// "OnParticleSystemStopped" (3); never for a sub-emitter target or outside play mode;
// another value logs "Unexpected ParticleSystemStopAction".
void RunParticleSystemStopAction(ParticleSystem& system);
extern MessageDescriptor kOnParticleSystemStopped;

// Shares total raycasts among count systems: each first gets min(its count, total /
// count), then, in order, what is left up to its count.
void DistributeRaycastBudget(const int64_t* particleCounts, int64_t* budgets, size_t count, int64_t total);

// The module's registration, called by the engine's module list.
void RegisterModule_ParticleSystem();
