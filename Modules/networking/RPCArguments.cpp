/*
 * Puts array and string arguments of a call on a BitStream and takes them off again. Arrays travel
 * as a count and raw bytes, with the element size taken from RPCArrayElementSize on both sides;
 * the kind itself is not sent, so both ends must already agree on it. Strings go through
 * StringCompressor with the same character limit in both directions.
 */
#include "Modules/networking/RPCArguments.h"

#include "Modules/networking/kit/BitStream.h"
#include "Modules/networking/kit/StringCompressor.h"
#include "Runtime/threads/Log.h"

namespace networking
{
size_t RPCArrayElementSize(RPCArrayElement element)
{
    switch (element)
    {
        case RPCArrayElement::kBool:
        case RPCArrayElement::kByte: return 1;
        case RPCArrayElement::kInt:
        case RPCArrayElement::kFloat:
        case RPCArrayElement::kNetworkPlayer: return 4;
        case RPCArrayElement::kNetworkViewID:
        case RPCArrayElement::kVector3: return 12;
        case RPCArrayElement::kQuaternion: return 16;
    }
    return 1;
}

void WriteRPCArray(BitStream& stream, RPCArrayElement element, const void* elements, int32_t count)
{
    if (count < 0)
        count = 0;
    stream.WriteInt32(count);
    stream.WriteBytes(elements, size_t(count) * RPCArrayElementSize(element));
}

bool ReadRPCArray(BitStream& stream, RPCArrayElement element, std::vector<uint8_t>& bytes, int32_t& count)
{
    // Cleared first, so every failure leaves the caller with a count of 0.
    count = 0;
    int32_t arrived = 0;
    if (!stream.ReadInt32(arrived))
        return false;
    const size_t size = RPCArrayElementSize(element);
    // The product is formed in 64 bits so a large count cannot wrap past the test. With 100 bytes
    // unread and 12-byte elements, 8 elements (96 bytes) pass and 9 (108) fail.
    if (arrived < 0 || uint64_t(arrived) * size > stream.GetNumberOfUnreadBits() / 8)
        return false;
    bytes.resize(size_t(arrived) * size);
    if (!bytes.empty() && !stream.ReadBytes(bytes.data(), bytes.size()))
        return false;
    count = arrived;
    return true;
}

void WriteRPCString(BitStream& stream, const std::string& text)
{
    if (text.size() > StringCompressor::kMaximumCharacters - 1)
        LogMessage("Strings sent via RPC calls may not be larger than 4096 UTF8 characters", 0, "", 0, 1);
    StringCompressor::EncodeString(text.data(), text.size(), StringCompressor::kMaximumCharacters, stream);
}

bool ReadRPCString(BitStream& stream, std::string& text)
{
    return StringCompressor::DecodeString(text, StringCompressor::kMaximumCharacters, stream);
}
} // namespace networking
