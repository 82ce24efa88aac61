/*
 * Merges a list of mesh entries into one target mesh. CombineMeshes filters the entries, settles
 * the index width, then runs CombineVertices and CombineIndices over the surviving list. The two
 * passes share no table of offsets: both walk the entries in the same order, skip with
 * IsUsableCombineInstance and size them with GetVertexRange, so the running totals agree on where
 * an entry's vertices landed. Vertices go first, because that pass clears the target, submeshes
 * included. Bounds and change recording come last, once the geometry is complete.
 */
#include "Runtime/meshes/MeshCombine.h"

#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void LogCombine(const EngineString& message, int mode, int32_t instanceID = 0)
{
    LogMessage(message.c_str(), 0, "", __LINE__, mode, instanceID);
}
constexpr int kCombineError = 1;
constexpr int kCombineWarning = 2;

// The comparison is exact, so a value that differs from (1, 1, 0, 0) by mere rounding still counts
// as a scale and offset to apply.
bool IsNoScaleOffset(const Vector4f& so)
{
    return so.x == 1.0f && so.y == 1.0f && so.z == 0.0f && so.w == 0.0f;
}

// The first vertex and the vertex count an entry contributes. A submesh's indices
// carry its base vertex, so its vertices start at firstVertex + baseVertex.
struct VertexRange
{
    uint32_t first = 0;
    uint32_t count = 0;
};

// The submesh index must already be valid unless whole meshes are taken. A stored range may run
// past the vertices and is cut: with 100 vertices, firstVertex 90 and vertexCount 20 give first 90
// and count 10. A start beyond the end gives count 0.
VertexRange GetVertexRange(const CombineInstance& entry, bool wholeMeshes)
{
    const uint32_t vertexCount = entry.mesh->GetVertexCount();
    if (wholeMeshes)
        return VertexRange{0, vertexCount};
    const SubMesh& sm = entry.mesh->GetSubMesh(entry.subMeshIndex);
    VertexRange range;
    // The sum is made in 64 bits so that a large base vertex cannot wrap around to a small,
    // seemingly valid start.
    range.first = std::min<uint64_t>(uint64_t(sm.firstVertex) + sm.baseVertex, vertexCount);
    range.count = uint32_t(std::min<uint64_t>(sm.vertexCount, vertexCount - range.first));
    return range;
}

// The source of a channel: the additional streams when they have it, else the mesh.
const Mesh& ChannelSource(const CombineInstance& entry, int channel)
{
    if (entry.additionalVertexStreams != nullptr && entry.additionalVertexStreams->HasChannel(channel))
        return *entry.additionalVertexStreams;
    return *entry.mesh;
}

// Vectors of length 1e-5 or less become zero, which avoids dividing by a length close to 0.
Vector3f CombineNormalizeOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 1e-5f ? v / length : Vector3f(0, 0, 0);
}

// How normals and tangents follow an entry's transform.
struct DirectionTransform
{
    Matrix3x3f normalMatrix;
    Matrix3x3f tangentMatrix;
    bool renormalize = false;
};

// Picks the cheapest matrices that keep directions correct. Kind 0 uses the 3x3 part as it is,
// kind 1 divides out one common scale, and other kinds need separate matrices and a normalization
// per vector.
DirectionTransform MakeDirectionTransform(const Matrix4x4f& transform)
{
    DirectionTransform result;
    const Matrix3x3f linear(transform);
    const int kind = ClassifyMatrixScale(transform, 1e-5f);
    if (kind == 0)
    {
        result.normalMatrix = linear;
        result.tangentMatrix = linear;
        return result;
    }
    if (kind == 1)
    {
        // One column's length stands for the whole scale: with a scale of 2, column 0 has length 2
        // and dividing all nine elements by it restores unit columns.
        const float scale = Magnitude(linear.GetColumn(0));
        Matrix3x3f scaled = linear;
        for (int i = 0; i < 9; ++i)
            scaled[i] /= scale;
        result.normalMatrix = scaled;
        result.tangentMatrix = scaled;
        return result;
    }
    // Under uneven scale a normal needs the inverse transpose to stay perpendicular to the
    // surface. With scale (2, 1, 1), normal (1, 1, 0) becomes (0.5, 1, 0) and the surface
    // direction (1, -1, 0) becomes (2, -1, 0); their dot product is still 0. A matrix without an
    // inverse falls back to the plain 3x3 part.
    result.normalMatrix = linear;
    if (!result.normalMatrix.InvertTranspose())
        result.normalMatrix = linear;
    // Tangents lie in the surface, so they follow the same linear part as the positions.
    result.tangentMatrix = linear;
    result.renormalize = true;
    return result;
}

