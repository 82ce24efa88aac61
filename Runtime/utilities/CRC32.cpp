#include "Runtime/utilities/CRC32.h"

#include <array>
#include <cstring>

#include <immintrin.h>

namespace
{
// Entry n is the register after shifting the byte n through eight reflected steps of
// the polynomial. Built by the compiler, so the table lives in read-only data.
constexpr std::array<uint32_t, 256> MakeCRC32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n)
    {
        uint32_t value = n;
        for (int step = 0; step < 8; ++step)
            value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[n] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCRC32Table = MakeCRC32Table();

// Known entries of the standard byte-wise table of this parameter set.
static_assert(kCRC32Table[0] == 0x00000000u);
static_assert(kCRC32Table[1] == 0x77073096u);
static_assert(kCRC32Table[128] == 0xEDB88320u);
static_assert(kCRC32Table[255] == 0x2D02EF8Du);

// Slice k, entry n: the register after shifting the byte n followed by k zero bytes,
// so that eight bytes fold in with eight independent lookups instead of a chain of
// eight. Slice 0 is the byte-wise table above. Also built by the compiler.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCRC32Slices()
{
    std::array<std::array<uint32_t, 256>, 8> slices{};
    slices[0] = kCRC32Table;
    for (size_t k = 1; k < slices.size(); ++k)
        for (uint32_t n = 0; n < 256; ++n)
        {
            const uint32_t previous = slices[k - 1][n];
            slices[k][n] = (previous >> 8) ^ kCRC32Table[previous & 0xFF];
        }
    return slices;
}

constexpr std::array<std::array<uint32_t, 256>, 8> kCRC32Slices = MakeCRC32Slices();

uint32_t UpdateBytewise(uint32_t crc, const uint8_t* p, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        crc = kCRC32Table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Eight bytes per step (the register is little-endian against the input bytes), the
// remainder byte by byte.
uint32_t UpdateSliced(uint32_t crc, const uint8_t* p, size_t length)
{
    while (length >= 8)
    {
        uint64_t word;
        memcpy(&word, p, sizeof(word));
        const uint32_t low = uint32_t(word) ^ crc;
        const uint32_t high = uint32_t(word >> 32);
        crc = kCRC32Slices[7][low & 0xFF] ^ kCRC32Slices[6][(low >> 8) & 0xFF] ^
              kCRC32Slices[5][(low >> 16) & 0xFF] ^ kCRC32Slices[4][low >> 24] ^
              kCRC32Slices[3][high & 0xFF] ^ kCRC32Slices[2][(high >> 8) & 0xFF] ^
              kCRC32Slices[1][(high >> 16) & 0xFF] ^ kCRC32Slices[0][high >> 24];
        p += 8;
        length -= 8;
    }
    return UpdateBytewise(crc, p, length);
}

// Eight units per step: packed to their low bytes in a register (the packing saturates
// units above 255, which the caller's ASCII test rejects), then sliced as eight bytes.
uint32_t UpdateUnitsSliced(uint32_t crc, const uint16_t* units, size_t count, uint16_t& unitBits, __m128i bits)
{
    while (count >= 8)
    {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
        bits = _mm_or_si128(bits, eight);
        const uint64_t word = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(eight, eight)));
        const uint32_t low = uint32_t(word) ^ crc;
        const uint32_t high = uint32_t(word >> 32);
        crc = kCRC32Slices[7][low & 0xFF] ^ kCRC32Slices[6][(low >> 8) & 0xFF] ^
              kCRC32Slices[5][(low >> 16) & 0xFF] ^ kCRC32Slices[4][low >> 24] ^
              kCRC32Slices[3][high & 0xFF] ^ kCRC32Slices[2][(high >> 8) & 0xFF] ^
              kCRC32Slices[1][(high >> 16) & 0xFF] ^ kCRC32Slices[0][high >> 24];
        units += 8;
        count -= 8;
    }
    // Only whether a lane reached 128 matters to the caller.
    const __m128i above = _mm_and_si128(bits, _mm_set1_epi16(int16_t(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) != 0xFFFF)
        unitBits |= 0x80;
    for (size_t i = 0; i < count; ++i)
    {
        unitBits |= units[i];
        crc = kCRC32Table[(crc ^ units[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

// Carry-less multiplication folding: four 128-bit lanes are folded forward over 64
// bytes at a time, then into one lane, then reduced to 32 bits (Barrett reduction).
// The constants are powers of x modulo the polynomial, in the reflected domain:
// x^(4*128+32), x^(4*128-32) for the 64-byte fold, x^(128+32), x^(128-32) for the
// 16-byte fold, x^64 for the last 64 bits, and the polynomial with its Barrett quotient.
// Takes a length of at least 64 that is a multiple of 16; load(offset) gives the 16
// input bytes at that offset.
template<class Load>
__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateFoldedFrom(uint32_t crc, size_t length, Load load)
{
    size_t p = 0;
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = load(p + 0x00);
    __m128i x2 = load(p + 0x10);
    __m128i x3 = load(p + 0x20);
    __m128i x4 = load(p + 0x30);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
    p += 64;
    length -= 64;

    while (length >= 64)
    {
        const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), load(p + 0x00));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), load(p + 0x10));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), load(p + 0x20));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), load(p + 0x30));
        p += 64;
        length -= 64;
    }

    // Four lanes into one.
    const __m128i lanes[3] = {x2, x3, x4};
    for (const __m128i& next : lanes)
    {
        const __m128i folded = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, next), folded);
    }
    while (length >= 16)
    {
        const __m128i folded = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, load(p)), folded);
        p += 16;
        length -= 16;
    }

    // 128 bits to 64.
    __m128i x = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x);
    x = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x);

    // Barrett reduction to 32 bits.
    x = _mm_and_si128(x1, low32);
    x = _mm_clmulepi64_si128(x, poly, 0x10);
    x = _mm_and_si128(x, low32);
    x = _mm_clmulepi64_si128(x, poly, 0x00);
    x1 = _mm_xor_si128(x1, x);
    return uint32_t(_mm_extract_epi32(x1, 1));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateFolded(uint32_t crc, const uint8_t* p, size_t length)
{
    return UpdateFoldedFrom(crc, length, [p](size_t offset) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset)); });
}

