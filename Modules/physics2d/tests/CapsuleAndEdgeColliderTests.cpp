// The capsule and edge colliders: the shapes they make from their settings, and the
// inputs that make none.

#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/CapsuleCollider2D.h"
#include "Modules/physics2d/EdgeCollider2D.h"
#include "Modules/physics2d/engine/b2Fixture.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderer.h"

#include <cmath>

namespace
{
class CapsuleAndEdgeColliderTest : public Physics2DComponentTest
{
};

// Direction 0 stands the capsule upright: the radius is half the width and the centres lie on y.
// Otherwise the radius is half the height and the centres lie on x. The centres sit at half the
// length minus the radius, so size (3, 1) gives 1.5 - 0.5 = 1 on either side.
TEST_F(CapsuleAndEdgeColliderTest, CapsulesFromTheirBoxAndDirection)
{
    struct Case
    {
        Vector2f size;
        int32_t direction;
        float radius;
        b2Vec2 first, second;
    };
    // In the second row the box is wider than it is tall, so 0.5 - 1 would be negative. The
    // centres are then held 0.0001 apart instead of crossing or meeting.
    const Case cases[] = {
        {Vector2f(1, 2), 0, 0.5f, b2Vec2(0, -0.5f), b2Vec2(0, 0.5f)},
        {Vector2f(2, 1), 0, 1.0f, b2Vec2(0, -0.00005f), b2Vec2(0, 0.00005f)},
        {Vector2f(3, 1), 1, 0.5f, b2Vec2(-1.0f, 0), b2Vec2(1.0f, 0)},
        // Any direction but 0 shapes horizontally.
        {Vector2f(3, 1), 5, 0.5f, b2Vec2(-1.0f, 0), b2Vec2(1.0f, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.direction);
        GameObject* holder = MakeObject("capsule");
        CapsuleCollider2D* capsule = Add<CapsuleCollider2D>(holder);
        capsule->SetSize(c.size);
        capsule->SetDirection(c.direction);
        ASSERT_EQ(1u, capsule->GetFixtures().size());
        // The shape is fetched only after both setters have run, so the reference belongs to the
        // final settings. The cast relies on a capsule having a b2CapsuleShape.
        const b2CapsuleShape& shape = *static_cast<const b2CapsuleShape*>(capsule->GetFixtures()[0]->GetShape());
        EXPECT_NEAR(c.radius, shape.m_radius, 1e-6f);
        EXPECT_NEAR(c.first.x, shape.m_center1.x, 1e-6f);
        EXPECT_NEAR(c.first.y, shape.m_center1.y, 1e-6f);
        EXPECT_NEAR(c.second.x, shape.m_center2.x, 1e-6f);
        EXPECT_NEAR(c.second.y, shape.m_center2.y, 1e-6f);
        DestroyNow(holder);
    }
}

// One capsule goes through a scaled shape, a width too small for any shape, and the repair of bad
// settings.
TEST_F(CapsuleAndEdgeColliderTest, ACapsuleTooThinOrScaledFollowsItsTransform)
{
    GameObject* holder = MakeObject("capsule");
    holder->GetTransformPtr()->SetLocalScale(Vector3f(2, 3, 1));
    CapsuleCollider2D* capsule = Add<CapsuleCollider2D>(holder);
    capsule->SetSize(Vector2f(1, 4));
    capsule->SetDirection(1);
    ASSERT_EQ(1u, capsule->GetFixtures().size());
    // Lying down, the capsule takes its radius from the height: 4 scaled by 3 is 12, and half of
    // that is 6. The scaled width of 2 plays no part in the radius.
    EXPECT_NEAR(6.0f, capsule->GetFixtures()[0]->GetShape()->m_radius, 1e-5f) << "half the transformed height";
    capsule->SetDirection(0);
    capsule->SetSize(Vector2f(0.002f, 1));
    EXPECT_TRUE(capsule->GetFixtures().empty()) << "0.004 across after the scale";
    // Error state 1 tells a capsule that could not be shaped from one that merely has no fixtures.
    EXPECT_EQ(1, capsule->GetErrorState());
    capsule->SetDirection(7);
    capsule->CheckConsistency();
    EXPECT_EQ(0, capsule->GetDirection());
    // NaN and negative sizes both end at the minimum of 0.0001, so a stored size stays a positive
    // number.
    capsule->SetSize(Vector2f(NAN, -1));
    EXPECT_EQ(0.0001f, capsule->GetSize().x);
    EXPECT_EQ(0.0001f, capsule->GetSize().y);
}

// The stored points and the built chain are checked apart, because dropping a near point affects
// the chain only.
TEST_F(CapsuleAndEdgeColliderTest, EdgesDropNearPointsAndNeedTwo)
{
    GameObject* holder = MakeObject("edge");
    EdgeCollider2D* edge = Add<EdgeCollider2D>(holder);
    ASSERT_EQ(1u, edge->GetFixtures().size()) << "the default two points";
    const Vector2f near[] = {Vector2f(0, 0), Vector2f(0.001f, 0), Vector2f(1, 0)};
    ASSERT_TRUE(edge->SetPoints(near, 3));
    ASSERT_EQ(1u, edge->GetFixtures().size());
    const b2ChainShape& chain = *static_cast<const b2ChainShape*>(edge->GetFixtures()[0]->GetShape());
    EXPECT_EQ(2, chain.m_pointCount);
    // Three stored points make two edges, although the chain was built from two points.
    EXPECT_EQ(2, edge->GetEdgeCount()) << "the stored points keep the dropped one";
    const Vector2f same[] = {Vector2f(2, 2), Vector2f(2, 2)};
    // Two equal points are accepted and stored, yet only one is left after near points are
    // dropped, so no chain can be built.
    ASSERT_TRUE(edge->SetPoints(same, 2));
    EXPECT_TRUE(edge->GetFixtures().empty());
    EXPECT_EQ(1, edge->GetErrorState());
    // A single point is refused outright, and the two points stored before remain.
    EXPECT_FALSE(edge->SetPoints(same, 1));
    EXPECT_EQ(2u, edge->GetPoints().size());
    // Without shapes the radius is only stored.
    edge->SetEdgeRadius(-3.0f);
    // A negative radius is raised to 0.
    EXPECT_EQ(0.0f, edge->GetEdgeRadius());
    edge->SetEdgeRadius(0.5f);
    EXPECT_TRUE(edge->GetFixtures().empty());
    const Vector2f repaired[] = {Vector2f(NAN, 1), Vector2f(3, 0)};
    edge->AssignPoints(repaired, 2);
    // The NaN coordinate becomes 0, giving the points (0, 1) and (3, 0), which are far enough
    // apart for a chain.
    EXPECT_EQ(0.0f, edge->GetPoints()[0].x);
    ASSERT_EQ(1u, edge->GetFixtures().size());
    // The 0.5 stored while there was no shape takes effect now, on top of the polygon radius.
    EXPECT_NEAR(0.5f + Collider2D::GetPolygonRadius(), edge->GetFixtures()[0]->GetShape()->m_radius, 1e-6f);
}

// Added to a GameObject that draws something, the circle, capsule and edge colliders
// fit themselves to the renderer's local bounds; without a renderer, or (the edge) over
// bounds too thin along x, they keep their defaults.
TEST_F(CapsuleAndEdgeColliderTest, NewCollidersFitTheRenderersBounds)
{
    // 200 x 100 pixels at 100 pixels per unit with the pivot at the lower-left corner:
    // bounds centred on (1, 0.5) with extents (1, 0.5).
    Sprite* wide = NewObject<Sprite>();
    wide->Initialize(nullptr, Rectf{0, 0, 200, 100}, Vector2f(0, 0), 100.0f, 0, 0, Vector4f(0, 0, 0, 0), 0, false);
    // A sprite one pixel wide at 100000 pixels per unit: an x extent of 5e-6.
    Sprite* thin = NewObject<Sprite>();
    thin->Initialize(nullptr, Rectf{0, 0, 1, 100}, Vector2f(0.5f, 0.5f), 100000.0f, 0, 0, Vector4f(0, 0, 0, 0), 0, false);

    struct Case
    {
        const char* name;
        Sprite* sprite; // null: no renderer
        float radius;
        Vector2f capsuleSize;
        Vector2f offset;
        Vector2f edgeFirst, edgeLast;
    };
    // The circle takes the larger extent, the capsule the full bounds, and the edge runs at the
    // centre's height from the lowest to the highest x. For the thin sprite the height is 100 /
    // 100000 = 0.001, hence the radius 0.0005, while the edge falls back to its default points.
    const Case cases[] = {
        {"wide sprite", wide, 1.0f, Vector2f(2, 1), Vector2f(1, 0.5f), Vector2f(0, 0.5f), Vector2f(2, 0.5f)},
        {"no renderer", nullptr, 0.5f, Vector2f(0.5f, 1), Vector2f(0, 0), Vector2f(-0.5f, 0), Vector2f(0.5f, 0)},
        {"thin sprite", thin, 0.0005f, Vector2f(0.00001f, 0.001f), Vector2f(0, 0), Vector2f(-0.5f, 0), Vector2f(0.5f, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* holder = MakeObject("drawn");
        // The renderer has to be in place before any collider is added, since the fit happens as
        // the collider is added.
        if (c.sprite != nullptr)
            Add<SpriteRenderer>(holder)->SetSprite(c.sprite->GetInstanceID());

        CircleCollider2D* circle = Add<CircleCollider2D>(holder);
        EXPECT_NEAR(c.radius, circle->GetRadius(), 1e-6f);
        EXPECT_EQ(c.offset, circle->GetOffset());

        CapsuleCollider2D* capsule = Add<CapsuleCollider2D>(holder);
        EXPECT_NEAR(c.capsuleSize.x, capsule->GetSize().x, 1e-7f);
        EXPECT_NEAR(c.capsuleSize.y, capsule->GetSize().y, 1e-7f);
        EXPECT_EQ(c.offset, capsule->GetOffset());

        EdgeCollider2D* edge = Add<EdgeCollider2D>(holder);
        ASSERT_EQ(2u, edge->GetPoints().size());
        EXPECT_EQ(c.edgeFirst, edge->GetPoints()[0]);
        EXPECT_EQ(c.edgeLast, edge->GetPoints()[1]);
        // The fitted points already include the centre of the bounds; an offset as well would
        // shift the edge twice.
        EXPECT_EQ(Vector2f(0, 0), edge->GetOffset()) << "the edge's offset stays";
        ASSERT_EQ(1u, edge->GetFixtures().size()) << "the fitted chain is built";
        DestroyNow(holder);
    }
    // The sprites serve every case, so they are deleted only after the loop has destroyed the
    // objects that drew them.
    DeleteObject(wide);
    DeleteObject(thin);
}
} // namespace
