/*
 * Turns a byte range into a 32-, 64- or 128-bit hash by choosing a routine for its length and
 * mixing the words it reads with multiplications, rotations and xors. Short inputs are read from
 * both ends with overlapping words, so a length between two word sizes needs no padding or byte
 * loop. Long inputs mix in their last bytes before or after a loop over fixed-size blocks, so the
 * tail may overlap bytes the loop has hashed. The 64- and 128-bit hashes share LongStep, and the
 * 128-bit one falls back to CityMurmur for less than 128 bytes. Results depend on every constant,
 * read offset and statement order, so a change to one of them changes stored hashes.
 */
#include "Runtime/utilities/CityHash.h"

#include <cstring>
#include <utility>

// Written for a little-endian machine: words are read in memory order, unaligned.
namespace
{
typedef std::pair<uint64_t, uint64_t> Pair64;

// All three are odd, so multiplying by one of them modulo 2^64 loses no information. k2 is also
// the 64-bit hash of zero bytes.
constexpr uint64_t k0 = 0xc3a5c85c97cb3127ull;
constexpr uint64_t k1 = 0xb492b66fbe98f273ull;
constexpr uint64_t k2 = 0x9ae16a3b2f90404full;

// Multipliers of the 32-bit hash (those of Murmur3).
constexpr uint32_t c1 = 0xcc9e2d51u;
constexpr uint32_t c2 = 0x1b873593u;

// The copy through memcpy allows any alignment and avoids aliasing trouble. The caller must
// guarantee eight readable bytes at p, which is why the routines below are split by length.
inline uint64_t Fetch64(const uint8_t* p)
{
    uint64_t value;
    memcpy(&value, p, sizeof(value));
    return value;
}

inline uint32_t Fetch32(const uint8_t* p)
{
    uint32_t value;
    memcpy(&value, p, sizeof(value));
    return value;
}

// Rotates right. Zero is handled apart because a shift by the full 64 bits is undefined in C++.
inline uint64_t Rotate(uint64_t value, int shift)
{
    return shift == 0 ? value : (value >> shift) | (value << (64 - shift));
}

inline uint32_t Rotate32(uint32_t value, int shift)
{
    return shift == 0 ? value : (value >> shift) | (value << (32 - shift));
}

// Folds the top 17 bits into the lowest ones. A multiplication carries changes only upwards, so
// without this step the low bits would not see the high ones.
inline uint64_t ShiftMix(uint64_t value)
{
    return value ^ (value >> 47);
}

// The 128-to-64-bit mix.
inline uint64_t Hash128to64(uint64_t low, uint64_t high)
{
    constexpr uint64_t kMul = 0x9ddfea08eb382d69ull;
    uint64_t a = (low ^ high) * kMul;
    a ^= a >> 47;
    uint64_t b = (high ^ a) * kMul;
    b ^= b >> 47;
    b *= kMul;
    return b;
}

inline uint64_t HashLen16(uint64_t u, uint64_t v)
{
    return Hash128to64(u, v);
}

// Same steps as Hash128to64, but with the caller's multiplier. The callers derive it from the
// length, so the length also affects the result through mul.
inline uint64_t HashLen16(uint64_t u, uint64_t v, uint64_t mul)
{
    uint64_t a = (u ^ v) * mul;
    a ^= a >> 47;
    uint64_t b = (v ^ a) * mul;
    b ^= b >> 47;
    b *= mul;
    return b;
}

// 32-bit finaliser and combining step (those of Murmur3).
inline uint32_t FinalMix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

inline uint32_t Mur(uint32_t a, uint32_t h)
{
    a *= c1;
    a = Rotate32(a, 17);
    a *= c2;
    h ^= a;
    h = Rotate32(h, 19);
    return h * 5 + 0xe6546b64u;
}

uint32_t Hash32Len0to4(const uint8_t* s, size_t length)
{
    // For zero bytes the loop is skipped and the result comes from b = 0, c = 9 and length 0, so s
    // is not read.
    uint32_t b = 0;
    uint32_t c = 9;
    for (size_t i = 0; i < length; ++i)
    {
        // The bytes enter as signed values.
        const signed char v = static_cast<signed char>(s[i]);
        // Byte 0x80 adds 0xFFFFFF80 here, not 0x80. Reading the bytes as unsigned would change the
        // hash of inputs with bytes from 0x80 up.
        b = b * c1 + uint32_t(int32_t(v));
        c ^= b;
    }
    return FinalMix32(Mur(b, Mur(uint32_t(length), c)));
}

uint32_t Hash32Len5to12(const uint8_t* s, size_t length)
{
    uint32_t a = uint32_t(length);
    uint32_t b = uint32_t(length) * 5;
    uint32_t c = 9;
    const uint32_t d = b;
    a += Fetch32(s);
    b += Fetch32(s + length - 4);
    // The offset is 0 for lengths 5 to 7 and 4 for lengths 8 to 12. With 12 bytes the three reads
    // start at 0, 4 and 8 and cover the input exactly; with 5 they start at 0, 0 and 1.
    c += Fetch32(s + ((length >> 1) & 4));
    return FinalMix32(Mur(c, Mur(b, Mur(a, d))));
}

uint32_t Hash32Len13to24(const uint8_t* s, size_t length)
{
    // The six reads cover all lengths from 13 to 24. At 24 they start at 8, 4, 16, 12, 0 and 20
    // and do not overlap; at 13 they start at 2, 4, 5, 6, 0 and 9 and do.
    const uint32_t a = Fetch32(s - 4 + (length >> 1));
    const uint32_t b = Fetch32(s + 4);
    const uint32_t c = Fetch32(s + length - 8);
    const uint32_t d = Fetch32(s + (length >> 1));
    const uint32_t e = Fetch32(s);
    const uint32_t f = Fetch32(s + length - 4);
    const uint32_t h = uint32_t(length);
    return FinalMix32(Mur(f, Mur(e, Mur(d, Mur(c, Mur(b, Mur(a, h)))))));
}

uint64_t HashLen0to16(const uint8_t* s, size_t length)
{
    if (length >= 8)
    {
        // Adding an even number to the odd k2 keeps the multiplier odd while making it differ by
        // length.
        const uint64_t mul = k2 + length * 2;
        const uint64_t a = Fetch64(s) + k2;
        // The last eight bytes overlap the first eight when the length is below 16: at 10 the
        // reads cover bytes 0 to 7 and 2 to 9.
        const uint64_t b = Fetch64(s + length - 8);
        const uint64_t c = Rotate(b, 37) * mul + a;
        const uint64_t d = (Rotate(a, 25) + b) * mul;
        return HashLen16(c, d, mul);
    }
    if (length >= 4)
    {
        const uint64_t mul = k2 + length * 2;
        const uint64_t a = Fetch32(s);
        // The length is 4 to 7 here and fits in the three low bits that the shift leaves free, so
        // the sum keeps both values apart.
        return HashLen16(length + (a << 3), Fetch32(s + length - 4), mul);
    }
    if (length > 0)
    {
        const uint8_t a = s[0];
        // One to three bytes are covered by first, middle and last: length 1 reads s[0] three
        // times, length 2 reads s[0], s[1], s[1], and length 3 reads each byte once.
        const uint8_t b = s[length >> 1];
        const uint8_t c = s[length - 1];
        const uint32_t y = uint32_t(a) + (uint32_t(b) << 8);
        const uint32_t z = uint32_t(length) + (uint32_t(c) << 2);
        return ShiftMix(y * k2 ^ z * k0) * k2;
    }
    // Reached for length 0 alone, without touching s.
    return k2;
}

uint64_t HashLen17to32(const uint8_t* s, size_t length)
{
    // The first 16 and the last 16 bytes cover the input; at length 17 the second pair of words
    // starts at byte 1.
    const uint64_t mul = k2 + length * 2;
    const uint64_t a = Fetch64(s) * k1;
    const uint64_t b = Fetch64(s + 8);
    const uint64_t c = Fetch64(s + length - 8) * mul;
    const uint64_t d = Fetch64(s + length - 16) * k2;
    return HashLen16(Rotate(a + b, 43) + Rotate(c, 30) + d, a + Rotate(b + k2, 18) + c, mul);
}

// A 16-byte hash of 48 bytes: four words and two seeds.
inline Pair64 WeakHashLen32WithSeeds(uint64_t w, uint64_t x, uint64_t y, uint64_t z, uint64_t a, uint64_t b)
{
    a += w;
    b = Rotate(b + a + z, 21);
    // Keeps the sum from before x and y are added, so that the second half of the result depends
    // on it separately.
    const uint64_t c = a;
    a += x;
    a += y;
    b += Rotate(a, 44);
    return Pair64(a + z, b + c);
}

inline Pair64 WeakHashLen32WithSeeds(const uint8_t* s, uint64_t a, uint64_t b)
{
    return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a, b);
}

