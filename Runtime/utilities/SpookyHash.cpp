/*
 * Computes a seeded 128-bit hash, not a cryptographic one, in one call or piece by piece. Messages
 * shorter than kBufferSize go through Short, which keeps four words of state; longer ones go
 * through Mix, 96 bytes at a time over twelve words, and finish in End. Init, then Update calls,
 * then Final give the same result as Hash128 with the same seeds, however the message is cut. To
 * do so, Update holds bytes back until the total reaches kBufferSize; until then m_State holds
 * just the two seeds, afterwards the full state.
 */
#include "Runtime/utilities/SpookyHash.h"

#include <cstring>

// Written for a little-endian machine: words are read in memory order, unaligned
// reads through memcpy (single loads on x86-64).
namespace
{
constexpr uint64_t kSpookyConstant = 0xdeadbeefdeadbeefull;
constexpr size_t kNumVars = SpookyHash::kNumVars;
[[maybe_unused]] constexpr size_t kBlockSize = SpookyHash::kBlockSize;
[[maybe_unused]] constexpr size_t kBufferSize = SpookyHash::kBufferSize;

inline uint64_t Rot64(uint64_t x, int k)
{
    // k must be 1 to 63: with 0 the right shift would be by 64, which is undefined for a 64-bit
    // value.
    return (x << k) | (x >> (64 - k));
}

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t value;
    memcpy(&value, p, sizeof(value));
    return value;
}

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t value;
    memcpy(&value, p, sizeof(value));
    return value;
}

// The twelve words of the long hash's state.
struct State
{
    uint64_t h[kNumVars];
};

// Mixes one 96-byte block into the state.
inline void Mix(const uint8_t* block, State& state)
{
    uint64_t& s0 = state.h[0];
    uint64_t& s1 = state.h[1];
    uint64_t& s2 = state.h[2];
    uint64_t& s3 = state.h[3];
    uint64_t& s4 = state.h[4];
    uint64_t& s5 = state.h[5];
    uint64_t& s6 = state.h[6];
    uint64_t& s7 = state.h[7];
    uint64_t& s8 = state.h[8];
    uint64_t& s9 = state.h[9];
    uint64_t& s10 = state.h[10];
    uint64_t& s11 = state.h[11];
    // Row i, with indexes taken modulo 12, adds message word i to s[i], xors s[i+10] into s[i+2]
    // and s[i] into s[i+11], rotates s[i], then adds s[i+1] to s[i+11]. Rows build on the results
    // of earlier rows, so their order and the rotation counts are part of the hash value.
    s0 += Load64(block + 0);   s2 ^= s10;  s11 ^= s0;  s0 = Rot64(s0, 11);   s11 += s1;
    s1 += Load64(block + 8);   s3 ^= s11;  s0 ^= s1;   s1 = Rot64(s1, 32);   s0 += s2;
    s2 += Load64(block + 16);  s4 ^= s0;   s1 ^= s2;   s2 = Rot64(s2, 43);   s1 += s3;
    s3 += Load64(block + 24);  s5 ^= s1;   s2 ^= s3;   s3 = Rot64(s3, 31);   s2 += s4;
    s4 += Load64(block + 32);  s6 ^= s2;   s3 ^= s4;   s4 = Rot64(s4, 17);   s3 += s5;
    s5 += Load64(block + 40);  s7 ^= s3;   s4 ^= s5;   s5 = Rot64(s5, 28);   s4 += s6;
    s6 += Load64(block + 48);  s8 ^= s4;   s5 ^= s6;   s6 = Rot64(s6, 39);   s5 += s7;
    s7 += Load64(block + 56);  s9 ^= s5;   s6 ^= s7;   s7 = Rot64(s7, 57);   s6 += s8;
    s8 += Load64(block + 64);  s10 ^= s6;  s7 ^= s8;   s8 = Rot64(s8, 55);   s7 += s9;
    s9 += Load64(block + 72);  s11 ^= s7;  s8 ^= s9;   s9 = Rot64(s9, 54);   s8 += s10;
    s10 += Load64(block + 80); s0 ^= s8;   s9 ^= s10;  s10 = Rot64(s10, 22); s9 += s11;
    s11 += Load64(block + 88); s1 ^= s9;   s10 ^= s11; s11 = Rot64(s11, 46); s10 += s0;
}

