/*
 * Turns a triangle list into one strip in three layers. The radix sorter brings equal edges
 * together, the adjacency turns each matching pair into links between faces, and the stripifier
 * walks those links to grow strips and then joins them. Stripify drives it: Init has to succeed
 * before Compute, and the result must be copied out while the stripifier still exists, because it
 * points into its members. The done flags are what one strip search passes to the next, so that no
 * triangle is used twice.
 */
#include "Runtime/math/TriangleStripifier.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Radix sorting ------------------------------------------------------------------------

RadixSorter::RadixSorter()
    : m_CurrentCount(0)
{
}

RadixSorter::~RadixSorter() = default;

void RadixSorter::PrepareRanks(uint32_t count)
{
    // The ranks go back to 0, 1, 2... only when the count changes. With an unchanged count they
    // keep the last order, which chained sorts depend on; an unrelated sort of the same count
    // therefore also starts from that order.
    if (count > m_Ranks.size() || count != m_CurrentCount)
    {
        m_Ranks.resize_uninitialized(count, true);
        m_Ranks2.resize_uninitialized(count, true);
        for (uint32_t i = 0; i < count; ++i)
            m_Ranks[i] = i;
        m_CurrentCount = count;
    }
}

// Sorts the raw key bits one byte at a time, moving ranks and never keys. The key kind matters
// only in the last pass, where the top byte holds the sign. The returned pointer is good until the
// next sort, since passes swap the two rank buffers.
template<typename Compare>
const uint32_t* RadixSorter::SortBytes(const uint32_t* keys, uint32_t count, KeyKind kind, Compare inOrder)
{
    PrepareRanks(count);
    if (count == 0)
        return m_Ranks.data();

    // The four histograms in one pass, checking meanwhile whether the keys are
    // already in order in the current rank order.
    std::memset(m_Histogram, 0, sizeof(m_Histogram));
    bool sorted = true;
    uint32_t previous = keys[m_Ranks[0]];
    // The byte counts do not depend on the order of the keys, so one set of histograms serves all
    // four passes. Counting goes on after the order check has failed.
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t key = keys[m_Ranks[i]];
        ++m_Histogram[key & 0xFF];
        ++m_Histogram[256 + ((key >> 8) & 0xFF)];
        ++m_Histogram[512 + ((key >> 16) & 0xFF)];
        ++m_Histogram[768 + (key >> 24)];
        if (sorted && !inOrder(previous, key))
            sorted = false;
        previous = key;
    }
    if (sorted)
        return m_Ranks.data();

    for (int pass = 0; pass < 4; ++pass)
    {
        const uint32_t* histogram = m_Histogram + 256 * pass;
        const int shift = 8 * pass;
        // If the bucket of the first key's byte holds every key, all keys share that byte.
        const uint32_t firstByte = (keys[0] >> shift) & 0xFF;
        const bool last = pass == 3;
        const bool reverseNegatives = last && kind == kFloat;
        // A byte every key shares orders nothing, except all-negative floats, whose
        // order the last pass reverses.
        if (histogram[firstByte] == count && !(reverseNegatives && firstByte >= 128))
            continue;

        if (last && kind == kSigned)
        {
            // Top bytes 128 to 255 belong to negative numbers and go first. For the keys 5 and -1
            // the top bytes are 0 and 255, so -1 gets offset 0, 5 gets offset 1, and the ranks are
            // 1, 0.
            m_Offset[128] = 0;
            for (int b = 129; b < 256; ++b)
                m_Offset[b] = m_Offset[b - 1] + histogram[b - 1];
            m_Offset[0] = m_Offset[255] + histogram[255];
            for (int b = 1; b < 128; ++b)
                m_Offset[b] = m_Offset[b - 1] + histogram[b - 1];
        }
        else if (reverseNegatives)
        {
            // Float bits of negative values grow with magnitude, so these buckets run backwards.
            // For -1, -2 and 1 the top bytes are 191, 192 and 63: the bucket ends are 2 for -1 and
            // 1 for -2, and 1 starts at offset 2, giving -2, -1, 1.
            uint32_t negatives = 0;
            for (int b = 128; b < 256; ++b)
                negatives += histogram[b];
            m_Offset[0] = negatives;
            for (int b = 1; b < 128; ++b)
                m_Offset[b] = m_Offset[b - 1] + histogram[b - 1];
            // The most negative top byte first; each bucket is filled from its end.
            uint32_t start = 0;
            for (int b = 255; b >= 128; --b)
            {
                m_Offset[b] = start + histogram[b];
                start += histogram[b];
            }
        }
        else
        {
            m_Offset[0] = 0;
            for (int b = 1; b < 256; ++b)
                m_Offset[b] = m_Offset[b - 1] + histogram[b - 1];
        }

        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t rank = m_Ranks[i];
            const uint32_t b = (keys[rank] >> shift) & 0xFF;
            // Here the offset is the bucket's end and is lowered before the write. The earlier
            // passes left the lower bytes ascending, so filling backwards puts larger magnitudes
            // first within the bucket as well.
            if (reverseNegatives && b >= 128)
                m_Ranks2[--m_Offset[b]] = rank;
            else
                m_Ranks2[m_Offset[b]++] = rank;
        }
        // After the swap m_Ranks holds the newest order again, which the next pass reads; a
        // skipped pass leaves it untouched.
        m_Ranks.swap(m_Ranks2);
    }
    return m_Ranks.data();
}

