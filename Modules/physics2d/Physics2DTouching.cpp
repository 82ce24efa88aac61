// Touching tests and contact retrieval: answers from the pair records that the last
// step left, never a world query.

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DQueries.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2Fixture.h"
#include "Runtime/objects/GameObject.h"

#include <algorithm>
#include <utility>

namespace
{
// Only these two states count as touching; a record in any other state may still sit in the list
// and must be passed over.
bool IsLive(const ColliderPairRecord& pair)
{
    return pair.state == kCollisionEntered || pair.state == kCollisionStaying;
}

bool Holds(const ColliderPairRecord& pair, const Collider2D* collider)
{
    return pair.firstCollider == collider || pair.secondCollider == collider;
}

// The collider must be one of the two: for any other it returns the first without notice, so
// callers test with Holds or choose it with BodySide beforehand.
const Collider2D* OtherOf(const ColliderPairRecord& pair, const Collider2D* collider)
{
    return pair.firstCollider == collider ? pair.secondCollider : pair.firstCollider;
}

QueryFilter2D Normalized(const QueryFilter2D& filter)
{
    // The caller's filter stays untouched, and the range tests get ordered bounds; an angle range
    // given as 200 to 100 is put in order first.
    QueryFilter2D copy = filter;
    copy.Normalize();
    return copy;
}

// The stored normal points from the second collider toward the first.
Vector2f NormalTowards(const ColliderPairRecord& pair, const ContactPointRecord& contact, const Collider2D* towards)
{
    // For a box as first collider resting on the ground as second, the stored normal is (0, 1), 90
    // degrees; asked toward the ground it becomes (0, -1), 270 degrees.
    return towards == pair.firstCollider ? contact.normal : Vector2f(-contact.normal.x, -contact.normal.y);
}

bool PassesAngle(const QueryFilter2D& filter, const ColliderPairRecord& pair, const ContactPointRecord& contact,
    const Collider2D* towards)
{
    return !filter.filterByNormalAngle || filter.PassesNormalAngle(NormalTowards(pair, contact, towards));
}

// Does not look at filterByNormalAngle, so callers test that flag first. A pair without contacts
// answers false, which would read as a failed angle test even when no angle was asked for.
bool AnyContactPassesAngle(const QueryFilter2D& filter, const ColliderPairRecord& pair, const Collider2D* towards)
{
    for (const ContactPointRecord& contact : pair.contacts)
        if (filter.PassesNormalAngle(NormalTowards(pair, contact, towards)))
            return true;
    return false;
}

// The entry with the collider in the "collider" role: it owns the second fixture, the
// normal points from it toward the other, velocities are its body's minus the other's.
ContactPointRecord Oriented(const ColliderPairRecord& pair, const ContactPointRecord& contact, const Collider2D* role)
{
    ContactPointRecord out = contact;
    if (role == pair.secondCollider)
        return out;
    // Fixtures, child indices, normal and velocities must flip together, or the entry would mix
    // both points of view. Points and separations do not depend on the side and stay.
    std::swap(out.firstFixture, out.secondFixture);
    std::swap(out.firstChildIndex, out.secondChildIndex);
    out.normal = Vector2f(-contact.normal.x, -contact.normal.y);
    for (int32_t i = 0; i < 2; ++i)
        out.relativeVelocities[i] = Vector2f(-contact.relativeVelocities[i].x, -contact.relativeVelocities[i].y);
    return out;
}

// The pair's entries that pass the angle test (normal toward "towards"), appended with
// "role" in the collider role.
int32_t AppendContacts(const QueryFilter2D& filter, const ColliderPairRecord& pair, const Collider2D* towards,
    const Collider2D* role, dynamic_array<ContactPointRecord>& out)
{
    int32_t count = 0;
    for (const ContactPointRecord& contact : pair.contacts)
    {
        // The two colliders are given apart because the angle test and the returned entry may use
        // opposite directions: when role equals towards, the returned normal points the other way
        // from the one tested.
        if (!PassesAngle(filter, pair, contact, towards))
            continue;
        out.push_back(Oriented(pair, contact, role));
        ++count;
    }
    return count;
}

int32_t InstanceIDOfFixtureOwner(const b2Fixture* fixture)
{
    const Collider2D* collider = fixture != nullptr ? static_cast<const Collider2D*>(fixture->m_userData) : nullptr;
    return collider != nullptr ? collider->GetInstanceID() : 0;
}

// Follows the fixture's body to its Rigidbody2D; a body that carries none gives 0, just like a
// missing fixture.
int32_t InstanceIDOfBody(const b2Fixture* fixture)
{
    const b2Body* body = fixture != nullptr ? fixture->GetBody() : nullptr;
    const Rigidbody2D* rigidbody = body != nullptr ? static_cast<const Rigidbody2D*>(body->m_userData) : nullptr;
    return rigidbody != nullptr ? rigidbody->GetInstanceID() : 0;
}

// Flattens records of up to two points each into the caller's array. Three full records with a
// capacity of 5 write 5 points, the last record giving only its first, and a capacity of 0 writes
// nothing.
int32_t WritePoints(const dynamic_array<ContactPointRecord>& contacts, ContactPoint2D* points, int32_t capacity)
{
    int32_t written = 0;
    for (const ContactPointRecord& contact : contacts)
    {
        // The second bound keeps the index inside the two-slot arrays whatever pointCount says.
        for (int32_t i = 0; i < contact.pointCount && i < 2; ++i)
        {
            if (written >= capacity)
                return written;
            ContactPoint2D& point = points[written++];
            point.point = contact.points[i];
            point.normal = contact.normal;
            point.relativeVelocity = contact.relativeVelocities[i];
            point.separation = contact.separations[i];
            point.normalImpulse = contact.normalImpulses[i];
            point.tangentImpulse = contact.tangentImpulses[i];
            point.collider = InstanceIDOfFixtureOwner(contact.secondFixture);
            point.otherCollider = InstanceIDOfFixtureOwner(contact.firstFixture);
            point.rigidbody = InstanceIDOfBody(contact.secondFixture);
            point.otherRigidbody = InstanceIDOfBody(contact.firstFixture);
            point.enabled = contact.enabled ? 1 : 0;
        }
    }
    return written;
}

// The collider of a pair on the rigid body's side (the second when both are its).
const Collider2D* BodySide(const ColliderPairRecord& pair, const Rigidbody2D* body)
{
    return pair.secondRigidbody == body ? pair.secondCollider : pair.firstCollider;
}
} // namespace

