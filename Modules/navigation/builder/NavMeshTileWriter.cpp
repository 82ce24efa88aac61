/*
 * Packs one tile's polygon mesh, detail mesh and optional bounding-volume tree into a single byte
 * block. CreateNavMeshTileData counts what will be stored, fills the header, sizes the block from
 * it and lays the sections out with one cursor: header, vertices, polygons, detail records, detail
 * vertices, detail triangles, tree nodes. Later passes read what earlier ones wrote, such as
 * polygon vertex counts, world heights and detail records, so their order matters. The helpers
 * translate neighbour entries and build the tree depth first.
 */
#include "Modules/navigation/builder/NavMeshTileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// One polygon's box, in units of one cell size on all three axes, with the polygon index its leaf
// will carry.
struct TileBVItem
{
    uint16_t bmin[3];
    uint16_t bmax[3];
    int32_t polygon;
};

uint16_t QuantizeHeight(float value)
{
    // Truncates toward zero and clamps in 64 bits: -3 gives 0, and 70000 gives 65535 instead of
    // wrapping to 4464.
    return uint16_t(std::clamp(int64_t(value), int64_t(0), int64_t(0xFFFF)));
}

// Depth first: the node, its first half, its second half; an inner node records how
// many nodes its subtree takes, negated.
void SubdivideTileBVItems(std::vector<TileBVItem>& items, size_t begin, size_t end, NavMeshBVNode* nodes, int32_t& written)
{
    // Taking the slot before recursing puts a parent ahead of its children, and n items fill 2n -
    // 1 nodes. The range must hold at least one item, or the recursion would never reach the leaf
    // case; the polygon count check in CreateNavMeshTileData ensures it.
    const int32_t index = written++;
    NavMeshBVNode& node = nodes[index];
    if (end - begin == 1)
    {
        std::memcpy(node.bmin, items[begin].bmin, sizeof(node.bmin));
        std::memcpy(node.bmax, items[begin].bmax, sizeof(node.bmax));
        // Leaves hold a polygon index of 0 or more and inner nodes a negative count, so the sign
        // tells them apart.
        node.i = items[begin].polygon;
        return;
    }
    uint16_t low[3] = {0xFFFF, 0xFFFF, 0xFFFF}, high[3] = {0, 0, 0};
    for (size_t k = begin; k < end; ++k)
        for (int axis = 0; axis < 3; ++axis)
        {
            low[axis] = std::min(low[axis], items[k].bmin[axis]);
            high[axis] = std::max(high[axis], items[k].bmax[axis]);
        }
    std::memcpy(node.bmin, low, sizeof(low));
    std::memcpy(node.bmax, high, sizeof(high));
    const int extentX = high[0] - low[0], extentY = high[1] - low[1], extentZ = high[2] - low[2];
    // Splits along the longest axis; on equal extents x goes before y and y before z.
    const int axis = extentX >= extentY && extentX >= extentZ ? 0 : (extentY >= extentZ ? 1 : 2);
    std::sort(items.begin() + std::ptrdiff_t(begin), items.begin() + std::ptrdiff_t(end),
        [axis](const TileBVItem& a, const TileBVItem& b) { return a.bmin[axis] < b.bmin[axis]; });
    // Halving by count keeps both parts non-empty: five items split into two and three.
    const size_t split = begin + (end - begin) / 2;
    SubdivideTileBVItems(items, begin, split, nodes, written);
    SubdivideTileBVItems(items, split, end, nodes, written);
    // For two polygons the root is node 0 and written ends at 3, so it stores -3: skipping the
    // subtree means going 3 nodes ahead.
    nodes[index].i = -(written - index);
}

int PolygonVertexCount(const uint16_t* poly, int32_t maxVertsPerPoly)
{
    // The count limit is needed because a polygon that uses all its slots has no 0xFFFF to end it.
    int count = 0;
    while (count < maxVertsPerPoly && poly[count] != 0xFFFF)
        ++count;
    return count;
}

uint16_t NeighbourCode(uint16_t entry)
{
    // Internal neighbours are stored one higher so that 0 can mean no neighbour: entry 0 becomes
    // 1, entry 7 becomes 8.
    if ((entry & 0x8000) == 0)
        return uint16_t(entry + 1);
    switch (entry & 0xF)
    {
        case 0: return 0x8004; // -x
        case 1: return 0x8002; // +z
        case 2: return 0x8000; // +x
        case 3: return 0x8006; // -z
        // 0xFFFF also has the top bit set; its low four bits are 15, so an edge without a
        // neighbour ends here as 0.
        default: return 0;
    }
}
} // namespace