const uint32_t* RadixSorter::Sort(const int32_t* keys, uint32_t count, bool isSigned)
{
    const uint32_t* bits = reinterpret_cast<const uint32_t*>(keys);
    // The comparison has to agree with the key kind, because it decides the early return: -1, 0 is
    // in order when signed but not as unsigned bits.
    if (isSigned)
        return SortBytes(bits, count, kSigned, [](uint32_t a, uint32_t b) { return int32_t(a) <= int32_t(b); });
    return SortBytes(bits, count, kUnsigned, [](uint32_t a, uint32_t b) { return a <= b; });
}

const uint32_t* RadixSorter::Sort(const float* keys, uint32_t count)
{
    const uint32_t* bits = reinterpret_cast<const uint32_t*>(keys);
    return SortBytes(bits, count, kFloat, [](uint32_t a, uint32_t b) {
        float fa, fb;
        std::memcpy(&fa, &a, sizeof(fa));
        std::memcpy(&fb, &b, sizeof(fb));
        return fa <= fb;
    });
}

// Adjacency ----------------------------------------------------------------------------

void TriangleAdjacency::Clear()
{
    m_Faces.clear();
    m_Faces.shrink_to_fit();
    m_EdgeCount = 0;
}

template<typename Index>
bool TriangleAdjacency::Build(const Index* indices, uint32_t faceCount)
{
    Clear();
    // Face numbers must fit the 30 bits of a link.
    if (faceCount >= (1u << 30))
        return false;
    m_Faces.resize_uninitialized(faceCount, true);
    const uint32_t edgeCount = faceCount * 3;
    dynamic_array<int32_t> smaller(kMemTempAlloc), larger(kMemTempAlloc), faces(kMemTempAlloc);
    smaller.resize_uninitialized(edgeCount, true);
    larger.resize_uninitialized(edgeCount, true);
    faces.resize_uninitialized(edgeCount, true);
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        Face& face = m_Faces[f];
        for (int k = 0; k < 3; ++k)
        {
            face.v[k] = uint32_t(indices[3 * f + k]);
            face.link[k] = kBoundary;
        }
        // The order of these pairs fixes the edge numbers and has to match FindEdge.
        const uint32_t pairs[3][2] = { { face.v[0], face.v[1] }, { face.v[0], face.v[2] }, { face.v[1], face.v[2] } };
        for (int k = 0; k < 3; ++k)
        {
            // Neighbours may run along a shared edge in opposite directions; storing the smaller
            // vertex first gives both the same key.
            smaller[3 * f + k] = int32_t(std::min(pairs[k][0], pairs[k][1]));
            larger[3 * f + k] = int32_t(std::max(pairs[k][0], pairs[k][1]));
            faces[3 * f + k] = int32_t(f);
        }
    }
    m_EdgeCount = edgeCount;

    // By face, then smaller vertex, then larger: equal vertex pairs end up together.
    RadixSorter sorter;
    // Each sort keeps the previous order among equal keys, so the last key, the larger vertex,
    // dominates. The face numbers are already ascending, so this first call leaves the ranks at 0,
    // 1, 2...
    sorter.Sort(faces.data(), edgeCount, true);
    sorter.Sort(smaller.data(), edgeCount, true);
    const uint32_t* ranks = sorter.Sort(larger.data(), edgeCount, true);

    uint32_t i = 0;
    while (i < edgeCount)
    {
        const uint32_t first = ranks[i];
        uint32_t end = i + 1;
        while (end < edgeCount && smaller[ranks[end]] == smaller[first] && larger[ranks[end]] == larger[first])
            ++end;
        const uint32_t groupSize = end - i;
        // An edge has room for one link, so a third face cannot be represented and the whole build
        // is given up. A group of one keeps the kBoundary set above.
        if (groupSize > 2)
        {
            Clear();
            return false;
        }
        if (groupSize == 2)
        {
            const uint32_t second = ranks[i + 1];
            const uint32_t a = uint32_t(smaller[first]);
            const uint32_t b = uint32_t(larger[first]);
            const uint32_t faceA = uint32_t(faces[first]);
            const uint32_t faceB = uint32_t(faces[second]);
            const uint8_t edgeA = FindEdge(faceA, a, b);
            const uint8_t edgeB = FindEdge(faceB, a, b);
            if (edgeA == 255 || edgeB == 255)
            {
                Clear();
                return false;
            }
            // Each side stores the other's face and edge. For the faces (0, 1, 2) and (2, 1, 3),
            // edge 1-2 is edge 2 of face 0 and edge 0 of face 1, so face 0 stores 1 and face 1
            // stores 0x80000000.
            m_Faces[faceA].link[edgeA] = faceB | (uint32_t(edgeB) << 30);
            m_Faces[faceB].link[edgeB] = faceA | (uint32_t(edgeA) << 30);
        }
        i = end;
    }
    return true;
}

