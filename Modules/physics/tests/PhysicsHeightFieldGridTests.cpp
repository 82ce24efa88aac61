// The module's heightfield grid: made from a description, modified in place within
// its bounds, refused for an unusable description.
#include "Modules/physics/PhysicsHeightFieldGrid.h"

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
