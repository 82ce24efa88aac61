/*
 * Gives a terrain its static collision shape, a mesh built from the heightmap's height field, and
 * adds static actors carrying the colliders found in its tree prefabs. Create is the centre: it
 * clears what was there through Cleanup, checks that the data, the GameObject and the height field
 * allow a shape, then builds the shape, places it, links the collider to the heightmap and, in a
 * playing world, adds the trees. The trees come last because they copy their material and filter
 * settings from the terrain's own shape. Later height edits either move vertices of the existing
 * mesh in place or fall back to a full rebuild. Tree actors are grouped by a square grid, and the
 * list of them is shared by building, moving and release.
 */
#include "Modules/cloth-vehicles/TerrainCollider.h"

#include "Modules/physics/PhysicsManager.h"
#include "Runtime/services/loop/PhysicsHeightField.h"
#include "Modules/terrain/TerrainData.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <vector>

TypeRecord TerrainCollider::s_TypeRecord;

namespace
{
// A named array, because a string literal cannot be a template argument.
inline constexpr char kTerrainDataReferenceType[] = "PPtr<TerrainData>";
using TerrainDataReference = ReferenceByID<kTerrainDataReferenceType>;

// The terrain data is about to go: the shape over its height field goes first. Other
// changes reach the collider through the heightmap, not this message.
void OnTerrainChangedHandler(Object* receiver, int32_t, MessageData& data)
{
    if (data.GetInt() == kTerrainBeingDestroyed)
        static_cast<TerrainCollider*>(receiver)->Cleanup();
}
} // namespace

TerrainCollider::TerrainCollider(MemoryLabel label, CreationMode mode) : Collider(label, mode), m_TreeCellActors(label)
{
    // The heightmap's list links nodes, so the node has to carry the way back to its collider.
    m_HeightmapListNode.owner = this;
}

// The tree actors were added with this object as their owner, so they leave the world before it
// goes. After a Cleanup the actor list is already empty and nothing is removed twice.
TerrainCollider::~TerrainCollider()
{
    ReleaseTreeActors();
    m_HeightmapListNode.Unlink();
}

// Create runs this first, so it has to work on a collider that has no shape, no tree actors and no
// list link yet.
void TerrainCollider::Cleanup()
{
    DestroyShape();
    ReleaseTreeActors();
    m_HeightmapListNode.Unlink();
}

void TerrainCollider::ReleaseTreeActors()
{
    // The list has one entry per grid cell, and cells without trees hold kInvalidId. It may also
    // be half filled, as CreateTreeColliders calls this when it gives up midway. Without a manager
    // the ids are just dropped.
    if (physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr())
        for (physics::ActorId actor : m_TreeCellActors)
            if (actor != physics::kInvalidId)
                manager->GetWorld().RemoveActor(actor);
    m_TreeCellActors.clear();
    // Clearing alone would keep the capacity; this asks for the memory back as well.
    m_TreeCellActors.shrink_to_fit();
}

template<class TransferFunction>
void TerrainCollider::Transfer(TransferFunction& transfer)
{
    // The collider base's fields: the physic material, no trigger flag for terrains.
    physics::Collider::Transfer(transfer);
    transfer.Align();
    // The member holds a bare instance ID, so it travels through a temporary reference and is
    // stored back only when the transfer reads.
    TerrainDataReference data;
    data.instanceID = m_TerrainData;
    transfer.Transfer(data, "m_TerrainData");
    transfer.Transfer(m_EnableTreeColliders, "m_EnableTreeColliders");
    if constexpr (TransferFunction::IsReading())
        m_TerrainData = data.instanceID;
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(TerrainCollider)

void TerrainCollider::Awake(int32_t mode)
{
    // Taken before the base call, which may change it: false here and true afterwards is a first
    // join, true both times is the repeated wake that needs Create.
    const bool joined = IsAddedToManager();
    physics::Collider::Awake(mode);
    // Joining the world builds the shape; a collider woken again once it has joined
    // builds it again from its data (the data a bundle patch put in its place).
    if (joined && IsAddedToManager())
        Create();
}

// Nothing is stored in either case: true only logs the message and false does nothing.
void TerrainCollider::SetIsTrigger(bool trigger)
{
    if (trigger)
        LogMessage("TerrainColliders can no longer act as triggers since Quarn 5.0", 0, "", __LINE__, 0x200, GetInstanceID());
}

// The ID is looked up on every call and no pointer is kept, so callers have to handle null: for ID
// 0, for an ID that finds no object and for an object of another type.
TerrainData* TerrainCollider::GetTerrainData() const
{
    Object* object = m_TerrainData != 0 ? InstanceIDToObject(m_TerrainData) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&TerrainData::s_TypeRecord) ? static_cast<TerrainData*>(object) : nullptr;
}

