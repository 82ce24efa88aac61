#pragma once

#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/math/AABB.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class Transform;

namespace physics
{
class PhysicMaterial;
class Rigidbody;

// Sent to a GameObject's components to make its colliders build their part of the
// world again (no data).
extern MessageDescriptor kForceRecreateCollider;

// The base of the collider components. While enabled on an active GameObject it
// owns a shape of the world: on its GameObject's Rigidbody when there is one,
// otherwise on a static actor of its own at the Transform's pose. Main thread only.
class Collider : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;

    Collider(MemoryLabel label, CreationMode mode);
    ~Collider() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddToManager() override;
    void RemoveFromManager() override;

    bool GetIsTrigger() const { return m_IsTrigger; }
    // Kinds that cannot be triggers refuse in their own words.
    virtual void SetIsTrigger(bool trigger);
    virtual bool SupportsTrigger() const { return true; }
    float GetContactOffset() const { return m_ContactOffset; }
    // Only while the collider has a shape: values of 0 or less log "Contact offset must
    // be greater than zero" and keep the old one; others are stored and given to the
    // shape, which keeps it through rebuilds (until then it uses the world's default).
    void SetContactOffset(float offset);
    // The shared material's instance id (0: the default material).
    int32_t GetMaterialID() const { return m_MaterialID; }
    // A kind that takes no material logs "Setting the Material property is not
    // supported for Colliders of type <class>." and keeps what it has.
    void SetMaterialID(int32_t instanceID);
    // Whether this kind of collider takes a physic material.
    virtual bool SupportsMaterial() const { return true; }
    // The shape takes the material's current values (the world keeps a copy).
    void RefreshWorldMaterial();
    // The collider's own copy of its material, made on first use ("<name> (Instance)").
    PhysicMaterial* GetMaterialInstance();
    Rigidbody* GetRigidbody() const { return m_Body; }
    AABB GetBounds() const;
    // A ray against this collider alone; direction of unit length.
    bool Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, Hit& hit) const;
    Vector3f ClosestPointOnBounds(const Vector3f& point) const;
    Vector3f ClosestPoint(const Vector3f& point) const;

    ShapeId GetShape() const { return m_Shape; }
    ActorId GetActor() const;
    // The shape's pose from the Transform (relative to the body's when attached).
    virtual void UpdatePoseFromTransform();
    // Rebuilds the shape from the stored geometry and the Transform's scale.
    virtual void RebuildShape();
    // Attaches to (or detaches from) the Rigidbody of its GameObject.
    virtual void ReattachToBody();
    // Leaves the world: the shape and an own actor go (kinds without a shape leave
    // what they joined instead).
    virtual void Cleanup() { DestroyShape(); }
    // Kinds that join the Rigidbody of an ancestor too (wheels): a body that comes to
    // life above them tells them.
    virtual bool JoinsAncestorBodies() const { return false; }
    // Joins the world again with the given body left out (a body releasing its actor
    // hands such colliders to the next body up); the other kinds attach as usual.
    virtual void Create(Rigidbody* leaveOut)
    {
        (void)leaveOut;
        ReattachToBody();
    }
    // The shape description of this collider's geometry at the given lossy scale;
    // false when the collider has no valid geometry (a mesh collider without a mesh).
    virtual bool BuildShape(const Vector3f& scale, ShapeDesc& desc) const = 0;
    // The kind of the actor of a collider without a Rigidbody.
    virtual ActorKind OwnActorKind() const { return ActorKind::kStatic; }
    // Only box, sphere, capsule and convex mesh colliders have a closest point: every
    // other kind (character controllers, wheels, terrains) is refused.
    virtual bool SupportsClosestPoint() const { return false; }
    // The texture coordinate of a world-space point on a collider whose surface maps
    // points to texture space by position (terrains); false for every other kind.
    virtual bool TexCoordOfSurfacePoint(const Vector3f& point, Vector2f& coordinate) const
    {
        (void)point;
        (void)coordinate;
        return false;
    }

    // The handler of kForceRecreateCollider every collider shares: joins the world
    // again, no body left out, when the GameObject is active and the collider enabled.
    void OnForceRecreate();
    static void OnForceRecreateHandler(Object* receiver, int32_t, MessageData&);

    // A collider's address in two words of query filter data (words 1 and 3).
    static void SplitPointerWords(const Collider* collider, uint32_t& low, uint32_t& high)
    {
        const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(collider));
        low = uint32_t(bits & 0xffffffffu);
        high = uint32_t(bits >> 32);
    }
    static Collider* JoinPointerWords(uint32_t low, uint32_t high)
    {
        return reinterpret_cast<Collider*>(uintptr_t((uint64_t(high) << 32) | low));
    }

    // Colliders this one ignores (by instance id), for the pair ignores of new shapes.
    std::vector<int32_t>& IgnoredColliders() { return m_Ignored; }

