/*
 * Turns submeshes of triangles, strips or quads into plain triangle lists and builds on them the
 * surface area, the normals and the tangents of a mesh. AppendSubMeshTriangles does the conversion
 * for the CPU side; the calculations gather the triangles of the whole mesh with base vertices
 * applied, skip those that point past the vertices, and write results back through the mesh's
 * setters. CopyTransformed fills a mesh with the transformed vertices of another mesh or of
 * itself. TriangulateSubMeshesForGPU is a separate path: it works on a byte copy of the index
 * buffer, appends triangle lists to its end and records in each converted submesh where its list
 * lies.
 */
#include "Runtime/meshes/Mesh.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/StripToTriangles.h"
#include "Runtime/math/TangentFrame.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Adds the triangles of one submesh to the end of list, without clearing it, so that callers can
// gather several submeshes. Failures are reported through the status and leave the list untouched;
// logging is left to the callers.
Mesh::AppendTrianglesStatus Mesh::AppendSubMeshTriangles(dynamic_array<uint32_t>& list, int submesh, bool applyBaseVertex) const
{
    if (submesh < 0 || submesh >= GetSubMeshCount())
        return kAppendBadSubMesh;
    const SharedMeshData& data = *m_SharedData;
    const SubMesh& sm = data.m_SubMeshes[size_t(submesh)];
    // Indices outside the buffer give nothing, whatever the topology.
    if (data.m_IndexBuffer.empty() || sm.firstByte >= data.m_IndexBuffer.size())
        return kAppendDone;
    if (sm.topology != kPrimitiveTriangles && sm.topology != kPrimitiveTriangleStrip && sm.topology != kPrimitiveQuads)
        return kAppendLinesOrPoints;
    // Marks where this call's indices begin. The base vertex below must not be added again to what
    // earlier submeshes put into the list.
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
        // Leftover indices that do not fill a quad are dropped: 10 indices give two quads, so 12
        // list entries.
        for (uint32_t q = 0; q + 4 <= count; q += 4)
        {
            const uint32_t a = GetSubMeshIndex(submesh, q), b = GetSubMeshIndex(submesh, q + 1);
            const uint32_t c = GetSubMeshIndex(submesh, q + 2), d = GetSubMeshIndex(submesh, q + 3);
            // Splits the quad along its a-c diagonal and keeps the winding: 0, 1, 2, 3 becomes 0,
            // 1, 2 and 0, 2, 3.
            for (uint32_t index : {a, b, c, a, c, d})
                list.push_back(index);
        }
    }
    if (applyBaseVertex && sm.baseVertex != 0)
        for (size_t i = start; i < list.size(); ++i)
            list[i] += sm.baseVertex;
    return kAppendDone;
}

// Replaces the list with one submesh's triangles. On a bad submesh, or one of lines or points, it
// logs and the list is left empty.
void Mesh::GetTriangles(dynamic_array<uint32_t>& list, int submesh, bool applyBaseVertex) const
{
    list.clear();
    const AppendTrianglesStatus status = AppendSubMeshTriangles(list, submesh, applyBaseVertex);
    if (status == kAppendBadSubMesh)
        LogMessage("Failed getting triangles. Submesh index is out of bounds.", 0, "", __LINE__, 1, GetInstanceID());
    else if (status == kAppendLinesOrPoints)
        LogMessage("Failed getting triangles. Submesh topology is lines or points.", 0, "", __LINE__, 1, GetInstanceID());
}

// Joins the triangles of the submeshes into one list. Base vertices are applied, since the
// submeshes may have different ones and the joined indices must address the mesh's vertices
// directly. A submesh of lines or points is logged and passed over, and the rest still count.
void Mesh::GetAllTriangles(dynamic_array<uint32_t>& list) const
{
    list.clear();
    for (int s = 0; s < GetSubMeshCount(); ++s)
        if (AppendSubMeshTriangles(list, s, true) == kAppendLinesOrPoints)
            LogMessage("Failed getting triangles. Submesh topology is lines or points.", 0, "", __LINE__, 1, GetInstanceID());
}

// Gives the indices as stored, whatever the topology: strips and quads are not converted, unlike
// in GetTriangles.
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

