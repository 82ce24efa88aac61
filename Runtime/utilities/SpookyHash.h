#pragma once

#include <cstddef>
#include <cstdint>

// SpookyHash, version 2: the 128-bit hash that produces every Hash128, bit for bit
// equal to the published reference results on a little-endian machine (inputs of any
// alignment). Non-cryptographic.
//
// A Hash128 is made by passing its two 64-bit halves as the seeds and receiving the
// result in them; hashing several fields into one Hash128 calls Hash128 once per field,
// each call seeded with the previous result, so the order of the calls matters:
//
//     Hash128 hash;                                           // zero seeds
//     SpookyHash::Hash128(&key, sizeof(key), &hash.u64[0], &hash.u64[1]);
//     SpookyHash::Hash128(name, nameLength, &hash.u64[0], &hash.u64[1]);
//
// The static functions are pure; an incremental SpookyHash object belongs to one
// thread at a time.
class SpookyHash
{
public:
    // hash1 and hash2 are the seeds on entry and the two halves of the result on return.
    // Lengths below 192 bytes take the short path.
    static void Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);
    // The short path: 32-byte steps, then the last 0 to 31 bytes with the length.
    static void Short(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);
    // Short for exactly 16 bytes (one Hash128 key): the same result without the
    // length dispatch, for hash chains over many keys.
    static void Short16(const void* message, uint64_t* hash1, uint64_t* hash2);

    // Incremental form: Init, any number of Update calls, then Final gives what one
    // Hash128 call over all the bytes with the same seeds gives.
    void Init(uint64_t seed1, uint64_t seed2);
    void Update(const void* message, size_t length);
    // May be called once after the updates; it changes the buffered bytes.
    void Final(uint64_t* hash1, uint64_t* hash2);

    static constexpr size_t kNumVars = 12;
    static constexpr size_t kBlockSize = kNumVars * 8;   // 96
    static constexpr size_t kBufferSize = 2 * kBlockSize; // 192

private:
    // Unhashed bytes: up to two blocks.
    uint64_t m_Data[2 * kNumVars];
    uint64_t m_State[kNumVars];
    size_t m_Length;
    uint8_t m_Remainder;
};
