/*
 * Advances a group of connected bodies by one step. Body state is copied into flat position and
 * velocity arrays, the contact solver and the joints change those arrays in turn, and the result
 * is copied back to the bodies. The full step applies forces, solves contacts and joints and may
 * put the whole group to sleep, while the impact step solves contacts only. Both finish by
 * reporting the contact impulses to the listener.
 */
#include "Modules/physics2d/engine/b2Island.h"

#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2Joint.h"
#include "Modules/physics2d/engine/b2StackAllocator.h"
#include "Modules/physics2d/engine/b2StopWatch.h"
#include "Modules/physics2d/engine/b2WorldCallbacks.h"

b2Island::b2Island(int32_t bodyCapacity, int32_t contactCapacity, int32_t jointCapacity, b2StackAllocator* allocator, b2ContactListener* listener)
    : m_allocator(allocator)
    , m_listener(listener)
    , m_bodyCapacity(bodyCapacity)
    , m_contactCapacity(contactCapacity)
    , m_jointCapacity(jointCapacity)
{
    m_bodies = static_cast<b2Body**>(allocator->Push(int32_t(bodyCapacity * sizeof(b2Body*))));
    m_contacts = static_cast<b2Contact**>(allocator->Push(int32_t(contactCapacity * sizeof(b2Contact*))));
    m_joints = static_cast<b2Joint**>(allocator->Push(int32_t(jointCapacity * sizeof(b2Joint*))));
    m_velocities = static_cast<b2SolverVelocity*>(allocator->Push(int32_t(bodyCapacity * sizeof(b2SolverVelocity))));
    m_positions = static_cast<b2SolverPosition*>(allocator->Push(int32_t(bodyCapacity * sizeof(b2SolverPosition))));
}

b2Island::~b2Island()
{
    m_allocator->Pop(m_positions);
    m_allocator->Pop(m_velocities);
    m_allocator->Pop(m_joints);
    m_allocator->Pop(m_contacts);
    m_allocator->Pop(m_bodies);
}

void b2Island::AddBody(b2Body* body)
{
    // The index is the body's slot in the position and velocity arrays, through which joints find
    // their bodies. Adding the body to another island overwrites it, so it holds only for the
    // island the body joined last.
    body->m_islandIndex = m_bodyCount;
    m_bodies[m_bodyCount++] = body;
}

// Integrates positions with the per-step translation and rotation limits.
static void IntegrateIslandPositions(b2SolverPosition* positions, b2SolverVelocity* velocities, int32_t count, float h)
{
    for (int32_t i = 0; i < count; ++i)
    {
        b2Vec2 c = positions[i].c;
        float a = positions[i].a;
        b2Vec2 v = velocities[i].v;
        float w = velocities[i].w;
        b2Vec2 translation = h * v;
        // The limit applies to the distance moved in one step, not to the speed. With a limit of 2
        // and h = 0.02, a speed of 200 would move 4, so it is halved to 100 and the body moves 2.
        if (b2Dot(translation, translation) > g_b2Tuning.maxTranslationSpeedSquared)
            v *= g_b2Tuning.maxTranslationSpeed / translation.Length();
        float rotation = h * w;
        if (rotation * rotation > g_b2Tuning.maxRotationSpeedSquared)
            w *= g_b2Tuning.maxRotationSpeed / std::fabs(rotation);
        c += h * v;
        a += h * w;
        positions[i].c = c;
        positions[i].a = a;
        // The limited velocity is stored too, so the body leaves the step with the reduced speed.
        velocities[i].v = v;
        velocities[i].w = w;
    }
}

