/*
 * Finds the mesh a particle shape places on, builds weighted tables of its triangles or line
 * segments, and holds the mesh data while particles are placed. Start resolves the mesh and builds
 * the tables; PrepareMeshSnapshot repeats that only when the mesh or the settings have changed,
 * then acquires the shared data, the submesh colours and any skinning data. ReleaseMeshSnapshot
 * gives the held data back. While a snapshot is held neither entry point resolves again, so the
 * tables keep matching the data they index.
 */
#include "Modules/particles/modules/ShapeModule.h"

#include "Runtime/math/TriangleArea.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/SkinnedMeshRenderer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/threads/Log.h"
#include "Runtime/GfxDevice/FastPropertyName.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
constexpr int32_t kWarningLogMode = 0x200;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

const AABB kZeroBox(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));

// Gives null for id 0, for an id with no object and for an object of another type, so callers need
// a single null test. T must provide s_TypeRecord.
template<typename T>
T* ResolveAs(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// BuildMeshTables and BuildSubMeshColors both filter with this. They number the accepted submeshes
// separately, so a different filter in either would attach colours to the wrong submesh.
bool UsesSubMesh(const ShapeModule& shape, int subMesh)
{
    return !shape.m_UseMeshMaterialIndex || subMesh == shape.m_MeshMaterialIndex;
}

// 0..1 per channel to bytes, rounded.
uint32_t PackColour(const float rgba[4])
{
    // Channel 0 goes into the lowest byte. A value of 0.5 gives 127.5 + 0.5 = 128, and values
    // outside 0..1 are clamped first so that they cannot spill into the next channel.
    uint32_t packed = 0;
    for (int c = 0; c < 4; ++c)
    {
        const float v = std::clamp(rgba[c], 0.0f, 1.0f);
        packed |= uint32_t(v * 255.0f + 0.5f) << (8 * c);
    }
    return packed;
}
}

ShapeModule::MeshHold::~MeshHold()
{
    Release();
    m_MeshUserNode.Unlink();
}

// Each pointer is cleared once released, so a repeated call does nothing. The mesh user node stays
// linked, because the module still follows its mesh between snapshots; only the destructor and a
// new resolve unlink it.
void ShapeModule::MeshHold::Release()
{
    if (m_MeshSnapshot != nullptr)
    {
        m_MeshSnapshot->Release();
        m_MeshSnapshot = nullptr;
    }
    if (m_SkinningData != nullptr)
    {
        SkinningData::Release(m_SkinningData);
        m_SkinningData = nullptr;
    }
}

void ShapeModule::ReleaseMeshSnapshot()
{
    m_Hold.Release();
}

void ShapeModule::ResolveMesh(Object& owner)
{
    // Cleared first, so a reference that no longer resolves leaves no earlier mesh or bounds
    // behind.
    m_ResolvedMesh = nullptr;
    m_MeshBounds = kZeroBox;
    // Follows whichever field supplied the mesh, so that the unreadable case below clears that
    // field, which may be a renderer reference and not the mesh itself.
    int32_t* reference = &m_Mesh;
    if (type == kSkinnedRendererMesh)
    {
        reference = &m_SkinnedMeshRenderer;
        if (SkinnedMeshRenderer* renderer = ResolveAs<SkinnedMeshRenderer>(m_SkinnedMeshRenderer))
        {
            m_ResolvedMesh = renderer->GetMesh();
            m_MeshBounds = renderer->GetLocalAABB();
        }
    }
    else if (type == kRendererMesh)
    {
        reference = &m_MeshRenderer;
        if (MeshRenderer* renderer = ResolveAs<MeshRenderer>(m_MeshRenderer))
        {
            m_ResolvedMesh = renderer->GetCachedMesh();
            m_MeshBounds = renderer->GetLocalAABB();
        }
    }
    else if (Mesh* mesh = ResolveAs<Mesh>(m_Mesh))
    {
        m_ResolvedMesh = mesh;
        // A directly assigned mesh takes its bounds from submesh 0 alone; the renderer types use
        // the renderer's local box.
        if (mesh->GetSubMeshCount() > 0)
            m_MeshBounds = mesh->GetSubMesh(0).localAABB;
    }
    // Clearing the reference also stops the warning from repeating: the next resolve finds id 0
    // and gets no mesh.
    if (m_ResolvedMesh != nullptr && !m_ResolvedMesh->IsReadable())
    {
        const std::string message = std::string("Mesh ") + m_ResolvedMesh->GetName() +
            " requires Read/Write Enabled to be set in the importer to work on the particle system shape module";
        LogMessage(message.c_str(), 0, "", __LINE__, kWarningLogMode);
        // The user has to assign a readable mesh again.
        *reference = 0;
        m_ResolvedMesh = nullptr;
        m_MeshBounds = kZeroBox;
    }
    if (m_ResolvedMesh != nullptr)
    {
        // The node is a single link, so it leaves its previous mesh before joining this one.
        m_Hold.m_MeshUserNode.Unlink();
        m_Hold.m_MeshUserNode.owner = &owner;
        m_ResolvedMesh->AddUser(m_Hold.m_MeshUserNode);
        // Runs before the tables are built because it may bring the material index into range, and
        // that index decides which submeshes are used.
        CheckConsistency();
    }
    BuildMeshTables();
}

