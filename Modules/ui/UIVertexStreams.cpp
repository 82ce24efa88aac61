/*
 * Converts UI vertices between one record per vertex and one list per channel. Building takes two
 * passes over the indices: Fits judges every index first, then At gathers the values, so a refusal
 * comes before the output is touched. Splitting and index numbering are single passes that cannot
 * fail.
 */
#include "Modules/ui/UIVertexStreams.h"

#include <cstddef>

namespace
{
// Gives T() for an empty stream. Only the upper end is tested, so the index must already be known
// not to be negative.
template<class T>
T At(const UIVertexStreamLists::List<T>& list, int32_t index)
{
    return list.values != nullptr && index < list.count ? list.values[index] : T();
}

// An empty stream accepts each index because At has a default for it; a stream of 4 accepts 3 and
// refuses 4.
template<class T>
bool Fits(const UIVertexStreamLists::List<T>& list, int32_t index)
{
    return list.values == nullptr || list.count <= 0 || index < list.count;
}
} // namespace

bool CreateUIVertexStream(const UIVertexStreamLists& s, const int32_t* indices, int32_t indexCount, dynamic_array<UIVertexRecord>& out,
    UIVertexStreamIndexError& error)
{
    // A null index list counts as empty, which succeeds and leaves out with no vertices.
    if (indices == nullptr || indexCount < 0)
        indexCount = 0;
    for (int32_t i = 0; i < indexCount; ++i)
    {
        const int32_t v = indices[i];
        if (v < 0 || !Fits(s.positions, v) || !Fits(s.colors, v) || !Fits(s.uv0s, v) || !Fits(s.uv1s, v) || !Fits(s.uv2s, v) || !Fits(s.uv3s, v) ||
            !Fits(s.normals, v) || !Fits(s.tangents, v))
        {
            error.index = v;
            error.at = i;
            return false;
        }
    }
    out.resize_initialized(size_t(indexCount));
    // Indices 0, 1, 2, 2, 3, 0 over four positions give six records; records 2 and 3 both copy
    // position 2.
    for (int32_t i = 0; i < indexCount; ++i)
    {
        const int32_t v = indices[i];
        UIVertexRecord& r = out[size_t(i)];
        r.position = At(s.positions, v);
        r.color = At(s.colors, v);
        r.uv0 = At(s.uv0s, v);
        r.uv1 = At(s.uv1s, v);
        r.uv2 = At(s.uv2s, v);
        r.uv3 = At(s.uv3s, v);
        r.normal = At(s.normals, v);
        r.tangent = At(s.tangents, v);
    }
    return true;
}

void SplitUIVertexStream(const UIVertexRecord* vertices, int32_t count, UIVertexSplitStreams& out)
{
    const size_t n = vertices != nullptr && count > 0 ? size_t(count) : 0;
    // All lists get their final size first, since the loop assigns by position; a reused out is
    // cut or grown to match.
    out.positions.resize(n);
    out.normals.resize(n);
    out.colors.resize(n);
    out.uv0s.resize(n);
    out.uv1s.resize(n);
    out.uv2s.resize(n);
    out.uv3s.resize(n);
    out.tangents.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        out.positions[i] = vertices[i].position;
        out.normals[i] = vertices[i].normal;
        out.colors[i] = vertices[i].color;
        out.uv0s[i] = vertices[i].uv0;
        out.uv1s[i] = vertices[i].uv1;
        out.uv2s[i] = vertices[i].uv2;
        out.uv3s[i] = vertices[i].uv3;
        out.tangents[i] = vertices[i].tangent;
    }
}

std::vector<int32_t> SequentialUIVertexIndices(int32_t count)
{
    std::vector<int32_t> out(count > 0 ? size_t(count) : 0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int32_t(i);
    return out;
}
