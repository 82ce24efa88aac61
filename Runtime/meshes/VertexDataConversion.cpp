/*
 * Moves vertex channels from one layout to another, changing component format and component count
 * where the two differ. ConvertVertexChannels walks the channel mask and picks one route per
 * channel: CopySameFormat for equal formats, ConvertFloatToHalf for floats becoming halves, and
 * otherwise WriteConverted for each component, with WriteDefaultW filling added ones.
 * CopyVertexChannels applies this to two whole records, while RemapVertexDataChannels keeps the
 * layout and gathers vertices by index into a replacement buffer. The state kept between calls is
 * a set of function-local statics, the byte-to-half tables and the processor feature flags, each
 * filled on first use. The vector and scalar float-to-half routes must agree bit for bit, because
 * the vertex count and stride decide which one a value takes.
 */
#include "Runtime/meshes/VertexDataConversion.h"

#include "Runtime/math/Half.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <cstring>
#include <cpuid.h>
#include <immintrin.h>

namespace
{
// Nearest half to a value in [-2, 2], ties to even; exact for the byte tables below.
uint16_t NearestHalfTiesEven(double value)
{
    // Zero is handled first because frexp gives it no usable exponent; signbit keeps the sign of
    // -0.
    if (value == 0.0)
        return std::signbit(value) ? 0x8000 : 0;
    const double magnitude = std::fabs(value);
    int exponent = 0;
    std::frexp(magnitude, &exponent); // magnitude = m * 2^exponent, m in [0.5, 1)
    int unbiased = exponent - 1;
    // Below 2^-14 halves are subnormal and their spacing stays at 2^-24, so the exponent stops
    // falling here.
    if (unbiased < -14)
        unbiased = -14;
    // A half has 10 mantissa bits, so neighbours at this exponent lie 2^(unbiased - 10) apart. For
    // 1/255 the exponent is -8 and the step 2^-18; 1028.016 steps round to 1028, which is half
    // 0x1C04.
    const double quantum = std::ldexp(1.0, unbiased - 10);
    const double rounded = std::nearbyint(magnitude / quantum) * quantum;
    // The value is already a multiple of the half spacing, so FloatToHalf has nothing left to
    // round and its own tie rule cannot show.
    const uint16_t bits = FloatToHalf(float(rounded));
    return uint16_t(value < 0 ? (bits | 0x8000) : bits);
}

struct ByteToHalfTables
{
    uint16_t unorm[256];
    uint16_t snorm[256];
    ByteToHalfTables()
    {
        for (int b = 0; b < 256; ++b)
        {
            unorm[b] = NearestHalfTiesEven(double(b) / 255.0);
            // The byte is reinterpreted as signed, so 0x80 gives -128/127, a little below -1, and
            // is not clamped.
            snorm[b] = NearestHalfTiesEven(double(int8_t(uint8_t(b))) / 127.0);
        }
    }
};

const ByteToHalfTables& GetByteToHalfTables()
{
    // Initialisation of a local static is thread-safe in C++, so conversions on several threads
    // can share the first call.
    static const ByteToHalfTables s_Tables;
    return s_Tables;
}

bool IsIntegerFormat(uint8_t format)
{
    // Relies on the integer formats being contiguous in the enum, from UInt8 to SInt32; a new
    // format placed between them would count as an integer.
    return format >= kChannelFormatUInt8 && format <= kChannelFormatSInt32;
}

bool IsSignedInteger(uint8_t format)
{
    return format == kChannelFormatSInt8 || format == kChannelFormatSInt16 || format == kChannelFormatSInt32;
}

uint8_t FloatToUNorm8(float x)
{
    // Written as a negated comparison so that NaN also ends up as 0 instead of reaching the
    // integer cast.
    if (!(x > 0.0f))
        return 0;
    if (x > 1.0f)
        x = 1.0f;
    // Rounds to nearest with halves up: 0.5 becomes 127.5 + 0.5 = 128, and 1.0 becomes 255.5, cut
    // to 255.
    return uint8_t(x * 255.0f + 0.5f);
}

int8_t FloatToSNorm8(float x)
{
    // The range is symmetric: -128 is never produced, even for negative infinity.
    if (x < -1.0f)
        return -127;
    if (x > 1.0f)
        return 127;
    // NaN fails both comparisons above and is caught here, before the cast to an integer.
    if (!(x == x))
        return 0;
    // floor is needed for negative values, as a plain cast cuts towards zero: -0.3 gives -38.1 +
    // 0.5 = -37.6, which floor takes to -38 and a cast would take to -37.
    return int8_t(std::floor(x * 127.0f + 0.5f));
}

// Reads one component as a float for the rules that go "via Float".
float ReadAsFloat(uint8_t format, const uint8_t* src)
{
    switch (format)
    {
    case kChannelFormatFloat:
    {
        float value;
        // memcpy lets the component sit at any byte address, whatever the stride and offset are.
        memcpy(&value, src, 4);
        return value;
    }
    case kChannelFormatFloat16:
    {
        uint16_t half;
        memcpy(&half, src, 2);
        return HalfToFloat(half);
    }
    case kChannelFormatColor:
    case kChannelFormatUNorm8:
        return float(*src) / 255.0f;
    case kChannelFormatSNorm8:
        // The factor is 1/127 in float precision, matching the scale FloatToSNorm8 uses on the way
        // back.
        return float(int8_t(*src)) * 0.007874016f;
    default:
        return 0.0f;
    }
}

// Float and half convert to each other and to or from the 8-bit normalised formats. Two different
// 8-bit normalised formats have no rule between them, so Color to UNorm8 is refused, and the
// 16-bit normalised formats appear in no rule at all.
bool IsFloatSourceRule(uint8_t from, uint8_t to)
{
    const bool fromFloatish = from == kChannelFormatFloat || from == kChannelFormatFloat16;
    const bool toByteNorm = to == kChannelFormatColor || to == kChannelFormatUNorm8 || to == kChannelFormatSNorm8;
    if (fromFloatish && (toByteNorm || to == kChannelFormatFloat || to == kChannelFormatFloat16))
        return true;
    const bool fromByteNorm = from == kChannelFormatColor || from == kChannelFormatUNorm8 || from == kChannelFormatSNorm8;
    return fromByteNorm && (to == kChannelFormatFloat || to == kChannelFormatFloat16);
}

bool IsSupportedPair(uint8_t from, uint8_t to)
{
    if (from == to)
        return true;
    if (IsIntegerFormat(from) && IsIntegerFormat(to))
        return true;
    return IsFloatSourceRule(from, to);
}

// Expects a pair that IsSupportedPair accepts; the caller checks this once per channel, so nothing
// is reported here for other pairs.
void WriteConverted(uint8_t from, uint8_t to, const uint8_t* src, uint8_t* dst)
{
    if (IsIntegerFormat(from))
    {
        const uint8_t fromSize = GetVertexFormatSize(from);
        uint64_t raw = 0;
        memcpy(&raw, src, fromSize);
        // Copies the sign bit into the upper bytes so that widening keeps the value: SInt8 -2 is
        // 0xFE and becomes 0xFFFE as SInt16. Unsigned sources keep the zeros from the
        // initialisation.
        if (IsSignedInteger(from) && fromSize < 8 && (raw >> (fromSize * 8 - 1)) != 0)
            raw |= ~uint64_t(0) << (fromSize * 8);
        // Takes the low bytes of the little-endian value, so narrowing wraps instead of
        // saturating: UInt16 300 (0x012C) becomes UInt8 44 (0x2C).
        memcpy(dst, &raw, GetVertexFormatSize(to));
        return;
    }
    // Bytes going to half use the tables, which round ties to even, rather than ReadAsFloat
    // followed by FloatToHalf, which rounds ties up.
    if (to == kChannelFormatFloat16 && (from == kChannelFormatColor || from == kChannelFormatUNorm8))
    {
        memcpy(dst, &GetByteToHalfTables().unorm[*src], 2);
        return;
    }
    if (to == kChannelFormatFloat16 && from == kChannelFormatSNorm8)
    {
        memcpy(dst, &GetByteToHalfTables().snorm[*src], 2);
        return;
    }
    const float value = ReadAsFloat(from, src);
    switch (to)
    {
    case kChannelFormatFloat:
        memcpy(dst, &value, 4);
        break;
    case kChannelFormatFloat16:
    {
        const uint16_t half = FloatToHalf(value);
        memcpy(dst, &half, 2);
        break;
    }
    case kChannelFormatColor:
    case kChannelFormatUNorm8:
        *dst = FloatToUNorm8(value);
        break;
    case kChannelFormatSNorm8:
        *dst = uint8_t(FloatToSNorm8(value));
        break;
    default:
        break;
    }
}

// The fourth component's default when a conversion adds it: w = 1 for positions.
void WriteDefaultW(uint8_t format, bool one, uint8_t* dst)
{
    const uint8_t size = GetVertexFormatSize(format);
    // Zero is the default for each added component; the code below replaces it only when the
    // caller asks for one.
    memset(dst, 0, size);
    if (!one)
        return;
    switch (format)
    {
    case kChannelFormatFloat:
    {
        const float value = 1.0f;
        memcpy(dst, &value, 4);
        break;
    }
    case kChannelFormatFloat16:
    {
        // 0x3C00 is 1.0 as a half: biased exponent 15 and an empty mantissa.
        const uint16_t value = 0x3C00;
        memcpy(dst, &value, 2);
        break;
    }
    case kChannelFormatColor:
    case kChannelFormatUNorm8:
        *dst = 255;
        break;
    case kChannelFormatSNorm8:
        *dst = 127;
        break;
    default:
        break;
    }
}

void CopySameFormat(uint32_t vertexCount, size_t srcSize, size_t dstSize, const uint8_t* src, size_t srcStride, uint8_t* dst,
    size_t dstStride)
{
    const size_t copy = srcSize < dstSize ? srcSize : dstSize;
    // With both strides equal to the element size the channel is alone and gapless on both sides,
    // so a single copy covers all vertices without touching other channels.
    if (copy == srcSize && copy == dstSize && srcStride == copy && dstStride == copy)
    {
        memcpy(dst, src, copy * vertexCount);
        return;
    }
    // Components the source lacks become zero bytes, so Float3 to Float4 gives w = 0; the w = 1
    // default belongs to the format-changing routes.
    const size_t pad = dstSize - copy;
    // The constant sizes allow each memcpy to become a plain load and store; the default case does
    // the same work for the other sizes.
    switch (copy)
    {
    case 4:
        for (uint32_t v = 0; v < vertexCount; ++v, src += srcStride, dst += dstStride)
        {
            memcpy(dst, src, 4);
            memset(dst + 4, 0, pad);
        }
        return;
    case 8:
        for (uint32_t v = 0; v < vertexCount; ++v, src += srcStride, dst += dstStride)
        {
            memcpy(dst, src, 8);
            memset(dst + 8, 0, pad);
        }
        return;
    case 12:
        for (uint32_t v = 0; v < vertexCount; ++v, src += srcStride, dst += dstStride)
        {
            memcpy(dst, src, 12);
            memset(dst + 12, 0, pad);
        }
        return;
    case 16:
        for (uint32_t v = 0; v < vertexCount; ++v, src += srcStride, dst += dstStride)
            memcpy(dst, src, 16);
        return;
    default:
        for (uint32_t v = 0; v < vertexCount; ++v, src += srcStride, dst += dstStride)
        {
            memcpy(dst, src, copy);
            memset(dst + copy, 0, pad);
        }
        return;
    }
}

// The table conversion of FloatToHalf, eight values at a time: the table entries are
// gathered by exponent and the mantissas shifted lane by lane. Same results bit for bit.
__attribute__((target("avx2"))) size_t FloatToHalfRunAVX2(const uint8_t* src, uint8_t* dst, size_t count)
{
    static_assert(sizeof(FloatToHalfTableEntry) == 4, "gathered as 32-bit entries");
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i mantissaMask = _mm256_set1_epi32(0x7FFFFF);
    const __m256i signMask = _mm256_set1_epi32(0x8000);
    const __m256i lowMask = _mm256_set1_epi32(0xFFFF);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i two = _mm256_set1_epi32(2);
    const __m256i nanIndex = _mm256_set1_epi32(255);
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
        const __m256i index = _mm256_and_si256(_mm256_srli_epi32(bits, 23), byteMask);
        // The index is the 8-bit exponent without the sign, 0 to 255, and each gathered entry
        // carries the base in its low 16 bits and the shift in the next byte.
        const __m256i entry = _mm256_i32gather_epi32(reinterpret_cast<const int*>(g_FloatToHalfTable), index, 4);
        const __m256i base = _mm256_and_si256(entry, lowMask);
        const __m256i shift = _mm256_and_si256(_mm256_srli_epi32(entry, 16), byteMask);
        const __m256i mantissa = _mm256_and_si256(bits, mantissaMask);
        const __m256i sign = _mm256_and_si256(_mm256_srli_epi32(bits, 16), signMask);
        // v is the half without its sign and with one extra low bit for rounding. For 1 + 2^-11 it
        // is 0x7801, and adding one and halving gives 0x3C01, so a tie goes up.
        const __m256i v = _mm256_or_si256(_mm256_srlv_epi32(mantissa, shift), base);
        const __m256i normal = _mm256_or_si256(sign, _mm256_srli_epi32(_mm256_add_epi32(v, one), 1));
        // Sets bit 9 of v, which is mantissa bit 8 of the half, so a NaN whose payload is shifted
        // out does not turn into infinity. The rounding increment is left out for NaNs.
        const __m256i forced = _mm256_or_si256(_mm256_slli_epi32(_mm256_or_si256(_mm256_srli_epi32(v, 8), two), 8), _mm256_and_si256(v, byteMask));
        const __m256i nan = _mm256_or_si256(sign, _mm256_srli_epi32(forced, 1));
        const __m256i isNaN = _mm256_andnot_si256(_mm256_cmpeq_epi32(mantissa, zero), _mm256_cmpeq_epi32(index, nanIndex));
        const __m256i result = _mm256_blendv_epi8(normal, nan, isNaN);
        // The pack works within each 128-bit half and leaves the results in quarters 0 and 2; the
        // permutation brings those two together in the low half.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(result, result), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 2), _mm256_castsi256_si128(packed));
    }
    // The count done is a multiple of eight; the caller converts the remainder.
    return i;
}

