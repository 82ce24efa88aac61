// The index and submesh operations of Mesh, and its bounds.
#include "Runtime/meshes/Mesh.h"

#include "Runtime/math/StripToTriangles.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

namespace
{
// Gives the index scan one loop for both source widths; i counts indices, not bytes.
uint32_t ReadSourceIndex(const void* source, bool source16, uint32_t i)
{
    if (source16)
        return static_cast<const uint16_t*>(source)[i];
    return static_cast<const uint32_t*>(source)[i];
}

void LogMeshIndexError(const char* message, const Mesh& mesh)
{
    LogMessage(message, 0, "", __LINE__, 1, mesh.GetInstanceID());
}
}

// Number of the submesh's indices that really lie in the buffer. Loops that read indices use it as
// their limit, so a stored range that overshoots does not lead to reads past the end. In a 20-byte
// buffer of 16-bit indices, a submesh at byte 12 with indexCount 6 yields (20 - 12) / 2 = 4.
uint32_t Mesh::GetClampedIndexCount(int submesh) const
{
    const SharedMeshData& data = *m_SharedData;
    const SubMesh& sm = data.m_SubMeshes[submesh];
    const uint64_t size = data.m_IndexBuffer.size();
    // Has to come first, as the unsigned subtraction below would wrap around.
    if (sm.firstByte >= size)
        return 0;
    const uint64_t available = (size - sm.firstByte) / data.GetIndexSize();
    return sm.indexCount < available ? sm.indexCount : uint32_t(available);
}

// Returns the index as stored; callers that need a vertex number add baseVertex themselves. There
// is no range check, so i must be below GetClampedIndexCount.
uint32_t Mesh::GetSubMeshIndex(int submesh, uint32_t i) const
{
    const SharedMeshData& data = *m_SharedData;
    const uint8_t* base = data.m_IndexBuffer.data() + data.m_SubMeshes[submesh].firstByte;
    if (data.m_IndexFormat == kMeshIndexFormat32)
    {
        uint32_t value;
        memcpy(&value, base + size_t(i) * 4, 4);
        return value;
    }
    uint16_t value;
    memcpy(&value, base + size_t(i) * 2, 2);
    return value;
}

// Replaces the indices of one existing submesh. The checks all come before the first change to the
// indices, so a false result leaves them as they were. After that the order matters: the format is
// widened, the indices are stored, and only then are the vertex range and bounds derived from what
// was stored.
bool Mesh::SetTriangles(const void* source, uint32_t count, int submesh, int topology, uint32_t flags, uint32_t baseVertex)
{
    MakeMeshDataUnique();
    const bool source16 = (flags & kSource16Bit) != 0;
    // With kSizeOnly the caller just makes room for indices, so a missing source is no error.
    if (source == nullptr && count != 0 && (flags & kSizeOnly) == 0)
    {
        LogMeshIndexError("failed setting triangles. triangles is NULL", *this);
        return false;
    }
    if (submesh < 0 || submesh >= GetSubMeshCount())
    {
        LogMeshIndexError("Failed setting triangles. Submesh index is out of bounds.", *this);
        return false;
    }
    // Only triangle lists have to be complete; the other topologies are accepted with any count.
    if (topology == kPrimitiveTriangles && count % 3 != 0)
    {
        LogMeshIndexError("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.", *this);
        return false;
    }
    const uint32_t vertexCount = GetVertexCount();
    bool needsWideIndices = false;
    if ((flags & kSizeOnly) == 0)
    {
        // kDontCheckRange turns off the bounds test only. The scan still runs, as it also finds
        // out whether 16 bits are enough.
        const bool checkRange = (flags & kDontCheckRange) == 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t index = ReadSourceIndex(source, source16, i);
            // The base counts towards the limit: with 100 vertices and a baseVertex of 90, index 9
            // passes and index 10 fails.
            if (checkRange && index + baseVertex >= vertexCount)
            {
                const EngineString message = FormatString(
                    "Failed setting triangles. Some indices are referencing out of bounds vertices. IndexCount: %d, VertexCount: %d",
                    int(count), int(vertexCount));
                LogMeshIndexError(message.c_str(), *this);
                return false;
            }
            // Tests the index without baseVertex because that is the value stored in the buffer;
            // 65535 still fits, 65536 does not.
            needsWideIndices |= index > 0xFFFF;
        }
    }
    // Narrowing would silently point such indices at other vertices.
    if (needsWideIndices && m_SharedData->m_IndexFormat == kMeshIndexFormat16)
        WidenIndexFormat();

    SetSubMeshIndexData(submesh, count, source, topology, flags);
    SubMesh& sm = m_SharedData->m_SubMeshes[submesh];
    // The caller vouches that the indices cover the whole mesh, so the full vertex range and the
    // mesh's current box are taken over without scanning any index.
    if ((flags & kWholeMesh) != 0)
    {
        SubMesh& first = m_SharedData->m_SubMeshes[0];
        first.baseVertex = baseVertex;
        first.firstVertex = 0;
        first.vertexCount = vertexCount;
        first.localAABB = m_LocalAABB;
    }
    else
    {
        // Set before the two calls below: the range update resets the base of an empty submesh,
        // and the bounds need it to find the vertices.
        sm.baseVertex = baseVertex;
        UpdateSubMeshVertexRange(submesh);
        if ((flags & kDontRecalculateBounds) == 0)
            RecalculateSubMeshBoundsAndNotify(submesh);
    }
    if ((flags & kMarkCollisionChanged) != 0)
        m_CollisionData.MarkChanged();
    SetIndicesDirty(0);
    return true;
}

