// The walk through the light probes' cells to the one holding a position, and the
// probe step of a render node that uses it.

#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/renderers/RenderNodeFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The weights matrix of an inner cell, as the baker makes it: the inverse of the
// edges from corner 3 to corners 0, 1 and 2.
Matrix3x4f InnerCellMatrix(const Vector3f* positions, const int32_t indices[4])
{
    const Vector3f p3 = positions[indices[3]];
    const Vector3f c[3] = {positions[indices[0]] - p3, positions[indices[1]] - p3, positions[indices[2]] - p3};
    // Columns c[0..2]; the inverse's rows are the cross products of the other columns
    // over the determinant.
    auto cross = [](const Vector3f& a, const Vector3f& b) {
        return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    };
    const Vector3f rows[3] = {cross(c[1], c[2]), cross(c[2], c[0]), cross(c[0], c[1])};
    const float determinant = c[0].x * rows[0].x + c[0].y * rows[0].y + c[0].z * rows[0].z;
    Matrix3x4f m;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            m.Set(r, k, rows[r][k] / determinant);
    return m;
}

LightProbeTetrahedron Cell(std::initializer_list<int32_t> indices, std::initializer_list<int32_t> neighbors)
{
    LightProbeTetrahedron cell;
    std::copy(indices.begin(), indices.end(), cell.indices);
    std::copy(neighbors.begin(), neighbors.end(), cell.neighbors);
    return cell;
}

// Two inner cells sharing the face P0 P1 P2 (cell 0 with the origin, cell 1 with
// (1, 1, 1)), and outer cells on the hull plane x = 0 extruded along -x: cell 2 with
// a linear extrusion (t = -x), cell 3 with no extrusion (t = 0).
struct ProbeCells
{
    std::vector<Vector3f> positions = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, 0), Vector3f(1, 1, 1)};
    std::vector<Vector3f> rays = std::vector<Vector3f>(5, Vector3f(-1, 0, 0));
    std::vector<LightProbeTetrahedron> cells;
    LightProbeArrays data;

    ProbeCells()
    {
        cells.push_back(Cell({0, 1, 2, 3}, {2, 2, 2, 1}));
        cells.push_back(Cell({0, 1, 2, 4}, {1, 1, 1, 0}));
        cells.push_back(Cell({1, 2, 3, -2}, {2, 2, 2, 0}));
        cells.push_back(Cell({1, 2, 3, -2}, {3, 3, 3, 0}));
        for (int i = 0; i < 2; ++i)
            cells[size_t(i)].matrix = InnerCellMatrix(positions.data(), cells[size_t(i)].indices);
        cells[2].matrix.Set(1, 3, 1.0f); // b = 1
        cells[2].matrix.Set(2, 0, 1.0f); // c = x
        Bind();
    }
    void Bind()
    {
        data.tetrahedra = cells.data();
        data.tetrahedronCount = int32_t(cells.size());
        data.positions = positions.data();
        data.hullRays = rays.data();
        data.positionCount = int32_t(positions.size());
        data.valid = true;
    }
};

struct WalkCase
{
    const char* what;
    Vector3f position;
    int32_t start;
    int32_t cell;
    float weights[4];
    float t;
};