// The same over UTF-16 units taken as their low bytes: sixteen units packed into each
// 16-byte lane (the packing saturates units above 255, which the caller's ASCII test
// rejects; every unit's bits are gathered for it). count: at least 64, a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateUnitsFolded(uint32_t crc, const uint16_t* units, size_t count, __m128i& bits)
{
    __m128i gathered = bits;
    const uint32_t result = UpdateFoldedFrom(crc, count, [units, &gathered](size_t offset) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + offset));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + offset + 8));
        gathered = _mm_or_si128(gathered, _mm_or_si128(first, second));
        return _mm_packus_epi16(first, second);
    });
    bits = gathered;
    return result;
}

bool CpuHasCarrylessMultiply()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

// Asked of the processor once.
bool CarrylessMultiplyAvailable()
{
    static const bool s_Folding = CpuHasCarrylessMultiply();
    return s_Folding;
}

// Below this length the folding set-up costs more than it saves.
constexpr size_t kFoldMinimum = 64;
}

namespace
{
// a(x) b(x) modulo the polynomial, both reflected (bit 31 is x^0).
constexpr uint32_t MultiplyModPolynomial(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1)
    {
        if ((a & m) != 0)
            product ^= b;
        b = (b & 1) != 0 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// Entry k is x^(2^k) modulo the polynomial. Squaring the last entry gives the first
// again (asserted below), so entry k & 31 serves every k.
constexpr std::array<uint32_t, 32> MakePowersOfX()
{
    std::array<uint32_t, 32> powers{};
    uint32_t p = 1u << 30; // x^1
    for (uint32_t& power : powers)
    {
        power = p;
        p = MultiplyModPolynomial(p, p);
    }
    return powers;
}

constexpr std::array<uint32_t, 32> kPowersOfX = MakePowersOfX();
static_assert(MultiplyModPolynomial(kPowersOfX[31], kPowersOfX[31]) == kPowersOfX[0]);
}

uint32_t CRC32Combine(uint32_t first, uint32_t second, uint64_t secondLength)
{
    // first shifted past secondLength zero bytes is first x^(8 secondLength); the
    // initial and final complements cancel against the second's.
    uint32_t shift = 1u << 31; // x^0
    for (uint32_t k = 3; secondLength != 0; secondLength >>= 1, ++k)
        if ((secondLength & 1) != 0)
            shift = MultiplyModPolynomial(kPowersOfX[k & 31], shift);
    return MultiplyModPolynomial(shift, first) ^ second;
}

uint32_t CRC32Update(uint32_t crc, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (length >= kFoldMinimum && CarrylessMultiplyAvailable())
    {
        const size_t folded = length & ~size_t(15);
        crc = UpdateFolded(crc, p, folded);
        p += folded;
        length -= folded;
    }
    return UpdateSliced(crc, p, length);
}

uint32_t CRC32UpdateUnitLowBytes(uint32_t crc, const uint16_t* units, size_t count, uint16_t& unitBits)
{
    __m128i bits = _mm_setzero_si128();
    if (count >= kFoldMinimum && CarrylessMultiplyAvailable())
    {
        const size_t folded = count & ~size_t(15);
        crc = UpdateUnitsFolded(crc, units, folded, bits);
        units += folded;
        count -= folded;
    }
    return UpdateUnitsSliced(crc, units, count, unitBits, bits);
}