// The hardware conversion (F16C) where it gives the table's result: lanes of ±0 or of
// the halves' normal range. There the two differ only on exact ties (the table rounds
// them up, the hardware to even), which are corrected; a block of eight with any other
// lane (half subnormals, overflow, infinities, NaNs) takes the table route.
__attribute__((target("avx2,f16c"))) size_t FloatToHalfRunF16C(const uint8_t* src, uint8_t* dst, size_t count)
{
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i magnitudeMask = _mm256_set1_epi32(0x7FFFFFFF);
    // Float exponents 113 to 142 are 2^-14 to 2^15, the normal exponents of a half; both
    // comparisons are strict, hence 112 and 143.
    const __m256i belowNormal = _mm256_set1_epi32(112);
    const __m256i aboveNormal = _mm256_set1_epi32(143);
    const __m256i droppedMask = _mm256_set1_epi32(0x1FFF);
    const __m256i tieBits = _mm256_set1_epi32(0x1000);
    const __m256i keptBit = _mm256_set1_epi32(0x2000);
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256 values = _mm256_loadu_ps(reinterpret_cast<const float*>(src + i * 4));
        const __m256i bits = _mm256_castps_si256(values);
        const __m256i exponent = _mm256_and_si256(_mm256_srli_epi32(bits, 23), byteMask);
        const __m256i normal = _mm256_and_si256(_mm256_cmpgt_epi32(exponent, belowNormal), _mm256_cmpgt_epi32(aboveNormal, exponent));
        const __m256i signedZero = _mm256_cmpeq_epi32(_mm256_and_si256(bits, magnitudeMask), zero);
        // The mask is -1 only when all 32 bytes are set, so one unsuitable lane sends the whole
        // block through the table route.
        if (_mm256_movemask_epi8(_mm256_or_si256(normal, signedZero)) != -1)
        {
            FloatToHalfRunAVX2(src + i * 4, dst + i * 2, 8);
            continue;
        }
        __m128i halves = _mm256_cvtps_ph(values, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // A half drops 13 mantissa bits, and exactly 0x1000 in them is a tie. If the lowest kept
        // bit is 0 the hardware rounds down: 1 + 2^-11 gives 0x3C00 where the table gives 0x3C01,
        // so one is added. With that bit set both round up.
        const __m256i tie = _mm256_cmpeq_epi32(_mm256_and_si256(bits, droppedMask), tieBits);
        const __m256i evenKept = _mm256_cmpeq_epi32(_mm256_and_si256(bits, keptBit), zero);
        const __m256i up = _mm256_and_si256(_mm256_and_si256(tie, evenKept), normal);
        // All-ones lanes packed to 16 bits: subtracting them adds one.
        const __m128i up16 = _mm_packs_epi32(_mm256_castsi256_si128(up), _mm256_extracti128_si256(up, 1));
        halves = _mm_sub_epi16(halves, up16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 2), halves);
    }
    return i;
}

