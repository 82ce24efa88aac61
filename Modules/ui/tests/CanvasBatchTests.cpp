// Batch building: vertex layouts, the element sort against a plain overlap scan,
// batch and draw-call generation, and the whole job chain writing a recording
// device's buffers.

#include "Modules/ui/tests/UITestSupport.h"

#include "Modules/ui/CanvasBatching.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace
{
// An element at a canvas rectangle, flat, visible, with the given material and texture.
CanvasRenderElement MakeElement(int32_t index, float x0, float y0, float x1, float y1, int32_t material, uint32_t texture = 1)
{
    // The flat flag is not set here, so the tests rely on its default, which has to mean flat: the
    // oracle takes an element without it as a barrier.
    CanvasRenderElement e;
    e.m_ElementIndex = index;
    e.m_MaterialID = material;
    e.m_TextureID = texture;
    // The z and w lanes hold the opposite edges negated, so an overlap test is four less-than
    // comparisons of one element's min against the other's max. For spans 0 to 10 and 5 to 15 in
    // x, 0 < 15 checks one side and -10 < -5 checks the other. Both vectors have to be filled from
    // the same rectangle or one direction of the test goes wrong.
    e.m_OverlapMin = Vector4f(x0, y0, -x1, -y1);
    e.m_OverlapMax = Vector4f(x1, y1, -x0, -y0);
    e.m_CanvasBounds = MinMaxAABB(Vector3f(x0, y0, 0), Vector3f(x1, y1, 0));
    e.m_Visible = 1;
    return e;
}

// Reduces a sort to the element indices in their output order, so that a failed comparison prints
// a short list of integers. This depends on m_ElementIndex being the element's position in the
// input, which the callers keep by numbering from 0.
std::vector<int32_t> SortedOrder(const std::vector<CanvasRenderElement>& elements, int32_t cellSize)
{
    // The sort writes through a plain pointer, so the output needs its full size beforehand. With
    // no elements both vectors are empty, and the pointers passed along with the count of 0 must
    // not be read.
    std::vector<CanvasRenderElement> out(elements.size());
    CanvasBatchSort(elements.data(), elements.size(), out.data(), cellSize);
    std::vector<int32_t> order;
    for (const CanvasRenderElement& e : out)
        order.push_back(e.m_ElementIndex);
    return order;
}

bool Overlap(const CanvasRenderElement& a, const CanvasRenderElement& b)
{
    // The comparisons are strict, so rectangles that share just an edge do not overlap: for 0 to
    // 10 beside 10 to 20, the z lane asks whether -10 < -10 and fails. With <= here, neighbours
    // laid edge to edge would be stacked in depth and could no longer be reordered to batch.
    return a.m_OverlapMin.x < b.m_OverlapMax.x && a.m_OverlapMin.y < b.m_OverlapMax.y && a.m_OverlapMin.z < b.m_OverlapMax.z &&
           a.m_OverlapMin.w < b.m_OverlapMax.w;
}

// The oracle: every element against every earlier one. Depth = the highest depth of the
// earlier elements it overlaps, plus one when any of those topmost ones cannot batch
// with it; barriers (nested canvases, elements not flat) stack above everything.
std::vector<int32_t> NaiveOrder(const std::vector<CanvasRenderElement>& elements)
{
    const size_t n = elements.size();
    // Depths are absolute over the whole canvas. base is the depth at which the current segment
    // starts, maxDepth the highest given out so far, and segmentStart the first element after the
    // last barrier.
    std::vector<int32_t> depth(n, 0);
    int32_t base = 0;
    int32_t maxDepth = 0;
    size_t segmentStart = 0;
    for (size_t j = 0; j < n; ++j)
    {
        const CanvasRenderElement& e = elements[j];
        if (!e.m_FlatInCanvas || e.m_IsNestedCanvas)
        {
            // The barrier takes a depth of its own above all earlier ones, and the next segment
            // starts one above that. With plain elements at depths 0 and 1, a barrier gets 2 and
            // base becomes 3. Later elements therefore never need comparing with anything before
            // segmentStart.
            depth[j] = ++maxDepth;
            base = maxDepth + 1;
            segmentStart = j + 1;
            continue;
        }
        // -1 stands for no overlap found yet, which keeps it apart from an overlap at local depth
        // 0.
        int32_t top = -1;
        bool breaks = false;
        for (size_t i = segmentStart; i < j; ++i)
        {
            if (!Overlap(elements[i], e))
                continue;
            const int32_t d = depth[i] - base;
            if (d > top)
            {
                // A higher depth makes the verdict on lower ones irrelevant, so breaks starts
                // afresh. If the element overlaps one at depth 0 that it cannot batch with and one
                // at depth 1 that it can, it stays at depth 1 and still draws over both.
                top = d;
                breaks = false;
            }
            // This also runs for the element that has just raised top, so the first one at a new
            // depth is judged too. One incompatible element at the top depth is enough to force a
            // new depth, even if others there would batch.
            if (d == top && BatchBreakReason(e, elements[i]) != 0)
                breaks = true;
        }
        // Over a topmost depth of 2 the element stays at 2 if it can batch with all it overlaps
        // there, and goes to 3 otherwise. With no overlap it drops to the segment's lowest depth,
        // where it can join elements that came much earlier.
        const int32_t local = top < 0 ? 0 : top + (breaks ? 1 : 0);
        depth[j] = base + local;
        maxDepth = std::max(maxDepth, depth[j]);
    }
    std::vector<int32_t> order(n);
    for (size_t k = 0; k < n; ++k)
        order[k] = int32_t(k);
    // Within one depth the elements are grouped by material and then texture, which brings those
    // that can share a batch or call together. The final comparison by index leaves no ties, so
    // the result is unique although std::sort is not stable, and it can be compared exactly with
    // the tested sort.
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const CanvasRenderElement& ea = elements[size_t(a)];
        const CanvasRenderElement& eb = elements[size_t(b)];
        if (depth[size_t(a)] != depth[size_t(b)])
            return depth[size_t(a)] < depth[size_t(b)];
        if (ea.m_MaterialID != eb.m_MaterialID)
            return ea.m_MaterialID < eb.m_MaterialID;
        if (ea.m_TextureID != eb.m_TextureID)
            return ea.m_TextureID < eb.m_TextureID;
        return a < b;
    });
    return order;
}

TEST(CanvasVertexLayout, StrideAndMaskFollowTheChannelFlags)
{
    // The flags add up independently. From the rows, no flag gives 24 bytes, 1 adds 8, 8 adds 12
    // and 16 adds 16, so 25 gives 24 + 8 + 12 + 16 = 60. The masks combine the same way: 0x0D with
    // 0x10, 0x02 and 0x80 is 0x9F.
    const struct
    {
        int32_t flags;
        uint32_t stride;
        uint32_t mask;
    } cases[] = {{0, 24, 0x0D}, {31, 76, 0xFF}, {8, 36, 0x0F}, {1, 32, 0x1D}, {16, 40, 0x8D}, {25, 60, 0x9F}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.stride, GetCanvasVertexStride(c.flags)) << c.flags;
        EXPECT_EQ(c.mask, GetCanvasChannelMask(c.flags)) << c.flags;
    }
}