// Resizes the submesh's slice of the common index buffer, moves the slices behind it and copies
// the new indices in. Slices lie back to back in submesh order. With 16-bit indices and submeshes
// of 6 and 3 indices, growing the first to 9 moves the second from byte 12 to byte 18.
void Mesh::SetSubMeshIndexData(int submesh, uint32_t count, const void* source, int topology, uint32_t flags)
{
    MakeMeshDataUnique();
    SharedMeshData& data = *m_SharedData;
    dynamic_array<uint8_t>& buffer = data.m_IndexBuffer;
    const uint32_t indexSize = data.GetIndexSize();
    SubMesh& sm = data.m_SubMeshes[submesh];
    // A stored range may reach past the buffer: only what is there is moved.
    const size_t position = sm.firstByte < buffer.size() ? sm.firstByte : buffer.size();
    const size_t oldSize = size_t(GetClampedIndexCount(submesh)) * indexSize;
    const size_t newSize = size_t(count) * indexSize;
    // The bytes of the later submeshes. This cannot wrap, as position and oldSize are both limited
    // to what the buffer holds.
    const size_t tail = buffer.size() - position - oldSize;
    // Shrinking moves the tail down before cutting the buffer, and growing enlarges the buffer
    // before moving the tail up; the other order would lose the tail or write past the end. Source
    // and destination can overlap, hence memmove.
    if (newSize <= oldSize)
    {
        const size_t shrink = oldSize - newSize;
        // An empty buffer has no storage: nothing to move, and no pointer to move it with.
        if (tail != 0)
            memmove(buffer.data() + position + newSize, buffer.data() + position + oldSize, tail);
        buffer.resize_uninitialized(buffer.size() - shrink);
    }
    else
    {
        const size_t grow = newSize - oldSize;
        const size_t oldTotal = buffer.size();
        // Reserving at least double the capacity keeps a mesh that is filled submesh by submesh
        // from reallocating on each call.
        if (oldTotal + grow > buffer.capacity())
            buffer.reserve(std::max(oldTotal + grow, buffer.capacity() * 2));
        buffer.resize_uninitialized(oldTotal + grow);
        if (tail != 0)
            memmove(buffer.data() + position + newSize, buffer.data() + position + oldSize, tail);
        // The opened gap holds leftovers of the tail or uninitialised bytes, and with kSizeOnly no
        // indices are copied over them.
        memset(buffer.data() + position + oldSize, 0, grow);
    }
    sm.firstByte = uint32_t(position);
    sm.indexCount = count;
    sm.topology = topology;
    // Later offsets are rebuilt as running sums: a submesh at byte 12 with nine 16-bit indices
    // puts the next one at byte 30.
    for (size_t i = size_t(submesh) + 1; i < data.m_SubMeshes.size(); ++i)
        data.m_SubMeshes[i].firstByte = data.m_SubMeshes[i - 1].firstByte + indexSize * data.m_SubMeshes[i - 1].indexCount;
    // No indices to copy (an empty buffer has no data to copy into).
    if ((flags & kSizeOnly) != 0 || source == nullptr || count == 0)
        return;
    const bool source16 = (flags & kSource16Bit) != 0;
    uint8_t* dst = buffer.data() + position;
    if (data.m_IndexFormat == kMeshIndexFormat32)
    {
        if (source16)
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint32_t value = static_cast<const uint16_t*>(source)[i];
                memcpy(dst + size_t(i) * 4, &value, 4);
            }
        else
            memcpy(dst, source, newSize);
    }
    else if (data.m_IndexFormat == kMeshIndexFormat16)
    {
        if (source16)
            memcpy(dst, source, newSize);
        else
            for (uint32_t i = 0; i < count; ++i)
            {
                // Drops the upper 16 bits. SetTriangles has widened the buffer beforehand if an
                // index needs them; any other caller has to see to that itself.
                const uint16_t value = uint16_t(static_cast<const uint32_t*>(source)[i]);
                memcpy(dst + size_t(i) * 2, &value, 2);
            }
    }
}

