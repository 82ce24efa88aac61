#pragma once

#include "Runtime/utilities/GUID.h"

#include <cstdint>

// The part of GUID generation after the kernel bytes have been read: reseeds the C
// library's rand from the time, process and user, mixes its sequence into every byte,
// sets the version (4) and variant (binary 10) bits and stores the bytes into the words
// in memory order. bytes holds what the random source delivered, zeros where it
// delivered nothing; it is changed.
GUID MixRandomBytesIntoGUID(uint8_t (&bytes)[16]);
