#pragma once

#include <cstdint>

class Mesh;
class Matrix4x4f;
class VertexFormat;
struct MeshBuffers;
struct Quaternionf;
struct Vector3f;

// Immediate mesh draws for code that has set up a material pass itself (GUI, text,
// script draws, deferred lighting, terrain): each takes the channels the pass expects
// and draws on the calling thread's device at once.
namespace DrawUtil
{
// What DrawMeshRaw draws with: the channels to lay out and the format giving the
// declaration.
struct VertexFormatDescriptor
{
    uint32_t channels = 0;
    VertexFormat* format = nullptr;
};

// The whole mesh (sub-mesh 0); nothing for a mesh without indices. On devices that
// draw meshes through their dynamic vertex buffer the mesh is copied into a chunk.
void DrawMeshRaw(uint32_t channels, Mesh& mesh, const VertexFormatDescriptor& descriptor);
// One sub-mesh (clamped to the last) from buffers already fetched; an empty range
// draws nothing.
void DrawSubMeshBuffers(const MeshBuffers& buffers, const Mesh& mesh, uint32_t channels, int32_t subMeshIndex);
// One sub-mesh with the other mesh's vertex streams added.
void DrawSubMeshWithStreams(uint32_t channels, Mesh& mesh, int32_t subMeshIndex, Mesh* additionalStreams);
// Under an object-to-world matrix; sub-mesh -1 draws every sub-mesh. The device's
// world matrix is restored afterwards.
void DrawMeshWithMatrix(uint32_t channels, Mesh& mesh, int32_t subMeshIndex, const Matrix4x4f& matrix, uint32_t transformType);
void DrawMesh(uint32_t channels, Mesh& mesh, const Matrix4x4f& matrix, int32_t subMeshIndex);
void DrawMeshAt(uint32_t channels, Mesh& mesh, const Vector3f& position, const Quaternionf& rotation, int32_t subMeshIndex);
} // namespace DrawUtil
