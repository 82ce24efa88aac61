/*
 * Builds a set of small meshes, both sound and deliberately damaged, and stores them in one file.
 * NewFixtureMesh makes the common base, and WriteMeshFixtureSet adds skinning, blend shapes or
 * damage before handing each mesh to the writer. Most damage is done in memory, but the compressed
 * case is patched in the finished bytes, which is why the file is first written to memory and
 * FindStoredPositions locates the spot.
 */
#include "tools/quarn-fixture/MeshFixtures.h"

#include "Runtime/meshes/CompressedMesh.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Eight vertices in a grid of four columns and two rows, with a sine for depth: vertex 5 lies at x
// 1, y 1 and z about -0.48. The caller owns the mesh.
Mesh* NewFixtureMesh(const char* name, int indexFormat, int compression)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    const uint32_t n = 8;
    Vector3f positions[n];
    for (uint32_t i = 0; i < n; ++i)
        positions[i] = Vector3f(float(i % 4), float(i / 4), std::sin(float(i)) * 0.5f);
    mesh->SetName(name);
    mesh->SetIndexFormat(indexFormat);
    mesh->SetVertices(positions, n);
    // The count stays at eight; the call adds the normal and texture coordinate channels to the
    // positions.
    mesh->ResizeVertices(n, kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskTexCoord0);
    // Two quads of two triangles, one per submesh: vertices 0, 1, 5, 4 and then 1, 2, 6, 5.
    // Vertices 3 and 7 are used by no triangle.
    const uint32_t indices[12] = {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5};
    mesh->SetSubMeshCount(2, false);
    mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, 0, 0);
    mesh->SetTriangles(indices + 6, 6, 1, kPrimitiveTriangles, 0, 0);
    mesh->SetMeshCompression(uint8_t(compression));
    mesh->RecalculateBounds();
    return mesh;
}

// The offset of the named mesh's stored position vector in a file's bytes: its item
// count, range and start, then its data as a counted array, first after the name (the
// start of the mesh's data; other meshes may hold the same positions); -1 when absent.
int64_t FindStoredPositions(const dynamic_array<uint8_t>& file, const char* name, const PackedBitVector& positions)
{
    // The pattern begins with the item count, so the offset found is that of the very field the
    // caller overwrites.
    std::vector<uint8_t> pattern(16 + positions.m_Data.size());
    const uint32_t dataSize = uint32_t(positions.m_Data.size());
    memcpy(pattern.data(), &positions.m_NumItems, 4);
    memcpy(pattern.data() + 4, &positions.m_Range, 4);
    memcpy(pattern.data() + 8, &positions.m_Start, 4);
    memcpy(pattern.data() + 12, &dataSize, 4);
    if (dataSize != 0)
        memcpy(pattern.data() + 16, positions.m_Data.data(), dataSize);
    // Answers the first match at or after 'from'; a pattern longer than the file never enters the
    // loop and gives -1.
    const auto find = [&file](const uint8_t* bytes, size_t size, size_t from) -> int64_t {
        for (size_t at = from; at + size <= file.size(); ++at)
            if (memcmp(file.data() + at, bytes, size) == 0)
                return int64_t(at);
        return -1;
    };
    const int64_t named = find(reinterpret_cast<const uint8_t*>(name), strlen(name), 0);
    return named < 0 ? -1 : find(pattern.data(), pattern.size(), size_t(named));
}
}

std::vector<std::string> WriteMeshFixtureSet(const std::string& folder)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = true;
    settings.userInformation = "fixture";
    SerializedFileWriter writer(settings);
    std::vector<Mesh*> meshes;
    const char* levels[4] = {"plain", "low", "medium", "high"};
    for (int indexFormat = 0; indexFormat < 2; ++indexFormat)
        for (int level = 0; level <= 3; ++level)
            meshes.push_back(NewFixtureMesh((std::string(levels[level]) + (indexFormat ? "-32" : "-16")).c_str(), indexFormat, level));

    Mesh* skinned = NewFixtureMesh("skinned", 0, 0);
    BoneWeights4 weights[8];
    for (int v = 0; v < 8; ++v)
    {
        // The weights add up to 1. Even vertices have both shares on bone 0, odd ones 0.75 on bone
        // 0 and 0.25 on bone 1, so two bind poses are enough.
        weights[v].weight[0] = 0.75f, weights[v].weight[1] = 0.25f;
        weights[v].boneIndex[0] = 0, weights[v].boneIndex[1] = v % 2;
    }
    skinned->SetBoneWeights(weights, 8);
    const Matrix4x4f bindposes[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    skinned->SetBindposes(bindposes, 2);
    meshes.push_back(skinned);

    Mesh* shaped = NewFixtureMesh("blendshapes", 0, 0);
    // The row at y 0 moves by 1 along z, while the other row has zero deltas.
    Vector3f deltas[8];
    for (int v = 0; v < 8; ++v)
        deltas[v] = Vector3f(0, 0, v < 4 ? 1.0f : 0.0f);
    shaped->AddBlendShapeFrame("raise", 100, deltas, nullptr, nullptr, 8);
    shaped->RecalculateBounds();
    meshes.push_back(shaped);

    // Written as a damaged file would hold them.
    Mesh* badIndices = NewFixtureMesh("corrupt-indices", 0, 0);
    // Replaces the first index, 0, by 200 in a mesh of eight vertices. Writing to the shared data
    // directly goes around SetTriangles.
    badIndices->GetWritableSharedMeshData().m_IndexBuffer[0] = 200;
    meshes.push_back(badIndices);
    Mesh* badShapes = NewFixtureMesh("corrupt-blendshapes", 0, 0);
    badShapes->AddBlendShapeFrame("raise", 100, deltas, nullptr, nullptr, 8);
    // The frame itself is valid; its first stored entry is then pointed at vertex 99 of eight.
    badShapes->GetBlendShapeData().vertices[0].index = 99;
    meshes.push_back(badShapes);

    // A compressed mesh whose position count is no multiple of three: the writer
    // stores only whole meshes, so its count is changed in the written bytes.
    Mesh* badCompressed = NewFixtureMesh("corrupt-compressed", 0, 2);
    // Compresses the mesh once more at its own level, 2, to learn the position data to search for
    // in the file. This has to happen before the loop below deletes the mesh.
    CompressedMesh stored;
    stored.Compress(*badCompressed, 2);
    meshes.push_back(badCompressed);

    int64_t localID = 1;
    for (Mesh* mesh : meshes)
    {
        // Ids run from 1 in list order. Each mesh can be deleted right after being added, so the
        // bytes produced later do not depend on it.
        writer.AddObject(localID++, *mesh);
        DeleteObject(mesh);
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!writer.WriteToBytes(bytes))
        return {};
    const int64_t positions = FindStoredPositions(bytes, "corrupt-compressed", stored.m_Vertices);
    if (positions < 0)
        return {};
    // Eight positions are 24 numbers, which become 25. The field keeps its four bytes, so nothing
    // else in the file moves.
    const uint32_t notWhole = stored.m_Vertices.m_NumItems + 1;
    memcpy(bytes.data() + positions, &notWhole, 4);
    const std::string path = folder + "/meshes.assets";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return {};
    // The result is kept so that fclose runs even after a short write; a failure of either gives
    // the empty list.
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0 || !written)
        return {};
    return {"meshes.assets"};
}
