/*
 * Turns the luma and chroma planes of a 4:2:0 picture into RGBA bytes in a destination image, row
 * by row. SourcesOfRow first resolves a row's plane pointers, including bottom-up order and the
 * place of alpha; the row is then covered left to right by blocks of sixteen, blocks of eight,
 * pairs and a last single pixel. ConvertPixel and the two block kernels carry the same integer
 * arithmetic, so a pixel's result does not depend on which of them handles it, and a changed
 * coefficient has to change in all three.
 */
#include "Modules/video/playback/VideoFrameConversion.h"

#include "Runtime/textures/ImageReference.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace
{
inline uint8_t ClampToByte(int32_t value)
{
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The factors are scaled by 64, which the shift by 6 takes out again. With neutral chroma (128), Y
// 16 gives 0, Y 235 gives 74 * 219 = 16206, shifted to 253, and Y 255 gives 276, clamped to 255.
inline void ConvertPixel(int32_t y, int32_t cb, int32_t cr, uint8_t alpha, uint8_t* out)
{
    const int32_t c = 74 * (y - 16);
    // Arithmetic shifts of negative values round toward minus infinity.
    out[0] = ClampToByte((c + 102 * (cr - 128)) >> 6);
    out[1] = ClampToByte((c - 25 * (cb - 128) - 52 * (cr - 128)) >> 6);
    out[2] = ClampToByte((c + 127 * (cb - 128)) >> 6);
    out[3] = alpha;
}

// Destination row r's sources: luma row p, chroma row p / 2, alpha row p, where p is r
// or, for a flipped picture, its mirror row.
struct RowSources
{
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
    const uint8_t* alpha;
};

// The row is mirrored first and the chroma row derived from the result. With flipHeight 5,
// destination row 0 reads luma row 4 and chroma row 2, and row 1 reads luma row 3 and chroma row
// 1. The destination row must be below flipHeight or the index turns negative; RowsToConvert sees
// to that.
inline RowSources SourcesOfRow(const VideoYCbCrPlanes& planes, int32_t destinationRow, int32_t width)
{
    const int32_t row = planes.flipHeight > 0 ? planes.flipHeight - 1 - destinationRow : destinationRow;
    RowSources sources;
    sources.y = planes.y + row * planes.yStride;
    sources.cb = planes.cb + (row >> 1) * planes.cbStride;
    sources.cr = planes.cr + (row >> 1) * planes.crStride;
    sources.alpha = nullptr;
    // Without a plane of its own, alpha is read from luma columns width to 2 * width - 1, so the
    // luma row must be that long.
    if (planes.alphaInFrame)
        sources.alpha = planes.alpha != nullptr ? planes.alpha + row * planes.alphaStride : sources.y + width;
    return sources;
}

// Gives the scalar paths the same opaque default that the block kernels get from a vector of 0xFF
// bytes.
inline uint8_t AlphaAt(const RowSources& sources, int32_t x)
{
    return sources.alpha != nullptr ? sources.alpha[x] : uint8_t(255);
}

// Eight pixels: 16-bit products (each fits), saturating sums (only blue can leave the
// 16-bit range, and there the clamp gives 255 either way), shift, unsigned saturation.
inline void ConvertEight(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* alpha, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i luma = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero), _mm_set1_epi16(16));
    int32_t cb4 = 0;
    int32_t cr4 = 0;
    // Four chroma samples cover eight pixels. Copying exactly four bytes keeps the load from
    // running past the end of a chroma row and asks no alignment of the pointer.
    __builtin_memcpy(&cb4, cb, 4);
    __builtin_memcpy(&cr4, cr, 4);
    __m128i u = _mm_unpacklo_epi8(_mm_cvtsi32_si128(cb4), zero);
    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(cr4), zero);
    // Each chroma sample serves two neighbouring pixels.
    u = _mm_sub_epi16(_mm_unpacklo_epi16(u, u), _mm_set1_epi16(128));
    v = _mm_sub_epi16(_mm_unpacklo_epi16(v, v), _mm_set1_epi16(128));
    const __m128i c = _mm_mullo_epi16(luma, _mm_set1_epi16(74));
    const __m128i red = _mm_srai_epi16(_mm_adds_epi16(c, _mm_mullo_epi16(v, _mm_set1_epi16(102))), 6);
    const __m128i green = _mm_srai_epi16(
        _mm_subs_epi16(_mm_subs_epi16(c, _mm_mullo_epi16(u, _mm_set1_epi16(25))), _mm_mullo_epi16(v, _mm_set1_epi16(52))), 6);
    // With Y and Cb at 255 the sum is 17686 + 16129 = 33815. The saturating add holds it at 32767,
    // which shifts to 511 and packs to 255; a wrapping add would go negative and pack to 0.
    const __m128i blue = _mm_srai_epi16(_mm_adds_epi16(c, _mm_mullo_epi16(u, _mm_set1_epi16(127))), 6);
    const __m128i a = alpha != nullptr ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha)) : _mm_set1_epi8(char(0xFF));
    const __m128i r8 = _mm_packus_epi16(red, zero);
    const __m128i g8 = _mm_packus_epi16(green, zero);
    const __m128i b8 = _mm_packus_epi16(blue, zero);
    // Interleaving bytes gives R G and B A couples; interleaving those as 16-bit units puts a
    // pixel's four bytes in order.
    const __m128i rg = _mm_unpacklo_epi8(r8, g8);
    const __m128i ba = _mm_unpacklo_epi8(b8, a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(rg, ba));
}

