#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace networking
{
// A peer address: the IPv4 address as stored on the wire side (the four bytes in
// network order in memory) and the port in host order.
struct SystemAddress
{
    uint32_t binaryAddress = 0xFFFFFFFFu;
    uint16_t port = 0xFFFFu;

    bool operator==(const SystemAddress& other) const
    {
        return binaryAddress == other.binaryAddress && port == other.port;
    }
    bool operator!=(const SystemAddress& other) const { return !(*this == other); }
};

// Messages as bit sequences: bits fill each byte from its most significant bit down,
// fields are not aligned to bytes, whole integers travel big-endian and a bool is one
// bit. Reads past the end fail and leave the destination untouched.
class BitStream
{
public:
    BitStream() = default;
    // A stream over a copy of 'size' bytes, for reading.
    BitStream(const uint8_t* data, size_t size);
    // A stream over a copy of exactly 'bitCount' bits, for reading.
    static BitStream FromBits(const uint8_t* data, size_t bitCount);

    // The low 'bitCount' bits of a value given as its little-endian memory image:
    // whole bytes first, each most significant bit first, then the low bits of the
    // last byte. Reading mirrors it and leaves the unread high bits of that byte zero.
    void WriteBits(const uint8_t* data, size_t bitCount);
    bool ReadBits(uint8_t* data, size_t bitCount);

    // One bit; inline, as delta states write one per value.
    void WriteBool(bool value)
    {
        if ((m_BitCount & 7) == 0)
            m_Bytes.push_back(value ? 0x80 : 0);
        else if (value)
            m_Bytes.back() |= uint8_t(0x80u >> (m_BitCount & 7));
        ++m_BitCount;
    }
    bool ReadBool(bool& value);
    // count clear bits, as many WriteBool(false) would write.
    void WriteZeroBits(size_t count)
    {
        m_BitCount += count;
        m_Bytes.resize((m_BitCount + 7) / 8, 0);
    }
    void WriteUInt8(uint8_t value) { WriteBits(&value, 8); }
    bool ReadUInt8(uint8_t& value) { return ReadBits(&value, 8); }
    void WriteUInt16(uint16_t value);
    bool ReadUInt16(uint16_t& value);
    void WriteUInt32(uint32_t value);
    bool ReadUInt32(uint32_t& value);
    void WriteInt32(int32_t value) { WriteUInt32(uint32_t(value)); }
    bool ReadInt32(int32_t& value);
    void WriteUInt64(uint64_t value);
    bool ReadUInt64(uint64_t& value);
    void WriteFloat(float value);
    bool ReadFloat(float& value);
    // Bytes at the current bit position, unaligned.
    void WriteBytes(const void* data, size_t size);
    bool ReadBytes(void* data, size_t size);
    // The complement of the four address bytes, then the port: 48 bits.
    void WriteAddress(const SystemAddress& address);
    bool ReadAddress(SystemAddress& address);
    // The n low bits of 'value' (n at most 32) as an n-bit field.
    void WriteCompressedBits(uint32_t value, size_t bitCount);
    bool ReadCompressedBits(uint32_t& value, size_t bitCount);

    // Everything that another stream holds, bit for bit.
    void WriteStream(const BitStream& other);
    // The unread bits of another stream, which it then has read.
    void WriteUnread(BitStream& other);

    size_t GetNumberOfBitsUsed() const { return m_BitCount; }
    size_t GetNumberOfBytesUsed() const { return (m_BitCount + 7) / 8; }
    size_t GetNumberOfUnreadBits() const { return m_BitCount - m_ReadOffset; }
    size_t GetReadOffset() const { return m_ReadOffset; }
    void SetReadOffset(size_t offset) { m_ReadOffset = offset < m_BitCount ? offset : m_BitCount; }
    void ResetReadPointer() { m_ReadOffset = 0; }
    void IgnoreBits(size_t bitCount);
    void Reset();
    const uint8_t* GetData() const { return m_Bytes.data(); }
    const std::vector<uint8_t>& GetBytes() const { return m_Bytes; }

private:
    void WriteBit(bool bit);
    bool ReadBit();

    std::vector<uint8_t> m_Bytes;
    size_t m_BitCount = 0;
    size_t m_ReadOffset = 0;
};
} // namespace networking