TEST(CanvasBatchSortTest, BreakReasonsComeInTheirOrder)
{
    CanvasRenderElement a = MakeElement(0, 0, 0, 1, 1, 5);
    // Many rows change a second property that ranks later, to show that just the first difference
    // found is reported. The row that clears the flat flag also changes the material and still
    // expects 1, not 4 or 5. The last row changes the alpha texture and a texel size, neither of
    // which keeps elements apart.
    const struct
    {
        const char* what;
        void (*change)(CanvasRenderElement&);
        uint32_t reason;
    } cases[] = {
        {"same", [](CanvasRenderElement&) {}, 0},
        {"not flat", [](CanvasRenderElement& e) { e.m_FlatInCanvas = 0; e.m_MaterialID = 9; }, 1},
        {"nested", [](CanvasRenderElement& e) { e.m_IsNestedCanvas = 1; e.m_MaterialID = 9; }, 2},
        {"material", [](CanvasRenderElement& e) { e.m_MaterialID = 9; e.m_TextureID = 9; }, 4},
        {"clip flag", [](CanvasRenderElement& e) { e.m_HasClipRect = 1; e.m_TextureID = 9; }, 8},
        {"texture", [](CanvasRenderElement& e) { e.m_TextureID = 9; e.m_IsAlpha8 = 1; }, 16},
        {"alpha8", [](CanvasRenderElement& e) { e.m_IsAlpha8 = 1; }, 32},
        {"alpha texture only", [](CanvasRenderElement& e) { e.m_AlphaTextureID = 7; e.m_TexelSize[0] = 3; }, 0},
    };
    for (const auto& c : cases)
    {
        CanvasRenderElement b = MakeElement(1, 0, 0, 1, 1, 5);
        // b is built anew for each row, so one row's change does not carry over into the next. It
        // is passed first because the function takes the later element and then the one it might
        // join.
        c.change(b);
        EXPECT_EQ(c.reason, BatchBreakReason(b, a)) << c.what;
    }
    EXPECT_EQ(0u, BatchBreakReason(a, a));
    CanvasRenderElement clipA = a;
    CanvasRenderElement clipB = a;
    // Both need the clip flag: if it differed, the answer would be 8 before the rectangles were
    // compared at all. The two widths then lie on either side of the comparison's tolerance,
    // 0.0000005 counting as equal and 0.001 as different.
    clipA.m_HasClipRect = clipB.m_HasClipRect = 1;
    clipB.m_ClipRect.width = 0.0000005f;
    EXPECT_EQ(0u, BatchBreakReason(clipB, clipA));
    clipB.m_ClipRect.width = 0.001f;
    EXPECT_EQ(64u, BatchBreakReason(clipB, clipA));
}

TEST(CanvasBatchSortTest, DocumentedOrders)
{
    // In the second row, element 1 overlaps 0 with another material and goes to depth 1, while
    // element 2 overlaps just 0, has its material and stays at depth 0, so it moves ahead of 1. In
    // the last row the edges merely touch, both elements are at depth 0, and the lower material
    // comes first.
    const struct
    {
        const char* what;
        std::vector<CanvasRenderElement> elements;
        std::vector<int32_t> order;
    } cases[] = {
        {"apart: by material, then index", {MakeElement(0, 0, 0, 10, 10, 1), MakeElement(1, 20, 0, 30, 10, 2), MakeElement(2, 40, 0, 50, 10, 1)}, {0, 2, 1}},
        {"B over A, then A over the first only",
            {MakeElement(0, 0, 0, 10, 10, 1), MakeElement(1, 5, 5, 15, 15, 2), MakeElement(2, -5, -5, 2, 2, 1)}, {0, 2, 1}},
        {"same state overlapping keeps order", {MakeElement(0, 0, 0, 10, 10, 1), MakeElement(1, 5, 5, 15, 15, 1)}, {0, 1}},
        {"touching edges do not overlap", {MakeElement(0, 0, 0, 10, 10, 2), MakeElement(1, 10, 0, 20, 10, 1)}, {1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.order, SortedOrder(c.elements, 120)) << c.what;

    // A nested canvas between two groups is a barrier whatever the materials.
    std::vector<CanvasRenderElement> barrier = {MakeElement(0, 0, 0, 10, 10, 9), MakeElement(1, 100, 100, 110, 110, 9), MakeElement(2, 0, 0, 1, 1, 0),
        MakeElement(3, 200, 200, 210, 210, 1)};
    // The barrier yields depths 0, 0, 1 and 2, so the input order stays. Without this line element
    // 3, which overlaps nothing, would be at depth 0 with material 1 and sort ahead of the two
    // with material 9, giving 3, 0, 1, 2.
    barrier[2].m_IsNestedCanvas = 1;
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), SortedOrder(barrier, 120));
    EXPECT_TRUE(SortedOrder({}, 120).empty());
}

TEST(CanvasBatchSortTest, GridAgreesWithThePlainOverlapScanOnRandomRectangles)
{
    // Rectangles within 400 units of the origin sort in dense cells; one more far away
    // (overlapping nothing) stretches their cell range past the dense limit at the
    // smaller cell sizes, and the sort keeps its cells hashed. Each thread's cells are
    // reused from one sort to the next.
    for (float outlier : {0.0f, 200000.0f})
    {
        // The engine and distributions are made anew for each outlier value, so both passes sort
        // the same rectangles and differ just by the extra element. Moving them out of the loop
        // would lose that.
        std::mt19937 random(93);
        std::uniform_real_distribution<float> position(-400.0f, 400.0f);
        std::uniform_real_distribution<float> size(0.5f, 120.0f);
        std::uniform_int_distribution<int> small(0, 3);
        std::uniform_int_distribution<int> rare(0, 40);
        for (int round = 0; round < 60; ++round)
        {
            // The count grows from 20 in the first round to 256 in the last, over the same area,
            // so later rounds have more overlaps and deeper stacks.
            const size_t n = 20 + size_t(round) * 4;
            std::vector<CanvasRenderElement> elements;
            for (size_t i = 0; i < n; ++i)
            {
                const float x = position(random);
                const float y = position(random);
                CanvasRenderElement e = MakeElement(int32_t(i), x, y, x + size(random), y + size(random), small(random), uint32_t(small(random) % 2));
                // Each condition draws its own number, so an element can have several of these
                // properties at once. Barriers stay rare, about 2 in 41, because each one starts a
                // new segment and frequent ones would leave few elements to compare across cells.
                e.m_IsAlpha8 = uint8_t(rare(random) == 0);
                if (rare(random) == 1)
                    e.m_FlatInCanvas = 0;
                if (rare(random) == 2)
                    e.m_IsNestedCanvas = 1;
                if (rare(random) < 4)
                {
                    e.m_HasClipRect = 1;
                    // The widths are whole numbers from 0 to 3, so two clip rectangles are either
                    // equal or differ far beyond the comparison's tolerance.
                    e.m_ClipRect = Rectf{0, 0, float(small(random)), 10};
                }
                elements.push_back(e);
            }
            // The outlier comes last and is numbered n, which keeps the indices equal to the
            // positions. At cell size 7 it lies about 28,500 cells from the origin along each
            // axis.
            if (outlier != 0.0f)
                elements.push_back(MakeElement(int32_t(n), outlier, outlier, outlier + 1.0f, outlier + 1.0f, 0));
            // The oracle knows no cells, so one order has to come out for all four sizes. The
            // smallest is below many rectangle widths, so these are entered into several cells,
            // while 1000 puts many elements into the same one.
            for (int32_t cellSize : {7, 50, 120, 1000})
                ASSERT_EQ(NaiveOrder(elements), SortedOrder(elements, cellSize))
                    << "outlier " << outlier << " round " << round << " cell " << cellSize;
        }
    }
}

