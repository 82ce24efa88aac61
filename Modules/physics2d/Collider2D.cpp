/*
 * Turns a collider's stored settings into fixtures on a physics body, and takes them away again
 * when the settings, the owning body or the composite change. CreateShapes finds the body and the
 * matrix into its space, has the collider type generate shapes or paths there, then makes fixtures
 * or hands the geometry to a CompositeCollider2D. DestroyShapes undoes this according to a mode,
 * and RecreateShapes runs the two in order, which is how several setters apply a change.
 * m_Fixtures is the shared state: its first entry stands for the attached body, and a collider
 * listed by a composite has none of its own. Generated shapes are temporary and come from the
 * world's block allocator.
 */
#include "Modules/physics2d/Collider2D.h"

#include "Modules/physics2d/CompositeCollider2D.h"
#include "Modules/physics2d/Effector2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/PhysicsMaterial2D.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/SpriteTilingTracker.h"
#include "Modules/physics2d/StoredBool.h"
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <new>

TypeRecord Collider2D::s_TypeRecord;

namespace
{
constexpr int32_t kColliderLogError = 1;
constexpr int32_t kColliderLogWarning = 512;

// Lets the material be serialized as a typed PPtr while the collider itself stores only the
// instance ID.
struct ColliderMaterialReference
{
    static const char* GetTypeString() { return "PPtr<PhysicsMaterial2D>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
    int32_t instanceID = 0;
};

// Limits a density to [0, 1000000]: -2 becomes 0 and 5000000 becomes 1000000. NaN needs its own
// test because it fails both comparisons and would come back unchanged.
float ClampDensity(float value)
{
    if (std::isnan(value))
        return 1000000.0f;
    return value < 0.0f ? 0.0f : (value > 1000000.0f ? 1000000.0f : value);
}

// Rz(-a) with the given translation: the inverse of a body's pose in the plane.
Matrix4x4f InverseBodyPose(float angle, const Vector3f& position)
{
    // The rotation block is the transpose of Rz(a), and the translation is the position turned by
    // that block and negated. With a = 90 degrees and position (2, 0), c is 0 and s is 1, so the
    // translation is (0, 2) and the world point (2, 1) maps to (1, 0).
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 0) = c;
    m.Get(0, 1) = s;
    m.Get(1, 0) = -s;
    m.Get(1, 1) = c;
    m.Get(0, 3) = -(c * position.x + s * position.y);
    m.Get(1, 3) = -(-s * position.x + c * position.y);
    m.Get(2, 3) = -position.z;
    return m;
}

// Null without a manager or a world. Shape creation and DeleteWorldShape both ask here, so a shape
// must be deleted while the world that made it still exists.
b2BlockAllocator* WorldAllocator()
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    b2World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    return world != nullptr ? &world->GetBlockAllocator() : nullptr;
}

template<class Shape>
b2Shape* NewWorldShape()
{
    b2BlockAllocator* allocator = WorldAllocator();
    if (allocator == nullptr)
        return nullptr;
    // Built in place inside an allocator block, so the result has to go back through
    // DeleteWorldShape and not through delete.
    return new (allocator->Allocate(int32_t(sizeof(Shape)))) Shape();
}

// Null for no body and for a body without user data. The cast is unchecked, so m_userData may hold
// nothing but a Rigidbody2D.
Rigidbody2D* OwnerOf(b2Body* body)
{
    return body != nullptr && body->m_userData != nullptr ? static_cast<Rigidbody2D*>(body->m_userData) : nullptr;
}
} // namespace

b2Shape* NewCircleShape()
{
    return NewWorldShape<b2CircleShape>();
}

b2Shape* NewEdgeShape()
{
    b2EdgeShape* edge = static_cast<b2EdgeShape*>(NewWorldShape<b2EdgeShape>());
    if (edge != nullptr)
    {
        edge->m_radius = Collider2D::GetPolygonRadius();
        edge->m_vertex0 = edge->m_vertex1 = edge->m_vertex2 = edge->m_vertex3 = b2Vec2(0.0f, 0.0f);
        // Vertices 0 and 3 are the neighbours used to smooth collisions along a strip. They stay
        // off until a caller supplies them.
        edge->m_hasVertex0 = edge->m_hasVertex3 = false;
    }
    return edge;
}

b2Shape* NewPolygonShape()
{
    b2Shape* shape = NewWorldShape<b2PolygonShape>();
    if (shape != nullptr)
        shape->m_radius = Collider2D::GetPolygonRadius();
    return shape;
}

b2Shape* NewCapsuleShape()
{
    return NewWorldShape<b2CapsuleShape>();
}

b2Shape* NewChainShape()
{
    return NewWorldShape<b2ChainShape>();
}

void DeleteWorldShape(b2Shape* shape)
{
    b2BlockAllocator* allocator = WorldAllocator();
    // A null shape, a missing world or a type above 4 makes the call do nothing, so cleanup loops
    // need no checks of their own.
    if (shape != nullptr && allocator != nullptr && int32_t(shape->GetType()) <= 4)
        b2Shape::Destroy(shape, *allocator);
}

