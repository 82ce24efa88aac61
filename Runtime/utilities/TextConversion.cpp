#include "Runtime/utilities/TextConversion.h"

#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <immintrin.h>

namespace
{
// Number-to-text conversions format into a buffer of this size, so they are cut
// at 254 characters (only "%f" of huge doubles gets that long).
constexpr size_t kNumberBufferSize = 255;

const char kHexDigits[] = "0123456789abcdef";

// ASCII lower-case of every byte. The comparison loops fold through this table
// rather than ToLower's arithmetic: one load per byte measured about three times
// faster on typical paths.
struct LowerCaseTable
{
    uint8_t map[256];

    constexpr LowerCaseTable() : map()
    {
        for (int i = 0; i < 256; ++i)
            map[i] = uint8_t(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
};
constexpr LowerCaseTable kLowerCase;

inline unsigned Fold(char c)
{
    return kLowerCase.map[uint8_t(c)];
}

// Value of one hex digit: the low nibble of the character, plus 9 for the
// letters (both 'A'..'F' and 'a'..'f' have bit 6 set, digits do not).
inline uint8_t HexNibble(char c)
{
    const uint8_t u = uint8_t(c);
    return uint8_t((u & 0x0F) + 9 * (u >> 6));
}

bool IsNumberText(const char* text, size_t length)
{
    size_t i = 0;
    if (length > 0 && (text[0] == '+' || text[0] == '-'))
        i = 1;

    bool hasDigit = false;
    bool hasSeparator = false;
    for (; i < length; ++i)
    {
        const char c = text[i];
        if (uint8_t(c - '0') < 10u)
            hasDigit = true;
        else if ((c == '.' || c == ',') && !hasSeparator)
            hasSeparator = true;
        else
            return false;
    }
    return hasDigit;
}

EngineString NumberText(const char* buffer, int written)
{
    if (written < 0)
        written = 0;
    const size_t length = size_t(written) < kNumberBufferSize ? size_t(written) : kNumberBufferSize - 1;
    return EngineString(buffer, length, kMemString);
}

template<size_t N>
EngineString DigestText(const uint8_t (&digest)[N])
{
    char hex[2 * N];
    BytesToHexString(digest, N, hex);
    return EngineString(hex, 2 * N, kMemString);
}
} // namespace

int StrCmp(const char* a, const char* b)
{
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
    while (*pa != 0 && *pa == *pb)
    {
        ++pa;
        ++pb;
    }
    return int(*pa) - int(*pb);
}

// StrICmp compares a chunk of both texts at a time (32 bytes with AVX2 where the
// processor has it, else 16 with SSE2): the chunks are folded with SIMD compares
// and compared, and the first position where the folded bytes differ or the first
// text ends gives the result, exactly as the byte loop would. A chunk may read past
// the end of a text, but never across a page boundary (near one the comparison
// takes smaller steps, down to single bytes), so it never touches a page the text
// does not lie in. Those reads are outside the text's object, hence the
// sanitizers are off for these functions.
namespace
{
constexpr uintptr_t kStrICmpPageBytes = 4096;

inline uintptr_t PageOffset(const char* p)
{
    return reinterpret_cast<uintptr_t>(p) & (kStrICmpPageBytes - 1);
}

// The result at the first position where the texts' folded bytes differ or a ends.
inline int FoldedDifference(const char* a, const char* b, size_t i)
{
    return int(Fold(a[i])) - int(Fold(b[i]));
}

// One step at position i: a 16-byte chunk when both fit in their pages, else one
// byte. True with the result when the texts differ or end within it; otherwise i
// moves past it.
__attribute__((always_inline, no_sanitize("address", "thread"))) inline bool StrICmpStep16(const char* a, const char* b, size_t& i, int& result)
{
    constexpr uintptr_t kChunk = 16;
    if (PageOffset(a + i) <= kStrICmpPageBytes - kChunk && PageOffset(b + i) <= kStrICmpPageBytes - kChunk)
    {
        // 'A'..'Z' moved to the bottom of the signed byte range, so that one signed
        // compare picks exactly them (bytes above 127 land elsewhere and are never
        // folded, as in the table).
        const __m128i shiftUpper = _mm_set1_epi8(char(128 - 'A'));
        const __m128i pastUpper = _mm_set1_epi8(char(-128 + 26));
        const __m128i caseBit = _mm_set1_epi8(0x20);
        auto fold = [&](__m128i bytes) {
            const __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(bytes, shiftUpper), pastUpper);
            return _mm_or_si128(bytes, _mm_and_si128(upper, caseBit));
        };
        const __m128i chunkA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i chunkB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i same = _mm_cmpeq_epi8(fold(chunkA), fold(chunkB));
        const __m128i ended = _mm_cmpeq_epi8(chunkA, _mm_setzero_si128());
        const unsigned stop = unsigned(_mm_movemask_epi8(_mm_andnot_si128(ended, same))) ^ 0xFFFFu;
        if (stop == 0)
        {
            i += kChunk;
            return false;
        }
        result = FoldedDifference(a, b, i + size_t(__builtin_ctz(stop)));
        return true;
    }
    const unsigned ca = Fold(a[i]);
    const unsigned cb = Fold(b[i]);
    if (ca != cb || ca == 0)
    {
        result = int(ca) - int(cb);
        return true;
    }
    ++i;
    return false;
}

__attribute__((target("avx2"), no_sanitize("address", "thread"))) int StrICmpAvx2(const char* a, const char* b)
{
    constexpr uintptr_t kChunk = 32;
    const __m256i shiftUpper = _mm256_set1_epi8(char(128 - 'A'));
    const __m256i pastUpper = _mm256_set1_epi8(char(-128 + 26));
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    for (size_t i = 0;;)
    {
        if (PageOffset(a + i) <= kStrICmpPageBytes - kChunk && PageOffset(b + i) <= kStrICmpPageBytes - kChunk)
        {
            const __m256i chunkA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
            const __m256i chunkB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
            // (A lambda would not be compiled for AVX2: the folds are written out.)
            const __m256i upperA = _mm256_cmpgt_epi8(pastUpper, _mm256_add_epi8(chunkA, shiftUpper));
            const __m256i upperB = _mm256_cmpgt_epi8(pastUpper, _mm256_add_epi8(chunkB, shiftUpper));
            const __m256i foldedA = _mm256_or_si256(chunkA, _mm256_and_si256(upperA, caseBit));
            const __m256i foldedB = _mm256_or_si256(chunkB, _mm256_and_si256(upperB, caseBit));
            const __m256i same = _mm256_cmpeq_epi8(foldedA, foldedB);
            const __m256i ended = _mm256_cmpeq_epi8(chunkA, _mm256_setzero_si256());
            const uint32_t stop = ~uint32_t(_mm256_movemask_epi8(_mm256_andnot_si256(ended, same)));
            if (stop == 0)
            {
                i += kChunk;
                continue;
            }
            return FoldedDifference(a, b, i + size_t(__builtin_ctz(stop)));
        }
        int result;
        if (StrICmpStep16(a, b, i, result))
            return result;
    }
}

// Read once at start-up; a comparison made before that takes the SSE2 loop.
const bool s_StrICmpUsesAvx2 = __builtin_cpu_supports("avx2");
} // namespace

__attribute__((no_sanitize("address", "thread"))) int StrICmp(const char* a, const char* b)
{
    if (s_StrICmpUsesAvx2)
        return StrICmpAvx2(a, b);
    for (size_t i = 0;;)
    {
        int result;
        if (StrICmpStep16(a, b, i, result))
            return result;
    }
}

int StrNCmp(const char* a, const char* b, size_t n)
{
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned ca = pa[i];
        const unsigned cb = pb[i];
        if (ca != cb || ca == 0)
            return int(ca) - int(cb);
    }
    return 0;
}