// One of the three final mixing passes.
inline void EndPartial(State& state)
{
    uint64_t& h0 = state.h[0];
    uint64_t& h1 = state.h[1];
    uint64_t& h2 = state.h[2];
    uint64_t& h3 = state.h[3];
    uint64_t& h4 = state.h[4];
    uint64_t& h5 = state.h[5];
    uint64_t& h6 = state.h[6];
    uint64_t& h7 = state.h[7];
    uint64_t& h8 = state.h[8];
    uint64_t& h9 = state.h[9];
    uint64_t& h10 = state.h[10];
    uint64_t& h11 = state.h[11];
    // The same ring pattern as Mix but without message input: row i adds h[i+1] to h[i+11], xors
    // that into h[i+2] and rotates h[i+1], indexes modulo 12.
    h11 += h1;  h2 ^= h11;  h1 = Rot64(h1, 44);
    h0 += h2;   h3 ^= h0;   h2 = Rot64(h2, 15);
    h1 += h3;   h4 ^= h1;   h3 = Rot64(h3, 34);
    h2 += h4;   h5 ^= h2;   h4 = Rot64(h4, 21);
    h3 += h5;   h6 ^= h3;   h5 = Rot64(h5, 38);
    h4 += h6;   h7 ^= h4;   h6 = Rot64(h6, 33);
    h5 += h7;   h8 ^= h5;   h7 = Rot64(h7, 10);
    h6 += h8;   h9 ^= h6;   h8 = Rot64(h8, 13);
    h7 += h9;   h10 ^= h7;  h9 = Rot64(h9, 38);
    h8 += h10;  h11 ^= h8;  h10 = Rot64(h10, 53);
    h9 += h11;  h0 ^= h9;   h11 = Rot64(h11, 42);
    h10 += h0;  h1 ^= h10;  h0 = Rot64(h0, 54);
}

// The version-2 ending: the last (padded) block is added to the state, then three
// final passes.
inline void End(const uint8_t* block, State& state)
{
    // Unlike in Mix, all twelve message words go in before any mixing. The passes then spread them
    // through the state, of which Hash128 and Final return h[0] and h[1].
    for (size_t i = 0; i < kNumVars; ++i)
        state.h[i] += Load64(block + 8 * i);
    EndPartial(state);
    EndPartial(state);
    EndPartial(state);
}

// Stirs the four words of the short hash without reading the message. Each row rotates one word,
// adds the next and xors the result into the one after that, going round h2, h3, h0, h1 three
// times.
inline void ShortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h2 = Rot64(h2, 50);  h2 += h3;  h0 ^= h2;
    h3 = Rot64(h3, 52);  h3 += h0;  h1 ^= h3;
    h0 = Rot64(h0, 30);  h0 += h1;  h2 ^= h0;
    h1 = Rot64(h1, 41);  h1 += h2;  h3 ^= h1;
    h2 = Rot64(h2, 54);  h2 += h3;  h0 ^= h2;
    h3 = Rot64(h3, 48);  h3 += h0;  h1 ^= h3;
    h0 = Rot64(h0, 38);  h0 += h1;  h2 ^= h0;
    h1 = Rot64(h1, 37);  h1 += h2;  h3 ^= h1;
    h2 = Rot64(h2, 62);  h2 += h3;  h0 ^= h2;
    h3 = Rot64(h3, 34);  h3 += h0;  h1 ^= h3;
    h0 = Rot64(h0, 5);   h0 += h1;  h2 ^= h0;
    h1 = Rot64(h1, 36);  h1 += h2;  h3 ^= h1;
}

// Final stirring of the short hash. The last two rows finish h0 and h1, the words that Short and
// Short16 return.
inline void ShortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h3 ^= h2;  h2 = Rot64(h2, 15);  h3 += h2;
    h0 ^= h3;  h3 = Rot64(h3, 52);  h0 += h3;
    h1 ^= h0;  h0 = Rot64(h0, 26);  h1 += h0;
    h2 ^= h1;  h1 = Rot64(h1, 51);  h2 += h1;
    h3 ^= h2;  h2 = Rot64(h2, 28);  h3 += h2;
    h0 ^= h3;  h3 = Rot64(h3, 9);   h0 += h3;
    h1 ^= h0;  h0 = Rot64(h0, 47);  h1 += h0;
    h2 ^= h1;  h1 = Rot64(h1, 54);  h2 += h1;
    h3 ^= h2;  h2 = Rot64(h2, 32);  h3 += h2;
    h0 ^= h3;  h3 = Rot64(h3, 25);  h0 += h3;
    h1 ^= h0;  h0 = Rot64(h0, 63);  h1 += h0;
}

