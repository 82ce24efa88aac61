// The collider pair bookkeeping of the 2D manager: the contact filter's decision, the
// contact listener's records, the pass after each step that advances each pair's
// state, and the delivery of collision and trigger messages.

#include "Modules/physics2d/Physics2DWorldManager.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Effector2D.h"
#include "Modules/physics2d/Physics2DMessages.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/Object.h"

namespace
{
// The fixture's user data is read as a Collider2D with no type check, so whatever creates a
// fixture must store that or null there; callers test for null.
Collider2D* PairColliderOf(b2Fixture* fixture)
{
    return static_cast<Collider2D*>(fixture->m_userData);
}

Rigidbody2D* PairRigidbodyOf(b2Body* body)
{
    return body != nullptr && body->m_userData != nullptr ? static_cast<Rigidbody2D*>(body->m_userData) : nullptr;
}

// The velocity of a body's material point p.
b2Vec2 PointVelocity(const b2Body& body, const b2Vec2& p)
{
    // Linear velocity plus the spin term, angular velocity times the arm from the mass centre,
    // turned a quarter left. With angular velocity 2 and r = (1, 0) the spin adds (0, 2).
    const b2Vec2 r = p - body.GetWorldCenter();
    return body.m_linearVelocity + b2Vec2(-body.m_angularVelocity * r.y, body.m_angularVelocity * r.x);
}
} // namespace

// Builds one key for both argument orders by putting the lower instance id in the high half. Ids 7
// and -2 are swapped to -2 and 7 and give 0xFFFFFFFE00000007.
uint64_t Physics2DWorldManager::PairKey(const Collider2D& a, const Collider2D& b)
{
    int32_t first = a.GetInstanceID();
    int32_t second = b.GetInstanceID();
    if (second < first)
        std::swap(first, second);
    // The cast to uint32_t keeps a negative second id from sign-extending over the high half.
    return uint64_t(uint32_t(first)) << 32 | uint32_t(second);
}

ColliderPairRecord* Physics2DWorldManager::FindPairRecord(uint64_t key)
{
    auto found = m_PairIndex.find(key);
    return found != m_PairIndex.end() ? &m_PairRecords[found->second] : nullptr;
}

// The key must not be in the index yet: emplace would keep the old position while a second record
// was still appended. Callers look the key up first.
ColliderPairRecord& Physics2DWorldManager::InsertPairRecord(uint64_t key)
{
    // The index is taken before the append, so it is the position the new record gets.
    m_PairIndex.emplace(key, uint32_t(m_PairRecords.size()));
    m_PairRecords.emplace_back();
    return m_PairRecords.back();
}

// Removes in constant time by moving the last record into the gap, so record order is not kept and
// a loop that erases must visit the same index again. The key is computed from the record's
// colliders, which must therefore still be alive.
void Physics2DWorldManager::ErasePairRecordAt(size_t index)
{
    ColliderPairRecord& record = m_PairRecords[index];
    m_PairIndex.erase(PairKey(*record.firstCollider, *record.secondCollider));
    // Skipped for the last record, which would otherwise be moved onto itself and have its erased
    // key put back into the index.
    if (index + 1 != m_PairRecords.size())
    {
        record = std::move(m_PairRecords.back());
        m_PairIndex[PairKey(*record.firstCollider, *record.secondCollider)] = uint32_t(index);
    }
    m_PairRecords.pop_back();
}

const ColliderPairRecord* Physics2DWorldManager::FindPair(const Collider2D& a, const Collider2D& b) const
{
    auto found = m_PairIndex.find(PairKey(a, b));
    return found != m_PairIndex.end() ? &m_PairRecords[found->second] : nullptr;
}

