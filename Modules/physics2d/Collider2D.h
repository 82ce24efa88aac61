#pragma once

#include "Modules/physics2d/ColliderPathGeometry.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class b2Body;
class b2Fixture;
class b2Shape;
class CompositeCollider2D;
class Effector2D;
class PhysicsMaterial2D;
class Rigidbody2D;
struct Polygon2D;
struct QueryFilter2D;
struct RaycastHit2D;

// Modes of Collider2D::DestroyShapes.
enum Collider2DDestroyMode : int32_t
{
    kColliderRebuild = 0,
    kColliderDeactivated = 1,
    kColliderDisabled = 2,
    kColliderMovingBody = 3,
};

// The base of every 2D collider. A subclass only makes geometry (GenerateShapes, in
// the body's frame through the relative matrix); the base puts it on one body of the
// 2D world as fixtures (the rigid body on its GameObject, else the nearest one up
// the hierarchy, else the ground body), resolves friction, bounciness, density and
// the trigger flag, and rebuilds the fixtures whenever something that shapes them
// changes, telling the 2D manager so that collision messages stay consistent.
// Main thread only.
class Collider2D : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;

    Collider2D(MemoryLabel label, CreationMode mode);
    ~Collider2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void Deactivate(int32_t mode) override;
    void SetEnabled(bool value) override;
    void AddToManager() override;
    void RemoveFromManager(int32_t mode);
    void RemoveFromManager() override { RemoveFromManager(0); }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();

    virtual void DestroyShapes(int32_t mode, bool dispatchNow);
    virtual void RecreateShapes(const Rigidbody2D* excluded);
    virtual void SetOffset(const Vector2f& offset);
    // 0 cannot be composited, 1 contributes shapes, 2 contributes paths.
    virtual int32_t GetCompositeCapability() const = 0;
    // Appends new shapes (world block allocator) mapped into the body's frame by
    // the relative matrix; false when nothing valid could be made.
    virtual bool GenerateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& relative) = 0;
    // A paths member's geometry for its composite, in body-space integer paths; the
    // base makes none.
    virtual bool GeneratePaths(ColliderIntPaths& paths, const Matrix4x4f& relative)
    {
        (void)paths;
        (void)relative;
        return false;
    }
    virtual void OnSetPolygon2D(const Polygon2D& polygon) { (void)polygon; }

    // Builds the fixtures; false when the collider ended without them.
    bool CreateShapes(const Rigidbody2D* excluded);
    // The body the collider attaches to and its Transform's matrix relative to it.
    void FindBodyAndRelativeTransform(b2Body*& body, Matrix4x4f& relative, const Rigidbody2D* excluded) const;
    // The rigid body owning the first fixture's body; without fixtures and with
    // search, the own GameObject's, else the first one up the hierarchy.
    Rigidbody2D* GetAttachedRigidbody(bool search) const;
    b2Body* GetAttachedBody() const;
    // The material values in force: own material, the rigid body's, the default.
    PhysicsMaterial2D* GetMaterialValues(float& friction, float& bounciness) const;
    void UpdateMaterialValues();
    void RefreshContacts();
    void WakeContactBodies();
    void CheckAttachedRigidbody();
    void AttachToRigidbody(Rigidbody2D& rigidbody);

    float GetDensity() const { return m_Density; }
    // Allowed only under a dynamic auto-mass rigid body (else a warning).
    void SetDensity(float density);
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool value);
    bool GetUsedByEffector() const { return m_UsedByEffector; }
    void SetUsedByEffector(bool value) { m_UsedByEffector = value; }
    bool GetUsedByComposite() const { return m_UsedByComposite; }
    void SetUsedByComposite(bool value);
    const Vector2f& GetOffset() const { return m_Offset; }
    int32_t GetMaterial() const { return m_Material; }
    void SetMaterial(int32_t materialInstanceID);
    float GetFriction() const;
    float GetBounciness() const;
    int32_t GetErrorState() const { return m_ErrorState; }
    void SetErrorState(int32_t state) { m_ErrorState = state; }
    const dynamic_array<b2Fixture*>& GetFixtures() const { return m_Fixtures; }
    bool HasShapes() const { return !m_Fixtures.empty(); }
    const Matrix4x4f& GetRelativeTransform() const { return m_RelativeTransform; }
    const Vector3f& GetBodyScale() const { return m_BodyScale; }
    // The composite that takes this collider's geometry, or null.
    CompositeCollider2D* GetComposite() const;
    // The composite a collider would belong to: the one on the rigid body's GameObject
    // (the given body, else the attached one searched for); null for colliders that
    // cannot be composited and for composites.
    CompositeCollider2D* GetCompositeCollider(Rigidbody2D* rigidbody) const;
    // "OnCompositeColliderAdded" / "OnCompositeColliderRemoved".
    void OnCompositeColliderChanged(CompositeCollider2D& composite, bool added);
    // "OnDidAddComponent" / "OnDidRemoveComponent": an added effector becomes the cached
    // one; when any effector goes the cache is cleared (Awake finds one that stays).
    void OnComponentAdded(Component& component);
    void OnComponentRemoved(Component& component);
    Effector2D* GetEffector() const { return m_Effector; }
    void SetEffector(Effector2D* effector) { m_Effector = effector; }

    // Queries (each first applies pending Transform changes when auto sync is on).
    bool OverlapPoint(const Vector2f& point);
    // A ray from the offset point (through the Transform, z 0) along the direction: the
    // collider itself is skipped; colliders that hold the start come first only as
    // queriesStartInColliders says. The number of hits copied (0 without a
    // GameObject's Transform).
    int32_t Raycast(const Vector2f& direction, const QueryFilter2D& filter, RaycastHit2D* hits, int32_t capacity, float distance);
    // This collider's shapes swept along the direction over the distance, the nearest
    // hit of each other collider first; with ignoreSiblingColliders shapes on the same
    // body do not count either. The number of hits copied: 0 with no room, without
    // shapes or while the world steps.
    int32_t Cast(const Vector2f& direction, const QueryFilter2D& filter, bool ignoreSiblingColliders, RaycastHit2D* hits, int32_t capacity,
        float distance);
    // False without fixtures; otherwise the union of every child box.
    bool ComputeAABB(float& minX, float& minY, float& maxX, float& maxY) const;
    // The union of the fixtures' bounds at the Transform's depth; without fixtures an
    // empty box at the Transform's position.
    AABB GetBounds();
    bool IsTouching(const Collider2D* other) const;
    // Contacts with other that pass the filter; false for a null other or the collider
    // itself.
    bool IsTouchingWithFilter(const Collider2D* other, const QueryFilter2D& filter) const;
    // A current contact with any collider that passes the filter.
    bool IsTouchingAnyWithFilter(const QueryFilter2D& filter) const;
    // A current contact with a collider whose GameObject's layer is in the mask.
    bool IsTouchingLayers(int32_t layerMask) const;

    // The world polygon radius (the settings' default contact offset).
    static float GetPolygonRadius();

    // Incremental edits of the fixture list (colliders that change cell by cell):
    // removes fixtures first..last (inclusive, clamped to the list) from their body,
    // and appends one fixture per shape on the body, with the collider's material,
    // density and trigger flag. Neither recomputes the body's mass.
    void DestroyFixtureRange(int32_t first, int32_t last);
    void CreateFixtures(b2Body& body, const dynamic_array<b2Shape*>& shapes);
    // Float paths as Clipper's integer paths: each point moved by the offset, through
    // the matrix, scaled.
    static void ToClipperPaths(const Polygon2D& paths, ColliderIntPaths& out, const Matrix4x4f& matrix, const Vector2f& offset);

