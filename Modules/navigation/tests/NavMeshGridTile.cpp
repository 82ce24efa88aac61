// The grid tiles of the navigation tests; without the test framework so that the fuzz
// seed writers build their seeds with it too.
#include "Modules/navigation/tests/NavMeshTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // The quantized box of one polygon and its index, sorted while the tree is built.
    struct BVItem
    {
        uint16_t bmin[3];
        uint16_t bmax[3];
        int32_t i;
    };

    // Writes the tree for items [begin, end) depth first, a node before its children. A leaf
    // stores its polygon index in i; an inner node stores the negated size of its subtree, itself
    // included, so a reader can jump over it. Four polygons give 7 nodes, with -7 at the root and
    // -3 at both inner children. The range must not be empty, as it would be split without end.
    void Subdivide(std::vector<BVItem>& items, int begin, int end, std::vector<NavMeshBVNode>& nodes)
    {
        const int index = int(nodes.size());
        nodes.push_back(NavMeshBVNode{});
        NavMeshBVNode& node = nodes[size_t(index)];
        if (end - begin == 1)
        {
            memcpy(node.bmin, items[size_t(begin)].bmin, 6);
            memcpy(node.bmax, items[size_t(begin)].bmax, 6);
            node.i = items[size_t(begin)].i;
            return;
        }
        uint16_t lo[3] = {0xFFFF, 0xFFFF, 0xFFFF}, hi[3] = {0, 0, 0};
        for (int k = begin; k < end; ++k)
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::min(lo[a], items[size_t(k)].bmin[a]);
                hi[a] = std::max(hi[a], items[size_t(k)].bmax[a]);
            }
        memcpy(node.bmin, lo, 6);
        memcpy(node.bmax, hi, 6);
        const int ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
        // Splits along the longest side. A tie goes to x first, then to y.
        const int axis = ex >= ey && ex >= ez ? 0 : (ey >= ez ? 1 : 2);
        std::sort(items.begin() + begin, items.begin() + end, [axis](const BVItem& a, const BVItem& b) { return a.bmin[axis] < b.bmin[axis]; });
        const int split = begin + (end - begin) / 2;
        Subdivide(items, begin, split, nodes);
        Subdivide(items, split, end, nodes);
        // Goes through the index because the recursion may have reallocated the vector, which
        // leaves the reference node dangling.
        nodes[size_t(index)].i = -(int32_t(nodes.size()) - index);
    }
}

