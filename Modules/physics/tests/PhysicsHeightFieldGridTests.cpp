// The module's heightfield grid: made from a description, modified in place within
// its bounds, refused for an unusable description.
#include "Modules/physics/PhysicsHeightFieldGrid.h"
#include "Modules/physics/world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<PxHeightFieldSample> Samples(size_t count, int16_t first)
{
    std::vector<PxHeightFieldSample> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = PxHeightFieldSample{int16_t(first + int16_t(i)), 128, 0};
    return samples;
}
} // namespace

TEST(PhysicsHeightFieldGridTest, SamplesAreKeptAndModifiedInPlace)
{
    const std::vector<PxHeightFieldSample> initial = Samples(3 * 4, 0);
    PxHeightFieldDesc desc;
    desc.nbRows = 3;
    desc.nbColumns = 4;
    desc.samples = initial.data();
    PxHeightField* field = physics::CreateHeightFieldGrid(desc);
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(3u, field->getNbRows());
    EXPECT_EQ(4u, field->getNbColumns());
    EXPECT_EQ(6, field->getSample(1, 2).height);
    EXPECT_EQ(128, field->getSample(1, 2).materialIndex0);

    // A 2 x 2 patch at row 2, column 3 reaches past the field: only (2, 3) changes.
    const std::vector<PxHeightFieldSample> patch = Samples(4, 100);
    PxHeightFieldDesc change;
    change.nbRows = 2;
    change.nbColumns = 2;
    change.samples = patch.data();
    EXPECT_TRUE(field->modifySamples(3, 2, change, false));
    EXPECT_EQ(100, field->getSample(2, 3).height);
    EXPECT_EQ(10, field->getSample(2, 2).height);
    change.stride = 2;
    EXPECT_FALSE(field->modifySamples(0, 0, change, false));
    field->release();

    for (PxHeightFieldDesc bad : {PxHeightFieldDesc{}, PxHeightFieldDesc{2, 0, eS16_TM, initial.data()}, PxHeightFieldDesc{2, 2, eS16_TM, nullptr}})
        EXPECT_EQ(nullptr, physics::CreateHeightFieldGrid(bad));
}

// The world's height-field shape: the scales a terrain's world scale gives, and the
// grid's triangles, which a ray meets at the sampled height.
TEST(PhysicsHeightFieldGridTest, TerrainScaleGivesTheGeometryScales)
{
    struct Case
    {
        Vector3f scale;
        float heightScale, rowScale, columnScale;
    };
    const Case cases[] = {
        {Vector3f(1.0f, 600.0f, 1.0f), 600.0f / 32766.0f, 1.0f, 1.0f},
        {Vector3f(0.0f, 0.0f, 2.5f), 1.5259022e-9f, 1e-8f, 2.5f},
        {Vector3f(-3.0f, -1.0f, 0.0f), 1.5259022e-9f, 1e-8f, 1e-8f},
        // Just at the minimum height scale is replaced by it too (strictly above keeps).
        {Vector3f(1e-8f, 1.5259022e-9f * 32766.0f, 1e-7f), 1.5259022e-9f, 1e-8f, 1e-7f},
    };
    for (const Case& c : cases)
    {
        const physics::HeightFieldGeometry geometry = physics::MakeHeightFieldGeometry(nullptr, c.scale);
        EXPECT_FLOAT_EQ(c.heightScale, geometry.heightScale) << c.scale.y;
        EXPECT_EQ(c.rowScale, geometry.rowScale) << c.scale.x;
        EXPECT_EQ(c.columnScale, geometry.columnScale) << c.scale.z;
    }
}

TEST(PhysicsHeightFieldGridTest, RayHitsTheHeightFieldAtTheSampledHeight)
{
    // 3 rows x 4 columns, heights rising along both (1000 r + 300 c) with a bump at
    // (1, 1), so the cell (0, 0) shows which diagonal splits it.
    std::vector<PxHeightFieldSample> samples(12);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            samples[size_t(r * 4 + c)].height = int16_t(1000 * r + 300 * c);
    samples[1 * 4 + 1].height = 3300;
    PxHeightFieldDesc desc;
    desc.nbRows = 3;
    desc.nbColumns = 4;
    desc.samples = samples.data();
    PxHeightField* field = physics::CreateHeightFieldGrid(desc);
    ASSERT_NE(nullptr, field);

    const physics::HeightFieldGeometry geometry = physics::MakeHeightFieldGeometry(field, Vector3f(2.0f, 32766.0f * 0.01f, 3.0f));
    physics::World world;
    physics::ShapeDesc shape;
    shape.kind = physics::ShapeKind::kHeightField;
    shape.heightField = field;
    shape.heightScale = geometry.heightScale;
    shape.rowScale = geometry.rowScale;
    shape.columnScale = geometry.columnScale;
    shape.mesh = physics::BuildHeightFieldMesh(geometry);
    ASSERT_NE(nullptr, shape.mesh);
    const physics::ActorId actor = world.AddActor(physics::ActorKind::kStatic, physics::Pose{Vector3f(10.0f, 5.0f, 0.0f)}, nullptr);
    ASSERT_NE(physics::kInvalidId, world.AddShape(actor, shape));

    struct Probe
    {
        float row, column; // in samples
        float expected;    // world height
    };
    // Samples, the cell centre on the (0, 0)-(1, 1) diagonal, a point on each triangle.
    const Probe probes[] = {
        {0.0f, 0.0f, 5.0f},
        {1.0f, 1.0f, 5.0f + 0.01f * 3300.0f},
        {1.0f, 2.0f, 5.0f + 0.01f * 1600.0f},
        {2.0f, 3.0f, 5.0f + 0.01f * 2900.0f},
        {0.5f, 0.5f, 5.0f + 0.01f * 1650.0f},
        {0.75f, 0.25f, 5.0f + 0.01f * 1325.0f},
        {0.25f, 0.75f, 5.0f + 0.01f * 975.0f},
    };
    for (const Probe& p : probes)
    {
        physics::Hit hit;
        const Vector3f origin(10.0f + p.row * 2.0f, 100.0f, p.column * 3.0f);
        ASSERT_TRUE(world.Raycast(origin, Vector3f(0.0f, -1.0f, 0.0f), 1000.0f, physics::QueryFilter(), hit)) << p.row << " " << p.column;
        EXPECT_NEAR(p.expected, hit.point.y, 1e-3f) << p.row << " " << p.column;
        EXPECT_GT(hit.normal.y, 0.0f);
    }
    // Outside the grid nothing is hit.
    physics::Hit hit;
    EXPECT_FALSE(world.Raycast(Vector3f(9.0f, 100.0f, 1.0f), Vector3f(0.0f, -1.0f, 0.0f), 1000.0f, physics::QueryFilter(), hit));

    // A field under 2 x 2 samples, or none, has no triangles.
    PxHeightFieldDesc line = desc;
    line.nbRows = 1;
    PxHeightField* thin = physics::CreateHeightFieldGrid(line);
    ASSERT_NE(nullptr, thin);
    EXPECT_EQ(nullptr, physics::BuildHeightFieldMesh(physics::MakeHeightFieldGeometry(thin, Vector3f(1.0f, 1.0f, 1.0f))));
    EXPECT_EQ(nullptr, physics::BuildHeightFieldMesh(physics::MakeHeightFieldGeometry(nullptr, Vector3f(1.0f, 1.0f, 1.0f))));
    thin->release();
    world.RemoveActor(actor);
    field->release();
}
