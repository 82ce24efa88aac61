#include "Runtime/utilities/PropertyNameHash.h"

#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/UTF8.h"

namespace
{
// Units packed to bytes this many at a time, on the stack.
constexpr size_t kPropertyNameHashChunk = 256;
}

uint32_t PropertyNameHashFromUTF16(const uint16_t* units, size_t count)
{
    uint16_t high = 0;
    for (size_t i = 0; i < count; ++i)
        high |= units[i];
    if (high < 128)
    {
        uint32_t crc = CRC32Begin();
        uint8_t bytes[kPropertyNameHashChunk];
        for (size_t start = 0; start < count; start += kPropertyNameHashChunk)
        {
            const size_t n = count - start < kPropertyNameHashChunk ? count - start : kPropertyNameHashChunk;
            for (size_t i = 0; i < n; ++i)
                bytes[i] = uint8_t(units[start + i]);
            crc = CRC32Update(crc, bytes, n);
        }
        return CRC32End(crc);
    }
    EngineString text;
    UTF16ToUTF8String(units, int32_t(count), text);
    return CRC32End(CRC32Update(CRC32Begin(), text.c_str(), text.size()));
}