// Copies raw bytes without conversion, so T must match the format in which the target stores the
// channel, and at + count must stay within the target's vertices. An empty range, missing data or
// a missing channel writes nothing.
template<typename T>
void WriteStrided(Mesh& target, int channel, uint32_t at, const T* values, uint32_t count)
{
    // The writable record has to be fetched before the channel pointer is taken, since making the
    // data private may replace the record the pointer would refer to.
    VertexData& data = target.GetWritableSharedMeshData().m_VertexData;
    if (count == 0 || data.GetDataPtr() == nullptr || !data.HasChannel(channel))
        return;
    uint8_t* dst = data.GetChannelPointer(channel);
    const uint32_t stride = data.GetChannelStride(channel);
    for (uint32_t v = 0; v < count; ++v)
        std::memcpy(dst + size_t(at + v) * stride, values + v, sizeof(T));
}

// Positions come from the entry's mesh even when the additional streams carry their own.
void CopyPositions(const CombineInstance& entry, VertexRange range, bool useMatrices, Mesh& target, uint32_t at)
{
    // The getter fills the full vertex count, so the buffer is sized for the whole mesh and the
    // entry's window is picked out afterwards.
    std::vector<Vector3f> values(entry.mesh->GetVertexCount());
    entry.mesh->GetVertices(values.data());
    Vector3f* first = values.data() + range.first;
    if (useMatrices)
        for (uint32_t v = 0; v < range.count; ++v)
            first[v] = entry.transform.MultiplyPoint3(first[v]);
    WriteStrided(target, kShaderChannelVertex, at, first, range.count);
}

void CopyNormals(const CombineInstance& entry, VertexRange range, bool useMatrices, Mesh& target, uint32_t at)
{
    const Mesh& source = ChannelSource(entry, kShaderChannelNormal);
    std::vector<Vector3f> values;
    // A source without normals contributes (0, 1, 0) as a constant, which the entry's transform
    // does not rotate.
    if (!source.HasChannel(kShaderChannelNormal))
        values.assign(range.count, Vector3f(0, 1, 0));
    else
    {
        values.resize(source.GetVertexCount());
        source.GetNormals(values.data());
        // Dropping the vertices before the range and then cutting to its count leaves values[0] as
        // the first vertex of the range.
        values.erase(values.begin(), values.begin() + range.first);
        values.resize(range.count);
        if (useMatrices)
        {
            const DirectionTransform transform = MakeDirectionTransform(entry.transform);
            for (Vector3f& n : values)
            {
                n = transform.normalMatrix.MultiplyVector3(n);
                if (transform.renormalize)
                    n = CombineNormalizeOrZero(n);
            }
        }
    }
    WriteStrided(target, kShaderChannelNormal, at, values.data(), range.count);
}

void CopyTangents(const CombineInstance& entry, VertexRange range, bool useMatrices, Mesh& target, uint32_t at)
{
    const Mesh& source = ChannelSource(entry, kShaderChannelTangent);
    std::vector<Vector4f> values;
    if (!source.HasChannel(kShaderChannelTangent))
        values.assign(range.count, Vector4f(1, 0, 0, 1));
    else
    {
        values.resize(source.GetVertexCount());
        source.GetTangents(values.data());
        values.erase(values.begin(), values.begin() + range.first);
        values.resize(range.count);
        if (useMatrices)
        {
            const DirectionTransform transform = MakeDirectionTransform(entry.transform);
            for (Vector4f& t : values)
            {
                Vector3f xyz = transform.tangentMatrix.MultiplyVector3(Vector3f(t.x, t.y, t.z));
                if (transform.renormalize)
                    xyz = CombineNormalizeOrZero(xyz);
                // The w component is carried over unchanged; the matrix and the normalization
                // touch xyz alone.
                t = Vector4f(xyz, t.w);
            }
        }
    }
    WriteStrided(target, kShaderChannelTangent, at, values.data(), range.count);
}

