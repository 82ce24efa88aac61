#pragma once

#include "Runtime/math/Matrix4x4.h"

#include <cstddef>
#include <cstdint>

struct ParticleArrays;

// One entry of a system's draw order: the particle and its sort key.
struct ParticleSortEntry
{
    uint32_t index;
    float key;
};

// The draw order of a system's particles for sort mode 1 (back to front by depth along
// the camera's view axis), 2 (most remaining lifetime first, the oldest on top) or 3
// (the oldest first, the newest on top); keys compare by their bit patterns. out holds
// the particle count rounded up to 4: the spare entries repeat the last one. Other
// modes write nothing and answer false.
bool SortParticles(const Matrix4x4f& particleToCamera, const Matrix4x4f& cameraToParticle, const ParticleArrays& particles, int32_t sortMode,
    ParticleSortEntry* out);
