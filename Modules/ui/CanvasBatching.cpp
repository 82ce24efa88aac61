/*
 * Turns a canvas's render instructions into sorted elements, batches of draw calls and one
 * interleaved vertex and index stream. BuildCanvasBatches waits for the previous build, sizes the
 * buffers, notes which materials are loaded and schedules a chain: prepare ranges, combine, sort,
 * generate. A geometry job waits for that chain and then fills the buffers. The sort gives
 * overlapping elements that cannot batch rising depths, so that the rest may be reordered by
 * material and texture. Generation and the geometry job walk the same records in the same order,
 * and their running vertex and index offsets must agree. Mesh references taken while preparing
 * travel with the elements and are dropped after writing.
 */
#include "Modules/ui/CanvasBatching.h"

#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <new>

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
// Indices are written as 16-bit values relative to the start of their draw call, so a call holds
// at most this many vertices, numbered 0 to 65534.
constexpr int32_t kMaxCallVertices = 65535;
// Caps how many cells one rectangle may cover along an axis, so that a huge or infinite rectangle
// cannot keep the cell loops of the sort running over the whole int32 range.
constexpr int64_t kMaxCellsPerAxis = 65535;
constexpr size_t kMinimumInstructionsPerJob = 1024;
// Sizes both the range and the result array of CanvasPrepareJobData, so the number of ranges in a
// build must not exceed it.
constexpr size_t kMaxPrepareRanges = 16;

// Property names of the per-call sheets, interned once.
const FastPropertyName& MainTexName()
{
    // Generate jobs reach these names from worker threads. A function-local static is initialised
    // once even when several threads arrive together, so no start-up call is needed.
    static const FastPropertyName s_Name("_MainTex");
    return s_Name;
}
const FastPropertyName& MainTexelSizeName()
{
    static const FastPropertyName s_Name("_MainTex_TexelSize");
    return s_Name;
}
const FastPropertyName& AlphaTexName()
{
    static const FastPropertyName s_Name("_AlphaTex");
    return s_Name;
}
const FastPropertyName& TextureSampleAddName()
{
    static const FastPropertyName s_Name("_TextureSampleAdd");
    return s_Name;
}
const FastPropertyName& UseClipRectName()
{
    static const FastPropertyName s_Name("_UseClipRect");
    return s_Name;
}
const FastPropertyName& ClipRectName()
{
    static const FastPropertyName s_Name("_ClipRect");
    return s_Name;
}

// The tolerance is absolute, so rounding noise in small coordinates does not split a batch. From
// 16 upward neighbouring floats lie about 0.0000019 apart, so there every difference counts. A
// component that is NaN, or the same infinity on both sides, gives a NaN difference, which
// compares false and counts as equal.
bool ClipRectsDiffer(const Rectf& a, const Rectf& b)
{
    return std::fabs(a.x - b.x) > 0.000001f || std::fabs(a.y - b.y) > 0.000001f || std::fabs(a.width - b.width) > 0.000001f ||
           std::fabs(a.height - b.height) > 0.000001f;
}

// The sRGB decoding curve up to 1, for example 0.5 gives about 0.214. Values above 1 continue on a
// plain 2.2 power, so 2 gives about 4.59, and negative values stay on the linear segment.
float GammaToLinear(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    if (c == 1.0f)
        return 1.0f;
    return std::pow(c, 2.2f);
}

// Rounds to the nearest of the 256 byte levels, for example 0.5 gives 128 / 255, about 0.502. The
// negated comparison also sends NaN to 0, which a plain c <= 0 test would let through to the
// integer conversion.
float QuantiseTint(float c)
{
    if (!(c > 0.0f))
        c = 0.0f;
    c = std::min(c, 1.0f);
    return float(int32_t(c * 255.0f + 0.5f) & 255) / 255.0f;
}

struct SortKey
{
    int32_t elementIndex;
    int32_t depth;
    int32_t materialId;
    uint32_t textureId;
};

// Four entries of a cell, component by component, so that one compare of four lanes
// answers four overlap tests, and the entries' batch state beside them, so that the
// break test rarely reads the element itself. Lanes past a cell's count hold +inf
// minima, which overlap nothing (no coordinate is greater than +inf, and NaN compares
// false).
struct alignas(16) GridEntryBlock
{
    // Each array of four fills 16 bytes, so the alignment of the struct aligns all of them for the
    // aligned SSE loads. The z and w components of an overlap minimum are the negated maximum
    // corner (SubCellRanges reads them that way), which lets one less-than per component test both
    // sides of a rectangle.
    float minX[4];
    float minY[4];
    float minZ[4];
    float minW[4];
    int32_t elementIndex[4];
    int32_t depth[4];
    int32_t material[4];
    uint32_t texture[4];
    // 1 has a clip rectangle, 2 Alpha8.
    int32_t flags[4];
};

// Packs the two flags into one integer so that a single lane compare checks both. A clipped Alpha8
// element gives 3, a clipped one of another format gives 1.
int32_t BatchFlags(const CanvasRenderElement& e)
{
    return int32_t(e.m_HasClipRect != 0) | (int32_t(e.m_IsAlpha8 != 0) << 1);
}

// The entries of one cell in the order they were added.
class GridCell
{
public:
    explicit GridCell(MemoryLabel label)
        : m_Blocks(label)
    {
    }
    bool empty() const { return m_Count == 0; }
    void clear()
    {
        m_Blocks.clear();
        m_Count = 0;
    }
    void push_back(const CanvasRenderElement& e, int32_t depth)
    {
        // The low two bits of the count select the lane, and lane 0 means that the last block is
        // full or that there is none yet. The fifth entry, added at count 4, therefore opens the
        // second block.
        const uint32_t lane = m_Count & 3;
        if (lane == 0)
        {
            // Every field of the new block is written here.
            m_Blocks.resize_uninitialized(m_Blocks.size() + 1);
            GridEntryBlock& block = m_Blocks.back();
            for (int k = 0; k < 4; ++k)
            {
                block.minX[k] = block.minY[k] = block.minZ[k] = block.minW[k] = kInf;
                block.elementIndex[k] = 0;
                block.depth[k] = -1;
                block.material[k] = 0;
                block.texture[k] = 0;
                block.flags[k] = 0;
            }
        }
        GridEntryBlock& block = m_Blocks.back();
        block.minX[lane] = e.m_OverlapMin.x;
        block.minY[lane] = e.m_OverlapMin.y;
        block.minZ[lane] = e.m_OverlapMin.z;
        block.minW[lane] = e.m_OverlapMin.w;
        block.elementIndex[lane] = e.m_ElementIndex;
        block.depth[lane] = depth;
        block.material[lane] = e.m_MaterialID;
        block.texture[lane] = e.m_TextureID;
        block.flags[lane] = BatchFlags(e);
        ++m_Count;
    }
    // The depth of e (flat, not a nested canvas) in this cell: 0 when no entry
    // overlaps it, else the highest depth of the entries it overlaps, plus one when
    // any entry at that depth cannot batch with it (BatchBreakReason). Overlap: every
    // component of an entry's minimum below e's maximum.
    int32_t DepthOf(const CanvasRenderElement& e, const CanvasRenderElement* elements) const
    {
        const __m128 maxX = _mm_set1_ps(e.m_OverlapMax.x);
        const __m128 maxY = _mm_set1_ps(e.m_OverlapMax.y);
        const __m128 maxZ = _mm_set1_ps(e.m_OverlapMax.z);
        const __m128 maxW = _mm_set1_ps(e.m_OverlapMax.w);
        const __m128i material = _mm_set1_epi32(e.m_MaterialID);
        const __m128i texture = _mm_set1_epi32(int32_t(e.m_TextureID));
        const __m128i flags = _mm_set1_epi32(BatchFlags(e));
        const bool clipped = e.m_HasClipRect != 0;
        // Stored depths start at 0, so -1 marks that nothing has overlapped yet and lets the first
        // overlapping entry win whatever its depth.
        int32_t top = -1;
        bool breaks = false;
        for (const GridEntryBlock& block : m_Blocks)
        {
            const __m128 inX = _mm_cmplt_ps(_mm_load_ps(block.minX), maxX);
            const __m128 inY = _mm_cmplt_ps(_mm_load_ps(block.minY), maxY);
            const __m128 inZ = _mm_cmplt_ps(_mm_load_ps(block.minZ), maxZ);
            const __m128 inW = _mm_cmplt_ps(_mm_load_ps(block.minW), maxW);
            // Bit k is set when entry k overlaps e on all four components. The compares are
            // strict, so rectangles that merely share an edge do not overlap.
            uint32_t lanes = uint32_t(_mm_movemask_ps(_mm_and_ps(_mm_and_ps(inX, inY), _mm_and_ps(inZ, inW))));
            if (lanes == 0)
                continue;
            const __m128i sameMaterial = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(block.material)), material);
            const __m128i sameTexture = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(block.texture)), texture);
            const __m128i sameFlags = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(block.flags)), flags);
            const uint32_t same =
                uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(_mm_and_si128(sameMaterial, sameTexture), sameFlags))));
            while (lanes != 0)
            {
                // Visits the set bits from the lowest up, clearing each one: a mask of binary 1010
                // handles lane 1, then lane 3.
                const int lane = __builtin_ctz(lanes);
                lanes &= lanes - 1;
                const int32_t depth = block.depth[lane];
                // A lower entry cannot change the result, and neither can another at the top depth
                // once one there breaks. For example, overlapping entries at depth 2 that breaks,
                // then 1, then 3 that batches, end with top 3 and no break, so e gets depth 3 and
                // can share that batch.
                if (depth < top || (depth == top && breaks))
                    continue;
                // A higher entry starts the depth anew; at the same depth the first
                // entry that breaks decides. With the same material, texture and
                // flags only the clip rectangles can still differ.
                top = depth;
                breaks = (same & (1u << lane)) == 0 ||
                         (clipped && ClipRectsDiffer(e.m_ClipRect, elements[size_t(block.elementIndex[lane])].m_ClipRect));
            }
        }
        return top < 0 ? 0 : top + (breaks ? 1 : 0);
    }

