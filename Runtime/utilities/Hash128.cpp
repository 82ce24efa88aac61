/*
 * Converts Hash128 values to hex text and back, the convenience overloads forwarding to one worker
 * per direction so both keep a single byte order.
 */
#include "Runtime/utilities/Hash128.h"

#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/internal/CharacterClasses.h"

EngineString Hash128ToString(const Hash128& hash)
{
    return BytesToHexEngineString(hash.bytes, sizeof(hash.bytes));
}

EngineString Hash128ToString(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3)
{
    Hash128 hash;
    hash.u32[0] = word0;
    hash.u32[1] = word1;
    hash.u32[2] = word2;
    hash.u32[3] = word3;
    return Hash128ToString(hash);
}

Hash128 StringToHash128(const char* text, size_t length)
{
    Hash128 hash;
    if (length < 2)
        return hash;
    const size_t pairs = length > 32 ? 16 : length / 2;
    // Bytes past the last pair keep the constructor's zero: "4f7" sets bytes[0] to 16 * 4 + 15 =
    // 79 and leaves the other fifteen at 0.
    for (size_t i = 0; i < pairs; ++i)
        hash.bytes[i] = uint8_t(16 * HexDigitValue(text[2 * i]) + HexDigitValue(text[2 * i + 1]));
    return hash;
}

Hash128 StringToHash128(const EngineString& text)
{
    return StringToHash128(text.c_str(), text.size());
}
