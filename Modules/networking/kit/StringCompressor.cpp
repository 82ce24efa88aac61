/*
 * Writes and reads length-prefixed texts, capped on both sides so that the count fits its 16 bits.
 */
#include "Modules/networking/kit/StringCompressor.h"

#include "Modules/networking/kit/BitStream.h"

namespace networking
{
bool StringCompressor::EncodeString(const char* text, size_t length, uint32_t maximumCharacters, BitStream& stream,
                                    int32_t languageID)
{
    if (languageID != 0)
        return false;
    if (maximumCharacters > kMaximumCharacters)
        maximumCharacters = kMaximumCharacters;
    // 5000 characters under a limit of 10000 are cut to 4096, and the call still succeeds.
    const uint16_t count = uint16_t(length < maximumCharacters ? length : maximumCharacters);
    stream.WriteUInt16(count);
    stream.WriteBytes(text, count);
    return true;
}

bool StringCompressor::DecodeString(std::string& text, uint32_t maximumCharacters, BitStream& stream,
                                    int32_t languageID)
{
    uint16_t count = 0;
    // The count is checked against the unread bits before the resize, so a count of 4000 with 10
    // bytes left allocates nothing.
    if (languageID != 0 || !stream.ReadUInt16(count) || count > maximumCharacters || count > kMaximumCharacters ||
        count > stream.GetNumberOfUnreadBits() / 8)
        return false;
    text.resize(count);
    return count == 0 || stream.ReadBytes(&text[0], count);
}
} // namespace networking