// Sums the triangle areas after the transform. The positions are transformed first because a scale
// changes the area by a factor that depends on each triangle's direction. Submeshes of lines or
// points add nothing.
float Mesh::CalculateSurfaceArea(const Matrix4x4f& transform) const
{
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    for (int s = 0; s < GetSubMeshCount(); ++s)
        if (AppendSubMeshTriangles(triangles, s, true) == kAppendBadSubMesh)
            LogMessage("Failed getting triangles. Submesh index is out of bounds.", 0, "", __LINE__, 1, GetInstanceID());
    const uint32_t vertexCount = GetVertexCount();
    std::vector<Vector3f> positions(vertexCount);
    if (vertexCount != 0)
    {
        GetVertices(positions.data());
        TransformPoints3x4(transform, positions.data(), positions.data(), int(vertexCount));
    }
    float area = 0.0f;
    for (size_t t = 0; t + 3 <= triangles.size(); t += 3)
    {
        const uint32_t i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
        // An index past the vertices (a mesh edited without its triangles) adds nothing.
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        // The cross product's length is twice the triangle's area. Corners (0,0,0), (3,0,0) and
        // (0,4,0) give a cross product of (0,0,12) and so an area of 6.
        area += 0.5f * Magnitude(Cross(positions[i1] - positions[i0], positions[i2] - positions[i0]));
    }
    return area;
}

// Rebuilds the normals by summing at each vertex the face normals of the triangles that use it.
// Vertices are joined by index alone: two vertices at the same place with different indices get
// separate normals, which keeps a hard edge there.
void Mesh::RecalculateNormals()
{
    const uint32_t vertexCount = GetVertexCount();
    if (vertexCount != 0)
    {
        // Normals are made from positions: a mesh without them gets them (zero).
        if (!HasChannel(kShaderChannelVertex))
        {
            MakeMeshDataUnique();
            AddChannel(kShaderChannelVertex);
        }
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
            // Left at its full length, which grows with the triangle's area, so a large triangle
            // turns the shared normal more than a small one.
            const Vector3f face = Cross(positions[i1] - positions[i0], positions[i2] - positions[i0]);
            normals[i0] += face;
            normals[i1] += face;
            normals[i2] += face;
        }
        for (Vector3f& n : normals)
        {
            const float squared = Dot(n, n);
            // A vertex that no triangle uses, or whose faces cancel out, keeps a zero normal
            // instead of being divided by zero.
            if (squared > 0.0f)
                n = n / std::sqrt(squared);
        }
        // Writing the channel adds it (and the positions' format stays as it was).
        SetNormals(normals.data(), vertexCount);
        return;
    }
    SetVerticesDirty(kShaderChannelMaskNormal);
}

// Rebuilds the tangents from positions, normals and the first UV set. The channel is added even
// when there are no vertices, so the mesh's layout has it afterwards in either case.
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
    // The per-vertex arrays live for this call only: temporary memory, the sums zeroed.
    dynamic_array<Vector4f> tangents(vertexCount, Vector4f(1, 0, 0, 1), kMemTempAlloc);
    // Without normals, UVs or triangles there is no direction to derive, and the vertices get the
    // default tangent (1, 0, 0, 1) set above.
    if (HasChannel(kShaderChannelNormal) && HasChannel(kShaderChannelTexCoord0) && !triangles.empty())
    {
        dynamic_array<Vector3f> positions(vertexCount, kMemTempAlloc);
        dynamic_array<Vector3f> normals(vertexCount, kMemTempAlloc);
        dynamic_array<Vector2f> uvs(vertexCount, kMemTempAlloc);
        GetVertices(positions.data());
        GetNormals(normals.data());
        GetUVs(0, reinterpret_cast<float*>(uvs.data()), 2);
        dynamic_array<TangentAccumulator> sums(vertexCount, kMemTempAlloc);
        for (size_t t = 0; t + 3 <= triangles.size(); t += 3)
        {
            const uint32_t idx[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
            if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount)
                continue;
            const Vector3f p[3] = {positions[idx[0]], positions[idx[1]], positions[idx[2]]};
            const Vector2f uv[3] = {uvs[idx[0]], uvs[idx[1]], uvs[idx[2]]};
            TangentAccumulator corners[3];
            // Gives a separate contribution for each corner, which is added to the vertex that the
            // corner uses. A vertex shared by several triangles so collects the sum of its
            // corners.
            ComputeTriangleTangentContribution(p, uv, corners);
            for (int k = 0; k < 3; ++k)
            {
                sums[idx[k]].tangent += corners[k].tangent;
                sums[idx[k]].binormal += corners[k].binormal;
            }
        }
        // The sum is fitted to the vertex's normal at the end, once the triangles are all in.
        for (uint32_t v = 0; v < vertexCount; ++v)
            tangents[v] = OrthonormalizeTangentFrame(sums[v], normals[v]);
    }
    SetTangents(tangents.data(), vertexCount);
}