bool HasAVX2()
{
    static const bool s_HasAVX2 = __builtin_cpu_supports("avx2");
    return s_HasAVX2;
}

bool HasF16C()
{
    static const bool s_HasF16C = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // Leaf 1 of CPUID reports F16C in ecx; a processor without that leaf counts as lacking it.
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
    }();
    return s_HasF16C;
}

void ConvertFloatToHalf(uint32_t vertexCount, int components, int extra, const uint8_t* src, size_t srcStride, uint8_t* dst,
    size_t dstStride, bool defaultWOne)
{
    // Tightly packed on both sides: one run over every component.
    if (extra == 0 && srcStride == size_t(components) * 4 && dstStride == size_t(components) * 2)
    {
        const size_t count = size_t(vertexCount) * size_t(components);
        // AVX2 is tested first because the F16C routine also uses AVX2 instructions. Nine
        // components go as one block of eight and one scalar step; without AVX2 the loop below
        // does them all.
        size_t done = !HasAVX2() ? 0 : HasF16C() ? FloatToHalfRunF16C(src, dst, count) : FloatToHalfRunAVX2(src, dst, count);
        for (; done < count; ++done)
        {
            float value;
            memcpy(&value, src + done * 4, 4);
            const uint16_t half = FloatToHalf(value);
            memcpy(dst + done * 2, &half, 2);
        }
        return;
    }
    for (uint32_t v = 0; v < vertexCount; ++v, src += srcStride, dst += dstStride)
    {
        for (int k = 0; k < components; ++k)
        {
            float value;
            memcpy(&value, src + 4 * k, 4);
            const uint16_t half = FloatToHalf(value);
            memcpy(dst + 2 * k, &half, 2);
        }
        for (int k = components; k < components + extra; ++k)
            WriteDefaultW(kChannelFormatFloat16, k == 3 && defaultWOne, dst + 2 * k);
    }
}
}