private:
    dynamic_array<GridEntryBlock> m_Blocks;
    uint32_t m_Count = 0;
};

// The cells [x0, x1) x [y0, y1) an element is entered into and tested against.
struct CellBox
{
    int64_t x0, y0, x1, y1;
};

// Keys of the hashed cells: x in the high word, y in the low one.
struct CellKeyHashTraits
{
    // The multiplier keeps mirrored cells apart: a plain xor of the halves would give cells (1, 2)
    // and (2, 1) the same value, 3.
    static uint32_t Hash(uint64_t key) { return HashInteger32(uint32_t(key >> 32) * 0x9E3779B1u ^ uint32_t(key)); }
    static bool Equal(uint64_t stored, uint64_t probe) { return stored == probe; }
};

// The cells of the sort: dense over the elements' cell range when that range is
// small, hashed otherwise. Cells are only appended to, and emptied at barriers; an
// emptied cell keeps its room for the cells after the barrier.
class SortGrid
{
public:
    typedef GridCell CellEntries;

    explicit SortGrid(MemoryLabel label)
        : m_Dense(label), m_Touched(label), m_HashedIndex(label), m_HashedCells(label), m_Label(label)
    {
    }

    // Starts a sort: the dense range, over the boxes of cells the elements cover (empty
    // for the ones not entered), is taken when it is small enough.
    void Reset(const CellBox* boxes, size_t count)
    {
        m_UseDense = false;
        int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
        for (size_t i = 0; i < count; ++i)
        {
            // Box ends are exclusive while the range gathered here is inclusive, hence the less
            // one on the upper sides. Empty boxes, such as those of nested canvases, must not
            // stretch the range towards cell 0.
            const CellBox& box = boxes[i];
            if (box.x0 >= box.x1 || box.y0 >= box.y1)
                continue;
            x0 = std::min(x0, box.x0);
            y0 = std::min(y0, box.y0);
            x1 = std::max(x1, box.x1 - 1);
            y1 = std::max(y1, box.y1 - 1);
        }
        // With no box entered, x0 is still above x1 and the test stops before the start values are
        // subtracted. The limit of 2^20 cells allows a grid of 1024 x 1024, for example; a larger
        // range is left to the hash map.
        if (x0 <= x1 && y0 <= y1 && (x1 - x0 + 1) * (y1 - y0 + 1) <= (int64_t(1) << 20))
        {
            m_OriginX = x0;
            m_OriginY = y0;
            m_Width = x1 - x0 + 1;
            const size_t cells = size_t(m_Width * (y1 - y0 + 1));
            if (m_Dense.size() < cells)
                m_Dense.resize_initialized(cells, CellEntries(m_Label));
            m_UseDense = true;
        }
    }
    // The cell if it holds entries, else null; nothing is made.
    const CellEntries* Find(int64_t x, int64_t y) const
    {
        // The dense lookup has no range check. It relies on x and y coming from the boxes that
        // were given to Reset, which is how CanvasBatchSort calls it.
        if (m_UseDense)
        {
            const CellEntries& cell = m_Dense[size_t((y - m_OriginY) * m_Width + (x - m_OriginX))];
            return cell.empty() ? nullptr : &cell;
        }
        const uint32_t* index = m_HashedIndex.Find(HashedKey(x, y));
        return index != nullptr ? &m_HashedCells[*index] : nullptr;
    }
    // The reference holds until the next call.
    CellEntries& Cell(int64_t x, int64_t y)
    {
        if (m_UseDense)
        {
            // An empty cell is noted in m_Touched on the expectation that the caller adds an entry
            // at once; the next call then finds it filled and does not note it again. The stored
            // pointers hold because m_Dense is resized in Reset and not while cells are being
            // filled.
            CellEntries& cell = m_Dense[size_t((y - m_OriginY) * m_Width + (x - m_OriginX))];
            if (cell.empty())
                m_Touched.push_back(&cell);
            return cell;
        }
        bool inserted = false;
        // The next unused position in m_HashedCells is offered as the value of a new key. After a
        // Clear those positions still hold emptied cells, which are taken up again before the
        // array grows.
        const uint32_t index = m_HashedIndex.FindOrInsert(HashedKey(x, y), m_HashedUsed, &inserted);
        if (inserted)
        {
            if (m_HashedUsed == m_HashedCells.size())
                m_HashedCells.push_back(CellEntries(m_Label));
            ++m_HashedUsed;
        }
        return m_HashedCells[index];
    }
    void Clear()
    {
        // Empties just the cells that were used, since the dense grid may have up to a million of
        // them and each barrier in the sort comes through here.
        for (CellEntries* cell : m_Touched)
            cell->clear();
        m_Touched.clear();
        for (uint32_t i = 0; i < m_HashedUsed; ++i)
            m_HashedCells[i].clear();
        m_HashedUsed = 0;
        m_HashedIndex.Clear();
    }
    // floor(v) clamped to the int32 range, NaN as 0; by truncation, without the
    // library call that floor is on the baseline instruction set.
    static int64_t FloorCell(float v)
    {
        const double d = double(v);
        // Written as a negated less-than so that NaN also enters this branch, where it becomes 0.
        // Converting NaN or an out-of-range value to an integer would be undefined.
        if (!(d < 2147483647.0))
            return std::isnan(d) ? 0 : 2147483647;
        if (!(d > -2147483648.0))
            return -2147483648;
        // Truncation rounds towards zero, so negative fractions need one less: -0.5 truncates to
        // 0, which is above -0.5, and gives -1. Whole numbers such as -3 stay as they are, and 2.7
        // gives 2.
        const int64_t t = int64_t(d);
        return t - int64_t(double(t) > d);
    }

private:
    // Cells whose indices agree in their low 32 bits share a key: they then share their
    // entries, which costs scans but no result (every overlap is tested exactly).
    static uint64_t HashedKey(int64_t x, int64_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }

    dynamic_array<CellEntries> m_Dense;
    dynamic_array<CellEntries*> m_Touched;
    // A hashed cell's index in m_HashedCells, whose first m_HashedUsed cells are in use.
    OpenHashMap<uint64_t, uint32_t, CellKeyHashTraits> m_HashedIndex;
    dynamic_array<CellEntries> m_HashedCells;
    uint32_t m_HashedUsed = 0;
    MemoryLabel m_Label;
    bool m_UseDense = false;
    int64_t m_OriginX = 0;
    int64_t m_OriginY = 0;
    int64_t m_Width = 0;
};

// The grid's cells are the sort's cells of size s, each cut into k x k sub-cells, so
// that small elements in large cells are tested against their neighbours only. The
// sub-cell index of v is monotone in v and always lies in v's cell, so two
// overlapping elements that share a cell also share the sub-cell of the corner where
// their overlap begins: the depths are those of the cells alone, whatever k is, and
// the cap on a rectangle's covered cells stays a cap on the cells.
struct SubCellRanges
{
    float cellSize = 1.0f;
    int64_t split = 1;