uint8_t TriangleAdjacency::FindEdge(uint32_t face, uint32_t a, uint32_t b) const
{
    const uint32_t* v = m_Faces[face].v;
    if ((v[0] == a && v[1] == b) || (v[0] == b && v[1] == a))
        return 0;
    if ((v[0] == a && v[2] == b) || (v[0] == b && v[2] == a))
        return 1;
    if ((v[1] == a && v[2] == b) || (v[1] == b && v[2] == a))
        return 2;
    return 255;
}

uint8_t TriangleAdjacency::FindOrientedEdge(uint32_t face, uint32_t a, uint32_t b, bool flip) const
{
    if (flip)
        std::swap(a, b);
    // The directed edges follow the face's winding, which is why edge 1 is tested from v[2] to
    // v[0]. A reversed edge is not found, and Walk uses that to detect a winding that does not
    // fit.
    const uint32_t* v = m_Faces[face].v;
    if (v[0] == a && v[1] == b)
        return 0;
    if (v[2] == a && v[0] == b)
        return 1;
    if (v[1] == a && v[2] == b)
        return 2;
    return 255;
}

uint32_t TriangleAdjacency::OppositeVertex(uint32_t face, uint32_t a, uint32_t b) const
{
    switch (FindEdge(face, a, b))
    {
        case 0: return m_Faces[face].v[2];
        case 1: return m_Faces[face].v[1];
        case 2: return m_Faces[face].v[0];
        default: return 0xFFFFFFFFu;
    }
}

// Strips -------------------------------------------------------------------------------

bool TriangleStripifier::Init(const uint16_t* indices, uint32_t faceCount)
{
    // The outcome is remembered so that Compute can refuse to run after a failed build.
    m_HasAdjacency = m_Adjacency.Build(indices, faceCount);
    return m_HasAdjacency;
}

bool TriangleStripifier::Init(const uint32_t* indices, uint32_t faceCount)
{
    m_HasAdjacency = m_Adjacency.Build(indices, faceCount);
    return m_HasAdjacency;
}

// Grows a strip from one face by crossing the edge between its two newest vertices until there is
// no usable neighbour. The start face is not checked against done, because ComputeBestStrip walks
// from it a second time after the first walk has marked it. From (0, 1) over the faces (0, 1, 2)
// and (2, 1, 3) it writes 0, 1, 2, 3 and returns 4, always two more than the faces visited.
uint32_t TriangleStripifier::Walk(uint32_t face, uint32_t oldest, uint32_t middle, bool parity, uint8_t* done, uint32_t* vertices, uint32_t* faces) const
{
    vertices[0] = oldest;
    vertices[1] = middle;
    uint32_t count = 2;
    uint32_t faceCount = 0;
    for (;;)
    {
        const uint32_t newest = m_Adjacency.OppositeVertex(face, oldest, middle);
        vertices[count++] = newest;
        faces[faceCount++] = face;
        done[face] = 1;
        const uint8_t edge = m_Adjacency.FindEdge(face, middle, newest);
        if (edge == 255)
            break;
        const uint32_t link = m_Adjacency.GetFace(face).link[edge];
        if (link == TriangleAdjacency::kBoundary)
            break;
        const uint32_t next = link & 0x3FFFFFFFu;
        // Strips alternate their winding, so the direction expected of the shared edge flips with
        // each triangle. A neighbour wound the other way ends the strip, as does one already used.
        parity = !parity;
        if (done[next] != 0 || m_Adjacency.FindOrientedEdge(next, middle, newest, parity) == 255)
            break;
        oldest = middle;
        middle = newest;
        face = next;
    }
    return count;
}

