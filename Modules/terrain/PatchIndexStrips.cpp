/*
 * Keeps one index strip per edge mask in a static table. GetPatchIndexStrip is the way in: on the
 * first request for a mask it has BuildPatchTriangleList write a plain triangle list, passes that
 * to Stripify and narrows the result into the table entry, which serves later requests directly.
 * The list is put together from stitched sides, corners and the remaining grid cells, and the
 * limits of these three parts must agree so that no cell is covered twice or left open.
 */
#include "Modules/terrain/PatchIndexStrips.h"

#include "Runtime/math/TriangleStripifier.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <new>

namespace
{
// One cached mask. The built flag tells a finished entry, even one with an empty strip, from one
// not yet requested.
struct StripEntry
{
    uint32_t count = 0;
    dynamic_array<uint16_t> strip{kMemVertexData};
    bool built = false;
};

StripEntry* s_Strips = nullptr;
constexpr int32_t kStripEntries = 16;

void InitializeStripCache(void*)
{
    InitializePatchIndexStripCache();
}

void CleanupStripCache(void*)
{
    CleanupPatchIndexStripCache();
}

RegisterRuntimeInitializeAndCleanup s_RegisterStripCache(InitializeStripCache, CleanupStripCache);

struct Vertex
{
    int32_t i, j;
};

// Writes one triangle and returns the position after it, so calls chain through a running count.
// The triangles passed in this file share one winding order, which new ones must keep. The largest
// index is 16 * 17 + 16 = 288.
uint32_t Add(int32_t* list, uint32_t position, Vertex a, Vertex b, Vertex c)
{
    list[position++] = a.i * 17 + a.j;
    list[position++] = b.i * 17 + b.j;
    list[position++] = c.i * 17 + c.j;
    return position;
}

// Per corner: both sides stitched, only the first, only the second.
const Vertex kCorners[4][3][4][3] = {
    {{{{0, 14}, {1, 15}, {1, 14}}, {{1, 15}, {2, 16}, {2, 15}}, {{0, 16}, {1, 15}, {0, 14}}, {{2, 16}, {1, 15}, {0, 16}}},
        {{{1, 15}, {1, 14}, {0, 14}}, {{0, 16}, {1, 15}, {0, 14}}, {{1, 15}, {0, 16}, {1, 16}}, {}},
        {{{0, 16}, {1, 15}, {0, 15}}, {{1, 15}, {2, 16}, {2, 15}}, {{2, 16}, {1, 15}, {0, 16}}, {}}},
    {{{{15, 15}, {16, 14}, {15, 14}}, {{14, 16}, {15, 15}, {14, 15}}, {{15, 15}, {16, 16}, {16, 14}}, {{15, 15}, {14, 16}, {16, 16}}},
        {{{15, 14}, {15, 15}, {16, 14}}, {{15, 15}, {16, 16}, {16, 14}}, {{16, 16}, {15, 15}, {15, 16}}, {}},
        {{{15, 15}, {16, 16}, {16, 15}}, {{14, 16}, {15, 15}, {14, 15}}, {{15, 15}, {14, 16}, {16, 16}}, {}}},
    {{{{1, 1}, {0, 2}, {1, 2}}, {{2, 0}, {1, 1}, {2, 1}}, {{1, 1}, {0, 0}, {0, 2}}, {{1, 1}, {2, 0}, {0, 0}}},
        {{{1, 2}, {1, 1}, {0, 2}}, {{1, 1}, {0, 0}, {0, 2}}, {{0, 0}, {1, 1}, {1, 0}}, {}},
        {{{1, 1}, {0, 0}, {0, 1}}, {{2, 0}, {1, 1}, {2, 1}}, {{1, 1}, {2, 0}, {0, 0}}, {}}},
    {{{{16, 2}, {15, 1}, {15, 2}}, {{15, 1}, {14, 0}, {14, 1}}, {{16, 0}, {15, 1}, {16, 2}}, {{14, 0}, {15, 1}, {16, 0}}},
        {{{15, 1}, {15, 2}, {16, 2}}, {{16, 0}, {15, 1}, {16, 2}}, {{15, 1}, {16, 0}, {15, 0}}, {}},
        {{{16, 0}, {15, 1}, {16, 1}}, {{15, 1}, {14, 0}, {14, 1}}, {{14, 0}, {15, 1}, {16, 0}}, {}}},
};
// The bits of each corner's first and second side.
const uint32_t kCornerSides[4][2] = {{1, 4}, {2, 4}, {1, 8}, {2, 8}};
} // namespace

void InitializePatchIndexStripCache()
{
    // A start-up call that follows an early request keeps the strips already built.
    if (s_Strips != nullptr)
        return;
    void* block = NewWithLabel(sizeof(StripEntry) * kStripEntries, kMemDefault, alignof(StripEntry), "", __LINE__);
    s_Strips = static_cast<StripEntry*>(block);
    // The block is raw memory, so entries are constructed in place; cleanup mirrors this with
    // explicit destructor calls before the free.
    for (int32_t k = 0; k < kStripEntries; ++k)
        new (s_Strips + k) StripEntry();
}

void CleanupPatchIndexStripCache()
{
    if (s_Strips == nullptr)
        return;
    for (int32_t k = 0; k < kStripEntries; ++k)
        s_Strips[k].~StripEntry();
    FreeWithLabel(s_Strips, kMemDefault);
    s_Strips = nullptr;
}