namespace
{
// Lengths up to 1e-5 give a zero vector, so a direction that the matrix flattened does not blow up
// in the division.
Vector3f NormalizeOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 1e-5f ? v / length : Vector3f(0, 0, 0);
}
}

// Works in three steps: read the source's positions, normals and tangents as floats, take over its
// record contents when it is another mesh, then write the transformed values over the copied ones.
// Channels without a transform, such as UVs, come across with the clone.
void Mesh::CopyTransformed(const Mesh& source, const Matrix4x4f& matrix)
{
    const uint32_t vertexCount = source.GetVertexCount();
    const uint32_t channels = source.GetAvailableChannels();
    // Read everything first: the source may be this mesh.
    std::vector<Vector3f> positions, normals;
    std::vector<Vector4f> tangents;
    if ((channels & kShaderChannelMaskVertex) != 0)
    {
        positions.resize(vertexCount);
        source.GetVertices(positions.data());
    }
    if ((channels & kShaderChannelMaskNormal) != 0)
    {
        normals.resize(vertexCount);
        source.GetNormals(normals.data());
    }
    if ((channels & kShaderChannelMaskTangent) != 0)
    {
        tangents.resize(vertexCount);
        source.GetTangents(tangents.data());
    }
    MakeMeshDataUnique();
    if (&source != this)
    {
        SharedMeshData& data = *m_SharedData;
        data.m_VertexData.Deallocate();
        data.m_VertexData.CloneChannels(source.GetVertexData(), channels, source.GetVertexData().GetOwnerLabel());
        data.m_IndexBuffer = source.m_SharedData->m_IndexBuffer;
        data.m_SubMeshes = source.m_SharedData->m_SubMeshes;
        data.m_IndexFormat = source.m_SharedData->m_IndexFormat;
        data.m_BoneWeights = source.m_SharedData->m_BoneWeights;
    }
    Matrix4x4f normalMatrix;
    // Normals go through the inverse transpose so that they stay at right angles to the surface.
    // With a scale of 2 along x, the surface direction (1,-1,0) becomes (2,-1,0) and the normal
    // (1,1,0) becomes (0.5,1,0): their dot product is still 0. A matrix that cannot be inverted
    // leaves the normals' directions as they were.
    if (!matrix.InvertGeneral3D(normalMatrix))
        normalMatrix = Matrix4x4f::identity;
    normalMatrix.Transpose();
    for (Vector3f& p : positions)
        p = matrix.MultiplyPoint3(p);
    for (Vector3f& n : normals)
        n = NormalizeOrZero(normalMatrix.MultiplyVector3(n));
    for (Vector4f& t : tangents)
    {
        // A tangent lies in the surface, so it takes the matrix itself and not the inverse
        // transpose. Its w is carried over unchanged.
        const Vector3f xyz = NormalizeOrZero(matrix.MultiplyVector3(Vector3f(t.x, t.y, t.z)));
        t = Vector4f(xyz.x, xyz.y, xyz.z, t.w);
    }
    // Written in the stored layout's formats converted to floats by the setters.
    if (!positions.empty())
        PrepareChannel(kShaderChannelVertex, kChannelFormatFloat, 3);
    if (!positions.empty())
    {
        // Fetched after PrepareChannel, which may lay the vertex data out anew and so change both
        // the pointer and the stride.
        uint8_t* dst = m_SharedData->m_VertexData.GetChannelPointer(kShaderChannelVertex);
        const uint32_t stride = GetVertexData().GetChannelStride(kShaderChannelVertex);
        for (uint32_t v = 0; v < vertexCount && dst != nullptr; ++v)
            std::memcpy(dst + size_t(v) * stride, &positions[v], sizeof(Vector3f));
    }
    if (!normals.empty())
        SetNormals(normals.data(), vertexCount);
    if (!tangents.empty())
        SetTangents(tangents.data(), vertexCount);
    m_LocalAABB = source.m_LocalAABB;
    m_CollisionData.MarkChanged();
    // The bone weights may be another mesh's now: nothing derived from the old ones stays.
    ClearSkinCaches();
    // The second argument is true just when the source is another mesh, the case in which the
    // indices were replaced as well.
    SetChannelsDirty(channels, &source != this);
}