int StrNICmp(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned ca = Fold(a[i]);
        const unsigned cb = Fold(b[i]);
        if (ca != cb || ca == 0)
            return int(ca) - int(cb);
    }
    return 0;
}

bool BeginsWith(const char* text, const char* prefix)
{
    // A text shorter than the prefix fails on its terminator.
    for (; *prefix != 0; ++text, ++prefix)
    {
        if (*text != *prefix)
            return false;
    }
    return true;
}

bool BeginsWithCaseInsensitive(const char* text, const char* prefix)
{
    for (; *prefix != 0; ++text, ++prefix)
    {
        if (Fold(*text) != Fold(*prefix))
            return false;
    }
    return true;
}

bool EndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    if (textLength < suffixLength)
        return false;
    return StrNCmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool EndsWithCaseInsensitive(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    if (textLength < suffixLength)
        return false;
    return StrNICmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

const char* StrStr(const char* text, const char* pattern)
{
    return std::strstr(text, pattern);
}

char* StrStr(char* text, const char* pattern)
{
    return std::strstr(text, pattern);
}

const char* StrIStr(const char* text, const char* pattern)
{
    if (pattern == nullptr || *pattern == 0)
        return text;
    if (text == nullptr)
        return nullptr;

    const unsigned first = Fold(*pattern);
    for (; *text != 0; ++text)
    {
        if (Fold(*text) != first)
            continue;
        size_t i = 1;
        while (pattern[i] != 0 && Fold(text[i]) == Fold(pattern[i]))
            ++i;
        if (pattern[i] == 0)
            return text;
        // The text ran out inside the candidate: no later start can fit either.
        if (text[i] == 0)
            return nullptr;
    }
    return nullptr;
}

char* StrIStr(char* text, const char* pattern)
{
    return const_cast<char*>(StrIStr(static_cast<const char*>(text), pattern));
}

bool IsNumber(const EngineString& text)
{
    return IsNumberText(text.c_str(), text.size());
}

bool IsNumber(const char* text)
{
    return IsNumberText(text, std::strlen(text));
}

int32_t StringToInt(const char* text)
{
    return int32_t(std::strtol(text, nullptr, 10));
}

uint32_t StringToUInt(const char* text)
{
    return uint32_t(std::strtoul(text, nullptr, 10));
}

int64_t StringToInt64(const char* text)
{
    return int64_t(std::strtoll(text, nullptr, 10));
}

uint64_t StringToUInt64(const char* text)
{
    return uint64_t(std::strtoull(text, nullptr, 10));
}

float StringToFloat(const char* text, int32_t* charactersUsed)
{
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }

    double value = 0.0;
    for (; uint8_t(*p - '0') < 10u; ++p)
        value = value * 10.0 + double(*p - '0');

    if (*p == '.')
    {
        ++p;
        double weight = 0.1;
        for (; uint8_t(*p - '0') < 10u; ++p)
        {
            value += double(*p - '0') * weight;
            weight *= 0.1;
        }
    }

    if (negative)
        value = -value;
    if (charactersUsed != nullptr)
        *charactersUsed = int32_t(p - text);
    return float(value);
}