// The hull tests of the engine's own check reduce here to the area over the welded
// points: welding already keeps neighbouring points apart, and a set whose hull cannot
// be wrapped (all points on one line) has no area.
bool IsValidPolygonPointSet(const Vector2f* points, int32_t count, float weldDistanceSquared)
{
    // The upper bound also protects the fixed kept array below, which has exactly
    // b2_maxPolygonVertices entries.
    if (count < 3 || count > b2_maxPolygonVertices)
        return false;
    Vector2f kept[b2_maxPolygonVertices];
    int32_t keptCount = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        // One non-finite coordinate rejects the whole set. Without this test a NaN point after the
        // first would fail the distance comparison and be dropped as a duplicate.
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return false;
        bool unique = true;
        for (int32_t j = 0; j < keptCount && unique; ++j)
        {
            const float dx = points[i].x - kept[j].x;
            const float dy = points[i].y - kept[j].y;
            // A point is compared with each point kept so far, not only with its predecessor. With
            // a squared weld distance of 0.01, (0.05, 0) after (0, 0) gives 0.0025 and is dropped;
            // a distance exactly at the limit is kept.
            unique = dx * dx + dy * dy >= weldDistanceSquared;
        }
        if (unique)
            kept[keptCount++] = points[i];
    }
    // Welding can bring a set that passed the first count check below a triangle, so the count is
    // tested again.
    if (keptCount < 3)
        return false;
    // Shoelace sum over the closed outline. The unit square (0,0), (1,0), (1,1), (0,1) adds 0, 1,
    // 1 and 0, so the area is 2 * 0.5 = 1. The absolute value below makes the winding direction
    // irrelevant.
    float area = 0.0f;
    for (int32_t i = 0; i < keptCount; ++i)
    {
        const Vector2f& a = kept[i];
        const Vector2f& b = kept[(i + 1) % keptCount];
        area += a.x * b.y - a.y * b.x;
    }
    return std::fabs(area) * 0.5f > b2_epsilon;
}

float Collider2D::GetPolygonRadius()
{
    return g_b2Tuning.contactOffset;
}

// The zero body scale is a starting value that stands until Awake or StoreCreationTransform
// records the scale of a real body.
Collider2D::Collider2D(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode), m_BodyScale(0.0f, 0.0f, 0.0f)
{
}

Collider2D::~Collider2D() = default;

// A collider deleted without being deactivated first still leaves the world and the
// manager's records, so that no fixture points at freed memory.
void Collider2D::CleanupOnMainThread()
{
    // The composite is left before the test for fixtures, because a collider it lists has no
    // fixtures and would return below.
    if (CompositeCollider2D* composite = GetComposite())
        composite->RemoveCollider(this);
    if (m_Fixtures.empty())
        return;
    // The body is taken from the first fixture for the whole list, which relies on one collider's
    // fixtures sharing one body. Its mass is recomputed once, after the last fixture is gone.
    b2Body* body = m_Fixtures[0]->GetBody();
    for (b2Fixture* fixture : m_Fixtures)
        body->RemoveFixture(fixture, false);
    body->ResetMassData();
    m_Fixtures.clear();
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
    {
        manager->RemoveColliderPairs(*this);
        manager->RemoveIgnoredPairs(*this);
    }
}

void Collider2D::Reset()
{
    Behaviour::Reset();
    m_Density = 1.0f;
    m_Material = 0;
    m_IsTrigger = false;
    m_UsedByEffector = false;
    m_UsedByComposite = false;
    m_Offset = Vector2f(0.0f, 0.0f);
}

void Collider2D::CheckConsistency()
{
    Behaviour::CheckConsistency();
    m_Density = ClampDensity(m_Density);
    // One bad component resets both, so a half-valid offset is never kept.
    if (!std::isfinite(m_Offset.x) || !std::isfinite(m_Offset.y))
        m_Offset = Vector2f(0.0f, 0.0f);
    // Stored data may carry the flag on a type that cannot be composited. Clearing it here keeps
    // the same rule that SetUsedByComposite enforces for callers.
    if (GetCompositeCapability() == 0)
        m_UsedByComposite = false;
}

template<class TransferFunction>
void Collider2D::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_Density, "m_Density");
    // The ID goes through a local wrapper in both directions: it is filled before the transfer so
    // that writing sees the current value, and copied back afterwards so that reading stores the
    // new one.
    ColliderMaterialReference material;
    material.instanceID = m_Material;
    transfer.Transfer(material, "m_Material");
    m_Material = material.instanceID;
    transfer.Transfer(m_IsTrigger, "m_IsTrigger");
    transfer.Transfer(m_UsedByEffector, "m_UsedByEffector");
    transfer.Transfer(m_UsedByComposite, "m_UsedByComposite", 0x800000);
    NormalizeStoredBools(transfer, m_IsTrigger, m_UsedByEffector, m_UsedByComposite);
    transfer.Align();
    transfer.Transfer(m_Offset, "m_Offset", 0x200000);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Collider2D)
QUARN_INSTANTIATE_TRANSFERS(Collider2D);

// Chooses between building, refreshing and removing shapes. Activation and component creation
// build in any case; a load builds only when no composite lists the collider yet; a default awake
// rebuilds an enabled collider and strips a disabled one.
void Collider2D::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    m_Effector = Effector2D::FindEffectorOf(*this);
    // Has to come before the shape work: CreateShapes and GetListingComposite both read the stored
    // composite. The null argument makes the lookup search for the attached rigidbody itself.
    SetComposite(GetCompositeCollider(nullptr));
    const bool listed = GetListingComposite() != nullptr;
    if ((mode & (kAwakeActivation | kAwakeComponentCreation)) != 0 || ((mode & kAwakeFromLoad) != 0 && !listed))
    {
        // CreateShapes clears m_Fixtures without removing the fixtures from their body, so
        // existing ones must go first.
        if (HasShapes())
            DestroyShapes(kColliderRebuild, true);
        CreateShapes(nullptr);
    }
    else if (listed && (mode & kAwakeFromLoad) != 0)
    {
        // The composite keeps this collider's stored geometry: only the scale it was
        // made under is refreshed.
        Rigidbody2D* owner = GetListingComposite()->GetAttachedRigidbody(false);
        GameObject* holder = owner != nullptr ? owner->GetGameObjectPtr() : nullptr;
        m_BodyScale = holder != nullptr && holder->GetTransformPtr() != nullptr ? holder->GetTransformPtr()->GetLocalScale() : Vector3f(1.0f, 1.0f, 1.0f);
    }
    else if (mode == kAwakeDefault || (mode & 16) != 0)
    {
        if (GetEnabled())
            RecreateShapes(nullptr);
        else
            DestroyShapes(kColliderDisabled, true);
    }
}

