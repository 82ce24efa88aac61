/*
 * Hashes a UTF-16 name as if it were UTF-8 and converts the text only when it has to.
 */
#include "Runtime/utilities/PropertyNameHash.h"

#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/UTF8.h"

uint32_t PropertyNameHashFromUTF16(const uint16_t* units, size_t count)
{
    uint16_t unitBits = 0;
    const uint32_t crc = CRC32UpdateUnitLowBytes(CRC32Begin(), units, count, unitBits);
    if (unitBits < 128)
        return CRC32End(crc);
    EngineString text;
    UTF16ToUTF8String(units, int32_t(count), text);
    // Starts again from CRC32Begin, since the first pass covered only the low bytes.
    return CRC32End(CRC32Update(CRC32Begin(), text.c_str(), text.size()));
}
