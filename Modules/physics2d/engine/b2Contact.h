/*
 * Defines the per-pair record shared by collision detection and the contact solver.
 * b2ContactManager obtains it from CreateForPair, links it into the world's list and both bodies'
 * lists, and calls Refresh on later updates. The solver reads the manifold, radii and friction,
 * then writes accumulated impulses back into the manifold. Concrete classes differ in
 * ComputeManifold and in their Create and Destroy functions, which work on a b2BlockAllocator.
 */
#pragma once

#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2Collision.h"

#include <cstdint>

class b2BlockAllocator;
class b2ContactListener;

// A contact exists for every pair of fixture children whose fat boxes overlap and
// that the filter accepted. It keeps the pair's manifold up to date and notifies the
// listener. One class per supported pair of shape types; fixture A always carries the
// class's first shape type.
class b2Contact
{
public:
    // Single bits combined in m_flags. RemoveContact sends an end notification only when kTouching
    // is set; kNeedsFiltering makes UpdateContacts run the filters again and is cleared once the
    // pair passes.
    enum Flags : uint32_t
    {
        kInIsland = 0x01,
        kTouching = 0x02,
        kEnabled = 0x04,
        kNeedsFiltering = 0x08,
        kHasImpactTime = 0x20,
        kKeepDisabled = 0x40,
        kCreated = 0x80,
    };

    using CreateFunction = b2Contact* (*)(b2Fixture* fixtureA, int32_t childA, b2Fixture* fixtureB, int32_t childB, b2BlockAllocator& allocator);
    using DestroyFunction = void (*)(b2Contact* contact, b2BlockAllocator& allocator);

    virtual void ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) = 0;
    virtual ~b2Contact() = default;

    // Null for a pair with no registered class (edge-edge, edge-chain, chain-chain).
    static b2Contact* CreateForPair(b2Fixture* fixtureA, int32_t childA, b2Fixture* fixtureB, int32_t childB, b2BlockAllocator& allocator);
    // Unlink the contact from all three lists before calling this, as RemoveContact does, because
    // the list nodes live inside the contact.
    static void DestroyForPair(b2Contact* contact, b2BlockAllocator& allocator);

    // Updates the manifold and sends the begin, end and pre-solve notifications.
    void Refresh(b2ContactListener* listener);

    b2Fixture* GetFixtureA() const { return m_fixtureA; }
    b2Fixture* GetFixtureB() const { return m_fixtureB; }
    int32_t GetChildIndexA() const { return m_childA; }
    int32_t GetChildIndexB() const { return m_childB; }
    const b2Manifold& GetManifold() const { return m_manifold; }
    b2Manifold& GetManifold() { return m_manifold; }
    bool IsTouching() const { return (m_flags & kTouching) != 0; }
    bool IsEnabled() const { return (m_flags & kEnabled) != 0; }
    void SetEnabled(bool enabled)
    {
        if (enabled)
            m_flags |= kEnabled;
        else
            m_flags &= ~kEnabled;
    }
    b2Contact* GetNext() const { return m_next; }
    void GetWorldManifold(b2WorldManifold* worldManifold) const;

    uint32_t m_flags;
    b2Contact* m_prev = nullptr;
    b2Contact* m_next = nullptr;
    // Embedded list nodes: m_linkA sits in body A's contact list and names body B as the other
    // body; m_linkB is the reverse.
    b2ContactLink m_linkA;
    b2ContactLink m_linkB;
    b2Fixture* m_fixtureA;
    b2Fixture* m_fixtureB;
    // Indexes the fixture's m_proxies, so two fixtures can share several contacts, one per pair of
    // children.
    int32_t m_childA;
    int32_t m_childB;
    // Its entries also carry the solved impulses that seed the next warm start.
    b2Manifold m_manifold;
    float m_radiusA;
    float m_radiusB;
    int32_t m_impactCount = 0;
    float m_impactTime = 0.0f;
    float m_friction;
    float m_restitution;
    // Target sliding speed along the contact tangent. With 2 here, friction pushes until B slides
    // at 2 relative to A; zero makes friction resist all sliding.
    float m_tangentSpeed = 0.0f;

protected:
    b2Contact(b2Fixture* fixtureA, int32_t childA, b2Fixture* fixtureB, int32_t childB);
};

// The twelve contact classes.
#define QUARN_B2_DECLARE_CONTACT(Name)                                                                                           \
    class Name final : public b2Contact                                                                                       \
    {                                                                                                                         \
    public:                                                                                                                   \
        Name(b2Fixture* fixtureA, int32_t childA, b2Fixture* fixtureB, int32_t childB) : b2Contact(fixtureA, childA, fixtureB, childB) {} \
        void ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override;                  \
        static b2Contact* Create(b2Fixture* fixtureA, int32_t childA, b2Fixture* fixtureB, int32_t childB, b2BlockAllocator& allocator); \
        static void Destroy(b2Contact* contact, b2BlockAllocator& allocator);                                               \
    };
// Five shape types form 15 unordered pairs; three have no class, which leaves these twelve.
QUARN_B2_DECLARE_CONTACT(b2CircleCircleContact)
QUARN_B2_DECLARE_CONTACT(b2EdgeCircleContact)
QUARN_B2_DECLARE_CONTACT(b2EdgePolygonContact)
QUARN_B2_DECLARE_CONTACT(b2EdgeCapsuleContact)
QUARN_B2_DECLARE_CONTACT(b2PolygonCircleContact)
QUARN_B2_DECLARE_CONTACT(b2PolygonPolygonContact)
QUARN_B2_DECLARE_CONTACT(b2PolygonCapsuleContact)
QUARN_B2_DECLARE_CONTACT(b2ChainCircleContact)
QUARN_B2_DECLARE_CONTACT(b2ChainPolygonContact)
QUARN_B2_DECLARE_CONTACT(b2ChainCapsuleContact)
QUARN_B2_DECLARE_CONTACT(b2CapsuleCircleContact)
QUARN_B2_DECLARE_CONTACT(b2CapsuleCapsuleContact)
#undef QUARN_B2_DECLARE_CONTACT
