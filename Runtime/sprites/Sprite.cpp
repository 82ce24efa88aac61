/*
 * Builds a drawable mesh, a texture mapping and physics shapes from a pixel rectangle of a
 * texture, with positions in units around the pivot. Initialize or a read through Transfer fills
 * the sprite, Awake takes atlas data and a sprite id, and PrepareRenderData builds texture
 * coordinates and device buffers once the texture resolves. An atlas record replaces the texture
 * mapping in m_RD but not the mesh. The id generator and the outline tracer are shared between
 * sprites and may be null, so their users test them first.
 */
#include "Runtime/sprites/Sprite.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/sprites/SpriteAtlas.h"
#include "Runtime/sprites/SpriteAtlasManager.h"
#include "Runtime/sprites/SpriteMeshGenerator.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/VersionedIndexAllocator.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

TypeRecord Sprite::s_TypeRecord;

Sprite::Sprite(MemoryLabel label, CreationMode mode) : NamedObject(label, mode)
{
}

namespace
{
// The sprite id generator, from run-time initialisation to clean-up ("SpriteIDGenerator").
VersionedIndexAllocator* s_SpriteIDGenerator = nullptr;

void CreateSpriteIDGenerator(void*)
{
    if (s_SpriteIDGenerator != nullptr)
        return;
    // Placement new puts the object in labelled memory, so clean-up has to run the destructor
    // itself and free with the same label; a plain delete would not match.
    void* memory = NewWithLabel(sizeof(VersionedIndexAllocator), kMemResource, 16, __FILE__, __LINE__);
    s_SpriteIDGenerator = new (memory) VersionedIndexAllocator(kMemUtility);
}

void DestroySpriteIDGenerator(void*)
{
    if (s_SpriteIDGenerator == nullptr)
        return;
    s_SpriteIDGenerator->Destroy();
    s_SpriteIDGenerator->~VersionedIndexAllocator();
    FreeWithLabel(s_SpriteIDGenerator, kMemResource);
    // Null again, so sprites destroyed after clean-up skip FreeHandle and a later initialisation
    // can build a new generator.
    s_SpriteIDGenerator = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_SpriteIDGeneratorRegistration(CreateSpriteIDGenerator, DestroySpriteIDGenerator, 0);
} // namespace

Sprite::~Sprite()
{
    if (m_SpriteID != 0 && s_SpriteIDGenerator != nullptr)
        s_SpriteIDGenerator->FreeHandle(m_SpriteID);
}

namespace
{
constexpr int32_t kSpriteLogError = 1;

// The atlas reference's stored form ("PPtr<SpriteAtlas>").
inline constexpr char kSpriteAtlasReferenceString[] = "PPtr<SpriteAtlas>";
using SpriteAtlasReference = ReferenceByID<kSpriteAtlasReferenceString>;

// The pivot's place relative to the rectangle's centre, in pixels.
Vector2f PivotOffsetFromCentre(const Rectf& rect, const Vector2f& pivot)
{
    return Vector2f((pivot.x - 0.5f) * rect.width, (pivot.y - 0.5f) * rect.height);
}
// With 65535 vertices the highest index is 65534, which still fits the uint16_t indices that
// OverrideGeometry takes.
constexpr size_t kSpriteMaxVertices = 65535;

// A point given in rectangle pixels, in units relative to the pivot.
Vector2f SpritePointInUnits(const Vector2f& point, const Rectf& rect, const Vector2f& pivot, float pixelsPerUnit)
{
    // The pivot is a fraction of the rectangle, so it is scaled to pixels first. For a 200 by 100
    // rectangle, a centred pivot and 100 pixels per unit, (0, 0) becomes (-1, -0.5) and (200, 100)
    // becomes (1, 0.5).
    return Vector2f((point.x - pivot.x * rect.width) / pixelsPerUnit, (point.y - pivot.y * rect.height) / pixelsPerUnit);
}

} // namespace

// Replaces the mesh and physics shapes of an earlier call; the atlas reference, render-data key
// and users stay as they were. The unnamed float is not read: the sprite id comes from Awake.
void Sprite::Initialize(Texture2D* texture, const Rectf& rect, const Vector2f& pivot, float pixelsPerUnit, uint32_t extrude, int32_t meshType,
    const Vector4f& border, float, bool generateFallbackPhysicsShape)
{
    m_Rect = rect;
    m_Extrude = extrude;
    m_Pivot = pivot;
    m_PixelsPerUnit = pixelsPerUnit;
    m_Border = border;
    m_RD.texture = texture != nullptr ? texture->GetInstanceID() : 0;
    m_RD.textureRect = rect;
    m_RD.textureRectOffset = Vector2f(0, 0);
    // Not packed; the mesh type's bit. Higher bits pass through.
    SetSettings(uint8_t(meshType == 1 ? kSettingTightMesh : 0));
    {
        // A render data shared with atlases or render nodes keeps its mesh: this one
        // starts again without a submesh.
        SharedMeshData* mesh = m_RD.AcquireWritableSharedMesh();
        mesh->m_SubMeshes.clear();
        mesh->Release();
    }
    if (meshType == 1)
    {
        Rectf tightRect = rect;
        m_RD.GenerateTightMesh(rect, PivotOffsetFromCentre(rect, pivot), SpriteRenderData::TightMeshOptions(), tightRect, pixelsPerUnit, nullptr);
    }
    else
        m_RD.GenerateQuadMesh(rect, PivotOffsetFromCentre(rect, pivot), pixelsPerUnit);
    m_PhysicsShapes.clear();
    if (generateFallbackPhysicsShape)
        m_PhysicsShapes.push_back({Vector2f(0, 0), Vector2f(rect.width, 0), Vector2f(rect.width, rect.height), Vector2f(0, rect.height)});
    for (std::vector<Vector2f>& shape : m_PhysicsShapes)
        for (Vector2f& point : shape)
            point = SpritePointInUnits(point, rect, pivot, pixelsPerUnit);
}

AABB Sprite::ComputeBounds(bool flipX, bool flipY, const Vector2f& drawSize) const
{
    // A draw size counts as given when either component is non-zero, so (3, 0) yields a box of
    // width 3 and height 0, not the rectangle's height.
    const float width = drawSize.x != 0.0f || drawSize.y != 0.0f ? drawSize.x : m_Rect.width / m_PixelsPerUnit;
    const float height = drawSize.x != 0.0f || drawSize.y != 0.0f ? drawSize.y : m_Rect.height / m_PixelsPerUnit;
    // With width 4 and pivot x 0.25 the box runs from -1 to 3. Flipped, left becomes -(-1 + 4) =
    // -3, so it runs from -3 to 1 around the same pivot.
    float left = -m_Pivot.x * width;
    float bottom = -m_Pivot.y * height;
    if (flipX)
        left = -(left + width);
    if (flipY)
        bottom = -(bottom + height);
    return AABB(Vector3f(left + width * 0.5f, bottom + height * 0.5f, 0.0f), Vector3f(width * 0.5f, height * 0.5f, 0.0f));
}

// Makes its checks before the first write, so a refusal leaves the old geometry whole. An empty
// index list passes, since 0 is a multiple of 3.
bool Sprite::OverrideGeometry(const Vector2f* vertices, size_t vertexCount, const uint16_t* indices, size_t indexCount)
{
    if (vertexCount > kSpriteMaxVertices)
    {
        LogMessage(FormatString("Vertex array is too large. A sprite mesh may not have more than %d vertices.", int(kSpriteMaxVertices)).c_str(), 0,
            "", __LINE__, kSpriteLogError, GetInstanceID());
        return false;
    }
    if (indexCount % 3 != 0)
    {
        LogMessage("Invalid triangle index count. The number of supplied triangle indices must be a multiple of 3.", 0, "", __LINE__,
            kSpriteLogError, GetInstanceID());
        return false;
    }
    for (size_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
        {
            LogMessage(FormatString("Invalid triangle index array. Some indices are referencing out of bounds vertices. IndexCount: %d, VertexCount: %d.",
                           int(indexCount), int(vertexCount))
                           .c_str(),
                0, "", __LINE__, kSpriteLogError, GetInstanceID());
            return false;
        }
    // Points on the edge are accepted: in a 64 by 64 rectangle 0 and 64 pass, 64.5 is refused. The
    // rectangle's own x and y play no part, as positions count from its corner.
    for (size_t i = 0; i < vertexCount; ++i)
        if (vertices[i].x < 0.0f || vertices[i].x > m_Rect.width || vertices[i].y < 0.0f || vertices[i].y > m_Rect.height)
        {
            LogMessage(FormatString("Invalid vertex array. Some vertices are outside of the Sprite rectangle: (%f, %f).", double(m_Rect.width),
                           double(m_Rect.height))
                           .c_str(),
                0, "", __LINE__, kSpriteLogError, GetInstanceID());
            return false;
        }
    {
        SharedMeshData* mesh = m_RD.AcquireWritableSharedMesh();
        if (mesh->m_SubMeshes.empty())
            mesh->m_SubMeshes.push_back(SubMesh());
        mesh->Release();
    }
    m_RD.SetVertices(vertices, vertexCount, *this);
    m_RD.SetIndices(indices, indexCount);
    return true;
}

bool Sprite::PrepareRenderData(bool createDeviceBuffers)
{
    if (m_RD.GetTexture() == nullptr)
        return false;
    m_RD.GenerateUVs(false, m_Pivot, m_Rect);
    if (createDeviceBuffers)
        m_RD.CreateGPUMesh();
    return true;
}

void Sprite::ResolveAtlasRenderData(bool allowLookup)
{
    // The manager is asked when the current reference does not resolve and the sprite has tags. A
    // hit is stored in m_Atlas, so later calls resolve it without another lookup.
    if (allowLookup && PPtr<SpriteAtlas>(m_Atlas).Get() == nullptr && !m_AtlasTags.empty())
        if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
            if (SpriteAtlas* found = manager->FindAtlasForSprite(GetInstanceID()))
                m_Atlas = found->GetInstanceID();
    const SpriteAtlas* atlas = m_Atlas != 0 ? PPtr<SpriteAtlas>(m_Atlas).Get() : nullptr;
    if (atlas == nullptr)
        return;
    const SpriteAtlasData* data = atlas->FindRenderData(*this);
    if (data == nullptr)
        return;
    data->CopyTo(m_RD);
    m_RD.SetDirty();
}

// Users are told even when the atlas does not resolve or has no record for this sprite. The loop
// walks a copy of the list, so a user removed meanwhile by another is still called and must stay
// alive until the loop ends.
void Sprite::BindToAtlas(int32_t atlasInstanceID)
{
    m_Atlas = atlasInstanceID;
    ResolveAtlasRenderData(true);
    // A user may remove itself while it is told.
    const std::vector<SpriteUser*> users = m_Users;
    for (SpriteUser* user : users)
        user->OnSpriteChanged();
}

void Sprite::Awake(int32_t mode)
{
    NamedObject::Awake(mode);
    if ((mode & 4) == 0)
        ResolveAtlasRenderData(true);
    // A handle is taken once: a second Awake keeps the id, so whatever already carries it stays
    // valid. Without a generator the id stays 0 and a later Awake tries again.
    if (m_SpriteID == 0 && s_SpriteIDGenerator != nullptr)
        m_SpriteID = s_SpriteIDGenerator->AllocateHandle();
}

namespace
{
Sprite::OutlineTracer s_OutlineTracer = nullptr;
}

void Sprite::SetOutlineTracer(OutlineTracer tracer)
{
    s_OutlineTracer = tracer;
}

namespace
{
// The first closed loop of the mesh's boundary: the edges of its triangles that no
// other triangle shares, followed from the first one met in index order. Nothing for a
// mesh without float positions or without a whole triangle.
void AppendMeshBoundary(const SharedMeshData& mesh, SpriteRenderData::OutlineList& outlines)
{
    const VertexData& vertices = mesh.m_VertexData;
    const uint32_t vertexCount = vertices.GetVertexCount();
    if (vertexCount == 0 || !vertices.HasChannel(kShaderChannelVertex))
        return;
    const ChannelInfo& channel = vertices.GetChannel(kShaderChannelVertex);
    // The copy at the end reads two floats per vertex, so another format or a one-component
    // channel would be misread.
    if (channel.format != kChannelFormatFloat || channel.dimension < 2)
        return;
    const size_t indexCount = mesh.m_IndexBuffer.size() / sizeof(uint16_t);
    std::vector<uint16_t> indices(indexCount);
    if (indexCount != 0)
        std::memcpy(indices.data(), mesh.m_IndexBuffer.data(), indexCount * sizeof(uint16_t));
    // Directed edges of every whole triangle whose corners exist.
    std::vector<std::pair<uint16_t, uint16_t>> edges;
    // Indices left over after the last whole triangle are ignored: with 7 indices t takes 0 and 3,
    // and the seventh joins no triangle.
    for (size_t t = 0; t + 2 < indexCount; t += 3)
    {
        const uint16_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        edges.emplace_back(a, b);
        edges.emplace_back(b, c);
        edges.emplace_back(c, a);
    }
    // Counting by unordered ends makes an edge walked in both directions add up. In a quad of
    // triangles 0 1 2 and 0 2 3, edge 0-2 counts twice and drops out, leaving 0-1, 1-2, 2-3 and
    // 3-0.
    std::map<std::pair<uint16_t, uint16_t>, int> uses;
    for (const auto& edge : edges)
        ++uses[std::minmax(edge.first, edge.second)];
    std::vector<std::pair<uint16_t, uint16_t>> boundary;
    for (const auto& edge : edges)
        if (uses[std::minmax(edge.first, edge.second)] == 1)
            boundary.push_back(edge);
    if (boundary.empty())
        return;
    std::vector<bool> used(boundary.size(), false);
    std::vector<uint16_t> loop{boundary[0].first};
    used[0] = true;
    uint16_t end = boundary[0].second;
    // Follows edges head to tail until the start comes round again; for that quad the loop becomes
    // 0, 1, 2, 3. The used flags and the size limit guarantee an end on a tangled mesh, and a
    // missing next edge stops the walk with the points found so far.
    while (end != loop.front() && loop.size() <= boundary.size())
    {
        size_t next = boundary.size();
        for (size_t e = 0; e < boundary.size() && next == boundary.size(); ++e)
            if (!used[e] && boundary[e].first == end)
                next = e;
        if (next == boundary.size())
            break;
        used[next] = true;
        loop.push_back(end);
        end = boundary[next].second;
    }
    const uint8_t* positions = vertices.GetChannelPointer(kShaderChannelVertex);
    const uint32_t stride = vertices.GetChannelStride(kShaderChannelVertex);
    dynamic_array<Vector2f> path(kMemDynamicArray);
    for (uint16_t index : loop)
    {
        float xy[2];
        std::memcpy(xy, positions + size_t(index) * stride, sizeof(xy));
        path.push_back(Vector2f(xy[0], xy[1]));
    }
    outlines.push_back(path);
}
} // namespace

void Sprite::GenerateOutline(uint8_t alphaThreshold, bool holeDetection, OutlineList& outlines, int32_t extrude, float detail) const
{
    outlines.clear();
    if (m_IsPolygon)
    {
        AppendMeshBoundary(m_RD.GetSharedMesh(), outlines);
        return;
    }
    if (s_OutlineTracer != nullptr)
        s_OutlineTracer(*this, alphaThreshold, holeDetection, extrude < 0 ? m_Extrude : uint32_t(extrude), detail, outlines);
}

void Sprite::AddUser(SpriteUser* user)
{
    if (std::find(m_Users.begin(), m_Users.end(), user) == m_Users.end())
        m_Users.push_back(user);
}

void Sprite::RemoveUser(SpriteUser* user)
{
    m_Users.erase(std::remove(m_Users.begin(), m_Users.end(), user), m_Users.end());
}

// Packs red into the low byte and alpha into the high one. Without the linear conversion (1, 0.5,
// 0, 1) gives bytes 255, 128, 0 and 255, or 0xFF0080FF; 0.5 becomes 128 because 127.5 + 0.5 is
// truncated.
uint32_t ConvertSpriteColor(const ColorRGBA& color, bool linearColorSpace)
{
    // A channel that is not a number reads as 0 (clamping keeps NaN, whose conversion to
    // an integer is undefined).
    auto toByte = [](float x) { return x >= 0.0f ? uint32_t(std::min(x, 1.0f) * 255.0f + 0.5f) : 0u; };
    float r = color.r, g = color.g, b = color.b;
    if (linearColorSpace)
    {
        r = GammaToLinearSpace(r);
        g = GammaToLinearSpace(g);
        b = GammaToLinearSpace(b);
    }
    return toByte(r) | toByte(g) << 8 | toByte(b) << 16 | toByte(color.a) << 24;
}

// The sprite id must stay out of this copy: each destructor frees its own, so a shared one would
// be freed twice. The shapes are already in units and need no conversion.
void Sprite::CopyRuntimeData(const Sprite& source)
{
    m_Pivot = source.m_Pivot;
    m_Border = source.m_Border;
    m_PixelsPerUnit = source.m_PixelsPerUnit;
    m_PhysicsShapes = source.m_PhysicsShapes;
    m_Atlas = source.m_Atlas;
    m_Extrude = source.m_Extrude;
    m_IsPolygon = source.m_IsPolygon;
}

void Sprite::SetPhysicsShapeCount(int32_t count)
{
    // Clearing first drops the old points even when the count grows; a resize alone would keep
    // them. A count of 3 leaves three empty shapes for OverridePhysicsShape to fill, a negative
    // count none.
    m_PhysicsShapes.clear();
    m_PhysicsShapes.resize(size_t(std::max(count, 0)));
}

int32_t Sprite::GetPhysicsShapePointCount(int32_t shape) const
{
    if (shape < 0 || shape >= GetPhysicsShapeCount())
    {
        LogMessage(FormatString("Index (%d) is out of bounds (0-%d).", shape, GetPhysicsShapeCount() - 1).c_str(), 0, "", __LINE__, kSpriteLogError,
            GetInstanceID());
        return 0;
    }
    return int32_t(m_PhysicsShapes[size_t(shape)].size());
}

void Sprite::OverridePhysicsShape(const Vector2f* points, size_t count, int32_t shape)
{
    if (shape < 0 || shape >= GetPhysicsShapeCount())
    {
        LogMessage(FormatString("Index (%d) is out of bounds (0-%d).", shape, GetPhysicsShapeCount() - 1).c_str(), 0, "", __LINE__, kSpriteLogError,
            GetInstanceID());
        return;
    }
    if (count < 3)
    {
        LogMessage(FormatString("Physics Shape at %d has less than 3 vertices (%d).", shape, int(count)).c_str(), 0, "", __LINE__, kSpriteLogError,
            GetInstanceID());
        return;
    }
    // Conversion uses the rectangle, pivot and pixels per unit held now; a later SetRect does not
    // move shapes already stored.
    std::vector<Vector2f>& stored = m_PhysicsShapes[size_t(shape)];
    stored.clear();
    for (size_t i = 0; i < count; ++i)
        stored.push_back(SpritePointInUnits(points[i], m_Rect, m_Pivot, m_PixelsPerUnit));
}

// One body serves reading and writing, so wrapped values go into a local and back. Field order and
// Align calls are the stored layout and must not change on their own. Pivot, border, pixels per
// unit, extrude and physics shapes are not transferred: a read leaves them as they were.
template<class TransferFunction>
void Sprite::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    SpriteStoredRect rect;
    rect.rect = m_Rect;
    transfer.Transfer(rect, "m_Rect");
    m_Rect = rect.rect;
    transfer.Transfer(m_RD, "m_RD");
    transfer.Transfer(m_RenderDataKey, "m_RenderDataKey");
    transfer.Transfer(m_AtlasTags, "m_AtlasTags");
    transfer.Align();
    SpriteAtlasReference atlas;
    atlas.instanceID = m_Atlas;
    transfer.Transfer(atlas, "m_SpriteAtlas");
    m_Atlas = atlas.instanceID;
    transfer.Transfer(m_IsPolygon, "m_IsPolygon");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Sprite)

namespace
{
// Runs after textures are reloaded, since coordinates and buffers built before then may no longer
// fit; each sprite rebuilds its own at its next PrepareRenderData.
void DropEverySpritesRenderData()
{
    dynamic_array<Object*> sprites(kMemTempAlloc);
    FindObjectsOfType(&Sprite::s_TypeRecord, sprites);
    for (Object* sprite : sprites)
        static_cast<Sprite*>(sprite)->DropCachedRenderData();
}
} // namespace

void RegisterSpriteType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Sprite::s_TypeRecord, &NamedObject::s_TypeRecord, "Sprite", "", 213, int32_t(sizeof(Sprite)), false, false);
    s_Info.factory = ProduceObjectOfClass<Sprite>;
    TypeRegistry::RegisterType(s_Info);
    // Outlines and tight meshes come from the texture's alpha.
    InstallSpriteMeshGenerators();
    Texture::SetTexturesReloadedCallback(&DropEverySpritesRenderData);
}