// Sixteen pixels with AVX2, the same 16-bit arithmetic in twice the lanes. Packing works
// within each 128-bit half, so the halves hold pixels 0-7 and 8-15 until the stores.
__attribute__((target("avx2"))) void ConvertSixteen(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* alpha, uint8_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i luma = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))), _mm256_set1_epi16(16));
    const __m128i u8 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), _mm_setzero_si128());
    const __m128i v8 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), _mm_setzero_si128());
    // The high half is the first argument: chroma samples 4-7, doubled, go there for pixels 8-15,
    // and samples 0-3 go to the low half for pixels 0-7.
    const __m256i u = _mm256_sub_epi16(_mm256_set_m128i(_mm_unpackhi_epi16(u8, u8), _mm_unpacklo_epi16(u8, u8)), _mm256_set1_epi16(128));
    const __m256i v = _mm256_sub_epi16(_mm256_set_m128i(_mm_unpackhi_epi16(v8, v8), _mm_unpacklo_epi16(v8, v8)), _mm256_set1_epi16(128));
    const __m256i c = _mm256_mullo_epi16(luma, _mm256_set1_epi16(74));
    const __m256i red = _mm256_srai_epi16(_mm256_adds_epi16(c, _mm256_mullo_epi16(v, _mm256_set1_epi16(102))), 6);
    const __m256i green = _mm256_srai_epi16(
        _mm256_subs_epi16(_mm256_subs_epi16(c, _mm256_mullo_epi16(u, _mm256_set1_epi16(25))), _mm256_mullo_epi16(v, _mm256_set1_epi16(52))), 6);
    const __m256i blue = _mm256_srai_epi16(_mm256_adds_epi16(c, _mm256_mullo_epi16(u, _mm256_set1_epi16(127))), 6);
    // Widening and packing again puts alpha bytes 0-7 in the low half and 8-15 in the high half,
    // as the colours lie. A plain load would leave bytes 8-15 in the low half, where the unpack
    // below drops them.
    const __m256i a = alpha != nullptr ? _mm256_packus_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha))), zero)
                                       : _mm256_set1_epi8(char(0xFF));
    const __m256i rg = _mm256_unpacklo_epi8(_mm256_packus_epi16(red, zero), _mm256_packus_epi16(green, zero));
    const __m256i ba = _mm256_unpacklo_epi8(_mm256_packus_epi16(blue, zero), a);
    const __m256i low = _mm256_unpacklo_epi16(rg, ba);
    const __m256i high = _mm256_unpackhi_epi16(rg, ba);
    // Here low holds pixels 0-3 and 8-11, high holds 4-7 and 12-15. Selector 0x20 joins the two
    // lower halves into pixels 0-7, and 0x31 the two upper halves into 8-15.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