uint64_t HashLen33to64(const uint8_t* s, size_t length)
{
    // The first 32 and the last 32 bytes are read, overlapping below 64.
    const uint64_t mul = k2 + length * 2;
    uint64_t a = Fetch64(s) * k2;
    uint64_t b = Fetch64(s + 8);
    const uint64_t c = Fetch64(s + length - 24);
    const uint64_t d = Fetch64(s + length - 32);
    const uint64_t e = Fetch64(s + 16) * k2;
    const uint64_t f = Fetch64(s + 24) * 9;
    const uint64_t g = Fetch64(s + length - 8);
    const uint64_t h = Fetch64(s + length - 16) * mul;
    const uint64_t u = Rotate(a + g, 43) + (Rotate(b, 30) + c) * 9;
    const uint64_t v = ((a + g) ^ d) + f + 1;
    // The byte swap brings the high bytes of the product, which depend on the most input bits,
    // down to where the next multiplication can spread them again.
    const uint64_t w = __builtin_bswap64((u + v) * mul) + h;
    const uint64_t x = Rotate(e + f, 42) + c;
    const uint64_t y = (__builtin_bswap64((v + w) * mul) + g) * mul;
    const uint64_t z = e + f + c;
    a = __builtin_bswap64((x + z) * mul + y) + b;
    b = ShiftMix((z + a) * mul + d + h) * mul;
    return b + x;
}