TEST(CanvasBatchSortTest, SmallElementsInLargeCellsAgreeWithThePlainOverlapScan)
{
    // Elements far smaller than the cells, on a lattice of whole units so that many
    // edges touch and many lie on cell and sub-cell edges; few states, so that depths
    // tie; clip rectangles that differ by less than the tolerance from one neighbour
    // but not from the next. Every cell size against the plain scan.
    std::mt19937 random(4051);
    std::uniform_int_distribution<int> corner(-60, 60);
    std::uniform_int_distribution<int> size(1, 12);
    std::uniform_int_distribution<int> state(0, 2);
    std::uniform_int_distribution<int> rare(0, 30);
    const float clipWidths[] = {10.0f, 10.0000006f, 10.0000012f};
    for (int round = 0; round < 40; ++round)
    {
        // From 30 up to 498 elements with sides of 1 to 12 units share an area about 130 units
        // wide, so the later rounds are crowded.
        const size_t n = 30 + size_t(round) * 12;
        std::vector<CanvasRenderElement> elements;
        for (size_t i = 0; i < n; ++i)
        {
            const float x = float(corner(random));
            const float y = float(corner(random));
            CanvasRenderElement e = MakeElement(int32_t(i), x, y, x + float(size(random)), y + float(size(random)), state(random), uint32_t(state(random) % 2));
            if (rare(random) < 8)
            {
                e.m_HasClipRect = 1;
                e.m_ClipRect = Rectf{0, 0, clipWidths[state(random)], 10};
            }
            if (rare(random) == 0)
                e.m_IsNestedCanvas = 1;
            elements.push_back(e);
        }
        // Computed once per round and outside the cell size loop, since the scan compares every
        // pair within a segment and does not depend on the grid.
        const std::vector<int32_t> expected = NaiveOrder(elements);
        for (int32_t cellSize : {1, 3, 16, 24, 120, 4096})
            ASSERT_EQ(expected, SortedOrder(elements, cellSize)) << "round " << round << " cell " << cellSize;
    }
}

TEST(CanvasBatchSortTest, HugeRectanglesStayWithinTheCellCap)
{
    // The coordinates of 3e9 are beyond what an int32 can hold, so they cannot be converted to one
    // before the division by the cell size. After it they are about -30 and 30. Both elements
    // overlap at the origin with different materials, and a missed overlap would show as the order
    // 1, 0.
    std::vector<CanvasRenderElement> elements = {MakeElement(0, -3e9f, -3e9f, 3e9f, 3e9f, 2), MakeElement(1, 0, 0, 5, 5, 1)};
    // Cells of 1e8 units: the huge element covers 60 x 60 of them, sharing the small
    // one's, so it stays first although its material sorts later.
    const std::vector<int32_t> order = SortedOrder(elements, 100000000);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), order);
}

TEST(CanvasBatchSortTest, WorkingMemoryIsTemporaryAndGivenBackBeforeReturning)
{
    // A few hundred overlapping elements over many cells, sorted on a thread of its own
    // so that nothing another sort left behind can serve it.
    std::vector<CanvasRenderElement> elements;
    // A grid of 20 by 20 squares with sides of 12, placed 7 apart, so each overlaps its neighbours
    // by 5 units. The material changes with the index, so neighbours in a row cannot batch and
    // depths build up.
    for (int32_t i = 0; i < 400; ++i)
        elements.push_back(MakeElement(i, float(i % 20) * 7.0f, float(i / 20) * 7.0f, float(i % 20) * 7.0f + 12.0f, float(i / 20) * 7.0f + 12.0f, i % 3));
    // Allocated on the test's thread before counting starts, so that the sort's own allocations
    // are the ones measured.
    std::vector<CanvasRenderElement> output(elements.size());
    // Both start at 1, a failing value, so the test cannot pass if the thread never stores its
    // results. They are read after the join, which also makes the thread's writes visible here.
    uint64_t kept = 1;
    uint64_t underRenderer = 1;
    std::thread sorter([&] {
        MemoryManager& memory = GetMemoryManager();
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        // Taken after the label counting is set up and directly before the sort, so that the
        // difference covers the sort alone.
        const ThreadAllocationCounts before = GetCurrentThreadAllocationCounts();
        CanvasBatchSort(elements.data(), elements.size(), output.data(), 10);
        const ThreadAllocationCounts after = GetCurrentThreadAllocationCounts();
        memory.SetLabelCounting(false);
        // Allocations less releases during the sort. The arithmetic is unsigned, so releasing more
        // than was allocated wraps to a huge number and fails the check against 0 as well.
        kept = (after.allocations - before.allocations) - (after.releases - before.releases);
        underRenderer = memory.GetLabelAllocationCount(kMemRenderer);
    });
    sorter.join();
    EXPECT_EQ(0u, kept);
    EXPECT_EQ(0u, underRenderer);
    // Element 0 has nothing before it, so its depth is 0, and it has the lowest material and
    // index. This confirms that the counted call really sorted.
    EXPECT_EQ(0, output[0].m_ElementIndex);
}

// Generation ---------------------------------------------------------------------------

struct GenerateCase
{
    // Inputs and results of one generation run. The elements go to CanvasBatchGenerate in the
    // order they were added, without a sort, so each test decides which elements are neighbours.
    std::vector<CanvasRenderElement> elements;
    std::vector<CanvasDrawRecord> records;
    CanvasBatchData data;

