#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace networking
{
class BitStream;

// The element kinds of the arrays a call's arguments may hold, with their sizes in
// memory: bool and byte 1, int, float and player 4, view ID and Vector3 12,
// Quaternion 16.
enum class RPCArrayElement : int32_t
{
    kBool,
    kByte,
    kInt,
    kFloat,
    kNetworkPlayer,
    kNetworkViewID,
    kVector3,
    kQuaternion,
};
size_t RPCArrayElementSize(RPCArrayElement element);

// An array argument: the element count as an int, then the elements' bytes as they
// lie in memory.
void WriteRPCArray(BitStream& stream, RPCArrayElement element, const void* elements, int32_t count);
// False, with nothing made and the stream where the count ended, when the count is
// negative or more elements than the stream's bytes can hold: the arguments then do
// not match the declaration.
bool ReadRPCArray(BitStream& stream, RPCArrayElement element, std::vector<uint8_t>& bytes, int32_t& count);

// A string argument through the string compressor, at most 4096 characters; a text of
// more than 4095 bytes is reported and still sent, cut at the limit.
void WriteRPCString(BitStream& stream, const std::string& text);
bool ReadRPCString(BitStream& stream, std::string& text);
} // namespace networking
