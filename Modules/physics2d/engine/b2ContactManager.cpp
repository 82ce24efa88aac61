/*
 * Keeps the set of contacts in step with the broad phase. FindNewPairs leads to OnProxyPair, which
 * rejects duplicates and filtered pairs, creates a contact and links it into the world's list and
 * both bodies' lists. UpdateContacts walks the world's list, refreshing contacts or dropping them
 * through RemoveContact, which undoes that linking. m_allocator starts as null and must be set
 * before the first pair arrives.
 */
#include "Modules/physics2d/engine/b2ContactManager.h"

#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2Contact.h"

// Shared by every manager whose filter or listener has not been replaced; the managers hold plain
// pointers to them and never free them.
static b2ContactFilter s_b2DefaultContactFilter;
static b2ContactListener s_b2DefaultContactListener;

b2ContactManager::b2ContactManager()
    : m_contactFilter(&s_b2DefaultContactFilter)
    , m_contactListener(&s_b2DefaultContactListener)
{
}

void b2ContactManager::FindNewPairs()
{
    // The manager passes itself as the receiver, so accepted pairs come back through OnProxyPair.
    m_broadPhase.CollectPairs(this);
}

void b2ContactManager::OnProxyPair(void* proxyA, void* proxyB)
{
    b2ChildProxy* childProxyA = static_cast<b2ChildProxy*>(proxyA);
    b2ChildProxy* childProxyB = static_cast<b2ChildProxy*>(proxyB);
    b2Fixture* fixtureA = childProxyA->fixture;
    b2Fixture* fixtureB = childProxyB->fixture;
    int32_t childA = childProxyA->childIndex;
    int32_t childB = childProxyB->childIndex;
    b2Body* bodyA = fixtureA->GetBody();
    b2Body* bodyB = fixtureB->GetBody();
    if (bodyA == bodyB)
        return;

    // A contact is linked on both bodies, so searching B's list alone is enough. Child indices are
    // compared too, since one fixture pair may hold several contacts.
    for (b2ContactLink* link = bodyB->m_contactList; link != nullptr; link = link->next)
    {
        if (link->other != bodyA)
            continue;
        b2Contact* c = link->contact;
        if (c->m_fixtureA == fixtureA && c->m_childA == childA && c->m_fixtureB == fixtureB && c->m_childB == childB)
            return;
        // Creation may have swapped the fixtures to suit the contact class, so the same pair can
        // be stored in the opposite order.
        if (c->m_fixtureA == fixtureB && c->m_childA == childB && c->m_fixtureB == fixtureA && c->m_childB == childA)
            return;
    }

    // Both filters run before anything is allocated, so a rejected pair leaves no trace.
    if (!bodyB->CanCollideWith(*bodyA))
        return;
    if (m_contactFilter != nullptr && !m_contactFilter->AcceptPair(fixtureA, fixtureB))
        return;

    b2Contact* contact = b2Contact::CreateForPair(fixtureA, childA, fixtureB, childB, *m_allocator);
    if (contact == nullptr)
        return;
    // Creation may have swapped A and B. Without reading them back, the links below could end up
    // in the wrong body's list.
    fixtureA = contact->m_fixtureA;
    fixtureB = contact->m_fixtureB;
    bodyA = fixtureA->GetBody();
    bodyB = fixtureB->GetBody();

    contact->m_flags |= b2Contact::kCreated;
    // Inserted at the head, so the cost does not depend on the list length.
    contact->m_prev = nullptr;
    contact->m_next = m_contactList;
    if (m_contactList != nullptr)
        m_contactList->m_prev = contact;
    m_contactList = contact;

    contact->m_linkA.contact = contact;
    contact->m_linkA.other = bodyB;
    contact->m_linkA.prev = nullptr;
    contact->m_linkA.next = bodyA->m_contactList;
    if (bodyA->m_contactList != nullptr)
        bodyA->m_contactList->prev = &contact->m_linkA;
    bodyA->m_contactList = &contact->m_linkA;

    contact->m_linkB.contact = contact;
    contact->m_linkB.other = bodyA;
    contact->m_linkB.prev = nullptr;
    contact->m_linkB.next = bodyB->m_contactList;
    if (bodyB->m_contactList != nullptr)
        bodyB->m_contactList->prev = &contact->m_linkB;
    bodyB->m_contactList = &contact->m_linkB;

    bool sensorA = fixtureA->IsSensor();
    bool sensorB = fixtureB->IsSensor();
    // Solid pairs wake their bodies. A pair with a sensor does so only if a sensor's own body is
    // static: a static sensor zone wakes a body entering it, but a sensor on a dynamic body
    // touching solid static ground wakes nothing.
    bool wakes = (!sensorA && !sensorB) || (sensorA && bodyA->GetType() == b2BodyType_Static) || (sensorB && bodyB->GetType() == b2BodyType_Static);
    if (wakes)
    {
        // Checked per body, so one marked kStartAsleep stays asleep while its partner may still be
        // woken.
        if ((bodyA->m_flags & b2Body::kStartAsleep) == 0)
            bodyA->WakeUp();
        if ((bodyB->m_flags & b2Body::kStartAsleep) == 0)
            bodyB->WakeUp();
    }
    ++m_contactCount;
}

