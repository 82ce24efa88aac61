/*
 * Builds a composite's shapes in two stages. Members hand in polygons or integer paths, which are
 * kept per instance ID in m_ColliderPaths; such a change ends in MembersChanged, which sets
 * m_PathsDirty and, outside a batch, asks for new shapes. When that flag is set, GenerateShapes
 * unites the entries into m_CompositePaths, and it then makes chains or convex polygons from those
 * stored outlines. A clean flag therefore lets shapes be rebuilt without a new union. In Manual
 * generation the RecreateShapes override returns at once, and GenerateGeometry gets past it by
 * calling the base class directly.
 */
#include "Modules/physics2d/CompositeCollider2D.h"

#include "Modules/physics2d/StoredBool.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"

#include <algorithm>
#include <cmath>
#include <vector>

TypeRecord CompositeCollider2D::s_TypeRecord;

MessageDescriptor kOnCompositeColliderAdded("OnCompositeColliderAdded", 0, &CompositeCollider2D::s_TypeRecord);
MessageDescriptor kOnCompositeColliderRemoved("OnCompositeColliderRemoved", 0, &CompositeCollider2D::s_TypeRecord);

namespace
{
// The shape builders never weld closer than this.
constexpr float kCompositeMinimumVertexDistance = 0.005f;
// The square of the 0.005 floor, since BuildOutlines compares squared distances.
constexpr float kCompositeMinimumOutlineDistanceSquared = 2.5e-5f;
// Undoes kColliderIntScale: 5,000,000 units become 0.5.
constexpr float kCompositeFromIntScale = 1e-7f;

// A NaN fails both comparisons and comes back unchanged, so CheckConsistency tests for it before
// clamping.
float ClampCompositeValue(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// Gives a bare instance ID the serialized form of an object reference, so that an entry can store
// its member as an int32_t.
struct CompositeMemberReference
{
    static const char* GetTypeString() { return "PPtr<Collider2D>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
    int32_t instanceID = 0;
};
} // namespace

template<class TransferFunction>
void CompositeCollider2D::SubCollider::Transfer(TransferFunction& transfer)
{
    CompositeMemberReference member;
    member.instanceID = m_Collider;
    transfer.Transfer(member, "m_Collider", 0x800000);
    // Copied back because a reading transfer changes the temporary member; when writing, this
    // assigns the same ID again.
    m_Collider = member.instanceID;
    transfer.Transfer(m_ColliderPaths, "m_ColliderPaths");
}

CompositeCollider2D::CompositeCollider2D(MemoryLabel label, CreationMode mode)
    : Collider2D(label, mode)
    , m_ColliderPaths(label)
{
    m_CompositePaths.m_Paths.set_memory_label(label);
}

CompositeCollider2D::~CompositeCollider2D() = default;

// Restores the settings and drops the stored outlines; the member entries in m_ColliderPaths stay.
void CompositeCollider2D::Reset()
{
    Collider2D::Reset();
    m_CompositePaths.SetPathCount(0);
    m_GeometryType = kGeometryOutlines;
    m_GenerationType = kGenerationSynchronous;
    m_VertexDistance = 0.0005f;
    m_EdgeRadius = 0.0f;
}

void CompositeCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    // Only values above 1 are reset: a negative type is kept, and a negative geometry
    // type makes no shapes.
    if (m_GeometryType > 1)
        m_GeometryType = kGeometryOutlines;
    if (m_GenerationType > 1)
        m_GenerationType = kGenerationSynchronous;
    // A NaN distance would survive the clamp and every later max: it becomes the floor.
    m_VertexDistance = std::isnan(m_VertexDistance) ? 0.0005f : ClampCompositeValue(m_VertexDistance, 0.0005f, 1000000.0f);
    // Infinity becomes 0 here, not the upper limit, because the finite test comes before the
    // clamp.
    m_EdgeRadius = std::isfinite(m_EdgeRadius) ? ClampCompositeValue(m_EdgeRadius, 0.0f, 1000000.0f) : 0.0f;
    m_CompositePaths.RemoveNonFinite();
}

template<class TransferFunction>
void CompositeCollider2D::Transfer(TransferFunction& transfer)
{
    Collider2D::Transfer(transfer);
    transfer.Transfer(m_GeometryType, "m_GeometryType", 0x800000);
    transfer.Transfer(m_GenerationType, "m_GenerationType", 0x800000);
    transfer.Transfer(m_EdgeRadius, "m_EdgeRadius", 0x800000);
    transfer.Transfer(m_ColliderPaths, "m_ColliderPaths", 0x800000);
    transfer.Transfer(m_CompositePaths, "m_CompositePaths", 0x800000);
    transfer.Transfer(m_VertexDistance, "m_VertexDistance", 0x800000);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(CompositeCollider2D)

void CompositeCollider2D::SendToHierarchy(const MessageDescriptor& message)
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return;
    // Receivers may call back into SetColliderShapes, SetColliderPaths or RemoveCollider. With the
    // batch flag set, those calls only mark the outlines stale, so there is no rebuild per member.
    // The old value is put back so that a batch begun by a caller outlasts the message.
    const bool wasInBatch = m_InBatch;
    m_InBatch = true;
    MessageData data;
    data.SetObject(&s_TypeRecord, this);
    transform->SendMessageToHierarchy(message, data);
    m_InBatch = wasInBatch;
}

// Walks the transforms depth first and adds an entry for each usable collider. Returning early
// cuts off the whole subtree: an inactive object hides its descendants, and an object with a
// composite of its own keeps its descendants for that one.
void CompositeCollider2D::GatherColliders(Transform& transform)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    CompositeCollider2D* other = gameObject->QueryComponent<CompositeCollider2D>();
    if (other != nullptr && other != this)
        return;
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        if (component == nullptr || !component->IsDerivedFrom(&Collider2D::s_TypeRecord) ||
            component->IsDerivedFrom(&CompositeCollider2D::s_TypeRecord))
            continue;
        Collider2D* collider = static_cast<Collider2D*>(component);
        if (collider->GetEnabled() && collider->GetCompositeCapability() != 0 && collider->GetUsedByComposite())
        {
            // The entry holds only the ID for now; its paths arrive later through
            // SetColliderShapes or SetColliderPaths, which find it by that ID.
            SubCollider entry;
            entry.m_Collider = collider->GetInstanceID();
            m_ColliderPaths.push_back(std::move(entry));
        }
    }
    for (size_t c = 0; c < transform.GetChildrenCount(); ++c)
        GatherColliders(transform.GetChild(c));
}

