#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector4.h"

#include <cstddef>
#include <cstdint>

class Mesh;

// One input of mesh combining: a submesh (or, for static batching, a whole mesh) of a
// source mesh placed by a transform.
struct CombineInstance
{
    Mesh* mesh = nullptr;
    // Second source of normals, tangents, colours and texture coordinates; must have
    // the vertex count of mesh.
    Mesh* additionalVertexStreams = nullptr;
    int32_t subMeshIndex = 0;
    Matrix4x4f transform = Matrix4x4f::identity;
    // (x, y) scale and (z, w) offset of texture coordinates 1 and 2; (1, 1, 0, 0) is none.
    Vector4f lightmapScaleOffset = Vector4f(1, 1, 0, 0);
    Vector4f realtimeLightmapScaleOffset = Vector4f(1, 1, 0, 0);
    // The input's first vertex in the result, used by the instance-offset index mode only.
    int32_t vertexOffset = 0;
};

// Whether both combining steps take the entry (they skip the others without a message).
bool IsUsableCombineInstance(const CombineInstance& entry);

// Replaces the target's geometry by the entries' submeshes, one target submesh per
// usable entry or all merged into one. A target that is not readable, or that is one
// of the inputs, logs an error and stays as it was; unusable entries are dropped with
// a warning. Main thread only.
void CombineMeshes(const CombineInstance* entries, size_t count, Mesh& target, bool mergeSubMeshes, bool useMatrices);

// The two steps, also used by static batching. CombineVertices clears the target and
// fills its vertices (and skin) from the usable entries, named name; wholeMeshes takes
// every vertex of each mesh rather than its submesh's range. CombineIndices writes the
// entries' triangles into the target's submeshes, offset by the running vertex position
// or, with useInstanceOffsets, by each entry's vertexOffset; a 16-bit target whose
// combined indices pass 65535 is widened to 32-bit indices first.
void CombineVertices(const CombineInstance* entries, size_t count, const char* name, Mesh& target, bool useMatrices, bool wholeMeshes);
void CombineIndices(const CombineInstance* entries, size_t count, Mesh& target, bool mergeSubMeshes, bool useInstanceOffsets);