    // The sub-cell of v, which lies in cell.
    int64_t SubCell(float v, int64_t cell) const
    {
        // The position inside the cell, measured in sub-cells. With a cell size of 120 and a split
        // of 8, a v of 200 in cell 1 gives 80 * 8 / 120 = 5.33, so sub-cell 1 * 8 + 5 = 13. The
        // clamping below keeps the result in the given cell even when rounding puts v slightly
        // outside it.
        const double t = (double(v) - double(cell) * double(cellSize)) * double(split) / double(cellSize);
        int64_t sub = 0;
        if (t >= double(split))
            sub = split - 1;
        else if (t > 0.0)
            sub = int64_t(t);
        return cell * split + sub;
    }
    // The sub-cells that e is entered into and tested against.
    CellBox operator()(const CanvasRenderElement& e) const
    {
        const int64_t cx0 = SortGrid::FloorCell(e.m_OverlapMin.x / cellSize);
        const int64_t cy0 = SortGrid::FloorCell(e.m_OverlapMin.y / cellSize);
        // The minimum's z holds the negated maximum x, so the negated floor is a ceiling and gives
        // the exclusive end. A maximum of 250 with cells of 120 gives -floor(-2.08) = 3, and a
        // minimum of 130 starts at 1, so cells 1 and 2 are covered.
        const int64_t cx1 = -SortGrid::FloorCell(e.m_OverlapMin.z / cellSize);
        const int64_t cy1 = -SortGrid::FloorCell(e.m_OverlapMin.w / cellSize);
        if (split == 1)
            return CellBox{cx0, cy0, std::min(cx1, cx0 + kMaxCellsPerAxis), std::min(cy1, cy0 + kMaxCellsPerAxis)};
        // The cell of the maximum: floor(max / s), which is the ceiling above less one
        // unless the maximum lies on a cell edge (negation is exact).
        const float maxX = -e.m_OverlapMin.z;
        const float maxY = -e.m_OverlapMin.w;
        const int64_t lastX = SortGrid::FloorCell(maxX / cellSize);
        const int64_t lastY = SortGrid::FloorCell(maxY / cellSize);
        // The end is the sub-cell after the maximum's, but not past the end of the covered cells.
        // With a split of 8, x from 130 to 250 covers sub-cells 8 to 16. A maximum exactly on the
        // edge at 240 would reach sub-cell 16, and the second bound cuts it back to end at 16,
        // which leaves the cell beyond the edge out.
        return CellBox{SubCell(e.m_OverlapMin.x, cx0), SubCell(e.m_OverlapMin.y, cy0),
            std::min(SubCell(maxX, lastX) + 1, std::min(cx1, cx0 + kMaxCellsPerAxis) * split),
            std::min(SubCell(maxY, lastY) + 1, std::min(cy1, cy0 + kMaxCellsPerAxis) * split)};
    }
};

// Sub-cells per cell side: about as many as the flat elements' mean size fits into a
// cell, at most 8 (a large element enters up to k x k sub-cells per cell).
int64_t ChooseSubCellSplit(const CanvasRenderElement* elements, size_t count, float cellSize)
{
    double sum = 0.0;
    size_t flat = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const CanvasRenderElement& e = elements[i];
        // Barrier elements are not entered into the grid, so their size must not influence the
        // split.
        if (!e.m_FlatInCanvas || e.m_IsNestedCanvas)
            continue;
        const float extent = std::max(e.m_OverlapMax.x - e.m_OverlapMin.x, e.m_OverlapMax.y - e.m_OverlapMin.y);
        // NaN and negative sizes count as nothing, infinite ones as a whole cell.
        sum += extent > 0.0f ? double(std::min(extent, cellSize)) : 0.0;
        ++flat;
    }
    if (flat == 0)
        return 1;
    const double mean = sum / double(flat);
    // Settles a mean of zero before the division below. With cells of 120, a mean extent of 15 or
    // less gives 8, a mean of 50 gives 2 and a mean of 120 gives 1.
    if (mean * 8.0 <= double(cellSize))
        return 8;
    return std::max<int64_t>(1, int64_t(double(cellSize) / mean));
}

} // namespace

// Returns the first reason why current cannot join other, or 0 when it can. Flatness and nesting
// are asked of current alone, so the order of the arguments matters. GridCell::DepthOf repeats the
// tests from the material on with lane compares, and EndsCall makes similar ones when cutting draw
// calls; a new batching condition has to reach all three, or the sort and the generated calls
// disagree.
uint32_t BatchBreakReason(const CanvasRenderElement& current, const CanvasRenderElement& other)
{
    if (&current == &other)
        return 0;
    if (!current.m_FlatInCanvas)
        return 1;
    if (current.m_IsNestedCanvas)
        return 2;
    if (current.m_MaterialID != other.m_MaterialID)
        return 4;
    if (current.m_HasClipRect != other.m_HasClipRect)
        return 8;
    if (current.m_TextureID != other.m_TextureID)
        return 16;
    if (current.m_IsAlpha8 != other.m_IsAlpha8)
        return 32;
    if (current.m_HasClipRect && ClipRectsDiffer(current.m_ClipRect, other.m_ClipRect))
        return 64;
    return 0;
}

// Orders elements so that those which can batch become neighbours without changing what covers
// what. If A and C use one material, B another, and B overlaps just A, the depths are 0, 1 and 0
// in the order A, B, C, and the output is A, C, B. Each element's m_ElementIndex must equal its
// position in the input, because the grid and the final copy look elements up by it. The output
// needs room for count elements and must not overlap the input.
void CanvasBatchSort(const CanvasRenderElement* elements, size_t count, CanvasRenderElement* output, int32_t cellSize)
{
    if (count == 0)
        return;
    // The keys, the cell boxes and the grid are the calling thread's temporaries, all
    // given back before the call returns.
    dynamic_array<SortKey> keys(kMemTempAlloc);
    // Every key is written below.
    keys.resize_uninitialized(count);
    // A cell size below 1 is raised to 1, since every coordinate is divided by it.
    const float s = float(std::max(cellSize, 1));
    SubCellRanges ranges;
    ranges.cellSize = s;
    ranges.split = ChooseSubCellSplit(elements, count, s);
    dynamic_array<CellBox> boxes(kMemTempAlloc);
    boxes.resize_uninitialized(count);
    // Elements that are not flat, and nested canvases, get an empty box: they act as barriers and
    // are neither entered into the grid nor tested against it.
    for (size_t k = 0; k < count; ++k)
        boxes[k] = (!elements[k].m_FlatInCanvas || elements[k].m_IsNestedCanvas) ? CellBox{0, 0, 0, 0} : ranges(elements[k]);
    SortGrid grid(kMemTempAlloc);
    grid.Reset(boxes.data(), count);
    int32_t maxDepth = 0;
    int32_t baseDepth = 0;
    size_t i = 0;
    while (i < count)
    {
        const CanvasRenderElement& e = elements[i];
        if (!e.m_FlatInCanvas || e.m_IsNestedCanvas)
        {
            // Each barrier element takes a depth of its own above everything before it, and flat
            // elements after the run start one higher still. With a maximum depth of 2 and two
            // barriers, these get 3 and 4 and the next flat element starts from 5. Nothing can
            // then be sorted across a barrier.
            int32_t depth = maxDepth;
            while (i < count && (!elements[i].m_FlatInCanvas || elements[i].m_IsNestedCanvas))
            {
                keys[i] = SortKey{elements[i].m_ElementIndex, ++depth, elements[i].m_MaterialID, elements[i].m_TextureID};
                ++i;
            }
            if (i < count)
            {
                // Later flat elements already lie above all earlier ones through baseDepth, so the
                // old entries are dropped. Grid depths are relative to baseDepth and would be
                // wrong if they were kept.
                grid.Clear();
                baseDepth = depth + 1;
                maxDepth = depth + 1;
            }
            else
                maxDepth = depth;
            // The inner loop has already moved i past the run, so it must not be advanced again.
            continue;
        }
        const CellBox box = boxes[i];
        int32_t localDepth = 0;
        for (int64_t x = box.x0; x < box.x1; ++x)
        {
            for (int64_t y = box.y0; y < box.y1; ++y)
            {
                // An overlapping pair may meet in any of the covered cells, so the highest answer
                // counts. Find does not create cells, which keeps mere tests from filling the hash
                // map.
                if (const SortGrid::CellEntries* cell = grid.Find(x, y))
                    localDepth = std::max(localDepth, cell->DepthOf(e, elements));
            }
        }
        // Entering needs a second pass because the final depth is known only after all cells were
        // tested, and every cell has to store that same depth for later elements.
        for (int64_t x = box.x0; x < box.x1; ++x)
            for (int64_t y = box.y0; y < box.y1; ++y)
                grid.Cell(x, y).push_back(e, localDepth);
        keys[i] = SortKey{e.m_ElementIndex, baseDepth + localDepth, e.m_MaterialID, e.m_TextureID};
        maxDepth = std::max(maxDepth, baseDepth + localDepth);
        ++i;
    }
    // Within a depth, elements of equal material and texture come together. The element index last
    // keeps their incoming order and leaves no ties, so the result is the same on every run
    // although std::sort is not stable.
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        if (a.depth != b.depth)
            return a.depth < b.depth;
        if (a.materialId != b.materialId)
            return a.materialId < b.materialId;
        if (a.textureId != b.textureId)
            return a.textureId < b.textureId;
        return a.elementIndex < b.elementIndex;
    });
    for (size_t k = 0; k < count; ++k)
        output[k] = elements[size_t(keys[k].elementIndex)];
}