void ShapeModule::BuildMeshTables()
{
    m_SampleRows.clear();
    m_SampleBuckets.clear();
    m_SubMeshColors.clear();
    m_TotalWeight = 0.0f;
    Mesh* mesh = m_ResolvedMesh;
    if (mesh == nullptr)
        return;
    const VertexData& vertices = mesh->GetVertexData();
    const uint32_t vertexCount = vertices.GetVertexCount();
    const ChannelInfo& positionChannel = vertices.GetChannel(kShaderChannelVertex);
    // Used on each failure from here on: it forgets the mesh along with the rows already
    // collected, so no partly built table remains.
    const auto drop = [this]() {
        m_ResolvedMesh = nullptr;
        m_SampleRows.clear();
        m_SampleBuckets.clear();
        m_SubMeshColors.clear();
        m_TotalWeight = 0.0f;
    };
    // positionOf copies three floats per vertex, so any other position layout is rejected here.
    if (!vertices.HasChannel(kShaderChannelVertex) || positionChannel.format != kChannelFormatFloat || positionChannel.dimension < 3)
    {
        drop();
        return;
    }
    const uint8_t* positionBase = vertices.GetChannelPointer(kShaderChannelVertex);
    const uint32_t stride = vertices.GetChannelStride(kShaderChannelVertex);
    // Copying bytes lets the stride be any size, without requiring the vertex data to be aligned
    // for Vector3f.
    const auto positionOf = [positionBase, stride](uint32_t k) {
        Vector3f p;
        memcpy(&p, positionBase + size_t(k) * stride, sizeof(p));
        return p;
    };

    m_VerticesPerPrimitive = 0;
    // Counts only the submeshes that are used. With material index 2 selected, submesh 2 gets
    // ordinal 0 and the colour table has one entry.
    uint32_t ordinal = 0;
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    for (int s = 0; s < mesh->GetSubMeshCount(); ++s)
    {
        if (!UsesSubMesh(*this, s))
            continue;
        const int32_t topology = mesh->GetSubMesh(s).topology;
        if (topology != kPrimitiveTriangles && topology != kPrimitiveTriangleStrip && topology != kPrimitiveLines && topology != kPrimitiveLineStrip)
        {
            drop();
            return;
        }
        indices.clear();
        mesh->GetIndices(indices, s, true);
        for (uint32_t index : indices)
            if (index >= vertexCount)
            {
                // Indices past the vertices would read outside the mesh's data.
                drop();
                return;
            }
        const auto addTriangle = [&](uint32_t a, uint32_t b, uint32_t c) {
            const float area = TriangleArea3D(positionOf(a), positionOf(b), positionOf(c));
            m_SampleRows.push_back(MeshSampleRow{ area, { a, b, c }, ordinal });
            m_TotalWeight += area;
        };
        // A segment repeats its second vertex to fill the three-index row, and its length takes
        // the place of the area as the weight.
        const auto addSegment = [&](uint32_t a, uint32_t b) {
            const float length = Magnitude(positionOf(b) - positionOf(a));
            m_SampleRows.push_back(MeshSampleRow{ length, { a, b, b }, ordinal });
            m_TotalWeight += length;
        };
        const size_t n = indices.size();
        switch (topology)
        {
        case kPrimitiveTriangles:
            // Writing the bound as i + 2 < n drops an incomplete last triangle and avoids the
            // unsigned wrap that n - 2 would have for short lists.
            for (size_t i = 0; i + 2 < n; i += 3)
                addTriangle(indices[i], indices[i + 1], indices[i + 2]);
            m_VerticesPerPrimitive = 3;
            break;
        case kPrimitiveTriangleStrip:
            for (size_t i = 0; i + 2 < n; ++i)
            {
                const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
                // Triangles with a repeated index have no area and serve only to join strips. They
                // still advance i, which keeps the parity test below right.
                if (a == b || b == c || a == c)
                    continue;
                // Every second strip triangle has the opposite winding, so two vertices are
                // swapped. Indices 0, 1, 2, 3 give (0, 1, 2) and (2, 1, 3).
                if ((i & 1) != 0)
                    addTriangle(b, a, c);
                else
                    addTriangle(a, b, c);
            }
            m_VerticesPerPrimitive = 3;
            break;
        case kPrimitiveLines:
            for (size_t i = 0; i + 1 < n; i += 2)
                addSegment(indices[i], indices[i + 1]);
            m_VerticesPerPrimitive = 2;
            break;
        default:
            for (size_t i = 0; i + 1 < n; ++i)
            {
                if (indices[i] == indices[i + 1])
                    continue;
                // The swap keeps the vertex at the even strip position first: indices 0, 1, 2 give
                // (0, 1) and (2, 1).
                if ((i & 1) != 0)
                    addSegment(indices[i + 1], indices[i]);
                else
                    addSegment(indices[i], indices[i + 1]);
            }
            m_VerticesPerPrimitive = 2;
            break;
        }
        ++ordinal;
    }
    // White stands until BuildSubMeshColors replaces it, and remains when mesh colours are off.
    m_SubMeshColors.resize_initialized(ordinal, kOpaqueWhite);
    // Largest weights come first, so a walk down the rows covers most of the total early. Each row
    // carries its submesh ordinal, so reordering loses nothing.
    std::sort(m_SampleRows.begin(), m_SampleRows.end(), [](const MeshSampleRow& a, const MeshSampleRow& b) { return a.weight > b.weight; });
    if (placementMode != kMeshVertex && !m_SampleRows.empty())
    {
        // At most 50 evenly spaced entry points into the running sum of weights. Entry j stores
        // the first row whose end lies beyond j x share, and the weight before that row. For
        // weights 5, 3, 2 the share is 3.33: entries 0 and 1 are (0, row 0), and entry 2, at 6.67,
        // is (5, row 1).
        const size_t rows = m_SampleRows.size();
        const size_t entries = std::min<size_t>(rows, 50);
        const float share = m_TotalWeight / float(entries);
        size_t i = 0;
        float before = 0.0f;
        for (size_t j = 0; j < entries; ++j)
        {
            while (i < rows && before + m_SampleRows[i].weight <= float(j) * share)
                before += m_SampleRows[i++].weight;
            m_SampleBuckets.push_back(MeshSampleBucket{ before, uint32_t(i) });
        }
    }
}

