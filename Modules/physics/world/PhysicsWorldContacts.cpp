/*
 * Finds which shapes touch and turns that into solver contacts and into reported pairs.
 * CollectContacts starts from each solid shape of a dynamic body, asks the tree for neighbours,
 * filters the pairs and measures sample points of each side against the other's surface.
 * ReportContacts takes such a list with impulses filled in and groups it into m_ContactPairs and
 * m_ContactPoints, which works because the contacts of one pair are pushed consecutively.
 * CollectTriggerPairs does a similar walk for triggers but records only that two shapes overlap.
 * IsPairResting repeats the sleep and filter rules of both walks, so a change to one must be
 * carried to the others.
 */
#include "Modules/physics/world/PhysicsWorld.h"

#include "Modules/physics/world/PhysicsGeometry.h"
#include "Modules/physics/world/PhysicsWorld_local.h"

#include <algorithm>

namespace physics
{
namespace
{
// The contact sample points of a shape: box corners, capsule ends, sphere centre and
// convex points, each with the radius around it.
int32_t SamplePoints(const PosedShape& shape, Vector3f* points, float& radius, const std::vector<Vector3f>** many)
{
    // points needs room for eight entries and receives world-space positions. A convex shape
    // instead returns 0 and hands out its own points through many, still in local space, so the
    // caller has to transform them.
    const ShapeDesc& desc = *shape.desc;
    *many = nullptr;
    radius = 0.0f;
    switch (desc.kind)
    {
        case ShapeKind::kBox:
        {
            const ConvexPiece piece = BoxPiece(shape.pose.position, desc.halfExtents, shape.pose.rotation);
            for (int i = 0; i < 8; ++i)
                points[i] = piece.points[i];
            return 8;
        }
        case ShapeKind::kSphere:
            points[0] = shape.pose.position;
            radius = desc.radius;
            return 1;
        case ShapeKind::kCapsule:
        {
            // halfHeight reaches from the centre to the middle of each round end, not to the tip:
            // with halfHeight 0.5 and radius 0.25 the capsule extends 0.75 each way.
            const Vector3f axis = RotateVectorByQuat(shape.pose.rotation, CapsuleAxis(desc.axis)) * desc.halfHeight;
            points[0] = shape.pose.position - axis;
            points[1] = shape.pose.position + axis;
            radius = desc.radius;
            return 2;
        }
        case ShapeKind::kConvex:
            *many = &desc.convex->points;
            return 0;
        case ShapeKind::kTriangleMesh:
        // Surfaces offer no sample points of their own; they are touched only by the points of the
        // other shape.
        case ShapeKind::kHeightField:
            return 0;
    }
    return 0;
}
} // namespace

// Contacts ----------------------------------------------------------------------------------
void World::CollectContacts(std::vector<Contact>& contacts) const
{
    // Each shape's contacts come within its own offset (the world's default unless a
    // collider set one); a pair uses the larger of the two, so the search around a
    // shape reaches as far as the largest offset of any shape it could meet.
    const float defaultOffset = std::max(settings.contactOffset, 1e-4f);
    // A collider offset of 0 or less means none was set. Any other is held to at least 1e-4, so
    // 0.00001 is used as 0.0001.
    const auto offsetOf = [defaultOffset](const Shape& shape) {
        return shape.desc.contactOffset > 0.0f ? std::max(shape.desc.contactOffset, 1e-4f) : defaultOffset;
    };
    float largestOffset = defaultOffset;
    for (const Shape& shape : m_Shapes)
        if (shape.alive)
            largestOffset = std::max(largestOffset, offsetOf(shape));
    for (size_t ia = 0; ia < m_Shapes.size(); ++ia)
    {
        const Shape& shapeA = m_Shapes[ia];
        // Side A is always solid and dynamic. Static and kinematic shapes enter a pair only as
        // side B, so two bodies that contacts cannot push are never paired.
        if (!shapeA.alive || shapeA.desc.trigger)
            continue;
        const Body& bodyA = m_Bodies[size_t(shapeA.actor)];
        if (bodyA.kind != ActorKind::kDynamic || !bodyA.detectCollisions)
            continue;
        const Vector3f grow(largestOffset, largestOffset, largestOffset);
        // Only the query box is grown, not the bounds it is compared with, so it has to carry the
        // pair's whole offset by itself.
        QueryTree(shapeA.boundsMin - grow, shapeA.boundsMax + grow, [&](ShapeId ib) {
            const Shape& shapeB = m_Shapes[size_t(ib)];
            if (shapeB.actor == shapeA.actor || shapeB.desc.trigger)
                return true;
            const Body& bodyB = m_Bodies[size_t(shapeB.actor)];
            // Dynamic pairs once (from the lower id), and only when one is awake.
            if (bodyB.kind == ActorKind::kDynamic && size_t(ib) < ia)
                return true;
            // A sleeping A cannot be skipped before the query: if shape 3 sleeps and shape 7 is
            // awake, the visit from 7 was dropped by the id test above, and only this visit from 3
            // can report the pair.
            if (bodyA.sleeping && (bodyB.kind != ActorKind::kDynamic || bodyB.sleeping))
                return true;
            // The same rules as PairPassesFilter, less A's own detectCollisions, which was tested
            // before the query.
            if (!bodyB.detectCollisions || !GetLayerCollision(shapeA.desc.layer, shapeB.desc.layer) || IsPairIgnored(ShapeId(ia), ib))
                return true;
            // The binary search needs m_JointedPairs to be sorted by key.
            if (!m_JointedPairs.empty() &&
                std::binary_search(m_JointedPairs.begin(), m_JointedPairs.end(), worldlocal::PairKey(shapeA.actor, shapeB.actor)))
                return true;
            const float offset = std::max(offsetOf(shapeA), offsetOf(shapeB));
            const PosedShape posedA{&shapeA.desc, GetShapeWorldPose(ShapeId(ia))};
            const PosedShape posedB{&shapeB.desc, GetShapeWorldPose(ib)};
            const float friction = CombineValues(shapeA.desc.material.dynamicFriction, shapeA.desc.material.frictionCombine,
                shapeB.desc.material.dynamicFriction, shapeB.desc.material.frictionCombine);
            const float restitution = CombineValues(shapeA.desc.material.bounciness, shapeA.desc.material.bounceCombine,
                shapeB.desc.material.bounciness, shapeB.desc.material.bounceCombine);
            // The sample points of each side against the other's surface.
            for (int side = 0; side < 2; ++side)
            {
                const PosedShape& from = side == 0 ? posedA : posedB;
                const PosedShape& against = side == 0 ? posedB : posedA;
                Vector3f points[8];
                float radius;
                const std::vector<Vector3f>* many;
                int32_t count = SamplePoints(from, points, radius, &many);
                const size_t total = many != nullptr ? many->size() : size_t(count);
                for (size_t i = 0; i < total; ++i)
                {
                    const Vector3f p = many != nullptr ? TransformPoint(from.pose, (*many)[i]) : points[i];
                    Vector3f surface, normal;
                    // The radius turns a distance from the point into a distance from the rounded
                    // surface. A sphere of radius 0.5 whose centre is 0.52 above a floor gives
                    // 0.02: dropped with an offset of 0.01, kept with 0.03 as a contact of depth
                    // -0.02, meaning still apart.
                    const float distance = SignedDistance(against, p, surface, normal) - radius;
                    if (distance > offset)
                        continue;
                    Contact contact{};
                    contact.a = shapeA.actor;
                    contact.b = shapeB.actor;
                    contact.shapeA = ShapeId(ia);
                    contact.shapeB = ib;
                    // The normal points from B towards A.
                    contact.normal = side == 0 ? normal : -normal;
                    // Here normal is still the unflipped one, pointing from the other surface
                    // towards the sample, so stepping back by the radius lands on the sampled
                    // shape's skin for either side.
                    contact.point = side == 0 ? p - normal * radius : p - normal * radius;
                    contact.depth = -distance;
                    contact.friction = friction;
                    contact.restitution = restitution;
                    contacts.push_back(contact);
                }
            }
            return true;
        });
    }
}

// Indexes the arrays directly, so both ids must be valid. It does not look at triggers or at two
// shapes of the same body; callers sort those out.
bool World::PairPassesFilter(ShapeId a, ShapeId b) const
{
    const Shape& shapeA = m_Shapes[size_t(a)];
    const Shape& shapeB = m_Shapes[size_t(b)];
    const Body& bodyA = m_Bodies[size_t(shapeA.actor)];
    const Body& bodyB = m_Bodies[size_t(shapeB.actor)];
    if (!bodyA.detectCollisions || !bodyB.detectCollisions || !GetLayerCollision(shapeA.desc.layer, shapeB.desc.layer) ||
        IsPairIgnored(a, b))
        return false;
    return m_JointedPairs.empty() ||
        !std::binary_search(m_JointedPairs.begin(), m_JointedPairs.end(), worldlocal::PairKey(shapeA.actor, shapeB.actor));
}

namespace
{
// Whether a body can move over a step: an awake dynamic one, and for trigger pairs a
// kinematic one too (its target moves it into or out of a trigger).
bool CanMove(const Body& body, bool triggerPair)
{
    return (body.kind == ActorKind::kDynamic && !body.sleeping) || (triggerPair && body.kind == ActorKind::kKinematic);
}

// One shape has to become a convex piece, and the other is measured against it. Trying both makes
// the argument order irrelevant for a box against a mesh. Mere touching, distance 0, counts as
// overlap.
bool ShapesOverlap(const PosedShape& a, const PosedShape& b)
{
    ConvexPiece piece;
    Vector3f onPiece, onShape;
    if (ShapePiece(a, piece))
        return PieceShapeDistance(piece, b, onPiece, onShape) <= 0.0f;
    if (ShapePiece(b, piece))
        return PieceShapeDistance(piece, a, onPiece, onShape) <= 0.0f;
    return false; // two triangle meshes are surfaces without an inside
}
} // namespace

// True when the collectors would pass over the pair only because neither side can move, so its
// absence from their lists does not mean that it separated. Removed shapes, shapes of one body and
// filtered pairs give false.
bool World::IsPairResting(ShapeId a, ShapeId b) const
{
    const Shape* shapeA = GetShape(a);
    const Shape* shapeB = GetShape(b);
    if (shapeA == nullptr || shapeB == nullptr || shapeA->actor == shapeB->actor || !PairPassesFilter(a, b))
        return false;
    const bool triggerPair = shapeA->desc.trigger || shapeB->desc.trigger;
    return !CanMove(m_Bodies[size_t(shapeA->actor)], triggerPair) && !CanMove(m_Bodies[size_t(shapeB->actor)], triggerPair);
}

// relativeVelocities runs parallel to contacts, one entry each, though only the entry of a pair's
// first contact is kept.
void World::ReportContacts(const std::vector<Contact>& contacts, const std::vector<Vector3f>& relativeVelocities)
{
    // The contacts of one shape pair stand together: the step collects them pair by pair.
    for (size_t i = 0; i < contacts.size(); ++i)
    {
        const Contact& contact = contacts[i];
        // Comparing with the last pair is enough for grouped input. Into empty lists, contacts of
        // pairs (1,4), (1,4), (2,4) give two pairs, with firstPoint 0 and 2 and pointCount 2 and
        // 1.
        if (m_ContactPairs.empty() || m_ContactPairs.back().shapeA != contact.shapeA || m_ContactPairs.back().shapeB != contact.shapeB)
        {
            ContactPair pair;
            pair.shapeA = contact.shapeA;
            pair.shapeB = contact.shapeB;
            pair.relativeVelocity = relativeVelocities[i];
            pair.firstPoint = uint32_t(m_ContactPoints.size());
            m_ContactPairs.push_back(pair);
        }
        ContactPointReport point;
        point.point = contact.point;
        point.normal = contact.normal;
        // Separation has the opposite sign of depth: positive is a gap, negative is penetration.
        point.separation = -contact.depth;
        point.normalImpulse = contact.normalImpulse;
        m_ContactPoints.push_back(point);
        ++m_ContactPairs.back().pointCount;
    }
}

void World::CollectTriggerPairs()
{
    for (size_t it = 0; it < m_Shapes.size(); ++it)
    {
        const Shape& trigger = m_Shapes[it];
        if (!trigger.alive || !trigger.desc.trigger)
            continue;
        const Body& triggerBody = m_Bodies[size_t(trigger.actor)];
        // The bounds are not grown as they are for contacts, since a trigger pair needs real
        // overlap and no offset applies.
        QueryTree(trigger.boundsMin, trigger.boundsMax, [&](ShapeId other) {
            const Shape& shape = m_Shapes[size_t(other)];
            if (shape.actor == trigger.actor || (shape.desc.trigger && size_t(other) < it))
                return true; // two triggers once, from the lower id
            const Body& body = m_Bodies[size_t(shape.actor)];
            // A pair of which nothing moves is not tested: it overlaps as it did.
            if (!CanMove(triggerBody, true) && !CanMove(body, true))
                return true;
            if (!PairPassesFilter(ShapeId(it), other))
                return true;
            // The exact test comes last, after the cheap rejections. The trigger is stored first
            // in the pair; of two triggers, the one with the lower id.
            if (ShapesOverlap({&trigger.desc, GetShapeWorldPose(ShapeId(it))}, {&shape.desc, GetShapeWorldPose(other)}))
                m_TriggerPairs.push_back({ShapeId(it), other});
            return true;
        });
    }
}
} // namespace physics