void b2ContactManager::RemoveContact(b2Contact* contact)
{
    // Sent before any unlinking, so the listener still sees a complete contact.
    if (m_contactListener != nullptr && contact->IsTouching())
        m_contactListener->OnEndTouch(contact);

    b2Body* bodyA = contact->m_fixtureA->GetBody();
    b2Body* bodyB = contact->m_fixtureB->GetBody();

    if (contact->m_prev != nullptr)
        contact->m_prev->m_next = contact->m_next;
    if (contact->m_next != nullptr)
        contact->m_next->m_prev = contact->m_prev;
    // The head has no predecessor to patch, so the list pointer itself must move on.
    if (contact == m_contactList)
        m_contactList = contact->m_next;

    if (contact->m_linkA.prev != nullptr)
        contact->m_linkA.prev->next = contact->m_linkA.next;
    if (contact->m_linkA.next != nullptr)
        contact->m_linkA.next->prev = contact->m_linkA.prev;
    if (&contact->m_linkA == bodyA->m_contactList)
        bodyA->m_contactList = contact->m_linkA.next;

    if (contact->m_linkB.prev != nullptr)
        contact->m_linkB.prev->next = contact->m_linkB.next;
    if (contact->m_linkB.next != nullptr)
        contact->m_linkB.next->prev = contact->m_linkB.prev;
    if (&contact->m_linkB == bodyB->m_contactList)
        bodyB->m_contactList = contact->m_linkB.next;

    // Must come last: the contact and both embedded links are gone after this.
    b2Contact::DestroyForPair(contact, *m_allocator);
    --m_contactCount;
}

void b2ContactManager::RemoveAllContacts()
{
    m_broadPhase.ClearMoved();
    // Each removal advances m_contactList, which is what ends the loop.
    while (m_contactList != nullptr)
        RemoveContact(m_contactList);
}

void b2ContactManager::UpdateContacts()
{
    b2Contact* contact = m_contactList;
    while (contact != nullptr)
    {
        // Read up front because RemoveContact may destroy the current contact.
        b2Contact* next = contact->m_next;
        b2Fixture* fixtureA = contact->m_fixtureA;
        b2Fixture* fixtureB = contact->m_fixtureB;
        b2Body* bodyA = fixtureA->GetBody();
        b2Body* bodyB = fixtureB->GetBody();

        // Comes before the activity test, so a changed filter takes effect even between sleeping
        // bodies.
        if (contact->m_flags & b2Contact::kNeedsFiltering)
        {
            if (!bodyB->CanCollideWith(*bodyA) || (m_contactFilter != nullptr && !m_contactFilter->AcceptPair(fixtureA, fixtureB)))
            {
                RemoveContact(contact);
                contact = next;
                continue;
            }
            contact->m_flags &= ~b2Contact::kNeedsFiltering;
        }

        // A static body never counts as active, even when awake. If neither side is active, the
        // contact keeps its last manifold and is not tested for overlap.
        bool activeA = bodyA->IsAwake() && bodyA->GetType() != b2BodyType_Static;
        bool activeB = bodyB->IsAwake() && bodyB->GetType() != b2BodyType_Static;
        if (!activeA && !activeB)
        {
            contact = next;
            continue;
        }

        int32_t proxyIdA = fixtureA->m_proxies[contact->m_childA].proxyId;
        int32_t proxyIdB = fixtureB->m_proxies[contact->m_childB].proxyId;
        // Tests the boxes held by the broad phase, not the shapes, so a contact can outlive actual
        // touching.
        if (!m_broadPhase.ProxiesOverlap(proxyIdA, proxyIdB))
        {
            RemoveContact(contact);
            contact = next;
            continue;
        }
        contact->Refresh(m_contactListener);
        contact = next;
    }
}
