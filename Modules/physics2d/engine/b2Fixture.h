#pragma once

#include "Modules/physics2d/engine/b2Shape.h"

#include <cstdint>

class b2BlockAllocator;
class b2Body;
class b2BroadPhase;
class b2Fixture;

// Which fixtures may collide (the rule is the contact filter's, b2ContactManager).
struct b2FilterData
{
    uint16_t categoryBits = 0x0001;
    uint16_t maskBits = 0xFFFF;
    int16_t groupIndex = 0;
};

// One broad-phase proxy per shape child; the broad phase's user data points here.
struct b2ChildProxy
{
    b2AABB box;
    b2Fixture* fixture = nullptr;
    int32_t childIndex = 0;
    int32_t proxyId = -1;
};

struct b2FixtureDef
{
    const b2Shape* shape = nullptr;
    void* userData = nullptr;
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool isSensor = false;
    b2FilterData filter;
};

// Attaches a shape copy, a material, a filter and a sensor flag to a body. Created and
// removed only through the body (b2Body::CreateFixture, b2Body::RemoveFixture). A
// default-constructed fixture stands alone (shape queries); it never enters a body.
class b2Fixture
{
public:
    b2Fixture() = default;

    void Setup(b2BlockAllocator& allocator, b2Body* body, const b2FixtureDef& def);
    void Release(b2BlockAllocator& allocator);
    void AddProxies(b2BroadPhase& broadPhase, const b2Transform& xf);
    void RemoveProxies(b2BroadPhase& broadPhase);
    void MoveProxies(b2BroadPhase& broadPhase, const b2Transform& xf1, const b2Transform& xf2);

    void ChangeFilter(const b2FilterData& filter);
    // Flags this fixture's contacts for filtering and its proxies as moved.
    void FlagContactsForFiltering();
    void ChangeSensor(bool isSensor);

    void WriteDump(int32_t bodyIndex) const;

    b2ShapeType GetType() const { return m_shape->m_type; }
    b2Shape* GetShape() const { return m_shape; }
    b2Body* GetBody() const { return m_body; }
    b2Fixture* GetNext() const { return m_next; }
    bool IsSensor() const { return m_isSensor; }
    const b2FilterData& GetFilterData() const { return m_filter; }

    b2MassProperties m_massProperties;
    float m_density = 0.0f;
    b2Fixture* m_next = nullptr;
    b2Body* m_body = nullptr;
    b2Shape* m_shape = nullptr;
    float m_friction = 0.0f;
    float m_restitution = 0.0f;
    b2ChildProxy* m_proxies = nullptr;
    int32_t m_proxyCount = 0;
    b2FilterData m_filter;
    bool m_isSensor = false;
    void* m_userData = nullptr;
};
