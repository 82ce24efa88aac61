#pragma once

#include <cstdint>
#include <string>

namespace networking
{
class BitStream;

// Texts in bit streams: the character count in 16 bits, then the characters. Only
// language 0 exists. Writing keeps at most 'maximumCharacters' (4096 for the legacy
// layer); reading refuses a count above it or beyond the stream's bits.
class StringCompressor
{
public:
    static constexpr uint32_t kMaximumCharacters = 4096;

    static bool EncodeString(const char* text, size_t length, uint32_t maximumCharacters, BitStream& stream,
                             int32_t languageID = 0);
    static bool DecodeString(std::string& text, uint32_t maximumCharacters, BitStream& stream,
                             int32_t languageID = 0);
};
} // namespace networking
