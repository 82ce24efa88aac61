#pragma once

#include <cstddef>
#include <cstdint>

// The id of a script property name: the CRC-32 of its bytes. A name whose UTF-16 units
// are all below 128 is hashed from their low bytes directly, any other from its UTF-8
// form, so both give the CRC-32 of the name's UTF-8 bytes. Any thread.
uint32_t PropertyNameHashFromUTF16(const uint16_t* units, size_t count);
