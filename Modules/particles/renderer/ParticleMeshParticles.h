#pragma once

#include "Modules/particles/renderer/ParticleVertexStreams.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"

#include <cstddef>
#include <cstdint>

class ParticleSystemRenderer;
struct ParticleArrays;
struct ParticleGeometryJobRecord;
struct SharedMeshData;

// One mesh of a mesh-particle system's frame: a reference to its geometry and the
// triangle list it is drawn with (the mesh's own indices, or those converted from a
// strip), whole triangles only.
struct MeshParticleEntry
{
    SharedMeshData* mesh = nullptr;
    const void* indices = nullptr;
    uint32_t indexCount = 0;
    // 1: 32-bit source indices, 0: 16-bit.
    int32_t indexFormat = 0;
    uint32_t vertexCount = 0;
};

// The plan of one system's mesh particles for one frame: the meshes taking part, the
// vertices and indices it will write and the width of its output indices.
struct MeshParticleBlock
{
    static constexpr int kMaxMeshes = 4;
    int32_t meshCount = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    // 1: 32-bit output indices, 0: 16-bit.
    int32_t indexFormat = 0;
    MeshParticleEntry meshes[kMaxMeshes];

    // Gives back the mesh references; the block is then empty.
    void Release();
};

// The mesh of a particle with the given seed among count meshes (2 to 4): a value on
// a boundary goes to the lower mesh.
int ChooseParticleMesh(uint32_t randomSeed, int meshCount);

// Plans a mesh-mode system (main thread): the leading cached meshes with vertex data,
// the output width, and the particles accepted in storage order while the vertices
// stay below the limit (warning when some are left out). False when the output needs
// 32-bit indices the platform cannot draw; the block's references are then still held.
bool PrepareMeshParticleBlock(MeshParticleBlock& block, const ParticleSystemRenderer& renderer, const ParticleArrays& particles);

// What the vertex writer needs of one particle.
struct MeshParticleVertexInput
{
    const MeshParticleEntry* mesh = nullptr;
    size_t particle = 0;
    ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255);
    bool customStreams = false;
    bool normal = false;
    bool colorStream = false;
    bool tangent = false;
    // Texture-coordinate sets written (0 to 4).
    int uvSetCount = 0;
    // The transform, its rotation part before scaling, and the pivot offset.
    Matrix4x4f transform;
    Matrix4x4f directions;
    Vector3f pivotOffset;
    // What normals go through (the rotation, or the rotation times the inverse of a
    // non-uniform scale) and whether they are renormalised after it.
    Matrix4x4f normalDirections;
    bool renormalizeNormals = false;
    const ParticleArrays* particles = nullptr;
    // The particle records of custom stream lists and the places in record 0.
    uint8_t* records = nullptr;
    size_t recordStride = 0;
    const ParticleStreamSlots* slots = nullptr;
    // The texture sheet, read by the sheet writer only: the particle's frame (0 to 1 of
    // the sheet), the frame count, the grid and the sets that take it; sprite mode takes
    // its frames' rectangles (u min, v min, u max, v max) instead of the grid.
    float sheetFrame = 0.0f;
    float sheetFrameCount = 1.0f;
    uint32_t sheetColumns = 1;
    float cellWidth = 1.0f;
    float cellHeight = 1.0f;
    uint32_t sheetChannelMask = 0;
    int32_t sheetMode = 0;
    const float (*spriteRects)[4] = nullptr;
};

// Set by scripts (main thread only): mesh particles of a non-uniform size turn their
// normals through the inverse of that size, renormalised, so they stay perpendicular
// to the stretched surface; clear, normals only take the particle's rotation.
extern bool MeshNonUniformScaleFixEnabled;

// Writes one vertex per mesh vertex: position, normal, colour, the texture
// coordinates (or the particle's record with custom lists), tangent. Channels stored
// as halves or normalised integers are read in their own width. Returns the write
// position after the last vertex. The mesh's texture coordinates go out as they are.
uint8_t* WriteMeshParticleVertices(const MeshParticleVertexInput& input, uint8_t* out);
// The same while the texture-sheet animation is active: the sets of the sheet's channel
// mask show the particle's frame (set 0) or the next one (the others, set 1 with its
// blend fraction and frame position).
uint8_t* WriteMeshParticleVerticesSheet(const MeshParticleVertexInput& input, uint8_t* out);

// Write a mesh-mode system's particles in drawing order into its vertex and index
// slices (a geometry job): at most the block's totals, the index slots left over
// filled with degenerate triangles. Return the vertices written. BuildMeshParticles
// draws every particle with the block's first mesh (the plan of a single mesh);
// BuildMeshParticlesMultiMesh gives each the mesh its seed chooses among the block's.
uint32_t BuildMeshParticles(const ParticleGeometryJobRecord& record, uint8_t* vertices, void* indices);
uint32_t BuildMeshParticlesMultiMesh(const ParticleGeometryJobRecord& record, uint8_t* vertices, void* indices);