    void Run(const ColorRGBA& tint = ColorRGBA(1, 1, 1, 1), bool linear = false)
    {
        // The batches and the count in use are reset, but m_DrawCalls keeps its entries. A second
        // Run therefore finds the records and property sheets of the first, which the reuse test
        // depends on.
        data.m_Batches.clear();
        data.m_DrawCallsInUse = 0;
        // There has to be one record per element. Assigning fresh ones also keeps a valid flag or
        // base vertex from an earlier Run from being taken for a new result.
        records.assign(elements.size(), CanvasDrawRecord());
        CanvasBatchGenerate(data, elements.data(), records.data(), elements.size(), tint, linear);
    }
    // The reference returned points into the vector and is invalid after the next Add, so change
    // the element before adding another. All elements cover the same unit square, which has no
    // effect here as nothing is sorted.
    CanvasRenderElement& Add(int32_t material, uint32_t texture, uint32_t vertices = 6)
    {
        elements.push_back(MakeElement(int32_t(elements.size()), 0, 0, 1, 1, material, texture));
        elements.back().m_SubMesh.vertexCount = vertices;
        elements.back().m_SubMesh.indexCount = vertices;
        return elements.back();
    }
    std::vector<int32_t> CallVertexCounts()
    {
        std::vector<int32_t> counts;
        // Goes by the count in use and not by the size of m_DrawCalls, which can hold further
        // records from an earlier run.
        for (int32_t i = 0; i < data.m_DrawCallsInUse; ++i)
            counts.push_back(data.m_DrawCalls[size_t(i)].vertexCount);
        return counts;
    }
};

void ReadVector(const ShaderPropertySheet& sheet, const char* name, float out[4])
{
    // FindProperty gives a negative index for a property that is not in the sheet, and this must
    // be ruled out before the index is used. The helper returns void because the ASSERT macros
    // need that.
    const int32_t index = sheet.FindProperty(FastPropertyName(name).index, kShaderPropVector);
    ASSERT_GE(index, 0) << name;
    sheet.GetColorAtIndex(index, out);
}

TEST(CanvasBatchGenerateTest, BatchesAndCallsSplitByMaterialTextureAndSize)
{
    {
        GenerateCase c;
        // One material gives one batch, and the change of texture splits it into two calls. The
        // first call has 12 indices of two bytes, so the second starts at byte 24.
        c.Add(1, 10);
        c.Add(1, 10);
        c.Add(1, 20);
        c.Run();
        ASSERT_EQ(1u, c.data.m_Batches.size());
        EXPECT_EQ(2, c.data.m_Batches[0].drawCallCount);
        EXPECT_EQ((std::vector<int32_t>{12, 6}), c.CallVertexCounts());
        EXPECT_EQ(24u, c.data.m_DrawCalls[1].indexByteOffset);
    }
    {
        GenerateCase c;
        // The two elements with material 1 are not joined across the one between them: generation
        // merges neighbours only, and bringing equal states together is the sort's work.
        c.Add(1, 10);
        c.Add(2, 10);
        c.Add(1, 10);
        c.Run();
        ASSERT_EQ(3u, c.data.m_Batches.size());
        EXPECT_EQ(2, c.data.m_Batches[1].materialInstanceID);
        EXPECT_EQ(2, c.data.m_Batches[2].firstDrawCall);
    }
    {
        GenerateCase c;
        // Two elements make 60000 vertices, and a third would make 90000, more than 16-bit indices
        // can address, so a second call starts within the same batch. baseVertex is the first
        // vertex of the call and not of the element, which is why records[1] has 0 and not 30000.
        c.Add(1, 10, 30000);
        c.Add(1, 10, 30000);
        c.Add(1, 10, 30000);
        c.Run();
        ASSERT_EQ(1u, c.data.m_Batches.size());
        EXPECT_EQ((std::vector<int32_t>{60000, 30000}), c.CallVertexCounts());
        EXPECT_EQ(60000, c.records[2].baseVertex);
        EXPECT_EQ(c.data.m_DrawCalls[1].firstVertex, c.records[2].baseVertex);
        EXPECT_EQ(0, c.records[1].baseVertex);
    }
    {
        // A nested canvas, and an invisible element inside a call.
        GenerateCase c;
        c.Add(1, 10);
        // The invisible element adds no vertices and does not split the call, so the two visible
        // ones still share one of 12. The nested canvas gets a batch of its own without draw
        // calls, which marks its place in the order.
        c.Add(1, 10).m_Visible = 0;
        c.Add(1, 10);
        c.Add(0, 0).m_IsNestedCanvas = 1;
        c.Run();
        ASSERT_EQ(2u, c.data.m_Batches.size());
        EXPECT_EQ((std::vector<int32_t>{12}), c.CallVertexCounts());
        EXPECT_EQ(0, c.records[1].valid);
        EXPECT_EQ(1, c.data.m_Batches[1].isNestedCanvas);
        EXPECT_EQ(0, c.data.m_Batches[1].drawCallCount);
        EXPECT_EQ(0, c.records[3].valid);
    }
}

TEST(CanvasBatchGenerateTest, AnElementTooLargeForSixteenBitIndicesIsLeftOut)
{
    GenerateCase c;
    // The 70000 vertices are dropped without ending the call, so 300 and 600 still join to 900.
    // The 66000 vertices are alone with their material, so a second call remains with nothing in
    // it, which is the 0 in the expected list.
    c.Add(1, 10, 300);
    c.Add(1, 10, 70000);
    c.Add(1, 10, 600);
    c.Add(2, 10, 66000);
    c.Run();
    EXPECT_EQ((std::vector<int32_t>{900, 0}), c.CallVertexCounts());
    EXPECT_EQ(0, c.records[1].valid);
    EXPECT_EQ(0, c.records[3].valid);
    EXPECT_EQ(1, c.records[2].valid);
    EXPECT_EQ(0, c.records[2].baseVertex) << "the small ones share the first call";
}