protected:
    void CreateShape();
    void DestroyShape();
    Vector3f GetLossyScale() const;
    Material GetWorldMaterial() const;

    ShapeId m_Shape = kInvalidId;
    ActorId m_OwnActor = kInvalidId;
    Rigidbody* m_Body = nullptr;
    bool m_IsTrigger = false;
    float m_ContactOffset = 0.01f;
    // Whether a script set m_ContactOffset on the shape: until then the shape takes the
    // world's default offset, which follows Physics.defaultContactOffset.
    bool m_HasOwnContactOffset = false;
    int32_t m_MaterialID = 0;
    int32_t m_MaterialInstanceID = 0;
    std::vector<int32_t> m_Ignored;
};

class BoxCollider : public Collider
{
public:
    static TypeRecord s_TypeRecord;
    BoxCollider(MemoryLabel label, CreationMode mode) : Collider(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    bool SupportsClosestPoint() const override { return true; }

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    const Vector3f& GetSize() const { return m_Size; }
    void SetSize(const Vector3f& size);
    bool BuildShape(const Vector3f& scale, ShapeDesc& desc) const override;
    // Fits the box to the local bounds of the mesh the GameObject's MeshFilter holds;
    // nothing without one.
    void ResetWithContext() override;

private:
    Vector3f m_Center;
    Vector3f m_Size = Vector3f(1.0f, 1.0f, 1.0f);
};

class SphereCollider : public Collider
{
public:
    static TypeRecord s_TypeRecord;
    SphereCollider(MemoryLabel label, CreationMode mode) : Collider(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    bool SupportsClosestPoint() const override { return true; }

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    bool BuildShape(const Vector3f& scale, ShapeDesc& desc) const override;

private:
    Vector3f m_Center;
    float m_Radius = 0.5f;
};

class CapsuleCollider : public Collider
{
public:
    static TypeRecord s_TypeRecord;
    CapsuleCollider(MemoryLabel label, CreationMode mode) : Collider(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    bool SupportsClosestPoint() const override { return true; }

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    int32_t GetDirection() const { return m_Direction; }
    void SetDirection(int32_t axis);
    bool BuildShape(const Vector3f& scale, ShapeDesc& desc) const override;

private:
    Vector3f m_Center;
    float m_Radius = 0.5f;
    float m_Height = 2.0f;
    int32_t m_Direction = 1;
};

// A collider over a Mesh: its triangles, or with convex set the convex hull of its
// vertices (at most 255 of them are used).
class MeshCollider : public Collider
{
public:
    static TypeRecord s_TypeRecord;
    MeshCollider(MemoryLabel label, CreationMode mode) : Collider(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetSharedMeshID() const { return m_MeshID; }
    void SetSharedMeshID(int32_t instanceID);
    bool GetConvex() const { return m_Convex; }
    void SetConvex(bool convex);
    int32_t GetCookingOptions() const { return m_CookingOptions; }
    void SetCookingOptions(int32_t options) { m_CookingOptions = options; }
    float GetSkinWidth() const { return m_SkinWidth; }
    void SetSkinWidth(float width) { m_SkinWidth = width; }
    bool GetInflateMesh() const { return m_InflateMesh; }
    void SetInflateMesh(bool inflate) { m_InflateMesh = inflate; }
    bool BuildShape(const Vector3f& scale, ShapeDesc& desc) const override;
    bool SupportsClosestPoint() const override { return m_Convex; }
    // Takes the mesh the GameObject's MeshFilter holds; nothing without one.
    void ResetWithContext() override;

private:
    int32_t m_MeshID = 0;
    bool m_Convex = false;
    bool m_InflateMesh = false;
    int32_t m_CookingOptions = 14;
    float m_SkinWidth = 0.01f;
};

// The texture coordinate at a ray hit: on a mesh collider from the hit face (channel 0,
// or 1 when asked), on a terrain the hit point in its texture space; (0, 0) for other
// colliders, a face outside the mesh or a channel it lacks.
Vector2f CalculateRaycastTexCoord(const Collider* collider, const Vector2f& barycentric, const Vector3f& point, int32_t face, int32_t channel);

void RegisterColliderTypes();
} // namespace physics