// One 64-byte step of the long loop, shared by the 64- and 128-bit hashes.
inline void LongStep(const uint8_t* s, uint64_t& x, uint64_t& y, uint64_t& z, Pair64& v, Pair64& w)
{
    // The statements build on one another and must keep their order. In particular v is replaced
    // before w, because computing v still needs the old w.first. The 64 bytes at s are covered by
    // the two 32-byte hashes; the single fetches mix some of those words in a second time.
    x = Rotate(x + y + v.first + Fetch64(s + 8), 37) * k1;
    y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
    x ^= w.second;
    y += v.first + Fetch64(s + 40);
    z = Rotate(z + w.first, 33) * k1;
    v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
    w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
    std::swap(z, x);
}

// The Murmur-style 128-bit hash used below 128 bytes.
CityUInt128 CityMurmur(const uint8_t* s, size_t length, CityUInt128 seed)
{
    uint64_t a = seed.low;
    uint64_t b = seed.high;
    uint64_t c = 0;
    uint64_t d = 0;
    if (length <= 16)
    {
        a = ShiftMix(a * k1) * k1;
        c = b * k1 + HashLen0to16(s, length);
        // Below eight bytes a whole word cannot be read, so c, which already holds the hash of the
        // bytes, takes its place.
        d = ShiftMix(a + (length >= 8 ? Fetch64(s) : c));
    }
    else
    {
        // The last 16 bytes are mixed in first, so the loop below may stop with up to 16 bytes
        // unread.
        c = HashLen16(Fetch64(s + length - 8) + k1, a);
        d = HashLen16(b + length, c + Fetch64(s + length - 16));
        a += d;
        // Steps of 16 bytes while more than 16 bytes were left before the step.
        ptrdiff_t remaining = ptrdiff_t(length) - 16;
        // With 40 bytes, remaining starts at 24; the steps hash bytes 0 to 15 and 16 to 31 and
        // leave it at -8, while bytes 24 to 39 were mixed in above. The count must be signed
        // because it can pass below zero.
        do
        {
            a ^= ShiftMix(Fetch64(s) * k1) * k1;
            a *= k1;
            b ^= a;
            c ^= ShiftMix(Fetch64(s + 8) * k1) * k1;
            c *= k1;
            d ^= c;
            s += 16;
            remaining -= 16;
        } while (remaining > 0);
    }
    a = HashLen16(a, c);
    b = HashLen16(d, b);
    return CityUInt128{a ^ b, HashLen16(b, a)};
}
}

