// The distortion mirror's meshes: the back end's grid per eye, squeezed into the eye's
// half of the window, rebuilt only when the back end says its distortion changed.
#include "Modules/xr/DistortionMeshDrawer.h"
#include "Modules/xr/VRDeviceRecords.h"
#include "Modules/xr/tests/XRTestBackend.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/internal/TempAllocFastPath.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
// A grid over the unit square, UV = position, triangles in row order; the distortion
// changes while asked to.
bool s_DistortionChanged = false;
int s_MeshRequests = 0;
void UnitGrid(int32_t, uint32_t columns, uint32_t rows, VRFloat2* positions, VRFloat2* uvs, int32_t* indices)
{
    ++s_MeshRequests;
    for (uint32_t row = 0; row < rows; ++row)
    {
        for (uint32_t column = 0; column < columns; ++column)
        {
            const VRFloat2 point{float(column) / float(columns - 1), float(row) / float(rows - 1)};
            positions[row * columns + column] = point;
            uvs[row * columns + column] = point;
        }
    }
    int32_t* index = indices;
    for (uint32_t row = 0; row + 1 < rows; ++row)
    {
        for (uint32_t column = 0; column + 1 < columns; ++column)
        {
            const int32_t corner = int32_t(row * columns + column);
            const int32_t quad[6] = {corner, corner + int32_t(columns), corner + 1, corner + 1, corner + int32_t(columns),
                corner + int32_t(columns) + 1};
            index = std::copy(quad, quad + 6, index);
        }
    }
}
bool DistortionChanged()
{
    return s_DistortionChanged;
}

VRDeviceBackendRecord GridRecord(uint32_t columns, uint32_t rows)
{
    VRDeviceBackendRecord record = {};
    record.distortionMeshColumns = columns;
    record.distortionMeshRows = rows;
    record.getDistortionMesh = UnitGrid;
    return record;
}

class DistortionMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&m_Gfx);
        s_DistortionChanged = false;
        s_MeshRequests = 0;
    }
    void TearDown() override { SetGfxDevice(nullptr); }

    RecordingGfxDevice m_Gfx;
};
} // namespace

TEST_F(DistortionMeshTest, EachEyesGridFillsItsHalfOfTheWindow)
{
    struct Case
    {
        uint32_t columns, rows;
        uint32_t vertices, indices;
    };
    // No size from the back end means a 40 x 40 grid.
    const Case cases[] = {{0, 0, 1600, 9126}, {3, 2, 6, 12}, {0, 2, 80, 234}};
    for (const Case& c : cases)
    {
        DistortionMeshDrawer drawer;
        drawer.Prepare(GridRecord(c.columns, c.rows));
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            const Mesh* mesh = drawer.GetMesh(eye);
            ASSERT_NE(nullptr, mesh);
            EXPECT_STREQ("DistortMesh", mesh->GetName());
            EXPECT_EQ(c.vertices, mesh->GetVertexCount()) << c.columns << "x" << c.rows;
            EXPECT_EQ(c.indices, mesh->GetTotalIndexCount()) << c.columns << "x" << c.rows;
            std::vector<Vector3f> points(mesh->GetVertexCount());
            mesh->GetVertices(points.data());
            std::vector<float> uvs(points.size() * 2);
            mesh->GetUVs(0, uvs.data(), 2);
            const auto [low, high] = std::minmax_element(points.begin(), points.end(), [](const Vector3f& a, const Vector3f& b) { return a.x < b.x; });
            EXPECT_FLOAT_EQ(eye == 0 ? 0.0f : 0.5f, low->x);
            EXPECT_FLOAT_EQ(eye == 0 ? 0.5f : 1.0f, high->x);
            // The UVs are the back end's, unsqueezed.
            EXPECT_FLOAT_EQ(1.0f, *std::max_element(uvs.begin(), uvs.end()));
            EXPECT_FLOAT_EQ(points.back().y, uvs.back());
        }
    }
}

// The arrays the back end fills are the building thread's temporaries, each aligned
// for vector reads: at the back end's call they are the newest blocks of the thread's
// temporary stack, the indices on top.
namespace
{
struct TemporaryArrays
{
    bool indicesOnTop = false;
    bool aligned = false;
};
std::vector<TemporaryArrays> s_Arrays;
void RecordTemporaryArrays(int32_t eye, uint32_t columns, uint32_t rows, VRFloat2* positions, VRFloat2* uvs, int32_t* indices)
{
    TemporaryArrays seen;
    seen.indicesOnTop = CurrentThreadTempStack()->Top() == reinterpret_cast<char*>(indices);
    seen.aligned = true;
    for (const void* array : {static_cast<const void*>(positions), static_cast<const void*>(uvs), static_cast<const void*>(indices)})
        seen.aligned = seen.aligned && reinterpret_cast<uintptr_t>(array) % 16 == 0;
    s_Arrays.push_back(seen);
    UnitGrid(eye, columns, rows, positions, uvs, indices);
}
} // namespace

TEST_F(DistortionMeshTest, TheBackEndFillsTheThreadsAlignedTemporaries)
{
    s_Arrays.clear();
    VRDeviceBackendRecord record = GridRecord(4, 3);
    record.getDistortionMesh = RecordTemporaryArrays;
    {
        DistortionMeshDrawer drawer;
        drawer.Prepare(record);
        ASSERT_NE(nullptr, drawer.GetMesh(1));
        EXPECT_EQ(12, drawer.GetMesh(1)->GetVertexCount());
    }
    ASSERT_EQ(2u, s_Arrays.size());
    for (const TemporaryArrays& seen : s_Arrays)
    {
        EXPECT_TRUE(seen.indicesOnTop);
        EXPECT_TRUE(seen.aligned);
    }
}

TEST_F(DistortionMeshTest, MeshesAreRebuiltOnlyWhenTheDistortionChanged)
{
    DistortionMeshDrawer drawer;
    VRDeviceBackendRecord record = GridRecord(4, 4);
    drawer.Prepare(record);
    const Mesh* first = drawer.GetMesh(0);
    EXPECT_EQ(2, s_MeshRequests);
    // Without the back end's entry, and with it answering no, the meshes stay.
    drawer.Prepare(record);
    record.distortionMeshChanged = DistortionChanged;
    drawer.Prepare(record);
    EXPECT_EQ(first, drawer.GetMesh(0));
    EXPECT_EQ(2, s_MeshRequests);
    s_DistortionChanged = true;
    drawer.Prepare(record);
    EXPECT_EQ(4, s_MeshRequests);
    ASSERT_NE(nullptr, drawer.GetMesh(0));
    EXPECT_EQ(16u, drawer.GetMesh(0)->GetVertexCount());
    // The sample has no distortion shader: no material to draw with.
    EXPECT_EQ(0, drawer.GetMaterialInstanceID());
    drawer.Release();
    EXPECT_EQ(nullptr, drawer.GetMesh(0));
    EXPECT_EQ(nullptr, drawer.GetMesh(1));
}
