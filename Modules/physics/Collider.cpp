/*
 * Keeps one shape in the physics world in step with each collider component. Adding a collider
 * picks an actor, the Rigidbody's if there is one and otherwise an actor of its own, and attaches
 * the geometry that the concrete kind describes in BuildShape. Setters store their value and then
 * rebuild, which rewrites the existing shape in place, creates one that could not be built before,
 * or drops one that no longer can be. Bounds, raycasts and closest points read the live shape and
 * fall back to simple answers without one. The rest looks up texture coordinates for a hit and
 * registers the types.
 */
#include "Modules/physics/Collider.h"

#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsCooking.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/VehiclesModuleInterface.h"
#include "Modules/physics/world/PhysicsGeometry.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringUtilities.h"

#include <algorithm>
#include <type_traits>
#include <cmath>

namespace physics
{
TypeRecord Collider::s_TypeRecord;
TypeRecord BoxCollider::s_TypeRecord;
TypeRecord SphereCollider::s_TypeRecord;
TypeRecord CapsuleCollider::s_TypeRecord;
TypeRecord MeshCollider::s_TypeRecord;

namespace
{
// The pose holds no scale: BuildShape works the scale into the geometry itself.
Pose TransformPose(const Transform& transform)
{
    return {transform.GetPosition(), NormalizeSafe(transform.GetRotation())};
}

float MaxAbs(float a, float b)
{
    return std::max(std::fabs(a), std::fabs(b));
}

// A named array is needed because a string literal can't be a template argument itself.
inline constexpr char kPhysicMaterialReferenceType[] = "PPtr<PhysicMaterial>";
using PhysicMaterialReference = ReferenceByID<kPhysicMaterialReferenceType>;

// Gives null for id 0, for an id that resolves to no object and for an object of an unrelated
// type; the type check is what makes the static_cast valid.
template<class T>
T* ObjectOfType(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->GetType()->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}
} // namespace

Collider::Collider(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}

Collider::~Collider()
{
    // Covers a collider destroyed while it still has a shape. After an earlier removal the ids are
    // already invalid, so no shape or actor is removed twice.
    DestroyShape();
}

template<class TransferFunction>
void Collider::Transfer(TransferFunction& transfer)
{
    // The GameObject, the physic material and the trigger flag of the kinds that take
    // them, then the enabled flag.
    Component::Transfer(transfer);
    // Kinds without a material or trigger skip the field altogether, so the stored layout depends
    // on the two Supports answers, and they must agree between writing and reading.
    if (SupportsMaterial())
    {
        PhysicMaterialReference material;
        material.instanceID = m_MaterialID;
        transfer.Transfer(material, "m_Material");
        // The id travels in a typed reference and is copied back only when reading; writing leaves
        // the member alone.
        if constexpr (TransferFunction::IsReading())
            m_MaterialID = material.instanceID;
    }
    if (SupportsTrigger())
        transfer.Transfer(m_IsTrigger, "m_IsTrigger");
    transfer.Transfer(m_Enabled, "m_Enabled", kHideInEditorMask | kEditorDisplaysCheckBoxMask);
    transfer.Align();
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(Collider)
// The colliders of other modules (terrains) store the base's fields through it.
QUARN_INSTANTIATE_TRANSFERS(Collider);

void Collider::AddToManager()
{
    CreateShape();
}

void Collider::RemoveFromManager()
{
    DestroyShape();
}

Vector3f Collider::GetLossyScale() const
{
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    // Without a GameObject or Transform the scale is one, so sizes are taken as they are.
    return transform != nullptr ? transform->GetLossyScale() : Vector3f::one;
}

Material Collider::GetWorldMaterial() const
{
    if (const PhysicMaterial* material = ObjectOfType<PhysicMaterial>(m_MaterialID))
        return material->ToMaterial();
    // No material, or an id that no longer leads to one, gives the default-constructed Material.
    return Material();
}

void Collider::RefreshWorldMaterial()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    const Shape* shape = manager != nullptr ? manager->GetWorld().GetShape(m_Shape) : nullptr;
    if (shape == nullptr)
        return;
    // Works on a copy of the current description and swaps only the material, so the geometry,
    // layer and flags stay and BuildShape need not run.
    ShapeDesc desc = shape->desc;
    desc.material = GetWorldMaterial();
    manager->GetWorld().SetShapeDesc(m_Shape, desc);
}

ActorId Collider::GetActor() const
{
    // The body comes first. Without one this is the collider's own actor, which is kInvalidId
    // until CreateShape has added it.
    if (m_Body != nullptr)
        return m_Body->GetActor();
    return m_OwnActor;
}

void Collider::CreateShape()
{
    if (m_Shape != kInvalidId || m_GameObject == nullptr)
        return;
    PhysicsManager& manager = GetPhysicsManager();
    // Registered before anything below can fail, so a collider that gets no shape is still known
    // to the manager.
    manager.AddCollider(this);
    World& world = manager.GetWorld();
    const Transform* transform = m_GameObject->GetTransformPtr();
    if (transform == nullptr)
        return;
    m_Body = m_GameObject->QueryComponent<Rigidbody>();
    // The body may not have its actor yet when the collider is added first, so it is asked to make
    // one before the id is read.
    if (m_Body != nullptr)
        m_Body->EnsureActor();
    ActorId actor = m_Body != nullptr ? m_Body->GetActor() : kInvalidId;
    if (actor == kInvalidId)
    {
        // A body that has no actor is treated as absent, so that GetActor and the later steps
        // agree on the collider's own actor.
        m_Body = nullptr;
        // An earlier attempt may have added the actor and then failed in BuildShape; that actor is
        // used again rather than a second one added.
        if (m_OwnActor == kInvalidId)
            m_OwnActor = world.AddActor(OwnActorKind(), TransformPose(*transform), this);
        actor = m_OwnActor;
    }
    if (actor == kInvalidId)
        return; // a non-finite Transform: no shape until it moves somewhere sane
    ShapeDesc desc;
    // Leaves the actor without a shape. RebuildShape calls here again after the next change, as
    // m_Shape is still invalid.
    if (!BuildShape(GetLossyScale(), desc))
        return;
    // The mask keeps the layer within 0 to 31.
    desc.layer = int32_t(m_GameObject->GetLayer() & 31);
    desc.trigger = m_IsTrigger;
    desc.contactOffset = m_HasOwnContactOffset ? m_ContactOffset : 0.0f;
    desc.material = GetWorldMaterial();
    desc.owner = this;
    m_Shape = world.AddShape(actor, desc);
    if (m_Shape == kInvalidId)
        return;
    // Ignored colliders are remembered by instance id, because shape ids change whenever a shape
    // is made anew. Each new shape therefore has its pairs set again, for those colliders that
    // have a shape at this moment.
    for (int32_t other : m_Ignored)
        if (const Collider* collider = ObjectOfType<Collider>(other); collider != nullptr && collider->m_Shape != kInvalidId)
            world.SetPairIgnored(m_Shape, collider->m_Shape, true);
    if (m_Body != nullptr)
    {
        m_Body->SetMass(m_Body->GetMass()); // the inertia of the new shape
        // The body's vehicle tags its shapes: this one gets the tag at the next update.
        if (VehiclesModuleInterface* vehicles = GetVehiclesModule(); vehicles != nullptr && m_Body->m_VehicleIndex != -1)
            vehicles->SetVehicleDirty(m_Body->m_VehicleIndex);
    }
}

void Collider::DestroyShape()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // With the manager gone there is no world to remove anything from, so only the ids and the
    // body are forgotten.
    if (manager == nullptr)
    {
        m_Shape = m_OwnActor = kInvalidId;
        m_Body = nullptr;
        return;
    }
    World& world = manager->GetWorld();
    if (m_Shape != kInvalidId)
    {
        // Wheels resting on the shape forget it before it goes.
        if (VehiclesModuleInterface* vehicles = GetVehiclesModule())
            vehicles->OnColliderRemoved(this);
        // The shape goes before its actor, and the message pairs are dropped by instance id, which
        // outlives the shape id.
        world.RemoveShape(m_Shape);
        manager->GetCollisionMessages().RemoveColliderPairs(GetInstanceID());
    }
    // Only the collider's own actor is removed; a Rigidbody's actor belongs to the body and stays.
    if (m_OwnActor != kInvalidId)
        world.RemoveActor(m_OwnActor);
    m_Shape = m_OwnActor = kInvalidId;
    m_Body = nullptr;
    manager->RemoveCollider(this);
}