void WriteHeaderOnlyNavMeshTile(dynamic_array<uint8_t>& out, int32_t tileX, int32_t tileY, int32_t agentTypeID)
{
    // Earlier content is dropped, so this can also replace whatever an unsuccessful build left in
    // the block.
    out.clear();
    out.resize_initialized(sizeof(NavMeshTileHeader), uint8_t(0));
    NavMeshTileHeader header{};
    header.magic = kNavMeshTileMagic;
    header.version = kNavMeshTileVersion;
    header.x = tileX;
    header.y = tileY;
    header.agentTypeID = agentTypeID;
    std::memcpy(out.data(), &header, sizeof(header));
}

bool CreateNavMeshTileData(const NavMeshTileBuildParams& p, dynamic_array<uint8_t>& out)
{
    // 0xFFFF marks the end of a polygon's vertex list, so the vertex count stays below it and no
    // real index can equal the mark.
    if (p.maxVertsPerPoly > int32_t(kNavMeshVertsPerPoly) || p.vertCount == 0 || p.vertCount >= 0xFFFF || p.polyCount == 0)
        return false;
    const int32_t nvp = p.maxVertsPerPoly;
    const bool hasDetail = p.detailMeshes != nullptr;

    // Detail vertices equal to their polygon's vertices are not stored again.
    int32_t detailVertCount = 0;
    int32_t detailTriCount = 0;
    if (hasDetail)
    {
        // A polygon of 4 vertices whose detail mesh counts 7 adds 3 stored vertices.
        for (int32_t i = 0; i < p.polyCount; ++i)
            detailVertCount += int32_t(p.detailMeshes[i * 4 + 1]) - PolygonVertexCount(p.polys + i * nvp * 2, nvp);
        detailTriCount = p.detailTriCount;
    }
    else
    {
        for (int32_t i = 0; i < p.polyCount; ++i)
            detailTriCount += PolygonVertexCount(p.polys + i * nvp * 2, nvp) - 2;
    }
    if (detailVertCount < 0)
        return false;

    NavMeshTileHeader header{};
    header.magic = kNavMeshTileMagic;
    header.version = kNavMeshTileVersion;
    header.x = p.tileX;
    header.y = p.tileY;
    header.agentTypeID = p.agentTypeID;
    header.polyCount = p.polyCount;
    header.vertCount = p.vertCount;
    header.detailMeshCount = p.polyCount;
    header.detailVertCount = detailVertCount;
    header.detailTriCount = detailTriCount;
    // One node more than the 2n - 1 the tree fills; the last one stays zero.
    header.bvNodeCount = p.buildBVTree ? p.polyCount * 2 : 0;
    std::memcpy(header.bmin, &p.bmin.x, sizeof(header.bmin));
    std::memcpy(header.bmax, &p.bmax.x, sizeof(header.bmax));
    header.bvQuantFactor = 1.0f / p.cellSize;

    out.clear();
    // The zero fill covers the vertex and neighbour slots a polygon does not use, as well as the
    // spare tree node.
    out.resize_initialized(ComputeNavMeshTileDataSize(header), uint8_t(0));
    // These steps have to follow the same section order and sizes as ComputeNavMeshTileDataSize,
    // since the block is exactly as long as that function says.
    uint8_t* cursor = out.data();
    std::memcpy(cursor, &header, sizeof(header));
    cursor += sizeof(header);
    float* verts = reinterpret_cast<float*>(cursor);
    cursor += size_t(p.vertCount) * 12;
    NavMeshPoly* polys = reinterpret_cast<NavMeshPoly*>(cursor);
    cursor += size_t(p.polyCount) * sizeof(NavMeshPoly);
    NavMeshPolyDetail* details = reinterpret_cast<NavMeshPolyDetail*>(cursor);
    cursor += size_t(p.polyCount) * sizeof(NavMeshPolyDetail);
    float* detailVerts = reinterpret_cast<float*>(cursor);
    cursor += size_t(detailVertCount) * 12;
    uint16_t* detailTris = reinterpret_cast<uint16_t*>(cursor);
    cursor += size_t(detailTriCount) * 8;
    NavMeshBVNode* nodes = reinterpret_cast<NavMeshBVNode*>(cursor);

    for (int32_t i = 0; i < p.vertCount; ++i)
    {
        const uint16_t* v = p.verts + i * 3;
        verts[i * 3 + 0] = p.bmin.x + float(v[0]) * p.cellSize;
        verts[i * 3 + 1] = p.bmin.y + float(v[1]) * p.cellHeight;
        verts[i * 3 + 2] = p.bmin.z + float(v[2]) * p.cellSize;
    }

    for (int32_t i = 0; i < p.polyCount; ++i)
    {
        const uint16_t* source = p.polys + i * nvp * 2;
        NavMeshPoly& poly = polys[i];
        const int count = PolygonVertexCount(source, nvp);
        for (int j = 0; j < count; ++j)
        {
            poly.verts[j] = source[j];
            poly.neis[j] = NeighbourCode(source[nvp + j]);
        }
        poly.vertCount = uint8_t(count);
        poly.flags = p.polyFlags[i];
        poly.area = p.polyAreas[i];
    }

    uint32_t vertBase = 0;
    uint32_t triBase = 0;
    for (int32_t i = 0; i < p.polyCount; ++i)
    {
        const int count = polys[i].vertCount;
        NavMeshPolyDetail& detail = details[i];
        if (hasDetail)
        {
            const uint32_t* mesh = p.detailMeshes + i * 4;
            const uint32_t extra = mesh[1] - uint32_t(count);
            detail.vertBase = vertBase;
            detail.vertCount = uint16_t(extra);
            // Kept unchanged, because the triangles are copied below as one run in their original
            // order.
            detail.triBase = mesh[2];
            detail.triCount = uint16_t(mesh[3]);
            // The source run starts with the polygon's own vertices, so the copy begins count
            // vertices further on.
            std::memcpy(detailVerts + vertBase * 3, p.detailVerts + (mesh[0] + uint32_t(count)) * 3, extra * 12);
            vertBase += extra;
        }
        else
        {
            detail.vertBase = 0;
            detail.vertCount = 0;
            detail.triBase = triBase;
            detail.triCount = uint16_t(count - 2);
            for (int j = 2; j < count; ++j)
            {
                uint16_t* tri = detailTris + (triBase + uint32_t(j - 2)) * 4;
                // A four-sided polygon gives (0, 1, 2) with flags 0x05 and (0, 2, 3) with flags
                // 0x14; a lone triangle gets 0x15.
                tri[0] = 0;
                tri[1] = uint16_t(j - 1);
                tri[2] = uint16_t(j);
                // Boundary edges: (j-1, j) always, (0, j-1) on the first, (j, 0) on the last.
                tri[3] = uint16_t(0x04 | (j == 2 ? 0x01 : 0) | (j == count - 1 ? 0x10 : 0));
            }
            triBase += uint32_t(count - 2);
        }
    }
    // Copied one by one because each byte of the source widens to a 16-bit value.
    if (hasDetail)
        for (int32_t i = 0; i < detailTriCount; ++i)
            for (int k = 0; k < 4; ++k)
                detailTris[i * 4 + k] = p.detailTris[i * 4 + k];

    if (p.buildBVTree)
    {
        std::vector<TileBVItem> items(size_t(p.polyCount));
        for (int32_t i = 0; i < p.polyCount; ++i)
        {
            const NavMeshPoly& poly = polys[i];
            TileBVItem& item = items[size_t(i)];
            item.polygon = i;
            item.bmin[0] = item.bmin[2] = 0xFFFF;
            item.bmax[0] = item.bmax[2] = 0;
            // Heights are taken from the world-space vertices and divided by the cell size, not
            // the cell height, so that bvQuantFactor suits all three axes. With a cell size of
            // 0.5, heights of 1.3 to 2.2 above bmin.y become floor 1 and ceiling 3, stored as 2
            // and 6.
            float low = INFINITY, high = -INFINITY;
            for (int j = 0; j < poly.vertCount; ++j)
            {
                const uint16_t* v = p.verts + poly.verts[j] * 3;
                item.bmin[0] = std::min(item.bmin[0], v[0]);
                item.bmin[2] = std::min(item.bmin[2], v[2]);
                item.bmax[0] = std::max(item.bmax[0], v[0]);
                item.bmax[2] = std::max(item.bmax[2], v[2]);
                low = std::min(low, verts[poly.verts[j] * 3 + 1]);
                high = std::max(high, verts[poly.verts[j] * 3 + 1]);
            }
            // Detail vertices can lie above or below the polygon's corners, so they widen the
            // height range too; x and z come from the corners alone.
            const NavMeshPolyDetail& detail = details[i];
            for (uint32_t j = 0; j < detail.vertCount; ++j)
            {
                low = std::min(low, detailVerts[(detail.vertBase + j) * 3 + 1]);
                high = std::max(high, detailVerts[(detail.vertBase + j) * 3 + 1]);
            }
            // Whole world units first, then into BV units.
            item.bmin[1] = QuantizeHeight(std::floor(low - p.bmin.y) / p.cellSize);
            item.bmax[1] = QuantizeHeight(std::ceil(high - p.bmin.y) / p.cellSize);
        }
        int32_t written = 0;
        SubdivideTileBVItems(items, 0, items.size(), nodes, written);
    }
    return true;
}