void Collider2D::SetEnabled(bool value)
{
    if (GetEnabled() == value)
        return;
    // The flag changes before any shape work because CreateShapes gives up on a collider that is
    // not enabled. On an inactive GameObject enabling only stores the flag, and the shapes follow
    // when it is activated.
    Behaviour::SetEnabled(value);
    if (!value)
        DestroyShapes(kColliderDisabled, true);
    else if (GameObject* gameObject = GetGameObjectPtr(); gameObject != nullptr && gameObject->IsActive())
        CreateShapes(nullptr);
}

void Collider2D::Deactivate(int32_t mode)
{
    DestroyShapes(kColliderDeactivated, mode != 2);
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->RemoveIgnoredPairs(*this);
    // The flag makes the removal happen once per registration, and it is cleared before the call.
    if (m_IsAddedToManager != 0)
    {
        m_IsAddedToManager = 0;
        RemoveFromManager(mode);
    }
}

void Collider2D::AddToManager()
{
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AddColliderInterest(*this);
}

void Collider2D::RemoveFromManager(int32_t mode)
{
    (void)mode;
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->RemoveColliderInterest(*this);
}

// Finds the body that should carry the shapes and the matrix from this collider's local space into
// that body's space. The order is the collider's own Rigidbody2D, then the nearest usable
// ancestor, then the ground body. A Rigidbody2D is passed over when it is the excluded one, is
// inactive or has no body yet. The body comes back null when even the ground body is unavailable.
void Collider2D::FindBodyAndRelativeTransform(b2Body*& body, Matrix4x4f& relative, const Rigidbody2D* excluded) const
{
    body = nullptr;
    relative = Matrix4x4f::identity;
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (transform == nullptr)
    {
        body = manager != nullptr ? manager->GetGroundBody() : nullptr;
        return;
    }
    const Matrix4x4f localToWorld = transform->GetLocalToWorldMatrix();
    Rigidbody2D* own = gameObject->QueryComponent<Rigidbody2D>();
    if (own != nullptr && own != excluded && gameObject->IsActive() && own->GetBody() != nullptr)
    {
        body = own->GetBody();
        // A composite on its own body keeps the identity matrix set above.
        if (IsDerivedFrom(&CompositeCollider2D::s_TypeRecord))
            return;
        // The body sits at this very Transform, so the translation is dropped and only the z
        // rotation is undone; scale and tilt remain. An object turned by 90 degrees and scaled by
        // 2 gives a plain scale of 2, so a local point (1, 0) lands at (2, 0) in body space.
        Matrix4x4f rotationOnly = localToWorld;
        rotationOnly.Get(0, 3) = rotationOnly.Get(1, 3) = rotationOnly.Get(2, 3) = 0.0f;
        MultiplyMatrices4x4(InverseBodyPose(ZAngleOfRotation(transform->GetRotation()), Vector3f(0.0f, 0.0f, 0.0f)), rotationOnly, relative);
        return;
    }
    for (Transform* ancestor = transform->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
    {
        GameObject* holder = ancestor->GetGameObjectPtr();
        Rigidbody2D* rigidbody = holder != nullptr ? holder->QueryComponent<Rigidbody2D>() : nullptr;
        // An unusable holder does not end the search, so a body further up the hierarchy can still
        // take the collider.
        if (rigidbody == nullptr || rigidbody == excluded || !holder->IsActive() || rigidbody->GetBody() == nullptr)
            continue;
        body = rigidbody->GetBody();
        // The ancestor's position matters here, unlike in the case above. With an unrotated
        // ancestor at (2, 0) and this object at world (5, 1), the relative translation is (3, 1).
        MultiplyMatrices4x4(InverseBodyPose(ZAngleOfRotation(ancestor->GetRotation()), ancestor->GetPosition()), localToWorld, relative);
        return;
    }
    // On the ground body the shapes are laid out in world space, which takes that body's pose to
    // be the identity.
    relative = localToWorld;
    body = manager != nullptr ? manager->GetGroundBody() : nullptr;
}

// Returns whether geometry was generated, which is not the same as having fixtures: composited
// colliders return true with none. Callers must have removed earlier fixtures. The excluded
// rigidbody is one the collider is leaving, which the hierarchy search could otherwise find again.
bool Collider2D::CreateShapes(const Rigidbody2D* excluded)
{
    m_ErrorState = 0;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive() || !GetEnabled())
        return false;
    b2Body* body = nullptr;
    Matrix4x4f relative;
    FindBodyAndRelativeTransform(body, relative, excluded);
    if (body == nullptr)
        return false;
    Rigidbody2D* rigidbody = OwnerOf(body);
    // A collider changing bodies may still point at the composite of the old one, so the composite
    // is looked up again from the body just found.
    if (excluded != nullptr)
        SetComposite(GetCompositeCollider(rigidbody));

    dynamic_array<b2Shape*> shapes(kMemTempAlloc);
    CompositeCollider2D* composite = m_UsedByComposite ? GetComposite() : nullptr;
    const int32_t capability = GetCompositeCapability();
    // Capability 2 hands the composite integer paths and capability 1 hands it finished shapes. In
    // both cases this collider makes no fixtures of its own.
    if (composite != nullptr && capability == 2)
    {
        ColliderIntPaths paths;
        const bool made = GeneratePaths(paths, relative);
        // The call is made on failure too, with whatever paths were generated, so the composite's
        // entry does not depend on the result.
        composite->SetColliderPaths(this, paths);
        if (!made)
            return false;
        StoreCreationTransform(relative, rigidbody);
        return true;
    }
    const bool made = GenerateShapes(shapes, relative);
    if (composite != nullptr && capability == 1)
    {
        if (!made)
            shapes.clear();
        composite->SetColliderShapes(this, shapes);
        for (b2Shape* shape : shapes)
            DeleteWorldShape(shape);
        if (!made)
            return false;
        StoreCreationTransform(relative, rigidbody);
        return true;
    }
    // Generation can fail after some shapes were already made, so the partial list is freed here.
    if (!made)
    {
        for (b2Shape* shape : shapes)
            DeleteWorldShape(shape);
        return false;
    }
    float friction = 0.4f;
    float bounciness = 0.0f;
    GetMaterialValues(friction, bounciness);
    const bool autoMass = rigidbody != nullptr && rigidbody->GetUseAutoMass() && rigidbody->GetBodyType() == kRigidbody2DDynamic;
    // The collider's own density counts only where the body derives its mass from its colliders,
    // that is a dynamic body with auto mass. Elsewhere 1 is used and m_Density stays stored.
    const float density = autoMass ? m_Density : 1.0f;
    m_Fixtures.clear();
    m_Fixtures.reserve(shapes.size());
    for (b2Shape* shape : shapes)
    {
        b2FixtureDef def;
        def.shape = shape;
        // The back pointer leads from a fixture to its collider, so the fixture must not outlive
        // this object.
        def.userData = this;
        def.friction = friction;
        def.restitution = bounciness;
        def.density = density;
        def.isSensor = m_IsTrigger;
        // Null results are skipped, so m_Fixtures can be shorter than the shape list and the
        // indices of the two need not match.
        if (b2Fixture* fixture = body->CreateFixture(def, false))
            m_Fixtures.push_back(fixture);
    }
    if (!m_Fixtures.empty())
        body->ResetMassData();
    // Box2D fixtures clone the shape in their definition, so the originals are freed once the loop
    // is done.
    for (b2Shape* shape : shapes)
        DeleteWorldShape(shape);
    StoreCreationTransform(relative, rigidbody);
    return true;
}

