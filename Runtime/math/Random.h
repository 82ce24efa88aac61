#pragma once

#include <cstdint>

// The engine's seeded pseudo-random generator: a 128-bit xorshift generator whose
// sequences are fixed bit for bit (games rely on a seed giving the same values). A
// plain value with no lock; one generator per thread or job.
class Rand
{
public:
    constexpr Rand() : x(0), y(0), z(0), w(0) {}
    explicit Rand(uint32_t seed) { InitState(seed); }

    // x = seed, each further word = previous * 1812433253 + 1.
    void InitState(uint32_t seed)
    {
        x = seed;
        y = x * 1812433253u + 1u;
        z = y * 1812433253u + 1u;
        w = z * 1812433253u + 1u;
    }

    uint32_t Get()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }

    // 0..1 inclusive: the 23 low bits times the float nearest 1/8388607.
    float GetFloat() { return float(Get() & 0x7FFFFF) * 1.1920930376163597e-07f; }
    // min * t + max * (1 - t) for a drawn t.
    float RangedFloat(float min, float max)
    {
        const float t = GetFloat();
        return min * t + max * (1.0f - t);
    }
    // min + (draw mod (max - min)) for min < max, min - (draw mod (min - max)) for
    // min > max, with unsigned 32-bit differences; min (no draw) when they are equal.
    int32_t RangedInt(int32_t min, int32_t max);

    // The four words x, y, z, w, copied unchanged.
    void GetState(uint32_t state[4]) const { state[0] = x; state[1] = y; state[2] = z; state[3] = w; }
    void SetState(const uint32_t state[4]) { x = state[0]; y = state[1]; z = state[2]; w = state[3]; }
    // The first word: the last seed until the first draw.
    uint32_t GetSeed() const { return x; }

private:
    uint32_t x, y, z, w;
};

// Four independent generators stored word by word (the x of all four, then y, z, w)
// so that one vector step advances all of them. Generator k starts from seed + 367 k.
class Rand4
{
public:
    explicit Rand4(uint32_t seed = 0) { InitState(seed); }
    void InitState(uint32_t seed);
    // Generator k is exactly the Rand seeded with seeds[k].
    void InitFromSeeds(const uint32_t seeds[4]);
    // One draw of each generator. Inline: the particle start values draw four lanes
    // several times per group of particles.
    void Get(uint32_t out[4])
    {
        for (int k = 0; k < 4; ++k)
        {
            const uint32_t t = m_X[k] ^ (m_X[k] << 11);
            m_X[k] = m_Y[k];
            m_Y[k] = m_Z[k];
            m_Z[k] = m_W[k];
            m_W[k] = m_W[k] ^ (m_W[k] >> 19) ^ t ^ (t >> 8);
            out[k] = m_W[k];
        }
    }
    void GetFloat(float out[4])
    {
        uint32_t bits[4];
        Get(bits);
        for (int k = 0; k < 4; ++k)
            out[k] = float(bits[k] & 0x7FFFFF) * 1.1920930376163597e-07f;
    }
    // The state of generator k as a Rand.
    Rand GetGenerator(int k) const;
    // The whole state as sixteen words: the x of the four generators, then y, z, w (for
    // vector forms of the same steps).
    void GetWords(uint32_t out[16]) const
    {
        for (int k = 0; k < 4; ++k)
        {
            out[k] = m_X[k];
            out[4 + k] = m_Y[k];
            out[8 + k] = m_Z[k];
            out[12 + k] = m_W[k];
        }
    }
    void SetWords(const uint32_t in[16])
    {
        for (int k = 0; k < 4; ++k)
        {
            m_X[k] = in[k];
            m_Y[k] = in[4 + k];
            m_Z[k] = in[8 + k];
            m_W[k] = in[12 + k];
        }
    }

private:
    uint32_t m_X[4], m_Y[4], m_Z[4], m_W[4];
};

// The generator behind the script API's random functions, seeded at start-up with the
// current time in seconds. Main-thread state.
Rand& GetScriptingRand();

// Ken Perlin's improved noise at (|x|, |y|, 0), roughly in -1..1; 0 at integer
// coordinates. Inputs beyond the 32-bit range (and NaN) are truncated as the
// processor's truncating conversion does, to 0x80000000.
float PerlinNoise(float x, float y);

// The permutation of the reference implementation, repeated once (512 entries).
extern const int32_t kPerlinPermutation[512];