// Generation ------------------------------------------------------------------------------

namespace
{
ShaderPropertySheet& TakeSheet(CanvasDrawCall& call)
{
    // Another holder may still be drawing with the sheet, so a shared one is given up and replaced
    // instead of being overwritten. A sheet held by this call alone is cleared and filled again,
    // which spares an allocation per call on each rebuild.
    if (call.properties != nullptr && call.properties->GetReferenceCount() > 1)
    {
        call.properties->Release();
        call.properties = nullptr;
    }
    if (call.properties == nullptr)
        call.properties = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    call.properties->Clear(false);
    // FillSheet sets exactly six properties: two textures, three vectors and one float.
    call.properties->ReserveProperties(6);
    return *call.properties;
}

// The values come from the first element of a draw call and stand for all elements that join it.
void FillSheet(ShaderPropertySheet& sheet, const CanvasRenderElement& q)
{
    sheet.SetTextureID(MainTexName().index, int32_t(q.m_TextureID), 2, 0);
    sheet.SetVector(MainTexelSizeName().index, q.m_TexelSize);
    sheet.SetTextureID(AlphaTexName().index, int32_t(q.m_AlphaTextureID), 2, 0);
    // Red, green and blue get 1 added for an Alpha8 texture, which carries no colour of its own;
    // the alpha term stays 0 in both cases.
    const float sampleAdd[4] = {q.m_IsAlpha8 ? 1.0f : 0.0f, q.m_IsAlpha8 ? 1.0f : 0.0f, q.m_IsAlpha8 ? 1.0f : 0.0f, 0.0f};
    sheet.SetVector(TextureSampleAddName().index, sampleAdd);
    sheet.SetFloat(UseClipRectName().index, q.m_HasClipRect ? 1.0f : 0.0f);
    if (q.m_HasClipRect)
    {
        // The shader value is minimum and maximum corner, not position and size: a rectangle at
        // (10, 20) of size 100 x 50 becomes (10, 20, 110, 70).
        const float clip[4] = {q.m_ClipRect.x, q.m_ClipRect.y, q.m_ClipRect.x + q.m_ClipRect.width, q.m_ClipRect.y + q.m_ClipRect.height};
        sheet.SetVector(ClipRectName().index, clip);
    }
    else
    {
        // Without clipping the rectangle spans everything, so the property is present in each
        // sheet and a reused one carries no stale rectangle.
        const float clip[4] = {-kInf, -kInf, kInf, kInf};
        sheet.SetVector(ClipRectName().index, clip);
    }
}

// Tells whether r must start a new draw call after q. Flatness is not asked: the sort has already
// fixed the order, and neighbours of equal state can share a call whatever their depths.
bool EndsCall(const CanvasRenderElement& q, const CanvasRenderElement& r)
{
    return r.m_IsNestedCanvas || r.m_MaterialID != q.m_MaterialID || r.m_HasClipRect != q.m_HasClipRect || r.m_TextureID != q.m_TextureID ||
           r.m_IsAlpha8 != q.m_IsAlpha8 || (q.m_HasClipRect && ClipRectsDiffer(q.m_ClipRect, r.m_ClipRect));
}
} // namespace

// Walks the sorted elements once. A run of one material becomes a batch, which is cut into calls
// where EndsCall says so or the vertex limit is reached, and a nested canvas becomes a batch
// without calls that keeps its place in the order. records[k] describes sorted[k] and needs count
// entries. New batches are appended, so the caller empties m_Batches and m_DrawCallsInUse first.
void CanvasBatchGenerate(CanvasBatchData& data, const CanvasRenderElement* sorted, CanvasDrawRecord* records, size_t count, const ColorRGBA& tintIn,
    bool linear)
{
    MinMaxAABB bounds;
    // Rounding to byte levels comes before the linear conversion, because the levels are those of
    // gamma space. Alpha is not converted.
    ColorRGBA tint(QuantiseTint(tintIn.r), QuantiseTint(tintIn.g), QuantiseTint(tintIn.b), QuantiseTint(tintIn.a));
    if (linear)
        tint = ColorRGBA(GammaToLinear(tint.r), GammaToLinear(tint.g), GammaToLinear(tint.b), tint.a);
    uint32_t vertexCursor = 0;
    uint32_t indexCursor = 0;
    size_t p = 0;
    while (p < count)
    {
        data.m_Batches.emplace_back();
        CanvasBatch& batch = data.m_Batches.back();
        if (sorted[p].m_IsNestedCanvas)
        {
            batch.isNestedCanvas = 1;
            records[p] = CanvasDrawRecord();
            ++p;
            continue;
        }
        const int32_t material = sorted[p].m_MaterialID;
        batch.materialInstanceID = material;
        batch.firstDrawCall = data.m_DrawCallsInUse;
        int32_t calls = 0;
        size_t q = p;
        while (q < count && !sorted[q].m_IsNestedCanvas && sorted[q].m_MaterialID == material)
        {
            // m_DrawCalls is a pool: entries past m_DrawCallsInUse stay from earlier builds with
            // their property sheets and are taken up again before the array grows.
            if (size_t(data.m_DrawCallsInUse) == data.m_DrawCalls.size())
                data.m_DrawCalls.emplace_back();
            CanvasDrawCall& call = data.m_DrawCalls[size_t(data.m_DrawCallsInUse++)];
            ++calls;
            FillSheet(TakeSheet(call), sorted[q]);
            call.renderField0 = 0;
            call.renderField1 = 0;
            call.firstVertex = int32_t(vertexCursor);
            // Two bytes per index, since the output stream is 16-bit whatever the source mesh
            // uses.
            call.indexByteOffset = indexCursor * 2;
            int32_t callVertices = 0;
            size_t r = q;
            for (; r < count; ++r)
            {
                const CanvasRenderElement& element = sorted[r];
                if (r != q && EndsCall(sorted[q], element))
                    break;
                CanvasDrawRecord& record = records[r];
                if (!element.m_Visible || int32_t(element.m_SubMesh.vertexCount) > kMaxCallVertices)
                {
                    // Invisible, or too large for any call: joins without geometry.
                    record = CanvasDrawRecord();
                    continue;
                }
                const int32_t vertices = int32_t(element.m_SubMesh.vertexCount);
                // A full call ends here and the outer loop opens another in the same batch: 40000
                // vertices followed by 30000 make 70000, so the second element starts a new call.
                // An element with geometry fits into an empty call, because larger ones were left
                // out above, so each call takes at least one element.
                if (callVertices + vertices > kMaxCallVertices)
                    break;
                record.meshData = element.m_MeshData;
                record.firstVertex = int32_t(element.m_SubMesh.firstVertex);
                record.vertexCount = vertices;
                record.firstIndexByte = int32_t(element.m_SubMesh.firstByte);
                record.indexCount = int32_t(element.m_SubMesh.indexCount);
                record.localToCanvas = element.m_LocalToCanvas;
                ColorRGBA color = element.m_Color;
                if (linear)
                    color = ColorRGBA(GammaToLinear(color.r), GammaToLinear(color.g), GammaToLinear(color.b), color.a);
                // Group tint, renderer colour and inherited alpha are folded into one multiplier
                // here. The colour parts are already in the target space, so WriteRecord has to
                // convert just the mesh's vertex colours.
                record.color = ColorRGBA(tint.r * color.r, tint.g * color.g, tint.b * color.b, tint.a * color.a * element.m_Alpha);
                record.baseVertex = call.firstVertex;
                record.valid = 1;
                // The cursors move for valid records alone. GeometryJob skips the invalid ones
                // likewise, which is what makes firstVertex and indexByteOffset match the place
                // where the data is written.
                vertexCursor += uint32_t(vertices);
                indexCursor += element.m_SubMesh.indexCount;
                callVertices += vertices;
                bounds.Encapsulate(element.m_CanvasBounds);
            }
            // The counts are the distance the cursors moved during the call: a call that began at
            // vertex 100 and leaves the cursor at 148 has 48 vertices. A call whose elements are
            // all without geometry gets 0.
            call.vertexCount = int32_t(vertexCursor) - call.firstVertex;
            call.indexCount = indexCursor - call.indexByteOffset / 2;
            q = r;
        }
        // The batch may have been appended to while calls were taken: reread it.
        data.m_Batches.back().drawCallCount = calls;
        p = q;
    }
    data.m_Bounds = bounds;
}