// The dimension must be the one the target stores for this set, because that many floats are
// copied per vertex.
void CopyTexCoords(const CombineInstance& entry, VertexRange range, int set, int dimension, Mesh& target, uint32_t at)
{
    const int channel = kShaderChannelTexCoord0 + set;
    const Mesh& source = ChannelSource(entry, channel);
    // The set itself, or the nearest lower set the source has.
    int sourceSet = set;
    // When set 2 is asked for and the source has just set 0, the search steps 2, 1, 0 and reads
    // set 0. If it runs down to -1, the zeros in the buffer are written instead.
    while (sourceSet >= 0 && !source.HasChannel(kShaderChannelTexCoord0 + sourceSet))
        --sourceSet;
    std::vector<float> values(size_t(source.GetVertexCount()) * dimension, 0.0f);
    if (sourceSet >= 0)
        source.GetUVs(sourceSet, values.data(), dimension);
    float* first = values.data() + size_t(range.first) * dimension;
    // Sets 1 and 2 have a scale and offset of their own. It is applied after the fallback, so set
    // 0 can serve as a lightmap set: with (0.5, 0.5, 0.25, 0), coordinate (1, 1) becomes (0.75,
    // 0.5).
    const Vector4f* scaleOffset = set == 1 ? &entry.lightmapScaleOffset : set == 2 ? &entry.realtimeLightmapScaleOffset : nullptr;
    if (scaleOffset != nullptr && dimension >= 2 && !IsNoScaleOffset(*scaleOffset))
        for (uint32_t v = 0; v < range.count; ++v)
        {
            float* uv = first + size_t(v) * dimension;
            uv[0] = uv[0] * scaleOffset->x + scaleOffset->z;
            uv[1] = uv[1] * scaleOffset->y + scaleOffset->w;
        }
    VertexData& data = target.GetWritableSharedMeshData().m_VertexData;
    if (range.count == 0 || data.GetDataPtr() == nullptr || !data.HasChannel(channel))
        return;
    uint8_t* dst = data.GetChannelPointer(channel);
    const uint32_t stride = data.GetChannelStride(channel);
    for (uint32_t v = 0; v < range.count; ++v)
        std::memcpy(dst + size_t(at + v) * stride, first + size_t(v) * dimension, sizeof(float) * dimension);
}

// Sources without colors contribute opaque white.
void CopyColors(const CombineInstance& entry, VertexRange range, Mesh& target, uint32_t at)
{
    const Mesh& source = ChannelSource(entry, kShaderChannelColor);
    std::vector<ColorRGBA32> values;
    if (!source.HasChannel(kShaderChannelColor))
        values.assign(range.count, ColorRGBA32(255, 255, 255, 255));
    else
    {
        values.resize(source.GetVertexCount());
        source.GetColors32(values.data());
        values.erase(values.begin(), values.begin() + range.first);
        values.resize(range.count);
    }
    WriteStrided(target, kShaderChannelColor, at, values.data(), range.count);
}

// Reads the entry's triangles with base vertex applied; false for lines and points.
bool GetEntryTriangles(const CombineInstance& entry, dynamic_array<uint32_t>& triangles)
{
    triangles.clear();
    if (entry.mesh->AppendSubMeshTriangles(triangles, entry.subMeshIndex, true) == Mesh::kAppendLinesOrPoints)
    {
        LogMessage("Failed getting triangles. Submesh topology is lines or points.", 0, "", __LINE__, kCombineError,
            entry.mesh->GetInstanceID());
        return false;
    }
    return true;
}
}

// Both combining passes must skip by this same test; a difference would shift the indices of later
// entries away from their vertices. Additional streams need the mesh's vertex count because they
// are read with ranges computed from the mesh.
bool IsUsableCombineInstance(const CombineInstance& entry)
{
    if (entry.mesh == nullptr || entry.mesh->GetVertexData().GetDataPtr() == nullptr)
        return false;
    if (entry.subMeshIndex < 0 || entry.subMeshIndex >= entry.mesh->GetSubMeshCount())
        return false;
    return entry.additionalVertexStreams == nullptr || entry.additionalVertexStreams->GetVertexCount() == entry.mesh->GetVertexCount();
}

