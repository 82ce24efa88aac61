#pragma once

#include "Modules/physics2d/engine/b2Math.h"

#include <cstdint>

class b2Contact;
class b2Fixture;
class b2Joint;
struct b2ChildProxy;
struct b2Manifold;

// The impulses a contact received in one solve; only the first count entries count.
struct b2ImpulseReport
{
    float normalImpulses[2] = {};
    float tangentImpulses[2] = {};
    int32_t count = 0;
};

// Hears of contacts during the step. The world is locked during the calls: no body,
// fixture or joint may be created or removed from them. The default does nothing.
class b2ContactListener
{
public:
    virtual ~b2ContactListener() = default;
    virtual void OnBeginTouch(b2Contact* /*contact*/) {}
    virtual void OnEndTouch(b2Contact* /*contact*/) {}
    // May clear the contact's Enabled flag for this step and change its friction and
    // restitution. Never called for sensor pairs.
    virtual void OnPreSolve(b2Contact* /*contact*/, const b2Manifold* /*previousManifold*/) {}
    virtual void OnPostSolve(b2Contact* /*contact*/, const b2ImpulseReport* /*impulses*/) {}
};

// Decides whether two fixtures get a contact. The default rule: a shared non-zero
// group index decides by its sign, otherwise category and mask bits must match both ways.
class b2ContactFilter
{
public:
    virtual ~b2ContactFilter() = default;
    virtual bool AcceptPair(b2Fixture* fixtureA, b2Fixture* fixtureB);
};

// Told about joints and fixtures that go away because their body is removed.
class b2RemovalListener
{
public:
    virtual ~b2RemovalListener() = default;
    virtual void OnJointRemoved(b2Joint* joint) = 0;
    virtual void OnFixtureRemoved(b2Fixture* fixture) = 0;
};

class b2BoxQueryCallback
{
public:
    virtual ~b2BoxQueryCallback() = default;
    // False ends the query.
    virtual bool OnFixtureFound(b2Fixture* fixture) = 0;
};

class b2ProxyQueryCallback
{
public:
    virtual ~b2ProxyQueryCallback() = default;
    virtual bool OnProxyFound(b2ChildProxy* proxy) = 0;
};

class b2RayCallback
{
public:
    virtual ~b2RayCallback() = default;
    // 0 ends the cast; a positive value clips the ray there; a negative value ignores
    // this fixture.
    virtual float OnRayHit(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) = 0;
};
