#include "Runtime/utilities/StringChecksums.h"

#include "Runtime/utilities/CRC32.h"

#include <cstring>

uint32_t ComputeCRC32OfString(const char* text)
{
    if (text == nullptr)
        return 0;
    return CRC32End(CRC32Update(CRC32Begin(), text, strlen(text)));
}

uint32_t ComputeCRC32OfScriptString(ManagedStringPtr string)
{
    if (string == nullptr)
        return 0;

    ScriptingStringServices& services = GetScriptingStringServices();
    const uint16_t* units = services.GetStringChars(string);
    const int32_t length = services.GetStringLength(string);
    const size_t count = length > 0 ? size_t(length) : 0;
    if (IsASCII(units, count))
    {
        // The low bytes are the UTF-8 form here; narrow them in chunks.
        uint32_t crc = CRC32Begin();
        uint8_t chunk[256];
        for (size_t done = 0; done < count;)
        {
            const size_t n = count - done < sizeof(chunk) ? count - done : sizeof(chunk);
            for (size_t i = 0; i < n; ++i)
                chunk[i] = uint8_t(units[done + i]);
            crc = CRC32Update(crc, chunk, n);
            done += n;
        }
        return CRC32End(crc);
    }

    EngineString utf8;
    services.MarshalStringArgument(utf8, string);
    return CRC32End(CRC32Update(CRC32Begin(), utf8.c_str(), utf8.size()));
}

bool IsASCII(const uint16_t* units, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (units[i] >= 128)
            return false;
    }
    return true;
}
