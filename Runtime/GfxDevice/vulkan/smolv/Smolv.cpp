/*
 * Packs SPIR-V modules into a byte stream and restores them. The stream holds a tag, the four
 * header words after the SPIR-V magic number and the decoded size in bytes, then each instruction
 * as varints: word count, opcode, operands. SmolvDecode relies on SmolvGetDecodedSize to check the
 * stream's header, then rebuilds words into the caller's buffer. SmolvEncode validates the
 * instruction lengths before it appends anything.
 */
#include "Runtime/GfxDevice/vulkan/smolv/Smolv.h"

#include <cstring>

namespace
{
constexpr uint8_t kMagic[4] = {'S', 'M', 'O', 'L'};
constexpr uint32_t kSpirvMagic = 0x07230203u;
constexpr size_t kHeaderBytes = 4 + 5 * 4;

// Built byte by byte, so the stream needs no alignment and reads the same on any host byte order.
uint32_t ReadWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

void AppendWord(dynamic_array<uint8_t>& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}

// Seven bits per byte, lowest first, the top bit meaning that more follow: 300 becomes 0xAC 0x02.
void AppendVarint(dynamic_array<uint8_t>& out, uint32_t value)
{
    while (value >= 0x80)
    {
        out.push_back(uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(uint8_t(value));
}

// False when the varint runs past the end or does not fit 32 bits.
bool ReadVarint(const uint8_t*& cursor, const uint8_t* end, uint32_t& value)
{
    uint64_t result = 0;
    // Five bytes carry 35 bits, hence the 64-bit result and the range check on the last byte.
    for (int shift = 0; shift < 35; shift += 7)
    {
        if (cursor == end)
            return false;
        const uint8_t byte = *cursor++;
        result |= uint64_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
        {
            if (result > 0xFFFFFFFFu)
                return false;
            value = uint32_t(result);
            return true;
        }
    }
    return false;
}
} // namespace

size_t SmolvGetDecodedSize(const void* data, size_t size)
{
    if (data == nullptr || size < kHeaderBytes)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (memcmp(bytes, kMagic, sizeof(kMagic)) != 0)
        return 0;
    // Every decoded word after the header takes at least a byte of code: a count the
    // code cannot fill is refused before anyone allocates for it.
    const size_t decodedSize = ReadWord(bytes + 4 + 4 * 4);
    // For example, 30 bytes of input leave 6 of code, so at most 4 * (5 + 6) = 44 decoded bytes
    // are accepted.
    if (decodedSize > 4 * (5 + (size - kHeaderBytes)))
        return 0;
    return decodedSize;
}

bool SmolvDecode(const void* data, size_t size, void* output, size_t outputSize)
{
    const size_t decodedSize = SmolvGetDecodedSize(data, size);
    // 20 bytes is the five-word SPIR-V header, which is written unconditionally below.
    if (decodedSize < 20 || decodedSize % 4 != 0 || output == nullptr || outputSize < decodedSize)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const size_t wordCount = decodedSize / 4;
    uint32_t header[5];
    header[0] = kSpirvMagic;
    for (int i = 0; i < 4; ++i)
        header[1 + i] = ReadWord(bytes + 4 + 4 * size_t(i));
    uint8_t* target = static_cast<uint8_t*>(output);
    memcpy(target, header, sizeof(header));

    const uint8_t* cursor = bytes + kHeaderBytes;
    const uint8_t* end = bytes + size;
    size_t written = 5;
    while (cursor != end)
    {
        uint32_t count = 0;
        uint32_t opcode = 0;
        if (!ReadVarint(cursor, end, count) || !ReadVarint(cursor, end, opcode))
            return false;
        // The count includes the instruction's first word, so 0 is invalid. Since written never
        // exceeds wordCount, the subtraction cannot wrap, and the check keeps the operand loop
        // inside the output.
        if (count == 0 || count > 0xFFFFu || opcode > 0xFFFFu || count > wordCount - written)
            return false;
        const uint32_t first = (count << 16) | opcode;
        // memcpy lets the output buffer have any alignment.
        memcpy(target + 4 * written, &first, 4);
        ++written;
        for (uint32_t i = 1; i < count; ++i)
        {
            uint32_t operand = 0;
            if (!ReadVarint(cursor, end, operand))
                return false;
            memcpy(target + 4 * written, &operand, 4);
            ++written;
        }
    }
    // A stream that ends early fails here; on any failure after the header, the output is left
    // partly written.
    return written == wordCount;
}

bool SmolvEncode(const uint32_t* words, size_t wordCount, dynamic_array<uint8_t>& out)
{
    // The last test makes sure the size in bytes fits the stream's 32-bit field.
    if (words == nullptr || wordCount < 5 || words[0] != kSpirvMagic || wordCount > 0xFFFFFFFFu / 4)
        return false;
    // The walk first, so a module that runs past its end appends nothing.
    for (size_t at = 5; at < wordCount;)
    {
        // The high half is the length in words and the low half the opcode: 0x00040015 is four
        // words with opcode 0x15. A zero length would never advance the walk.
        const uint32_t count = words[at] >> 16;
        if (count == 0 || count > wordCount - at)
            return false;
        at += count;
    }
    for (int i = 0; i < 4; ++i)
        out.push_back(kMagic[i]);
    // Starts at 1 because the magic number is implied by the tag and put back by the decoder.
    for (int i = 1; i < 5; ++i)
        AppendWord(out, words[i]);
    AppendWord(out, uint32_t(wordCount * 4));
    for (size_t at = 5; at < wordCount;)
    {
        const uint32_t count = words[at] >> 16;
        AppendVarint(out, count);
        AppendVarint(out, words[at] & 0xFFFFu);
        for (uint32_t i = 1; i < count; ++i)
            AppendVarint(out, words[at + i]);
        at += count;
    }
    return true;
}