TEST(LightProbeTetrahedronSearchTest, WalksToTheCellHoldingThePosition)
{
    const float kNoT = -99.0f;
    const WalkCase cases[] = {
        {"inside cell 0, start -5", Vector3f(0.1f, 0.2f, 0.3f), -5, 0, {0.1f, 0.2f, 0.3f, 0.4f}, kNoT},
        {"inside cell 0, start past the end", Vector3f(0.1f, 0.2f, 0.3f), 4, 0, {0.1f, 0.2f, 0.3f, 0.4f}, kNoT},
        {"from cell 1 across the shared face", Vector3f(0.1f, 0.2f, 0.3f), 1, 0, {0.1f, 0.2f, 0.3f, 0.4f}, kNoT},
        {"into cell 1", Vector3f(0.5f, 0.5f, 0.5f), 0, 1, {0.25f, 0.25f, 0.25f, 0.25f}, kNoT},
        {"on the shared face, from cell 0", Vector3f(0.25f, 0.25f, 0.5f), 0, 0, {0.25f, 0.25f, 0.5f, 0.0f}, kNoT},
        {"on the shared face, from cell 1", Vector3f(0.25f, 0.25f, 0.5f), 1, 1, {0.25f, 0.25f, 0.5f, 0.0f}, kNoT},
        {"outside the hull", Vector3f(-2.0f, 0.25f, 0.25f), 0, 2, {0.25f, 0.25f, 0.5f, 0.0f}, 2.0f},
        {"from an outer cell back inside", Vector3f(0.1f, 0.2f, 0.3f), 2, 0, {0.1f, 0.2f, 0.3f, 0.4f}, -0.1f},
        {"a flat extrusion is the hull triangle", Vector3f(-2.0f, 0.25f, 0.25f), 3, 3, {0.25f, 0.25f, 0.5f, 0.0f}, 0.0f},
    };
    ProbeCells probes;
    for (const WalkCase& c : cases)
    {
        int32_t cell = c.start;
        float weights[4] = {-9, -9, -9, -9};
        float t = kNoT;
        probes.data.FindTetrahedron(c.position, cell, weights, t);
        EXPECT_EQ(cell, c.cell) << c.what;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(weights[k], c.weights[k], 1e-5f) << c.what << ", weight " << k;
        EXPECT_NEAR(t, c.t, 1e-5f) << c.what;
    }
}

