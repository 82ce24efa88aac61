#pragma once

#include "Modules/physics2d/engine/b2ContactSolver.h"

#include <cstdint>

class b2Body;
class b2Contact;
class b2ContactListener;
class b2Joint;
class b2StackAllocator;

// One group of bodies connected by touching contacts and joints, solved together.
// Its arrays come from the stack allocator and go back in reverse order; the add
// operations do not test the capacities (the world sizes islands).
class b2Island
{
public:
    b2Island(int32_t bodyCapacity, int32_t contactCapacity, int32_t jointCapacity, b2StackAllocator* allocator, b2ContactListener* listener);
    ~b2Island();
    b2Island(const b2Island&) = delete;
    b2Island& operator=(const b2Island&) = delete;

    void Clear()
    {
        m_bodyCount = 0;
        m_contactCount = 0;
        m_jointCount = 0;
    }
    void AddBody(b2Body* body);
    void AddContact(b2Contact* contact) { m_contacts[m_contactCount++] = contact; }
    void AddJoint(b2Joint* joint) { m_joints[m_jointCount++] = joint; }

    void SolveStep(b2StepTimings* timings, const b2StepInfo& step, const b2Vec2& gravity, bool allowSleep);
    void SolveImpact(const b2StepInfo& subStep, int32_t indexA, int32_t indexB);
    void ReportImpulses(const b2VelocityConstraint* constraints);

    b2StackAllocator* m_allocator;
    b2ContactListener* m_listener;
    b2Body** m_bodies;
    b2Contact** m_contacts;
    b2Joint** m_joints;
    b2SolverPosition* m_positions;
    b2SolverVelocity* m_velocities;
    int32_t m_bodyCount = 0;
    int32_t m_jointCount = 0;
    int32_t m_contactCount = 0;
    int32_t m_bodyCapacity;
    int32_t m_contactCapacity;
    int32_t m_jointCapacity;
};