namespace
{
// The triangle list of one quad or strip submesh, read from its own range of the
// original buffer (clamped to it: a stored range may run past it).
template<typename Index>
void AppendSubMeshTriangleList(SubMesh& sm, dynamic_array<uint8_t>& copy, size_t sourceBytes, dynamic_array<Index>& appended)
{
    // Both ends are clamped to sourceBytes. With 60 source bytes, firstByte 20 and 16-bit indices,
    // 20 indices fit, so an indexCount of 24 is cut to 20.
    const size_t first = std::min<size_t>(sm.firstByte, sourceBytes);
    const uint32_t count = uint32_t(std::min<size_t>(sm.indexCount, (sourceBytes - first) / sizeof(Index)));
    appended.clear();
    if (sm.topology == kPrimitiveQuads && count > 3)
    {
        appended.resize_uninitialized(size_t(count / 4) * 6);
        Index* out = appended.data();
        for (uint32_t q = 0; q < count / 4; ++q)
        {
            Index quad[4];
            std::memcpy(quad, copy.data() + first + size_t(q) * 4 * sizeof(Index), sizeof(quad));
            const Index tri[6] = {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]};
            std::memcpy(out + size_t(q) * 6, tri, sizeof(tri));
        }
    }
    else if (sm.topology == kPrimitiveTriangleStrip && count > 2)
    {
        for (uint32_t j = 0; j + 2 < count; ++j)
        {
            Index s[3];
            std::memcpy(s, copy.data() + first + size_t(j) * sizeof(Index), sizeof(s));
            // A strip triangle with a repeated index has no area and is left out. It still counts
            // in j, so the winding of the triangles after it does not flip.
            if (s[0] == s[1] || s[1] == s[2] || s[0] == s[2])
                continue;
            // Each second triangle of a strip winds the other way, so its first two indices are
            // swapped: the strip 0, 1, 2, 3 gives 0, 1, 2 and 2, 1, 3.
            const bool odd = (j & 1) != 0;
            appended.push_back(odd ? s[1] : s[0]);
            appended.push_back(odd ? s[0] : s[1]);
            appended.push_back(s[2]);
        }
    }
    // Too short for a quad or a triangle: an empty range, not one left from indices the
    // submesh had at an earlier upload (it could point past this copy).
    sm.triangleListFirstByte = uint32_t(copy.size());
    sm.triangleListIndexCount = uint32_t(appended.size());
    // The list goes through the scratch array because this resize may move the copy's storage; by
    // now nothing more is read from the old place.
    const size_t at = copy.size();
    copy.resize_uninitialized(at + appended.size() * sizeof(Index));
    if (!appended.empty())
        std::memcpy(copy.data() + at, appended.data(), appended.size() * sizeof(Index));
}

template<typename Index>
void TriangulateSubMeshes(dynamic_array<SubMesh>& submeshes, dynamic_array<uint8_t>& copy)
{
    // Taken once, before the copy grows, so that a submesh's range is clamped to the original
    // indices and cannot reach into lists appended for earlier submeshes.
    const size_t sourceBytes = copy.size();
    dynamic_array<Index> appended(kMemTempAlloc);
    for (SubMesh& sm : submeshes)
        if (sm.topology == kPrimitiveQuads || sm.topology == kPrimitiveTriangleStrip)
            AppendSubMeshTriangleList(sm, copy, sourceBytes, appended);
}
}

// Expects copy to hold the whole index buffer on entry. The original bytes keep their place, so
// the ranges of the submeshes stay valid. One quad of four 16-bit indices fills 8 bytes: its list
// starts at byte 8 with 6 indices, and the copy grows to 20 bytes. An indexSize other than 4 is
// treated as 16-bit.
void TriangulateSubMeshesForGPU(dynamic_array<SubMesh>& submeshes, dynamic_array<uint8_t>& copy, uint32_t indexSize)
{
    if (indexSize == 4)
        TriangulateSubMeshes<uint32_t>(submeshes, copy);
    else
        TriangulateSubMeshes<uint16_t>(submeshes, copy);
}
