#pragma once

#include "Runtime/meshes/PackedBitVector.h"

#include <cstdint>

class Mesh;

// The stored form of a compressed mesh: quantised, bit-packed positions, texture
// coordinates, normals, tangents, colours, skin and indices. Made when a compressed
// mesh is written and decompressed into the mesh when it is read. Main thread.
class CompressedMesh
{
public:
    // Bit sizes {position, normal and tangent, texcoord, colour} of a compression level
    // (1 to 3); level 0 and others give -1 for each.
    static void GetMeshCompressionBits(int level, int* outBits);

    void Compress(Mesh& mesh, int level);
    // "Corrupt compressed mesh" and false, the mesh unchanged, for inconsistent data.
    bool Decompress(Mesh& mesh) const;
    bool IsValid() const;
    // The most items one packed vector may hold (16,777,216).
    static constexpr uint32_t kMaxCompressedItems = 1u << 24;
    bool IsEmpty() const { return m_Vertices.m_NumItems == 0 && m_Triangles.m_NumItems == 0; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "CompressedMesh"; }

    PackedBitVector m_Vertices;
    PackedBitVector m_UV;
    PackedBitVector m_Normals;
    PackedBitVector m_NormalSigns;
    PackedBitVector m_Tangents;
    PackedBitVector m_TangentSigns;
    PackedBitVector m_FloatColors;
    PackedBitVector m_Weights;
    PackedBitVector m_BoneIndices;
    PackedBitVector m_Triangles;
    uint32_t m_UVInfo = 0;
};

template<class TransferFunction>
void CompressedMesh::Transfer(TransferFunction& transfer)
{
    PackedFloatVectorField vertices{&m_Vertices}, uv{&m_UV}, normals{&m_Normals}, tangents{&m_Tangents}, colors{&m_FloatColors};
    PackedIntVectorField weights{&m_Weights}, normalSigns{&m_NormalSigns}, tangentSigns{&m_TangentSigns}, boneIndices{&m_BoneIndices},
        triangles{&m_Triangles};
    transfer.Transfer(vertices, "m_Vertices");
    transfer.Transfer(uv, "m_UV");
    transfer.Transfer(normals, "m_Normals");
    transfer.Transfer(tangents, "m_Tangents");
    transfer.Transfer(weights, "m_Weights");
    transfer.Transfer(normalSigns, "m_NormalSigns");
    transfer.Transfer(tangentSigns, "m_TangentSigns");
    transfer.Transfer(colors, "m_FloatColors");
    transfer.Transfer(boneIndices, "m_BoneIndices");
    transfer.Transfer(triangles, "m_Triangles");
    transfer.Transfer(m_UVInfo, "m_UVInfo");
}

// Stored skin coding: weights in 31sts; exposed for the tests of the coding rules.
void EncodeSkinWeights(const struct BoneWeights4* skin, uint32_t count, dynamic_array<uint32_t>& outWeights,
    dynamic_array<uint32_t>& outBoneIndices);
void DecodeSkinWeights(const uint32_t* weights, uint32_t weightCount, const uint32_t* boneIndices, uint32_t boneIndexCount,
    struct BoneWeights4* outSkin, uint32_t count);