// Finds the span of vertices that the stored indices touch, not counting baseVertex: indices 5, 9
// and 7 give firstVertex 5 and vertexCount 5, including vertices in between that are not used.
void Mesh::UpdateSubMeshVertexRange(int submesh)
{
    SubMesh& sm = m_SharedData->m_SubMeshes[submesh];
    const uint32_t count = GetClampedIndexCount(submesh);
    if (sm.indexCount == 0)
    {
        sm.baseVertex = 0;
        sm.firstVertex = 0;
        sm.vertexCount = 0;
        return;
    }
    uint32_t lowest = m_SharedData->m_IndexFormat == kMeshIndexFormat32 ? 0x7FFFFFFFu : 0xFFFFu;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t index = GetSubMeshIndex(submesh, i);
        lowest = index < lowest ? index : lowest;
        highest = index > highest ? index : highest;
    }
    // Reached when the submesh claims indices but none lie in the buffer. Without this, highest -
    // lowest would wrap; instead the range becomes vertex 0 alone.
    if (count == 0)
        lowest = highest = 0;
    sm.firstVertex = lowest;
    sm.vertexCount = highest - lowest + 1;
}

// Zero drops the indices along with the submeshes, a smaller count cuts off the last ones, and a
// larger count appends empty ones. Bounds are recalculated only when growing, and only on request.
void Mesh::SetSubMeshCount(uint32_t count, bool recalculateBounds)
{
    MakeMeshDataUnique();
    SharedMeshData& data = *m_SharedData;
    const uint32_t current = uint32_t(data.m_SubMeshes.size());
    if (count == 0)
    {
        data.m_IndexBuffer.clear();
        data.m_SubMeshes.clear();
    }
    else if (count < current)
    {
        // As slices are stored in submesh order, everything from the first dropped submesh onwards
        // belongs to dropped ones.
        const uint32_t end = data.m_SubMeshes[count].firstByte;
        if (end < data.m_IndexBuffer.size())
            data.m_IndexBuffer.resize_uninitialized(end);
        data.m_SubMeshes.resize_uninitialized(count);
    }
    else if (count > current)
    {
        SubMesh empty;
        // New submeshes start at the end of the buffer, which keeps the offsets in ascending
        // order.
        empty.firstByte = uint32_t(data.m_IndexBuffer.size());
        data.m_SubMeshes.resize_initialized(count, empty);
        if (recalculateBounds)
            RecalculateBounds();
    }
}

// A real change of format discards the indices and leaves one empty submesh; WidenIndexFormat is
// the way to keep them. Asking for the current format changes nothing.
void Mesh::SetIndexFormat(int format)
{
    if (format == m_SharedData->m_IndexFormat)
        return;
    MakeMeshDataUnique();
    m_SharedData->m_SubMeshes.clear();
    m_SharedData->m_SubMeshes.resize_initialized(1);
    m_SharedData->m_IndexBuffer.clear();
    m_SharedData->m_IndexFormat = format;
}