TEST(LightProbeTetrahedronSearchTest, OuterCellsSolveTheirExtrusion)
{
    // Constant coefficients of t^3 + a t^2 + b t + c, or of a t^2 + b t + c.
    const struct
    {
        const char* what;
        int32_t kind;
        float a, b, c;
        float t;
    } cases[] = {
        {"one real root", -1, 0.0f, 0.0f, -8.0f, 2.0f},
        {"three roots, one ahead", -1, 2.0f, -1.0f, -2.0f, 1.0f},
        {"three roots, none ahead: the largest", -1, 6.0f, 11.0f, 6.0f, -1.0f},
        {"quadratic", -2, 1.0f, 0.0f, -4.0f, 2.0f},
        {"quadratic without real roots", -2, 1.0f, 0.0f, 4.0f, 0.0f},
        {"linear", -2, 0.0f, 2.0f, -3.0f, 1.5f},
        {"neither: the hull triangle", -2, 0.0f, 0.0f, 5.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        ProbeCells probes;
        probes.cells.resize(1);
        probes.cells[0] = Cell({1, 2, 3, c.kind}, {0, 0, 0, 0});
        probes.cells[0].matrix.Set(0, 3, c.a);
        probes.cells[0].matrix.Set(1, 3, c.b);
        probes.cells[0].matrix.Set(2, 3, c.c);
        probes.Bind();
        int32_t cell = 0;
        float weights[4];
        float t = -99.0f;
        probes.data.FindTetrahedron(Vector3f(-2.0f, 0.25f, 0.25f), cell, weights, t);
        EXPECT_NEAR(t, c.t, 1e-5f) << c.what;
        EXPECT_EQ(weights[3], 0.0f) << c.what;
    }
}

TEST(LightProbeTetrahedronSearchTest, CellsPointingAtEachOtherEndTheWalk)
{
    // Cells 0 and 1 hold the same corners and send a position beyond corner 0 to each
    // other; the walk stops on its second visit of cell 0, before its step limit.
    ProbeCells probes;
    probes.cells[0].neighbors[0] = 1;
    probes.cells[1] = probes.cells[0];
    probes.cells[1].neighbors[0] = 0;
    probes.cells.resize(3);
    probes.Bind();
    int32_t cell = 0;
    float weights[4];
    float t = 0.0f;
    probes.data.FindTetrahedron(Vector3f(-1.0f, 0.5f, 0.5f), cell, weights, t);
    EXPECT_EQ(cell, 0);
    EXPECT_FLOAT_EQ(weights[0], -1.0f);
}

// How a walk that does not find its cell ends, and which face it crosses on a tie.
// Cells 1 and 2 become copies of one large cell holding every position used here, so the
// cell a walk ends in names the neighbour slot it took from cell 0.
TEST(LightProbeTetrahedronSearchTest, TiesStepLimitsAndEmptyDataEndTheWalkAsTheOrderSays)
{
    struct EndCase
    {
        const char* what;
        int32_t neighbors[4];
        bool cycle;
        bool noCells;
        Vector3f position;
        int32_t start, cell;
        float weights[4];
    };
    const EndCase cases[] = {
        // w0 = w1 = -1 are the smallest: the tie goes to the later corner, neighbors[1].
        {"w0 and w1 tied", {2, 1, 2, 2}, false, false, Vector3f(-1.0f, -1.0f, 0.5f), 0, 1, {0.2875f, 0.225f, 0.225f, 0.2625f}},
        // w2 = w3 = -0.5: neighbors[2] needs w3 strictly above w2, so neighbors[3].
        {"w2 and w3 tied", {2, 2, 2, 1}, false, false, Vector3f(1.0f, 1.0f, -0.5f), 0, 1, {0.2125f, 0.275f, 0.275f, 0.2375f}},
        {"w0 alone the smallest", {1, 2, 2, 2}, false, false, Vector3f(-1.0f, 0.5f, 0.5f), 0, 1, {0.25f, 0.225f, 0.2625f, 0.2625f}},
        // Cells 0, 1, 2 share cell 0's corners and pass the position on in a ring of
        // three: four steps (the cell count) end on the neighbour chosen last, not
        // evaluated, with the weights of the last cell evaluated.
        {"the step limit", {1, 0, 0, 0}, true, false, Vector3f(-1.0f, 0.5f, 0.5f), 0, 1, {-1.0f, 0.5f, 0.5f, 1.0f}},
        // Without cells the start becomes 0 and nothing is written.
        {"no cells", {0, 0, 0, 0}, false, true, Vector3f(0.1f, 0.2f, 0.3f), 7, 0, {-9.0f, -9.0f, -9.0f, -9.0f}},
    };
    for (const EndCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProbeCells probes;
        const Vector3f large[4] = {{-10, -10, -10}, {30, -10, -10}, {-10, 30, -10}, {-10, -10, 30}};
        probes.positions.insert(probes.positions.end(), large, large + 4);
        probes.rays.resize(probes.positions.size(), Vector3f(-1, 0, 0));
        if (c.cycle)
        {
            for (int i = 1; i < 3; ++i)
                probes.cells[size_t(i)] = probes.cells[0];
            probes.cells[1].neighbors[0] = 2;
            probes.cells[2].neighbors[0] = 0;
        }
        else
            for (int i = 1; i < 3; ++i)
            {
                probes.cells[size_t(i)] = Cell({5, 6, 7, 8}, {3, 3, 3, 3});
                probes.cells[size_t(i)].matrix = InnerCellMatrix(probes.positions.data(), probes.cells[size_t(i)].indices);
            }
        std::copy(c.neighbors, c.neighbors + 4, probes.cells[0].neighbors);
        if (c.noCells)
            probes.cells.clear();
        probes.Bind();
        int32_t cell = c.start;
        float weights[4] = {-9.0f, -9.0f, -9.0f, -9.0f};
        float t = -99.0f;
        probes.data.FindTetrahedron(c.position, cell, weights, t);
        EXPECT_EQ(c.cell, cell);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(c.weights[k], weights[k], 1e-5f) << "weight " << k;
        EXPECT_EQ(-99.0f, t) << "inner cells leave t alone";
    }

    // A position of NaN gives NaN weights, which count as outside: the walk runs to its
    // step limit over valid cells and reports no cell found.
    ProbeCells probes;
    int32_t cell = 0;
    float weights[4];
    float t = 0.0f;
    probes.data.FindTetrahedron(Vector3f(std::nanf(""), 0.0f, 0.0f), cell, weights, t);
    EXPECT_GE(cell, 0);
    EXPECT_LT(cell, int32_t(probes.cells.size()));
    EXPECT_FALSE(weights[0] >= 0.0f && weights[1] >= 0.0f && weights[2] >= 0.0f && weights[3] >= 0.0f);
}

// A damaged or hostile scene file may name cells and probes that do not exist: the
// walk ends at the cell it stands on instead of following such an index.
TEST(LightProbeTetrahedronSearchTest, IndicesOutsideTheirTablesEndTheWalk)
{
    struct DamageCase
    {
        const char* what;
        int32_t damagedCell, slot;
        bool corner;
        int32_t value;
        int32_t start, cell;
        float weights[4];
    };
    // (0.4, 0.4, 0.4) lies in cell 1; cell 0 sends it on through neighbors[3].
    const DamageCase cases[] = {
        {"neighbour equal to the cell count", 0, 3, false, 4, 0, 0, {0.4f, 0.4f, 0.4f, -0.2f}},
        {"neighbour past the table", 0, 3, false, 99, 0, 0, {0.4f, 0.4f, 0.4f, -0.2f}},
        {"negative neighbour", 0, 3, false, -7, 0, 0, {0.4f, 0.4f, 0.4f, -0.2f}},
        {"inner corner past the probes", 1, 3, true, 50, 0, 1, {0.4f, 0.4f, 0.4f, -0.2f}},
        {"outer corner past the probes", 2, 0, true, 40, 2, 2, {-9.0f, -9.0f, -9.0f, -9.0f}},
    };
    for (const DamageCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProbeCells probes;
        LightProbeTetrahedron& damaged = probes.cells[size_t(c.damagedCell)];
        (c.corner ? damaged.indices : damaged.neighbors)[c.slot] = c.value;
        int32_t cell = c.start;
        float weights[4] = {-9.0f, -9.0f, -9.0f, -9.0f};
        float t = 0.0f;
        probes.data.FindTetrahedron(Vector3f(0.4f, 0.4f, 0.4f), cell, weights, t);
        EXPECT_EQ(c.cell, cell);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(c.weights[k], weights[k], 1e-5f) << "weight " << k;
    }
}

class ProbeRenderer : public RendererBase
{
public:
    ProbeRenderer() : RendererBase(RendererType(14)) {}
};

TEST(LightProbeTetrahedronSearchTest, RenderNodesSampleTheProbesFromTheRenderersHint)
{
    ProbeCells probes;
    LightProbeContext context;
    context.probes = probes.data;
    context.flags = 3;

    LightProbeSample none;
    EXPECT_FALSE(LightProbeContext().InterpolateProbe(Vector3f(0.5f, 0.5f, 0.5f), 0, none));
    EXPECT_EQ(none.tetrahedron, -1);

    const struct
    {
        const char* what;
        int32_t usage;
        bool fixedProbe;
        int32_t nodeUsage;
        int32_t tetrahedron;
        int32_t hintAfter;
    } cases[] = {
        {"interpolated", 1, false, 1, 1, 1},
        {"no proxy volume: interpolated", 2, false, 1, 1, 1},
        {"off", 0, false, 0, -1, 7},
        {"no lookup", 3, false, 3, -1, 7},
        {"a fixed probe", 1, true, 1, 7, 7},
    };
    for (const auto& c : cases)
    {
        ProbeRenderer renderer;
        renderer.SetLightProbeUsage(c.usage);
        renderer.SetFixedLightProbe(c.fixedProbe);
        renderer.SetLightProbeHint(7);
        // An anchor that is not loaded: the bounds centre, inside cell 1, is looked up.
        renderer.GetRendererDataInternal().probeAnchor = 0x7FFFFFF0;
        renderer.GetTransformInfoInternal().worldAABB = AABB(Vector3f(0.5f, 0.5f, 0.5f), Vector3f(1, 1, 1));
        RenderNode node{};
        FillRenderNodeBasicData(renderer, node, 0.0f);
        FillRenderNodeProbeData(renderer, renderer.GetRendererData(), context, node);
        EXPECT_EQ(node.rendererData.probeFlags & 3, c.nodeUsage) << c.what;
        EXPECT_EQ(node.lightProbeSample.tetrahedron, c.tetrahedron) << c.what;
        EXPECT_EQ(renderer.GetLightProbeHint(), c.hintAfter) << c.what;
        const float weight = c.tetrahedron == 1 ? 0.25f : 0.0f;
        for (float w : node.lightProbeSample.weights)
            EXPECT_NEAR(w, weight, 1e-5f) << c.what;
    }
}
} // namespace
