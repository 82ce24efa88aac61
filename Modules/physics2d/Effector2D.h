#pragma once

#include "Modules/physics2d/Physics2DLists.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Collider2D;
class b2Body;
class b2Contact;
class b2Fixture;

// One contact of an effector's collider with another collider, seen from the
// effector's side. The contact's manifold normal points from fixture A to fixture B:
// an effector whose collider is fixture B turns it round.
struct EffectorContactRecord
{
    b2Body* ownBody;
    Collider2D* ownCollider;
    b2Fixture* ownFixture;
    int32_t ownChildIndex;
    b2Body* otherBody;
    Collider2D* otherCollider;
    b2Fixture* otherFixture;
    int32_t otherChildIndex;
    b2Contact* contact;
    bool ownIsA;
};

// The generator of the effectors' random variations: xorshift128, seeded as the
// engine seeds it (0 gives {0, 1, 1812433254, 1900727103}).
class EffectorRand
{
public:
    explicit EffectorRand(uint32_t seed = 0);
    // A float in [0, 1], both ends included.
    float GetFloat();

private:
    uint32_t m_X, m_Y, m_Z, m_W;
};

// The base of the effectors: components that change how the bodies touching the
// colliders of their GameObject that are "used by effector" move or collide. It keeps
// one record per live contact of those colliders, an optional collider mask that
// replaces the layer matrix for them, and its place in the manager's effector list,
// through which it is updated after each world step. Main thread only.
class Effector2D : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;

    Effector2D(MemoryLabel label, CreationMode mode);
    ~Effector2D() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Deactivate(int32_t mode) override;
    void Awake(int32_t mode) override;
    void Reset() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    virtual void OnContactBegin(EffectorContactRecord& record) = 0;
    virtual void OnContactPreSolve(EffectorContactRecord& record) = 0;
    virtual void UpdateEffector(float deltaTime) = 0;
    virtual bool UsesContactRecords() const = 0;
    virtual bool RefusesMaskedContacts() const { return false; }
    virtual bool GetRequiresCollider() const { return true; }
    virtual bool GetDesignedForTrigger() const = 0;
    virtual bool GetDesignedForNonTrigger() const = 0;
    virtual void RefreshEffector();

    bool GetUseColliderMask() const { return m_UseColliderMask; }
    void SetUseColliderMask(bool value);
    uint32_t GetColliderMask() const { return m_ColliderMask; }
    void SetColliderMask(uint32_t mask);
    const dynamic_array<EffectorContactRecord>& GetContactRecords() const { return m_Records; }
    size_t GetContactRecordCount() const { return m_Records.size(); }

    // The manager's contact listener and filter.
    static void DispatchContactBegin(b2Contact* contact);
    static void DispatchContactPreSolve(b2Contact* contact);
    static void RemoveContactRecords(b2Contact* contact);
    // Whether a or b belongs to an effector whose collider mask decides the pair.
    static bool IsMasked(const Collider2D& a, const Collider2D& b);
    static bool ShouldCollideMasked(const Collider2D& a, const Collider2D& b);

    // The effector an effector-used collider belongs to: the first effector of its
    // GameObject, given to its colliders when either wakes.
    static Effector2D* FindEffectorOf(const Collider2D& collider);
    // Gives the effector (or null) to every collider of the GameObject.
    static void AttachToColliders(GameObject& gameObject, Effector2D* effector);

    Physics2DListNode m_EffectorNode;

protected:
    void WakeContactBodies();
    // Sorts the records by other body (then fixture) so that each body's records
    // form one run; FindLastRecordOfBody gives the run's end.
    void GroupRecordsByBody();
    size_t FindLastRecordOfBody(size_t first) const;
    // The drag of the point and area effectors on one body.
    static void ApplyVelocityDrag(b2Body& body, float drag, float angularDrag, float deltaTime);

    dynamic_array<EffectorContactRecord> m_Records;
    bool m_UseColliderMask = true;
    uint32_t m_ColliderMask = 0xFFFFFFFFu;
};

void RegisterEffector2DType();