// On component creation the members are gathered before the message goes out, so ListsCollider
// already answers true for them when the receivers run. A plain default awake sends the message
// without gathering.
void CompositeCollider2D::Awake(int32_t mode)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive())
    {
        if ((mode & kAwakeComponentCreation) != 0)
        {
            if (Transform* transform = gameObject->GetTransformPtr())
                GatherColliders(*transform);
            SendToHierarchy(kOnCompositeColliderAdded);
        }
        else if (mode == kAwakeDefault)
            SendToHierarchy(kOnCompositeColliderAdded);
    }
    // Set before the base Awake, so that a shape build started from there unites the members again
    // instead of using the stored outlines.
    if (mode == kAwakeDefault || (mode & 0x10) != 0)
        m_PathsDirty = true;
    Collider2D::Awake(mode);
}

// The message goes out while the entries still exist, so a receiver calling RemoveCollider finds
// its own; the list is emptied only afterwards.
void CompositeCollider2D::Deactivate(int32_t mode)
{
    if (mode != 2)
        SendToHierarchy(kOnCompositeColliderRemoved);
    m_ColliderPaths.clear();
    Collider2D::Deactivate(mode);
}

void CompositeCollider2D::RecreateShapes(const Rigidbody2D* excluded)
{
    if (m_GenerationType == kGenerationManual)
        return;
    Collider2D::RecreateShapes(excluded);
}

void CompositeCollider2D::GenerateGeometry()
{
    if (m_GenerationType == kGenerationManual)
        m_PathsDirty = true;
    // The base version is called by name because this class's override would return at once in
    // Manual generation. In Synchronous generation the flag is left as it is, so clean outlines
    // are reused.
    Collider2D::RecreateShapes(nullptr);
}

void CompositeCollider2D::SetOffset(const Vector2f& offset)
{
    const float dx = offset.x - m_Offset.x;
    const float dy = offset.y - m_Offset.y;
    // The limit is squared: moves of up to 0.00001 are ignored. A move of 0.000005 gives 2.5e-11
    // and changes nothing.
    if (dx * dx + dy * dy <= 1e-10f)
        return;
    // The offset is baked into the stored outlines, so they have to be made again. In Manual
    // generation the call below does nothing, and the new offset shows after GenerateGeometry.
    m_PathsDirty = true;
    m_Offset = offset;
    RecreateShapes(nullptr);
}

void CompositeCollider2D::SetGeometryType(int32_t value)
{
    if (value == m_GeometryType)
        return;
    m_GeometryType = value;
    m_PathsDirty = true;
    RecreateShapes(nullptr);
}

// The outlines need not be marked stale: they are stored before any thinning, and the distance is
// applied only when shapes are made from them.
void CompositeCollider2D::SetVertexDistance(float value)
{
    if (std::fabs(value - m_VertexDistance) <= 0.000001f)
        return;
    m_VertexDistance = value;
    RecreateShapes(nullptr);
}

