#pragma once

#include "Modules/particles/renderer/ParticleMeshParticles.h"
#include "Modules/particles/renderer/ParticleVertexStreams.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

class ParticleSystem;
class ParticleSystemRenderer;
struct DynamicGeometryJobRecord;
struct ParticleArrays;
struct ParticleSystemModules;
struct SpriteFrameRecord;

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
    // Local alignment: the system's rotation alone.
    Matrix4x4f localAlignment;
    // The scale the system's scaling mode chose, applied to every quad.
    Vector3f renderScale = Vector3f(1.0f, 1.0f, 1.0f);
    // The camera's own velocity in view space, taken off stretched particles' velocity
    // by cameraVelocityScale.
    Vector3f cameraVelocity;
    float cameraVelocityScale = 0.0f;
    float lengthScale = 2.0f;
    float velocityScale = 0.0f;
    // The plane of horizontal and vertical billboards, in view space.
    Vector3f axisA;
    Vector3f axisB;
    // The texture sheet: tiles per row (bits 0-11) and rows (12-23), then the flags
    // (bits 0-5 the texture sets that take sheet coordinates, bit 6 sheet frames are
    // given, bit 7 random flips); the frame count and one tile's size.
    uint32_t sheetWord = 1u | (1u << 12);
    float sheetFrameCount = 1.0f;
    float tileWidth = 1.0f;
    float tileHeight = 1.0f;
    // Each particle's sheet frame (0 to 1) by storage index; null without sheet frames.
    const float* sheetFrames = nullptr;
    // Sprite mode's frame rectangles (u min, v min, u max, v max); null without them.
    const float (*spriteRects)[4] = nullptr;
    // The same frames' pivot offsets and sizes against the first sprite; null with them.
    const SpriteFrameRecord* spriteFrameRecords = nullptr;
    // The renderer draws its custom stream list.
    bool useCustomVertexStreams = false;
    // Mesh mode: the plan of the frame, holding one reference per mesh for the job.
    MeshParticleBlock meshBlock;
    // The renderer's resolved stream list and its extra record, for custom layouts.
    uint8_t resolvedStreams[kParticleStreamListSize] = {};
    uint16_t extraStreamsStride = 0;
    // How many of UV to UV4 the list holds: mesh particles write the mesh's sets 0 to
    // this count - 1, set j at the place of UV + j.
    uint16_t uvStreamCount = 0;
    Vector3f cameraPosition;
    Vector3f cameraRight;
    Vector3f cameraUp;
    Vector3f cameraForward;
    float normalBendCos = 0.0f;
    Vector3f normalBendVector;
    // The on-screen size limits: at view depth d (negative in front of the camera) a
    // particle is at least minSlope x d + minOffset and, when it is not negative, at most
    // maxSlope x d + maxOffset wide. Perspective cameras use the slopes, orthographic
    // ones the offsets; no camera, no limits.
    float minSizeSlope = 0.0f;
    float maxSizeSlope = 0.0f;
    float minSizeOffset = 0.0f;
    float maxSizeOffset = -1.0f;
};

// What the size limits need of the camera: its far plane's width in the world, its far
// distance and whether it is orthographic. A zero width means no camera. Stretched
// particles also take the camera's own velocity (world space).
struct ParticleCameraExtent
{
    float farPlaneWorldWidth = 0.0f;
    float farDistance = 0.0f;
    bool orthographic = false;
    Vector3f velocity = Vector3f(0.0f, 0.0f, 0.0f);
};

// The record's size limits from the renderer's smallest and largest on-screen sizes (as
// shares of the view width) and the camera; a non-finite minimum is 0, a non-finite
// maximum -1.
void FillParticleSizeLimits(ParticleGeometryJobRecord& record, float minParticleSize, float maxParticleSize, const ParticleCameraExtent& camera);

// Copies the renderer's settings, the system's space and the camera into the record;
// for a mesh renderer it first gives record.particles their rotation-axis streams.
void PrepareGeometryJobRecord(ParticleGeometryJobRecord& record, const ParticleSystemRenderer& renderer, const ParticleSystem& system,
    const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld, const Vector3f& cameraPosition,
    const ParticleCameraExtent& camera = ParticleCameraExtent());

// What a geometry job prepares for its writer: render colours and sort order (8-byte
// entries, the low 32 bits a storage index; null unsorted) for the padded count, and
// for custom layouts every particle's extra record with the places the writer fills.
struct ParticleBillboardScratch
{
    const void* colors = nullptr; // ColorRGBA32 by storage index
    const uint64_t* sortTable = nullptr;
    uint8_t* extraRecords = nullptr;
    ParticleStreamSlots slots = {};
};

// Writes 16 vertices per group of four particles at out (the spare lanes of the last
// group as degenerate quads at the last particle): four corners per particle, corner 0
// (-x, +y), 1 (+, +), 2 (+, -), 3 (-, -), in world space, in the renderer's layout.
// Stretched particles run from the head (corners 0 and 3) back along their velocity in
// view space to the tail (corners 1 and 2), sY x length scale / speed + velocity scale
// of the velocity long. Prepares the scratch and calls the member below that fits.
void WriteParticleBillboards(const ParticleGeometryJobRecord& record, uint8_t* out);

// The billboard writers, one per size model (full: pivots, 3D sizes or sprites; simple:
// square quads about their centre), orientation and rotation (about z, or three axes).
using ParticleBillboardWriter = void (*)(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsFullFacing3D(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsFullVelocity3D(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsFullAligned3D(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsFullFacing(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsFullVelocity(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsFullAligned(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteStretchedBillboardsFull(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteHorizontalBillboardsFull(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteVerticalBillboardsFull(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsSimpleFacing3D(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsSimpleVelocity3D(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsSimpleAligned3D(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsSimpleFacing(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsSimpleVelocity(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteBillboardsSimpleAligned(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteStretchedBillboardsSimple(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteHorizontalBillboardsSimple(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
void WriteVerticalBillboardsSimple(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out);
// The member for the record's render mode and alignment, the storage's 3D rotation and
// the size model; null for modes that are not billboards.
ParticleBillboardWriter ChooseParticleBillboardWriter(const ParticleGeometryJobRecord& record);

// The shared quad indices: v, v+1, v+2, v, v+2, v+3 for each quad.
void WriteParticleQuadIndices(uint16_t* out, uint32_t quads);

// The geometry request of a billboard system: 16 vertices per group of four, no
// indices of its own; maxQuads grows to the quads the shared indices must cover.
uint32_t PlanParticleBillboardRequest(uint32_t particleCount, uint32_t vertexStride, DynamicGeometryJobRecord& request, uint32_t& maxQuads);
