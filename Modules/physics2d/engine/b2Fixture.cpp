/*
 * Ties a shape copy to a body and keeps one broad-phase proxy per shape child. Setup copies the
 * shape and allocates the proxy array, AddProxies registers its elements, MoveProxies refreshes
 * their boxes, and RemoveProxies must come before Release, because the broad phase holds pointers
 * into that array. m_proxyCount counts registered proxies rather than allocated ones, so it is 0
 * outside the span between adding and removing. Filter changes only set flags here; the contacts
 * are judged again later.
 */
#include "Modules/physics2d/engine/b2Fixture.h"

#include "Modules/physics2d/engine/b2BlockAllocator.h"
#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2BroadPhase.h"
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2World.h"

#include <new>

// A chain without points reports -1 children: it gets no proxies.
static int32_t FixtureChildCount(const b2Shape& shape)
{
    int32_t count = shape.ChildCount();
    // Without the clamp, -1 children would turn into a negative byte count in Setup and Release.
    return count > 0 ? count : 0;
}

void b2Fixture::Setup(b2BlockAllocator& allocator, b2Body* body, const b2FixtureDef& def)
{
    m_userData = def.userData;
    m_friction = def.friction;
    m_restitution = def.restitution;
    m_filter = def.filter;
    m_isSensor = def.isSensor;
    m_density = def.density;
    m_body = body;
    m_next = nullptr;
    // The fixture owns this copy until Release destroys it. def.shape must not be null.
    m_shape = def.shape->Copy(allocator);
    int32_t childCount = FixtureChildCount(*m_shape);
    m_proxies = static_cast<b2ChildProxy*>(allocator.Allocate(int32_t(childCount * sizeof(b2ChildProxy))));
    for (int32_t i = 0; i < childCount; ++i)
    {
        // The allocator returns raw memory, so each element is constructed before use.
        new (&m_proxies[i]) b2ChildProxy;
        m_proxies[i].fixture = nullptr;
        m_proxies[i].proxyId = -1;
    }
    m_proxyCount = 0;
    m_massProperties = b2MassProperties();
}

void b2Fixture::Release(b2BlockAllocator& allocator)
{
    // The size is recomputed from the shape, so the shape must outlive the array and keep the
    // child count it had in Setup.
    int32_t childCount = FixtureChildCount(*m_shape);
    allocator.Release(m_proxies, int32_t(childCount * sizeof(b2ChildProxy)));
    m_proxies = nullptr;
    b2Shape::Destroy(m_shape, allocator);
    m_shape = nullptr;
}

// The child's box grown by the shape's inner radius.
static void FixtureChildBox(b2AABB* box, const b2Shape& shape, const b2Transform& xf, int32_t child)
{
    shape.ComputeBounds(box, xf, child, true);
}

// Call it only while no proxies are registered: a second call would overwrite the ids needed to
// remove the first set.
void b2Fixture::AddProxies(b2BroadPhase& broadPhase, const b2Transform& xf)
{
    m_proxyCount = FixtureChildCount(*m_shape);
    for (int32_t i = 0; i < m_proxyCount; ++i)
    {
        b2ChildProxy& proxy = m_proxies[i];
        FixtureChildBox(&proxy.box, *m_shape, xf, i);
        proxy.proxyId = broadPhase.InsertProxy(proxy.box, &proxy);
        proxy.fixture = this;
        proxy.childIndex = i;
    }
}

void b2Fixture::RemoveProxies(b2BroadPhase& broadPhase)
{
    for (int32_t i = 0; i < m_proxyCount; ++i)
    {
        broadPhase.RemoveProxy(m_proxies[i].proxyId);
        m_proxies[i].proxyId = -1;
    }
    // Zeroing the count makes a repeated call do nothing.
    m_proxyCount = 0;
}

void b2Fixture::MoveProxies(b2BroadPhase& broadPhase, const b2Transform& xf1, const b2Transform& xf2)
{
    if (m_proxyCount <= 0)
        return;
    for (int32_t i = 0; i < m_proxyCount; ++i)
    {
        b2ChildProxy& proxy = m_proxies[i];
        b2AABB box1, box2;
        FixtureChildBox(&box1, *m_shape, xf1, proxy.childIndex);
        FixtureChildBox(&box2, *m_shape, xf2, proxy.childIndex);
        // The box covers both the start and the end pose. A child spanning x 0..1 that moves to
        // 5..6 gets 0..6, with a displacement of 5.
        proxy.box = b2Union(box1, box2);
        broadPhase.UpdateProxy(proxy.proxyId, proxy.box, xf2.p - xf1.p);
    }
}

void b2Fixture::ChangeFilter(const b2FilterData& filter)
{
    m_filter = filter;
    FlagContactsForFiltering();
}

void b2Fixture::FlagContactsForFiltering()
{
    if (m_body == nullptr)
        return;
    for (b2ContactLink* link = m_body->m_contactList; link != nullptr; link = link->next)
    {
        b2Contact* contact = link->contact;
        // The list belongs to the body and also holds contacts of its other fixtures, hence the
        // check of both sides.
        if (contact->m_fixtureA == this || contact->m_fixtureB == this)
            contact->m_flags |= b2Contact::kNeedsFiltering;
    }
    b2World* world = m_body->m_world;
    if (world == nullptr)
        return;
    b2BroadPhase& broadPhase = world->m_contactManager.m_broadPhase;
    // Flagged contacts cover existing pairs only; marking the proxies as moved lets pairs the old
    // filter refused be found.
    for (int32_t i = 0; i < m_proxyCount; ++i)
        broadPhase.FlagMoved(m_proxies[i].proxyId);
}

void b2Fixture::ChangeSensor(bool isSensor)
{
    // An unchanged value returns early, so it does not wake a sleeping body.
    if (isSensor == m_isSensor)
        return;
    if (m_body != nullptr)
        m_body->WakeUp();
    m_isSensor = isSensor;
}