// Removes the fixtures first to last, both included, after clamping to the list. With five
// fixtures, a range of 3 to 9 becomes 3 to 4 and leaves 0 to 2 in order; an empty range returns
// before the pairs are touched. The body's mass is not recomputed here.
void Collider2D::DestroyFixtureRange(int32_t first, int32_t last)
{
    const int32_t count = int32_t(m_Fixtures.size());
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (first > last)
        return;
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->ResetColliderPairs(*this);
    for (int32_t i = first; i <= last; ++i)
        m_Fixtures[size_t(i)]->GetBody()->RemoveFixture(m_Fixtures[size_t(i)], false);
    m_Fixtures.erase(m_Fixtures.begin() + first, m_Fixtures.begin() + last + 1);
}

// Appends fixtures on a body the caller has already chosen. It neither clears m_Fixtures, nor
// frees the shapes, nor recomputes the mass. The body must be the one that holds any existing
// fixtures, since other methods take the body from the first entry.
void Collider2D::CreateFixtures(b2Body& body, const dynamic_array<b2Shape*>& shapes)
{
    float friction = 0.4f;
    float bounciness = 0.0f;
    GetMaterialValues(friction, bounciness);
    Rigidbody2D* rigidbody = OwnerOf(&body);
    const bool autoMass = rigidbody != nullptr && rigidbody->GetUseAutoMass() && rigidbody->GetBodyType() == kRigidbody2DDynamic;
    for (b2Shape* shape : shapes)
    {
        b2FixtureDef def;
        def.shape = shape;
        def.userData = this;
        def.friction = friction;
        def.restitution = bounciness;
        def.density = autoMass ? m_Density : 1.0f;
        def.isSensor = m_IsTrigger;
        if (b2Fixture* fixture = body.CreateFixture(def, false))
            m_Fixtures.push_back(fixture);
    }
}

void Collider2D::ToClipperPaths(const Polygon2D& paths, ColliderIntPaths& out, const Matrix4x4f& matrix, const Vector2f& offset)
{
    ConvertToIntPaths(paths, out, matrix, offset);
}

bool CreatePolygonShapesFromPaths(dynamic_array<b2Shape*>& shapes, const Polygon2D& paths, const Matrix4x4f& matrix, const Vector2f& offset,
    int32_t* errorState, float tolerance)
{
    return GeneratePolygonShapes(shapes, paths, matrix, offset, errorState, tolerance);
}

// Records the conditions the geometry was generated under. Without a rigidbody, as on the ground
// body, the scale is recorded as (1, 1, 1).
void Collider2D::StoreCreationTransform(const Matrix4x4f& relative, const Rigidbody2D* rigidbody)
{
    m_RelativeTransform = relative;
    m_BodyScale = Vector3f(1.0f, 1.0f, 1.0f);
    if (rigidbody != nullptr)
        if (GameObject* holder = rigidbody->GetGameObjectPtr(); holder != nullptr && holder->GetTransformPtr() != nullptr)
            m_BodyScale = holder->GetTransformPtr()->GetLocalScale();
}

