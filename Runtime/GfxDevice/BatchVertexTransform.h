#pragma once

#include <cstdint>

class Matrix4x4f;

// Flags of TransformVerticesForBatch.
enum BatchVertexFlags : uint32_t
{
    kBatchAddNormal = 0x1,          // a normal when the source has none: the transformed +z axis
    kBatchAddConstant = 0x2,        // the 32-bit constant (a packed colour) after the normal
    kBatchAddTexCoord = 0x4,        // a (0, 0) texture coordinate after the extra words
    kBatchAddTangent = 0x8,         // a tangent when the source has none: the transformed +x axis, w 1
    kBatchInverseTransposeNormals = 0x10,
    kBatchMirrored = 0x20,          // generated normals negated, generated tangents w -1
    kBatchMirrorX = 0x40,           // positions: the first basis column negated
    kBatchMirrorY = 0x80,           // positions: the second basis column negated
};

// Transforms vertexCount vertices of one mesh into a tightly packed batch stream:
// position (3 floats, by the matrix), normal (3 floats, by its 3x3 part or that part's
// inverse transpose; not normalised) when the source has one or a flag adds one, the
// constant, the extra words (extraByteCount / 4 words copied from the extra source),
// a zero texture coordinate, and the tangent (4 floats, xyz by the 3x3 part, w kept).
// Negative offsets mean the source has no normal or tangent. Positions sit at offset 0
// of each source vertex.
void TransformVerticesForBatch(void* destination, const Matrix4x4f& matrix, uint32_t vertexCount, const void* source,
    int32_t normalOffset, int32_t tangentOffset, uint32_t sourceStride, const void* extraSource, uint32_t extraStride,
    uint32_t extraByteCount, uint32_t flags, uint32_t constant);

// The bytes per destination vertex for the same arguments.
uint32_t BatchVertexStride(bool hasNormal, bool hasTangent, uint32_t extraByteCount, uint32_t flags);
