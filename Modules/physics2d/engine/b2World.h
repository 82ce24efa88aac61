#pragma once

#include "Modules/physics2d/engine/b2BlockAllocator.h"
#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2ContactManager.h"
#include "Modules/physics2d/engine/b2ContactSolver.h"
#include "Modules/physics2d/engine/b2StackAllocator.h"
#include "Modules/physics2d/engine/b2WorldCallbacks.h"

#include <cstdint>

class b2DebugDrawer;
class b2Joint;
struct b2DrawColor;
struct b2JointDef;

// One 2D simulation: bodies, joints, the contact manager with its broad phase and the
// block and stack allocators. Single-threaded. During Advance the world is locked:
// creation returns null and structural changes do nothing, so listener and filter
// call-backs cannot change the world's structure. The world owns its bodies, fixtures,
// joints and contacts and frees them at destruction without notifications.
class b2World
{
public:
    enum Flags : uint32_t
    {
        kNewFixture = 0x1,
        kLocked = 0x2,
        kClearForces = 0x4,
    };

    explicit b2World(const b2Vec2& gravity);
    ~b2World();
    b2World(const b2World&) = delete;
    b2World& operator=(const b2World&) = delete;

    void AttachRemovalListener(b2RemovalListener* listener) { m_removalListener = listener; }
    void AttachContactFilter(b2ContactFilter* filter) { m_contactManager.m_contactFilter = filter; }
    void AttachContactListener(b2ContactListener* listener) { m_contactManager.m_contactListener = listener; }
    void AttachDebugDrawer(b2DebugDrawer* drawer) { m_debugDrawer = drawer; }

    b2Body* CreateBody(const b2BodyDef& def);
    void RemoveBody(b2Body* body);
    b2Joint* CreateJoint(const b2JointDef& def);
    // A revolute or prismatic joint takes the gear joints that couple it with it.
    void DestroyJoint(b2Joint* joint);
    void ChangeAllowSleep(bool allowSleep);

    void Advance(float dt, int32_t velocityIterations, int32_t positionIterations);
    void ZeroForces();

    void QueryBox(b2BoxQueryCallback* callback, const b2AABB& box) const;
    void QueryBoxProxies(b2ProxyQueryCallback* callback, const b2AABB& box) const;
    void CastRay(b2RayCallback* callback, const b2Vec2& point1, const b2Vec2& point2) const;

    int32_t CountProxies() const { return m_contactManager.m_broadPhase.ProxyCount(); }
    int32_t TreeHeight() const { return m_contactManager.m_broadPhase.TreeHeight(); }
    int32_t TreeBalance() const { return m_contactManager.m_broadPhase.TreeBalance(); }
    float TreeQuality() const { return m_contactManager.m_broadPhase.TreeQuality(); }
    void MoveOrigin(const b2Vec2& newOrigin);

    // Writes the world as statements that would rebuild it (b2Print); nothing while locked.
    void WriteDump();
    void DrawDiagnostics();
    void DrawFixtureShape(const b2Fixture* fixture, const b2Transform& xf, const b2DrawColor& color);
    void DrawJointLines(const b2Joint* joint);

    bool IsLocked() const { return (m_flags & kLocked) != 0; }
    b2Body* GetBodyList() const { return m_bodyList; }
    b2Joint* GetJointList() const { return m_jointList; }
    b2Contact* GetContactList() const { return m_contactManager.m_contactList; }
    int32_t GetBodyCount() const { return m_bodyCount; }
    int32_t GetJointCount() const { return m_jointCount; }
    int32_t GetContactCount() const { return m_contactManager.m_contactCount; }
    const b2StepTimings& GetTimings() const { return m_timings; }
    b2BlockAllocator& GetBlockAllocator() { return m_blockAllocator; }
    b2StackAllocator& GetStackAllocator() { return m_stackAllocator; }
    b2ContactManager& GetContactManager() { return m_contactManager; }

    b2BlockAllocator m_blockAllocator;
    b2StackAllocator m_stackAllocator;
    uint32_t m_flags = kClearForces;
    b2ContactManager m_contactManager;
    b2Body* m_bodyList = nullptr;
    b2Joint* m_jointList = nullptr;
    int32_t m_bodyCount = 0;
    int32_t m_jointCount = 0;
    b2Vec2 m_gravity;
    bool m_allowSleep = true;
    b2RemovalListener* m_removalListener = nullptr;
    b2DebugDrawer* m_debugDrawer = nullptr;
    float m_previousInverseDt = 0.0f;
    bool m_warmStarting = true;
    bool m_continuousPhysics = true;
    bool m_subStepping = false;
    bool m_stepComplete = true;
    b2StepTimings m_timings;

private:
    void SolveIslands(const b2StepInfo& step);
    void SolveImpacts(const b2StepInfo& step);
    void RemoveJointOnly(b2Joint* joint);
    void FlagContactsBetween(b2Body* bodyA, b2Body* bodyB);
};
