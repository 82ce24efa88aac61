#pragma once

#include <cstddef>
#include <cstdint>

// The acknowledgement mask of the legacy protocol variant: 32 x word-count bits, word
// 0 the most significant. Bit b stands for the reliable id b places behind the
// newest; 1 means received. Used only by the worker that serves the connection.
namespace qnet
{
class AckMask
{
public:
    // An owning mask of 'wordCount' words (1 to 4), every bit set.
    explicit AckMask(uint8_t wordCount);
    // A mask over received words, each converted in place from big-endian to host
    // order; the words stay the caller's.
    AckMask(uint8_t wordCount, uint32_t* words);
    ~AckMask();
    AckMask(const AckMask&) = delete;
    AckMask& operator=(const AckMask&) = delete;

    uint32_t BitCount() const { return 32u * m_WordCount; }
    uint8_t WordCount() const { return m_WordCount; }
    const uint32_t* Words() const { return m_Words; }
    bool IsSet(uint32_t bit) const;
    void Set(uint32_t bit);
    // Whether any of the n most significant bits (the oldest ids, the ones a shift by
    // n pushes out) is 0; 0 < n <= BitCount.
    bool HasUnacknowledged(uint32_t n) const;
    // Moves the mask n bits towards the most significant end, filling with 0, then
    // sets bit 0; n = BitCount clears every old bit.
    void Shift(uint32_t n);
    // The words in order, each big-endian: 4 x WordCount bytes.
    void Write(uint8_t* out) const;
    void SetAll();

private:
    uint32_t* m_Words;
    uint8_t m_WordCount;
    bool m_OwnsWords;
};

// Null for an AcksType other than 1 to 4.
AckMask* CreateAckMask(uint32_t acksType);
AckMask* WrapAckMask(uint32_t acksType, uint32_t* words);
void DestroyAckMask(AckMask* mask);
} // namespace qnet
