#pragma once

#include <cstdint>
#include <cstring>

// A bool read from stored bytes holds whatever byte the data had; any byte but 0
// counts as true, so that later tests of the flag see a valid value.
inline void NormalizeStoredBool(bool& value)
{
    uint8_t byte;
    memcpy(&byte, &value, 1);
    value = byte != 0;
}

template<class TransferFunction, class... Flags>
inline void NormalizeStoredBools(TransferFunction&, Flags&... flags)
{
    if constexpr (TransferFunction::IsReading())
        (NormalizeStoredBool(flags), ...);
}
