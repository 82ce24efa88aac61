// The world's text dump (statements that would rebuild it, through b2Print) and its
// debug drawing through a b2DebugDrawer. Neither changes the world.
#include "Modules/physics2d/engine/b2World.h"

#include "Modules/physics2d/engine/b2DebugDrawer.h"
#include "Modules/physics2d/engine/b2JointTypes.h"

// Prints bodies first and joints after them, so that the bodies array is filled before a joint
// statement can refer to it. The format %.15lef prints an exponent form followed by a plain f,
// which makes a C float literal: 1.5 becomes 1.500000000000000e+00f. Its 16 significant digits are
// enough to restore a float exactly.
void b2World::WriteDump()
{
    if (IsLocked())
        return;
    b2Print("b2Vec2 g(%.15lef, %.15lef);\n", double(m_gravity.x), double(m_gravity.y));
    b2Print("m_world->SetGravity(g);\n");
    b2Print("b2Body** bodies = (b2Body**)b2Alloc(%d * sizeof(b2Body*));\n", m_bodyCount);
    b2Print("b2Joint** joints = (b2Joint**)b2Alloc(%d * sizeof(b2Joint*));\n", m_jointCount);
    int32_t index = 0;
    for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
    {
        // m_islandIndex is borrowed as the body's place in the printed array. It must be set
        // before the call, because b2Body::WriteDump reads it back.
        body->m_islandIndex = index++;
        body->WriteDump();
    }
    index = 0;
    // Every joint gets its number before the first one is printed, so a number does not depend on
    // the order of printing.
    for (b2Joint* joint = m_jointList; joint != nullptr; joint = joint->m_next)
        joint->m_index = index++;
    // Gear joints name the joints they couple: they come last.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (b2Joint* joint = m_jointList; joint != nullptr; joint = joint->m_next)
        {
            // Pass 0 prints the joints that are not gears and pass 1 the gears. A list of gear,
            // revolute, prismatic is numbered 0, 1, 2 and printed as 1, 2, 0.
            if ((joint->m_type == b2JointType_Gear) != (pass == 1))
                continue;
            b2Print("{\n");
            joint->Dump();
            b2Print("}\n");
        }
    }
    b2Print("b2Free(joints);\n");
    b2Print("b2Free(bodies);\n");
    b2Print("joints = NULL;\n");
    b2Print("bodies = NULL;\n");
}

// Prints one braced block for the body with a nested block for each fixture. The braces give every
// block its own scope, so names such as bd, fd and shape can repeat.
void b2Body::WriteDump() const
{
    int32_t bodyIndex = m_islandIndex;
    b2Print("{\n");
    b2Print("  b2BodyDef bd;\n");
    b2Print("  bd.type = b2BodyType(%d);\n", int(m_type));
    // The position is that of the body's origin, not its centre of mass, while the angle comes
    // from the sweep.
    b2Print("  bd.position.Set(%.15lef, %.15lef);\n", double(m_xf.p.x), double(m_xf.p.y));
    b2Print("  bd.angle = %.15lef;\n", double(m_sweep.a));
    b2Print("  bd.linearVelocity.Set(%.15lef, %.15lef);\n", double(m_linearVelocity.x), double(m_linearVelocity.y));
    b2Print("  bd.angularVelocity = %.15lef;\n", double(m_angularVelocity));
    b2Print("  bd.linearDamping = %.15lef;\n", double(m_linearDamping));
    b2Print("  bd.angularDamping = %.15lef;\n", double(m_angularDamping));
    // The flag word masked with each bit: the number printed is 0 or the bit's value.
    b2Print("  bd.allowSleep = bool(%d);\n", m_flags & kAutoSleep);
    // In the printed text, bool() turns any non-zero number into true, so the bit's value need not
    // be reduced to 1.
    b2Print("  bd.awake = bool(%d);\n", m_flags & kAwake);
    b2Print("  bd.fixedRotation = bool(%d);\n", m_flags & kFixedRotation);
    b2Print("  bd.bullet = bool(%d);\n", m_flags & kBullet);
    b2Print("  bd.active = bool(%d);\n", m_flags & kActive);
    b2Print("  bd.gravityScale = %.15lef;\n", double(m_gravityScale));
    b2Print("  bodies[%d] = m_world->CreateBody(&bd);\n", bodyIndex);
    b2Print("\n");
    for (b2Fixture* fixture = m_fixtureList; fixture != nullptr; fixture = fixture->m_next)
    {
        b2Print("  {\n");
        fixture->WriteDump(bodyIndex);
        b2Print("  }\n");
    }
    b2Print("}\n");
}