// Needs the table sized by BuildMeshTables and fills it in the same submesh order. An entry is
// white when there is no renderer, as with a directly assigned mesh, no material for that submesh,
// or neither colour property; _Color is preferred over _TintColor.
void ShapeModule::BuildSubMeshColors()
{
    if (!m_UseMeshColors || m_SubMeshColors.empty() || m_ResolvedMesh == nullptr)
        return;
    static const FastPropertyName kColor("_Color");
    static const FastPropertyName kTintColor("_TintColor");
    Renderer* renderer = nullptr;
    if (type == kRendererMesh)
        renderer = ResolveAs<MeshRenderer>(m_MeshRenderer);
    else if (type == kSkinnedRendererMesh)
        renderer = ResolveAs<SkinnedMeshRenderer>(m_SkinnedMeshRenderer);
    uint32_t ordinal = 0;
    for (int s = 0; s < m_ResolvedMesh->GetSubMeshCount() && ordinal < m_SubMeshColors.size(); ++s)
    {
        if (!UsesSubMesh(*this, s))
            continue;
        uint32_t colour = kOpaqueWhite;
        Material* material = renderer != nullptr && s < renderer->GetMaterialCount() ? ResolveAs<Material>(renderer->GetMaterial(s)) : nullptr;
        if (material != nullptr)
        {
            float rgba[4];
            if (material->HasProperty(kColor.index))
            {
                material->GetColor(kColor.index, rgba);
                colour = PackColour(rgba);
            }
            else if (material->HasProperty(kTintColor.index))
            {
                material->GetColor(kTintColor.index, rgba);
                colour = PackColour(rgba);
            }
        }
        m_SubMeshColors[ordinal++] = colour;
    }
}