// Works in two passes: the first gathers the vertex total, the union of channels and the widest
// texture coordinates, the second copies entry by entry into storage sized once. Previous contents
// of the target are discarded. No change is recorded here; that is left to the caller.
void CombineVertices(const CombineInstance* entries, size_t count, const char* name, Mesh& target, bool useMatrices, bool wholeMeshes)
{
    // The name is copied because the caller may pass the target's own name, whose storage SetName
    // could overwrite while reading it.
    const std::string targetName = name != nullptr ? name : "";
    uint64_t totalVertices = 0;
    uint32_t channels = kShaderChannelMaskVertex;
    int texCoordDimensions[4];
    for (int set = 0; set < 4; ++set)
        texCoordDimensions[set] = DefaultChannelFormats[kShaderChannelTexCoord0 + set].dimension;
    bool skinned = false;
    uint32_t bindposeTotal = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const CombineInstance& entry = entries[i];
        if (!IsUsableCombineInstance(entry))
            continue;
        totalVertices += GetVertexRange(entry, wholeMeshes).count;
        uint32_t entryChannels = entry.mesh->GetAvailableChannels();
        if (entry.additionalVertexStreams != nullptr)
            entryChannels |= entry.additionalVertexStreams->GetAvailableChannels();
        const bool hasUV0 = (entryChannels & kShaderChannelMaskTexCoord0) != 0;
        int uv0Dimension = 0;
        if (hasUV0)
            uv0Dimension = ChannelSource(entry, kShaderChannelTexCoord0).GetVertexData().GetChannel(kShaderChannelTexCoord0).dimension;
        for (int set = 1; set <= 2; ++set)
        {
            const uint32_t bit = 1u << (kShaderChannelTexCoord0 + set);
            const Vector4f& scaleOffset = set == 1 ? entry.lightmapScaleOffset : entry.realtimeLightmapScaleOffset;
            // An entry with set 0 but without this set still needs the channel when its scale and
            // offset do something: CopyTexCoords then fills it from a lower set, and the result
            // differs from the original coordinates.
            if (hasUV0 && (entryChannels & bit) == 0 && !IsNoScaleOffset(scaleOffset))
            {
                channels |= bit;
                texCoordDimensions[set] = std::max(texCoordDimensions[set], uv0Dimension);
            }
        }
        channels |= entryChannels;
        for (int set = 0; set < 4; ++set)
        {
            const int channel = kShaderChannelTexCoord0 + set;
            if ((entryChannels & (1u << channel)) != 0)
                texCoordDimensions[set] =
                    std::max<int>(texCoordDimensions[set], ChannelSource(entry, channel).GetVertexData().GetChannel(channel).dimension);
        }
        // One skinned entry with bind poses makes the whole target skinned. Bind poses are counted
        // for all usable entries, skinned or not, to match the copying loop below.
        if (entry.mesh->IsSkinned() && entry.mesh->GetBindposeCount() != 0)
            skinned = true;
        bindposeTotal += entry.mesh->GetBindposeCount();
    }
    // A set may be filled from a lower one, so it must be at least as wide. Dimensions 2, 3, 2, 2
    // become 2, 3, 3, 3.
    for (int set = 1; set < 4; ++set)
        texCoordDimensions[set] = std::max(texCoordDimensions[set], texCoordDimensions[set - 1]);

    VertexFormatPair formats[kShaderChannelCount];
    for (int c = 0; c < kShaderChannelCount; ++c)
        formats[c] = DefaultChannelFormats[c];
    for (int set = 0; set < 4; ++set)
        formats[kShaderChannelTexCoord0 + set].dimension = uint8_t(texCoordDimensions[set]);

    target.Clear(true);
    // The formats are the defaults apart from the texture coordinate dimensions, which is what
    // lets the Copy functions write floats and 32-bit colors directly.
    target.ResizeVerticesWithFormats(uint32_t(totalVertices), channels, channels, formats);
    target.SetName(targetName.c_str());
    SharedMeshData& data = target.GetWritableSharedMeshData();
    if (skinned)
    {
        // Vertices of entries without bone weights keep the default BoneWeights4 value set here.
        data.m_BoneWeights.resize_initialized(uint32_t(totalVertices), BoneWeights4());
        data.m_Bindposes.resize_initialized(bindposeTotal, Matrix4x4f::identity);
        target.GetBoneNameHashes().resize_initialized(bindposeTotal, 0u);
    }

    uint32_t at = 0;
    uint32_t bindposesWritten = 0;
    bool rootTaken = false;
    for (size_t i = 0; i < count; ++i)
    {
        const CombineInstance& entry = entries[i];
        if (!IsUsableCombineInstance(entry))
            continue;
        const VertexRange range = GetVertexRange(entry, wholeMeshes);
        CopyPositions(entry, range, useMatrices, target, at);
        if ((channels & kShaderChannelMaskNormal) != 0)
            CopyNormals(entry, range, useMatrices, target, at);
        if ((channels & kShaderChannelMaskTangent) != 0)
            CopyTangents(entry, range, useMatrices, target, at);
        for (int set = 0; set < 4; ++set)
            if ((channels & (1u << (kShaderChannelTexCoord0 + set))) != 0)
                CopyTexCoords(entry, range, set, texCoordDimensions[set], target, at);
        if ((channels & kShaderChannelMaskColor) != 0)
            CopyColors(entry, range, target, at);
        if (skinned)
        {
            const SharedMeshData& source = entry.mesh->GetSharedMeshData();
            if (!source.m_BoneWeights.empty())
                for (uint32_t v = 0; v < range.count; ++v)
                {
                    BoneWeights4 weights = source.m_BoneWeights[range.first + v];
                    // Bone indices are local to their mesh and must move with its bind poses: if
                    // earlier entries wrote 3 poses, bone 1 of this entry becomes bone 4.
                    for (int32_t& bone : weights.boneIndex)
                        bone += int32_t(bindposesWritten);
                    data.m_BoneWeights[at + v] = weights;
                }
            const uint32_t poses = uint32_t(source.m_Bindposes.size());
            std::copy(source.m_Bindposes.begin(), source.m_Bindposes.end(), data.m_Bindposes.begin() + bindposesWritten);
            const dynamic_array<uint32_t>& hashes = entry.mesh->GetBoneNameHashes();
            // Hashes correspond to bind poses by position, so a list of another length cannot be
            // lined up and is left out.
            if (hashes.size() == poses)
                std::copy(hashes.begin(), hashes.end(), target.GetBoneNameHashes().begin() + bindposesWritten);
            bindposesWritten += poses;
            // The first usable entry decides the root bone; root bones of later entries are not
            // considered.
            if (!rootTaken)
            {
                target.SetRootBoneNameHash(entry.mesh->GetRootBoneNameHash());
                rootTaken = true;
            }
        }
        at += range.count;
    }
}