bool Physics2DWorldManager::IsTouching(const Collider2D* a, const Collider2D* b) const
{
    if (a == nullptr || b == nullptr || a == b)
        return false;
    // A trigger pair counts here like a solid one. A disabled pair does not count even while its
    // state is live.
    const ColliderPairRecord* pair = FindPair(*a, *b);
    return pair != nullptr && pair->enabled && IsLive(*pair);
}

bool Physics2DWorldManager::IsTouchingFiltered(const Collider2D* a, const Collider2D* b, const QueryFilter2D& query) const
{
    if (a == nullptr || b == nullptr || a == b)
        return false;
    const QueryFilter2D filter = Normalized(query);
    const ColliderPairRecord* pair = FindPair(*a, *b);
    // Layer and depth are judged on b alone, while the angle test below uses the normal that
    // points toward a.
    if (pair == nullptr || !pair->enabled || !IsLive(*pair) || !filter.PassesLayerAndDepth(*b))
        return false;
    // Trigger pairs skip the angle test; the filter's trigger switch decides alone.
    if (pair->trigger)
        return filter.hitTriggers;
    return !filter.filterByNormalAngle || AnyContactPassesAngle(filter, *pair, a);
}

bool Physics2DWorldManager::IsTouchingAnyFiltered(const Collider2D* a, const QueryFilter2D& query) const
{
    if (a == nullptr)
        return false;
    const QueryFilter2D filter = Normalized(query);
    for (const ColliderPairRecord& pair : m_PairRecords)
    {
        // Holds has to stand before OtherOf in this chain, because OtherOf gives a meaningful
        // collider only for a pair that contains a.
        if ((pair.trigger && !filter.hitTriggers) || !Holds(pair, a) || !pair.enabled || !IsLive(pair) ||
            !filter.PassesLayerAndDepth(*OtherOf(pair, a)))
            continue;
        if (pair.trigger || !filter.filterByNormalAngle || AnyContactPassesAngle(filter, pair, a))
            return true;
    }
    return false;
}