void Collider::UpdatePoseFromTransform()
{
    // A collider attached to a Rigidbody has no actor of its own, so its pose is left to the body.
    if (m_OwnActor == kInvalidId || m_GameObject == nullptr)
        return;
    if (const Transform* transform = m_GameObject->GetTransformPtr())
        GetPhysicsManager().GetWorld().SetActorPose(m_OwnActor, TransformPose(*transform));
}

void Collider::RebuildShape()
{
    // Before the collider is added the setters only store their values; CreateShape reads them
    // when it is.
    if (!IsAddedToManager())
        return;
    // The change may have made an unbuildable shape possible, such as a mesh collider that has
    // just been given a mesh, so creation is tried again.
    if (m_Shape == kInvalidId)
    {
        CreateShape();
        return;
    }
    ShapeDesc desc;
    if (!BuildShape(GetLossyScale(), desc))
    {
        DestroyShape();
        // DestroyShape also takes the collider off the manager's list, so it is put back: it is
        // still added, only without a shape.
        GetPhysicsManager().AddCollider(this);
        return;
    }
    World& world = GetPhysicsManager().GetWorld();
    const Shape* shape = world.GetShape(m_Shape);
    // BuildShape fills a fresh description, which knows nothing of the layer or the filter word.
    // Both are carried over from the live shape, or the rewrite would reset them.
    desc.layer = shape->desc.layer;
    desc.queryFilterWord2 = shape->desc.queryFilterWord2;
    desc.trigger = m_IsTrigger;
    desc.contactOffset = m_HasOwnContactOffset ? m_ContactOffset : 0.0f;
    desc.material = GetWorldMaterial();
    desc.owner = this;
    // The shape keeps its id, and the actor is not chosen again; ReattachToBody is the way to
    // change actors.
    world.SetShapeDesc(m_Shape, desc);
    UpdatePoseFromTransform();
}