// The format must hold exactly two floating-point conversions, which receive x and then y.
static void DumpPoint(const char* format, const b2Vec2& v)
{
    b2Print(format, double(v.x), double(v.y));
}

// Prints the fixture's settings, then a local shape, then the call that attaches it. The shape's
// type selects the cast and the statements, so m_type must agree with the real class of m_shape.
void b2Fixture::WriteDump(int32_t bodyIndex) const
{
    b2Print("    b2FixtureDef fd;\n");
    b2Print("    fd.friction = %.15lef;\n", double(m_friction));
    b2Print("    fd.restitution = %.15lef;\n", double(m_restitution));
    b2Print("    fd.density = %.15lef;\n", double(m_density));
    b2Print("    fd.isSensor = bool(%d);\n", m_isSensor ? 1 : 0);
    // The filter values are widened to int to match %d: a mask of 0xFFFF prints as 65535, and a
    // group of -1 keeps its sign.
    b2Print("    fd.filter.categoryBits = uint16(%d);\n", int(m_filter.categoryBits));
    b2Print("    fd.filter.maskBits = uint16(%d);\n", int(m_filter.maskBits));
    b2Print("    fd.filter.groupIndex = int16(%d);\n", int(m_filter.groupIndex));

    switch (m_shape->m_type)
    {
        case b2ShapeType_Circle:
        {
            const b2CircleShape* s = static_cast<const b2CircleShape*>(m_shape);
            b2Print("    b2CircleShape shape;\n");
            b2Print("    shape.m_radius = %.15lef;\n", double(s->m_radius));
            DumpPoint("    shape.m_p.Set(%.15lef, %.15lef);\n", s->m_p);
            break;
        }
        // The outer vertices 0 and 3 are printed even when unused; the two flags printed after
        // them say whether they count.
        case b2ShapeType_Edge:
        {
            const b2EdgeShape* s = static_cast<const b2EdgeShape*>(m_shape);
            b2Print("    b2EdgeShape shape;\n");
            b2Print("    shape.m_radius = %.15lef;\n", double(s->m_radius));
            DumpPoint("    shape.m_vertex0.Set(%.15lef, %.15lef);\n", s->m_vertex0);
            DumpPoint("    shape.m_vertex1.Set(%.15lef, %.15lef);\n", s->m_vertex1);
            DumpPoint("    shape.m_vertex2.Set(%.15lef, %.15lef);\n", s->m_vertex2);
            DumpPoint("    shape.m_vertex3.Set(%.15lef, %.15lef);\n", s->m_vertex3);
            b2Print("    shape.m_hasVertex0 = bool(%d);\n", s->m_hasVertex0 ? 1 : 0);
            b2Print("    shape.m_hasVertex3 = bool(%d);\n", s->m_hasVertex3 ? 1 : 0);
            break;
        }
        case b2ShapeType_Polygon:
        {
            const b2PolygonShape* s = static_cast<const b2PolygonShape*>(m_shape);
            b2Print("    b2PolygonShape shape;\n");
            // The array is declared at the full limit, but only the used entries are filled. A
            // triangle sets vs[0] to vs[2] and passes 3 to Set.
            b2Print("    b2Vec2 vs[%d];\n", b2_maxPolygonVertices);
            for (int32_t i = 0; i < s->m_pointCount; ++i)
                b2Print("    vs[%d].Set(%.15lef, %.15lef);\n", i, double(s->m_points[i].x), double(s->m_points[i].y));
            b2Print("    shape.Set(vs, %d);\n", s->m_pointCount);
            break;
        }
        case b2ShapeType_Chain:
        {
            const b2ChainShape* s = static_cast<const b2ChainShape*>(m_shape);
            b2Print("    b2ChainShape shape;\n");
            // A chain is not bound by the polygon limit, so its array is sized by its own point
            // count.
            b2Print("    b2Vec2 vs[%d];\n", s->m_pointCount);
            for (int32_t i = 0; i < s->m_pointCount; ++i)
                b2Print("    vs[%d].Set(%.15lef, %.15lef);\n", i, double(s->m_points[i].x), double(s->m_points[i].y));
            b2Print("    shape.CreateChain(vs, %d);\n", s->m_pointCount);
            // The neighbour vertices and their flags are printed after CreateChain, so they
            // replace whatever that call leaves in them.
            DumpPoint("    shape.m_prevVertex.Set(%.15lef, %.15lef);\n", s->m_prevVertex);
            DumpPoint("    shape.m_nextVertex.Set(%.15lef, %.15lef);\n", s->m_nextVertex);
            b2Print("    shape.m_hasPrevVertex = bool(%d);\n", s->m_hasPrevVertex ? 1 : 0);
            b2Print("    shape.m_hasNextVertex = bool(%d);\n", s->m_hasNextVertex ? 1 : 0);
            break;
        }
        // The braces around a fixture are printed by b2Body::WriteDump, so leaving early here
        // still keeps them balanced.
        default:
            // Capsules have no statement form: the fixture ends after its filter.
            return;
    }
    b2Print("\n");
    b2Print("    fd.shape = &shape;\n");
    b2Print("\n");
    // This is printed inside the fixture's block, where the local shape that fd points at is still
    // in scope.
    b2Print("    bodies[%d]->CreateFixture(&fd);\n", bodyIndex);
}