void TerrainCollider::SetTerrainData(int32_t instanceID)
{
    // Setting the same ID again is not a way to force a rebuild.
    if (instanceID == m_TerrainData)
        return;
    m_TerrainData = instanceID;
    // Cleanup inside Create also takes the node out of the former terrain's list, even when the
    // new ID leads to no terrain data.
    Create();
}

// The old shape, trees and list link are gone before the first check, so each early return leaves
// the collider without collision rather than with stale geometry.
void TerrainCollider::Create()
{
    Cleanup();
    TerrainData* data = GetTerrainData();
    if (data == nullptr || m_GameObject == nullptr || !m_GameObject->IsActive() || !GetEnabled())
        return;
    if (data->GetHeightmap().GetHeightField() == nullptr)
        return;
    CreateShape();
    if (m_Shape == physics::kInvalidId)
        return;
    UpdateStaticActorPose();
    // Reached only with a shape in place, so a collider whose build failed does not join the
    // heightmap's list.
    data->GetHeightmap().AddCollider(m_HeightmapListNode);
    if (m_EnableTreeColliders && IsWorldPlaying())
        CreateTreeColliders();
}

// Maps a world point to a fraction of the terrain's width and length. Only the position of the
// transform counts: with the origin at x 100 and a size of 500, a point at x 350 gives 0.5. The
// result is not clamped, so points beside the terrain fall below 0 or above 1, and an axis of size
// 0 gives 0. On false the coordinate is left as it was.
bool TerrainCollider::TexCoordOfSurfacePoint(const Vector3f& point, Vector2f& coordinate) const
{
    const TerrainData* data = GetTerrainData();
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    if (data == nullptr || transform == nullptr)
        return false;
    const Vector3f size = data->GetHeightmap().GetSize();
    const Vector3f origin = transform->GetPosition();
    coordinate = Vector2f(size.x != 0.0f ? (point.x - origin.x) / size.x : 0.0f, size.z != 0.0f ? (point.z - origin.z) / size.z : 0.0f);
    return true;
}

void TerrainCollider::UpdateStaticActorPose()
{
    physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr();
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    if (manager == nullptr || transform == nullptr)
        return;
    // The GameObject's rotation is left out, so a turned terrain object still collides unturned.
    const physics::Pose pose{transform->GetPosition(), Quaternionf::identity};
    physics::World& world = manager->GetWorld();
    if (m_OwnActor != physics::kInvalidId)
        world.SetActorPose(m_OwnActor, pose);
    // Tree shapes are placed relative to the terrain's origin, so their actors take the same pose
    // as the terrain and moving it needs no shape to be rebuilt.
    for (physics::ActorId actor : m_TreeCellActors)
        if (actor != physics::kInvalidId)
            world.SetActorPose(actor, pose);
}

// The side of the square grid that trees are grouped in, aiming at about 64 trees per cell
// (0.015625 is 1/64). 64 trees give a root of 1 and one cell; 65 give about 1.008, so a side of 2
// and four cells; 1000 give about 3.95, so a side of 4. No trees give 0.
int32_t TreeColliderGridSize(size_t treeCount)
{
    // The root rounded up. (Adding 0.99999994 in floats would round 1 + 0.99999994 to 2
    // and give 64 trees four cells.)
    const float root = std::sqrt(float(treeCount) * 0.015625f);
    const int32_t side = int32_t(root);
    return float(side) < root ? side + 1 : side;
}

// Takes a position in fractions of the terrain, x running along a row and z choosing the row. With
// a side of 4, x 0.6 and z 0.3 give 2 + 1 * 4 = 6. The cell only picks the actor that carries a
// tree, not where its shapes sit. The side has to be at least 1, or the clamp's upper bound would
// be -1; a single tree already gives 1.
int32_t TreeColliderCell(const Vector3f& position, int32_t gridSize)
{
    const float n = float(gridSize);
    // Summed in 64 bits so that a large row times the side does not overflow before the clamp. At
    // x 1 and z 1 with a side of 4 the sum is 20, which becomes the last cell, 15.
    const int64_t cell = int64_t(int32_t(position.x * n)) + int64_t(int32_t(position.z * n)) * gridSize;
    return int32_t(std::clamp<int64_t>(cell, 0, int64_t(gridSize) * gridSize - 1));
}

