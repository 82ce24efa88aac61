#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// The compressed form in which stored Vulkan programs carry their SPIR-V stages.
//
// Layout (little-endian): the four bytes "SMOL"; five 32-bit words: the module's
// SPIR-V version, generator, id bound and schema, then the byte size of the decoded
// module. Then the instructions in order, each as LEB128 varints: its word count,
// its opcode, then every operand word. Decoding writes the SPIR-V magic and the
// four header words back, then each instruction's first word (word count << 16 |
// opcode) and its operands. Valid data decodes to exactly the recorded size with
// nothing left over.

// The decoded byte count, 0 when the data is not this format (too short, another
// magic, or no room for the header words) or when the count is more than its code
// could fill (each word after the header takes at least one byte). The count is the
// header's: the decoder checks that the instructions fill it.
size_t SmolvGetDecodedSize(const void* data, size_t size);

// Writes the SPIR-V words of the data into output (outputSize bytes, at least the
// decoded size). False, with output's content unspecified, when the data is not
// valid: a varint that runs past the end or over 32 bits, an instruction with a word
// count of 0 or past the recorded size, a module that ends short of it, or bytes
// left over.
bool SmolvDecode(const void* data, size_t size, void* output, size_t outputSize);

// Appends the compressed form of a SPIR-V module (at least its five header words,
// the first the SPIR-V magic). False, nothing appended, for a module that is not
// SPIR-V or whose instruction walk runs past its end.
bool SmolvEncode(const uint32_t* words, size_t wordCount, dynamic_array<uint8_t>& out);
