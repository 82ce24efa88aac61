/*
 * Transforms mesh vertices on the CPU into one packed stream of floats for batching.
 * TransformVerticesForBatch works out everything that is constant for the mesh once, in a setup
 * struct: the position matrix, the normal and tangent bases, and the generated vectors. It then
 * picks one of eight instantiations of a template loop, so the per-vertex code tests as little as
 * possible. BatchVertexStride computes the vertex size separately and has to agree with what the
 * loop writes.
 */
#include "Runtime/GfxDevice/BatchVertexTransform.h"

#include "Runtime/math/Matrix4x4.h"

#include <cstring>

namespace
{
// A 3x3 matrix by columns.
struct BatchBasis3
{
    float c[3][3];

    // Reads three floats and writes three. The input is read again after out[0] is stored, so the
    // two must not overlap; the loop passes local copies for that reason.
    void Apply(const float* v, float* out) const
    {
        out[0] = c[0][0] * v[0] + c[1][0] * v[1] + c[2][0] * v[2];
        out[1] = c[0][1] * v[0] + c[1][1] * v[1] + c[2][1] * v[2];
        out[2] = c[0][2] * v[0] + c[1][2] * v[1] + c[2][2] * v[2];
    }
};

BatchBasis3 BatchUpperLeft(const Matrix4x4f& m)
{
    BatchBasis3 b;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            b.c[col][row] = m.Get(row, col);
    return b;
}

// The inverse transpose of a 3x3 part: its cofactor matrix over the determinant.
BatchBasis3 BatchInverseTranspose(const BatchBasis3& b)
{
    // Reads by row and column, as in written maths, although the storage is by columns.
    auto at = [&](int row, int col) { return b.c[col][row]; };
    BatchBasis3 cof;
    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 3; ++col)
        {
            // Taking the next two rows and columns cyclically builds the cofactor's sign into the
            // product order, so no separate alternating sign is needed.
            const int r1 = (row + 1) % 3, r2 = (row + 2) % 3;
            const int c1 = (col + 1) % 3, c2 = (col + 2) % 3;
            cof.c[col][row] = at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1);
        }
    }
    // Expands along row 0, reusing the cofactors just computed.
    const float det = at(0, 0) * cof.c[0][0] + at(0, 1) * cof.c[1][0] + at(0, 2) * cof.c[2][0];
    // A singular matrix gives a zero basis, and so zero normals, instead of infinities. For a
    // scale of (2, 1, 1) the cofactors are (1, 2, 2) and the determinant is 2, which gives (0.5,
    // 1, 1).
    const float inv = det != 0.0f ? 1.0f / det : 0.0f;
    for (auto& column : cof.c)
        for (float& value : column)
            value *= inv;
    return cof;
}

// Values computed once per call and only read by the loop. The bases and generated vectors stay
// zero when no normal or tangent is going to be written.
struct BatchTransformSetup
{
    float position[4][3]; // columns 0..2 and the translation, after the mirrors
    BatchBasis3 normalBasis;
    BatchBasis3 tangentBasis;
    float generatedNormal[3];
    float generatedTangent[4];
};

// One routine per combination of source normal, source tangent and generating flags.
template<bool kHasNormal, bool kHasTangent, bool kGenerate>
void BatchTransformLoop(uint8_t* out, const BatchTransformSetup& s, uint32_t count, const uint8_t* source, int32_t normalOffset,
    int32_t tangentOffset, uint32_t stride, const uint8_t* extra, uint32_t extraStride, uint32_t extraWords, uint32_t flags,
    uint32_t constant)
{
    // With kGenerate false these four are constant false, so their branches can drop out of the
    // loop. A source normal or tangent takes precedence over the flag that would generate one.
    const bool addNormal = kGenerate && !kHasNormal && (flags & kBatchAddNormal) != 0;
    const bool addConstant = kGenerate && (flags & kBatchAddConstant) != 0;
    const bool addTexCoord = kGenerate && (flags & kBatchAddTexCoord) != 0;
    const bool addTangent = kGenerate && !kHasTangent && (flags & kBatchAddTangent) != 0;
    float* dst = reinterpret_cast<float*>(out);
    // A local copy: the output could alias the setup as far as the compiler knows, which
    // would reload the matrix after every store.
    float position[4][3];
    memcpy(position, s.position, sizeof(position));
    for (uint32_t v = 0; v < count; ++v, source += stride)
    {
        float p[3];
        // The source is read through memcpy, so its attributes need no float alignment. The
        // destination is written through a float pointer and does need it.
        memcpy(p, source, sizeof(p));
        for (int r = 0; r < 3; ++r)
            dst[r] = position[0][r] * p[0] + position[1][r] * p[1] + position[2][r] * p[2] + position[3][r];
        dst += 3;
        if constexpr (kHasNormal)
        {
            float n[3];
            memcpy(n, source + normalOffset, sizeof(n));
            s.normalBasis.Apply(n, dst);
            dst += 3;
        }
        else if (addNormal)
        {
            memcpy(dst, s.generatedNormal, sizeof(s.generatedNormal));
            dst += 3;
        }
        if (addConstant)
        {
            // Copies the bits unchanged; an assignment to a float would convert the integer's
            // value.
            memcpy(dst, &constant, 4);
            dst += 1;
        }
        // The extra pointer advances only when there are words to copy, so a null extra source is
        // never touched.
        if (extraWords != 0)
        {
            memcpy(dst, extra, size_t(extraWords) * 4);
            dst += extraWords;
            extra += extraStride;
        }
        if (addTexCoord)
        {
            dst[0] = 0.0f;
            dst[1] = 0.0f;
            dst += 2;
        }
        if constexpr (kHasTangent)
        {
            float t[4];
            memcpy(t, source + tangentOffset, sizeof(t));
            // Apply uses the first three floats only; w carries the handedness and is copied
            // unchanged.
            s.tangentBasis.Apply(t, dst);
            dst[3] = t[3];
            dst += 4;
        }
        else if (addTangent)
        {
            memcpy(dst, s.generatedTangent, sizeof(s.generatedTangent));
            dst += 4;
        }
    }
}