// Removes the fixtures, then does the bookkeeping the mode asks for. A rebuild stops early and
// keeps the composite entry, because new shapes are about to follow. The other modes leave the
// composite, and deactivation also forgets which composite it was. dispatchNow matters only when
// disabling with callbacks.
void Collider2D::DestroyShapes(int32_t mode, bool dispatchNow)
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (!m_Fixtures.empty())
    {
        // Done while the fixtures still exist, before the loop below takes them off the body.
        if (mode == kColliderRebuild && manager != nullptr)
            manager->ResetColliderPairs(*this);
        b2Body* body = m_Fixtures[0]->GetBody();
        for (b2Fixture* fixture : m_Fixtures)
            body->RemoveFixture(fixture, false);
        body->ResetMassData();
        m_Fixtures.clear();
        if (manager != nullptr)
            manager->DestroyContactsIfEditing();
    }
    m_ErrorState = 0;
    m_RelativeTransform = Matrix4x4f::identity;
    if (mode == kColliderRebuild)
        return;
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    if (manager != nullptr)
    {
        // With the callbacks setting off, a disabled collider takes neither branch, and its pairs
        // stay with the manager.
        if (mode == kColliderDisabled && settings != nullptr && settings->GetCallbacksOnDisable())
            manager->ProcessCollisionCallbacks(this, dispatchNow);
        else if (mode == kColliderDeactivated || mode == kColliderMovingBody)
            manager->RemoveColliderPairs(*this);
    }
    if (CompositeCollider2D* composite = GetComposite(); composite != nullptr && composite->ListsCollider(this))
        composite->RemoveCollider(this);
    if (mode == kColliderDeactivated)
        m_Composite = 0;
}

// Swaps the old shapes for new ones after a change. A null excluded means the same body is kept;
// otherwise it names the body being left.
void Collider2D::RecreateShapes(const Rigidbody2D* excluded)
{
    // A listed member leaving its entry must not re-create the composite before it
    // registers again.
    CompositeCollider2D* listing = GetListingComposite();
    // The earlier batch state is saved and put back, so a batch that was already open stays open
    // after this call.
    const bool wasInBatch = listing != nullptr && listing->GetInBatch();
    if (listing != nullptr)
        listing->SetInBatch(true);
    else
        WakeContactBodies();
    // Moving to another body drops the pairs and leaves the composite, while a plain rebuild only
    // resets the pairs and keeps the entry for the next CreateShapes.
    DestroyShapes(excluded != nullptr ? kColliderMovingBody : kColliderRebuild, true);
    if (listing != nullptr)
        listing->SetInBatch(wasInBatch);
    // Covers the flag having just been switched off: GetListingComposite then reports null, and
    // the rebuild mode above has returned before leaving the composite, so the old entry is still
    // there.
    if (CompositeCollider2D* composite = GetComposite(); !m_UsedByComposite && composite != nullptr && composite->ListsCollider(this))
        composite->RemoveCollider(this);
    // When nothing new was made, the pairs kept for the rebuild have no shapes to belong to and
    // are removed.
    if (!CreateShapes(excluded))
        if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
            manager->RemoveColliderPairs(*this);
    if (Rigidbody2D* rigidbody = OwnerOf(GetAttachedBody()))
        rigidbody->WakeUp();
}

// Wakes the bodies at both ends of the contacts, so that something resting on this collider reacts
// when the fixtures vanish. It has to run before DestroyShapes, because the body is reached
// through the fixtures. The list belongs to the body, so contacts of its other colliders are
// included.
void Collider2D::WakeContactBodies()
{
    b2Body* body = GetAttachedBody();
    if (body == nullptr)
        return;
    for (b2ContactLink* edge = body->GetContactList(); edge != nullptr; edge = edge->next)
    {
        b2Contact* contact = edge->contact;
        if ((contact->m_flags & b2Contact::kKeepDisabled) != 0)
            continue;
        contact->m_fixtureA->GetBody()->WakeUp();
        contact->m_fixtureB->GetBody()->WakeUp();
    }
}

// Also null for a collider whose geometry lives in a composite, because it has no fixtures itself.
b2Body* Collider2D::GetAttachedBody() const
{
    return m_Fixtures.empty() ? nullptr : m_Fixtures[0]->GetBody();
}

// With fixtures the answer is the owner of their body, even if that is null. The search runs only
// without fixtures and takes the nearest Rigidbody2D on this object or above. It does not ask
// whether that one is active or has a body, so it can differ from the choice in
// FindBodyAndRelativeTransform.
Rigidbody2D* Collider2D::GetAttachedRigidbody(bool search) const
{
    if (!m_Fixtures.empty())
        return OwnerOf(m_Fixtures[0]->GetBody());
    if (!search)
        return nullptr;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return nullptr;
    if (Rigidbody2D* own = gameObject->QueryComponent<Rigidbody2D>())
        return own;
    Transform* transform = gameObject->GetTransformPtr();
    for (Transform* ancestor = transform != nullptr ? transform->GetParent() : nullptr; ancestor != nullptr; ancestor = ancestor->GetParent())
        if (GameObject* holder = ancestor->GetGameObjectPtr())
            if (Rigidbody2D* rigidbody = holder->QueryComponent<Rigidbody2D>())
                return rigidbody;
    return nullptr;
}

// Resolves the material in the order collider, attached rigidbody, project default. Both outputs
// are written in every case; a null return means the built-in 0.4 and 0 were used.
PhysicsMaterial2D* Collider2D::GetMaterialValues(float& friction, float& bounciness) const
{
    PhysicsMaterial2D* material = PPtr<PhysicsMaterial2D>(m_Material).Get();
    if (material == nullptr)
        if (Rigidbody2D* rigidbody = GetAttachedRigidbody(true))
            material = PPtr<PhysicsMaterial2D>(rigidbody->GetSharedMaterial()).Get();
    if (material == nullptr)
        if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
            material = PPtr<PhysicsMaterial2D>(settings->GetDefaultMaterial()).Get();
    friction = material != nullptr ? material->GetFriction() : 0.4f;
    bounciness = material != nullptr ? material->GetBounciness() : 0.0f;
    return material;
}

