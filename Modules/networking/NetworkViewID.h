#pragma once

#include "Modules/networking/LegacyNetwork.h"

#include <cstdint>

namespace networking
{
class BitStream;

using NetworkViewID = NetworkViewIDValue;

// The compact wire form of a view ID: 16 bits for small scene and allocated IDs,
// 32 bits for larger ones. An ID no form holds (a scene number of 16384 or more, a
// level prefix of 32768 or more, an allocated number of 2^29 or more) writes nothing
// and answers false.
bool WriteCompactViewID(BitStream& stream, const NetworkViewID& viewID);
// False, with the zero ID, when too few bits remain for the form the leading bits
// name. The reserved 64-bit forms give only the kind.
bool ReadCompactViewID(BitStream& stream, NetworkViewID& viewID);
} // namespace networking