// Tries the three edges of the face as starts, extends each attempt both ways, and keeps the
// longest. Returns the number of triangles covered, which is at least 1.
uint32_t TriangleStripifier::ComputeBestStrip(uint32_t face)
{
    const uint32_t faceCount = m_Adjacency.GetFaceCount();
    const uint32_t* v = m_Adjacency.GetFace(face).v;
    const uint32_t starts[3][2] = { { v[0], v[1] }, { v[2], v[0] }, { v[1], v[2] } };

    uint32_t bestLength = 0;
    uint32_t bestFirstLength = 0;
    for (const auto& start : starts)
    {
        // Attempts mark a copy of the flags, so a losing attempt leaves its faces available.
        m_AttemptDone.assign(m_Done.begin(), m_Done.end());
        m_AttemptVertices.resize_initialized(faceCount + 5, 0xFFFFFFFFu, true);
        m_AttemptFaces.resize_initialized(faceCount + 2, 0xFFFFFFFFu, true);
        std::fill(m_AttemptVertices.begin(), m_AttemptVertices.end(), 0xFFFFFFFFu);
        std::fill(m_AttemptFaces.begin(), m_AttemptFaces.end(), 0xFFFFFFFFu);
        uint32_t* vertices = m_AttemptVertices.data();
        uint32_t* faces = m_AttemptFaces.data();

        const uint32_t firstLength = Walk(face, start[0], start[1], false, m_AttemptDone.data(), vertices, faces);
        // Reversing puts the start face last, so the second walk can go on from its other side.
        // With 0, 1, 2, 3 from a start face (0, 1, 2) the buffer becomes 3, 2, 1, 0.
        std::reverse(vertices, vertices + firstLength);
        std::reverse(faces, faces + (firstLength - 2));
        // Back across the start face and on beyond it on the other side.
        const uint32_t second = Walk(face, vertices[firstLength - 3], vertices[firstLength - 2], true, m_AttemptDone.data(),
            vertices + (firstLength - 3), faces + (firstLength - 3));
        // The three vertices of the start face are in both walks, so they are subtracted once: 4 -
        // 3 + 3 = 4 when the second walk adds nothing.
        const uint32_t length = firstLength - 3 + second;
        // The strict comparison lets the earlier start edge win a tie.
        if (length > bestLength)
        {
            bestLength = length;
            bestFirstLength = firstLength;
            m_BestVertices.assign(vertices, vertices + length);
            m_BestFaces.assign(faces, faces + (length - 2));
        }
    }

    for (uint32_t k = 0; k + 2 < bestLength; ++k)
        m_Done[m_BestFaces[k]] = 1;

    // A strip whose first triangle came out reversed gets its winding back.
    uint32_t length = bestLength;
    // The start face sits at position bestFirstLength - 3 with its vertices reversed, which is
    // right only at an odd position. An odd first length puts it at an even one, so every triangle
    // of the strip is wound backwards.
    if ((bestFirstLength & 1) != 0)
    {
        if (length == 3 || length == 4)
        {
            // With one or two triangles, exchanging the middle vertices turns each of them over
            // without adding an index: 2, 1, 0 becomes 2, 0, 1.
            std::swap(m_BestVertices[1], m_BestVertices[2]);
        }
        else
        {
            std::reverse(m_BestVertices.begin(), m_BestVertices.begin() + length);
            // Reversing a strip turns its winding only when its length is odd. bestFirstLength is
            // odd here, so an odd difference means an even length; doubling the first vertex then
            // shifts each triangle by one position, and a strip of 6 becomes 7 long.
            if (((length - bestFirstLength) & 1) != 0)
            {
                const uint32_t first = m_BestVertices[0];
                m_BestVertices.insert(m_BestVertices.begin(), first);
                ++length;
            }
        }
    }
    m_StripVertices.insert(m_StripVertices.end(), m_BestVertices.begin(), m_BestVertices.begin() + length);
    m_StripLengths.push_back(length);
    // Counts triangles from the length before any doubled vertex, which adds only a degenerate
    // one; Compute sums these to know when all faces are covered.
    return bestLength - 2;
}