void Collider2D::UpdateMaterialValues()
{
    if (m_Fixtures.empty())
        return;
    float friction = 0.4f;
    float bounciness = 0.0f;
    GetMaterialValues(friction, bounciness);
    for (b2Fixture* fixture : m_Fixtures)
    {
        fixture->m_friction = friction;
        fixture->m_restitution = bounciness;
    }
    // Contacts hold their own mixed copy of these values, so writing the fixtures alone would
    // leave current contacts on the old ones.
    RefreshContacts();
}

void Collider2D::RefreshContacts()
{
    if (m_Fixtures.empty())
        return;
    for (b2Fixture* fixture : m_Fixtures)
        fixture->FlagContactsForFiltering();
    b2Body* body = m_Fixtures[0]->GetBody();
    body->WakeUp();
    for (b2ContactLink* edge = body->GetContactList(); edge != nullptr; edge = edge->next)
    {
        b2Contact* contact = edge->contact;
        // Friction mixes as a geometric mean: 0.4 against 0.9 gives sqrt(0.36) = 0.6, and a zero
        // on either side gives zero. Bounciness takes the larger value, so 0.2 against 0.5 gives
        // 0.5. The loop covers the whole body, and contacts of other colliders are recomputed from
        // their own fixtures.
        contact->m_friction = std::sqrt(contact->m_fixtureA->m_friction * contact->m_fixtureB->m_friction);
        contact->m_restitution = std::max(contact->m_fixtureA->m_restitution, contact->m_fixtureB->m_restitution);
    }
}

void Collider2D::SetDensity(float density)
{
    // Refused outside a dynamic auto-mass body, which includes a collider without fixtures. The
    // value is then not stored either, so it cannot be set ahead of attaching.
    Rigidbody2D* rigidbody = m_Fixtures.empty() ? nullptr : OwnerOf(m_Fixtures[0]->GetBody());
    if (rigidbody == nullptr || !rigidbody->GetUseAutoMass() || rigidbody->GetBodyType() != kRigidbody2DDynamic)
    {
        LogMessage("Density cannot be set on the collider unless it is attached to a dynamic rigid-body that is using auto-mass.", 0, "",
            __LINE__, kColliderLogWarning, GetInstanceID());
        return;
    }
    m_Density = ClampDensity(density);
    // The fixtures are updated in place, which avoids a rebuild, but the body must then recompute
    // its mass to take in the new density.
    for (b2Fixture* fixture : m_Fixtures)
        fixture->m_density = m_Density;
    b2Body* body = m_Fixtures[0]->GetBody();
    body->ResetMassData();
    body->WakeUp();
}

void Collider2D::SetIsTrigger(bool value)
{
    if (m_IsTrigger == value)
        return;
    m_IsTrigger = value;
    // The flag reaches the engine only as isSensor when a fixture is created, so the fixtures are
    // made anew.
    RecreateShapes(nullptr);
}

void Collider2D::SetUsedByComposite(bool value)
{
    if (GetCompositeCapability() == 0)
    {
        LogMessage(FormatString("%s.usedByComposite assign attempt for '%s' is not valid as collider is not capable of being composited.",
                       GetType()->className, GetName())
                       .c_str(),
            0, "", __LINE__, kColliderLogError, GetInstanceID());
        return;
    }
    // There is no test for an unchanged value, so each accepted call rebuilds. The flag is stored
    // first because RecreateShapes reads it to decide whether an old composite entry has to go.
    m_UsedByComposite = value;
    RecreateShapes(nullptr);
}

void Collider2D::SetOffset(const Vector2f& offset)
{
    const float dx = offset.x - m_Offset.x;
    const float dy = offset.y - m_Offset.y;
    // Compares squared lengths against a distance of 0.00001. A move of 0.000006 on both axes
    // gives 7.2e-11, below 1e-10, and is ignored. The comparison is with the stored offset, so
    // small drifts add up until they pass.
    if (dx * dx + dy * dy <= 0.00001f * 0.00001f)
        return;
    m_Offset = offset;
    RecreateShapes(nullptr);
}

void Collider2D::SetMaterial(int32_t materialInstanceID)
{
    // The ID is stored even without fixtures, and CreateShapes picks it up later.
    m_Material = materialInstanceID;
    UpdateMaterialValues();
}

float Collider2D::GetFriction() const
{
    // Reports what the simulation currently uses. Without fixtures it reports what a new fixture
    // would be given.
    if (!m_Fixtures.empty())
        return m_Fixtures[0]->m_friction;
    float friction = 0.4f;
    float bounciness = 0.0f;
    GetMaterialValues(friction, bounciness);
    return friction;
}

float Collider2D::GetBounciness() const
{
    if (!m_Fixtures.empty())
        return m_Fixtures[0]->m_restitution;
    float friction = 0.4f;
    float bounciness = 0.0f;
    GetMaterialValues(friction, bounciness);
    return bounciness;
}

// Re-evaluates which rigidbody the collider belongs to and rebuilds where needed. A composited
// collider leaves its composite and rebuilds every time; another one rebuilds only if its body
// changed or it has no shapes.
void Collider2D::CheckAttachedRigidbody()
{
    Rigidbody2D* target = Rigidbody2D::FindAttachTarget(GetGameObjectPtr(), nullptr);
    const Rigidbody2D* excluded = nullptr;
    CompositeCollider2D* composite = GetComposite();
    if (composite != nullptr && m_UsedByComposite && GetCompositeCapability() != 0)
    {
        // A composited collider has no body of its own, so the composite's rigidbody stands for
        // the current one.
        Rigidbody2D* old = composite->GetAttachedRigidbody(false);
        composite->RemoveCollider(this);
        excluded = old != target ? old : nullptr;
    }
    else
    {
        Rigidbody2D* current = OwnerOf(GetAttachedBody());
        // Both are null for a collider on the ground body, so HasShapes is needed to tell that
        // case from a collider that was never built.
        if (current == target && HasShapes())
            return;
        excluded = current != target ? current : nullptr;
    }
    SetComposite(GetCompositeCollider(target));
    RecreateShapes(excluded);
}