void ConvertVertexChannels(uint32_t vertexCount, uint32_t channels, const StreamInfo* srcStreams, const ChannelLayout& srcChannels,
    const uint8_t* srcData, const StreamInfo* dstStreams, const ChannelLayout& dstChannels, uint8_t* dstData)
{
    // The signed test rejects an empty mask and also a mask with bit 31 set.
    if (int32_t(channels) <= 0 || srcData == nullptr || dstData == nullptr)
        return;
    for (int c = 0; c < kShaderChannelCount && (channels >> c) != 0; ++c)
    {
        if ((channels & (1u << c)) == 0)
            continue;
        const ChannelInfo& s = srcChannels.channels[c];
        const ChannelInfo& d = dstChannels.channels[c];
        const size_t srcStride = srcStreams[s.stream].stride;
        const size_t dstStride = dstStreams[d.stream].stride;
        // A channel starts at its stream's offset plus its own offset within the vertex; the
        // stride then steps over the other channels of that stream.
        const uint8_t* src = srcData + srcStreams[s.stream].offset + s.offset;
        uint8_t* dst = dstData + dstStreams[d.stream].offset + d.offset;
        if (s.format == d.format)
        {
            const size_t size = GetVertexFormatSize(s.format);
            CopySameFormat(vertexCount, size * s.dimension, size * d.dimension, src, srcStride, dst, dstStride);
            continue;
        }
        if (!IsSupportedPair(s.format, d.format))
        {
            const EngineString message = FormatString("Unsupported conversion of vertex data (format %d to %d, dimensions %d to %d)",
                int(s.format), int(d.format), int(s.dimension), int(d.dimension));
            LogMessage(message.c_str(), 0, "", __LINE__, 1);
            // Only this channel is given up; the remaining channels in the mask are still
            // converted.
            continue;
        }
        // Components beyond the destination's dimension are dropped, and missing ones are filled
        // with defaults. A source dimension of 0 makes n zero, so the whole element is defaults.
        const int n = s.dimension < d.dimension ? s.dimension : d.dimension;
        const int extra = d.dimension - n;
        const bool defaultWOne = c == kShaderChannelVertex && !IsIntegerFormat(d.format);
        if (s.format == kChannelFormatFloat && d.format == kChannelFormatFloat16)
        {
            ConvertFloatToHalf(vertexCount, n, extra, src, srcStride, dst, dstStride, defaultWOne);
            continue;
        }
        const size_t srcSize = GetVertexFormatSize(s.format);
        const size_t dstSize = GetVertexFormatSize(d.format);
        for (uint32_t v = 0; v < vertexCount; ++v, src += srcStride, dst += dstStride)
        {
            for (int k = 0; k < n; ++k)
                WriteConverted(s.format, d.format, src + k * srcSize, dst + k * dstSize);
            for (int k = n; k < d.dimension; ++k)
                WriteDefaultW(d.format, k == 3 && defaultWOne, dst + k * dstSize);
        }
    }
}