TEST(CanvasBatchGenerateTest, SheetsCarryClipAndTextureStateAndColoursTheTint)
{
    GenerateCase c;
    CanvasRenderElement& clipped = c.Add(1, 10);
    // Set through the reference before the next Add, which may move the vector's elements.
    clipped.m_HasClipRect = 1;
    clipped.m_ClipRect = Rectf{10, 20, 100, 50};
    clipped.m_TexelSize[0] = 0.25f;
    c.Add(1, 11).m_IsAlpha8 = 1;
    c.Run(ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f), true);
    // An assertion and not an expectation, because the lines below index both calls.
    ASSERT_EQ(2, c.data.m_DrawCallsInUse);
    float value[4];
    ReadVector(*c.data.m_DrawCalls[0].properties, "_ClipRect", value);
    // The sheet holds corners and not a size: x 10 with width 100 ends at 110, and y 20 with
    // height 50 ends at 70.
    EXPECT_EQ((std::vector<float>{10, 20, 110, 70}), std::vector<float>(value, value + 4));
    ReadVector(*c.data.m_DrawCalls[0].properties, "_MainTex_TexelSize", value);
    EXPECT_EQ(0.25f, value[0]);
    ReadVector(*c.data.m_DrawCalls[1].properties, "_ClipRect", value);
    // Without a clip rectangle the bounds are infinite, so a sheet that is reused cannot go on
    // clipping with an older rectangle.
    EXPECT_TRUE(std::isinf(value[0]) && value[0] < 0 && std::isinf(value[3]) && value[3] > 0);
    ReadVector(*c.data.m_DrawCalls[1].properties, "_TextureSampleAdd", value);
    EXPECT_EQ((std::vector<float>{1, 1, 1, 0}), std::vector<float>(value, value + 4));
    const int32_t useClip = c.data.m_DrawCalls[0].properties->FindProperty(FastPropertyName("_UseClipRect").index, kShaderPropFloat);
    ASSERT_GE(useClip, 0);
    EXPECT_EQ(1.0f, c.data.m_DrawCalls[0].properties->GetFloatAtIndex(useClip));

    // The tint quantises to 128/255 before the conversion: about 0.2159; alpha stays.
    EXPECT_NEAR(0.2159f, c.records[0].color.r, 0.0001f);
    EXPECT_NEAR(0.2159f, c.records[0].color.b, 0.0001f);
    EXPECT_NEAR(0.502f, c.records[0].color.a, 0.0001f);
    // Without the conversion the tint is still quantised: 0.5 becomes 128/255, about 0.50196, and
    // the tolerance of 0.00001 is narrow enough to tell that from 0.5.
    c.Run(ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f), false);
    EXPECT_NEAR(128.0f / 255.0f, c.records[0].color.r, 0.00001f);
}

TEST(CanvasBatchGenerateTest, CallRecordsAndTheirSheetsAreReusedUnlessShared)
{
    GenerateCase c;
    c.Add(1, 10);
    c.Add(2, 10);
    c.Run();
    ShaderPropertySheet* first = c.data.m_DrawCalls[0].properties;
    ShaderPropertySheet* second = c.data.m_DrawCalls[1].properties;
    // This second reference marks the sheet as shared. The next Run has to give the call another
    // sheet and drop its own reference, which leaves the count at the test's 1.
    second->AddRef(); // still read by rendering elsewhere
    c.Run();
    EXPECT_EQ(first, c.data.m_DrawCalls[0].properties);
    EXPECT_NE(second, c.data.m_DrawCalls[1].properties);
    EXPECT_EQ(1, second->GetReferenceCount());
    float value[4];
    ReadVector(*second, "_ClipRect", value);
    EXPECT_TRUE(std::isinf(value[0])) << "the shared sheet was left as it was";
    // Gives back the test's reference, by now the last one, so the sheet must not be read after
    // this.
    second->Release();
    // One element fewer lowers the count in use to 1, while the second record stays in the vector
    // for a later run with more calls.
    c.elements.resize(1);
    c.Run();
    EXPECT_EQ(1, c.data.m_DrawCallsInUse);
    EXPECT_EQ(2u, c.data.m_DrawCalls.size()) << "records beyond the ones in use stay";
}

// The whole chain on a device whose buffers are memory ---------------------------------------

int LinearQuery()
{
    return kLinearColorSpace;
}

class CanvasBatchChainTest : public UITest
{
protected:
    void SetUp() override
    {
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        // The device is a member of the fixture, so TearDown withdraws these pointers and does not
        // delete it. It is put in place before the canvas is made, so the buffers the canvas asks
        // for are created by the recording device.
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        rootObject = MakeUIObject("canvas");
        canvas = Add<Canvas>(rootObject);
        material = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        material->Reset();
    }
    void TearDown() override
    {
        // The order matters. The base teardown runs first so that canvases can give back their
        // buffers, then the counts are compared, and the device is withdrawn last because deleting
        // a buffer goes through it.
        UITest::TearDown();
        if (material != nullptr)
            DestroyObjectImmediate(material);
        EXPECT_EQ(device.created, device.deleted);
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        // The query is global, so the one set by the linear colour test would otherwise stay in
        // force for later tests.
        SetActiveColorSpaceQuery(nullptr);
    }
    CanvasRenderer* AddQuad(const char* name, float x, const ColorRGBA& color = ColorRGBA(1, 1, 1, 1))
    {
        // All quads share the fixture's material, so they join into one batch and one call unless
        // a test gives them another material or texture.
        GameObject* gameObject = MakeUIObject(name, rootObject);
        gameObject->GetTransformPtr()->SetLocalPosition(Vector3f(x, 0, 0));
        CanvasRenderer* renderer = Add<CanvasRenderer>(gameObject);
        renderer->SetMesh(MakeMesh({6}));
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material, 0);
        renderer->SetColor(color);
        return renderer;
    }
    // Runs the pass and waits for the jobs and the device's geometry job.
    void Update()
    {
        UpdateAllCanvases();
        // By the time this fence is passed the geometry job has been scheduled and its own fence
        // is in the batch data, so the two waits cannot be swapped. The buffers are filled once
        // the second has returned.
        WaitForJobs(canvas->GetBatchJobFence());
        device.WaitOnGeometryJobFence(canvas->GetBatchData().m_GeometryJobFence);
    }
    // Looked up on each call because a rebuild that needs more room replaces the buffers. It needs
    // an Update beforehand, as there is no buffer record until then.
    const std::vector<uint8_t>& Vertices() { return device.memory[canvas->GetBatchData().m_GeometryBuffers->vertexBuffer]; }
    std::vector<uint16_t> Indices(size_t count)
    {
        const std::vector<uint8_t>& bytes = device.memory[canvas->GetBatchData().m_GeometryBuffers->indexBuffer];
        std::vector<uint16_t> out(count);
        // The count is not checked against the buffer, so it must not exceed the indices the last
        // build allotted. Each takes two bytes.
        memcpy(out.data(), bytes.data(), count * 2);
        return out;
    }

    MemoryBufferDevice device;
    GameObject* rootObject = nullptr;
    Canvas* canvas = nullptr;
    Material* material = nullptr;
};