EngineString IntToString(int32_t value)
{
    char buffer[kNumberBufferSize];
    return NumberText(buffer, std::snprintf(buffer, sizeof(buffer), "%i", value));
}

EngineString UIntToString(uint32_t value)
{
    char buffer[kNumberBufferSize];
    return NumberText(buffer, std::snprintf(buffer, sizeof(buffer), "%u", value));
}

EngineString Int64ToString(int64_t value)
{
    char buffer[kNumberBufferSize];
    return NumberText(buffer, std::snprintf(buffer, sizeof(buffer), "%lli", static_cast<long long>(value)));
}

EngineString UInt64ToString(uint64_t value)
{
    char buffer[kNumberBufferSize];
    return NumberText(buffer, std::snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(value)));
}

EngineString DoubleToString(double value)
{
    char buffer[kNumberBufferSize];
    return NumberText(buffer, std::snprintf(buffer, sizeof(buffer), "%f", value));
}

EngineString FloatToString(float value, const char* format)
{
    constexpr float kMaxFloat = 3.4028235e38f;
    if (std::isnan(value))
        return EngineString("NaN", 3, kMemString);
    if (value < -kMaxFloat)
        return EngineString("-Infinity", 9, kMemString);
    if (value > kMaxFloat)
        return EngineString("Infinity", 8, kMemString);

    char buffer[kNumberBufferSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = std::snprintf(buffer, sizeof(buffer), format, double(value));
#pragma GCC diagnostic pop
    return NumberText(buffer, written);
}

void HexStringToBytes(const char* hex, size_t byteCount, void* bytes)
{
    uint8_t* out = static_cast<uint8_t*>(bytes);
    for (size_t i = 0; i < byteCount; ++i)
        out[i] = uint8_t((HexNibble(hex[2 * i]) << 4) | HexNibble(hex[2 * i + 1]));
}

void BytesToHexString(const void* bytes, size_t count, char* hex)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i)
    {
        hex[2 * i] = kHexDigits[in[i] >> 4];
        hex[2 * i + 1] = kHexDigits[in[i] & 0x0F];
    }
}

EngineString BytesToHexEngineString(const void* bytes, size_t count)
{
    EngineString result(kMemString);
    result.resize(2 * count);
    BytesToHexString(bytes, count, result.data());
    return result;
}

EngineString DigestToHexString(const uint8_t (&digest)[16])
{
    return DigestText(digest);
}

EngineString DigestToHexString(const uint8_t (&digest)[20])
{
    return DigestText(digest);
}

EngineString FormatBytes(int64_t bytes)
{
    if (bytes < 0)
        return EngineString("Unknown", 7, kMemString);
    if (bytes < 512)
        return FormatStringFixedBuffer("%ld B", static_cast<long>(bytes));
    if (bytes < 512 * 1024)
        return FormatStringFixedBuffer("%01.1f KB", double(bytes) / 1024.0);
    const int64_t kilobytes = bytes / 1024;
    if (kilobytes < 512 * 1024)
        return FormatStringFixedBuffer("%01.1f MB", double(kilobytes) / 1024.0);
    return FormatStringFixedBuffer("%01.2f GB", double(bytes / (1024 * 1024)) / 1024.0);
}

bool ConvertUTF16ToASCII(char* output, const uint16_t* units, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (units[i] >= 128)
            return false;
        output[i] = char(units[i]);
    }
    return true;
}

void ConvertUTF16ToBytesTruncating(char* output, const uint16_t* units, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        output[i] = char(units[i] & 0xFF);
}

EngineString ToLower(const EngineString& text)
{
    // Constructed from the characters rather than copied, so a reference source
    // still gives an owned result.
    EngineString lowered(text.c_str(), text.size(), text.get_memory_label());
    for (char& c : lowered)
        c = char(Fold(c));
    return lowered;
}
