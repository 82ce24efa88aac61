#include "Runtime/meshes/Mesh.h"

#include "Runtime/math/StripToTriangles.h"
#include "Runtime/math/TangentFrame.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/threads/Log.h"

#include <vector>

Mesh::AppendTrianglesStatus Mesh::AppendSubMeshTriangles(dynamic_array<uint32_t>& list, int submesh, bool applyBaseVertex) const
{
    if (submesh < 0 || submesh >= GetSubMeshCount())
        return kAppendBadSubMesh;
    const SharedMeshData& data = *m_SharedData;
    const SubMesh& sm = data.m_SubMeshes[size_t(submesh)];
    if (sm.topology != kPrimitiveTriangles && sm.topology != kPrimitiveTriangleStrip && sm.topology != kPrimitiveQuads)
        return kAppendLinesOrPoints;
    if (data.m_IndexBuffer.empty() || sm.firstByte >= data.m_IndexBuffer.size())
        return kAppendDone;
    const size_t start = list.size();
    const uint32_t count = GetClampedIndexCount(submesh);
    const uint8_t* bytes = data.m_IndexBuffer.data() + sm.firstByte;
    const bool wide = data.m_IndexFormat == kMeshIndexFormat32;
    if (sm.topology == kPrimitiveTriangleStrip)
    {
        if (wide)
            AppendStripAsTriangles32(reinterpret_cast<const uint32_t*>(bytes), count, list);
        else
            AppendStripAsTriangles16To32(reinterpret_cast<const uint16_t*>(bytes), count, list);
    }
    else if (sm.topology == kPrimitiveTriangles)
    {
        for (uint32_t i = 0; i < count; ++i)
            list.push_back(GetSubMeshIndex(submesh, i));
    }
    else
    {
        for (uint32_t q = 0; q + 4 <= count; q += 4)
        {
            const uint32_t a = GetSubMeshIndex(submesh, q), b = GetSubMeshIndex(submesh, q + 1);
            const uint32_t c = GetSubMeshIndex(submesh, q + 2), d = GetSubMeshIndex(submesh, q + 3);
            for (uint32_t index : {a, b, c, a, c, d})
                list.push_back(index);
        }
    }
    if (applyBaseVertex && sm.baseVertex != 0)
        for (size_t i = start; i < list.size(); ++i)
            list[i] += sm.baseVertex;
    return kAppendDone;
}

void Mesh::GetTriangles(dynamic_array<uint32_t>& list, int submesh, bool applyBaseVertex) const
{
    list.clear();
    const AppendTrianglesStatus status = AppendSubMeshTriangles(list, submesh, applyBaseVertex);
    if (status == kAppendBadSubMesh)
        LogMessage("Failed getting triangles. Submesh index is out of bounds.", 0, "", __LINE__, 1, GetInstanceID());
    else if (status == kAppendLinesOrPoints)
        LogMessage("Failed getting triangles. Submesh topology is lines or points.", 0, "", __LINE__, 1, GetInstanceID());
}

void Mesh::GetAllTriangles(dynamic_array<uint32_t>& list) const
{
    list.clear();
    for (int s = 0; s < GetSubMeshCount(); ++s)
        AppendSubMeshTriangles(list, s, true);
}

void Mesh::GetIndices(dynamic_array<uint32_t>& list, int submesh, bool applyBaseVertex) const
{
    list.clear();
    if (submesh < 0 || submesh >= GetSubMeshCount())
    {
        LogMessage("Failed getting indices. Submesh index is out of bounds.", 0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    const uint32_t base = applyBaseVertex ? GetSubMesh(submesh).baseVertex : 0;
    const uint32_t count = GetClampedIndexCount(submesh);
    for (uint32_t i = 0; i < count; ++i)
        list.push_back(GetSubMeshIndex(submesh, i) + base);
}

void Mesh::RecalculateNormals()
{
    const uint32_t vertexCount = GetVertexCount();
    if (vertexCount != 0)
    {
        std::vector<Vector3f> positions(vertexCount);
        GetVertices(positions.data());
        dynamic_array<uint32_t> triangles(kMemTempAlloc);
        GetAllTriangles(triangles);
        std::vector<Vector3f> normals(vertexCount, Vector3f(0, 0, 0));
        for (size_t t = 0; t + 3 <= triangles.size(); t += 3)
        {
            const uint32_t i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
            if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
                continue;
            const Vector3f face = Cross(positions[i1] - positions[i0], positions[i2] - positions[i0]);
            normals[i0] += face;
            normals[i1] += face;
            normals[i2] += face;
        }
        for (Vector3f& n : normals)
        {
            const float squared = Dot(n, n);
            if (squared > 0.0f)
                n = n / std::sqrt(squared);
        }
        // Writing the channel adds it (and the positions' format stays as it was).
        SetNormals(normals.data(), vertexCount);
        return;
    }
    SetVerticesDirty(kShaderChannelMaskNormal);
}

void Mesh::RecalculateTangents()
{
    const uint32_t vertexCount = GetVertexCount();
    if (!HasChannel(kShaderChannelTangent))
    {
        MakeMeshDataUnique();
        AddChannel(kShaderChannelTangent);
    }
    if (vertexCount == 0)
    {
        SetVerticesDirty(kShaderChannelMaskTangent);
        return;
    }
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    GetAllTriangles(triangles);
    std::vector<Vector4f> tangents(vertexCount, Vector4f(1, 0, 0, 1));
    if (HasChannel(kShaderChannelNormal) && HasChannel(kShaderChannelTexCoord0) && !triangles.empty())
    {
        std::vector<Vector3f> positions(vertexCount), normals(vertexCount);
        std::vector<Vector2f> uvs(vertexCount);
        GetVertices(positions.data());
        GetNormals(normals.data());
        GetUVs(0, reinterpret_cast<float*>(uvs.data()), 2);
        std::vector<TangentAccumulator> sums(vertexCount);
        for (size_t t = 0; t + 3 <= triangles.size(); t += 3)
        {
            const uint32_t idx[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
            if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount)
                continue;
            const Vector3f p[3] = {positions[idx[0]], positions[idx[1]], positions[idx[2]]};
            const Vector2f uv[3] = {uvs[idx[0]], uvs[idx[1]], uvs[idx[2]]};
            TangentAccumulator corners[3];
            ComputeTriangleTangentContribution(p, uv, corners);
            for (int k = 0; k < 3; ++k)
            {
                sums[idx[k]].tangent += corners[k].tangent;
                sums[idx[k]].binormal += corners[k].binormal;
            }
        }
        for (uint32_t v = 0; v < vertexCount; ++v)
            tangents[v] = OrthonormalizeTangentFrame(sums[v], normals[v]);
    }
    SetTangents(tangents.data(), vertexCount);
}