// Filters from cheap to specific: enabled colliders, body types, effector mask or layer matrix,
// and last the explicitly ignored pairs. One refusal is enough to stop the contact.
bool Physics2DWorldManager::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    Collider2D* a = PairColliderOf(fixtureA);
    Collider2D* b = PairColliderOf(fixtureB);
    if (a == nullptr || b == nullptr || !a->GetEnabled() || !b->GetEnabled())
        return false;
    b2Body* bodyA = fixtureA->GetBody();
    b2Body* bodyB = fixtureB->GetBody();
    // With no dynamic body involved, a pair passes only if one side is a kinematic body with full
    // kinematic contacts or one fixture is a sensor. A plain kinematic body against solid static
    // ground is refused.
    if (bodyA->GetType() != b2BodyType_Dynamic && bodyB->GetType() != b2BodyType_Dynamic)
    {
        auto fullKinematic = [](b2Body* body) {
            Rigidbody2D* owner = PairRigidbodyOf(body);
            return body->GetType() == b2BodyType_Kinematic && owner != nullptr && owner->GetUseFullKinematicContacts();
        };
        if (!fullKinematic(bodyA) && !fullKinematic(bodyB) && !fixtureA->IsSensor() && !fixtureB->IsSensor())
            return false;
    }
    // The collider mask of an effector replaces the layer matrix for its colliders.
    if (Effector2D::IsMasked(*a, *b))
    {
        if (!Effector2D::ShouldCollideMasked(*a, *b))
            return false;
    }
    else if (Physics2DSettings* settings = GetPhysics2DSettingsOrNull())
    {
        GameObject* gameObjectA = a->GetGameObjectPtr();
        GameObject* gameObjectB = b->GetGameObjectPtr();
        // Without settings or without a game object on either side the layers cannot refuse the
        // pair.
        if (gameObjectA != nullptr && gameObjectB != nullptr && !settings->LayersCollide(gameObjectA->GetLayer(), gameObjectB->GetLayer()))
            return false;
    }
    return !GetIgnoreCollision(a, b);
}

// Finds the record of a contact's colliders and tells whether fixture A belongs to the record's
// first collider. The flag is left untouched when a collider is missing, so callers initialise it.
ColliderPairRecord* Physics2DWorldManager::FindPairOfContact(b2Contact* contact, bool* firstIsA)
{
    Collider2D* a = PairColliderOf(contact->GetFixtureA());
    Collider2D* b = PairColliderOf(contact->GetFixtureB());
    if (a == nullptr || b == nullptr)
        return nullptr;
    *firstIsA = a->GetInstanceID() <= b->GetInstanceID();
    return FindPairRecord(PairKey(*a, *b));
}

// One collider pair can touch through several contacts, so an entry is identified by both fixtures
// and both child indices, put in the record's first and second order. The returned pointer goes
// into pair.contacts and is good only until that list changes.
ContactPointRecord* Physics2DWorldManager::FindOrAddContactEntry(ColliderPairRecord& pair, b2Contact* contact, bool firstIsA, bool add)
{
    b2Fixture* first = firstIsA ? contact->GetFixtureA() : contact->GetFixtureB();
    b2Fixture* second = firstIsA ? contact->GetFixtureB() : contact->GetFixtureA();
    const int32_t firstChild = firstIsA ? contact->GetChildIndexA() : contact->GetChildIndexB();
    const int32_t secondChild = firstIsA ? contact->GetChildIndexB() : contact->GetChildIndexA();
    for (ContactPointRecord& entry : pair.contacts)
        if (entry.firstFixture == first && entry.secondFixture == second && entry.firstChildIndex == firstChild && entry.secondChildIndex == secondChild)
            return &entry;
    if (!add)
        return nullptr;
    ContactPointRecord entry;
    entry.firstFixture = first;
    entry.secondFixture = second;
    entry.firstChildIndex = firstChild;
    entry.secondChildIndex = secondChild;
    pair.contacts.push_back(entry);
    return &pair.contacts.back();
}