void CompositeCollider2D::SetEdgeRadius(float value)
{
    if (std::fabs(value - m_EdgeRadius) <= 0.000001f)
        return;
    // Clamped after the comparison, so a request for -3 is stored as 0.
    m_EdgeRadius = ClampCompositeValue(value, 0.0f, 1000000.0f);
    m_PathsDirty = true;
    RecreateShapes(nullptr);
}

size_t CompositeCollider2D::FindSubCollider(const Collider2D* collider) const
{
    const int32_t id = collider != nullptr ? collider->GetInstanceID() : 0;
    for (size_t i = 0; i < m_ColliderPaths.size(); ++i)
        if (m_ColliderPaths[i].m_Collider == id)
            return i;
    return m_ColliderPaths.size();
}

// Returns an entry without paths, either new or emptied, for the caller to fill. The reference
// points into m_ColliderPaths and holds only until an entry is added or erased.
CompositeCollider2D::SubCollider& CompositeCollider2D::FindOrAddEntry(const Collider2D* collider)
{
    const size_t index = FindSubCollider(collider);
    if (index == m_ColliderPaths.size())
    {
        SubCollider entry;
        entry.m_Collider = collider != nullptr ? collider->GetInstanceID() : 0;
        m_ColliderPaths.push_back(std::move(entry));
        return m_ColliderPaths.back();
    }
    m_ColliderPaths[index].m_ColliderPaths.clear();
    return m_ColliderPaths[index];
}

// The common end of the member changes. The flag is set even in a batch or in Manual generation,
// so the next shape build sees the change.
void CompositeCollider2D::MembersChanged()
{
    m_PathsDirty = true;
    if (!m_InBatch)
        RecreateShapes(nullptr);
}

void CompositeCollider2D::SetColliderShapes(const Collider2D* collider, const dynamic_array<b2Shape*>& shapes)
{
    SubCollider& entry = FindOrAddEntry(collider);
    ColliderIntPaths polygons;
    polygons.reserve(shapes.size());
    for (const b2Shape* shape : shapes)
    {
        // Only polygons have an area to unite; other shapes and null entries are skipped, which
        // can leave the member listed with no paths.
        if (shape == nullptr || shape->GetType() != b2ShapeType_Polygon)
            continue;
        const b2PolygonShape& polygon = *static_cast<const b2PolygonShape*>(shape);
        ColliderIntPath path(size_t(polygon.m_pointCount));
        // The cast truncates toward zero: 0.25 becomes 2,500,000.
        for (int32_t i = 0; i < polygon.m_pointCount; ++i)
            path[size_t(i)] = ColliderIntPoint{int64_t(polygon.m_points[i].x * kColliderIntScale), int64_t(polygon.m_points[i].y * kColliderIntScale)};
        polygons.push_back(std::move(path));
    }
    const ColliderIntPaths* lists[] = {&polygons};
    // NonZero keeps the overlap of pieces wound the same way filled, where EvenOdd would turn it
    // into a hole.
    UniteIntPaths(lists, 1, entry.m_ColliderPaths, false);
    MembersChanged();
}

void CompositeCollider2D::SetColliderPaths(const Collider2D* collider, const ColliderIntPaths& paths)
{
    SubCollider& entry = FindOrAddEntry(collider);
    // A single path is taken as it is, without a union. With no paths the entry stays listed but
    // empty.
    if (paths.size() == 1)
        entry.m_ColliderPaths = paths;
    else if (paths.size() > 1)
    {
        const ColliderIntPaths* lists[] = {&paths};
        // EvenOdd makes a path inside another a hole: a small square within a large one is cut
        // out. Clipper winds holes opposite to outer paths, so the later NonZero union in
        // GenerateShapes keeps them, unless another member covers them.
        UniteIntPaths(lists, 1, entry.m_ColliderPaths, true);
    }
    MembersChanged();
}

void CompositeCollider2D::RemoveCollider(const Collider2D* collider)
{
    const size_t index = FindSubCollider(collider);
    // A collider that is not listed changes nothing and so causes no rebuild.
    if (index == m_ColliderPaths.size())
        return;
    m_ColliderPaths.erase(m_ColliderPaths.begin() + std::ptrdiff_t(index));
    MembersChanged();
}

