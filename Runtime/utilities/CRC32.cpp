#include "Runtime/utilities/CRC32.h"

#include <array>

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
}

uint32_t CRC32Update(uint32_t crc, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i)
        crc = kCRC32Table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