void Mesh::WidenIndexFormat()
{
    if (m_SharedData->m_IndexFormat == kMeshIndexFormat32)
        return;
    MakeMeshDataUnique();
    SharedMeshData& data = *m_SharedData;
    const size_t count = data.m_IndexBuffer.size() / 2;
    dynamic_array<uint8_t> wide(count * 4, kMemVertexData);
    for (size_t i = 0; i < count; ++i)
    {
        uint16_t narrow;
        memcpy(&narrow, data.m_IndexBuffer.data() + i * 2, 2);
        const uint32_t value = narrow;
        memcpy(wide.data() + i * 4, &value, 4);
    }
    data.m_IndexBuffer.swap(wide);
    // Offsets are in bytes and double with the index size, so byte 12 becomes byte 24. The index
    // counts stay the same.
    for (SubMesh& sm : data.m_SubMeshes)
        sm.firstByte *= 2;
    data.m_IndexFormat = kMeshIndexFormat32;
}

// Reverses the bytes of each index by swapping from the outside in: one swap for 16-bit indices,
// two for 32-bit ones. Bytes at the end that do not form a whole index are left alone.
void Mesh::ByteSwapIndices()
{
    MakeMeshDataUnique();
    dynamic_array<uint8_t>& buffer = m_SharedData->m_IndexBuffer;
    const size_t size = m_SharedData->GetIndexSize();
    for (size_t i = 0; i + size <= buffer.size(); i += size)
        for (size_t k = 0; k < size / 2; ++k)
            std::swap(buffer[i + k], buffer[i + size - 1 - k]);
}

// Looks only at indices inside the buffer; whether a submesh's range overshoots is checked
// separately by ValidateIndicesOrClearSubMeshes. A mesh without indices passes for any vertex
// count, zero included.
bool Mesh::ValidateIndicesAgainstVertexCount(uint32_t vertexCount) const
{
    for (int s = 0; s < GetSubMeshCount(); ++s)
    {
        const uint32_t count = GetClampedIndexCount(s);
        const uint32_t baseVertex = m_SharedData->m_SubMeshes[s].baseVertex;
        for (uint32_t i = 0; i < count; ++i)
            if (GetSubMeshIndex(s, i) + baseVertex >= vertexCount)
                return false;
    }
    return true;
}

// All or nothing: one bad index or range empties every submesh. The number of submeshes is kept,
// so submesh numbers held elsewhere still exist.
bool Mesh::ValidateIndicesOrClearSubMeshes()
{
    bool rangesFit = true;
    for (int s = 0; s < GetSubMeshCount(); ++s)
        rangesFit &= GetClampedIndexCount(s) == m_SharedData->m_SubMeshes[s].indexCount;
    // Both tests are needed, because the index check reads clamped ranges and would not notice one
    // that runs past the buffer.
    if (rangesFit && ValidateIndicesAgainstVertexCount(GetVertexCount()))
        return true;
    const EngineString message = FormatString("Mesh '%s' has indices referencing vertices it does not have; its submeshes are emptied.", GetName());
    LogMeshIndexError(message.c_str(), *this);
    MakeMeshDataUnique();
    m_SharedData->m_IndexBuffer.clear();
    for (SubMesh& sm : m_SharedData->m_SubMeshes)
        sm = SubMesh();
    return false;
}

uint32_t Mesh::GetTotalIndexCount() const
{
    return uint32_t(m_SharedData->m_IndexBuffer.size() / m_SharedData->GetIndexSize());
}

