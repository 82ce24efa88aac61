#pragma once

#include "Modules/physics2d/engine/b2Fixture.h"
#include "Modules/physics2d/engine/b2Math.h"

#include <cstdint>

class b2Body;
class b2Contact;
class b2Joint;
class b2World;

enum b2BodyType : int32_t
{
    b2BodyType_Static = 0,
    b2BodyType_Kinematic = 1,
    b2BodyType_Dynamic = 2,
};

// What a dynamic body reads of its owner (the component that carries it) when it
// recomputes its mass, and the call-back that re-applies the owner's constraints
// afterwards. A body without an owner takes the mass data its fixtures sum to.
class b2BodyOwner
{
public:
    virtual float GetMass() const = 0;
    // Automatic mass: the body writes the clamped fixture mass back.
    virtual bool UsesAutoMass() const = 0;
    virtual void SetMass(float mass) = 0;
    virtual bool GetExplicitInertia(float* inertia) const = 0;
    virtual bool GetExplicitCenterOfMass(b2Vec2* center) const = 0;
    virtual void ReapplyConstraints(b2Body& body) = 0;

protected:
    ~b2BodyOwner() = default;
};

// The creation record; the creator fills every field.
struct b2BodyDef
{
    b2BodyType type = b2BodyType_Static;
    b2Vec2 position;
    float angle = 0.0f;
    b2Vec2 linearVelocity;
    float angularVelocity = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool allowSleep = true;
    bool awake = true;
    bool fixedRotation = false;
    bool bullet = false;
    bool active = true;
    b2BodyOwner* userData = nullptr;
    float gravityScale = 1.0f;
};

struct b2ContactLink
{
    b2Body* other = nullptr;
    b2Contact* contact = nullptr;
    b2ContactLink* prev = nullptr;
    b2ContactLink* next = nullptr;
};

struct b2JointLink
{
    b2Body* other = nullptr;
    b2Joint* joint = nullptr;
    b2JointLink* prev = nullptr;
    b2JointLink* next = nullptr;
};

// One rigid body of a b2World, created by b2World::CreateBody and removed by
// b2World::RemoveBody. Structural operations are ignored while the world steps.
class b2Body
{
public:
    enum Flags : uint16_t
    {
        kInIsland = 0x0001,
        kAwake = 0x0002,
        kAutoSleep = 0x0004,
        kBullet = 0x0008,
        kFixedRotation = 0x0010,
        kActive = 0x0020,
        kStartAsleep = 0x0400,
    };

    b2Body(const b2BodyDef& def, b2World* world);

    // Null while the world is locked.
    b2Fixture* CreateFixture(const b2FixtureDef& def, bool resetMass);
    b2Fixture* CreateFixture(const b2Shape& shape, float density);
    void RemoveFixture(b2Fixture* fixture, bool resetMass);

    void ResetMassData();
    void ApplyMassData(const b2MassProperties& massData);
    void ChangeType(b2BodyType type);
    void PlaceAt(const b2Vec2& position, float angle);
    void SyncFixtureProxies();
    void ChangeActive(bool active);
    void ChangeFixedRotation(bool fixedRotation);
    bool CanCollideWith(const b2Body& other) const;
    void WakeUp();
    void PutToSleep();
    void WriteDump() const;

    b2BodyType GetType() const { return m_type; }
    bool IsAwake() const { return (m_flags & kAwake) != 0; }
    bool IsActive() const { return (m_flags & kActive) != 0; }
    bool IsBullet() const { return (m_flags & kBullet) != 0; }
    const b2Transform& GetTransform() const { return m_xf; }
    const b2Vec2& GetPosition() const { return m_xf.p; }
    float GetAngle() const { return m_sweep.a; }
    const b2Vec2& GetWorldCenter() const { return m_sweep.c; }
    const b2Vec2& GetLocalCenter() const { return m_sweep.localCenter; }
    float GetMass() const { return m_mass; }
    float GetInertia() const { return m_I + m_mass * b2Dot(m_sweep.localCenter, m_sweep.localCenter); }
    b2Fixture* GetFixtureList() const { return m_fixtureList; }
    b2JointLink* GetJointList() const { return m_jointList; }
    b2ContactLink* GetContactList() const { return m_contactList; }
    b2Body* GetNext() const { return m_next; }
    b2World* GetWorld() const { return m_world; }
    b2Vec2 GetWorldPoint(const b2Vec2& local) const { return b2TransformPoint(m_xf, local); }
    b2Vec2 GetLocalPoint(const b2Vec2& world) const { return b2TransformPointBack(m_xf, world); }

    // Advances the sweep to alpha and rebuilds the transform there (continuous collision).
    void AdvanceTo(float alpha);
    void SyncTransform();

    b2BodyType m_type;
    uint16_t m_flags = 0;
    int32_t m_islandIndex = 0;
    b2Transform m_xf;
    b2Sweep m_sweep;
    b2Vec2 m_linearVelocity;
    float m_angularVelocity = 0.0f;
    b2Vec2 m_force;
    float m_torque = 0.0f;
    b2World* m_world;
    b2Body* m_prev = nullptr;
    b2Body* m_next = nullptr;
    b2Fixture* m_fixtureList = nullptr;
    int32_t m_fixtureCount = 0;
    b2JointLink* m_jointList = nullptr;
    b2ContactLink* m_contactList = nullptr;
    float m_mass = 0.0f;
    float m_invMass = 0.0f;
    float m_I = 0.0f;
    float m_invI = 0.0f;
    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    float m_gravityScale = 1.0f;
    float m_sleepTime = 0.0f;
    b2BodyOwner* m_userData = nullptr;

private:
    void RemoveAllContacts();
};