uint32_t AddPatchCornerTriangles(int32_t* list, uint32_t position, int32_t corner, uint32_t mask)
{
    // For corner 0 with mask 4, side i = 0 is stitched and side j = 16 is not, so variant 1 adds 3
    // triangles, 9 indices.
    const bool firstStitched = (mask & kCornerSides[corner][0]) == 0;
    const bool secondStitched = (mask & kCornerSides[corner][1]) == 0;
    // With both sides at full resolution the cell loops of BuildPatchTriangleList already cover
    // this corner.
    if (!firstStitched && !secondStitched)
        return position;
    const int32_t variant = firstStitched && secondStitched ? 0 : (firstStitched ? 1 : 2);
    const int32_t triangles = variant == 0 ? 4 : 3;
    for (int32_t t = 0; t < triangles; ++t)
    {
        const Vertex* v = kCorners[corner][variant][t];
        position = Add(list, position, v[0], v[1], v[2]);
    }
    return position;
}

void BuildPatchTriangleList(uint32_t mask, dynamic_array<uint32_t>& out)
{
    mask &= 15u;
    // One block with room for the largest variant, written in place.
    out.clear();
    out.resize_uninitialized(kPatchTriangleListRoom, true);
    int32_t* list = reinterpret_cast<int32_t*>(out.data());
    uint32_t n = 0;
    // Each step spans one coarse segment: (0, k) to (0, k + 2) is a single edge with its apex at
    // (1, k + 1), and the odd vertex (0, k + 1) is left out. The segments 0 to 2 and 14 to 16 are
    // left to the corners.
    if ((mask & 1) == 0)
        for (int32_t k = 2; k <= 12; k += 2)
        {
            n = Add(list, n, {1, k}, {0, k}, {1, k + 1});
            n = Add(list, n, {0, k}, {0, k + 2}, {1, k + 1});
            n = Add(list, n, {0, k + 2}, {1, k + 2}, {1, k + 1});
        }
    if ((mask & 2) == 0)
        for (int32_t k = 2; k <= 12; k += 2)
        {
            n = Add(list, n, {15, k}, {15, k + 1}, {16, k});
            n = Add(list, n, {16, k}, {15, k + 1}, {16, k + 2});
            n = Add(list, n, {16, k + 2}, {15, k + 1}, {15, k + 2});
        }
    if ((mask & 4) == 0)
        for (int32_t k = 2; k <= 12; k += 2)
        {
            n = Add(list, n, {k, 16}, {k + 1, 15}, {k, 15});
            n = Add(list, n, {k + 1, 15}, {k, 16}, {k + 2, 16});
            n = Add(list, n, {k + 2, 16}, {k + 2, 15}, {k + 1, 15});
        }
    if ((mask & 8) == 0)
        for (int32_t k = 2; k <= 12; k += 2)
        {
            n = Add(list, n, {k, 0}, {k, 1}, {k + 1, 1});
            n = Add(list, n, {k + 1, 1}, {k + 2, 0}, {k, 0});
            n = Add(list, n, {k + 2, 0}, {k + 1, 1}, {k + 2, 1});
        }
    for (int32_t corner = 0; corner < 4; ++corner)
        n = AddPatchCornerTriangles(list, n, corner, mask);
    // A stitched side takes its outermost row of cells out of the regular grid. With mask 0 the
    // loops cover 14 x 14 cells, 392 triangles; 72 from the sides and 16 from the corners bring
    // the total to 480.
    const int32_t iFirst = (mask & 1) == 0 ? 1 : 0;
    const int32_t iEnd = (mask & 2) == 0 ? 15 : 16;
    const int32_t jFirst = (mask & 8) == 0 ? 1 : 0;
    const int32_t jEnd = (mask & 4) == 0 ? 15 : 16;
    for (int32_t j = jFirst; j < jEnd; ++j)
        for (int32_t i = iFirst; i < iEnd; ++i)
        {
            n = Add(list, n, {i, j}, {i, j + 1}, {i + 1, j + 1});
            n = Add(list, n, {i, j}, {i + 1, j + 1}, {i + 1, j});
        }
    out.resize_uninitialized(n);
}

const uint16_t* GetPatchIndexStrip(uint32_t mask, uint32_t& count)
{
    mask &= 15u;
    if (s_Strips == nullptr)
        InitializePatchIndexStripCache();
    StripEntry& entry = s_Strips[mask];
    if (!entry.built)
    {
        dynamic_array<uint32_t> strip(kMemTempAlloc);
        bool stripped = false;
        {
            // The inner scope frees the triangle list before the entry's own array is filled.
            dynamic_array<uint32_t> triangles(kMemVertexData);
            BuildPatchTriangleList(mask, triangles);
            stripped = Stripify(triangles.data(), uint32_t(triangles.size()), strip);
        }
        entry.strip.clear();
        // If stripping fails, the entry stays empty but still counts as built, so this mask yields
        // a count of 0 without another attempt until cleanup.
        if (stripped)
        {
            entry.strip.resize_uninitialized(strip.size());
            for (size_t k = 0; k < strip.size(); ++k)
                entry.strip[k] = uint16_t(strip[k]);
        }
        entry.count = uint32_t(entry.strip.size());
        entry.built = true;
    }
    count = entry.count;
    // The pointer belongs to the cache and is valid until cleanup.
    return entry.strip.data();
}