// Geometry buffers and batch data -------------------------------------------------------

void CanvasGeometryBuffers::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means that this was the last holder.
    // The acquire and release ordering makes the other holders' earlier work visible before the
    // buffers are deleted.
    if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (GfxDevice* device = GetGfxDevice())
    {
        if (vertexBuffer != nullptr)
            device->DeleteBuffer(vertexBuffer);
        if (indexBuffer != nullptr)
            device->DeleteBuffer(indexBuffer);
    }
    QuarnDelete(this, kMemDefault);
}

CanvasBatchData::CanvasBatchData()
    : m_Batches(kMemDynamicArray)
    , m_DrawCalls(kMemDynamicArray)
{
}

CanvasBatchData::~CanvasBatchData()
{
    Clear();
}

void CanvasBatchData::Clear()
{
    // The generate job writes into m_Batches and m_DrawCalls, so it has to finish before either is
    // touched.
    if (!m_BatchJobFence.IsEmpty())
        WaitForJobs(m_BatchJobFence);
    // Goes over the whole pool and not just the calls in use, because spare entries also hold a
    // reference to their sheet.
    for (CanvasDrawCall& call : m_DrawCalls)
    {
        if (call.properties != nullptr)
            call.properties->Release();
        call.properties = nullptr;
    }
    GfxDevice* device = GetGfxDevice();
    // The geometry job writes into the buffers' memory, so its fence comes before the reference to
    // them is dropped.
    if (device != nullptr && m_GeometryJobFence != 0)
        device->WaitOnGeometryJobFence(m_GeometryJobFence);
    if (m_GeometryBuffers != nullptr)
        m_GeometryBuffers->Release();
    m_GeometryBuffers = nullptr;
    m_Batches.Deallocate();
    m_DrawCalls.Deallocate();
    m_DrawCallsInUse = 0;
    m_GeometryJobFence = 0;
    m_Bounds = MinMaxAABB();
}

// Position, colour and the first texture coordinates are present in each layout. Flags 1, 2 and 4
// add texture coordinates 1 to 3, 8 adds normals and 16 adds tangents. WriteRecord tests the same
// bits, so a change here has to be made there and in GetCanvasVertexStride as well.
uint32_t GetCanvasChannelMask(int32_t flags)
{
    uint32_t mask = kShaderChannelMaskVertex | kShaderChannelMaskColor | kShaderChannelMaskTexCoord0;
    if (flags & 8)
        mask |= kShaderChannelMaskNormal;
    if (flags & 1)
        mask |= 1u << kShaderChannelTexCoord1;
    if (flags & 2)
        mask |= 1u << kShaderChannelTexCoord2;
    if (flags & 4)
        mask |= 1u << kShaderChannelTexCoord3;
    if (flags & 16)
        mask |= kShaderChannelMaskTangent;
    return mask;
}

uint32_t GetCanvasVertexStride(int32_t flags)
{
    // 12 bytes of position, 4 of colour and 8 of texture coordinates. Flags 25 (1, 8 and 16) add
    // 8, 12 and 16 and give 60, which is what WriteRecord writes for them.
    uint32_t stride = 24;
    if (flags & 8)
        stride += 12;
    for (int32_t bit : {1, 2, 4})
        if (flags & bit)
            stride += 8;
    if (flags & 16)
        stride += 16;
    return stride;
}

void PrepareCanvasGeometryBuffers(CanvasBatchData& data, uint32_t vertexCount, uint32_t indexCount, int32_t channelFlags)
{
    const uint32_t mask = GetCanvasChannelMask(channelFlags);
    ChannelLayout layout = {};
    data.m_VertexStride = uint32_t(BuildInterleavedChannelLayout(int32_t(mask), DefaultChannelFormats, layout));
    data.m_VertexDeclaration = nullptr;
    if (VertexFormatCache* cache = GetVertexFormatCache())
        data.m_VertexDeclaration = cache->GetVertexFormat(layout)->GetVertexDeclaration(mask, nullptr, 0);
    // Sized from the totals passed in, before any element is culled, because the real counts
    // become known only in the jobs.
    const uint32_t vertexBytes = data.m_VertexStride * vertexCount;
    const uint32_t indexBytes = 2 * indexCount;
    if (CanvasGeometryBuffers* buffers = data.m_GeometryBuffers)
    {
        // The buffers are reused when nobody else holds them and both are large enough, so they do
        // not shrink between builds. When another holder still draws from them, this data lets go
        // of its reference and makes new ones, leaving the old contents intact.
        if (buffers->referenceCount.load(std::memory_order_acquire) == 1 && buffers->vertexBytes >= vertexBytes && buffers->indexBytes >= indexBytes)
            return;
        buffers->Release();
        data.m_GeometryBuffers = nullptr;
    }
    GfxDevice* device = GetGfxDevice();
    // With nothing to draw or no device, m_GeometryBuffers stays null, and BuildCanvasBatches
    // takes that as the sign to run the geometry job in place.
    if ((vertexBytes == 0 && indexBytes == 0) || device == nullptr)
        return;
    CanvasGeometryBuffers* buffers = QUARN_NEW(CanvasGeometryBuffers, kMemDefault)();
    GfxBufferDesc desc;
    desc.size = std::max(vertexBytes, 1u);
    desc.target = 1;
    desc.usage = 1;
    desc.stride = data.m_VertexStride;
    buffers->vertexBuffer = device->CreateBuffer(desc, nullptr);
    buffers->vertexBytes = desc.size;
    desc.size = std::max(indexBytes, 1u);
    desc.target = 2;
    desc.stride = 2;
    buffers->indexBuffer = device->CreateBuffer(desc, nullptr);
    buffers->indexBytes = desc.size;
    data.m_GeometryBuffers = buffers;
}

// The job chain ------------------------------------------------------------------------------

// Every record of one build is temporary job memory made by BuildCanvasBatches and
// freed by the job that reads it last: the prepare data by the combine step, the
// element buffer and the sort input by the sort job, the sorted array and the generate
// input by the generate job, the draw records, the shared record and the geometry job
// data by the geometry job. A geometry job that runs late therefore reads only its own
// build's records, whatever the canvas has rebuilt meanwhile.
struct CanvasBatchJobShared
{
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t elementCount = 0;
    // Room for 8 elements per instruction, uninitialised: only the written ones are
    // made (a canvas would otherwise clear megabytes per rebuild).
    CanvasRenderElement* elements = nullptr;
    dynamic_array<CanvasRenderElement> sorted{kMemTempJobAlloc};
    dynamic_array<CanvasDrawRecord> records{kMemTempJobAlloc};
    // The union of the ranges' bounds, which the sort job uses to choose its cell size. The bounds
    // a canvas ends up with are worked out separately in CanvasBatchGenerate.
    MinMaxAABB bounds;
};

struct CanvasPrepareRangeResult
{
    uint32_t elementCount = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    MinMaxAABB bounds;
};

struct CanvasPrepareJobData
{
    JobRange ranges[kMaxPrepareRanges];
    // results[r] belongs to ranges[r]. Each parallel job writes its own entry, so no lock is
    // needed until the combine step reads them all.
    CanvasPrepareRangeResult results[kMaxPrepareRanges];
    size_t rangeCount = 0;
    bool skipEmptyRects = false;
    CanvasBatchJobShared* shared = nullptr;
    // Borrowed from the caller: the instructions have to stay in place and unchanged until the
    // prepare ranges are done.
    const CanvasRenderInstruction* instructions = nullptr;
    // Sorted instance ids of the materials that were loaded when the build began.
    dynamic_array<int32_t> liveMaterials{kMemTempJobAlloc};
};

