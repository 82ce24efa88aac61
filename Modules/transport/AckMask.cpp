/*
 * Bit numbers become word positions counted from the back of the array, so moving towards older
 * ids means moving towards index 0. HasUnacknowledged has to be asked about the n oldest bits
 * before Shift discards them, as nothing remembers them afterwards. Words stay in host order from
 * construction on, and Write swaps copies only. The create and wrap functions accept 1 to 4 words.
 */
#include "Modules/transport/AckMask.h"

#include "Runtime/memory/Allocation.h"

#include <cstring>

namespace qnet
{
AckMask::AckMask(uint8_t wordCount)
    : m_Words(static_cast<uint32_t*>(CallocWithLabel(wordCount, sizeof(uint32_t), 16, kMemQnet))),
      m_WordCount(wordCount), m_OwnsWords(true)
{
    SetAll();
}

AckMask::AckMask(uint8_t wordCount, uint32_t* words) : m_Words(words), m_WordCount(wordCount), m_OwnsWords(false)
{
    for (uint8_t i = 0; i < m_WordCount; ++i)
        m_Words[i] = __builtin_bswap32(m_Words[i]);
}

AckMask::~AckMask()
{
    if (m_OwnsWords)
        FreeWithLabel(m_Words, kMemQnet);
}

bool AckMask::IsSet(uint32_t bit) const
{
    // With two words, bit 37 lies in word 2 - 1 - 1 = 0 at place 5. A bit of BitCount or more
    // would index outside the array.
    return (m_Words[m_WordCount - 1 - bit / 32] >> (bit % 32) & 1u) != 0;
}

void AckMask::Set(uint32_t bit)
{
    m_Words[m_WordCount - 1 - bit / 32] |= 1u << (bit % 32);
}

bool AckMask::HasUnacknowledged(uint32_t n) const
{
    uint32_t wholeWords = n / 32;
    for (uint32_t i = 0; i < wholeWords; ++i)
    {
        if (m_Words[i] != 0xFFFFFFFFu)
            return true;
    }
    uint32_t rest = n % 32;
    if (rest == 0)
        return false;
    // For n = 40 the first word is tested whole, then rest = 8 gives 0xFF000000 for the second.
    uint32_t top = ~0u << (32 - rest);
    return (m_Words[wholeWords] & top) != top;
}

void AckMask::Shift(uint32_t n)
{
    if (n >= BitCount())
    {
        memset(m_Words, 0, m_WordCount * sizeof(uint32_t));
        Set(0);
        return;
    }
    uint32_t wordShift = n / 32;
    uint32_t bitShift = n % 32;
    // Ascending order lets this run in place: each word reads only itself or later ones.
    for (uint32_t i = 0; i < m_WordCount; ++i)
    {
        uint32_t from = i + wordShift;
        uint32_t value = 0;
        if (from < m_WordCount)
        {
            value = m_Words[from] << bitShift;
            // Shifting 32 bits by 32 is undefined, so whole-word moves skip the carry.
            if (bitShift != 0 && from + 1 < m_WordCount)
                value |= m_Words[from + 1] >> (32 - bitShift);
        }
        m_Words[i] = value;
    }
    Set(0);
}

void AckMask::Write(uint8_t* out) const
{
    for (uint8_t i = 0; i < m_WordCount; ++i)
    {
        uint32_t word = __builtin_bswap32(m_Words[i]);
        memcpy(out + 4 * i, &word, 4);
    }
}

void AckMask::SetAll()
{
    for (uint8_t i = 0; i < m_WordCount; ++i)
        m_Words[i] = 0xFFFFFFFFu;
}

AckMask* CreateAckMask(uint32_t acksType)
{
    if (acksType < 1 || acksType > 4)
        return nullptr;
    return QUARN_NEW(AckMask, kMemQnet)(static_cast<uint8_t>(acksType));
}

AckMask* WrapAckMask(uint32_t acksType, uint32_t* words)
{
    if (acksType < 1 || acksType > 4)
        return nullptr;
    return QUARN_NEW(AckMask, kMemQnet)(static_cast<uint8_t>(acksType), words);
}

void DestroyAckMask(AckMask* mask)
{
    QuarnDelete(mask, kMemQnet);
}
} // namespace qnet