void Collider::ReattachToBody()
{
    if (!IsAddedToManager())
        return;
    // Only CreateShape looks for a Rigidbody, so moving to another actor takes a full removal and
    // creation.
    DestroyShape();
    CreateShape();
}

MessageDescriptor kForceRecreateCollider("ForceRecreateCollider", 0);

void Collider::OnForceRecreate()
{
    GameObject* gameObject = GetGameObjectPtr();
    // A message that reaches an inactive GameObject or a disabled collider does nothing.
    if (gameObject != nullptr && gameObject->IsActive() && GetEnabled())
        Create(nullptr);
}

void Collider::OnForceRecreateHandler(Object* receiver, int32_t, MessageData&)
{
    // The cast holds because RegisterCollider registers this handler for the Collider type.
    static_cast<Collider*>(receiver)->OnForceRecreate();
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    RebuildShape();
}

void Collider::SetContactOffset(float offset)
{
    if (m_Shape == kInvalidId)
        return;
    // The negated test turns away NaN along with zero and negative offsets.
    if (!(offset > 0.0f))
    {
        LogMessage("Contact offset must be greater than zero", 0, "", __LINE__, 0x1, GetInstanceID());
        return;
    }
    m_ContactOffset = offset;
    // From now on each rebuilt or recreated shape gets this offset instead of 0. The live shape
    // takes it directly below, without a rebuild.
    m_HasOwnContactOffset = true;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->GetWorld().SetShapeContactOffset(m_Shape, offset);
}