TEST_F(CanvasBatchChainTest, OneQuadGivesOneBatchAndOneDrawOfSixIndices)
{
    AddQuad("quad", 0);
    Update();
    const CanvasBatchData& data = canvas->GetBatchData();
    ASSERT_EQ(1u, data.m_Batches.size());
    EXPECT_EQ(material->GetInstanceID(), data.m_Batches[0].materialInstanceID);
    ASSERT_EQ(1, data.m_DrawCallsInUse);
    EXPECT_EQ(6u, data.m_DrawCalls[0].indexCount);
    EXPECT_EQ(24u, data.m_VertexStride);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5}), Indices(6));
    // Vertex 1 of the mesh is (1, 0, 0); white, opaque.
    float position[3];
    // With a stride of 24, vertex 1 starts at byte 24: three floats of position, then four colour
    // bytes at 12 to 15.
    memcpy(position, Vertices().data() + 24, 12);
    EXPECT_EQ(1.0f, position[0]);
    EXPECT_EQ(0xFF, Vertices()[24 + 12]);
    EXPECT_EQ(0xFF, Vertices()[24 + 15]);
}

TEST_F(CanvasBatchChainTest, IndicesCountFromEachCallsFirstVertex)
{
    // Two quads with different textures: two calls; the second call's indices start at 0.
    CanvasRenderer* a = AddQuad("a", 0);
    CanvasRenderer* b = AddQuad("b", 100, ColorRGBA(1, 0, 0, 0.5f));
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    // With the same material and another texture the quads stay in one batch, but need two calls.
    b->SetTexture(texture);
    (void)a;
    Update();
    const CanvasBatchData& data = canvas->GetBatchData();
    ASSERT_EQ(2, data.m_DrawCallsInUse);
    EXPECT_EQ(6, data.m_DrawCalls[1].firstVertex);
    // The byte offset follows from the first call's six indices of two bytes. The indices
    // themselves restart at 0 because firstVertex already moves the second call to vertex 6.
    EXPECT_EQ(12u, data.m_DrawCalls[1].indexByteOffset);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}), Indices(12));
    // The second quad moved by 100 and tinted red at half alpha.
    float position[3];
    memcpy(position, Vertices().data() + 6 * 24, 12);
    EXPECT_EQ(100.0f, position[0]);
    EXPECT_EQ(0xFF, Vertices()[6 * 24 + 12]);
    EXPECT_EQ(0x00, Vertices()[6 * 24 + 13]);
    // An alpha of 0.5 times 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(128, Vertices()[6 * 24 + 15]);
    // The texture belongs to this test and not to the fixture, and is destroyed after the jobs
    // have been waited for.
    DestroyObjectImmediate(texture);
}

TEST_F(CanvasBatchChainTest, BuffersAreReusedUntilTheyAreTooSmall)
{
    AddQuad("a", 0);
    Update();
    const CanvasGeometryBuffers* first = canvas->GetBatchData().m_GeometryBuffers;
    ASSERT_NE(nullptr, first);
    // One build creates two buffers, one for vertices and one for indices.
    EXPECT_EQ(2, device.created);
    // Nothing has changed since the last pass, so the flag is what brings about a rebuild.
    canvas->SetDirtyFlags(CanvasDirtyBatches);
    Update();
    EXPECT_EQ(first, canvas->GetBatchData().m_GeometryBuffers);
    EXPECT_EQ(2, device.created);
    // Twelve vertices do not fit the buffers made for six, so a new pair is created and the old
    // one deleted. The size is exactly 2 * 6 * 24 = 288 bytes, without room to grow.
    AddQuad("b", 10);
    Update();
    EXPECT_EQ(4, device.created);
    EXPECT_EQ(2, device.deleted);
    EXPECT_EQ(2u * 6 * 24, canvas->GetBatchData().m_GeometryBuffers->vertexBytes);
}

// The shared buffer record is the canvas code's default memory: one block of that
// label for each record made, none for one kept.
TEST_F(CanvasBatchChainTest, TheBufferRecordIsDefaultMemory)
{
    CanvasBatchData data;
    // Runs before counting starts, so that whatever this first call allocates does not count
    // towards the first step.
    PrepareCanvasGeometryBuffers(data, 0, 0, 0);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    const struct
    {
        uint32_t count;
        uint64_t made;
    } steps[] = {{6, 1}, {6, 0}, {12, 1}};
    // The steps build on one another through data: 6 makes a record, 6 again fits it and makes
    // none, and 12 outgrows it and makes a new one.
    for (const auto& step : steps)
    {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        PrepareCanvasGeometryBuffers(data, step.count, step.count, 0);
        memory.SetLabelCounting(false);
        EXPECT_EQ(step.made, memory.GetLabelAllocationCount(kMemDefault)) << step.count;
    }
    // Gives the buffers back while the device is still in place, as the fixture's teardown expects
    // as many deleted as created.
    data.Clear();
}

TEST_F(CanvasBatchChainTest, JobRecordsAreTemporaryJobMemoryFreedByTheJobsThatUseThem)
{
    for (int i = 0; i < 3; ++i)
        AddQuad("quad", float(i) * 10.0f);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    BaseAllocator* tempJob = memory.GetAllocator(kMemTempJobAlloc);
    ASSERT_NE(nullptr, tempJob);
    // The first build and a rebuild of the same elements.
    for (int build = 0; build < 2; ++build)
    {
        // Taken anew before each build, so that the comparison after it shows what that build left
        // behind, whatever else was allocated before.
        const uint32_t live = tempJob->GetNumberOfAllocations();
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true);
        canvas->SetDirtyFlags(CanvasDirtyBatches);
        Update();
        memory.SetLabelCounting(false);
        // Three quads of six indices in one call, which shows that the counted pass really built
        // something.
        EXPECT_EQ(18u, canvas->GetBatchData().m_DrawCalls[0].indexCount) << build;
        EXPECT_LE(5u, memory.GetLabelAllocationCount(kMemTempJobAlloc)) << "shared record, elements, sorted, draw records, job data; build " << build;
        EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemRenderer)) << build;
        EXPECT_EQ(live, tempJob->GetNumberOfAllocations()) << "nothing is left once the geometry job ran; build " << build;
    }
}

