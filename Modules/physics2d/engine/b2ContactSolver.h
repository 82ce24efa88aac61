/*
 * Declares the data a contact solve works on and the b2ContactSolver class that runs it. The
 * caller fills a b2ContactSolverSetup with the step settings, an array of contact pointers and the
 * position and velocity arrays, and the solver has a member for each of them. Beside these it
 * keeps two constraint arrays, one for the velocity passes and one for the position passes.
 * Constraint records name their bodies by indexA and indexB rather than by pointer. Joint solvers
 * get the same kind of position and velocity arrays through b2SolverContext.
 */
#pragma once

#include "Modules/physics2d/engine/b2Collision.h"
#include "Modules/physics2d/engine/b2Math.h"

#include <cstdint>

class b2Contact;
class b2StackAllocator;

struct b2StepInfo
{
    float dt = 0.0f;
    float inverseDt = 0.0f;
    float dtRatio = 1.0f;
    int32_t velocityIterations = 0;
    int32_t positionIterations = 0;
    bool warmStarting = true;
};

// Milliseconds spent in the parts of one step.
struct b2StepTimings
{
    float step = 0.0f;
    float collide = 0.0f;
    float solve = 0.0f;
    float solveSetUp = 0.0f;
    float solveVelocity = 0.0f;
    float solvePosition = 0.0f;
    float broadPhase = 0.0f;
    float impact = 0.0f;
};

struct b2SolverPosition
{
    b2Vec2 c;
    float a;
};

struct b2SolverVelocity
{
    b2Vec2 v;
    float w;
};

// What the joint solvers are handed.
struct b2SolverContext
{
    b2StepInfo step;
    b2SolverPosition* positions = nullptr;
    b2SolverVelocity* velocities = nullptr;
};

// Holds borrowed pointers and owns nothing. count is the length of contacts; positions and
// velocities carry no length of their own here.
struct b2ContactSolverSetup
{
    b2StepInfo step;
    b2Contact** contacts = nullptr;
    int32_t count = 0;
    b2SolverPosition* positions = nullptr;
    b2SolverVelocity* velocities = nullptr;
    b2StackAllocator* allocator = nullptr;
};

// Unlike the setup structs above, the floats here have no default values, so whoever fills a
// constraint must write them before a pass reads them.
struct b2ConstraintPoint
{
    b2Vec2 rA;
    b2Vec2 rB;
    float normalImpulse;
    float tangentImpulse;
    float normalMass;
    float tangentMass;
    float velocityBias;
};

struct b2VelocityConstraint
{
    b2ConstraintPoint points[b2_maxManifoldPoints];
    b2Vec2 normal;
    b2Matrix2 normalMass;
    b2Matrix2 K;
    int32_t indexA;
    int32_t indexB;
    float invMassA, invMassB;
    float invIA, invIB;
    float friction;
    float restitution;
    float tangentSpeed;
    // Bounds the entries of points that are in use; the array itself has the fixed size
    // b2_maxManifoldPoints.
    int32_t pointCount;
    int32_t contactIndex;
};

// Repeats the indices and inverse masses of b2VelocityConstraint, so that a position pass can work
// from this record alone.
struct b2PositionConstraint
{
    b2Vec2 localPoints[b2_maxManifoldPoints];
    b2Vec2 localNormal;
    b2Vec2 localPoint;
    int32_t indexA;
    int32_t indexB;
    float invMassA, invMassB;
    b2Vec2 localCenterA, localCenterB;
    float invIA, invIB;
    b2ManifoldType type;
    float radiusA, radiusB;
    int32_t pointCount;
};

// Sequential-impulse solver of one island's contacts; its arrays live on the stack
// allocator for one island solve.
class b2ContactSolver
{
public:
    explicit b2ContactSolver(const b2ContactSolverSetup& setup);
    ~b2ContactSolver();
    // A copy would hold the same raw constraint pointers as its source, and both destructors would
    // then run on them.
    b2ContactSolver(const b2ContactSolver&) = delete;
    b2ContactSolver& operator=(const b2ContactSolver&) = delete;

    void SetUpVelocityConstraints();
    void ApplyWarmStart();
    void SolveVelocities();
    void SaveImpulses();
    bool SolvePositions();
    bool SolveImpactPositions(int32_t indexA, int32_t indexB);

    b2StepInfo m_step;
    b2SolverPosition* m_positions;
    b2SolverVelocity* m_velocities;
    b2StackAllocator* m_allocator;
    b2PositionConstraint* m_positionConstraints;
    b2VelocityConstraint* m_velocityConstraints;
    b2Contact** m_contacts;
    int32_t m_count;
};
