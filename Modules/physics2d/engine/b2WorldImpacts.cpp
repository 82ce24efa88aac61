// Continuous collision of the world: after the regular solve, the earliest impact
// involving a bullet is found, the two bodies are moved back to it and a small
// island around them is solved for the rest of the step, until none remains.
#include "Modules/physics2d/engine/b2World.h"

#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2Distance.h"
#include "Modules/physics2d/engine/b2Island.h"

namespace
{
// The island is created with these fixed sizes. Once either one is full, the neighbour search in
// SolveImpacts stops adding, so further touching contacts sit out that sub-step.
constexpr int32_t kImpactIslandBodies = 64;
constexpr int32_t kImpactIslandContacts = 32;
// The test is "greater than", so counts 0 to 8 still pass and a contact can be picked nine times
// in a step. After that it is skipped, which bounds the loop in SolveImpacts.
constexpr int32_t kMaxImpactSubSteps = 8;
// An impact later than this counts as the end of the step, which also keeps the 1 - minAlpha used
// for the sub-step's length from reaching zero.
constexpr float kImpactCompletion = 1.0f - 10.0f * b2_epsilon;

// The earliest impact time of a contact, computing it when not yet known this step.
bool ContactImpactTime(b2Contact* contact, float* alphaOut)
{
    // SolveImpacts disables a candidate that turned out not to touch. This test then keeps it from
    // being picked again at the same time.
    if ((contact->m_flags & b2Contact::kEnabled) == 0)
        return false;
    if (contact->m_impactCount > kMaxImpactSubSteps)
        return false;
    // The stored time holds until a body of the contact moves. SolveImpacts clears the flag for
    // the contacts of each dynamic body it has solved.
    if (contact->m_flags & b2Contact::kHasImpactTime)
    {
        *alphaOut = contact->m_impactTime;
        return true;
    }

    b2Fixture* fixtureA = contact->m_fixtureA;
    b2Fixture* fixtureB = contact->m_fixtureB;
    if (fixtureA->IsSensor() || fixtureB->IsSensor())
        return false;
    b2Body* bodyA = fixtureA->GetBody();
    b2Body* bodyB = fixtureB->GetBody();
    bool activeA = bodyA->IsAwake() && bodyA->GetType() != b2BodyType_Static;
    bool activeB = bodyB->IsAwake() && bodyB->GetType() != b2BodyType_Static;
    if (!activeA && !activeB)
        return false;
    if (!bodyA->IsBullet() && !bodyB->IsBullet())
        return false;

    // The query needs both sweeps to start at the same time, but a body already moved by an
    // earlier sub-step has a larger alpha0. The one lagging behind is advanced: with 0.2 and 0.5,
    // the first body's sweep moves up to 0.5.
    float alpha0 = bodyA->m_sweep.alpha0;
    if (bodyA->m_sweep.alpha0 < bodyB->m_sweep.alpha0)
    {
        alpha0 = bodyB->m_sweep.alpha0;
        bodyA->m_sweep.AdvanceTo(alpha0);
    }
    else if (bodyB->m_sweep.alpha0 < bodyA->m_sweep.alpha0)
    {
        alpha0 = bodyA->m_sweep.alpha0;
        bodyB->m_sweep.AdvanceTo(alpha0);
    }

    b2ImpactQuery query;
    query.shapeA.SetFromShape(*fixtureA->m_shape, contact->m_childA);
    query.shapeB.SetFromShape(*fixtureB->m_shape, contact->m_childB);
    query.shapeA.radius = contact->m_radiusA;
    query.shapeB.radius = contact->m_radiusB;
    query.sweepA = bodyA->m_sweep;
    query.sweepB = bodyB->m_sweep;
    query.tMax = 1.0f;
    b2ImpactResult result;
    b2ComputeImpactTime(&result, query);

    // The query's t is a fraction of what remains after alpha0, so it is mapped back to the whole
    // step: alpha0 0.5 and t 0.4 give 0.5 + 0.5 * 0.4 = 0.7. Any state other than touching leaves
    // 1, which the search below does not accept as an impact.
    float alpha = 1.0f;
    if (result.state == b2ImpactState_Touching)
        alpha = std::fmin(alpha0 + (1.0f - alpha0) * result.t, 1.0f);
    contact->m_impactTime = alpha;
    contact->m_flags |= b2Contact::kHasImpactTime;
    *alphaOut = alpha;
    return true;
}
} // namespace

