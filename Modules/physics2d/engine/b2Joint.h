#pragma once

#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2ContactSolver.h"

#include <cstdint>

class b2BlockAllocator;

enum b2JointType : int32_t
{
    b2JointType_None = 0,
    b2JointType_Revolute = 1,
    b2JointType_Prismatic = 2,
    b2JointType_Distance = 3,
    b2JointType_Pulley = 4,
    b2JointType_Mouse = 5,
    b2JointType_Gear = 6,
    b2JointType_Wheel = 7,
    b2JointType_Weld = 8,
    b2JointType_Friction = 9,
    b2JointType_Rope = 10,
    b2JointType_Motor = 11,
};

enum b2LimitState : int32_t
{
    b2LimitState_Inactive = 0,
    b2LimitState_AtLower = 1,
    b2LimitState_AtUpper = 2,
    b2LimitState_Equal = 3,
};

// The base of every joint definition; the creator fills the fields it relies on.
struct b2JointDef
{
    b2JointType type = b2JointType_None;
    void* userData = nullptr;
    b2Body* bodyA = nullptr;
    b2Body* bodyB = nullptr;
    bool collideConnected = false;
};

// A constraint between two bodies, created and removed only through the world
// (b2World::CreateJoint, b2World::DestroyJoint). The island solver drives it through
// the three solver operations.
class b2Joint
{
public:
    virtual b2Vec2 GetWorldAnchorA() const = 0;
    virtual b2Vec2 GetWorldAnchorB() const = 0;
    virtual b2Vec2 GetReactionForce(float inverseDt) const = 0;
    virtual float GetReactionTorque(float inverseDt) const = 0;
    virtual void Dump();
    virtual void ShiftOrigin(const b2Vec2& /*newOrigin*/) {}
    virtual ~b2Joint() = default;
    virtual void SetUpVelocityConstraints(const b2SolverContext& context) = 0;
    virtual void SolveVelocities(const b2SolverContext& context) = 0;
    // True when the joint's error is within tolerance.
    virtual bool SolvePositions(const b2SolverContext& context) = 0;

    // Null for a type outside 1 to 11; nothing is allocated then.
    static b2Joint* CreateFromDef(const b2JointDef& def, b2BlockAllocator& allocator);
    static void DestroyAndFree(b2Joint* joint, b2BlockAllocator& allocator);
    // The block size a joint of this type takes (0 outside 1 to 11).
    static int32_t SizeOfType(int32_t type);

    b2JointType GetType() const { return m_type; }
    b2Body* GetBodyA() const { return m_bodyA; }
    b2Body* GetBodyB() const { return m_bodyB; }
    b2Joint* GetNext() const { return m_next; }
    bool IsActive() const { return m_bodyA->IsActive() && m_bodyB->IsActive(); }
    bool GetCollideConnected() const { return m_collideConnected; }

    b2JointType m_type;
    b2Joint* m_prev = nullptr;
    b2Joint* m_next = nullptr;
    b2JointLink m_linkA;
    b2JointLink m_linkB;
    b2Body* m_bodyA;
    b2Body* m_bodyB;
    int32_t m_index = 0;
    bool m_islandFlag = false;
    bool m_collideConnected;
    void* m_userData;

protected:
    explicit b2Joint(const b2JointDef& def);
    // The common lines of every joint's dump.
    void DumpHeader(const char* definitionName) const;
    void DumpFooter() const;
};

// The solver cache every joint fills at its velocity set-up.
struct b2JointBodyCache
{
    int32_t index;
    b2Vec2 localCenter;
    float invMass;
    float invI;

    void Read(const b2Body& body)
    {
        index = body.m_islandIndex;
        localCenter = body.m_sweep.localCenter;
        invMass = body.m_invMass;
        invI = body.m_invI;
    }
};

// Wakes both bodies of a joint (setters that change its motion).
inline void b2WakeJointBodies(b2Joint& joint)
{
    joint.m_bodyA->WakeUp();
    joint.m_bodyB->WakeUp();
}

// A setter of a joint's motion: both bodies woken, then the field set.
template <typename T>
inline void b2SetWaking(b2Joint& joint, T& field, const T& value)
{
    b2WakeJointBodies(joint);
    field = value;
}

// A limit's setters: nothing when unchanged; else the bodies woken, the field set and
// the limit's accumulated impulse dropped (it belonged to the old limit).
inline void b2SetLimitEnabled(b2Joint& joint, bool& enabled, bool flag, float& limitImpulse)
{
    if (flag == enabled)
        return;
    b2WakeJointBodies(joint);
    enabled = flag;
    limitImpulse = 0.0f;
}

inline void b2SetLimitRange(b2Joint& joint, float& lower, float& upper, float newLower, float newUpper, float& limitImpulse)
{
    if (newLower == lower && newUpper == upper)
        return;
    b2WakeJointBodies(joint);
    lower = newLower;
    upper = newUpper;
    limitImpulse = 0.0f;
}

void b2DumpFloat(const char* name, float value);
void b2DumpVec2(const char* name, const b2Vec2& value);
void b2DumpBool(const char* name, bool value);