std::vector<uint8_t> BuildGridTile(const GridTileDesc& d)
{
    const int vertCount = (d.nx + 1) * (d.nz + 1);
    const int polyCount = d.nx * d.nz;
    // The tree needs 2n - 1 nodes, one less than declared here; the spare one at the end stays
    // zero.
    const int bvCount = d.bvTree ? 2 * polyCount : 0;
    NavMeshTileHeader header{};
    header.magic = kNavMeshTileMagic;
    header.version = kNavMeshTileVersion;
    header.x = d.tileX;
    header.y = d.tileY;
    header.polyCount = polyCount;
    header.vertCount = vertCount;
    header.detailMeshCount = polyCount;
    header.detailTriCount = 2 * polyCount;
    header.bvNodeCount = bvCount;
    const float x0 = float(d.tileX) * d.size, z0 = float(d.tileY) * d.size;
    header.bmin[0] = x0, header.bmin[1] = d.height, header.bmin[2] = z0;
    header.bmax[0] = x0 + d.size, header.bmax[1] = d.height, header.bmax[2] = z0 + d.size;
    header.bvQuantFactor = 1.0f / d.cellSize;
    // The size comes from the counts, so they have to be set by now. The header is copied in
    // before the Tile functions are called, since they read the counts from the block.
    std::vector<uint8_t> block(ComputeNavMeshTileDataSize(header));
    memcpy(block.data(), &header, sizeof(header));
    float* verts = reinterpret_cast<float*>(block.data() + sizeof(header));
    const float cx = d.size / float(d.nx), cz = d.size / float(d.nz);
    for (int j = 0; j <= d.nz; ++j)
        for (int i = 0; i <= d.nx; ++i)
        {
            float* v = verts + 3 * (j * (d.nx + 1) + i);
            v[0] = x0 + float(i) * cx, v[1] = d.height, v[2] = z0 + float(j) * cz;
        }
    NavMeshPoly* polys = TilePolys(block);
    NavMeshPolyDetail* details = TileDetails(block);
    uint16_t* tris = TileDetailTris(block);
    auto vid = [&](int i, int j) { return uint16_t(j * (d.nx + 1) + i); };
    // Neighbours are numbered from 1, which leaves 0 for no neighbour. The numbers must stay below
    // 0x8000, where the border codes begin.
    auto pid = [&](int i, int j) { return uint16_t(j * d.nx + i + 1); };
    std::vector<BVItem> items;
    for (int j = 0; j < d.nz; ++j)
        for (int i = 0; i < d.nx; ++i)
        {
            const int p = j * d.nx + i;
            NavMeshPoly& poly = polys[p];
            // The corners go round so that edges 0 to 3 face -x, +z, +x and -z, the order in which
            // neis is filled. At the rim of the tile the edge gets 0x8000 plus a side: 0 for +x, 2
            // for +z, 4 for -x, 6 for -z.
            poly.verts[0] = vid(i, j), poly.verts[1] = vid(i, j + 1), poly.verts[2] = vid(i + 1, j + 1), poly.verts[3] = vid(i + 1, j);
            poly.neis[0] = i > 0 ? pid(i - 1, j) : uint16_t(0x8004);
            poly.neis[1] = j + 1 < d.nz ? pid(i, j + 1) : uint16_t(0x8002);
            poly.neis[2] = i + 1 < d.nx ? pid(i + 1, j) : uint16_t(0x8000);
            poly.neis[3] = j > 0 ? pid(i, j - 1) : uint16_t(0x8006);
            poly.flags = d.flags;
            poly.vertCount = 4;
            // A list of areas needs one entry per polygon, row by row.
            poly.area = d.areas.empty() ? d.area : d.areas[size_t(p)];
            // No detail vertices of its own, and two triangles starting at 2p that fan out from
            // corner 0.
            details[p] = NavMeshPolyDetail{0, uint32_t(2 * p), 0, 2};
            uint16_t* t = tris + 8 * p;
            t[0] = 0, t[1] = 1, t[2] = 2, t[3] = 0x05;
            t[4] = 0, t[5] = 2, t[6] = 3, t[7] = 0x14;
            BVItem item;
            const float q = header.bvQuantFactor;
            // Measured from the tile's own corner, not from the world origin, so the values do not
            // depend on tileX and tileY.
            item.bmin[0] = uint16_t((float(i) * cx) * q), item.bmax[0] = uint16_t((float(i + 1) * cx) * q);
            item.bmin[1] = 0, item.bmax[1] = 0;
            item.bmin[2] = uint16_t((float(j) * cz) * q), item.bmax[2] = uint16_t((float(j + 1) * cz) * q);
            // Counted from 0, unlike the neighbour numbers.
            item.i = p;
            items.push_back(item);
        }
    if (d.bvTree && polyCount > 0)
    {
        std::vector<NavMeshBVNode> nodes;
        Subdivide(items, 0, polyCount, nodes);
        nodes.resize(size_t(bvCount));
        memcpy(TileBVNodes(block), nodes.data(), sizeof(NavMeshBVNode) * nodes.size());
    }
    return block;
}

// Points into the vector, as do the functions below, so the result is lost once the block is
// resized.
NavMeshTileHeader& TileHeader(std::vector<uint8_t>& block)
{
    return *reinterpret_cast<NavMeshTileHeader*>(block.data());
}

// Skips the header and 12 bytes, three floats, per vertex. The functions that follow each start
// where the section before ends, so changing a count in the header moves every later section.
NavMeshPoly* TilePolys(std::vector<uint8_t>& block)
{
    return reinterpret_cast<NavMeshPoly*>(block.data() + sizeof(NavMeshTileHeader) + 12 * size_t(TileHeader(block).vertCount));
}

NavMeshPolyDetail* TileDetails(std::vector<uint8_t>& block)
{
    return reinterpret_cast<NavMeshPolyDetail*>(TilePolys(block) + TileHeader(block).polyCount);
}

uint16_t* TileDetailTris(std::vector<uint8_t>& block)
{
    // Detail vertices take 12 bytes each, so the step is made in bytes.
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(TileDetails(block) + TileHeader(block).detailMeshCount) + 12 * size_t(TileHeader(block).detailVertCount));
}

NavMeshBVNode* TileBVNodes(std::vector<uint8_t>& block)
{
    return reinterpret_cast<NavMeshBVNode*>(TileDetailTris(block) + 4 * size_t(TileHeader(block).detailTriCount));
}
