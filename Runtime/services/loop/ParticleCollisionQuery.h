#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Component;
struct SweptSphereBatch4;

// The records the particle collision module and the physics modules exchange: what
// a particle query is asked, what each hit gives back and the pushes for bodies.

// One contact found in a step: the particle, where it started and how it moved (planes:
// its position and total velocity; the world: the swept segment), the surface normal
// and contact point, the surface's object and the object told of it.
struct ParticleCollisionRecord
{
    uint32_t particle;
    Vector3f start;
    Vector3f motion;
    Vector3f normal;
    Vector3f point;
    int32_t collider;
    int32_t receiver;
};

// The collision module's settings a world query takes as they are: the layers hit, the
// most colliders gathered, the push on hit bodies and what scales it, and whether
// moving colliders take part.
struct ParticleCollisionQuerySettings
{
    uint32_t layerMask = 0xFFFFFFFFu;
    int32_t maxCollisionShapes = 256;
    float colliderForce = 0.0f;
    bool dynamicColliders = true;
    bool multiplyBySize = false;
    bool multiplyBySpeed = false;
    bool multiplyByAngle = true;
};

// A push the query found for a body: world-space force and point, and the instance id
// of the body (looked up again on the main thread, so a body destroyed meanwhile is
// skipped).
struct ParticleColliderForce
{
    Vector3f force;
    Vector3f point;
    int32_t bodyInstanceID;
};

// A trigger test of particle groups against 2D colliders: each slot's segment runs
// from its first to its second point (x and y); a slot whose segment starts in or
// crosses a collider that is not a trigger gets its flag set, the others keep theirs.
struct ParticleTrigger2DQuery
{
    SweptSphereBatch4* groups = nullptr;
    size_t groupCount = 0;
    Component* const* colliders = nullptr;
    size_t colliderCount = 0;
};

// A collision query of particle slots against the 2D world (x and y; z is carried):
// slots whose index is not below windowEnd are skipped; hits go to records, pushes
// on dynamic bodies, while the world plays, to forces.
struct ParticleCollision2DQuery
{
    float stepLength = 0.0f;
    const SweptSphereBatch4* groups = nullptr;
    size_t groupCount = 0;
    uint32_t windowEnd = 0;
    ParticleCollisionQuerySettings settings;
    dynamic_array<ParticleCollisionRecord>* records = nullptr;
    dynamic_array<ParticleColliderForce>* forces = nullptr;
};
