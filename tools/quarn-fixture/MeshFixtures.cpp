#include "tools/quarn-fixture/MeshFixtures.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

#include <cmath>

namespace
{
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
    mesh->ResizeVertices(n, kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskTexCoord0);
    const uint32_t indices[12] = {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5};
    mesh->SetSubMeshCount(2, false);
    mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, 0, 0);
    mesh->SetTriangles(indices + 6, 6, 1, kPrimitiveTriangles, 0, 0);
    mesh->SetMeshCompression(uint8_t(compression));
    mesh->RecalculateBounds();
    return mesh;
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
        weights[v].weight[0] = 0.75f, weights[v].weight[1] = 0.25f;
        weights[v].boneIndex[0] = 0, weights[v].boneIndex[1] = v % 2;
    }
    skinned->SetBoneWeights(weights, 8);
    const Matrix4x4f bindposes[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    skinned->SetBindposes(bindposes, 2);
    meshes.push_back(skinned);

    Mesh* shaped = NewFixtureMesh("blendshapes", 0, 0);
    Vector3f deltas[8];
    for (int v = 0; v < 8; ++v)
        deltas[v] = Vector3f(0, 0, v < 4 ? 1.0f : 0.0f);
    shaped->AddBlendShapeFrame("raise", 100, deltas, nullptr, nullptr, 8);
    shaped->RecalculateBounds();
    meshes.push_back(shaped);

    // Written as a damaged file would hold them.
    Mesh* badIndices = NewFixtureMesh("corrupt-indices", 0, 0);
    badIndices->GetWritableSharedMeshData().m_IndexBuffer[0] = 200;
    meshes.push_back(badIndices);
    Mesh* badShapes = NewFixtureMesh("corrupt-blendshapes", 0, 0);
    badShapes->AddBlendShapeFrame("raise", 100, deltas, nullptr, nullptr, 8);
    badShapes->GetBlendShapeData().vertices[0].index = 99;
    meshes.push_back(badShapes);

    int64_t localID = 1;
    for (Mesh* mesh : meshes)
    {
        writer.AddObject(localID++, *mesh);
        DeleteObject(mesh);
    }
    if (!writer.WriteToFile((folder + "/meshes.assets").c_str()))
        return {};
    return {"meshes.assets"};
}