// Counts the new contact into its pair, or opens a record in state Entered for the pair's first
// one. Contact points are not known here; OnPreSolve adds them.
void Physics2DWorldManager::OnBeginContact(b2Contact* contact)
{
    Effector2D::DispatchContactBegin(contact);
    Collider2D* a = PairColliderOf(contact->GetFixtureA());
    Collider2D* b = PairColliderOf(contact->GetFixtureB());
    if (a == nullptr || b == nullptr)
        return;
    const bool enabled = contact->IsEnabled();
    const bool trigger = contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
    const bool firstIsA = a->GetInstanceID() <= b->GetInstanceID();
    if (ColliderPairRecord* existing = FindPairRecord(PairKey(*a, *b)))
    {
        ColliderPairRecord& pair = *existing;
        ++pair.touchingCount;
        pair.trigger = trigger;
        // A reset pair is already in state Staying, and the early return leaves it there, so the
        // recreated contacts cause no second Enter message.
        if (pair.reset)
        {
            // A rebuilt collider's new contacts carry the pair's enabled state over.
            if (!pair.enabled)
                contact->m_flags = (contact->m_flags & ~b2Contact::kEnabled) | b2Contact::kKeepDisabled;
            else
                contact->m_flags = (contact->m_flags | b2Contact::kEnabled) & ~b2Contact::kKeepDisabled;
            return;
        }
        pair.enabled = enabled;
        // The pair parted and touched again before the pass ran, so the exit is taken back: a pair
        // new since the last pass is still an Enter, an older one goes on as a Stay.
        if (pair.state == kCollisionEnteredAndExited)
            pair.state = kCollisionEntered;
        else if (pair.state == kCollisionExited)
            pair.state = kCollisionStaying;
        return;
    }
    ColliderPairRecord& pair = InsertPairRecord(PairKey(*a, *b));
    pair.state = kCollisionEntered;
    pair.touchingCount = 1;
    pair.enabled = enabled;
    pair.trigger = trigger;
    // The collider with the lower instance id becomes the first, the same order PairKey uses;
    // normals, velocities and receivers all rely on it.
    pair.firstCollider = firstIsA ? a : b;
    pair.secondCollider = firstIsA ? b : a;
    pair.firstRigidbody = pair.firstCollider->GetAttachedRigidbody(false);
    pair.secondRigidbody = pair.secondCollider->GetAttachedRigidbody(false);
}

// Settles whether the contact is enabled, then writes its current geometry into the pair's entry,
// creating it if needed. It is the one place that adds entries.
void Physics2DWorldManager::OnPreSolve(b2Contact* contact)
{
    // A contact marked to stay disabled is disabled again on each call, and the effectors are not
    // asked about it.
    if ((contact->m_flags & b2Contact::kKeepDisabled) != 0)
        contact->SetEnabled(false);
    else
        Effector2D::DispatchContactPreSolve(contact);
    bool firstIsA = true;
    ColliderPairRecord* pair = FindPairOfContact(contact, &firstIsA);
    if (pair == nullptr)
        return;
    ContactPointRecord& entry = *FindOrAddContactEntry(*pair, contact, firstIsA, true);
    pair->enabled = contact->IsEnabled();
    entry.enabled = pair->enabled;
    b2WorldManifold manifold;
    b2Fixture* fixtureA = contact->GetFixtureA();
    b2Fixture* fixtureB = contact->GetFixtureB();
    manifold.Build(contact->GetManifold(), fixtureA->GetBody()->GetTransform(), fixtureA->GetShape()->m_radius,
        fixtureB->GetBody()->GetTransform(), fixtureB->GetShape()->m_radius);
    // The manifold's normal points from fixture A to fixture B; the record's from the
    // second collider towards the first.
    const b2Vec2 normal = firstIsA ? -manifold.normal : manifold.normal;
    entry.normal = Vector2f(normal.x, normal.y);
    // The entry's arrays are filled for at most two points, whatever count the manifold reports.
    entry.pointCount = std::min(contact->GetManifold().entryCount, 2);
    const b2Body& firstBody = *entry.firstFixture->GetBody();
    const b2Body& secondBody = *entry.secondFixture->GetBody();
    for (int32_t i = 0; i < entry.pointCount; ++i)
    {
        const b2Vec2& p = manifold.points[i];
        entry.points[i] = Vector2f(p.x, p.y);
        entry.separations[i] = manifold.separations[i];
        // Velocity of the second collider as seen from the first: a second body falling at (0, -3)
        // onto a resting first one gives (0, -3). CreateManagedCollision2D negates it when the
        // second collider is the receiver.
        const b2Vec2 relative = PointVelocity(secondBody, p) - PointVelocity(firstBody, p);
        entry.relativeVelocities[i] = Vector2f(relative.x, relative.y);
    }
}