void b2World::SolveImpacts(const b2StepInfo& step)
{
    b2ContactListener* listener = m_contactManager.m_contactListener;
    b2Island island(kImpactIslandBodies, kImpactIslandContacts, 0, &m_stackAllocator, listener);

    // True at the start of a new step. When sub-stepping left the last call unfinished, the
    // sweeps, stored times and counts must survive so that the search resumes where it stopped.
    if (m_stepComplete)
    {
        for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
        {
            body->m_flags &= ~b2Body::kInIsland;
            body->m_sweep.alpha0 = 0.0f;
        }
        for (b2Contact* contact = m_contactManager.m_contactList; contact != nullptr; contact = contact->m_next)
        {
            contact->m_flags &= ~(b2Contact::kHasImpactTime | b2Contact::kInIsland);
            contact->m_impactCount = 0;
            contact->m_impactTime = 1.0f;
        }
    }

    for (;;)
    {
        b2Contact* candidate = nullptr;
        float minAlpha = 1.0f;
        for (b2Contact* contact = m_contactManager.m_contactList; contact != nullptr; contact = contact->m_next)
        {
            float alpha = 1.0f;
            if (!ContactImpactTime(contact, &alpha))
                continue;
            // The strict comparison rejects a time of 1, and among equal times the first contact
            // in the list wins.
            if (alpha < minAlpha)
            {
                candidate = contact;
                minAlpha = alpha;
            }
        }

        if (candidate == nullptr || minAlpha > kImpactCompletion)
        {
            m_stepComplete = true;
            break;
        }

        b2Body* bodyA = candidate->m_fixtureA->GetBody();
        b2Body* bodyB = candidate->m_fixtureB->GetBody();
        // Kept because the refresh after the move may show that the pair does not touch or is
        // disabled. The move then has to be undone.
        b2Sweep backupA = bodyA->m_sweep;
        b2Sweep backupB = bodyB->m_sweep;
        bodyA->AdvanceTo(minAlpha);
        bodyB->AdvanceTo(minAlpha);

        candidate->Refresh(listener);
        // The stored time is used up here. Raising the count even when the contact is rejected
        // below keeps it from being retried without end.
        candidate->m_flags &= ~b2Contact::kHasImpactTime;
        ++candidate->m_impactCount;

        if (!candidate->IsEnabled() || !candidate->IsTouching())
        {
            candidate->SetEnabled(false);
            bodyA->m_sweep = backupA;
            bodyB->m_sweep = backupB;
            bodyA->SyncTransform();
            bodyB->SyncTransform();
            continue;
        }

        bodyA->WakeUp();
        bodyB->WakeUp();
        island.Clear();
        island.AddBody(bodyA);
        island.AddBody(bodyB);
        island.AddContact(candidate);
        bodyA->m_flags |= b2Body::kInIsland;
        bodyB->m_flags |= b2Body::kInIsland;
        candidate->m_flags |= b2Contact::kInIsland;

        b2Body* pair[2] = { bodyA, bodyB };
        for (b2Body* body : pair)
        {
            // Neighbours are gathered through dynamic bodies alone, so a static or kinematic body
            // does not pull in what else rests on it.
            if (body->GetType() != b2BodyType_Dynamic)
                continue;
            for (b2ContactLink* link = body->m_contactList; link != nullptr; link = link->next)
            {
                if (island.m_bodyCount == island.m_bodyCapacity || island.m_contactCount == island.m_contactCapacity)
                    break;
                b2Contact* contact = link->contact;
                if (contact->m_flags & b2Contact::kInIsland)
                    continue;
                b2Body* other = link->other;
                // Two dynamic bodies are joined here if at least one is a bullet. Static and
                // kinematic neighbours pass in either case.
                if (other->GetType() == b2BodyType_Dynamic && !body->IsBullet() && !other->IsBullet())
                    continue;
                if (contact->m_fixtureA->IsSensor() || contact->m_fixtureB->IsSensor())
                    continue;

                b2Sweep backup = other->m_sweep;
                // A body already in the island stands at minAlpha, so it is not advanced again.
                if ((other->m_flags & b2Body::kInIsland) == 0)
                    other->AdvanceTo(minAlpha);
                contact->Refresh(listener);
                if (!contact->IsEnabled() || !contact->IsTouching())
                {
                    other->m_sweep = backup;
                    other->SyncTransform();
                    continue;
                }
                contact->m_flags |= b2Contact::kInIsland;
                island.AddContact(contact);
                // The contact was new but its body was not, so the body must not be added twice.
                if (other->m_flags & b2Body::kInIsland)
                    continue;
                other->m_flags |= b2Body::kInIsland;
                if (other->GetType() != b2BodyType_Static)
                {
                    other->m_flags |= b2Body::kAwake;
                    other->m_sleepTime = 0.0f;
                }
                island.AddBody(other);
            }
        }

        b2StepInfo subStep;
        // The island is solved for the rest of the step: an impact at 0.75 of a 1/60 s step leaves
        // 1/240 s.
        subStep.dt = (1.0f - minAlpha) * step.dt;
        subStep.inverseDt = 1.0f / subStep.dt;
        subStep.dtRatio = 1.0f;
        subStep.positionIterations = 20;
        subStep.velocityIterations = step.velocityIterations;
        subStep.warmStarting = false;
        island.SolveImpact(subStep, bodyA->m_islandIndex, bodyB->m_islandIndex);

        for (int32_t i = 0; i < island.m_bodyCount; ++i)
        {
            b2Body* body = island.m_bodies[i];
            // The mark is cleared on all island bodies, static ones included, or the next sub-step
            // would take them for members already.
            body->m_flags &= ~b2Body::kInIsland;
            if (body->GetType() != b2BodyType_Dynamic)
                continue;
            body->SyncFixtureProxies();
            // The body has moved, so the impact times of its contacts are stale and must be
            // computed again.
            for (b2ContactLink* link = body->m_contactList; link != nullptr; link = link->next)
                link->contact->m_flags &= ~(b2Contact::kHasImpactTime | b2Contact::kInIsland);
        }

        // Moved bodies may now overlap others. Their contacts must exist before the next search
        // can consider them.
        m_contactManager.FindNewPairs();

        // One impact is handled per call in this mode, and the false flag makes the next call
        // carry on with the same step.
        if (m_subStepping)
        {
            m_stepComplete = false;
            break;
        }
    }
}