void Collider2D::AttachToRigidbody(Rigidbody2D& rigidbody)
{
    // The old composite has to be left before the stored reference is replaced, since that
    // reference is the only way to it here.
    if (CompositeCollider2D* composite = GetComposite())
        composite->RemoveCollider(this);
    SetComposite(GetCompositeCollider(&rigidbody));
    // Not the composite's own re-creation: a new body takes the shapes in every
    // generation mode.
    if (GetEnabled())
        Collider2D::RecreateShapes(nullptr);
}

CompositeCollider2D* Collider2D::GetComposite() const
{
    // The composite is held as an instance ID and resolved on each call, so callers must handle a
    // null result.
    return m_Composite != 0 ? PPtr<CompositeCollider2D>(m_Composite).Get() : nullptr;
}

void Collider2D::SetComposite(const CompositeCollider2D* composite)
{
    m_Composite = composite != nullptr ? composite->GetInstanceID() : 0;
}

// Stricter than GetComposite: the stored composite can be set on a collider that does not use it,
// so the flag, the capability and the composite's own list are all checked.
CompositeCollider2D* Collider2D::GetListingComposite() const
{
    if (!m_UsedByComposite || GetCompositeCapability() == 0)
        return nullptr;
    CompositeCollider2D* composite = GetComposite();
    return composite != nullptr && composite->ListsCollider(this) ? composite : nullptr;
}

CompositeCollider2D* Collider2D::GetCompositeCollider(Rigidbody2D* rigidbody) const
{
    if (GetCompositeCapability() == 0 || IsDerivedFrom(&CompositeCollider2D::s_TypeRecord))
        return nullptr;
    if (rigidbody == nullptr)
        rigidbody = GetAttachedRigidbody(true);
    // A composite is looked for only on the GameObject that holds the rigidbody, not on the
    // objects between it and this collider.
    GameObject* holder = rigidbody != nullptr ? rigidbody->GetGameObjectPtr() : nullptr;
    return holder != nullptr ? holder->QueryComponent<CompositeCollider2D>() : nullptr;
}

void Collider2D::OnCompositeColliderChanged(CompositeCollider2D& composite, bool added)
{
    if (IsDerivedFrom(&CompositeCollider2D::s_TypeRecord) || (added && GetComposite() == &composite))
        return;
    // Only colliders under the same rigidbody as the composite are concerned; the others keep
    // their state.
    if (GetAttachedRigidbody(true) != composite.GetAttachedRigidbody(true))
        return;
    if (m_UsedByComposite)
        DestroyShapes(kColliderRebuild, true);
    // Set between destroying and creating: CreateShapes reads it to choose between an entry in the
    // composite and fixtures of its own. After a removal it is null, so the collider gets its own
    // fixtures back.
    SetComposite(added ? &composite : nullptr);
    GameObject* gameObject = GetGameObjectPtr();
    if (m_UsedByComposite && GetEnabled() && gameObject != nullptr && gameObject->IsActive())
        CreateShapes(nullptr);
}

bool Collider2D::OverlapPoint(const Vector2f& point)
{
    // The sync runs before the fixtures are read, so the test can take Transform changes into
    // account.
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    for (b2Fixture* fixture : m_Fixtures)
        if (fixture->GetShape()->ContainsPoint(fixture->GetBody()->GetTransform(), b2Vec2(point.x, point.y)))
            return true;
    return false;
}

int32_t Collider2D::Raycast(const Vector2f& direction, const QueryFilter2D& filter, RaycastHit2D* hits, int32_t capacity, float distance)
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (manager == nullptr || transform == nullptr)
        return 0;
    // The ray starts at the collider's offset in world space, not at the Transform's origin, and
    // its z is dropped.
    const Vector3f origin = transform->TransformPoint(Vector3f(m_Offset.x, m_Offset.y, 0.0f));
    return manager->GetQueries().Raycast(Vector2f(origin.x, origin.y), direction, filter, this, false, hits, distance, capacity);
}

int32_t Collider2D::Cast(const Vector2f& direction, const QueryFilter2D& filter, bool ignoreSiblingColliders, RaycastHit2D* hits,
    int32_t capacity, float distance)
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    // A locked world (inside its own step, where only the contact callbacks run) is
    // not swept; no script runs there, so a script's cast never meets it.
    if (capacity <= 0 || !HasShapes() || manager == nullptr || manager->GetWorld() == nullptr || manager->GetWorld()->IsLocked())
        return 0;
    dynamic_array<RaycastHit2D> found(kMemTempAlloc);
    manager->GetQueries().ColliderCastAll(*this, direction, filter, ignoreSiblingColliders, found, distance);
    // Hits beyond the capacity are dropped, and the return value is the number written: seven
    // found with room for four returns 4.
    const int32_t count = std::min(capacity, int32_t(found.size()));
    std::copy(found.begin(), found.begin() + count, hits);
    return count;
}