// Picks the routine by length; the order of the tests gives each one the range its reads need. For
// zero bytes the pointer is not read.
uint64_t CityHash64(const void* bytes, size_t length)
{
    const uint8_t* s = static_cast<const uint8_t*>(bytes);
    if (length <= 16)
        return HashLen0to16(s, length);
    if (length <= 32)
        return HashLen17to32(s, length);
    if (length <= 64)
        return HashLen33to64(s, length);

    // Longer inputs: hash the end first, then 64-byte chunks from the start with 56
    // bytes of state.
    uint64_t x = Fetch64(s + length - 40);
    uint64_t y = Fetch64(s + length - 16) + Fetch64(s + length - 56);
    uint64_t z = HashLen16(Fetch64(s + length - 48) + length, Fetch64(s + length - 24));
    Pair64 v = WeakHashLen32WithSeeds(s + length - 64, length, z);
    Pair64 w = WeakHashLen32WithSeeds(s + length - 32, y + k1, x);
    x = x * k1 + Fetch64(s);

    // Rounds down to whole chunks but leaves 1 to 64 bytes for the reads from the end made above:
    // 65 gives 64, 128 gives 64 and 129 gives 128. The result is at least 64 here, so the do loop
    // ends at exactly zero.
    size_t remaining = (length - 1) & ~size_t(63);
    do
    {
        LongStep(s, x, y, z, v, w);
        s += 64;
        remaining -= 64;
    } while (remaining != 0);
    return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z, HashLen16(v.second, w.second) + x);
}

uint64_t CityHash64WithSeed(const void* bytes, size_t length, uint64_t seed)
{
    return CityHash64WithSeeds(bytes, length, k2, seed);
}

// The seeds enter after the content hash, so a known CityHash64 value can be seeded without
// reading the bytes again.
uint64_t CityHash64WithSeeds(const void* bytes, size_t length, uint64_t seed0, uint64_t seed1)
{
    return HashLen16(CityHash64(bytes, length) - seed0, seed1);
}

uint32_t CityHash32(const void* bytes, size_t length)
{
    const uint8_t* s = static_cast<const uint8_t*>(bytes);
    if (length <= 4)
        return Hash32Len0to4(s, length);
    if (length <= 12)
        return Hash32Len5to12(s, length);
    if (length <= 24)
        return Hash32Len13to24(s, length);

    uint32_t h = uint32_t(length);
    uint32_t g = c1 * uint32_t(length);
    uint32_t f = g;
    // The last 20 bytes go into h, g and f before the loop. Lengths here are at least 25, so these
    // reads stay inside the input.
    const uint32_t a0 = Rotate32(Fetch32(s + length - 4) * c1, 17) * c2;
    const uint32_t a1 = Rotate32(Fetch32(s + length - 8) * c1, 17) * c2;
    const uint32_t a2 = Rotate32(Fetch32(s + length - 16) * c1, 17) * c2;
    const uint32_t a3 = Rotate32(Fetch32(s + length - 12) * c1, 17) * c2;
    const uint32_t a4 = Rotate32(Fetch32(s + length - 20) * c1, 17) * c2;
    h ^= a0;
    h = Rotate32(h, 19);
    h = h * 5 + 0xe6546b64u;
    h ^= a2;
    h = Rotate32(h, 19);
    h = h * 5 + 0xe6546b64u;
    g ^= a1;
    g = Rotate32(g, 19);
    g = g * 5 + 0xe6546b64u;
    g ^= a3;
    g = Rotate32(g, 19);
    g = g * 5 + 0xe6546b64u;
    f += a4;
    f = Rotate32(f, 19);
    f = f * 5 + 0xe6546b64u;

    // Leaves 1 to 20 bytes to the tail reads above: 40 bytes give one round, 41 give two.
    size_t iterations = (length - 1) / 20;
    do
    {
        const uint32_t b0 = Rotate32(Fetch32(s) * c1, 17) * c2;
        const uint32_t b1 = Fetch32(s + 4);
        const uint32_t b2 = Rotate32(Fetch32(s + 8) * c1, 17) * c2;
        const uint32_t b3 = Rotate32(Fetch32(s + 12) * c1, 17) * c2;
        const uint32_t b4 = Fetch32(s + 16);
        h ^= b0;
        h = Rotate32(h, 18);
        h = h * 5 + 0xe6546b64u;
        f += b1;
        f = Rotate32(f, 19);
        f = f * c1;
        g += b2;
        g = Rotate32(g, 18);
        g = g * 5 + 0xe6546b64u;
        h ^= b3 + b1;
        h = Rotate32(h, 19);
        h = h * 5 + 0xe6546b64u;
        g ^= b4;
        g = __builtin_bswap32(g) * 5;
        h += b4 * 5;
        h = __builtin_bswap32(h);
        f += b0;
        // Rotate the roles: (f, h, g) becomes (g, f, h).
        std::swap(f, h);
        std::swap(f, g);
        s += 20;
    } while (--iterations != 0);

    g = Rotate32(g, 11) * c1;
    g = Rotate32(g, 17) * c1;
    f = Rotate32(f, 11) * c1;
    f = Rotate32(f, 17) * c1;
    h = Rotate32(h + g, 19);
    h = h * 5 + 0xe6546b64u;
    h = Rotate32(h, 17) * c1;
    h = Rotate32(h + f, 19);
    h = h * 5 + 0xe6546b64u;
    h = Rotate32(h, 17) * c1;
    return h;
}