bool CompositeCollider2D::GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    const float distance = std::max(m_VertexDistance, kCompositeMinimumVertexDistance);
    if (m_PathsDirty)
    {
        // Emptied first, so that no old outline survives when there are no members or the union
        // comes out empty.
        m_CompositePaths.SetPathCount(0);
        if (!m_ColliderPaths.empty())
        {
            // The union reads the entries through pointers, so no member's paths are copied.
            std::vector<const ColliderIntPaths*> lists;
            lists.reserve(m_ColliderPaths.size());
            for (const SubCollider& entry : m_ColliderPaths)
                lists.push_back(&entry.m_ColliderPaths);
            ColliderIntPaths united;
            UniteIntPaths(lists.data(), lists.size(), united, false);
            // Cleared before the empty test, so that an empty union is not computed again on the
            // next call.
            m_PathsDirty = false;
            if (united.empty())
                return false;
            // Transforms the offset once; the sum is then added to each point. With an identity
            // matrix and an offset of (1, 2), the integer point (5,000,000, 0) is stored as (1.5,
            // 2).
            const float ox = relative.Get(0, 0) * m_Offset.x + relative.Get(0, 1) * m_Offset.y + relative.Get(0, 3);
            const float oy = relative.Get(1, 0) * m_Offset.x + relative.Get(1, 1) * m_Offset.y + relative.Get(1, 3);
            m_CompositePaths.SetPathCount(int64_t(united.size()));
            for (size_t p = 0; p < united.size(); ++p)
            {
                dynamic_array<Vector2f>& path = m_CompositePaths.m_Paths[p];
                path.resize_uninitialized(united[p].size());
                for (size_t i = 0; i < united[p].size(); ++i)
                    path[i] = Vector2f(float(united[p][i].X) * kCompositeFromIntScale + ox, float(united[p][i].Y) * kCompositeFromIntScale + oy);
            }
        }
    }
    // The array may already hold shapes, so success is judged by growth, not by size.
    const size_t before = shapes.size();
    if (m_GeometryType == kGeometryOutlines)
        BuildOutlines(shapes);
    else if (m_GeometryType == kGeometryPolygons)
    {
        int32_t discardedErrorState = 0;
        // Identity and a zero offset, because the stored outlines already include both. The error
        // state goes to a local variable, so discarded pieces do not mark this collider as failed.
        GeneratePolygonShapes(shapes, m_CompositePaths, Matrix4x4f::identity, Vector2f(0.0f, 0.0f), &discardedErrorState, distance);
    }
    else
        return false;
    return shapes.size() > before;
}

// Makes one closed chain per outline, after dropping points that lie too close together. Outlines
// left with fewer than 3 points give no shape.
bool CompositeCollider2D::BuildOutlines(dynamic_array<b2Shape*>& shapes) const
{
    // At the default distance of 0.0005 the square is 2.5e-7, so the floor of 2.5e-5 decides; the
    // setting takes effect only above 0.005.
    const float limit = std::max(m_VertexDistance * m_VertexDistance, kCompositeMinimumOutlineDistanceSquared);
    dynamic_array<b2Vec2> kept(kMemTempAlloc);
    bool made = false;
    for (const Polygon2D::Path& path : m_CompositePaths.m_Paths)
    {
        if (path.size() < 3)
            continue;
        kept.clear();
        kept.reserve(path.size());
        for (const Vector2f& point : path)
        {
            if (!kept.empty())
            {
                // Measured from the last kept point, so small steps add up. With x at 0, 0.004 and
                // 0.008 and the floor in force, the second is dropped (1.6e-5) and the third kept
                // (6.4e-5).
                const float dx = point.x - kept.back().x;
                const float dy = point.y - kept.back().y;
                if (dx * dx + dy * dy <= limit)
                    continue;
            }
            kept.push_back(b2Vec2(point.x, point.y));
        }
        if (kept.size() < 3)
            continue;
        // The chain closes from its last point to its first, a pair the loop above never compared.
        // Trailing points too near the start are removed so that the closing edge is not too
        // short.
        while (kept.size() > 2)
        {
            const float dx = kept.back().x - kept[0].x;
            const float dy = kept.back().y - kept[0].y;
            if (dx * dx + dy * dy > limit)
                break;
            kept.pop_back();
        }
        // The trimming can stop at 2 points, which enclose nothing.
        if (kept.size() <= 2)
            continue;
        b2ChainShape* chain = static_cast<b2ChainShape*>(NewChainShape());
        // Chains already appended stay in the array, and the result reports whether there were
        // any.
        if (chain == nullptr)
            return made;
        chain->m_radius = m_EdgeRadius + GetPolygonRadius();
        chain->CreateClosedChain(kept.data(), int32_t(kept.size()));
        shapes.push_back(chain);
        made = true;
    }
    return made;
}

void RegisterCompositeCollider2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CompositeCollider2D::s_TypeRecord, &Collider2D::s_TypeRecord,
        "CompositeCollider2D", "", 66, int32_t(sizeof(CompositeCollider2D)), false, true);
    s_Info.factory = ProduceObjectOfClass<CompositeCollider2D>;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}
