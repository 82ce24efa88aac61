#pragma once

#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/services/loop/ParticleCollisionQuery.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Component;
struct SweptSphereBatch4;

namespace physics
{
// The particle collision query against a world (see
// RaycastModuleInterface::CollideParticles): the colliders overlapping all the
// segments, grown by the largest radius and the contact margin, are gathered once,
// then each live slot's sphere is swept along its segment against them. Pushes are
// collected only with worldPlaying. Reads the world only: run
// World::PrepareConcurrentQueries on the main thread first.
void CollideParticlesWithWorld(const World& world, bool worldPlaying, float stepLength, const SweptSphereBatch4* blocks, size_t blockCount,
    uint32_t windowEnd, const ParticleCollisionQuerySettings& settings, dynamic_array<ParticleCollisionRecord>& records,
    dynamic_array<ParticleColliderForce>& forces);

// The trigger test (see RaycastModuleInterface::TestParticleOverlaps): the listed
// colliders with a shape whose bounds meet the box around all the sweeps take part;
// in each group whose four sweep boxes meet one of them, each slot's flag becomes 1
// when its sphere swept from its first to its second point touches one, else 0.
// Groups that meet none keep their flags. Reads the world only.
void TestParticleOverlapsInWorld(const World& world, SweptSphereBatch4* groups, size_t groupCount, Component* const* colliders,
    size_t colliderCount);

// The pushes a query collected, each added to its body (looked up by instance id) at
// its point as a force; zero forces and bodies gone are skipped. Main thread.
void ApplyParticleForcesToBodies(const dynamic_array<ParticleColliderForce>& forces);
} // namespace physics