// Adds the solver's impulses to the entry OnPreSolve filled, with matching point indices. No entry
// is created here, since it would have no points.
void Physics2DWorldManager::OnPostSolve(b2Contact* contact, const b2ImpulseReport* impulses)
{
    bool firstIsA = true;
    ColliderPairRecord* pair = FindPairOfContact(contact, &firstIsA);
    ContactPointRecord* entry = pair != nullptr ? FindOrAddContactEntry(*pair, contact, firstIsA, false) : nullptr;
    if (entry == nullptr || impulses == nullptr)
        return;
    for (int32_t i = 0; i < entry->pointCount && i < 2; ++i)
    {
        entry->normalImpulses[i] = impulses->normalImpulses[i];
        entry->tangentImpulses[i] = impulses->tangentImpulses[i];
    }
}

void Physics2DWorldManager::OnEndContact(b2Contact* contact)
{
    Effector2D::RemoveContactRecords(contact);
    // Clears the disabling done during this touch, so the contact starts out enabled if its
    // fixtures touch again.
    contact->m_flags = (contact->m_flags & ~b2Contact::kKeepDisabled) | b2Contact::kEnabled;
    bool firstIsA = true;
    ColliderPairRecord* pair = FindPairOfContact(contact, &firstIsA);
    if (pair == nullptr)
        return;
    --pair->touchingCount;
    if (!pair->trigger)
    {
        if (ContactPointRecord* entry = FindOrAddContactEntry(*pair, contact, firstIsA, false))
        {
            // A pair not yet reported as entered keeps the ended contact's entry, only marked, so
            // that its Enter message can still show the contact points. RunPairPass drops it after
            // copying the record. In other states the last entry fills the gap at once.
            if (pair->state == kCollisionEntered || pair->state == kCollisionEnteredAndExited)
                entry->removed = true;
            else
            {
                *entry = pair->contacts.back();
                pair->contacts.pop_back();
            }
        }
    }
    // The state changes only when the last contact is gone. A reset pair is left alone, because
    // its contacts may come back before the pass, which then decides.
    if (pair->touchingCount <= 0 && !pair->reset)
    {
        if (pair->state == kCollisionEntered)
            pair->state = kCollisionEnteredAndExited;
        else if (pair->state == kCollisionStaying)
            pair->state = kCollisionExited;
    }
}