// Looks up a triangle by its number, counted through the submeshes in order, and returns its three
// vertex numbers with baseVertex added. Returns false and leaves outIndices untouched when the
// number is past the last triangle.
bool Mesh::GetTriangle(uint32_t triangle, uint32_t* outIndices) const
{
    const SharedMeshData& data = *m_SharedData;
    uint32_t first = 0;
    for (int s = 0; s < GetSubMeshCount(); ++s)
    {
        const SubMesh& sm = data.m_SubMeshes[s];
        if (sm.firstByte >= data.m_IndexBuffer.size())
            continue;
        const uint32_t count = GetClampedIndexCount(s);
        const uint8_t* indices = data.m_IndexBuffer.data() + sm.firstByte;
        const bool wide = data.m_IndexFormat == kMeshIndexFormat32;
        // Stays 0 for lines and points, so the search passes over such submeshes.
        uint32_t triangles = 0;
        if (sm.topology == kPrimitiveTriangles)
            triangles = count / 3;
        else if (sm.topology == kPrimitiveQuads)
            triangles = (count / 4) * 2;
        else if (sm.topology == kPrimitiveTriangleStrip)
            triangles = wide ? CountStripTriangles32(reinterpret_cast<const uint32_t*>(indices), count)
                             : CountStripTriangles16(reinterpret_cast<const uint16_t*>(indices), count);
        // first is the number of this submesh's first triangle: with submeshes of 10 and 5
        // triangles, triangle 12 is number 2 of the second.
        if (triangle >= first + triangles)
        {
            first += triangles;
            continue;
        }
        const uint32_t k = triangle - first;
        uint32_t result[3];
        if (sm.topology == kPrimitiveTriangles)
        {
            for (int c = 0; c < 3; ++c)
                result[c] = GetSubMeshIndex(s, 3 * k + c);
        }
        else if (sm.topology == kPrimitiveQuads)
        {
            // Each quad is split along its 0-2 diagonal. For k = 5 this is the second half of quad
            // 2, made of the submesh's indices 8, 10 and 11.
            const uint32_t q = k / 2;
            const uint32_t corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (int c = 0; c < 3; ++c)
                result[c] = GetSubMeshIndex(s, 4 * q + corners[k & 1][c]);
        }
        else
        {
            // The whole strip is expanded to fetch one triangle, so the cost grows with the
            // strip's length.
            dynamic_array<uint32_t> list(size_t(triangles) * 3, kMemTempAlloc);
            if (wide)
                StripToTriangles32(reinterpret_cast<const uint32_t*>(indices), count, list.data());
            else
                StripToTriangles16(reinterpret_cast<const uint16_t*>(indices), count, list.data());
            for (int c = 0; c < 3; ++c)
                result[c] = list[3 * k + c];
        }
        for (int c = 0; c < 3; ++c)
            outIndices[c] = result[c] + sm.baseVertex;
        return true;
    }
    return false;
}

// Works from the stored counts without reading an index, so a strip of 6 indices counts as 4
// triangles even if some are degenerate. Quads count as two. The strip cases test n first, as the
// unsigned subtraction would wrap for short ones.
uint32_t Mesh::GetPrimitiveCount() const
{
    uint32_t total = 0;
    for (const SubMesh& sm : m_SharedData->m_SubMeshes)
    {
        const uint32_t n = sm.indexCount;
        switch (sm.topology)
        {
        case kPrimitiveTriangles: total += n / 3; break;
        case kPrimitiveTriangleStrip: total += n > 2 ? n - 2 : 0; break;
        case kPrimitiveQuads: total += (n / 4) * 2; break;
        case kPrimitiveLines: total += n / 2; break;
        case kPrimitiveLineStrip: total += n > 1 ? n - 1 : 0; break;
        case kPrimitivePoints: total += n; break;
        default: break;
        }
    }
    return total;
}

// Only triangle lists and strips contribute. Strips are counted from their indices, so the result
// can differ from GetPrimitiveCount.
uint32_t Mesh::GetTriangleCount() const
{
    uint32_t total = 0;
    for (int s = 0; s < GetSubMeshCount(); ++s)
    {
        const SubMesh& sm = m_SharedData->m_SubMeshes[s];
        const uint32_t count = GetClampedIndexCount(s);
        if (sm.topology == kPrimitiveTriangles)
            total += count / 3;
        else if (sm.topology == kPrimitiveTriangleStrip && count != 0)
        {
            // The non-zero clamped count guarantees that firstByte lies inside the buffer.
            const uint8_t* indices = m_SharedData->m_IndexBuffer.data() + sm.firstByte;
            total += m_SharedData->m_IndexFormat == kMeshIndexFormat32
                ? CountStripTriangles32(reinterpret_cast<const uint32_t*>(indices), count)
                : CountStripTriangles16(reinterpret_cast<const uint16_t*>(indices), count);
        }
    }
    return total;
}

uint32_t Mesh::GetTopologyMask() const
{
    uint32_t mask = 0;
    // Shifting a 32-bit value by a negative amount or by 32 and more is undefined, so topologies
    // outside that range are left out.
    for (const SubMesh& sm : m_SharedData->m_SubMeshes)
        if (sm.topology >= 0 && sm.topology < 32)
            mask |= 1u << sm.topology;
    return mask;
}