void TriangleStripifier::ConnectAllStrips()
{
    m_SingleStrip.clear();
    const uint32_t* vertices = m_StripVertices.data();
    uint32_t total = 0;
    for (size_t s = 0; s < m_StripLengths.size(); ++s)
    {
        const uint32_t* strip = vertices;
        uint32_t length = m_StripLengths[s];
        vertices += length;
        if (s > 0)
        {
            // Each strip was built to start at an even position. The two joining vertices keep the
            // parity of the total, so an odd total needs one more step. Joining 0, 1, 2 and 3, 4,
            // 5 gives 0, 1, 2, 2, 3, 3, 3, 4, 5, with the second strip starting at position 6.
            const bool odd = (total & 1) != 0;
            m_SingleStrip.push_back(m_SingleStrip.back());
            m_SingleStrip.push_back(strip[0]);
            total += 2;
            if (odd)
            {
                // A strip that already begins with a doubled vertex can lose one copy instead,
                // which corrects the parity with a shorter result.
                if (length > 1 && strip[1] == strip[0])
                {
                    ++strip;
                    --length;
                }
                else
                {
                    m_SingleStrip.push_back(strip[0]);
                    ++total;
                }
            }
        }
        m_SingleStrip.insert(m_SingleStrip.end(), strip, strip + length);
        total += length;
    }
    m_SingleStripLength = total;
}

bool TriangleStripifier::Compute(Result& result)
{
    if (!m_HasAdjacency)
        return false;
    const uint32_t faceCount = m_Adjacency.GetFaceCount();
    m_Done.resize_initialized(faceCount, uint8_t(0), true);
    std::fill(m_Done.begin(), m_Done.end(), uint8_t(0));
    m_StripLengths.clear();
    m_StripVertices.clear();

    // Faces with few neighbours start strips first (stable: ties by face index).
    dynamic_array<uint32_t> order(kMemTempAlloc);
    order.resize_uninitialized(faceCount, true);
    uint32_t buckets[5] = { 0, 0, 0, 0, 0 };
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        const TriangleAdjacency::Face& face = m_Adjacency.GetFace(f);
        const uint32_t neighbours = (face.link[0] != TriangleAdjacency::kBoundary) + (face.link[1] != TriangleAdjacency::kBoundary)
            + (face.link[2] != TriangleAdjacency::kBoundary);
        // Counting one slot higher makes the running sum below give the start of each group: two
        // faces with one neighbour and one with two give 0, 0, 2, 3, 3, so group 1 starts at 0 and
        // group 2 at 2.
        ++buckets[neighbours + 1];
    }
    for (int b = 1; b < 5; ++b)
        buckets[b] += buckets[b - 1];
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        const TriangleAdjacency::Face& face = m_Adjacency.GetFace(f);
        const uint32_t neighbours = (face.link[0] != TriangleAdjacency::kBoundary) + (face.link[1] != TriangleAdjacency::kBoundary)
            + (face.link[2] != TriangleAdjacency::kBoundary);
        order[buckets[neighbours]++] = f;
    }

    uint32_t covered = 0;
    // Faces taken by an earlier strip are skipped, and the search stops once the strips cover
    // every face.
    for (uint32_t k = 0; k < faceCount && covered < faceCount; ++k)
        if (m_Done[order[k]] == 0)
            covered += ComputeBestStrip(order[k]);

    ConnectAllStrips();
    result.stripCount = 1;
    // The result points at members, so it holds only until the next Compute or the end of this
    // object.
    result.lengths = &m_SingleStripLength;
    result.vertices = m_SingleStrip.data();
    return true;
}

bool Stripify(const uint32_t* indices, uint32_t indexCount, dynamic_array<uint32_t>& out)
{
    out.clear();
    const uint32_t faceCount = indexCount / 3;
    if (faceCount == 0)
        return false;
    TriangleStripifier stripifier;
    TriangleStripifier::Result result;
    if (!stripifier.Init(indices, faceCount) || !stripifier.Compute(result))
        return false;
    const uint32_t length = result.lengths[0];
    // Storage of any other capacity is replaced by an array reserved for this length under the
    // same memory label, so a large buffer from earlier use is not kept.
    if (out.capacity() != length)
    {
        dynamic_array<uint32_t> exact(out.get_memory_label());
        exact.reserve(length);
        out.swap(exact);
    }
    // The copy has to be made here, because the strip belongs to the local stripifier and goes
    // away with it on return.
    out.assign(result.vertices, result.vertices + length);
    return true;
}