void b2Island::SolveStep(b2StepTimings* timings, const b2StepInfo& step, const b2Vec2& gravity, bool allowSleep)
{
    b2StopWatch watch;
    float h = step.dt;

    for (int32_t i = 0; i < m_bodyCount; ++i)
    {
        b2Body* body = m_bodies[i];
        b2Vec2 c = body->m_sweep.c;
        float a = body->m_sweep.a;
        b2Vec2 v = body->m_linearVelocity;
        float w = body->m_angularVelocity;
        // Keeps the pose at the start of the step, so that the sweep spans the motion from here to
        // the solved pose.
        body->m_sweep.c0 = c;
        body->m_sweep.a0 = a;
        // Other body types take no gravity, force or damping and enter the solver with the
        // velocity they were given.
        if (body->m_type == b2BodyType_Dynamic)
        {
            v += h * (body->m_gravityScale * gravity + body->m_invMass * body->m_force);
            w += h * body->m_invI * body->m_torque;
            // This form of damping stays between 0 and 1 for any non-negative damping. With h =
            // 0.02 and a damping of 5 the factor is 1 / 1.1, about 0.91; a plain 1 - h * damping
            // would turn negative once the product passed 1.
            v *= 1.0f / (1.0f + h * body->m_linearDamping);
            w *= 1.0f / (1.0f + h * body->m_angularDamping);
        }
        m_positions[i].c = c;
        m_positions[i].a = a;
        m_velocities[i].v = v;
        m_velocities[i].w = w;
    }

    b2SolverContext context;
    context.step = step;
    context.positions = m_positions;
    context.velocities = m_velocities;

    b2ContactSolverSetup setup;
    setup.step = step;
    setup.contacts = m_contacts;
    setup.count = m_contactCount;
    setup.positions = m_positions;
    setup.velocities = m_velocities;
    setup.allocator = m_allocator;
    b2ContactSolver contactSolver(setup);
    contactSolver.SetUpVelocityConstraints();
    // Contact warm starting comes before the joint set-up, so the joints read velocities that
    // already include it. Each joint handles its own warm start during its set-up.
    if (step.warmStarting)
        contactSolver.ApplyWarmStart();
    for (int32_t i = 0; i < m_jointCount; ++i)
        m_joints[i]->SetUpVelocityConstraints(context);
    timings->solveSetUp = watch.ElapsedMilliseconds();

    watch.Restart();
    for (int32_t iteration = 0; iteration < step.velocityIterations; ++iteration)
    {
        // Contacts are solved after the joints in every iteration, so the last word goes to
        // keeping bodies from moving into each other.
        for (int32_t j = 0; j < m_jointCount; ++j)
            m_joints[j]->SolveVelocities(context);
        contactSolver.SolveVelocities();
    }
    contactSolver.SaveImpulses();
    timings->solveVelocity = watch.ElapsedMilliseconds();

    IntegrateIslandPositions(m_positions, m_velocities, m_bodyCount, h);

    // The watch restarts after the integration, which therefore counts in neither the velocity nor
    // the position time.
    watch.Restart();
    // Stays false when the iterations run out before everything is within tolerance, and that
    // keeps the island awake below.
    bool positionSolved = false;
    for (int32_t iteration = 0; iteration < step.positionIterations; ++iteration)
    {
        bool contactsOk = contactSolver.SolvePositions();
        bool jointsOk = true;
        for (int32_t j = 0; j < m_jointCount; ++j)
        {
            // The call is made before the results are combined; putting it on the right of the &&
            // would skip the remaining joints after the first one that is not done.
            bool jointOk = m_joints[j]->SolvePositions(context);
            jointsOk = jointsOk && jointOk;
        }
        if (contactsOk && jointsOk)
        {
            positionSolved = true;
            break;
        }
    }

    for (int32_t i = 0; i < m_bodyCount; ++i)
    {
        b2Body* body = m_bodies[i];
        if (body->m_type == b2BodyType_Static)
            continue;
        body->m_sweep.c = m_positions[i].c;
        body->m_sweep.a = m_positions[i].a;
        body->m_linearVelocity = m_velocities[i].v;
        body->m_angularVelocity = m_velocities[i].w;
        body->SyncTransform();
    }
    timings->solvePosition = watch.ElapsedMilliseconds();

    ReportImpulses(contactSolver.m_velocityConstraints);

    if (allowSleep)
    {
        // The least rested body decides for the island. With sleep times of 0.6 and 0.3 and a
        // threshold of 0.5, nobody sleeps yet.
        float minSleepTime = FLT_MAX;
        const float linearTolSq = g_b2Tuning.linearSleepTolerance * g_b2Tuning.linearSleepTolerance;
        const float angularTolSq = g_b2Tuning.angularSleepTolerance * g_b2Tuning.angularSleepTolerance;
        for (int32_t i = 0; i < m_bodyCount; ++i)
        {
            b2Body* body = m_bodies[i];
            if (body->m_type == b2BodyType_Static)
                continue;
            // A single body that is too fast or may not sleep resets the minimum to zero. Squared
            // speeds are compared to avoid square roots.
            if ((body->m_flags & b2Body::kAutoSleep) == 0 || body->m_angularVelocity * body->m_angularVelocity > angularTolSq
                || b2Dot(body->m_linearVelocity, body->m_linearVelocity) > linearTolSq)
            {
                body->m_sleepTime = 0.0f;
                minSleepTime = 0.0f;
            }
            else
            {
                body->m_sleepTime += h;
                minSleepTime = std::fmin(minSleepTime, body->m_sleepTime);
            }
        }
        if (minSleepTime >= g_b2Tuning.timeToSleep && positionSolved)
        {
            for (int32_t i = 0; i < m_bodyCount; ++i)
                m_bodies[i]->PutToSleep();
        }
    }
}