namespace
{
// One usable collider of a tree prototype's prefab: its kind, the collider, its shape's
// pose relative to the prefab root (without the root's scale) and its layer.
struct TreeColliderTemplate
{
    // Borrowed from the prefab and read again for every tree, so a template must not outlive the
    // build that collected it.
    const physics::Collider* collider = nullptr;
    physics::Pose relative;
    Vector3f lossyScale = Vector3f::one;
    int32_t layer = 0;
};

// Active in its own flag and every ancestor's; a prefab being an asset does not count.
bool IsActiveIgnoringPersistence(const GameObject& gameObject)
{
    if (!gameObject.IsSelfActive())
        return false;
    const Transform* transform = gameObject.GetTransformPtr();
    // A parent that has no GameObject is passed over and does not count as inactive.
    for (const Transform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr; parent = parent->GetParent())
        if (const GameObject* owner = parent->GetGameObjectPtr(); owner != nullptr && !owner->IsSelfActive())
            return false;
    return true;
}

// Visits a parent before its children. The visitor is handed down as the same object, so what it
// captures is shared by the whole walk.
template<class Visit>
void ForEachTransform(const Transform& transform, Visit&& visit)
{
    visit(transform);
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        ForEachTransform(transform.GetChild(i), visit);
}

// Whatever is neither a box nor a sphere is cast to a capsule, so the caller has to rule out other
// types first, as CollectTemplates does.
Vector3f ColliderCenter(const physics::Collider& collider)
{
    const TypeRecord* type = collider.GetType();
    if (type == &physics::BoxCollider::s_TypeRecord)
        return static_cast<const physics::BoxCollider&>(collider).GetCenter();
    if (type == &physics::SphereCollider::s_TypeRecord)
        return static_cast<const physics::SphereCollider&>(collider).GetCenter();
    return static_cast<const physics::CapsuleCollider&>(collider).GetCenter();
}

// Appends one template for each enabled box, sphere or capsule collider on an active object of the
// prefab. The context is the instance ID that the log message for an unsupported collider refers
// to.
void CollectTemplates(const GameObject& prefab, dynamic_array<TreeColliderTemplate>& templates, int32_t context)
{
    const Transform* root = prefab.GetTransformPtr();
    if (root == nullptr)
        return;
    const Quaternionf rootRotation = NormalizeSafe(root->GetRotation());
    const Vector3f rootPosition = root->GetPosition();
    ForEachTransform(*root, [&](const Transform& transform) {
        const GameObject* owner = transform.GetGameObjectPtr();
        if (owner == nullptr)
            return;
        for (int32_t i = 0; i < owner->GetComponentCount(); ++i)
        {
            const Component* component = owner->GetComponentAtIndex(i);
            if (component == nullptr || !component->GetType()->IsDerivedFrom(&physics::Collider::s_TypeRecord))
                continue;
            const physics::Collider& collider = static_cast<const physics::Collider&>(*component);
            if (!const_cast<physics::Collider&>(collider).GetEnabled() || !IsActiveIgnoringPersistence(*owner))
                continue;
            const TypeRecord* type = collider.GetType();
            // Exact types are compared, so a class derived from one of the three is refused too. A
            // refused collider is skipped and the prefab's others still count.
            if (type != &physics::BoxCollider::s_TypeRecord && type != &physics::CapsuleCollider::s_TypeRecord &&
                type != &physics::SphereCollider::s_TypeRecord)
            {
                LogMessage(FormatString("TerrainCollider: %s is not supported on terrain at the moment.", type->className).c_str(), 0, "", __LINE__, 0x200,
                    context);
                continue;
            }
            TreeColliderTemplate entry;
            entry.collider = &collider;
            // The collider's centre is folded into the position here, so placing a tree later
            // needs no separate centre.
            const Vector3f world = transform.TransformPoint(ColliderCenter(collider));
            const Quaternionf inverse = Inverse(rootRotation);
            // Only the root's position and rotation are undone. Scale stays in the offset: a
            // centre at x 1 under a root scaled by 2 ends up at 2.
            entry.relative.position = RotateVectorByQuat(inverse, world - rootPosition);
            entry.relative.rotation = NormalizeSafe(inverse * transform.GetRotation());
            entry.lossyScale = transform.GetLossyScale();
            entry.layer = int32_t(owner->GetLayer());
            templates.push_back(entry);
        }
    });
}

float MaxAbs(const Vector3f& v)
{
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

// The template's geometry for a tree of the given scale, in the shape's own frame.
void TreeShapeGeometry(const TreeColliderTemplate& entry, const Vector3f& treeScale, physics::ShapeDesc& desc)
{
    const Vector3f lossy = entry.lossyScale;
    // Multiplied axis by axis, the prefab's scale by the tree's. Either may be negative for a
    // mirrored object, which is why the sizes below use absolute values.
    const Vector3f scale(lossy.x * treeScale.x, lossy.y * treeScale.y, lossy.z * treeScale.z);
    const TypeRecord* type = entry.collider->GetType();
    if (type == &physics::BoxCollider::s_TypeRecord)
    {
        const Vector3f size = static_cast<const physics::BoxCollider*>(entry.collider)->GetSize();
        desc.kind = physics::ShapeKind::kBox;
        desc.halfExtents = Vector3f(std::fabs(size.x * scale.x), std::fabs(size.y * scale.y), std::fabs(size.z * scale.z)) * 0.5f;
    }
    else if (type == &physics::SphereCollider::s_TypeRecord)
    {
        desc.kind = physics::ShapeKind::kSphere;
        // A sphere cannot be stretched, so the largest axis decides. The small floor keeps a zero
        // radius or zero scale from giving an empty shape.
        desc.radius = std::max(static_cast<const physics::SphereCollider*>(entry.collider)->GetRadius() * MaxAbs(scale), 0.00001f);
    }
    else
    {
        const physics::CapsuleCollider& capsule = *static_cast<const physics::CapsuleCollider*>(entry.collider);
        const int32_t axis = std::clamp(capsule.GetDirection(), 0, 2);
        // The two axes across the capsule are found by wrapping around: for axis 1 they are 2 and
        // 0. The larger one scales the radius.
        const float across = std::max(std::fabs(scale[(axis + 1) % 3]), std::fabs(scale[(axis + 2) % 3]));
        const float radius = std::max(capsule.GetRadius() * across, 0.00001f);
        // The collider's height includes both round ends, while the shape wants the straight part.
        // Along y, with radius 0.5, height 4, a width scale of 2 and a height scale of 1.5, the
        // radius is 1, the full height 6, the straight part 4 and halfHeight 2. A capsule shorter
        // than its diameter keeps a sliver of 0.00001 and is practically a sphere.
        const float cylinder = std::max(std::max(std::fabs(capsule.GetHeight() * scale[axis]), 0.00001f) - 2.0f * radius, 0.00001f);
        desc.kind = physics::ShapeKind::kCapsule;
        desc.radius = radius;
        desc.halfHeight = 0.5f * cylinder;
        desc.axis = axis;
    }
}

constexpr size_t kMaxShapes = 262143;
} // namespace

// All or nothing: when an actor or a shape cannot be made, the tree actors built so far are
// released and the terrain's own shape stays. That shape has to exist beforehand, as its settings
// are copied to the trees.
void TerrainCollider::CreateTreeColliders()
{
    TerrainData* data = GetTerrainData();
    physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr();
    const physics::Shape* own = manager != nullptr ? manager->GetWorld().GetShape(m_Shape) : nullptr;
    if (data == nullptr || own == nullptr)
        return;
    // Copied: adding shapes moves the world's shape table.
    const physics::Material material = own->desc.material;
    const uint32_t queryFilterWord2 = own->desc.queryFilterWord2;
    const float contactOffset = own->desc.contactOffset;
    physics::World& world = manager->GetWorld();
    TreeInstanceStore& trees = data->GetTreeInstanceStore();
    const Vector3f size = data->GetHeightmap().GetSize();
    // Scratch for this build only: each prototype's templates live in temporary memory.
    dynamic_array<dynamic_array<TreeColliderTemplate>> templates(kMemTempAlloc);
    // One slot per prototype, including those without a usable prefab, so that a tree's index
    // selects its templates directly.
    templates.resize_initialized(trees.m_TreePrototypes.size(), dynamic_array<TreeColliderTemplate>(kMemTempAlloc), true);
    bool any = false;
    for (size_t p = 0; p < trees.m_TreePrototypes.size(); ++p)
    {
        Object* prefab = trees.m_TreePrototypes[p].prefab.instanceID != 0 ? InstanceIDToObject(trees.m_TreePrototypes[p].prefab.instanceID) : nullptr;
        if (prefab == nullptr || !prefab->IsDerivedFrom(&GameObject::s_TypeRecord))
            continue;
        CollectTemplates(*static_cast<GameObject*>(prefab), templates[p], prefab->GetInstanceID());
        any = any || !templates[p].empty();
    }
    if (!any)
        return;
    const int32_t n = TreeColliderGridSize(trees.m_TreeInstances.size());
    m_TreeCellActors.clear();
    // Every cell starts as invalid and gets its actor with the first tree that falls in it.
    m_TreeCellActors.resize_initialized(size_t(n) * size_t(n), physics::kInvalidId, true);
    const Transform* transform = m_GameObject->GetTransformPtr();
    const physics::Pose pose{transform != nullptr ? transform->GetPosition() : Vector3f::zero, Quaternionf::identity};
    // Starts from the whole world's count, not just this terrain's, and is kept up by hand as
    // shapes are added below.
    size_t shapes = world.GetShapeCount();
    for (const TreeInstance& tree : trees.m_TreeInstances)
    {
        // A tree with no templates adds no shape, so it makes no cell actor either: a
        // shapeless actor is out of every query's and contact's reach.
        if (tree.index < 0 || size_t(tree.index) >= templates.size() || templates[size_t(tree.index)].empty())
            continue;
        const int32_t cell = TreeColliderCell(tree.position, n);
        // A reference into the list, so that the new actor is stored in its cell. Releasing the
        // tree actors empties the list, so the reference must not be used after that.
        physics::ActorId& actor = m_TreeCellActors[size_t(cell)];
        if (actor == physics::kInvalidId)
        {
            actor = world.AddActor(physics::ActorKind::kStatic, pose, this);
            if (actor == physics::kInvalidId)
            {
                LogMessage("Could not create tree colliders. Maybe there are more trees than PhysX can handle?", 0, "", __LINE__, 0x1, GetInstanceID());
                ReleaseTreeActors();
                return;
            }
        }
        // Tree positions are fractions of the terrain's size: 0.5 on a 500 wide terrain is 250.
        const Vector3f base(tree.position.x * size.x, tree.position.y * size.y, tree.position.z * size.z);
        // One width serves both x and z, so a tree stays as deep as it is wide.
        const Vector3f scale(tree.widthScale, tree.heightScale, tree.widthScale);
        for (const TreeColliderTemplate& entry : templates[size_t(tree.index)])
        {
            if (shapes >= kMaxShapes)
            {
                LogMessage("Could not create Tree Colliders. You cannot have more than 262143 Colliders enabled in total, including Tree Colliders. Try "
                           "to disable some Colliders or merge adjacent Colliders together.",
                    0, "", __LINE__, 0x1);
                ReleaseTreeActors();
                return;
            }
            physics::ShapeDesc desc;
            TreeShapeGeometry(entry, scale, desc);
            desc.local.rotation = entry.relative.rotation;
            // The offset from the prefab's root grows with the tree: with the base at x 250, a
            // width scale of 2 and an offset of 1.5, the shape sits at 253. No rotation of the
            // single tree enters; the shape is turned only as it is in the prefab.
            desc.local.position = Vector3f(base.x + scale.x * entry.relative.position.x, base.y + scale.y * entry.relative.position.y,
                base.z + scale.z * entry.relative.position.z);
            // Queries and contacts on trees report the terrain collider, on the tree's layer.
            desc.layer = entry.layer & 31;
            desc.trigger = false;
            desc.material = material;
            desc.owner = this;
            // Taken from the terrain's shape, so queries filter trees by the same word as the
            // ground.
            desc.queryFilterWord2 = queryFilterWord2;
            desc.contactOffset = contactOffset;
            if (world.AddShape(actor, desc) == physics::kInvalidId)
            {
                LogMessage("Could not create Tree Colliders. Maybe there are more Trees than PhysX can handle?", 0, "", __LINE__, 0x1);
                ReleaseTreeActors();
                return;
            }
            ++shapes;
        }
    }
}

bool TerrainCollider::BuildShape(const Vector3f&, physics::ShapeDesc& desc) const
{
    // The GameObject's scale does not enter: the heightmap's scale is the terrain's size.
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
        return false;
    Heightmap& heightmap = data->GetHeightmap();
    const physics::HeightFieldGeometry geometry = physics::MakeHeightFieldGeometry(heightmap.GetHeightField(), heightmap.GetScale());
    // Built as a writable mesh (BuildHeightFieldMesh makes one), so that a region's
    // heights can later be moved in place.
    m_HeightFieldMesh = std::const_pointer_cast<physics::TriangleMesh>(physics::BuildHeightFieldMesh(geometry));
    // The member and the description share one mesh. RefreshHeightFieldRegion compares the two
    // pointers before it writes to the vertices.
    desc.mesh = m_HeightFieldMesh;
    if (desc.mesh == nullptr)
        return false;
    desc.kind = physics::ShapeKind::kHeightField;
    // The field and its height scale stay in the description, where a later region update reads
    // them to turn samples into heights.
    desc.heightField = geometry.heightField;
    desc.heightScale = geometry.heightScale;
    desc.rowScale = geometry.rowScale;
    desc.columnScale = geometry.columnScale;
    return true;
}

// Does not create a shape where there is none; that is left to Create.
void TerrainCollider::RefreshHeightFieldGeometry()
{
    if (m_Shape != physics::kInvalidId)
        Collider::RebuildShape();
}

// Updates the heights of a changed rectangle without building a new mesh. The base and size are in
// heightmap samples and may reach over the edges.
void TerrainCollider::RefreshHeightFieldRegion(int32_t xBase, int32_t yBase, int32_t width, int32_t height)
{
    physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr();
    const physics::Shape* shape = manager != nullptr ? manager->GetWorld().GetShape(m_Shape) : nullptr;
    if (shape == nullptr)
        return;
    const PxHeightField* field = shape->desc.heightField;
    physics::TriangleMesh* mesh = m_HeightFieldMesh.get();
    // Writing in place needs the mesh that the shape really uses, with exactly one vertex per
    // sample. If the field was resized or the shape holds another mesh, the indices below would
    // not fit, so everything is rebuilt.
    if (field == nullptr || mesh == nullptr || shape->desc.mesh.get() != mesh ||
        mesh->vertices.size() != size_t(field->getNbRows()) * field->getNbColumns())
    {
        RefreshHeightFieldGeometry();
        return;
    }
    // Rows run along the heightmap's x, columns along its y.
    const int32_t rows = int32_t(field->getNbRows()), columns = int32_t(field->getNbColumns());
    // The end is exclusive and is summed in 64 bits so that a large width cannot overflow. A base
    // of -2 with a width of 5 leaves rows 0 to 2.
    const int32_t r0 = std::clamp(xBase, 0, rows), r1 = int32_t(std::clamp<int64_t>(int64_t(xBase) + width, 0, rows));
    const int32_t c0 = std::clamp(yBase, 0, columns), c1 = int32_t(std::clamp<int64_t>(int64_t(yBase) + height, 0, columns));
    // Also covers a rectangle wholly outside the field and a negative width or height.
    if (r0 >= r1 || c0 >= c1)
        return;
    const float heightScale = shape->desc.heightScale;
    std::vector<Vector3f> moved;
    moved.reserve(size_t(r1 - r0) * size_t(c1 - c0));
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c)
        {
            // Vertices lie row by row: with 513 columns, row 2 and column 3 is vertex 1029.
            Vector3f& vertex = mesh->vertices[size_t(r) * size_t(columns) + size_t(c)];
            // Only the height changes; x and z follow from the row and column and stay as built.
            vertex.y = float(field->getSample(uint32_t(r), uint32_t(c)).height) * heightScale;
            moved.push_back(vertex);
        }
    // The mesh was changed behind the world's back, so the world is told of the moved points to
    // take them into the shape's bounds.
    manager->GetWorld().IncludeInShapeBounds(m_Shape, moved.data(), moved.size());
}

void RegisterTerrainColliderType()
{
    // A persistentTypeID other than -1 means the type is registered already, so a second call does
    // nothing.
    if (GetTypeRegistry() == nullptr || TerrainCollider::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TerrainCollider::s_TypeRecord, &physics::Collider::s_TypeRecord, "TerrainCollider",
        "", TerrainCollider::kClassID, int32_t(sizeof(TerrainCollider)), false, false);
    s_Info.factory = ProduceObjectOfClass<TerrainCollider>;
    s_Info.initializeClass = [] {
        // Data saved under the older field name still fills m_EnableTreeColliders.
        RegisterRenamedSerializedField("TerrainCollider", "m_CreateTreeColliders", "m_EnableTreeColliders");
        GetMessageHandler().RegisterMessageCallback(&TerrainCollider::s_TypeRecord, kOnTerrainChanged, OnTerrainChangedHandler, nullptr);
    };
    s_Info.module = "TerrainPhysics";
    // Comes last, once the factory, the class initializer and the module name are filled in.
    TypeRegistry::RegisterType(s_Info);
}