// Copies the pairs to report into out, then moves each pair on to its state for the next step.
// With only set, pairs without that collider are left as they are; with collect false the states
// advance but nothing is reported.
void Physics2DWorldManager::RunPairPass(const Collider2D* only, bool collect, ColliderPairRecordList& out)
{
    for (size_t index = 0; index < m_PairRecords.size();)
    {
        ColliderPairRecord& pair = m_PairRecords[index];
        if (only != nullptr && pair.firstCollider != only && pair.secondCollider != only)
        {
            ++index;
            continue;
        }
        if (pair.reset)
        {
            pair.reset = false;
            // The rebuilt collider got no contact back with this partner, so the pair ends now: it
            // is reported as Exited and erased below.
            if (pair.touchingCount == 0)
                pair.state = kCollisionExited;
        }
        // A missing body counts as asleep, so a Stay is not reported when each side is sleeping or
        // has no body. Enter and Exit are collected regardless.
        const auto asleep = [](const Rigidbody2D* body) { return body == nullptr || body->IsSleeping(); };
        const bool appended =
            collect && !(pair.state == kCollisionStaying && asleep(pair.firstRigidbody) && asleep(pair.secondRigidbody));
        // The copy is taken before the clean-up below, so it still holds the entries marked as
        // removed and the state of this step.
        if (appended)
            out.push_back(pair);
        // Marked entries make the list longer than the count: two contacts begun and one ended
        // leave a count of 1 and two entries. Trigger pairs skip entry removal in OnEndContact,
        // and with an empty list the loop does nothing.
        if (size_t(pair.touchingCount) != pair.contacts.size())
        {
            for (size_t i = 0; i < pair.contacts.size();)
            {
                if (pair.contacts[i].removed)
                {
                    pair.contacts[i] = pair.contacts.back();
                    pair.contacts.pop_back();
                }
                else
                    ++i;
            }
        }
        bool erase = false;
        switch (pair.state)
        {
        case kCollisionEntered:
            pair.state = kCollisionStaying;
            break;
        case kCollisionExited:
            erase = true;
            break;
        case kCollisionEnteredAndExited:
            // A touch that began and ended within one step is reported as two records, an Enter
            // with the contacts and then an Exit without them, so scripts get both messages in
            // order.
            if (appended)
            {
                out.back().state = kCollisionEntered;
                ColliderPairRecord exit;
                exit.state = kCollisionExited;
                exit.firstCollider = pair.firstCollider;
                exit.secondCollider = pair.secondCollider;
                exit.firstRigidbody = pair.firstRigidbody;
                exit.secondRigidbody = pair.secondRigidbody;
                exit.enabled = pair.enabled;
                exit.trigger = pair.trigger;
                out.push_back(exit);
            }
            erase = true;
            break;
        default:
            break;
        }
        // After an erase the former last record sits at this index and has yet to be visited, so
        // the index stays.
        if (erase)
            ErasePairRecordAt(index);
        else
            ++index;
    }
}

// Call this before a collider's fixtures are rebuilt. The mark and the Staying state keep the ends
// and begins of the rebuild from being reported as Exit and Enter; the next RunPairPass covering
// the pair clears the mark.
void Physics2DWorldManager::ResetColliderPairs(const Collider2D& collider)
{
    for (ColliderPairRecord& pair : m_PairRecords)
        if (pair.firstCollider == &collider || pair.secondCollider == &collider)
        {
            pair.reset = true;
            pair.state = kCollisionStaying;
        }
}

// Drops the collider's pairs without any Exit message. It needs the colliders alive, as their ids
// form the keys to erase.
void Physics2DWorldManager::RemoveColliderPairs(const Collider2D& collider)
{
    for (size_t index = 0; index < m_PairRecords.size();)
    {
        const ColliderPairRecord& pair = m_PairRecords[index];
        if (pair.firstCollider == &collider || pair.secondCollider == &collider)
            ErasePairRecordAt(index);
        else
            ++index;
    }
}

// Works on copies, so messages that change the pair records do not disturb the delivery. With send
// false the pairs still advance, silently.
void Physics2DWorldManager::ProcessCollisionCallbacks(const Collider2D* collider, bool send)
{
    ColliderPairRecordList callbacks;
    RunPairPass(collider, send, callbacks);
    if (send)
        DispatchCollisionCallbacks(callbacks);
}