// Needs an attached drawer, since the pointer is used without a check; DrawDiagnostics makes sure
// of it before calling. The shape's points are local to the body, and xf takes them into the
// world.
void b2World::DrawFixtureShape(const b2Fixture* fixture, const b2Transform& xf, const b2DrawColor& color)
{
    b2DebugDrawer& drawer = *m_debugDrawer;
    switch (fixture->m_shape->m_type)
    {
        case b2ShapeType_Circle:
        {
            const b2CircleShape* s = static_cast<const b2CircleShape*>(fixture->m_shape);
            // The centre is moved and rotated, but the axis is a direction and is only rotated. It
            // follows the body's angle, which makes the spin of a circle visible.
            drawer.DrawSolidCircle(b2TransformPoint(xf, s->m_p), s->m_radius, b2Rotate(xf.q, b2Vec2(1.0f, 0.0f)), color);
            break;
        }
        case b2ShapeType_Edge:
        {
            const b2EdgeShape* s = static_cast<const b2EdgeShape*>(fixture->m_shape);
            // Only the edge itself is drawn; the neighbouring vertices 0 and 3 are left out.
            drawer.DrawSegment(b2TransformPoint(xf, s->m_vertex1), b2TransformPoint(xf, s->m_vertex2), color);
            break;
        }
        case b2ShapeType_Polygon:
        {
            const b2PolygonShape* s = static_cast<const b2PolygonShape*>(fixture->m_shape);
            // The fixed array relies on a polygon having no more than b2_maxPolygonVertices
            // points.
            b2Vec2 vertices[b2_maxPolygonVertices];
            for (int32_t i = 0; i < s->m_pointCount; ++i)
                vertices[i] = b2TransformPoint(xf, s->m_points[i]);
            drawer.DrawSolidPolygon(vertices, s->m_pointCount, color);
            break;
        }
        case b2ShapeType_Chain:
        {
            const b2ChainShape* s = static_cast<const b2ChainShape*>(fixture->m_shape);
            // A chain of n points gives n - 1 segments: four points give three. Writing the test
            // as i + 1 < count also makes an empty or one-point chain draw nothing. The circle
            // marks the start of each segment, so the last point gets none from this loop.
            for (int32_t i = 0; i + 1 < s->m_pointCount; ++i)
            {
                b2Vec2 v1 = b2TransformPoint(xf, s->m_points[i]);
                b2Vec2 v2 = b2TransformPoint(xf, s->m_points[i + 1]);
                drawer.DrawSegment(v1, v2, color);
                drawer.DrawCircle(v1, 0.05f, color);
            }
            break;
        }
        case b2ShapeType_Capsule:
        {
            const b2CapsuleShape* s = static_cast<const b2CapsuleShape*>(fixture->m_shape);
            drawer.DrawSolidCapsule(b2TransformPoint(xf, s->m_center1), b2TransformPoint(xf, s->m_center2), s->m_radius, color);
            break;
        }
        default:
            break;
    }
}