typedef void (*BatchTransformLoopFunction)(uint8_t*, const BatchTransformSetup&, uint32_t, const uint8_t*, int32_t, int32_t, uint32_t,
    const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);

// Indexed by bits: 4 for a source normal, 2 for a source tangent, 1 for generating. The order of
// the entries has to follow the template arguments; a source normal plus an added constant gives 4
// + 1 = 5, which is <true, false, true>.
const BatchTransformLoopFunction kBatchTransformLoops[8] = {
    &BatchTransformLoop<false, false, false>, &BatchTransformLoop<false, false, true>,
    &BatchTransformLoop<false, true, false>, &BatchTransformLoop<false, true, true>,
    &BatchTransformLoop<true, false, false>, &BatchTransformLoop<true, false, true>,
    &BatchTransformLoop<true, true, false>, &BatchTransformLoop<true, true, true>,
};
}

// Counts in 4-byte words. A normal, the constant, 8 extra bytes, a texture coordinate and a
// tangent make 3 + 2 + 3 + 1 + 2 + 4 = 15 words, or 60 bytes. Extra bytes count here even though
// the transform copies none from a null extra source, so a caller without one passes 0.
uint32_t BatchVertexStride(bool hasNormal, bool hasTangent, uint32_t extraByteCount, uint32_t flags)
{
    uint32_t words = 3 + extraByteCount / 4;
    if (hasNormal || (flags & kBatchAddNormal) != 0)
        words += 3;
    if ((flags & kBatchAddConstant) != 0)
        words += 1;
    if ((flags & kBatchAddTexCoord) != 0)
        words += 2;
    if (hasTangent || (flags & kBatchAddTangent) != 0)
        words += 4;
    return words * 4;
}

void TransformVerticesForBatch(void* destination, const Matrix4x4f& matrix, uint32_t vertexCount, const void* source,
    int32_t normalOffset, int32_t tangentOffset, uint32_t sourceStride, const void* extraSource, uint32_t extraStride,
    uint32_t extraByteCount, uint32_t flags, uint32_t constant)
{
    if (vertexCount == 0)
        return;
    BatchTransformSetup s = {};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 3; ++row)
            s.position[col][row] = matrix.Get(row, col);
    // Negating a basis column has the same effect as negating that source coordinate before the
    // transform. The translation is left alone, and the bases below are taken from the unmirrored
    // matrix.
    if ((flags & kBatchMirrorX) != 0)
        for (float& value : s.position[0])
            value = -value;
    if ((flags & kBatchMirrorY) != 0)
        for (float& value : s.position[1])
            value = -value;
    const bool hasNormal = normalOffset >= 0;
    const bool hasTangent = tangentOffset >= 0;
    // Position-only copies (small sprites, mostly) skip the bases they never read.
    if (hasNormal || hasTangent || (flags & (kBatchAddNormal | kBatchAddTangent)) != 0)
    {
        s.tangentBasis = BatchUpperLeft(matrix);
        s.normalBasis = (flags & kBatchInverseTransposeNormals) != 0 ? BatchInverseTranspose(s.tangentBasis) : s.tangentBasis;
        const bool mirrored = (flags & kBatchMirrored) != 0;
        for (int r = 0; r < 3; ++r)
        {
            // Column 2 is where the basis sends +z. It comes from the normal basis, so a generated
            // normal follows the inverse-transpose flag just as a source normal does.
            s.generatedNormal[r] = mirrored ? -s.normalBasis.c[2][r] : s.normalBasis.c[2][r];
            s.generatedTangent[r] = s.tangentBasis.c[0][r];
        }
        s.generatedTangent[3] = mirrored ? -1.0f : 1.0f;
    }

    const bool generate = (flags & (kBatchAddNormal | kBatchAddConstant | kBatchAddTexCoord | kBatchAddTangent)) != 0;
    // Whole words only: 10 extra bytes copy as 2 words, and the last 2 bytes are dropped.
    const uint32_t extraWords = extraSource != nullptr ? extraByteCount / 4 : 0;
    kBatchTransformLoops[(hasNormal ? 4 : 0) | (hasTangent ? 2 : 0) | (generate ? 1 : 0)](static_cast<uint8_t*>(destination), s, vertexCount,
        static_cast<const uint8_t*>(source), normalOffset, tangentOffset, sourceStride, static_cast<const uint8_t*>(extraSource),
        extraStride, extraWords, flags, constant);
}