void ShapeModule::Start(Object& owner, uint32_t seed)
{
    // Only a mesh shape resolves: another type would warn of, and clear, a mesh it does
    // not place on. A snapshot being placed from keeps its tables until released.
    if (IsMeshShape() && m_Hold.m_MeshSnapshot == nullptr)
    {
        m_CachedUseMeshMaterialIndex = m_UseMeshMaterialIndex;
        m_CachedUseMeshColors = m_UseMeshColors;
        ResolveMesh(owner);
        // Copied after ResolveMesh, whose consistency check may change the index. A copy taken
        // earlier could differ from the field and force a needless rebuild in PrepareMeshSnapshot.
        m_CachedMeshMaterialIndex = m_MeshMaterialIndex;
    }
    Restart(seed);
}

void ShapeModule::PrepareMeshSnapshot(Object& owner, const Matrix4x4f& worldToLocal)
{
    if (!IsMeshShape() || m_Hold.m_MeshSnapshot != nullptr)
        return;
    // The tables are kept only if the current reference still leads to the mesh they were built
    // from and the three cached settings are unchanged. A renderer given another mesh therefore
    // triggers a rebuild too.
    bool valid = m_ResolvedMesh != nullptr;
    SkinnedMeshRenderer* skinned = type == kSkinnedRendererMesh ? ResolveAs<SkinnedMeshRenderer>(m_SkinnedMeshRenderer) : nullptr;
    if (type == kSkinnedRendererMesh)
        valid = valid && skinned != nullptr && skinned->GetMesh() == m_ResolvedMesh;
    else if (type == kRendererMesh)
    {
        MeshRenderer* renderer = ResolveAs<MeshRenderer>(m_MeshRenderer);
        valid = valid && renderer != nullptr && renderer->GetCachedMesh() == m_ResolvedMesh;
    }
    else
        valid = valid && ResolveAs<Mesh>(m_Mesh) == m_ResolvedMesh;
    valid = valid && m_CachedUseMeshMaterialIndex == m_UseMeshMaterialIndex && m_CachedMeshMaterialIndex == m_MeshMaterialIndex &&
        m_CachedUseMeshColors == m_UseMeshColors;
    if (!valid)
    {
        // Dropping the mesh is what sends control into the resolve below.
        m_ResolvedMesh = nullptr;
        m_MeshBounds = kZeroBox;
        m_CachedUseMeshMaterialIndex = m_UseMeshMaterialIndex;
        m_CachedMeshMaterialIndex = m_MeshMaterialIndex;
        m_CachedUseMeshColors = m_UseMeshColors;
    }
    if (m_ResolvedMesh == nullptr)
    {
        ResolveMesh(owner);
        // The tables are built with the material index as it was kept in range.
        m_CachedMeshMaterialIndex = m_MeshMaterialIndex;
    }
    if (m_ResolvedMesh != nullptr)
    {
        // Acquired after any rebuild, so the snapshot belongs to the mesh the tables describe.
        // From here until the release, Start and this method leave both alone.
        m_Hold.m_MeshSnapshot = m_ResolvedMesh->AcquireSharedMeshData();
        BuildSubMeshColors();
        if (type == kSkinnedRendererMesh)
        {
            skinned = ResolveAs<SkinnedMeshRenderer>(m_SkinnedMeshRenderer);
            if (skinned != nullptr)
                m_Hold.m_SkinningData = skinned->PrepareForParticleShape(worldToLocal);
        }
    }
    // Vertex placement is exempt because it does not choose by weight. The total is also 0 when no
    // mesh was resolved, so the message appears in that case as well.
    if (m_TotalWeight == 0.0f && placementMode != kMeshVertex)
        LogMessage("Particle System is trying to spawn on a mesh with zero surface area", 0, "", __LINE__, kWarningLogMode, owner.GetInstanceID());
}