// Below 128 bytes CityMurmur does the work; from there on 56 bytes of state run through LongStep
// in rounds of 128 bytes, followed by the tail and a final mix.
CityUInt128 CityHash128WithSeed(const void* bytes, size_t length, CityUInt128 seed)
{
    const uint8_t* s = static_cast<const uint8_t*>(bytes);
    if (length < 128)
        return CityMurmur(s, length, seed);

    Pair64 v;
    Pair64 w;
    uint64_t x = seed.low;
    uint64_t y = seed.high;
    uint64_t z = length * k1;
    // v.second is derived from the new v.first, and w.first from z, which carries the length.
    v.first = Rotate(y ^ k1, 49) * k1 + Fetch64(s);
    v.second = Rotate(v.first, 42) * k1 + Fetch64(s + 8);
    w.first = Rotate(y + z, 35) * k1 + x;
    w.second = Rotate(x + Fetch64(s + 88), 53) * k1;

    // The 64-bit hash's loop, two chunks per round.
    do
    {
        LongStep(s, x, y, z, v, w);
        s += 64;
        LongStep(s, x, y, z, v, w);
        s += 64;
        // From here on length counts the bytes left, not the input's size. An input of 300 bytes
        // goes to 172 and then 44, with s moved on by 256.
        length -= 128;
    } while (length >= 128);
    x += Rotate(v.first + z, 49) * k0;
    y = y * k0 + Rotate(w.second, 37);
    z = z * k0 + Rotate(w.first, 27);
    w.first *= 9;
    v.first *= k0;

    // Up to four 32-byte chunks from the end of what is left.
    for (size_t tailDone = 0; tailDone < length;)
    {
        // Steps backwards from the end. With 44 bytes left the chunks start at s + 12 and s - 20;
        // the second reaches into bytes already hashed, which is valid because at least 128 bytes
        // lie before s. With nothing left the loop does not run.
        tailDone += 32;
        y = Rotate(x + y, 42) * k0 + v.second;
        w.first += Fetch64(s + length - tailDone + 16);
        x = x * k0 + w.first;
        z += w.second + Fetch64(s + length - tailDone);
        w.second += v.first;
        v = WeakHashLen32WithSeeds(s + length - tailDone, v.first + z, v.second);
        v.first *= k0;
    }

    x = HashLen16(x, v.first);
    y = HashLen16(y + z, w.first);
    return CityUInt128{HashLen16(x + v.second, w.second) + y, HashLen16(x + w.second, y + v.second)};
}

CityUInt128 CityHash128(const void* bytes, size_t length)
{
    const uint8_t* s = static_cast<const uint8_t*>(bytes);
    // The first 16 bytes serve as the seed and the rest is the hashed input, so the long loop
    // starts at 144 bytes in total. Shorter inputs use fixed seeds, since two whole words cannot
    // be read.
    if (length >= 16)
        return CityHash128WithSeed(s + 16, length - 16, CityUInt128{Fetch64(s), Fetch64(s + 8) + k0});
    return CityHash128WithSeed(s, length, CityUInt128{k0, k1});
}