void Collider::SetMaterialID(int32_t instanceID)
{
    // A refused call logs the concrete class name and leaves the current material in place.
    if (!SupportsMaterial())
    {
        LogMessage(FormatString("Setting the Material property is not supported for Colliders of type %s.", GetType()->className).c_str(), 0, "",
            __LINE__, 0x1, GetInstanceID());
        return;
    }
    m_MaterialID = instanceID;
    RebuildShape();
}

PhysicMaterial* Collider::GetMaterialInstance()
{
    // The instance is reused only while it is still the assigned material. After SetMaterialID has
    // put another one in its place, the next call copies that one.
    if (PhysicMaterial* instance = ObjectOfType<PhysicMaterial>(m_MaterialInstanceID); instance != nullptr && m_MaterialID == m_MaterialInstanceID)
        return instance;
    const PhysicMaterial* shared = ObjectOfType<PhysicMaterial>(m_MaterialID);
    // A material named "Ice" gives "Ice (Instance)", and no material gives "Default (Instance)".
    const EngineString name = StringConcat(shared != nullptr ? shared->GetName() : "Default", " (Instance)");
    PhysicMaterial* instance = CreatePhysicMaterial(name.c_str());
    if (instance == nullptr)
        return nullptr;
    if (shared != nullptr)
        instance->CopyFrom(*shared);
    // Both ids must match for the next call to return this same instance instead of copying it
    // again.
    m_MaterialInstanceID = m_MaterialID = instance->GetInstanceID();
    RebuildShape();
    return instance;
}

AABB Collider::GetBounds() const
{
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    const Shape* shape = manager != nullptr ? manager->GetWorld().GetShape(m_Shape) : nullptr;
    if (shape == nullptr)
    {
        const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
        // Without a shape the bounds are a point at the Transform's position, or at the origin if
        // there is no Transform.
        return AABB(transform != nullptr ? transform->GetPosition() : Vector3f::zero, Vector3f::zero);
    }
    // AABB takes a centre and half sizes: a minimum of 1 and a maximum of 5 on an axis give 3 and
    // 2.
    return AABB((shape->boundsMin + shape->boundsMax) * 0.5f, (shape->boundsMax - shape->boundsMin) * 0.5f);
}

bool Collider::Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, Hit& hit) const
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager == nullptr || m_Shape == kInvalidId || !IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance))
        return false;
    // Transform changes still waiting must reach the world before the shape's pose is read below.
    manager->SyncTransformsIfNeeded();
    const World& world = manager->GetWorld();
    const PosedShape posed{&world.GetShape(m_Shape)->desc, world.GetShapeWorldPose(m_Shape)};
    // Tests this one shape directly, without a search of the world. An infinite distance is cut to
    // the largest finite float; NaN was turned away above, since std::min would not catch it
    // reliably.
    if (!RayShape(posed, origin, direction, std::min(maxDistance, 3.4028235e38f), world.settings.queriesHitBackfaces, hit))
        return false;
    // RayShape is given only a description and a pose, so the shape id is filled in here.
    hit.shape = m_Shape;
    return true;
}

Vector3f Collider::ClosestPointOnBounds(const Vector3f& point) const
{
    const AABB bounds = GetBounds();
    // Clamps the point to the box axis by axis, so a point inside comes back unchanged.
    return Min(Max(point, bounds.GetMin()), bounds.GetMax());
}

Vector3f Collider::ClosestPoint(const Vector3f& point) const
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager == nullptr || m_Shape == kInvalidId)
        return point;
    // Starts as the point itself, which remains the answer if the query writes nothing.
    Vector3f out = point;
    manager->GetWorld().ClosestPoint(m_Shape, manager->GetWorld().GetShapeWorldPose(m_Shape), point, out);
    return out;
}

namespace
{
// The mesh held by the MeshFilter of the component's GameObject; null without one.
Mesh* FilterMeshOf(const Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    const MeshFilter* filter = gameObject != nullptr ? gameObject->QueryComponent<MeshFilter>() : nullptr;
    return filter != nullptr ? dynamic_cast<Mesh*>(InstanceIDToObject(filter->GetSharedMeshPPtr())) : nullptr;
}
} // namespace

