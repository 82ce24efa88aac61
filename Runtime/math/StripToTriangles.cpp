/*
 * Expands triangle strips into triangle lists, dropping every window of three indices that repeats
 * one. The Append functions count the surviving triangles, grow the array by exactly that much,
 * then convert into the new tail. Counting and converting must therefore reject the same windows.
 */
#include "Runtime/math/StripToTriangles.h"

namespace
{
template<typename In>
uint32_t CountTriangles(const In* strip, uint32_t count)
{
    if (count < 3)
        return 0;
    uint32_t triangles = 0;
    for (uint32_t i = 0; i + 2 < count; ++i)
    {
        const In a = strip[i], b = strip[i + 1], c = strip[i + 2];
        triangles += (a != b && a != c && b != c) ? 1u : 0u;
    }
    return triangles;
}

// The caller provides room for three indices per counted triangle, at most 3 * (count - 2). out
// must not overlap strip, since later windows reread earlier indices.
template<typename In, typename Out>
void Convert(const In* strip, uint32_t count, Out* out)
{
    if (count < 3)
        return;
    for (uint32_t i = 0; i + 2 < count; ++i)
    {
        const In a = strip[i], b = strip[i + 1], c = strip[i + 2];
        if (a == b || a == c || b == c)
            continue;
        // Parity follows the strip position, so skipped windows still flip the winding: 0,1,2,3
        // gives (0,1,2), (2,1,3), and 0,1,2,2,3,4 gives (0,1,2), (3,2,4).
        const bool odd = (i & 1) != 0;
        out[0] = Out(odd ? b : a);
        out[1] = Out(odd ? a : b);
        out[2] = Out(c);
        out += 3;
    }
}

template<typename In, typename Out>
void Append(const In* strip, uint32_t count, dynamic_array<Out>& out)
{
    const size_t start = out.size();
    const uint32_t triangles = CountTriangles(strip, count);
    // Growing can move the storage, so strip must not point into out.
    out.resize_initialized(start + size_t(triangles) * 3);
    Convert(strip, count, out.data() + start);
}
}

uint32_t CountStripTriangles16(const uint16_t* strip, uint32_t count) { return CountTriangles(strip, count); }
uint32_t CountStripTriangles32(const uint32_t* strip, uint32_t count) { return CountTriangles(strip, count); }

void StripToTriangles16To16(const uint16_t* strip, uint32_t count, uint16_t* out) { Convert(strip, count, out); }
void StripToTriangles16(const uint16_t* strip, uint32_t count, uint32_t* out) { Convert(strip, count, out); }
void StripToTriangles32(const uint32_t* strip, uint32_t count, uint32_t* out) { Convert(strip, count, out); }

void AppendStripAsTriangles16(const uint16_t* strip, uint32_t count, dynamic_array<uint16_t>& out) { Append(strip, count, out); }
void AppendStripAsTriangles16To32(const uint16_t* strip, uint32_t count, dynamic_array<uint32_t>& out) { Append(strip, count, out); }
void AppendStripAsTriangles32(const uint32_t* strip, uint32_t count, dynamic_array<uint32_t>& out) { Append(strip, count, out); }