// With running offsets the vertices must have been written with wholeMeshes false, since the
// ranges here are those of submeshes. With instance offsets, vertexOffset must be the target
// position of the mesh's vertex 0.
void CombineIndices(const CombineInstance* entries, size_t count, Mesh& target, bool mergeSubMeshes, bool useInstanceOffsets)
{
    // Every entry's triangles first, as 32-bit values, so that the target's index width
    // can follow the largest index.
    std::vector<dynamic_array<uint32_t>> lists(count, dynamic_array<uint32_t>(kMemTempAlloc));
    dynamic_array<uint32_t> scratch(kMemTempAlloc);
    uint32_t largest = 0;
    uint64_t running = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const CombineInstance& entry = entries[i];
        if (!IsUsableCombineInstance(entry))
            continue;
        const VertexRange range = GetVertexRange(entry, false);
        // Subtracting the range start turns a mesh index into one relative to the copied window.
        // With range.first 110 and 50 vertices already placed, the offset is -60, so mesh index
        // 112 becomes 52, the third vertex of this entry. The offset can be negative, hence the
        // signed 64-bit type.
        const int64_t offset = useInstanceOffsets ? int64_t(entry.vertexOffset) : int64_t(running) - int64_t(range.first);
        // Advances before the topology check, because an entry of lines or points has its vertices
        // in the target even though it adds no triangles.
        running += range.count;
        if (!GetEntryTriangles(entry, scratch))
            continue;
        dynamic_array<uint32_t>& out = lists[i];
        out.resize_uninitialized(scratch.size());
        const bool reverse = Matrix3x3f(entry.transform).GetDeterminant() < 0.0f;
        for (size_t k = 0; k < scratch.size(); ++k)
        {
            const uint32_t index = uint32_t(int64_t(scratch[k]) + offset);
            // Writing the list backwards flips the winding: (0, 1, 2), (3, 4, 5) becomes (5, 4,
            // 3), (2, 1, 0). The order of the triangles is reversed too.
            out[reverse ? scratch.size() - 1 - k : k] = index;
            largest = std::max(largest, index);
        }
    }
    // Narrowed indices would point at other vertices.
    if (largest > 0xFFFF && target.GetIndexFormat() == kMeshIndexFormat16)
        target.SetIndexFormat(kMeshIndexFormat32);

    // The per-call bounds update is switched off here and done explicitly after each SetTriangles.
    const uint32_t flags = Mesh::kDontCheckRange | Mesh::kDontRecalculateBounds;
    if (mergeSubMeshes)
    {
        dynamic_array<uint32_t> all(kMemTempAlloc);
        for (const dynamic_array<uint32_t>& list : lists)
            all.insert(all.end(), list.begin(), list.end());
        target.SetSubMeshCount(1, false);
        target.SetTriangles(all.data(), uint32_t(all.size()), 0, kPrimitiveTriangles, flags | Mesh::kWholeMesh, 0);
        target.RecalculateSubMeshBoundsAndNotify(0);
        return;
    }
    // Going through 0 drops the old submeshes, so none of their ranges survive into the new ones.
    target.SetSubMeshCount(0, false);
    target.SetSubMeshCount(uint32_t(count), false);
    // Submesh i belongs to entry i. An entry that was skipped or refused has an empty list and
    // still gets its submesh, which keeps the numbering aligned.
    for (size_t i = 0; i < count; ++i)
    {
        target.SetTriangles(lists[i].data(), uint32_t(lists[i].size()), int(i), kPrimitiveTriangles, flags, 0);
        target.RecalculateSubMeshBounds(int(i));
    }
}