// Box ---------------------------------------------------------------------------------
template<class TransferFunction>
void BoxCollider::Transfer(TransferFunction& transfer)
{
    Collider::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(BoxCollider)

void BoxCollider::SetCenter(const Vector3f& center)
{
    // Setting the same centre again avoids a needless rebuild.
    if (center == m_Center)
        return;
    m_Center = center;
    RebuildShape();
}

void BoxCollider::ResetWithContext()
{
    const Mesh* mesh = FilterMeshOf(*this);
    if (mesh == nullptr)
        return;
    const AABB& bounds = mesh->GetLocalAABB();
    SetCenter(bounds.m_Center);
    // The extent is half the size: an extent of (1, 0.5, 2) becomes a size of (2, 1, 4). Without a
    // mesh on the MeshFilter the collider keeps its values.
    SetSize(bounds.m_Extent * 2.0f);
}

void BoxCollider::SetSize(const Vector3f& size)
{
    m_Size = size;
    if (m_Shape == kInvalidId)
    {
        RebuildShape();
        return;
    }
    // The sign is kept here just for the warning. Size 2 with scale -1 gives -1 and warns, while a
    // negative size under a negative scale gives a positive half and doesn't. BuildShape takes the
    // absolute value in either case.
    const Vector3f half = Scale(size, GetLossyScale()) * 0.5f;
    if (half.x < 0.0f || half.y < 0.0f || half.z < 0.0f)
        LogMessage("BoxColliders does not support negative scale or size.\nThe effective box size has been forced positive and is likely "
                   "to give unexpected collision geometry.",
            0, "", __LINE__, 0x200, GetInstanceID());
    RebuildShape();
}

bool BoxCollider::BuildShape(const Vector3f& scale, ShapeDesc& desc) const
{
    desc.kind = ShapeKind::kBox;
    desc.halfExtents = Abs(Scale(m_Size, scale) * 0.5f);
    desc.local.position = Scale(m_Center, scale);
    // An infinite or NaN size, centre or scale gives no shape at all rather than one the world
    // can't handle.
    return IsFinite(desc.halfExtents) && IsFinite(desc.local.position);
}

// Sphere ------------------------------------------------------------------------------
template<class TransferFunction>
void SphereCollider::Transfer(TransferFunction& transfer)
{
    Collider::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(SphereCollider)

void SphereCollider::SetCenter(const Vector3f& center)
{
    if (center == m_Center)
        return;
    m_Center = center;
    RebuildShape();
}

void SphereCollider::SetRadius(float radius)
{
    m_Radius = radius;
    RebuildShape();
}

bool SphereCollider::BuildShape(const Vector3f& scale, ShapeDesc& desc) const
{
    desc.kind = ShapeKind::kSphere;
    // A sphere can't be stretched, so the largest axis scale counts: radius 0.5 under (1, 3, 2)
    // becomes 1.5.
    desc.radius = std::fabs(m_Radius) * std::max(MaxAbs(scale.x, scale.y), std::fabs(scale.z));
    desc.local.position = Scale(m_Center, scale);
    return std::isfinite(desc.radius) && IsFinite(desc.local.position);
}

// Capsule -----------------------------------------------------------------------------
template<class TransferFunction>
void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    Collider::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(CapsuleCollider)

void CapsuleCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    RebuildShape();
}

void CapsuleCollider::SetRadius(float radius)
{
    m_Radius = radius;
    RebuildShape();
}

void CapsuleCollider::SetHeight(float height)
{
    m_Height = height;
    RebuildShape();
}

void CapsuleCollider::SetDirection(int32_t axis)
{
    m_Direction = axis;
    RebuildShape();
}

bool CapsuleCollider::BuildShape(const Vector3f& scale, ShapeDesc& desc) const
{
    // SetDirection stores any number; the range is checked here, and a value outside 0 to 2 leaves
    // the collider without a shape. The check must come before scale is indexed.
    if (m_Direction < 0 || m_Direction > 2)
        return false;
    // The two axes across the capsule: direction 1 gives 2 and 0, direction 2 gives 0 and 1.
    const int32_t a = (m_Direction + 1) % 3, b = (m_Direction + 2) % 3;
    desc.kind = ShapeKind::kCapsule;
    desc.axis = m_Direction;
    desc.radius = std::fabs(m_Radius) * MaxAbs(scale[a], scale[b]);
    const float height = std::fabs(m_Height * scale[m_Direction]);
    // Height 4 and radius 0.5 along y under scale (2, 1, 1) give a radius of 1 and a half height
    // of 4 * 0.5 - 1 = 1. A capsule shorter than its diameter ends up as a sphere.
    desc.halfHeight = std::max(height * 0.5f - desc.radius, 0.0f);
    desc.local.position = Scale(m_Center, scale);
    return std::isfinite(desc.radius) && std::isfinite(desc.halfHeight) && IsFinite(desc.local.position);
}

// Mesh --------------------------------------------------------------------------------
template<class TransferFunction>
void MeshCollider::Transfer(TransferFunction& transfer)
{
    Collider::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(MeshCollider)

void MeshCollider::SetSharedMeshID(int32_t instanceID)
{
    // Only the id is kept; the mesh is looked up each time the shape is built, and an id that
    // leads to none removes the shape.
    m_MeshID = instanceID;
    RebuildShape();
}

void MeshCollider::ResetWithContext()
{
    if (const Mesh* mesh = FilterMeshOf(*this))
        SetSharedMeshID(mesh->GetInstanceID());
}

void MeshCollider::SetConvex(bool convex)
{
    m_Convex = convex;
    RebuildShape();
}

bool MeshCollider::BuildShape(const Vector3f& scale, ShapeDesc& desc) const
{
    Mesh* mesh = ObjectOfType<Mesh>(m_MeshID);
    if (mesh == nullptr)
        return false;
    if (m_Convex)
    {
        // The cast has to match what the mesh cooks for this call: a convex here, triangles
        // further down. A mesh that yields no cooked data gives no shape.
        const CookedConvex* cooked = static_cast<const CookedConvex*>(mesh->GetCookedConvexMesh());
        if (cooked == nullptr)
            return false;
        desc.kind = ShapeKind::kConvex;
        // The scale goes into the convex itself, so no local position is set as the other kinds
        // do.
        desc.convex = ScaledConvex(cooked->convex, scale);
        return desc.convex != nullptr;
    }
    const CookedTriangles* cooked = static_cast<const CookedTriangles*>(mesh->GetCookedTriangleMesh());
    if (cooked == nullptr)
        return false;
    desc.kind = ShapeKind::kTriangleMesh;
    desc.mesh = ScaledTriangles(cooked->mesh, scale);
    return desc.mesh != nullptr;
}

Vector2f CalculateRaycastTexCoord(const Collider* collider, const Vector2f& barycentric, const Vector3f& point, int32_t face, int32_t channel)
{
    if (collider == nullptr)
        return Vector2f();
    // A collider that can map surface points itself answers first; the triangle lookup below is
    // for mesh colliders only.
    if (Vector2f coordinate; collider->TexCoordOfSurfacePoint(point, coordinate))
        return coordinate;
    if (!collider->GetType()->IsDerivedFrom(&MeshCollider::s_TypeRecord))
        return Vector2f();
    const Mesh* mesh = ObjectOfType<Mesh>(static_cast<const MeshCollider*>(collider)->GetSharedMeshID());
    // Any channel other than 1 reads the first set of coordinates.
    const int32_t channelIndex = channel == 1 ? kShaderChannelTexCoord1 : kShaderChannelTexCoord0;
    if (mesh == nullptr || face < 0 || !mesh->HasChannel(channelIndex))
        return Vector2f();
    // The hit face numbers the triangles as the cooked mesh does (every submesh's in turn).
    uint32_t triangles[3];
    if (!mesh->GetTriangle(uint32_t(face), triangles))
        return Vector2f();
    const uint32_t vertexCount = mesh->GetVertexCount();
    // Checked before the indices are used. It also means there is at least one vertex, so taking
    // the address of uvs[0] below is valid.
    if (triangles[0] >= vertexCount || triangles[1] >= vertexCount || triangles[2] >= vertexCount)
        return Vector2f();
    dynamic_array<Vector2f> uvs(kMemTempAlloc);
    // The whole channel is copied to read three entries, so the cost grows with the mesh's vertex
    // count.
    uvs.resize_uninitialized(vertexCount);
    mesh->GetUVs(channel == 1 ? 1 : 0, &uvs[0].x, 2);
    const Vector2f& a = uvs[triangles[0]];
    const Vector2f& b = uvs[triangles[1]];
    const Vector2f& c = uvs[triangles[2]];
    // The barycentric x weighs the second vertex, y the third, and the first gets the rest: (0.25,
    // 0.5) leaves it 0.25.
    const float w = 1.0f - barycentric.x - barycentric.y;
    return Vector2f(a.x * w + b.x * barycentric.x + c.x * barycentric.y, a.y * w + b.y * barycentric.x + c.y * barycentric.y);
}

namespace
{
template<class T>
void RegisterCollider(const TypeRecord* base, const char* name, int32_t id, bool isAbstract)
{
    if (FindTypeByClassID(id) != nullptr)
        return;
    // Each T has its own instantiation and so its own static record; types don't overwrite one
    // another's.
    static TypeRegistrationInfo s_Info;
    s_Info = MakeTypeRegistrationInfo(&T::s_TypeRecord, base, name, "", id, int32_t(sizeof(T)), isAbstract, false);
    // An abstract class keeps a null factory.
    if constexpr (!std::is_abstract_v<T>)
        s_Info.factory = ProduceObjectOfClass<T>;
    s_Info.module = "Physics";
    // Only the Collider instantiation hooks up the recreate message, so it is registered once and
    // not again for each kind.
    if constexpr (std::is_same_v<T, Collider>)
        s_Info.initializeClass = [] {
            GetMessageHandler().RegisterMessageCallback(&Collider::s_TypeRecord, kForceRecreateCollider, Collider::OnForceRecreateHandler, nullptr);
        };
    TypeRegistry::RegisterType(s_Info);
}
} // namespace

namespace
{
// The unused-asset collection follows a box collider's physic material, and a mesh
// collider's physic material and mesh.
void VisitBoxColliderReferences(Object& object, bool persistent, UnusedAssetCollectionState& state)
{
    MarkPersistentComponentsGameObject(object, persistent, state);
    // The collider holds its material only by id, so the collection has to be told about it here.
    MarkInstanceIDReachable(static_cast<BoxCollider&>(object).GetMaterialID(), state);
}

void VisitMeshColliderReferences(Object& object, bool persistent, UnusedAssetCollectionState& state)
{
    MarkPersistentComponentsGameObject(object, persistent, state);
    MeshCollider& collider = static_cast<MeshCollider&>(object);
    MarkInstanceIDReachable(collider.GetMaterialID(), state);
    MarkInstanceIDReachable(collider.GetSharedMeshID(), state);
}
} // namespace

void RegisterColliderTypes()
{
    RegisterUnusedAssetReferenceVisitor(&BoxCollider::s_TypeRecord, VisitBoxColliderReferences);
    RegisterUnusedAssetReferenceVisitor(&MeshCollider::s_TypeRecord, VisitMeshColliderReferences);
    // The base comes first, because the four kinds below name its record as their parent.
    RegisterCollider<Collider>(&Behaviour::s_TypeRecord, "Collider", 56, true);
    RegisterCollider<BoxCollider>(&Collider::s_TypeRecord, "BoxCollider", 65, false);
    RegisterCollider<SphereCollider>(&Collider::s_TypeRecord, "SphereCollider", 135, false);
    RegisterCollider<CapsuleCollider>(&Collider::s_TypeRecord, "CapsuleCollider", 136, false);
    RegisterCollider<MeshCollider>(&Collider::s_TypeRecord, "MeshCollider", 64, false);
}
} // namespace physics
