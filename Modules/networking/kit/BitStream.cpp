/*
 * Packs values into a growing byte vector bit by bit and reads them back from a separate offset.
 * The typed writers end in WriteBits or WriteBool, which append at the bit count; the readers
 * check the unread bits before they move the offset. The unused low bits of the last byte must
 * stay zero, because appending ORs new bits into them.
 */
#include "Modules/networking/kit/BitStream.h"

#include <cstring>

namespace networking
{
BitStream::BitStream(const uint8_t* data, size_t size) : m_Bytes(data, data + size), m_BitCount(size * 8)
{
}

void BitStream::WriteBit(bool bit)
{
    WriteBool(bit);
}

// Has no bounds check, so callers test the unread count first. At offset 10 it tests byte 1 with
// mask 0x20.
bool BitStream::ReadBit()
{
    const bool bit = (m_Bytes[m_ReadOffset >> 3] & (0x80u >> (m_ReadOffset & 7))) != 0;
    ++m_ReadOffset;
    return bit;
}

void BitStream::WriteBits(const uint8_t* data, size_t bitCount)
{
    const size_t whole = bitCount / 8;
    const unsigned offset = unsigned(m_BitCount & 7);
    if (offset == 0)
        m_Bytes.insert(m_Bytes.end(), data, data + whole);
    else
    {
        // Unaligned: each whole byte fills the open byte's free low bits and opens the
        // next with the rest, the bits that one at a time would have written.
        for (size_t i = 0; i < whole; ++i)
        {
            // With 3 bits already used, a byte 0xFF adds 0x1F to the open byte and opens the next
            // as 0xE0.
            m_Bytes.back() |= uint8_t(data[i] >> offset);
            m_Bytes.push_back(uint8_t(data[i] << (8 - offset)));
        }
    }
    // Must come before the single bits below, as WriteBool finds its place from the count. The
    // 12-bit value 0xABC, given as BC 0A, is stored as BC A0.
    m_BitCount += whole * 8;
    // A last partial byte: its low bits, the highest first.
    for (size_t i = bitCount & 7; i-- > 0;)
        WriteBit(((data[whole] >> i) & 1u) != 0);
}

bool BitStream::ReadBits(uint8_t* data, size_t bitCount)
{
    // The whole request is checked up front, so a failed read moves nothing and writes nothing.
    if (bitCount > GetNumberOfUnreadBits())
        return false;
    if ((m_ReadOffset & 7) == 0 && (bitCount & 7) == 0)
    {
        memcpy(data, m_Bytes.data() + m_ReadOffset / 8, bitCount / 8);
        m_ReadOffset += bitCount;
        return true;
    }
    size_t byte = 0;
    while (bitCount > 0)
    {
        const size_t bits = bitCount < 8 ? bitCount : 8;
        uint8_t value = 0;
        // Bits are shifted in from the right, so a final group of four bits 1010 becomes 0x0A, not
        // 0xA0.
        for (size_t i = 0; i < bits; ++i)
            value = uint8_t((value << 1) | (ReadBit() ? 1u : 0u));
        data[byte++] = value;
        bitCount -= bits;
    }
    return true;
}

bool BitStream::ReadBool(bool& value)
{
    if (GetNumberOfUnreadBits() < 1)
        return false;
    value = ReadBit();
    return true;
}

void BitStream::WriteUInt16(uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    WriteBits(bytes, 16);
}

bool BitStream::ReadUInt16(uint16_t& value)
{
    uint8_t bytes[2];
    if (!ReadBits(bytes, 16))
        return false;
    value = uint16_t((bytes[0] << 8) | bytes[1]);
    return true;
}

void BitStream::WriteUInt32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    WriteBits(bytes, 32);
}

bool BitStream::ReadUInt32(uint32_t& value)
{
    uint8_t bytes[4];
    if (!ReadBits(bytes, 32))
        return false;
    value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    return true;
}

bool BitStream::ReadInt32(int32_t& value)
{
    uint32_t raw = 0;
    if (!ReadUInt32(raw))
        return false;
    value = int32_t(raw);
    return true;
}

void BitStream::WriteUInt64(uint64_t value)
{
    WriteUInt32(uint32_t(value >> 32));
    WriteUInt32(uint32_t(value));
}