// The two indices are island slots of the impacting bodies. Overlap is resolved first, then
// velocities, then the remaining time is integrated. Joints, gravity and sleep play no part, and
// the impulses are not saved, so this step does not store its own for later warm starting.
void b2Island::SolveImpact(const b2StepInfo& subStep, int32_t indexA, int32_t indexB)
{
    for (int32_t i = 0; i < m_bodyCount; ++i)
    {
        b2Body* body = m_bodies[i];
        m_positions[i].c = body->m_sweep.c;
        m_positions[i].a = body->m_sweep.a;
        m_velocities[i].v = body->m_linearVelocity;
        m_velocities[i].w = body->m_angularVelocity;
    }

    b2ContactSolverSetup setup;
    setup.step = subStep;
    setup.contacts = m_contacts;
    setup.count = m_contactCount;
    setup.positions = m_positions;
    setup.velocities = m_velocities;
    setup.allocator = m_allocator;
    b2ContactSolver contactSolver(setup);

    for (int32_t i = 0; i < subStep.positionIterations; ++i)
    {
        if (contactSolver.SolveImpactPositions(indexA, indexB))
            break;
    }

    // The corrected pose becomes the start of the sweep for the impacting pair, so that later
    // sweeps do not begin from the pose before the correction. The other bodies keep their start.
    m_bodies[indexA]->m_sweep.c0 = m_positions[indexA].c;
    m_bodies[indexA]->m_sweep.a0 = m_positions[indexA].a;
    m_bodies[indexB]->m_sweep.c0 = m_positions[indexB].c;
    m_bodies[indexB]->m_sweep.a0 = m_positions[indexB].a;

    contactSolver.SetUpVelocityConstraints();
    for (int32_t i = 0; i < subStep.velocityIterations; ++i)
        contactSolver.SolveVelocities();

    IntegrateIslandPositions(m_positions, m_velocities, m_bodyCount, subStep.dt);
    for (int32_t i = 0; i < m_bodyCount; ++i)
    {
        b2Body* body = m_bodies[i];
        body->m_sweep.c = m_positions[i].c;
        body->m_sweep.a = m_positions[i].a;
        body->m_linearVelocity = m_velocities[i].v;
        body->m_angularVelocity = m_velocities[i].w;
        body->SyncTransform();
    }

    ReportImpulses(contactSolver.m_velocityConstraints);
}

void b2Island::ReportImpulses(const b2VelocityConstraint* constraints)
{
    if (m_listener == nullptr)
        return;
    for (int32_t i = 0; i < m_contactCount; ++i)
    {
        // Constraint i belongs to contact i, so the constraints must be in the order in which the
        // contacts were added.
        const b2VelocityConstraint& vc = constraints[i];
        b2ImpulseReport report;
        report.count = vc.pointCount;
        for (int32_t j = 0; j < vc.pointCount; ++j)
        {
            report.normalImpulses[j] = vc.points[j].normalImpulse;
            report.tangentImpulses[j] = vc.points[j].tangentImpulse;
        }
        // The report is a local, valid only during the call, and only its first count entries are
        // filled.
        m_listener->OnPostSolve(m_contacts[i], &report);
    }
}
