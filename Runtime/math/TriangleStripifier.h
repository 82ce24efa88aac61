#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Turns an indexed triangle list into one triangle strip: edge adjacency from radix-
// sorted edges, strips grown greedily from the least connected unused triangle (each
// time the longest of three start edges), every strip's winding kept valid for one-
// sided rendering, and all strips joined into one with degenerate triangles.
// Pure: every structure belongs to one call, no shared state.

// Sorts 32-bit keys by rank (indices into the caller's keys), least significant byte
// first. The ranks persist between calls, so sorting by one key and then by another
// orders by the second with ties in the order of the first. Input already in order
// leaves the ranks as they are; passes over a byte that every key shares are skipped.
class RadixSorter
{
public:
    RadixSorter();
    ~RadixSorter();
    RadixSorter(const RadixSorter&) = delete;
    RadixSorter& operator=(const RadixSorter&) = delete;

    // Ranks in ascending key order (signed or unsigned comparison).
    const uint32_t* Sort(const int32_t* keys, uint32_t count, bool isSigned);
    // The same on floats: negative values ordered by descending magnitude.
    const uint32_t* Sort(const float* keys, uint32_t count);
    const uint32_t* GetRanks() const { return m_Ranks.data(); }

private:
    enum KeyKind { kUnsigned, kSigned, kFloat };
    template<typename Compare>
    const uint32_t* SortBytes(const uint32_t* keys, uint32_t count, KeyKind kind, Compare inOrder);
    void PrepareRanks(uint32_t count);

    dynamic_array<uint32_t> m_Ranks;
    dynamic_array<uint32_t> m_Ranks2;
    uint32_t m_CurrentCount;
    uint32_t m_Histogram[4 * 256];
    uint32_t m_Offset[256];
};

// Triangles with one link per edge (edge 0 = i0-i1, edge 1 = i0-i2, edge 2 = i1-i2):
// 0xFFFFFFFF for a boundary edge, else the neighbour's face index in the low 30 bits
// and the neighbour's own edge number in the top two.
class TriangleAdjacency
{
public:
    static constexpr uint32_t kBoundary = 0xFFFFFFFFu;

    struct Face
    {
        uint32_t v[3];
        uint32_t link[3];
    };

    // False for an edge shared by three or more faces (or one a face does not hold).
    template<typename Index>
    bool Build(const Index* indices, uint32_t faceCount);
    void Clear();

    uint32_t GetFaceCount() const { return uint32_t(m_Faces.size()); }
    uint32_t GetEdgeCount() const { return m_EdgeCount; }
    const Face& GetFace(uint32_t face) const { return m_Faces[face]; }

    // The third vertex given two in either order; 0xFFFFFFFF when (a, b) is not an
    // edge of the face.
    uint32_t OppositeVertex(uint32_t face, uint32_t a, uint32_t b) const;
    // 0, 1, 2 for the edges i0-i1, i0-i2, i1-i2 in either direction; 255 for none.
    uint8_t FindEdge(uint32_t face, uint32_t a, uint32_t b) const;
    // With flip the two vertices are exchanged first; then 0 for the directed edge
    // i0->i1, 1 for i2->i0, 2 for i1->i2; 255 when the face lacks it in that direction.
    uint8_t FindOrientedEdge(uint32_t face, uint32_t a, uint32_t b, bool flip) const;

private:
    dynamic_array<Face> m_Faces;
    uint32_t m_EdgeCount = 0;
};

// One Stripify run: Init builds the adjacency, Compute grows and joins the strips.
class TriangleStripifier
{
public:
    struct Result
    {
        uint32_t stripCount;
        const uint32_t* lengths;
        const uint32_t* vertices;
    };

    // (Re)builds the adjacency, freeing what a previous use left; false when it
    // cannot be built.
    bool Init(const uint16_t* indices, uint32_t faceCount);
    bool Init(const uint32_t* indices, uint32_t faceCount);
    // The single joined strip; false without an adjacency.
    bool Compute(Result& result);

    // The strips before joining (valid after Compute).
    const dynamic_array<uint32_t>& GetStripLengths() const { return m_StripLengths; }
    const dynamic_array<uint32_t>& GetStripVertices() const { return m_StripVertices; }

private:
    uint32_t ComputeBestStrip(uint32_t face);
    // The number of vertices written; faces and vertices go to the buffers.
    uint32_t Walk(uint32_t face, uint32_t oldest, uint32_t middle, bool parity, uint8_t* done, uint32_t* vertices, uint32_t* faces) const;
    void ConnectAllStrips();

    TriangleAdjacency m_Adjacency;
    bool m_HasAdjacency = false;
    dynamic_array<uint8_t> m_Done;
    // Per-attempt work buffers of the best-strip search.
    dynamic_array<uint8_t> m_AttemptDone;
    dynamic_array<uint32_t> m_AttemptVertices;
    dynamic_array<uint32_t> m_AttemptFaces;
    dynamic_array<uint32_t> m_BestVertices;
    dynamic_array<uint32_t> m_BestFaces;
    dynamic_array<uint32_t> m_StripLengths;
    dynamic_array<uint32_t> m_StripVertices;
    dynamic_array<uint32_t> m_SingleStrip;
    uint32_t m_SingleStripLength = 0;
};

// One strip over indexCount / 3 triangles (a remainder is ignored) into out, which is
// cleared first. False for no indices, an adjacency that cannot be built (an edge of
// three or more triangles) or a failed computation; out is then empty.
bool Stripify(const uint32_t* indices, uint32_t indexCount, dynamic_array<uint32_t>& out);