// Joins the boxes of every child of every fixture. Without fixtures it returns false and leaves
// the outputs untouched, so callers must test the result.
bool Collider2D::ComputeAABB(float& minX, float& minY, float& maxX, float& maxY) const
{
    if (m_Fixtures.empty())
        return false;
    bool first = true;
    for (b2Fixture* fixture : m_Fixtures)
    {
        const b2Shape* shape = fixture->GetShape();
        for (int32_t child = 0; child < shape->ChildCount(); ++child)
        {
            b2AABB box;
            shape->ComputeBounds(&box, fixture->GetBody()->GetTransform(), child, true);
            // The first box sets the bounds instead of being merged, so the callers' starting
            // values never widen the result.
            if (first)
            {
                minX = box.lower.x, minY = box.lower.y, maxX = box.upper.x, maxY = box.upper.y;
                first = false;
                continue;
            }
            minX = std::min(minX, box.lower.x);
            minY = std::min(minY, box.lower.y);
            maxX = std::max(maxX, box.upper.x);
            maxY = std::max(maxY, box.upper.y);
        }
    }
    return true;
}

AABB Collider2D::GetBounds()
{
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->AutoSyncTransforms();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    // Without fixtures the bounds are a box of zero size at the Transform's position.
    if (!ComputeAABB(minX, minY, maxX, maxY))
        return AABB(position, Vector3f(0.0f, 0.0f, 0.0f));
    // AABB takes a centre and half sizes: x from 1 to 4 gives centre 2.5 and extent 1.5. The depth
    // is zero, and z comes from the Transform because the physics plane has none.
    return AABB(Vector3f((minX + maxX) * 0.5f, (minY + maxY) * 0.5f, position.z), Vector3f((maxX - minX) * 0.5f, (maxY - minY) * 0.5f, 0.0f));
}

bool Collider2D::IsTouching(const Collider2D* other) const
{
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return manager != nullptr && manager->IsTouching(this, other);
}

bool Collider2D::IsTouchingWithFilter(const Collider2D* other, const QueryFilter2D& filter) const
{
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return manager != nullptr && manager->IsTouchingFiltered(this, other, filter);
}

bool Collider2D::IsTouchingAnyWithFilter(const QueryFilter2D& filter) const
{
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return manager != nullptr && manager->IsTouchingAnyFiltered(this, filter);
}

bool Collider2D::IsTouchingLayers(int32_t layerMask) const
{
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    return manager != nullptr && manager->IsTouchingLayers(this, layerMask);
}

void Collider2D::OnComponentAdded(Component& component)
{
    // The latest effector added replaces any earlier one in the cache.
    if (component.IsDerivedFrom(&Effector2D::s_TypeRecord))
        m_Effector = static_cast<Effector2D*>(&component);
}

void Collider2D::OnComponentRemoved(Component& component)
{
    // Any effector going clears the cache, also while another stays: the collider is
    // undriven until it wakes again and finds the one left. Clearing here also covers
    // an inactive GameObject, where the effector's own deactivation does not run.
    if (m_Effector != nullptr && component.IsDerivedFrom(&Effector2D::s_TypeRecord))
        m_Effector = nullptr;
}

// Connects GameObject messages to the methods above. The lambdas cast the receiver and the payload
// without checks, relying on the type each callback is registered for.
void Collider2D::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&Collider2D::s_TypeRecord, kOnDidAddComponent,
        [](Object* receiver, int32_t, MessageData& data) {
            if (Object* component = data.GetObject())
                static_cast<Collider2D*>(receiver)->OnComponentAdded(*static_cast<Component*>(component));
        },
        &Component::s_TypeRecord);
    GetMessageHandler().RegisterMessageCallback(&Collider2D::s_TypeRecord, kOnDidRemoveComponent,
        [](Object* receiver, int32_t, MessageData& data) {
            if (Object* component = data.GetObject())
                static_cast<Collider2D*>(receiver)->OnComponentRemoved(*static_cast<Component*>(component));
        },
        &Component::s_TypeRecord);
    // A new layer may change what the collider's contacts are filtered by.
    GetMessageHandler().RegisterMessageCallback(&Collider2D::s_TypeRecord, kOnLayersChanged,
        [](Object* receiver, int32_t, MessageData&) { static_cast<Collider2D*>(receiver)->RefreshContacts(); },
        kOnLayersChanged.parameterType);
    GetMessageHandler().RegisterMessageCallback(&Collider2D::s_TypeRecord, kOnSetPolygon2D,
        [](Object* receiver, int32_t, MessageData& data) {
            // The message carries the polygon as an address in its integer value; zero means there
            // is none, and the message is ignored.
            if (const Polygon2D* polygon = reinterpret_cast<const Polygon2D*>(uintptr_t(data.value)))
                static_cast<Collider2D*>(receiver)->OnSetPolygon2D(*polygon);
        },
        kOnSetPolygon2D.parameterType);
    // The added and removed messages share one handler and differ only in the final flag.
    GetMessageHandler().RegisterMessageCallback(&Collider2D::s_TypeRecord, kOnCompositeColliderAdded,
        [](Object* receiver, int32_t, MessageData& data) {
            if (Object* composite = data.GetObject())
                static_cast<Collider2D*>(receiver)->OnCompositeColliderChanged(*static_cast<CompositeCollider2D*>(composite), true);
        },
        kOnCompositeColliderAdded.parameterType);
    GetMessageHandler().RegisterMessageCallback(&Collider2D::s_TypeRecord, kOnCompositeColliderRemoved,
        [](Object* receiver, int32_t, MessageData& data) {
            if (Object* composite = data.GetObject())
                static_cast<Collider2D*>(receiver)->OnCompositeColliderChanged(*static_cast<CompositeCollider2D*>(composite), false);
        },
        kOnCompositeColliderRemoved.parameterType);
}

void RegisterCollider2DType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Collider2D::s_TypeRecord, &Behaviour::s_TypeRecord, "Collider2D", "", 53, int32_t(sizeof(Collider2D)), true, false);
    // Filled in before RegisterType is called, so the registered record already names the function
    // that installs the message callbacks.
    s_Info.initializeClass = Collider2D::InitializeClass;
    s_Info.module = "Physics2D";
    TypeRegistry::RegisterType(s_Info);
}
