#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

class ParticleSystem;
class ParticleSystemRenderer;
struct DynamicGeometryJobRecord;
struct ParticleArrays;
struct ParticleSystemModules;

// What one geometry job needs of its system, copied on the main thread: the shared
// storage and module block (one reference taken for the job), the drawing settings and
// the camera. Jobs never read the components.
struct ParticleGeometryJobRecord
{
    MemoryLabel label = kMemParticles;
    ParticleArrays* particles = nullptr;
    ParticleSystemModules* modules = nullptr;
    uint16_t renderMode = 0;
    // 0 storage order; 1 back to front, 2 oldest on top, 3 newest on top.
    uint16_t sortMode = 0;
    int32_t renderAlignment = 0;
    Vector3f pivot;
    uint32_t vertexStride = 0;
    // The default stream list (position, normal, colour, uv), written in 36 bytes.
    bool defaultLayout = true;
    // Simulation space to world (identity for world-space systems).
    Matrix4x4f particleToWorld;
    Matrix4x4f worldToCamera;
    Matrix4x4f cameraToWorld;
    float lengthScale = 2.0f;
    float velocityScale = 0.0f;
    Vector3f cameraPosition;
    Vector3f cameraRight;
    Vector3f cameraUp;
    Vector3f cameraForward;
    float normalBendCos = 0.0f;
    Vector3f normalBendVector;
};

// Copies the renderer's settings, the system's space and the camera into the record.
void FillParticleRenderParameters(ParticleGeometryJobRecord& record, const ParticleSystemRenderer& renderer, const ParticleSystem& system,
    const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld, const Vector3f& cameraPosition);

// Writes 16 vertices per group of four particles at out (the spare lanes of the last
// group as degenerate quads at the last particle): four corners per particle, corner 0
// (-x, +y), 1 (+, +), 2 (+, -), 3 (-, -), in world space. Stretched particles run from
// the head (corners 0 and 3) back along their velocity in view space to the tail
// (corners 1 and 2), sY x length scale / speed + velocity scale of the velocity long.
void WriteParticleBillboards(const ParticleGeometryJobRecord& record, uint8_t* out);

// The shared quad indices: v, v+1, v+2, v, v+2, v+3 for each quad.
void WriteParticleQuadIndices(uint16_t* out, uint32_t quads);

// The geometry request of a billboard system: 16 vertices per group of four, no
// indices of its own; maxQuads grows to the quads the shared indices must cover.
uint32_t PlanParticleBillboardRequest(uint32_t particleCount, uint32_t vertexStride, DynamicGeometryJobRecord& request, uint32_t& maxQuads);
