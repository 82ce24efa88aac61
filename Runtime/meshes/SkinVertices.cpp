// Linear blend skinning kernels: one per influence form (1, 2, 4 bones) and channel set
// (position; position and normal; position and tangent; all three), four-wide SSE.
//
// Each channel is loaded and stored as four floats: the first three receive the result
// and the fourth carries the source's float at that place. Channels are packed in the
// order position, normal, tangent, so each later store overwrites the carried float of
// the one before and the tangent's fourth float is its handedness. Every vertex but the
// last is skinned in place; the last goes through a local block so that no 16-byte
// access reaches past either buffer.
#include "Runtime/meshes/SkinningData.h"

#include "Runtime/meshes/MeshTypes.h"

#include <cstring>
#include <emmintrin.h>

namespace skinning_kernels
{
// The per-vertex helpers must fold into the loop: a call per vertex (returning the
// blended matrix through memory) costs more than the arithmetic.
#define QUARN_SKIN_INLINE [[gnu::always_inline]] inline

struct BlendedMatrix
{
    __m128 c0, c1, c2, c3;
};

QUARN_SKIN_INLINE BlendedMatrix LoadMatrix(const float* m)
{
    return {_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12)};
}

QUARN_SKIN_INLINE void AddWeighted(BlendedMatrix& sum, const float* m, __m128 w)
{
    sum.c0 = _mm_add_ps(sum.c0, _mm_mul_ps(_mm_loadu_ps(m), w));
    sum.c1 = _mm_add_ps(sum.c1, _mm_mul_ps(_mm_loadu_ps(m + 4), w));
    sum.c2 = _mm_add_ps(sum.c2, _mm_mul_ps(_mm_loadu_ps(m + 8), w));
    sum.c3 = _mm_add_ps(sum.c3, _mm_mul_ps(_mm_loadu_ps(m + 12), w));
}

QUARN_SKIN_INLINE BlendedMatrix Weighted(const float* m, __m128 w)
{
    return {_mm_mul_ps(_mm_loadu_ps(m), w), _mm_mul_ps(_mm_loadu_ps(m + 4), w), _mm_mul_ps(_mm_loadu_ps(m + 8), w),
        _mm_mul_ps(_mm_loadu_ps(m + 12), w)};
}

template<int kBones>
QUARN_SKIN_INLINE BlendedMatrix BlendBones(const float* matrices, const void* influences, size_t vertex)
{
    if constexpr (kBones == 1)
    {
        const int32_t bone = static_cast<const int32_t*>(influences)[vertex];
        return LoadMatrix(matrices + size_t(bone) * 16);
    }
    else if constexpr (kBones == 2)
    {
        const BoneWeights2& in = static_cast<const BoneWeights2*>(influences)[vertex];
        BlendedMatrix m = Weighted(matrices + size_t(in.boneIndex[0]) * 16, _mm_set1_ps(in.weight[0]));
        AddWeighted(m, matrices + size_t(in.boneIndex[1]) * 16, _mm_set1_ps(in.weight[1]));
        return m;
    }
    else
    {
        const BoneWeights4& in = static_cast<const BoneWeights4*>(influences)[vertex];
        BlendedMatrix m = Weighted(matrices + size_t(in.boneIndex[0]) * 16, _mm_set1_ps(in.weight[0]));
        AddWeighted(m, matrices + size_t(in.boneIndex[1]) * 16, _mm_set1_ps(in.weight[1]));
        AddWeighted(m, matrices + size_t(in.boneIndex[2]) * 16, _mm_set1_ps(in.weight[2]));
        AddWeighted(m, matrices + size_t(in.boneIndex[3]) * 16, _mm_set1_ps(in.weight[3]));
        return m;
    }
}

// The three products c0*x + c1*y + c2*z of a direction (or a point without c3).
QUARN_SKIN_INLINE __m128 Rotate(const BlendedMatrix& m, __m128 v)
{
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, x), _mm_mul_ps(m.c1, y)), _mm_mul_ps(m.c2, z));
}