bool Physics2DWorldManager::IsTouchingLayers(const Collider2D* a, int32_t layerMask) const
{
    if (a == nullptr)
        return false;
    for (const ColliderPairRecord& pair : m_PairRecords)
    {
        if (!Holds(pair, a) || !pair.enabled || !IsLive(pair))
            continue;
        const GameObject* other = OtherOf(pair, a)->GetGameObjectPtr();
        // The unsigned operands and the AND with 31 keep the shift defined, layer 31 included.
        // Layer 5, for example, tests bit 0x20 of the mask.
        if (other != nullptr && (uint32_t(layerMask) & (1u << (other->GetLayer() & 31))) != 0)
            return true;
    }
    return false;
}

int32_t Physics2DWorldManager::GetColliderPairContacts(const Collider2D* a, const Collider2D* b, const QueryFilter2D& query,
    dynamic_array<ContactPointRecord>& out) const
{
    if (a == nullptr || b == nullptr || a == b)
        return 0;
    const QueryFilter2D filter = Normalized(query);
    const ColliderPairRecord* pair = FindPair(*a, *b);
    if (pair == nullptr || !pair->enabled || pair->trigger || !IsLive(*pair) || !filter.PassesLayerAndDepth(*b))
        return 0;
    // The angle test sees the normal toward a, while the returned entry has a as its collider and
    // its normal pointing toward b. With a resting on top of b, the filter checks 90 degrees and
    // the entry holds (0, -1).
    return AppendContacts(filter, *pair, a, a, out);
}

// Takes no filter and does not look at the pair's own enabled flag; the caller's value is written
// to the points instead. IDs likewise come from the arguments and are read once, as they are the
// same for each point.
int32_t Physics2DWorldManager::GetCollisionContactPoints(const Collider2D* collider, const Collider2D* other, const Rigidbody2D* rigidbody,
    const Rigidbody2D* otherRigidbody, bool enabled, dynamic_array<ContactPoint2D>& out) const
{
    if (collider == nullptr || other == nullptr || collider == other)
        return 0;
    const ColliderPairRecord* pair = FindPair(*collider, *other);
    if (pair == nullptr || pair->trigger || !IsLive(*pair))
        return 0;
    const int32_t colliderID = collider->GetInstanceID();
    const int32_t otherID = other->GetInstanceID();
    const int32_t bodyID = rigidbody != nullptr ? rigidbody->GetInstanceID() : 0;
    const int32_t otherBodyID = otherRigidbody != nullptr ? otherRigidbody->GetInstanceID() : 0;
    // The points are appended, so the result is the growth of the list: 3 points before and 7
    // after give 4.
    const size_t before = out.size();
    for (const ContactPointRecord& entry : pair->contacts)
    {
        const ContactPointRecord contact = Oriented(*pair, entry, collider);
        for (int32_t i = 0; i < contact.pointCount && i < 2; ++i)
        {
            ContactPoint2D point;
            point.point = contact.points[i];
            point.normal = contact.normal;
            point.relativeVelocity = contact.relativeVelocities[i];
            point.separation = contact.separations[i];
            point.normalImpulse = contact.normalImpulses[i];
            point.tangentImpulse = contact.tangentImpulses[i];
            point.collider = colliderID;
            point.otherCollider = otherID;
            point.rigidbody = bodyID;
            point.otherRigidbody = otherBodyID;
            point.enabled = enabled ? 1 : 0;
            out.push_back(point);
        }
    }
    return int32_t(out.size() - before);
}

int32_t Physics2DWorldManager::GetColliderContacts(const Collider2D* a, const QueryFilter2D& query,
    dynamic_array<ContactPointRecord>& out) const
{
    if (a == nullptr)
        return 0;
    const QueryFilter2D filter = Normalized(query);
    int32_t count = 0;
    for (const ColliderPairRecord& pair : m_PairRecords)
    {
        // The gate here is touchingCount, not the live state and enabled flag that the pair form
        // tests.
        if (pair.trigger || !Holds(pair, a) || pair.touchingCount == 0)
            continue;
        const Collider2D* other = OtherOf(pair, a);
        // With the other collider in the collider role, the returned normal points toward a, the
        // same direction the angle test uses.
        if (filter.PassesLayerAndDepth(*other))
            count += AppendContacts(filter, pair, a, other, out);
    }
    return count;
}