protected:
    void SetComposite(const CompositeCollider2D* composite);
    // The relative transform and body scale of a finished creation.
    void StoreCreationTransform(const Matrix4x4f& relative, const Rigidbody2D* rigidbody);
    // The composite this collider is a listed member of, or null.
    CompositeCollider2D* GetListingComposite() const;

    int32_t m_Material = 0;
    Vector2f m_Offset;
    float m_Density = 1.0f;
    bool m_IsTrigger = false;
    bool m_UsedByEffector = false;
    bool m_UsedByComposite = false;
    int32_t m_ErrorState = 0;
    dynamic_array<b2Fixture*> m_Fixtures{kMemPhysics2D};
    Matrix4x4f m_RelativeTransform = Matrix4x4f::identity;
    Vector3f m_BodyScale;
    Effector2D* m_Effector = nullptr;
    // The composite by instance id, so that a composite destroyed first leaves nothing
    // dangling here.
    int32_t m_Composite = 0;
};

// Shapes of the world's block allocator (null without a world); DeleteWorldShape
// returns one by its type.
b2Shape* NewCircleShape();
// A segment with both ends and both ghost neighbours at the origin, none in use.
b2Shape* NewEdgeShape();
b2Shape* NewPolygonShape();
b2Shape* NewCapsuleShape();
b2Shape* NewChainShape();
void DeleteWorldShape(b2Shape* shape);
// Whether the points make a polygon of some area once points closer than the weld
// distance are merged.
bool IsValidPolygonPointSet(const Vector2f* points, int32_t count, float weldDistanceSquared);
// Closed paths of at least 3 points cut into convex polygon shapes of at most 8
// vertices (odd winding), vertices closer than the tolerance dropped, one shape
// appended per valid polygon; pieces that make none set the error state to 2. True
// when at least one was made.
bool CreatePolygonShapesFromPaths(dynamic_array<b2Shape*>& shapes, const Polygon2D& paths, const Matrix4x4f& matrix, const Vector2f& offset,
    int32_t* errorState, float tolerance);
void RegisterCollider2DType();