// xyz from result, w from carried.
QUARN_SKIN_INLINE __m128 KeepW(__m128 result, __m128 carried, __m128 xyzMask)
{
    return _mm_or_ps(_mm_and_ps(xyzMask, result), _mm_andnot_ps(xyzMask, carried));
}

template<int kBones, bool kNormals, bool kTangents>
QUARN_SKIN_INLINE void SkinOne(const float* matrices, const void* influences, size_t vertex, const uint8_t* s, uint8_t* d,
    size_t normalOffset, size_t tangentOffset, __m128 xyzMask)
{
    const BlendedMatrix m = BlendBones<kBones>(matrices, influences, vertex);
    const __m128 p = _mm_loadu_ps(reinterpret_cast<const float*>(s));
    _mm_storeu_ps(reinterpret_cast<float*>(d), KeepW(_mm_add_ps(Rotate(m, p), m.c3), p, xyzMask));
    if constexpr (kNormals)
    {
        const __m128 n = _mm_loadu_ps(reinterpret_cast<const float*>(s + normalOffset));
        _mm_storeu_ps(reinterpret_cast<float*>(d + normalOffset), KeepW(Rotate(m, n), n, xyzMask));
    }
    if constexpr (kTangents)
    {
        const __m128 t = _mm_loadu_ps(reinterpret_cast<const float*>(s + tangentOffset));
        _mm_storeu_ps(reinterpret_cast<float*>(d + tangentOffset), KeepW(Rotate(m, t), t, xyzMask));
    }
}

template<int kBones, bool kNormals, bool kTangents>
void SkinKernel(const SkinningData& record)
{
    const size_t count = size_t(record.vertexCount);
    if (count == 0)
        return;
    const float* matrices = record.boneMatrices->GetPtr();
    const void* influences = record.influences;
    const size_t sourceStride = size_t(record.sourceStride);
    const size_t destinationStride = size_t(record.destinationStride);
    const size_t normalOffset = size_t(record.normalOffset);
    const size_t tangentOffset = size_t(record.tangentOffset);
    const __m128 xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));

    const uint8_t* s = record.source;
    uint8_t* d = record.destination;
    for (size_t i = 0; i + 1 < count; ++i, s += sourceStride, d += destinationStride)
        SkinOne<kBones, kNormals, kTangents>(matrices, influences, i, s, d, normalOffset, tangentOffset, xyzMask);

    // A vertex is at most 48 bytes and its last channel ends inside it; the blocks give
    // the 16-byte accesses room.
    alignas(16) uint8_t in[64] = {};
    memcpy(in, s, sourceStride);
    alignas(16) uint8_t out[64];
    memcpy(out, in, sizeof(out));
    SkinOne<kBones, kNormals, kTangents>(matrices, influences, count - 1, in, out, normalOffset, tangentOffset, xyzMask);
    memcpy(d, out, destinationStride);
}

template<int kBones>
void SkinForChannels(const SkinningData& record)
{
    // A stream with tangents and no normals has its tangents skinned too.
    const bool normals = record.hasNormals != 0;
    const bool tangents = record.hasTangents != 0;
    if (normals && tangents)
        SkinKernel<kBones, true, true>(record);
    else if (normals)
        SkinKernel<kBones, true, false>(record);
    else if (tangents)
        SkinKernel<kBones, false, true>(record);
    else
        SkinKernel<kBones, false, false>(record);
}
#undef QUARN_SKIN_INLINE
} // namespace skinning_kernels

void SkinVertices(const SkinningData& record)
{
    switch (record.bonesPerVertex)
    {
    case 1:
        skinning_kernels::SkinForChannels<1>(record);
        break;
    case 2:
        skinning_kernels::SkinForChannels<2>(record);
        break;
    case 4:
        skinning_kernels::SkinForChannels<4>(record);
        break;
    default:
        break;
    }
}