void Physics2DWorldManager::DispatchCollisionCallbacks(ColliderPairRecordList& records)
{
    // Records offered while messages are delivered (a collider disabled from inside a
    // message) are dropped: no message of the module is delivered inside another
    // delivery, and the pass that collected them has already erased their pairs.
    if (m_Dispatching)
        return;
    // Destroying objects immediately is restricted while messages run, because the records hold
    // raw pointers to colliders and bodies. The previous restrictions are put back at the end.
    const uint32_t restrictions = SetRestrictedOperations(GetRestrictedOperations() | RestrictDestroyImmediate);
    m_Dispatching = true;
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    const bool changeStops = settings != nullptr && settings->GetChangeStopsCallbacks();
    for (ColliderPairRecord& record : records)
    {
        if (record.state == kCollisionNone)
            continue;
        Collider2D* a = record.firstCollider;
        Collider2D* b = record.secondCollider;
        // A body on the collider's own game object is left out, so that object is not addressed
        // twice; a body on another object, such as a parent, gets its own message.
        Rigidbody2D* ra = record.firstRigidbody != nullptr && record.firstRigidbody->GetGameObjectPtr() != a->GetGameObjectPtr() ? record.firstRigidbody : nullptr;
        Rigidbody2D* rb = record.secondRigidbody != nullptr && record.secondRigidbody->GetGameObjectPtr() != b->GetGameObjectPtr() ? record.secondRigidbody : nullptr;
        const MessageDescriptor& message = record.trigger
            ? (record.state == kCollisionEntered ? kOnTriggerEnter2D : record.state == kCollisionExited ? kOnTriggerExit2D : kOnTriggerStay2D)
            : (record.state == kCollisionEntered ? kOnCollisionEnter2D : record.state == kCollisionExited ? kOnCollisionExit2D : kOnCollisionStay2D);
        Component* receivers[4] = {a, ra, b, rb};
        for (int i = 0; i < 4; ++i)
        {
            if (receivers[i] == nullptr)
                continue;
            const bool firstSide = i < 2;
            MessageData data;
            // A trigger message carries the other side's collider. A collision message carries the
            // record itself, passed as an Object pointer though it is none, so a reader must go by
            // the parameter type; receiver tells CreateManagedCollision2D which side to describe
            // as the other.
            if (record.trigger)
                data.SetObject(&Collider2D::s_TypeRecord, firstSide ? b : a);
            else
            {
                record.receiver = firstSide ? a : b;
                data.SetObject(&MessageParameterTypes::Collision2D, reinterpret_cast<Object*>(&record));
            }
            Component::SendMessage(*receivers[i], message, data);
            // The state is read again after each message: once it has become None during delivery,
            // the remaining receivers are skipped if the settings ask for it.
            if (changeStops && record.state == kCollisionNone)
                break;
        }
    }
    m_Dispatching = false;
    SetRestrictedOperations(restrictions);
}

void Physics2DWorldManager::IgnoreCollision(Collider2D* a, Collider2D* b, bool ignore)
{
    if (a == nullptr || b == nullptr || a == b)
        return;
    const uint64_t key = PairKey(*a, *b);
    // Both colliders are refiltered also when the set did not change: a pair un-ignored
    // that never was still has its contacts judged again by the current filters.
    if (ignore)
        m_IgnoredPairs.insert(key);
    else
        m_IgnoredPairs.erase(key);
    a->RefreshContacts();
    b->RefreshContacts();
}

bool Physics2DWorldManager::GetIgnoreCollision(const Collider2D* a, const Collider2D* b) const
{
    if (a == nullptr || b == nullptr || a == b)
        return false;
    return m_IgnoredPairs.count(PairKey(*a, *b)) != 0;
}

// Forgets each ignored pair that names the collider's id in either half of the key. The id is
// compared unsigned, as PairKey stores it: -2 matches 0xFFFFFFFE.
void Physics2DWorldManager::RemoveIgnoredPairs(const Collider2D& collider)
{
    const uint32_t id = uint32_t(collider.GetInstanceID());
    for (auto it = m_IgnoredPairs.begin(); it != m_IgnoredPairs.end();)
        it = uint32_t(*it >> 32) == id || uint32_t(*it) == id ? m_IgnoredPairs.erase(it) : std::next(it);
}