int32_t Physics2DWorldManager::GetRigidbodyContacts(const Rigidbody2D* body, const QueryFilter2D& query,
    dynamic_array<ContactPointRecord>& out) const
{
    if (body == nullptr)
        return 0;
    const QueryFilter2D filter = Normalized(query);
    int32_t count = 0;
    for (const ColliderPairRecord& pair : m_PairRecords)
    {
        // A pair is visited once even when both its colliders belong to the body, so its contacts
        // are not listed twice.
        if (pair.trigger || (pair.firstRigidbody != body && pair.secondRigidbody != body) || pair.touchingCount == 0)
            continue;
        const Collider2D* own = BodySide(pair, body);
        const Collider2D* other = OtherOf(pair, own);
        if (filter.PassesLayerAndDepth(*other))
            count += AppendContacts(filter, pair, own, other, out);
    }
    return count;
}

int32_t Physics2DWorldManager::GetColliderPairContactPoints(const Collider2D* a, const Collider2D* b, const QueryFilter2D& filter,
    ContactPoint2D* points, int32_t capacity) const
{
    // The records are gathered whole in temporary memory and only then cut to the capacity. The
    // count of records is dropped, because one record can give two points and the caller needs the
    // number of points written.
    dynamic_array<ContactPointRecord> contacts(kMemTempAlloc);
    GetColliderPairContacts(a, b, filter, contacts);
    return WritePoints(contacts, points, capacity);
}

int32_t Physics2DWorldManager::GetColliderContactPoints(const Collider2D* a, const QueryFilter2D& filter, ContactPoint2D* points,
    int32_t capacity) const
{
    dynamic_array<ContactPointRecord> contacts(kMemTempAlloc);
    GetColliderContacts(a, filter, contacts);
    return WritePoints(contacts, points, capacity);
}

int32_t Physics2DWorldManager::GetRigidbodyContactPoints(const Rigidbody2D* body, const QueryFilter2D& filter,
    ContactPoint2D* points, int32_t capacity) const
{
    dynamic_array<ContactPointRecord> contacts(kMemTempAlloc);
    // In these entries the opposite collider fills the collider fields and the body's own side the
    // otherCollider fields.
    GetRigidbodyContacts(body, filter, contacts);
    return WritePoints(contacts, points, capacity);
}

namespace
{
void AddContactCollider(const QueryFilter2D& filter, const ColliderPairRecord& pair, const Collider2D* own,
    dynamic_array<Collider2D*>& out)
{
    if (pair.trigger && !filter.hitTriggers)
        return;
    Collider2D* other = const_cast<Collider2D*>(OtherOf(pair, own));
    if (!filter.PassesLayerAndDepth(*other))
        return;
    if (!pair.trigger && filter.filterByNormalAngle && !AnyContactPassesAngle(filter, pair, own))
        return;
    // Two colliders of one body can touch the same collider and form two pairs, so it is listed
    // once. The search runs over the whole list, including entries that were there on entry.
    if (std::find(out.begin(), out.end(), other) == out.end())
        out.push_back(other);
}
} // namespace

int32_t Physics2DWorldManager::GetColliderContactColliders(const Collider2D* a, const QueryFilter2D& query,
    dynamic_array<Collider2D*>& out) const
{
    if (IsWorldEmpty() || a == nullptr)
        return 0;
    const QueryFilter2D filter = Normalized(query);
    for (const ColliderPairRecord& pair : m_PairRecords)
        if (Holds(pair, a))
            AddContactCollider(filter, pair, a, out);
    // The result is the length of the list, not the number added, so a caller wanting just the
    // colliders found here passes an empty list.
    return int32_t(out.size());
}

int32_t Physics2DWorldManager::GetRigidbodyContactColliders(const Rigidbody2D* body, const QueryFilter2D& query,
    dynamic_array<Collider2D*>& out) const
{
    if (IsWorldEmpty() || body == nullptr)
        return 0;
    const QueryFilter2D filter = Normalized(query);
    for (const ColliderPairRecord& pair : m_PairRecords)
        if (pair.firstRigidbody == body || pair.secondRigidbody == body)
            AddContactCollider(filter, pair, BodySide(pair, body), out);
    return int32_t(out.size());
}