// The long state seeded as the published algorithm does.
inline void SeedState(State& state, uint64_t seed1, uint64_t seed2)
{
    for (size_t i = 0; i < kNumVars; i += 3)
    {
        state.h[i] = seed1;
        state.h[i + 1] = seed2;
        state.h[i + 2] = kSpookyConstant;
    }
}
}

// The two hash pointers carry the seeds in and the hash out, so both must be set before the call.
void SpookyHash::Short(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    const uint8_t* p = static_cast<const uint8_t*>(message);
    size_t remainder = length % 32;
    uint64_t a = *hash1;
    uint64_t b = *hash2;
    uint64_t c = kSpookyConstant;
    uint64_t d = kSpookyConstant;

    // Length 50 takes one 32-byte round, then the 16-byte step leaves 18 - 16 = 2 bytes for case 2
    // below. Below 16 the remainder is already the whole length.
    if (length > 15)
    {
        // Every complete 32 bytes.
        const uint8_t* end = p + (length / 32) * 32;
        for (; p < end; p += 32)
        {
            c += Load64(p);
            d += Load64(p + 8);
            ShortMix(a, b, c, d);
            // Added after the mix, so these words are stirred by the next ShortMix or by ShortEnd.
            a += Load64(p + 16);
            b += Load64(p + 24);
        }
        // 16 or more bytes left.
        if (remainder >= 16)
        {
            c += Load64(p);
            d += Load64(p + 8);
            ShortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    // The last 0 to 15 bytes, and the length in the top byte.
    d += uint64_t(length) << 56;
    // The tail puts at most bytes 8 to 14 into d, which fill bits 0 to 55 and leave the top byte
    // to the length. Hash128 and Final pass lengths below two blocks, 192 bytes, which fit that
    // byte.
    switch (remainder)
    {
        // The cases fall through from the last byte down. With 13 bytes left, p[12] enters d at
        // bit 32, then case 12 adds bytes 8 to 11 to d and bytes 0 to 7 to c.
        case 15: d += uint64_t(p[14]) << 48; [[fallthrough]];
        case 14: d += uint64_t(p[13]) << 40; [[fallthrough]];
        case 13: d += uint64_t(p[12]) << 32; [[fallthrough]];
        case 12:
            d += Load32(p + 8);
            c += Load64(p);
            break;
        case 11: d += uint64_t(p[10]) << 16; [[fallthrough]];
        case 10: d += uint64_t(p[9]) << 8; [[fallthrough]];
        case 9: d += uint64_t(p[8]); [[fallthrough]];
        case 8:
            c += Load64(p);
            break;
        case 7: c += uint64_t(p[6]) << 48; [[fallthrough]];
        case 6: c += uint64_t(p[5]) << 40; [[fallthrough]];
        case 5: c += uint64_t(p[4]) << 32; [[fallthrough]];
        case 4:
            // Bytes 0 to 3 take the low half of the word; cases 5 to 7 have placed theirs above
            // it.
            c += Load32(p);
            break;
        case 3: c += uint64_t(p[2]) << 16; [[fallthrough]];
        case 2: c += uint64_t(p[1]) << 8; [[fallthrough]];
        case 1:
            c += uint64_t(p[0]);
            break;
        case 0:
            // Reached when the length is a multiple of 16, including 0.
            c += kSpookyConstant;
            d += kSpookyConstant;
            break;
    }
    ShortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

// Gives the result of Short for exactly 16 bytes without its loop and switch: there the 32-byte
// loop does not run, the 16-byte step runs once and case 0 ends it.
void SpookyHash::Short16(const void* message, uint64_t* hash1, uint64_t* hash2)
{
    const uint8_t* p = static_cast<const uint8_t*>(message);
    uint64_t a = *hash1;
    uint64_t b = *hash2;
    uint64_t c = kSpookyConstant + Load64(p);
    uint64_t d = kSpookyConstant + Load64(p + 8);
    ShortMix(a, b, c, d);
    d += uint64_t(16) << 56;
    c += kSpookyConstant;
    d += kSpookyConstant;
    ShortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

void SpookyHash::Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    // Update and Final choose the path by the same limit; all three must agree for piecewise and
    // one-call hashes to match.
    if (length < kBufferSize)
    {
        Short(message, length, hash1, hash2);
        return;
    }

    State state;
    SeedState(state, *hash1, *hash2);

    const uint8_t* p = static_cast<const uint8_t*>(message);
    const size_t wholeBlocks = length / kBlockSize;
    for (size_t i = 0; i < wholeBlocks; ++i, p += kBlockSize)
        Mix(p, state);

    // The last partial block, zero-padded, its last byte the remainder length.
    const size_t remainder = length - wholeBlocks * kBlockSize;
    // Length 200 gives 2 whole blocks and a remainder of 8: bytes 8 to 94 become zero and byte 95
    // becomes 8.
    uint8_t block[kBlockSize];
    memcpy(block, p, remainder);
    memset(block + remainder, 0, kBlockSize - remainder);
    // The remainder is at most 95, so this byte never holds message data. Storing it tells a tail
    // that ends in zero bytes from the padding.
    block[kBlockSize - 1] = uint8_t(remainder);

    End(block, state);
    *hash1 = state.h[0];
    *hash2 = state.h[1];
}

// Must run before the first Update. Running it again drops the kept bytes and starts a new
// message.
void SpookyHash::Init(uint64_t seed1, uint64_t seed2)
{
    m_Length = 0;
    m_Remainder = 0;
    m_State[0] = seed1;
    m_State[1] = seed2;
}

void SpookyHash::Update(const void* message, size_t length)
{
    uint8_t* buffer = reinterpret_cast<uint8_t*>(m_Data);
    const size_t newLength = length + m_Remainder;

    // Too short to hash yet: keep it.
    if (newLength < kBufferSize)
    {
        memcpy(buffer + m_Remainder, message, length);
        m_Length += length;
        // Below two blocks, 192 bytes, so the value fits in 8 bits.
        m_Remainder = uint8_t(newLength);
        return;
    }

    State state;
    // m_Length is still the total before this call. Below the limit no block has been mixed yet
    // and m_State holds only the seeds, so the length may be raised only after this test.
    if (m_Length < kBufferSize)
        SeedState(state, m_State[0], m_State[1]);
    else
        memcpy(state.h, m_State, sizeof(state.h));
    m_Length += length;

    const uint8_t* p = static_cast<const uint8_t*>(message);
    // Complete the kept bytes to two blocks and hash them first.
    if (m_Remainder != 0)
    {
        // With 150 bytes kept and 100 arriving, the prefix is 192 - 150 = 42; both blocks are
        // mixed and 58 bytes remain. The early return above ensures that the message has at least
        // this many bytes.
        const size_t prefix = kBufferSize - m_Remainder;
        memcpy(buffer + m_Remainder, p, prefix);
        Mix(buffer, state);
        Mix(buffer + kBlockSize, state);
        p += prefix;
        length -= prefix;
    }

    const size_t wholeBlocks = length / kBlockSize;
    for (size_t i = 0; i < wholeBlocks; ++i, p += kBlockSize)
        Mix(p, state);

    // Keep the last few bytes.
    const size_t remainder = length - wholeBlocks * kBlockSize;
    m_Remainder = uint8_t(remainder);
    // The old buffer contents are hashed by now, so the rest goes to the start of the buffer.
    memcpy(buffer, p, remainder);
    memcpy(m_State, state.h, sizeof(state.h));
}

// Changes only buffer bytes past the kept ones and leaves m_State and the lengths alone, so more
// Update calls or another Final may follow.
void SpookyHash::Final(uint64_t* hash1, uint64_t* hash2)
{
    if (m_Length < kBufferSize)
    {
        *hash1 = m_State[0];
        *hash2 = m_State[1];
        // No block has been mixed, so m_Data still holds the whole message.
        Short(m_Data, m_Length, hash1, hash2);
        return;
    }

    uint8_t* block = reinterpret_cast<uint8_t*>(m_Data);
    size_t remainder = m_Remainder;
    State state;
    memcpy(state.h, m_State, sizeof(state.h));

    // The buffer can hold two blocks; hash a whole first one.
    if (remainder >= kBlockSize)
    {
        // Later short Update calls can raise the kept bytes to 191, while End takes fewer than 96:
        // with 130 kept, this mixes 96 and leaves 34.
        Mix(block, state);
        block += kBlockSize;
        remainder -= kBlockSize;
    }

    memset(block + remainder, 0, kBlockSize - remainder);
    block[kBlockSize - 1] = uint8_t(remainder);

    End(block, state);
    *hash1 = state.h[0];
    *hash2 = state.h[1];
}