bool BitStream::ReadUInt64(uint64_t& value)
{
    // Without this check, a stream with 40 bits left would lose its first 32 before the second
    // half failed.
    if (GetNumberOfUnreadBits() < 64)
        return false;
    uint32_t high = 0;
    uint32_t low = 0;
    ReadUInt32(high);
    ReadUInt32(low);
    value = (uint64_t(high) << 32) | low;
    return true;
}

void BitStream::WriteFloat(float value)
{
    uint32_t raw;
    memcpy(&raw, &value, sizeof(raw));
    WriteUInt32(raw);
}

bool BitStream::ReadFloat(float& value)
{
    uint32_t raw = 0;
    if (!ReadUInt32(raw))
        return false;
    memcpy(&value, &raw, sizeof(value));
    return true;
}

void BitStream::WriteBytes(const void* data, size_t size)
{
    WriteBits(static_cast<const uint8_t*>(data), size * 8);
}

bool BitStream::ReadBytes(void* data, size_t size)
{
    // Dividing the unread bits avoids the wrap that size * 8 could suffer for a huge size.
    if (size > GetNumberOfUnreadBits() / 8)
        return false;
    return ReadBits(static_cast<uint8_t*>(data), size * 8);
}

void BitStream::WriteAddress(const SystemAddress& address)
{
    uint8_t bytes[4];
    memcpy(bytes, &address.binaryAddress, 4);
    for (uint8_t& byte : bytes)
        byte = uint8_t(~byte);
    WriteBits(bytes, 32);
    WriteUInt16(address.port);
}

bool BitStream::ReadAddress(SystemAddress& address)
{
    // Covers address and port together, so the port read below cannot fail after the address is
    // set.
    if (GetNumberOfUnreadBits() < 48)
        return false;
    uint8_t bytes[4];
    ReadBits(bytes, 32);
    for (uint8_t& byte : bytes)
        byte = uint8_t(~byte);
    memcpy(&address.binaryAddress, bytes, 4);
    return ReadUInt16(address.port);
}

void BitStream::WriteCompressedBits(uint32_t value, size_t bitCount)
{
    // Shifts give low byte first on any host. The 9-bit value 0x155 has the image 55 01 and is
    // written as 01010101, then 1.
    const uint8_t image[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    WriteBits(image, bitCount);
}

bool BitStream::ReadCompressedBits(uint32_t& value, size_t bitCount)
{
    uint8_t image[4] = {};
    // The limit is tested before ReadBits runs, since the image holds four bytes. Bytes not
    // reached stay zero.
    if (bitCount > 32 || !ReadBits(image, bitCount))
        return false;
    value = uint32_t(image[0]) | (uint32_t(image[1]) << 8) | (uint32_t(image[2]) << 16) | (uint32_t(image[3]) << 24);
    return true;
}

void BitStream::WriteStream(const BitStream& other)
{
    const size_t whole = other.m_BitCount / 8;
    WriteBits(other.m_Bytes.data(), whole * 8);
    // WriteBits takes a partial byte's low bits, but a stream keeps its last bits at the top: 101
    // is stored as 0xA0. Hence the tail goes one bit at a time.
    for (size_t bit = whole * 8; bit < other.m_BitCount; ++bit)
        WriteBit((other.m_Bytes[bit >> 3] & (0x80u >> (bit & 7))) != 0);
}

BitStream BitStream::FromBits(const uint8_t* data, size_t bitCount)
{
    BitStream stream(data, (bitCount + 7) / 8);
    stream.m_BitCount = bitCount;
    // For 11 bits the mask is 0xE0, which keeps the top three bits of the second byte. A count of
    // zero skips this, so back() never meets an empty vector.
    if (bitCount % 8 != 0)
        stream.m_Bytes.back() &= uint8_t(0xFF00u >> (bitCount % 8));
    return stream;
}

void BitStream::WriteUnread(BitStream& other)
{
    while (other.GetNumberOfUnreadBits() > 0)
        WriteBit(other.ReadBit());
}

void BitStream::IgnoreBits(size_t bitCount)
{
    // Skipping past the end stops at the end, and comparing first keeps the sum from overflowing.
    m_ReadOffset = bitCount < GetNumberOfUnreadBits() ? m_ReadOffset + bitCount : m_BitCount;
}

void BitStream::Reset()
{
    m_Bytes.clear();
    m_BitCount = 0;
    m_ReadOffset = 0;
}
} // namespace networking