struct CanvasSortJobData
{
    CanvasBatchJobShared* shared = nullptr;
    float normalizedGridSize = 0.1f;
    int32_t rectCellSize = 120;
};

struct CanvasGenerateJobData
{
    CanvasBatchJobShared* shared = nullptr;
    // Points into the canvas's own data. Its batches and draw calls must not be touched, nor the
    // data moved or destroyed, until m_BatchJobFence has been waited for.
    CanvasBatchData* batches = nullptr;
    ColorRGBA tint;
    bool linear = false;
};

struct CanvasGeometryJobData
{
    GeometryJobData target;
    // A copy of this build's fence, so that the job keeps waiting for its own chain when the
    // canvas receives a new fence.
    JobWaitHandle chainFence;
    CanvasBatchJobShared* shared = nullptr;
    int32_t channelFlags = 0;
    uint32_t stride = 0;
    bool linear = false;
};

namespace
{
// True when the rectangle has a positive width and height. The compares are strict, so an empty
// rectangle fails, and so does one with a NaN component.
bool VisibleRect(const CanvasRenderInstruction& instruction)
{
    const Vector4f& lo = instruction.m_OverlapMin;
    const Vector4f& hi = instruction.m_OverlapMax;
    return hi.x > lo.x && hi.y > lo.y && hi.z > lo.z && hi.w > lo.w;
}

void PrepareRange(void* userData, unsigned rangeIndex)
{
    CanvasPrepareJobData& job = *static_cast<CanvasPrepareJobData*>(userData);
    const JobRange& range = job.ranges[rangeIndex];
    CanvasPrepareRangeResult& result = job.results[rangeIndex];
    // Each range writes from the slot of its first instruction, for example slot 8192 for
    // instruction 1024 at 8 elements each. An instruction yields at most that many elements, so
    // parallel ranges cannot write into each other's part; the gaps are closed by CombineRanges.
    CanvasRenderElement* out = job.shared->elements + size_t(range.startIndex) * kCanvasMaxSubMeshes;
    // Neighbouring elements often share one mesh: a run's references are taken in one
    // step, so that the ranges do not all fight over one count.
    SharedMeshData* runMesh = nullptr;
    int32_t runReferences = 0;
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
    {
        const CanvasRenderInstruction& instruction = job.instructions[i];
        // A nested canvas skips the visibility tests below, since its element marks the place in
        // the order where the nested canvas draws. No mesh reference is taken for it, and
        // GenerateJob accordingly releases none.
        if (instruction.m_IsNestedCanvas)
        {
            // The buffer is uninitialised memory, so the element has to be constructed in place
            // before its fields are set.
            CanvasRenderElement& element = *new (&out[result.elementCount++]) CanvasRenderElement();
            element.m_IsNestedCanvas = 1;
            element.m_MeshData = instruction.m_MeshData;
            element.m_LocalToCanvas = instruction.m_LocalToCanvas;
            element.m_CanvasBounds = instruction.m_CanvasBounds;
            element.m_OverlapMin = instruction.m_OverlapMin;
            element.m_OverlapMax = instruction.m_OverlapMax;
            element.m_FlatInCanvas = instruction.m_FlatInCanvas;
            element.m_Color = instruction.m_Color;
            element.m_Alpha = instruction.m_InheritedAlpha;
            element.m_Visible = 1;
            // A placeholder counts towards the range's bounds like any visible element
            // (a range of placeholders only has no vertices, and so no bounds).
            result.bounds.Encapsulate(instruction.m_CanvasBounds);
            continue;
        }
        const bool instructionVisible = !instruction.m_Culled && instruction.m_MeshData != nullptr && (!job.skipEmptyRects || VisibleRect(instruction)) &&
                                        instruction.m_Color.a > 0.0f && instruction.m_InheritedAlpha > 0.0f;
        if (!instructionVisible)
            continue;
        for (int32_t j = 0; j < instruction.m_DrawCount && j < kCanvasMaxSubMeshes; ++j)
        {
            const SubMesh& subMesh = instruction.m_SubMeshes[j];
            if (subMesh.indexCount == 0 || subMesh.vertexCount == 0)
                continue;
            const int32_t material = instruction.m_MaterialIDs[j];
            // Submeshes whose material was not loaded when the build began are dropped. Id 0 falls
            // out here too, because it is not put into the list.
            if (!std::binary_search(job.liveMaterials.begin(), job.liveMaterials.end(), material))
                continue;
            CanvasRenderElement& element = *new (&out[result.elementCount++]) CanvasRenderElement();
            element.m_MaterialID = material;
            element.m_TextureID = uint32_t(instruction.m_TextureID);
            element.m_AlphaTextureID = uint32_t(instruction.m_AlphaTextureID);
            std::copy(instruction.m_TexelSize, instruction.m_TexelSize + 4, element.m_TexelSize);
            // A change of mesh pays for the run that just ended, and the step after the loop pays
            // for the last one. Five neighbouring elements of one mesh thus cost a single
            // AddRefs(5).
            if (instruction.m_MeshData != runMesh)
            {
                if (runMesh != nullptr)
                    runMesh->AddRefs(runReferences);
                runMesh = instruction.m_MeshData;
                runReferences = 0;
            }
            ++runReferences;
            element.m_MeshData = instruction.m_MeshData;
            element.m_SubMesh = subMesh;
            element.m_LocalToCanvas = instruction.m_LocalToCanvas;
            element.m_OverlapMin = instruction.m_OverlapMin;
            element.m_OverlapMax = instruction.m_OverlapMax;
            element.m_CanvasBounds = instruction.m_CanvasBounds;
            element.m_Color = instruction.m_Color;
            element.m_Alpha = instruction.m_InheritedAlpha;
            element.m_ClipRect = instruction.m_ClipRect;
            element.m_IsAlpha8 = instruction.m_IsAlpha8;
            element.m_HasClipRect = instruction.m_HasClipRect;
            element.m_IsNestedCanvas = 0;
            element.m_FlatInCanvas = instruction.m_FlatInCanvas;
            element.m_Visible = 1;
            result.vertexCount += subMesh.vertexCount;
            result.indexCount += subMesh.indexCount;
            result.bounds.Encapsulate(instruction.m_CanvasBounds);
        }
    }
    if (runMesh != nullptr)
        runMesh->AddRefs(runReferences);
}

// Runs once after all ranges are done and closes the gaps between their outputs, keeping
// instruction order. It also owns the prepare data and frees it at the end.
void CombineRanges(void* userData)
{
    CanvasPrepareJobData* job = static_cast<CanvasPrepareJobData*>(userData);
    CanvasBatchJobShared& shared = *job->shared;
    size_t write = 0;
    for (size_t r = 0; r < job->rangeCount; ++r)
    {
        const CanvasPrepareRangeResult& result = job->results[r];
        const size_t from = size_t(job->ranges[r].startIndex) * kCanvasMaxSubMeshes;
        // Elements move only towards the front, and ranges are taken in ascending order, so
        // nothing still unread is overwritten. If the first range made 1500 elements, the second
        // moves from slot 8192 to 1500. Source and target may overlap, hence memmove.
        if (from != write)
            memmove(static_cast<void*>(shared.elements + write), shared.elements + from, sizeof(CanvasRenderElement) * result.elementCount);
        write += result.elementCount;
        shared.vertexCount += result.vertexCount;
        shared.indexCount += result.indexCount;
        if (result.vertexCount != 0)
            shared.bounds.Encapsulate(result.bounds);
    }
    shared.elementCount = uint32_t(write);
    // The sort looks elements up by this index, so it can be given only now that their positions
    // are final.
    for (size_t k = 0; k < write; ++k)
        shared.elements[k].m_ElementIndex = int32_t(k);
    QuarnDelete(job, kMemTempJobAlloc);
}

void SortJob(void* userData)
{
    CanvasSortJobData* job = static_cast<CanvasSortJobData*>(userData);
    CanvasBatchJobShared& shared = *job->shared;
    int32_t cellSize = 120;
    const MinMaxAABB& b = shared.bounds;
    // Bounds that nothing was added to still hold +inf minima and -inf maxima. Their extent would
    // be meaningless, so the cell size then stays at 120.
    const bool emptyMin = b.min.x == kInf && b.min.y == kInf && b.min.z == kInf;
    const bool emptyMax = b.max.x == -kInf && b.max.y == -kInf && b.max.z == -kInf;
    if (!emptyMin && !emptyMax)
    {
        const float extent = std::fabs(std::max(b.max.x - b.min.x, b.max.y - b.min.y)) * job->normalizedGridSize;
        // The cell is a fraction of the larger side: bounds of 1920 x 1080 at 0.1 give 192. A NaN
        // extent fails the comparison and gives 120. The cap is the largest float below 2^31,
        // which keeps the integer conversion defined.
        cellSize = extent >= 0.0f ? int32_t(std::min(extent, 2147483520.0f)) : 120;
    }
    // rectCellSize is a lower limit, so a small canvas does not end up with tiny cells that make
    // its elements cover many of them.
    cellSize = std::max(cellSize, job->rectCellSize);
    // Every element is copied in by the sort.
    shared.sorted.resize_uninitialized(shared.elementCount);
    CanvasBatchSort(shared.elements, shared.elementCount, shared.sorted.data(), std::max(cellSize, 1));
    // The elements' mesh references moved with them into the sorted copies.
    FreeWithLabel(shared.elements, kMemTempJobAlloc);
    shared.elements = nullptr;
    QuarnDelete(job, kMemTempJobAlloc);
}

void GenerateJob(void* userData)
{
    CanvasGenerateJobData* job = static_cast<CanvasGenerateJobData*>(userData);
    CanvasBatchJobShared& shared = *job->shared;
    shared.records.resize_initialized(shared.elementCount);
    CanvasBatchGenerate(*job->batches, shared.sorted.data(), shared.records.data(), shared.elementCount, job->tint, job->linear);
    // Valid records keep the mesh references their elements took (the geometry job
    // drops them); elements left out of every call drop theirs here.
    for (size_t k = 0; k < shared.sorted.size(); ++k)
        if (!shared.records[k].valid && !shared.sorted[k].m_IsNestedCanvas && shared.sorted[k].m_MeshData != nullptr)
            shared.sorted[k].m_MeshData->Release();
    // The sorted copies are no longer needed, but the shared record lives on: its draw records are
    // read by the geometry job, which frees it.
    shared.sorted.Deallocate();
    QuarnDelete(job, kMemTempJobAlloc);
}

// A mesh without vertex colours, or with a format not handled here, reads as opaque white, so the
// record's colour passes through the multiplication unchanged.
void ReadColor(const VertexData& vertices, uint32_t vertex, uint8_t out[4])
{
    const ChannelInfo& info = vertices.GetChannel(kShaderChannelColor);
    if (info.dimension == 0)
    {
        out[0] = out[1] = out[2] = out[3] = 255;
        return;
    }
    const uint8_t* source = vertices.GetChannelPointer(kShaderChannelColor) + size_t(vertex) * vertices.GetChannelStride(kShaderChannelColor);
    if (info.format == kChannelFormatColor)
        memcpy(out, source, 4);
    else if (info.format == kChannelFormatFloat && info.dimension >= 4)
    {
        float values[4];
        memcpy(values, source, sizeof(values));
        for (int k = 0; k < 4; ++k)
            out[k] = UnitFloatToByte(values[k]);
    }
    else
        out[0] = out[1] = out[2] = out[3] = 255;
}

// Reads up to N floats and takes missing components from the fallback: a position channel of two
// components holding (3, 4) reads as (3, 4, 0). A channel that is absent or not made of floats
// gives the whole fallback. memcpy puts no demand on the alignment of the source.
template<int N>
void ReadFloats(const VertexData& vertices, int channel, uint32_t vertex, float* out, const float* fallback)
{
    const ChannelInfo& info = vertices.GetChannel(channel);
    if (info.dimension == 0 || info.format != kChannelFormatFloat)
    {
        std::copy(fallback, fallback + N, out);
        return;
    }
    const uint8_t* source = vertices.GetChannelPointer(channel) + size_t(vertex) * vertices.GetChannelStride(channel);
    const int present = std::min<int>(info.dimension, N);
    memcpy(out, source, sizeof(float) * size_t(present));
    for (int k = present; k < N; ++k)
        out[k] = fallback[k];
}

void WriteRecord(const CanvasDrawRecord& record, uint8_t* vertexOut, uint16_t* indexOut, int32_t flags, uint32_t stride, uint32_t writtenVertices, bool linear)
{
    const SharedMeshData& mesh = *record.meshData;
    const VertexData& vertices = mesh.m_VertexData;
    // The matrix is stored column by column, with the translation in elements 12 to 14.
    const float* m = record.localToCanvas.m_Data;
    const float zero2[2] = {0, 0};
    const float normalFallback[3] = {0, 0, -1};
    const float tangentFallback[4] = {1, 0, 0, -1};
    const float zero3[3] = {0, 0, 0};
    for (int32_t v = 0; v < record.vertexCount; ++v)
    {
        const uint32_t source = uint32_t(record.firstVertex + v);
        uint8_t* out = vertexOut + size_t(v) * stride;
        float p[3];
        ReadFloats<3>(vertices, kShaderChannelVertex, source, p, zero3);
        // Vertices are moved into canvas space here, on the CPU, which is what lets elements with
        // different transforms share one draw call.
        const float position[3] = {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
        memcpy(out, position, 12);
        out += 12;
        if (flags & 8)
        {
            float n[3];
            ReadFloats<3>(vertices, kShaderChannelNormal, source, n, normalFallback);
            // A normal is a direction, so the translation is left out; the same holds for the
            // tangent below.
            const float normal[3] = {m[0] * n[0] + m[4] * n[1] + m[8] * n[2], m[1] * n[0] + m[5] * n[1] + m[9] * n[2], m[2] * n[0] + m[6] * n[1] + m[10] * n[2]};
            memcpy(out, normal, 12);
            out += 12;
        }
        uint8_t color[4];
        ReadColor(vertices, source, color);
        const float multiplier[4] = {record.color.r, record.color.g, record.color.b, record.color.a};
        for (int k = 0; k < 4; ++k)
        {
            // The vertex colour is brought into linear space before it meets the record's colour,
            // which was converted by CanvasBatchGenerate. Alpha, component 3, stays as it is.
            float c = float(color[k]) / 255.0f;
            if (linear && k < 3)
                c = GammaToLinear(c);
            out[k] = UnitFloatToByte(c * multiplier[k]);
        }
        out += 4;
        float uv[2];
        ReadFloats<2>(vertices, kShaderChannelTexCoord0, source, uv, zero2);
        memcpy(out, uv, 8);
        out += 8;
        // Pairs of flag bit and channel. The fields are written back to back in this order, so the
        // order of the whole loop body has to agree with the vertex layout built in
        // PrepareCanvasGeometryBuffers.
        const int extraUV[3][2] = {{1, kShaderChannelTexCoord1}, {2, kShaderChannelTexCoord2}, {4, kShaderChannelTexCoord3}};
        for (const auto& extra : extraUV)
            if (flags & extra[0])
            {
                ReadFloats<2>(vertices, extra[1], source, uv, zero2);
                memcpy(out, uv, 8);
                out += 8;
            }
        if (flags & 16)
        {
            float t[4];
            ReadFloats<4>(vertices, kShaderChannelTangent, source, t, tangentFallback);
            const float tangent[4] = {m[0] * t[0] + m[4] * t[1] + m[8] * t[2], m[1] * t[0] + m[5] * t[1] + m[9] * t[2], m[2] * t[0] + m[6] * t[1] + m[10] * t[2], t[3]};
            memcpy(out, tangent, 16);
        }
    }
    const uint32_t indexSize = mesh.GetIndexSize();
    const uint8_t* indices = mesh.m_IndexBuffer.data() + record.firstIndexByte;
    // Turns a mesh index into one relative to the draw call. With 148 vertices already written, a
    // call starting at 100 and a submesh starting at vertex 20, the offset is 28, so mesh index 20
    // becomes 48, the place of this record's first vertex in the call. The call's vertex limit
    // keeps the result within 16 bits.
    const int32_t offset = int32_t(writtenVertices) - record.baseVertex - record.firstVertex;
    for (int32_t i = 0; i < record.indexCount; ++i)
    {
        uint32_t index;
        if (indexSize == 2)
        {
            uint16_t narrow;
            memcpy(&narrow, indices + size_t(i) * 2, 2);
            index = narrow;
        }
        else
            memcpy(&index, indices + size_t(i) * 4, 4);
        indexOut[i] = uint16_t(int32_t(index) + offset);
    }
}

// The last step of a build and the one that ends its lifetime: it waits for the chain, writes the
// valid records one after another, drops their mesh references and frees the shared record and
// itself. BuildCanvasBatches also calls it directly, with no target memory, just for the waiting
// and the clean-up.
void GeometryJob(void* userData)
{
    CanvasGeometryJobData* job = static_cast<CanvasGeometryJobData*>(userData);
    WaitForJobs(job->chainFence);
    CanvasBatchJobShared* shared = job->shared;
    uint8_t* vertexOut = static_cast<uint8_t*>(job->target.vertexData);
    uint16_t* indexOut = static_cast<uint16_t*>(job->target.indexData);
    if (vertexOut != nullptr && indexOut != nullptr && shared->elementCount != 0)
    {
        uint32_t writtenVertices = 0;
        uint32_t writtenIndices = 0;
        for (const CanvasDrawRecord& record : shared->records)
        {
            if (!record.valid)
                continue;
            // Checked in 64 bits and before writing, so that a record which does not fit ends the
            // loop without a byte being written past the mapped memory.
            const uint64_t vertexEnd = uint64_t(writtenVertices + uint32_t(record.vertexCount)) * job->stride;
            const uint64_t indexEnd = uint64_t(writtenIndices + uint32_t(record.indexCount)) * 2;
            if (vertexEnd > job->target.vertexSize || indexEnd > job->target.indexSize)
                break;
            WriteRecord(record, vertexOut + size_t(writtenVertices) * job->stride, indexOut + writtenIndices, job->channelFlags, job->stride, writtenVertices,
                job->linear);
            writtenVertices += uint32_t(record.vertexCount);
            writtenIndices += uint32_t(record.indexCount);
        }
    }
    // References are dropped for all valid records, including those not written because the target
    // was missing or too small.
    for (const CanvasDrawRecord& record : shared->records)
        if (record.valid && record.meshData != nullptr)
            record.meshData->Release();
    QuarnDelete(shared, kMemTempJobAlloc);
    QuarnDelete(job, kMemTempJobAlloc);
}

} // namespace

// Called on the main thread. It waits for the previous build and then schedules a new one without
// waiting for it, unless there is nothing to write into. The vertex and index totals must cover
// every submesh that may be drawn, because the buffers are sized from them before culling.
// Batches, draw calls and bounds are valid once m_BatchJobFence has completed, and the buffer
// contents once the geometry fence has.
void BuildCanvasBatches(CanvasBatchData& data, size_t instructionCount, const CanvasRenderInstruction* instructions, uint32_t totalVertexCount,
    uint32_t totalIndexCount, const CanvasBatchSettings& settings, float groupAlpha)
{
    GfxDevice* device = GetGfxDevice();
    // Both waits come before any change: the earlier geometry job may still be writing into the
    // buffers, and the earlier generate job into the batches and draw calls.
    if (device != nullptr && data.m_GeometryJobFence != 0)
        device->WaitOnGeometryJobFence(data.m_GeometryJobFence);
    data.m_GeometryJobFence = 0;
    if (!data.m_BatchJobFence.IsEmpty())
        WaitForJobs(data.m_BatchJobFence);
    data.m_Batches.clear();
    // The draw calls are not cleared, just marked as free, so that their property sheets can be
    // reused by this build.
    data.m_DrawCallsInUse = 0;
    data.m_Bounds = MinMaxAABB();
    PrepareCanvasGeometryBuffers(data, totalVertexCount, totalIndexCount, settings.channelFlags);
    // An empty canvas leaves here with no batches, empty bounds and no job running.
    if (instructionCount == 0 || totalVertexCount == 0 || totalIndexCount == 0)
        return;

    // A NaN alpha fails the comparison and counts as 0. The result is rounded to a byte level, so
    // 0.5 becomes 128 / 255.
    const float alpha = groupAlpha > 0.0f ? std::min(groupAlpha, 1.0f) : 0.0f;
    const uint32_t alphaByte = uint32_t(std::floor(alpha * 255.0f + 0.5f));
    const ColorRGBA tint(1.0f, 1.0f, 1.0f, float(alphaByte & 255) / 255.0f);
    const bool linear = GetActiveColorSpace() == kLinearColorSpace;

    CanvasBatchJobShared* shared = QUARN_NEW(CanvasBatchJobShared, kMemTempJobAlloc)();
    shared->elements = static_cast<CanvasRenderElement*>(
        MallocWithLabel(sizeof(CanvasRenderElement) * instructionCount * kCanvasMaxSubMeshes, alignof(CanvasRenderElement), kMemTempJobAlloc));
    CanvasPrepareJobData* prepare = QUARN_NEW(CanvasPrepareJobData, kMemTempJobAlloc)();
    prepare->shared = shared;
    prepare->instructions = instructions;
    prepare->skipEmptyRects = settings.skipEmptyRects != 0;
    // Which materials are loaded is asked here, on the main thread: the jobs only
    // search this snapshot.
    // Neighbouring elements mostly share their material: each run of one id is looked
    // up once.
    int32_t previous = 0;
    for (size_t i = 0; i < instructionCount; ++i)
        for (int32_t j = 0; j < instructions[i].m_DrawCount && j < kCanvasMaxSubMeshes; ++j)
        {
            const int32_t id = instructions[i].m_MaterialIDs[j];
            // Id 0 stands for no material and is not looked up. The check against the previous id
            // catches repeats in a row only; an order such as 5, 7, 5 still enters 5 twice, which
            // the unique step below removes.
            if (id == 0 || id == previous)
                continue;
            previous = id;
            if (FindInstanceIDInTable(id) != nullptr)
                prepare->liveMaterials.push_back(id);
        }
    // The prepare jobs use a binary search, which needs the list in ascending order.
    std::sort(prepare->liveMaterials.begin(), prepare->liveMaterials.end());
    prepare->liveMaterials.erase(std::unique(prepare->liveMaterials.begin(), prepare->liveMaterials.end()), prepare->liveMaterials.end());
    prepare->rangeCount = SplitIntoJobRanges(prepare->ranges, instructionCount, kMinimumInstructionsPerJob);

    JobWaitHandle prepared;
    // CombineRanges is handed over as the closing step, so the prepared fence covers both the
    // ranges and the packing, and the sort sees one gapless array.
    ScheduleJobParallelFor(prepared, PrepareRange, prepare, uint32_t(prepare->rangeCount), CombineRanges);
    CanvasSortJobData* sort = QUARN_NEW(CanvasSortJobData, kMemTempJobAlloc)();
    sort->shared = shared;
    sort->normalizedGridSize = settings.normalizedGridSize;
    sort->rectCellSize = settings.rectCellSize;
    JobWaitHandle sorted;
    ScheduleJobAfter(sorted, SortJob, sort, prepared);
    CanvasGenerateJobData* generate = QUARN_NEW(CanvasGenerateJobData, kMemTempJobAlloc)();
    generate->shared = shared;
    generate->batches = &data;
    generate->tint = tint;
    generate->linear = linear;
    // The last link goes straight into the canvas's fence. Each job depends on the one before, so
    // waiting for this fence waits for the whole chain.
    ScheduleJobAfter(data.m_BatchJobFence, GenerateJob, generate, sorted);

    CanvasGeometryJobData* geometry = QUARN_NEW(CanvasGeometryJobData, kMemTempJobAlloc)();
    geometry->chainFence = data.m_BatchJobFence;
    geometry->shared = shared;
    geometry->channelFlags = settings.channelFlags;
    geometry->stride = data.m_VertexStride;
    geometry->linear = linear;
    if (device == nullptr || data.m_GeometryBuffers == nullptr)
    {
        // Nothing to write into: run the job's clean-up directly once the chain is done.
        GeometryJob(geometry);
        return;
    }
    GeometryJobRequest request;
    request.fence = device->CreateGeometryJobFence();
    request.jobData = geometry;
    request.vertexBuffer = data.m_GeometryBuffers->vertexBuffer;
    // The size this build needs, not that of the buffer, which may be larger when it is reused.
    // GeometryJob checks its writes against the sizes in its target.
    request.vertexSize = data.m_VertexStride * totalVertexCount;
    request.indexBuffer = data.m_GeometryBuffers->indexBuffer;
    request.indexSize = 2 * totalIndexCount;
    data.m_GeometryJobFence = request.fence;
    device->ScheduleGeometryJobs(GeometryJob, &request, 1);
}
