// The composite collider: members handing over their geometry, the united outlines,
// generation modes, property changes and the stored form.

#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/CompositeCollider2D.h"
#include "Modules/physics2d/PolygonCollider2D.h"
#include "Modules/physics2d/engine/b2Fixture.h"
#include "Modules/physics2d/engine/b2Shape.h"

namespace
{
// Builds the hierarchy the tests share: a static body with the composite on the parent, and
// members on its children.
class CompositeColliderTest : public Physics2DComponentTest
{
protected:
    // A static body holding a composite at the origin.
    CompositeCollider2D* MakeComposite(const char* name = "composite")
    {
        GameObject* holder = MakeObject(name);
        Add<Rigidbody2D>(holder)->SetBodyType(kRigidbody2DStatic);
        return Add<CompositeCollider2D>(holder);
    }
    // A box member of the composite on a child at the position.
    BoxCollider2D* AddBoxMember(CompositeCollider2D& composite, const Vector3f& position, const Vector2f& size = Vector2f(2, 2))
    {
        GameObject* child = MakeObject("member", position, composite.GetGameObjectPtr());
        BoxCollider2D* box = Add<BoxCollider2D>(child);
        // The size is set before the box joins, so joining hands over the final geometry. Under
        // manual generation a later change would wait for the next GenerateGeometry.
        box->SetSize(size);
        box->SetUsedByComposite(true);
        return box;
    }
    // Signed shoelace sum over all paths together. An outline and its hole wind in opposite
    // directions, so the hole is subtracted. The tests take the absolute value because the
    // direction of the outer outline is not fixed here.
    static float OutlineArea(const Polygon2D& paths)
    {
        float area = 0.0f;
        for (const Polygon2D::Path& path : paths.m_Paths)
            for (size_t i = 0; i < path.size(); ++i)
            {
                const Vector2f& a = path[i];
                const Vector2f& b = path[(i + 1) % path.size()];
                area += 0.5f * (a.x * b.y - a.y * b.x);
            }
        return area;
    }
};

TEST_F(CompositeColliderTest, TwoOverlappingBoxesGiveOneOutlineOrConvexPieces)
{
    CompositeCollider2D* composite = MakeComposite();
    BoxCollider2D* left = AddBoxMember(*composite, Vector3f(0, 0, 0));
    BoxCollider2D* right = AddBoxMember(*composite, Vector3f(1, 0, 0));
    EXPECT_TRUE(left->GetFixtures().empty()) << "a member makes no fixtures of its own";
    EXPECT_TRUE(right->GetFixtures().empty());
    EXPECT_EQ(2u, composite->GetSubColliders().size());
    ASSERT_EQ(1u, composite->GetCompositePaths().GetPathCount());
    // The boxes span x from -1 to 1 and from 0 to 2, so the union is 3 wide and 2 high. Adding
    // them without uniting would give 8.
    EXPECT_NEAR(6.0f, std::fabs(OutlineArea(composite->GetCompositePaths())), 1e-3f) << "the 3 x 2 union";
    ASSERT_EQ(1u, composite->GetFixtures().size());
    EXPECT_EQ(b2ShapeType_Chain, composite->GetFixtures()[0]->GetShape()->GetType());

    // Changing the geometry type rebuilds the fixtures at once; no GenerateGeometry call is
    // needed.
    composite->SetGeometryType(CompositeCollider2D::kGeometryPolygons);
    ASSERT_FALSE(composite->GetFixtures().empty());
    float area = 0.0f;
    for (b2Fixture* fixture : composite->GetFixtures())
    {
        const b2PolygonShape& piece = *static_cast<const b2PolygonShape*>(fixture->GetShape());
        ASSERT_EQ(b2ShapeType_Polygon, piece.GetType());
        EXPECT_GE(piece.m_pointCount, 3);
        // Box2D polygon shapes hold at most 8 points, so a larger region has to be split.
        EXPECT_LE(piece.m_pointCount, 8);
        for (int32_t i = 0; i < piece.m_pointCount; ++i)
        {
            const b2Vec2& a = piece.m_points[i];
            const b2Vec2& b = piece.m_points[(i + 1) % piece.m_pointCount];
            // The areas are summed with their sign, so a clockwise piece would lower the total and
            // fail the check below.
            area += 0.5f * (a.x * b.y - a.y * b.x);
        }
    }
    EXPECT_NEAR(6.0f, area, 1e-3f) << "the pieces cover the union";

    // Leaving the composite: the member's entry goes and it makes its own fixture.
    right->SetUsedByComposite(false);
    EXPECT_EQ(1u, composite->GetSubColliders().size());
    EXPECT_EQ(1u, right->GetFixtures().size());
    // One 2 x 2 box is left. The outlines are kept and updated in polygon mode too, though the
    // fixtures are then made of convex pieces.
    EXPECT_NEAR(4.0f, std::fabs(OutlineArea(composite->GetCompositePaths())), 1e-3f);
    // Disabling a member takes its entry out; with none left there are no shapes.
    left->SetEnabled(false);
    EXPECT_TRUE(composite->GetSubColliders().empty());
    EXPECT_TRUE(composite->GetFixtures().empty());
    // The box is still marked as used by the composite, so enabling it is enough to bring its
    // entry and the shapes back.
    left->SetEnabled(true);
    EXPECT_EQ(1u, composite->GetSubColliders().size());
    EXPECT_FALSE(composite->GetFixtures().empty());
}

TEST_F(CompositeColliderTest, ACompositeWithoutMembersHasNoShapes)
{
    CompositeCollider2D* composite = MakeComposite();
    GameObject* child = MakeObject("circle", Vector3f(0, 0, 0), composite->GetGameObjectPtr());
    // Being a child is not enough to join: neither this circle nor the box below is marked as used
    // by the composite.
    Add<CircleCollider2D>(child);
    BoxCollider2D* unused = Add<BoxCollider2D>(MakeObject("unused", Vector3f(5, 0, 0), composite->GetGameObjectPtr()));
    // Generating with no members is allowed and leaves no paths and no fixtures.
    composite->GenerateGeometry();
    EXPECT_TRUE(composite->GetSubColliders().empty());
    EXPECT_TRUE(composite->GetFixtures().empty());
    EXPECT_EQ(0u, composite->GetCompositePaths().GetPathCount());
    EXPECT_EQ(1u, unused->GetFixtures().size()) << "not used by the composite";
}

TEST_F(CompositeColliderTest, AddedCompositeGathersItsMembersButNotThoseOfAnotherComposite)
{
    GameObject* holder = MakeObject("composite");
    Add<Rigidbody2D>(holder)->SetBodyType(kRigidbody2DStatic);
    BoxCollider2D* own = Add<BoxCollider2D>(MakeObject("own", Vector3f(0, 0, 0), holder));
    // Marked before the holder has a composite. The mark is remembered, and the box keeps its own
    // fixture until a composite takes it.
    own->SetUsedByComposite(true);
    GameObject* inner = MakeObject("inner", Vector3f(4, 0, 0), holder);
    // The inner object has its own body and composite, and its member sits below the outer holder
    // as well. The search from the outer composite must therefore tell the two apart.
    Add<Rigidbody2D>(inner)->SetBodyType(kRigidbody2DStatic);
    CompositeCollider2D* innerComposite = Add<CompositeCollider2D>(inner);
    BoxCollider2D* nested = Add<BoxCollider2D>(MakeObject("nested", Vector3f(0, 0, 0), inner));
    nested->SetUsedByComposite(true);
    EXPECT_EQ(1u, own->GetFixtures().size()) << "no composite yet: its own fixture";

    // Adding the composite gathers the marked colliders already below it, so the order of marking
    // and adding does not matter.
    CompositeCollider2D* composite = Add<CompositeCollider2D>(holder);
    EXPECT_TRUE(own->GetFixtures().empty());
    ASSERT_EQ(1u, composite->GetSubColliders().size());
    // An entry names its member by instance ID, not by pointer.
    EXPECT_EQ(own->GetInstanceID(), composite->GetSubColliders()[0].m_Collider);
    EXPECT_EQ(composite, own->GetComposite());
    // The nested box stays with the nearer composite and is not listed twice.
    ASSERT_EQ(1u, innerComposite->GetSubColliders().size());
    EXPECT_EQ(nested->GetInstanceID(), innerComposite->GetSubColliders()[0].m_Collider);
    EXPECT_EQ(innerComposite, nested->GetComposite());
    EXPECT_EQ(1u, composite->GetFixtures().size());
}

TEST_F(CompositeColliderTest, ManualGenerationWaitsForGenerateGeometry)
{
    CompositeCollider2D* composite = MakeComposite();
    // Set before the member joins, as joining would otherwise generate at once.
    composite->SetGenerationType(CompositeCollider2D::kGenerationManual);
    BoxCollider2D* box = AddBoxMember(*composite, Vector3f(0, 0, 0));
    // Manual mode holds back the outlines and fixtures, not the membership: the entry is there
    // from the start.
    EXPECT_EQ(1u, composite->GetSubColliders().size());
    EXPECT_TRUE(composite->GetFixtures().empty()) << "manual: nothing yet";
    composite->GenerateGeometry();
    ASSERT_EQ(1u, composite->GetFixtures().size());
    // This is the 2 x 2 box, area 4. It must still be 4 after the box grows to 4 x 4, and becomes
    // 16 with the next GenerateGeometry.
    const float area = std::fabs(OutlineArea(composite->GetCompositePaths()));
    box->SetSize(Vector2f(4, 4));
    EXPECT_FLOAT_EQ(area, std::fabs(OutlineArea(composite->GetCompositePaths()))) << "a member change waits";
    composite->GenerateGeometry();
    EXPECT_NEAR(16.0f, std::fabs(OutlineArea(composite->GetCompositePaths())), 1e-3f);
}

TEST_F(CompositeColliderTest, PropertyChangesAndTheirClamps)
{
    CompositeCollider2D* composite = MakeComposite();
    AddBoxMember(*composite, Vector3f(0, 0, 0));
    EXPECT_FALSE(composite->GetPathsDirty());
    composite->SetVertexDistance(0.0001f);
    // The setter stores the value as given. The lower limit of 0.0005 is applied by
    // CheckConsistency, as the end of this test shows.
    EXPECT_FLOAT_EQ(0.0001f, composite->GetVertexDistance()) << "stored unclamped";
    EXPECT_FALSE(composite->GetPathsDirty());
    // The negative radius is raised to 0 before it is compared with the stored value, so it does
    // not count as a change.
    composite->SetEdgeRadius(-2.0f);
    EXPECT_EQ(0.0f, composite->GetEdgeRadius()) << "within the change threshold of 0: nothing";
    composite->SetEdgeRadius(0.25f);
    EXPECT_FLOAT_EQ(0.25f, composite->GetEdgeRadius());
    // The shape's radius is the edge radius on top of the base polygon radius: it adds to it and
    // does not replace it.
    EXPECT_FLOAT_EQ(0.25f + Collider2D::GetPolygonRadius(), composite->GetFixtures()[0]->GetShape()->m_radius);
    composite->SetOffset(Vector2f(1, 0));
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    ASSERT_TRUE(composite->ComputeAABB(minX, minY, maxX, maxY));
    // The box is centred on 0, so an offset of 1 puts its middle at 1. The midpoint is compared
    // and not the ends, because the edge radius widens the bounds equally on both sides and
    // cancels out.
    EXPECT_NEAR(1.0f, (minX + maxX) * 0.5f, 1e-4f) << "the offset moves the outline";

    composite->SetVertexDistance(0.0001f);
    // The setters accept values outside the known types; CheckConsistency then puts both back to
    // 0.
    composite->SetGeometryType(7);
    composite->SetGenerationType(4);
    composite->CheckConsistency();
    EXPECT_FLOAT_EQ(0.0005f, composite->GetVertexDistance());
    EXPECT_EQ(0, composite->GetGeometryType());
    EXPECT_EQ(0, composite->GetGenerationType());
}

TEST_F(CompositeColliderTest, TheConsistencyCheckResetsOnlyTypesAboveOne)
{
    struct Case
    {
        int32_t stored;
        int32_t checked;
        bool shapes;
    };
    // A negative geometry type is kept and makes no shapes; a negative generation type
    // is kept and generates at once, as any type but Manual.
    const Case cases[] = {{0, 0, true}, {1, 1, true}, {2, 0, true}, {7, 0, true}, {-1, -1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        CompositeCollider2D* composite = MakeComposite();
        composite->SetGeometryType(c.stored);
        // As a generation type, 1 means Manual, which would hold the shapes back and hide what the
        // geometry type does. That case runs with 0 instead, and the expected value below follows
        // the same swap.
        composite->SetGenerationType(c.stored == 1 ? 0 : c.stored);
        // Runs before the member joins, so the shapes are made with the checked types. A value of
        // 2 goes to 0, not to the nearest type 1, while -1 passes through.
        composite->CheckConsistency();
        EXPECT_EQ(c.checked, composite->GetGeometryType());
        EXPECT_EQ(c.stored == 1 ? 0 : c.checked, composite->GetGenerationType());
        AddBoxMember(*composite, Vector3f(0, 0, 0));
        EXPECT_EQ(c.shapes, !composite->GetFixtures().empty()) << "made at once when the member joins";
    }
}

TEST_F(CompositeColliderTest, MembersAndOutlinesAreKeptUnderTheObjectsLabel)
{
    CompositeCollider2D* composite = MakeComposite();
    // Checked once while the lists are empty and again after geometry is made, since filling or
    // replacing a list could bring in another label.
    EXPECT_EQ(composite->GetMemoryLabel(), composite->GetSubColliders().get_memory_label());
    EXPECT_EQ(composite->GetMemoryLabel(), composite->GetCompositePaths().m_Paths.get_memory_label());
    AddBoxMember(*composite, Vector3f(0, 0, 0));
    ASSERT_EQ(1u, composite->GetCompositePaths().GetPathCount());
    EXPECT_EQ(composite->GetMemoryLabel(), composite->GetSubColliders().get_memory_label());
    EXPECT_EQ(composite->GetMemoryLabel(), composite->GetCompositePaths().m_Paths.get_memory_label());
    // Each path is an array with a label of its own, so the label of the outer list does not vouch
    // for it.
    EXPECT_EQ(composite->GetMemoryLabel(), composite->GetCompositePaths().GetPath(0).get_memory_label());
}

TEST_F(CompositeColliderTest, PolygonMembersHandOverPathsOverlapsBecomingHoles)
{
    CompositeCollider2D* composite = MakeComposite();
    PolygonCollider2D* polygon = Add<PolygonCollider2D>(MakeObject("polygon", Vector3f(0, 0, 0), composite->GetGameObjectPtr()));
    polygon->GetPaths().SetPathCount(2);
    const Vector2f outer[] = {Vector2f(0, 0), Vector2f(4, 0), Vector2f(4, 4), Vector2f(0, 4)};
    const Vector2f inner[] = {Vector2f(1, 1), Vector2f(3, 1), Vector2f(3, 3), Vector2f(1, 3)};
    polygon->GetPaths().SetPath(0, outer, 4);
    polygon->GetPaths().SetPath(1, inner, 4);
    // Joins after both paths are in place, so the composite receives the finished polygon.
    polygon->SetUsedByComposite(true);
    EXPECT_TRUE(polygon->GetFixtures().empty());
    EXPECT_EQ(2u, composite->GetCompositePaths().GetPathCount()) << "EvenOdd: the overlap is a hole";
    // The inner square is covered twice, an even count, and so lies outside: 16 - 4 = 12. A plain
    // union would give 16 and a single outline.
    EXPECT_NEAR(12.0f, std::fabs(OutlineArea(composite->GetCompositePaths())), 1e-3f);
    EXPECT_EQ(2u, composite->GetFixtures().size()) << "one closed chain per outline";
}

TEST_F(CompositeColliderTest, TheStoredFormKeepsMembersAndOutlines)
{
    CompositeCollider2D* composite = MakeComposite();
    AddBoxMember(*composite, Vector3f(0, 0, 0));
    // A value other than the default, so that finding it in the loaded object shows that it was
    // read.
    composite->SetEdgeRadius(0.5f);
    dynamic_array<uint8_t> bytes = Stream(*composite);
    TypeTree tree = TreeOf(*composite);
    EXPECT_FALSE(FindField(tree, "m_ColliderPaths").IsNull());
    // The loaded composite is attached to no GameObject, so what it holds comes from the stored
    // bytes and not from members found in a scene. The test owns it and deletes it at the end.
    CompositeCollider2D* loaded = NewObject<CompositeCollider2D>();
    ReadThrough(*loaded, tree, bytes);
    EXPECT_FLOAT_EQ(0.5f, loaded->GetEdgeRadius());
    ASSERT_EQ(1u, loaded->GetSubColliders().size());
    // Compares the number of points in the member's first path, not the points themselves; the
    // outline below is compared the same way.
    EXPECT_EQ(composite->GetSubColliders()[0].m_ColliderPaths[0].size(), loaded->GetSubColliders()[0].m_ColliderPaths[0].size());
    ASSERT_EQ(1u, loaded->GetCompositePaths().GetPathCount());
    EXPECT_EQ(composite->GetCompositePaths().GetPath(0).size(), loaded->GetCompositePaths().GetPath(0).size());
    // A set flag would mean that the outlines are due to be generated again, and the stored ones
    // would go to waste.
    EXPECT_FALSE(loaded->GetPathsDirty()) << "loaded outlines are used as they are";
    DeleteObject(loaded);
}
} // namespace