// ConvertSixteen is compiled for AVX2 whatever the file's own target, so its caller must ask here
// first. The processor is queried once and the answer kept.
bool HasAvx2()
{
    static const bool s_HasAvx2 = __builtin_cpu_supports("avx2");
    return s_HasAvx2;
}
} // namespace

namespace
{
// A flipped picture of 4 rows fills only 4 rows of a 6-row destination. With flipHeight 0 the
// destination height alone decides, so the planes must hold that many rows.
int32_t RowsToConvert(const VideoYCbCrPlanes& planes, const ImageReference& destination)
{
    const int32_t height = destination.GetHeight();
    return planes.flipHeight > 0 && planes.flipHeight < height ? planes.flipHeight : height;
}
} // namespace

void ConvertYCbCrToRGBA(const VideoYCbCrPlanes& planes, ImageReference& destination)
{
    const int32_t width = destination.GetWidth();
    const int32_t height = RowsToConvert(planes, destination);
    if (destination.GetImageData() == nullptr || width <= 0 || height <= 0)
        return;
    // Width 45 splits into 32 pixels by sixteen (with AVX2), 8 by eight, two pairs and one alone.
    // The stages start at an even x, so x / 2 stays on the right chroma sample.
    const int32_t simdWidth = width & ~7;
    const int32_t wideWidth = HasAvx2() ? width & ~15 : 0;
    for (int32_t row = 0; row < height; ++row)
    {
        const RowSources sources = SourcesOfRow(planes, row, width);
        uint8_t* out = destination.GetRowPtr(row);
        int32_t x = 0;
        for (; x < wideWidth; x += 16)
            ConvertSixteen(sources.y + x, sources.cb + x / 2, sources.cr + x / 2, sources.alpha != nullptr ? sources.alpha + x : nullptr, out + 4 * x);
        for (; x < simdWidth; x += 8)
            ConvertEight(sources.y + x, sources.cb + x / 2, sources.cr + x / 2, sources.alpha != nullptr ? sources.alpha + x : nullptr, out + 4 * x);
        // The rest by pairs sharing one chroma sample; an odd last pixel alone, never
        // reading past the row.
        for (; x + 1 < width; x += 2)
        {
            const int32_t cb = sources.cb[x / 2];
            const int32_t cr = sources.cr[x / 2];
            ConvertPixel(sources.y[x], cb, cr, AlphaAt(sources, x), out + 4 * x);
            ConvertPixel(sources.y[x + 1], cb, cr, AlphaAt(sources, x + 1), out + 4 * x + 4);
        }
        // For width 45 this is x 44 with chroma sample 22, so a chroma row must hold (width + 1) /
        // 2 samples.
        if (x < width)
            ConvertPixel(sources.y[x], sources.cb[x / 2], sources.cr[x / 2], AlphaAt(sources, x), out + 4 * x);
    }
}

// Shares the early return, row count and row sources with the fast version, so differing output
// points to the block kernels or the pairing there.
void ConvertYCbCrToRGBAScalar(const VideoYCbCrPlanes& planes, ImageReference& destination)
{
    const int32_t width = destination.GetWidth();
    const int32_t height = RowsToConvert(planes, destination);
    if (destination.GetImageData() == nullptr || width <= 0 || height <= 0)
        return;
    for (int32_t row = 0; row < height; ++row)
    {
        const RowSources sources = SourcesOfRow(planes, row, width);
        uint8_t* out = destination.GetRowPtr(row);
        for (int32_t x = 0; x < width; ++x)
            ConvertPixel(sources.y[x], sources.cb[x / 2], sources.cr[x / 2], AlphaAt(sources, x), out + 4 * x);
    }
}
