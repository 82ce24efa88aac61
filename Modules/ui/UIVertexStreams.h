#pragma once

// The conversions between a UI vertex list and separate channel lists, as the canvas
// renderer's stream calls make them: plain arrays in, plain arrays out, no managed
// objects, so that they can be checked (and fuzzed) on their own.

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

// One UI vertex as the managed UIVertex lays it out (76 bytes).
struct UIVertexRecord
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    Vector2f uv0;
    Vector2f uv1;
    Vector2f uv2;
    Vector2f uv3;
    Vector4f tangent;
};
static_assert(sizeof(UIVertexRecord) == 76, "a UI vertex is 76 bytes");

// The separate channel lists: each a pointer to count values (null or 0 for an empty
// stream).
struct UIVertexStreamLists
{
    template<class T>
    struct List
    {
        const T* values = nullptr;
        int32_t count = 0;
    };
    List<Vector3f> positions;
    List<ColorRGBA32> colors;
    List<Vector2f> uv0s, uv1s, uv2s, uv3s;
    List<Vector3f> normals;
    List<Vector4f> tangents;
};

// A bad index of CreateUIVertexStream: its value and its place in the index list.
struct UIVertexStreamIndexError
{
    int32_t index = 0;
    int32_t at = 0;
};

// One vertex per index, each channel read at that index (empty streams give zeros).
// Every index is checked against every non-empty stream before anything is written:
// a negative index or one past a stream fills error and returns false, out untouched.
// out keeps its memory label (the script call passes a temporary one).
bool CreateUIVertexStream(const UIVertexStreamLists& streams, const int32_t* indices, int32_t indexCount, dynamic_array<UIVertexRecord>& out,
    UIVertexStreamIndexError& error);

// The vertices split into one list per channel, each of the vertices' count.
struct UIVertexSplitStreams
{
    std::vector<Vector3f> positions, normals;
    std::vector<ColorRGBA32> colors;
    std::vector<Vector2f> uv0s, uv1s, uv2s, uv3s;
    std::vector<Vector4f> tangents;
};
void SplitUIVertexStream(const UIVertexRecord* vertices, int32_t count, UIVertexSplitStreams& out);

// The index list of vertices used once each in order: 0 .. count - 1 (none for a
// count of 0 or less).
std::vector<int32_t> SequentialUIVertexIndices(int32_t count);