// Needs an attached drawer, like DrawFixtureShape. The anchors come from virtual calls, so each
// joint type supplies its own, while the type decides which points are connected.
void b2World::DrawJointLines(const b2Joint* joint)
{
    b2DebugDrawer& drawer = *m_debugDrawer;
    const b2DrawColor color(0.5f, 0.8f, 0.8f);
    b2Vec2 x1 = joint->m_bodyA->GetPosition();
    b2Vec2 x2 = joint->m_bodyB->GetPosition();
    b2Vec2 p1 = joint->GetWorldAnchorA();
    b2Vec2 p2 = joint->GetWorldAnchorB();
    switch (joint->m_type)
    {
        case b2JointType_Distance:
            drawer.DrawSegment(p1, p2, color);
            break;
        // Draws both rope parts, from each ground anchor to its body's anchor, and a line between
        // the ground anchors.
        case b2JointType_Pulley:
        {
            const b2PulleyJoint* pulley = static_cast<const b2PulleyJoint*>(joint);
            b2Vec2 s1 = pulley->GetGroundAnchorA();
            b2Vec2 s2 = pulley->GetGroundAnchorB();
            drawer.DrawSegment(s1, p1, color);
            drawer.DrawSegment(s2, p2, color);
            drawer.DrawSegment(s1, s2, color);
            break;
        }
        // Listed on its own so that it does not fall into the default case: nothing is drawn for
        // this type.
        case b2JointType_Mouse:
            break;
        // Draws a path from one body's origin through both anchors to the other body's origin. The
        // middle line shows how far the anchors are apart and shrinks to a point when they meet.
        default:
            drawer.DrawSegment(x1, p1, color);
            drawer.DrawSegment(p1, p2, color);
            drawer.DrawSegment(x2, p2, color);
            break;
    }
}

// Does nothing without a drawer. The drawer's flags are read once and choose the layers, which are
// sent in a fixed order: shapes, joints, boxes, centres of mass.
void b2World::DrawDiagnostics()
{
    if (m_debugDrawer == nullptr)
        return;
    uint32_t flags = m_debugDrawer->GetFlags();
    if (flags & b2DebugDrawer::kShapes)
    {
        for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
        {
            b2DrawColor color;
            // The order of the tests decides the colour. An inactive body looks inactive whatever
            // its type, and static and kinematic bodies keep their own colour when asleep, so the
            // sleeping colour is left for dynamic ones.
            if (!body->IsActive())
                color = b2DrawColor(0.5f, 0.5f, 0.3f);
            else if (body->m_type == b2BodyType_Static)
                color = b2DrawColor(0.5f, 0.9f, 0.5f);
            else if (body->m_type == b2BodyType_Kinematic)
                color = b2DrawColor(0.5f, 0.5f, 0.9f);
            else if (!body->IsAwake())
                color = b2DrawColor(0.6f, 0.6f, 0.6f);
            else
                color = b2DrawColor(0.9f, 0.7f, 0.7f);
            for (b2Fixture* fixture = body->m_fixtureList; fixture != nullptr; fixture = fixture->m_next)
                DrawFixtureShape(fixture, body->m_xf, color);
        }
    }
    if (flags & b2DebugDrawer::kJoints)
    {
        for (b2Joint* joint = m_jointList; joint != nullptr; joint = joint->m_next)
            DrawJointLines(joint);
    }
    // Shows the boxes that the broad phase works with. One fixture can have several, one for each
    // of its proxies, and inactive bodies are skipped.
    if (flags & b2DebugDrawer::kBoxes)
    {
        const b2DrawColor color(0.9f, 0.3f, 0.9f);
        const b2BroadPhase& broadPhase = m_contactManager.m_broadPhase;
        for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
        {
            if (!body->IsActive())
                continue;
            for (b2Fixture* fixture = body->m_fixtureList; fixture != nullptr; fixture = fixture->m_next)
            {
                for (int32_t i = 0; i < fixture->m_proxyCount; ++i)
                {
                    // This is the enlarged box stored in the broad phase, so it can stand away
                    // from the drawn shape.
                    const b2AABB& box = broadPhase.GetFatBox(fixture->m_proxies[i].proxyId);
                    // The corners go round the box in order, as an outline needs: lower (0, 0) and
                    // upper (2, 1) give (0, 0), (2, 0), (2, 1), (0, 1).
                    const b2Vec2 corners[4] = { box.lower, b2Vec2(box.upper.x, box.lower.y), box.upper, b2Vec2(box.lower.x, box.upper.y) };
                    m_debugDrawer->DrawPolygon(corners, 4, color);
                }
            }
        }
    }
    if (flags & b2DebugDrawer::kCentersOfMass)
    {
        for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
        {
            // Works on a copy, so the body's own transform stays as it is. Only the position is
            // replaced by the centre of mass; the axes keep the body's rotation.
            b2Transform xf = body->m_xf;
            xf.p = body->GetWorldCenter();
            m_debugDrawer->DrawTransform(xf);
        }
    }
}