// Bad entries are dropped with a warning and the rest are combined, while an unreadable target or
// a target among its own inputs stops everything. Unmerged submeshes are numbered by the surviving
// entries: if the second of three is null, the third becomes submesh 1.
void CombineMeshes(const CombineInstance* entries, size_t count, Mesh& target, bool mergeSubMeshes, bool useMatrices)
{
    if (!target.IsReadable())
    {
        LogCombine(FormatString("Cannot combine into mesh that does not allow access: %s", target.GetName()), kCombineError,
            target.GetInstanceID());
        return;
    }
    std::vector<CombineInstance> usable;
    usable.reserve(count);
    // Starts from the target's format and can only widen, so a target with 32-bit indices keeps
    // them even for small results.
    int indexFormat = target.GetIndexFormat();
    uint64_t combinedVertices = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const CombineInstance& entry = entries[i];
        Mesh* mesh = entry.mesh;
        if (mesh == nullptr)
        {
            LogCombine(FormatString("Combine mesh instance %zu is null.", i), kCombineWarning);
            continue;
        }
        if (mesh == &target)
        {
            LogCombine(FormatString("Cannot combine into a mesh that is also in the CombineInstances input: %s", target.GetName()),
                kCombineError, target.GetInstanceID());
            // Returning here leaves the target untouched, because nothing is written to it until
            // the loop has accepted the whole list.
            return;
        }
        if (entry.subMeshIndex < 0 || entry.subMeshIndex >= mesh->GetSubMeshCount())
        {
            LogCombine(FormatString("Submesh index %d is invalid for mesh %s.", int(entry.subMeshIndex), mesh->GetName()), kCombineWarning,
                mesh->GetInstanceID());
            continue;
        }
        if (!mesh->IsReadable())
        {
            LogCombine(FormatString("Cannot combine mesh that does not allow access: %s", mesh->GetName()), kCombineWarning,
                mesh->GetInstanceID());
            continue;
        }
        // Meshes without vertices are skipped silently, as they have nothing to add.
        if (mesh->GetVertexCount() == 0)
            continue;
        if (!IsUsableCombineInstance(entry))
        {
            LogCombine(FormatString("Cannot combine mesh: %s", mesh->GetName()), kCombineWarning, mesh->GetInstanceID());
            continue;
        }
        usable.push_back(entry);
        combinedVertices += GetVertexRange(entry, false).count;
        if (mesh->GetIndexFormat() == kMeshIndexFormat32)
            indexFormat = kMeshIndexFormat32;
    }
    // 16-bit indices cannot reach past vertex 65535.
    if (combinedVertices > 0xFFFF)
        indexFormat = kMeshIndexFormat32;
    // Set ahead of both passes, since a format change discards the target's indices.
    target.SetIndexFormat(indexFormat);
    CombineVertices(usable.data(), usable.size(), target.GetName(), target, useMatrices, false);
    CombineIndices(usable.data(), usable.size(), target, mergeSubMeshes, false);
    target.RecalculateBounds();
    // Recorded after vertices, indices and bounds are all in place, because it notifies the mesh's
    // users, who would otherwise see a half-built mesh.
    target.SetChannelsDirty(target.GetAvailableChannels(), true);
    target.ConvertUnsupportedVertexFormats();
}