TEST_F(CanvasBatchChainTest, ANestedCanvasRectangleWidensTheSortCells)
{
    // A very wide element and a later one on top of its right part, with a lower
    // material id. On the finest grid the wide element covers more cells than a
    // rectangle is entered into; the nested canvas's large rectangle, part of the
    // bounds the cells are sized from, keeps the cells large enough to see the overlap.
    canvas->SetNormalizedSortingGridSize(0.000001f);
    Material* newer = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    newer->Reset();
    // The sort puts the lower material id first within a depth, and which of the two objects has
    // it is not known beforehand, so the roles are given out by comparing them.
    Material* higher = newer->GetInstanceID() > material->GetInstanceID() ? newer : material;
    Material* lower = higher == newer ? material : newer;
    CanvasRenderer* wide = AddQuad("wide", 0);
    // The quad's mesh reaches 5 units to the right, so this scale stretches it to 200000, and the
    // later quad at 150000 lies on top of it. If the overlap were missed, both would be at depth 0
    // and the later quad, having the lower id, would come first.
    wide->GetGameObjectPtr()->GetTransformPtr()->SetLocalScale(Vector3f(40000, 1, 1));
    wide->SetMaterial(higher, 0);
    AddQuad("late", 150000)->SetMaterial(lower, 0);
    GameObject* nestedObject = MakeUIObject("nested", rootObject);
    Canvas* nested = Add<Canvas>(nestedObject);
    nestedObject->QueryComponent<RectTransform>()->SetSizeDelta(Vector2f(1e9f, 1e9f));
    CanvasRenderer* inner = Add<CanvasRenderer>(MakeUIObject("inner", nestedObject));
    inner->SetMesh(MakeMesh({3}));
    inner->SetMaterialCount(1);
    inner->SetMaterial(material, 0);
    Update();
    // Update waits for the outer canvas alone. The nested one has its own jobs and fence.
    WaitForJobs(nested->GetBatchJobFence());
    const CanvasBatchData& data = canvas->GetBatchData();
    ASSERT_EQ(1, canvas->GetRenderData().m_Instructions[2].m_IsNestedCanvas);
    ASSERT_LE(2u, data.m_Batches.size());
    EXPECT_EQ(higher->GetInstanceID(), data.m_Batches[0].materialInstanceID) << "the wide element stays under the later one";
    EXPECT_EQ(lower->GetInstanceID(), data.m_Batches[1].materialInstanceID);
    canvas->GetBatchData().Clear();
    DestroyObjectImmediate(newer);
}

TEST_F(CanvasBatchChainTest, TransparentCanvasBuildsNothingButKeepsBuffersAndNestedCanvasesUpdate)
{
    AddQuad("a", 0);
    GameObject* nestedObject = MakeUIObject("nested", rootObject);
    Canvas* nested = Add<Canvas>(nestedObject);
    CanvasRenderer* inner = Add<CanvasRenderer>(MakeUIObject("inner", nestedObject));
    inner->SetMesh(MakeMesh({3}));
    inner->SetMaterialCount(1);
    inner->SetMaterial(material, 0);
    // The group is on the root object, so its zero alpha reaches the nested canvas as well.
    Add<CanvasGroup>(rootObject)->SetAlpha(0.0f);
    Update();
    WaitForJobs(nested->GetBatchJobFence());
    EXPECT_TRUE(canvas->GetBatchData().m_Batches.empty());
    ASSERT_NE(nullptr, canvas->GetBatchData().m_GeometryBuffers);
    // The buffers are sized for the quad's six vertices, although it is in no batch.
    EXPECT_EQ(6u * 24, canvas->GetBatchData().m_GeometryBuffers->vertexBytes);
    EXPECT_EQ(0, inner->GetDirtyFlags()) << "the nested canvas still flushed";
    EXPECT_TRUE(nested->GetBatchData().m_Batches.empty()) << "its alpha comes through the parent";
}

TEST_F(CanvasBatchChainTest, ARootThatBecomesNestedWidensItsNewParentsBoundsAtOnce)
{
    AddQuad("a", 0);
    GameObject* otherObject = MakeUIObject("other");
    Canvas* other = Add<Canvas>(otherObject);
    GameObject* far = MakeUIObject("far", otherObject);
    far->GetTransformPtr()->SetLocalPosition(Vector3f(100, 0, 0));
    CanvasRenderer* farRenderer = Add<CanvasRenderer>(far);
    farRenderer->SetMesh(MakeMesh({6}));
    farRenderer->SetMaterialCount(1);
    farRenderer->SetMaterial(material, 0);
    Update();
    WaitForJobs(other->GetBatchJobFence());
    ASSERT_EQ(5.0f, canvas->GetBounds().max.x);
    ASSERT_EQ(105.0f, other->GetBounds().max.x);

    // No Update follows, so the bounds read below can just come from the change of parent itself.
    // Without that, the maximum would still be 5.
    otherObject->GetTransformPtr()->SetParent(rootObject->GetTransformPtr());
    ASSERT_EQ(canvas, other->GetParentCanvas());
    EXPECT_EQ(105.0f, canvas->GetBounds().max.x) << "the new parent's bounds take in the nested canvas before any rebuild";
}

TEST_F(CanvasBatchChainTest, MaterialsThatAreGoneLeaveTheirElementsOut)
{
    CanvasRenderer* renderer = AddQuad("a", 0);
    AddQuad("b", 10);
    Material* other = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    other->Reset();
    // A second material makes two batches, so leaving out the element whose material is destroyed
    // shows as a drop to one.
    renderer->SetMaterial(other, 0);
    Update();
    EXPECT_EQ(2u, canvas->GetBatchData().m_Batches.size());
    DestroyObjectImmediate(other);
    canvas->SetDirtyFlags(CanvasDirtyBatches);
    Update();
    ASSERT_EQ(1u, canvas->GetBatchData().m_Batches.size());
    EXPECT_EQ(material->GetInstanceID(), canvas->GetBatchData().m_Batches[0].materialInstanceID);
}

// Quads sharing one mesh in runs, another mesh between them and two-submesh quads
// (each submesh its own element), one quad left out (its material gone): once a
// rebuild's jobs are done, every mesh's data is held exactly as before it (by the
// meshes, the renderers' instructions and the test), rebuild after rebuild.
TEST_F(CanvasBatchChainTest, RebuildsGiveBackEveryMeshReference)
{
    Mesh* shared = MakeMesh({6}, "shared");
    Mesh* single = MakeMesh({6}, "single");
    Mesh* twoParts = MakeMesh({3, 3}, "two parts");
    // The quad at position 4 loses its material, which leaves five quads with one submesh and two
    // with two.
    Mesh* const meshes[] = {shared, shared, single, shared, shared, twoParts, twoParts, shared};
    Material* gone = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    gone->Reset();
    for (size_t i = 0; i < std::size(meshes); ++i)
    {
        CanvasRenderer* renderer = AddQuad("quad", float(i) * 10.0f);
        renderer->SetMesh(meshes[i]);
        if (meshes[i] == twoParts)
        {
            renderer->SetMaterialCount(2);
            renderer->SetMaterial(material, 1);
        }
        if (i == 4)
            renderer->SetMaterial(gone, 0);
    }
    DestroyObjectImmediate(gone);
    // The first pass flushes the renderers: each instruction holds its mesh's data.
    Update();
    // Each call takes a reference that the test owns and returns at the end. It is included in the
    // counts taken next, so those are the values every rebuild has to come back to.
    SharedMeshData* const data[] = {shared->AcquireSharedMeshData(), single->AcquireSharedMeshData(), twoParts->AcquireSharedMeshData()};
    const int32_t held[] = {data[0]->GetRefCount(), data[1]->GetRefCount(), data[2]->GetRefCount()};
    for (int rebuild = 0; rebuild < 2; ++rebuild)
    {
        canvas->SetDirtyFlags(CanvasDirtyBatches);
        Update();
        // Five whole quads and two of two halves each; the quad without material is out.
        uint32_t indices = 0;
        for (int32_t call = 0; call < canvas->GetBatchData().m_DrawCallsInUse; ++call)
            indices += canvas->GetBatchData().m_DrawCalls[size_t(call)].indexCount;
        // Five quads of 6 indices and two of 3 + 3 make 42. A mesh left out by mistake would
        // otherwise pass, since its reference count would not move either.
        EXPECT_EQ(indices, 5u * 6u + 2u * 6u) << "rebuild " << rebuild;
        for (size_t m = 0; m < std::size(data); ++m)
            EXPECT_EQ(data[m]->GetRefCount(), held[m]) << "rebuild " << rebuild << ", mesh " << m;
    }
    for (SharedMeshData* d : data)
        d->Release();
}