// Relies on the stored vertex ranges, so these have to be up to date. A 16-bit mesh without
// submeshes also gives true.
bool Mesh::IsSmallSixteenBitMesh() const
{
    if (m_SharedData->m_IndexFormat != kMeshIndexFormat16)
        return false;
    for (const SubMesh& sm : m_SharedData->m_SubMeshes)
        if (sm.baseVertex != 0 || sm.vertexCount > 300)
            return false;
    return true;
}

// Falls back to lower sets: a request for the third set on a mesh with only the first returns the
// first. Requests above the last set start there, and -1 means that no set at or below the
// requested one exists.
int Mesh::FindTexCoordChannel(int requested) const
{
    if (requested < kShaderChannelTexCoord0)
        return -1;
    if (requested > kShaderChannelTexCoord3)
        requested = kShaderChannelTexCoord3;
    for (int channel = requested; channel >= kShaderChannelTexCoord0; --channel)
        if (m_SharedData->m_VertexData.HasChannel(channel))
            return channel;
    return -1;
}

// Replaces the mesh's box only; the submeshes keep theirs, and a later RecalculateBounds
// overwrites the value.
void Mesh::SetBounds(const AABB& bounds)
{
    m_LocalAABB = bounds;
    NotifyBoundsChanged();
}

void Mesh::RecalculateBounds()
{
    RecalculateBoundsInternal();
    NotifyBoundsChanged();
}

namespace
{
// Positions are read as floats only when stored as at least three "Float" components.
bool HasFloatPositions(const VertexData& vertexData)
{
    const ChannelInfo& info = vertexData.GetChannel(kShaderChannelVertex);
    return vertexData.GetDataPtr() != nullptr && info.dimension >= 3 && info.format == kChannelFormatFloat;
}

// Valid only after HasFloatPositions has returned true, as it copies three floats whatever the
// stored format is.
Vector3f ReadPosition(const VertexData& vertexData, uint32_t vertex)
{
    Vector3f p;
    memcpy(&p, vertexData.GetChannelPointer(kShaderChannelVertex) + size_t(vertex) * vertexData.GetChannelStride(kShaderChannelVertex),
        sizeof(p));
    return p;
}
}

// The mesh's box covers all vertices, even those that no index uses. Sends no notification itself;
// RecalculateBounds does so once, after all submeshes are done.
void Mesh::RecalculateBoundsInternal()
{
    MakeMeshDataUnique();
    const VertexData& vertexData = m_SharedData->m_VertexData;
    MinMaxAABB box;
    const uint32_t vertexCount = vertexData.GetVertexCount();
    if (vertexCount != 0 && HasFloatPositions(vertexData))
    {
        for (uint32_t v = 0; v < vertexCount; ++v)
            box.Encapsulate(ReadPosition(vertexData, v));
        // Every fully applied blend shape frame stays inside the bounds.
        for (const BlendShapeVertex& entry : m_Shapes.vertices)
            if (entry.index < vertexCount)
                box.Encapsulate(ReadPosition(vertexData, entry.index) + entry.vertex);
    }
    // Without vertices or readable positions nothing was added to the box, so a default AABB is
    // stored in place of an invalid one.
    m_LocalAABB = box.IsValid() ? box.ToAABB() : AABB();
    for (int s = 0; s < GetSubMeshCount(); ++s)
        RecalculateSubMeshBounds(s);
}

// Covers just the vertices that the submesh's indices reach, at their base positions; blend shape
// offsets enter the mesh's box only.
void Mesh::RecalculateSubMeshBounds(int submesh)
{
    MakeMeshDataUnique();
    SubMesh& sm = m_SharedData->m_SubMeshes[submesh];
    const VertexData& vertexData = m_SharedData->m_VertexData;
    const uint32_t count = GetClampedIndexCount(submesh);
    MinMaxAABB box;
    if (HasFloatPositions(vertexData))
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t vertex = GetSubMeshIndex(submesh, i) + sm.baseVertex;
            // Indices can be stored with the range check turned off, so those past the last vertex
            // are skipped rather than read.
            if (vertex < vertexData.GetVertexCount())
                box.Encapsulate(ReadPosition(vertexData, vertex));
        }
    sm.localAABB = box.IsValid() ? box.ToAABB() : AABB();
}

// For a change to a single submesh; the mesh's own box is not recalculated.
void Mesh::RecalculateSubMeshBoundsAndNotify(int submesh)
{
    RecalculateSubMeshBounds(submesh);
    NotifyBoundsChanged();
}