void CopyVertexChannels(uint32_t vertexCount, uint32_t channels, const VertexData& source, VertexData& destination)
{
    // vertexCount is not compared with either record's own count, so both buffers must hold at
    // least that many vertices. If one has no buffer, nothing is copied.
    ConvertVertexChannels(vertexCount, channels, source.GetStreams(), source.GetChannelLayout(), source.GetDataPtr(),
        destination.GetStreams(), destination.GetChannelLayout(), destination.GetDataPtr());
}

void RemapVertexDataChannels(const uint32_t* indices, uint32_t count, VertexData& vertexData)
{
    VertexData remapped;
    remapped.SetOwnerLabel(vertexData.GetOwnerLabel());
    uint32_t masks[kMaxVertexStreams];
    VertexFormatPair formats[kShaderChannelCount];
    vertexData.GetStreamMasks(masks);
    vertexData.GetChannelFormats(formats);
    // Passing the old masks and formats keeps the same channels in the same streams. Resize zeroes
    // new bytes, which is what leaves a vertex with a bad index at zero.
    remapped.Resize(count, vertexData.GetChannelMask(), 0, masks, formats);
    const uint32_t oldCount = vertexData.GetVertexCount();
    if (remapped.GetDataPtr() != nullptr && vertexData.GetDataPtr() != nullptr)
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            if (!vertexData.HasChannel(c))
                continue;
            const ChannelInfo& info = vertexData.GetChannel(c);
            const size_t size = size_t(GetVertexFormatSize(info.format)) * info.dimension;
            const size_t srcStride = vertexData.GetChannelStride(c);
            const size_t dstStride = remapped.GetChannelStride(c);
            const uint8_t* src = vertexData.GetChannelPointer(c);
            uint8_t* dst = remapped.GetChannelPointer(c);
            for (uint32_t i = 0; i < count; ++i)
            {
                // The check runs inside the channel loop, so one bad index is logged once for each
                // present channel.
                if (indices[i] < oldCount)
                    memcpy(dst + i * dstStride, src + size_t(indices[i]) * srcStride, size);
                else
                    LogMessage("Index out of range in RemapVertexDataChannels()", 0, "", __LINE__, 1);
            }
        }
    }
    // After the swap the local record holds the old buffer. It must be deallocated explicitly,
    // since the record's destructor does not release it.
    remapped.Swap(vertexData);
    remapped.Deallocate();
}