TEST_F(CanvasBatchChainTest, JobsDoNotReadTheInstanceTableWhileTheMainThreadChangesIt)
{
    std::vector<CanvasRenderer*> renderers;
    for (int i = 0; i < 64; ++i)
        renderers.push_back(AddQuad("quad", float(i) * 10.0f));
    Update();
    for (int round = 0; round < 4; ++round)
    {
        canvas->SetDirtyFlags(CanvasDirtyBatches);
        // Update is not used here because it would wait for the jobs before returning, and the
        // objects have to be created and destroyed between the start and the wait.
        UpdateAllCanvases();
        // The batch jobs run now; objects come and go meanwhile.
        for (int i = 0; i < 50; ++i)
        {
            Object* object = Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
            DestroyObjectImmediate(object);
        }
        WaitForJobs(canvas->GetBatchJobFence());
        device.WaitOnGeometryJobFence(canvas->GetBatchData().m_GeometryJobFence);
        ASSERT_EQ(1u, canvas->GetBatchData().m_Batches.size());
        // All 64 quads share one material and no texture is set, so they form a single call of 384
        // indices.
        EXPECT_EQ(64u * 6, canvas->GetBatchData().m_DrawCalls[0].indexCount);
    }
}

TEST_F(CanvasBatchChainTest, LinearColourSpaceConvertsVertexColours)
{
    // Set before the pass, since the conversion happens while the vertices are written.
    SetActiveColorSpaceQuery(LinearQuery);
    AddQuad("a", 0, ColorRGBA(0.5f, 1, 1, 1));
    Update();
    // 0.5 to linear is about 0.214: byte 55.
    EXPECT_EQ(55, Vertices()[12]);
    EXPECT_EQ(0xFF, Vertices()[13]);
}

// A colour a script set to values outside 0 to 1, or to no number at all, reaches the
// vertices clamped: not a number counts as 0 (converting it to a byte is undefined).
TEST_F(CanvasBatchChainTest, VertexColoursAreClampedAndNotANumberIsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Green is cut to 1 and blue raised to 0. Every ordered comparison with a NaN is false, so a
    // clamp built from comparisons lets it through or not depending on how they are written, and
    // red covers that case.
    AddQuad("a", 0, ColorRGBA(nan, 2.0f, -1.0f, 0.5f));
    Update();
    EXPECT_EQ(0, Vertices()[12]);
    EXPECT_EQ(0xFF, Vertices()[13]);
    EXPECT_EQ(0, Vertices()[14]);
    EXPECT_EQ(128, Vertices()[15]);
}
} // namespace

namespace
{
// Holds the geometry jobs back until the test runs them, and maps no buffer: its fence
// wait, like the device's when nothing was mapped, returns at once.
class LateGeometryDevice : public NullGfxDevice
{
public:
    void ScheduleGeometryJobs(JobFunction function, const GeometryJobRequest* requests, int count) override
    {
        for (int i = 0; i < count; ++i)
        {
            // Null pointers tell the job that no buffer was mapped, so it has nothing to write to
            // but still has its own data to deal with.
            static_cast<GeometryJobData*>(requests[i].jobData)->vertexData = nullptr;
            static_cast<GeometryJobData*>(requests[i].jobData)->indexData = nullptr;
            // Keeps the function and the data pointer but not the request array, which the caller
            // may drop on return. The data has to stay alive until the job runs, and that is what
            // the test below is about.
            held.push_back({function, requests[i].jobData});
        }
    }
    void WaitOnGeometryJobFence(uint32_t) override {}
    void RunHeldJobs()
    {
        for (const auto& job : held)
            job.first(job.second);
        // Clearing the list keeps a second call, such as the one in TearDown, from running a job
        // again on data that the first run has finished with.
        held.clear();
    }
    std::vector<std::pair<JobFunction, void*>> held;
};

class CanvasLateGeometryTest : public UITest
{
protected:
    void SetUp() override
    {
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        material = static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        material->Reset();
    }
    void TearDown() override
    {
        // Jobs can still be held if an assertion ended the test early, so they run before the
        // objects and the material are destroyed.
        device.RunHeldJobs();
        UITest::TearDown();
        DestroyObjectImmediate(material);
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    LateGeometryDevice device;
    Material* material = nullptr;
};

// A geometry job the device runs only after the canvas is gone (or after the canvas
// has rebuilt again) still finds its data: the canvas hands it over instead of freeing
// or reusing it under the job.
TEST_F(CanvasLateGeometryTest, AGeometryJobThatRunsLateFindsItsData)
{
    for (const bool destroyFirst : {true, false})
    {
        SCOPED_TRACE(destroyFirst ? "canvas destroyed first" : "canvas rebuilt first");
        GameObject* root = MakeUIObject("canvas");
        Canvas* canvas = Add<Canvas>(root);
        CanvasRenderer* renderer = Add<CanvasRenderer>(MakeUIObject("quad", root));
        renderer->SetMesh(MakeMesh({6}));
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(material, 0);
        canvas->UpdateBatches(false);
        WaitForJobs(canvas->GetBatchJobFence());
        // The batch fence has been waited for, so the list is no longer being written to. One held
        // job shows that the geometry work has been scheduled but has not run.
        ASSERT_EQ(1u, device.held.size());
        if (destroyFirst)
            DestroyNow(root);
        else
        {
            // The rebuild needs job data while the first job still holds its own. Afterwards two
            // jobs are held, and each must find the data it was scheduled with.
            canvas->SetDirtyFlags(CanvasDirtyBatches);
            canvas->UpdateBatches(false);
            WaitForJobs(canvas->GetBatchJobFence());
            EXPECT_EQ(1u, canvas->GetBatchData().m_Batches.size());
        }
        // No expectation follows, because the run is itself the check: a job whose data had been
        // freed or reused would read or release memory that is no longer its own.
        device.RunHeldJobs();
        if (!destroyFirst)
            DestroyNow(root);
    }
}
} // namespace
