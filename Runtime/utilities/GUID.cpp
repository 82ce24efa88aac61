#include "Runtime/utilities/GUID.h"

#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/internal/GUIDGeneration.h"

#include <cstdlib>
#include <cstring>
#include <sys/random.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
const char kGUIDDigits[] = "0123456789abcdef";

// A read from the random source that delivers nothing counts as a failure; this many
// in a row end the reading.
constexpr int kMaximumRandomReadFailures = 18;

// Digit value of every byte, and kInvalidDigit for bytes that are no hex digit. Built
// at compile time, so it is complete before any thread parses.
constexpr uint8_t kInvalidDigit = 0xFF;
struct HexDigitTable
{
    uint8_t value[256];

    constexpr HexDigitTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = kInvalidDigit;
        for (int i = 0; i < 10; ++i)
            value['0' + i] = uint8_t(i);
        for (int i = 0; i < 6; ++i)
        {
            value['a' + i] = uint8_t(10 + i);
            value['A' + i] = uint8_t(10 + i);
        }
    }
};
constexpr HexDigitTable kHexDigitValues;

void ReadKernelRandomBytes(uint8_t (&bytes)[16])
{
    size_t filled = 0;
    int failures = 0;
    while (filled < sizeof(bytes) && failures < kMaximumRandomReadFailures)
    {
        const ssize_t count = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (count > 0)
        {
            filled += size_t(count);
            failures = 0;
        }
        else
        {
            ++failures;
        }
    }
}
} // namespace

GUID MixRandomBytesIntoGUID(uint8_t (&bytes)[16])
{
    timeval time;
    gettimeofday(&time, nullptr);
    const uint32_t seed = uint32_t(time.tv_usec) ^ uint32_t(time.tv_sec) ^ (uint32_t(getpid()) << 16) ^ uint32_t(getuid());
    srand(seed);

    // A time-dependent number of values is discarded before mixing. The kernel bytes
    // carry the actual randomness; the rand sequence alone is what remains when the
    // kernel delivers none.
    gettimeofday(&time, nullptr);
    const uint32_t skip = (uint32_t(time.tv_sec) ^ uint32_t(time.tv_usec)) & 31;
    for (uint32_t i = 0; i < skip; ++i)
        rand();

    for (uint8_t& byte : bytes)
        byte ^= uint8_t(rand() >> 7);

    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);

    GUID guid;
    memcpy(guid.data, bytes, sizeof(bytes));
    return guid;
}

void GenerateGUID(GUID& guid)
{
    uint8_t bytes[16] = {};
    ReadKernelRandomBytes(bytes);
    guid = MixRandomBytesIntoGUID(bytes);
}

GUID GenerateGUID()
{
    GUID guid;
    GenerateGUID(guid);
    return guid;
}

bool GUID::operator<(const GUID& other) const
{
    // The digit alphabet is in ascending order, so comparing the four-bit values
    // compares the characters of the text forms.
    for (int word = 0; word < 4; ++word)
    {
        const uint32_t a = data[word];
        const uint32_t b = other.data[word];
        if (a == b)
            continue;
        for (int shift = 0; shift < 32; shift += 4)
        {
            const uint32_t digitA = (a >> shift) & 0xF;
            const uint32_t digitB = (b >> shift) & 0xF;
            if (digitA != digitB)
                return digitA < digitB;
        }
    }
    return false;
}

void GUIDToCharacters(const GUID& guid, char* output)
{
    for (int word = 0; word < 4; ++word)
        for (int k = 0; k < 8; ++k)
            output[word * 8 + k] = kGUIDDigits[(guid.data[word] >> (4 * k)) & 0xF];
}

EngineString GUIDToString(const GUID& guid)
{
    char text[32];
    GUIDToCharacters(guid, text);
    return EngineString(text, sizeof(text));
}

EngineString GUIDToDashedString(const GUID& guid)
{
    char text[32];
    GUIDToCharacters(guid, text);
    return FormatString("%.8s-%.4s-%.4s-%.4s-%.12s", text, text + 8, text + 12, text + 16, text + 20);
}

GUID StringToGUID(const char* text, size_t length)
{
    if (length != 32)
        return GUID();
    GUID guid;
    for (int word = 0; word < 4; ++word)
    {
        uint32_t value = 0;
        for (int k = 0; k < 8; ++k)
        {
            const uint8_t digit = kHexDigitValues.value[uint8_t(text[word * 8 + k])];
            if (digit == kInvalidDigit)
                return GUID();
            value |= uint32_t(digit) << (4 * k);
        }
        guid.data[word] = value;
    }
    return guid;
}

GUID StringToGUID(const EngineString& text)
{
    return StringToGUID(text.c_str(), text.size());
}
