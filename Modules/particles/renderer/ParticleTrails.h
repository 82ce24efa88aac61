#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

class MinMaxCurve;
class MinMaxGradient;
class ParticleSystem;
class ParticleSystemRenderer;
struct ParticleArrays;
struct ParticleSystemModules;
struct StripBuildData;

// What one trail job needs of its system, copied on the main thread (one reference on
// the shared storage taken for the job). Trail points go through trailPointMatrix
// into camera space, where the strip is widened, and through cameraToWorld into the
// world-space vertices.
struct ParticleTrailJobRecord
{
    MemoryLabel label = kMemParticles;
    ParticleArrays* particles = nullptr;
    ParticleSystemModules* modules = nullptr;
    // World to camera for world-space points, else simulation space to camera.
    Matrix4x4f trailPointMatrix;
    Matrix4x4f cameraToWorld;
    // The system's own, also for systems simulating in world space.
    Matrix4x4f localToWorld;
    Vector3f renderScale = Vector3f(1.0f, 1.0f, 1.0f);
    uint8_t meshMode = 0;
    // Per-particle trails of a local system recording world-space points.
    uint8_t worldSpace = 0;
};

// Per-particle values a trail takes from its particle: the width and trail colour
// curves with their random values, the width before the curve and the colour before the
// trail colour.
struct TrailParticleValues
{
    const MinMaxCurve* widthOverTrail = nullptr;
    const MinMaxGradient* colorOverTrail = nullptr;
    float widthRandom = 0.0f;
    float colorRandom = 0.0f;
    float baseWidth = 1.0f;
    ColorRGBA32 baseColor;
};

// One colour of a MinMaxGradient at time t with the random value r, through the
// four-particle evaluators.
ColorRGBA32 EvaluateMinMaxGradientColor(const MinMaxGradient& gradient, float t, float r);

// Particle p's trail values: its size (with sizeAffectsWidth) times widthScale, its
// colour (with inheritParticleColor, through the enabled colour modules) times the
// trail's colour over the particle's life.
void EvaluateTrailParticleValues(TrailParticleValues& out, const ParticleArrays& particles, size_t p, const ParticleTrailJobRecord& record,
    float widthScale);

// The strip vertices a system's trails take this frame: per-particle trails the count
// the last update left; ribbons 2 per particle and 2 per ribbon, twice that with
// ribbons split by sub-emitter group. 0 without an enabled trail module.
uint32_t CountParticleTrailVertices(const ParticleSystemModules& modules, const ParticleArrays& particles);

// Fills the record for this camera (world to camera and its inverse).
void FillParticleTrailJobRecord(ParticleTrailJobRecord& record, const ParticleSystemRenderer& renderer, ParticleSystem& system,
    const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld);

// Writes one system's trails as a single triangle strip into reservedVertices vertices
// at `vertices` (24 bytes each, 52 with lighting data). Never writes past the
// reservation: a strip that does not fit is left out, and the vertices left over repeat
// the last one written (are zero when none was, and with split ribbons). Returns the
// vertices the strips took. Runs in the trail job, reading the record's storage only.
uint32_t WriteParticleTrails(const ParticleTrailJobRecord& record, uint8_t* vertices, uint32_t reservedVertices);
