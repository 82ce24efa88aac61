#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// In-place rewrites of a SPIR-V module held as words: the five-word header (magic,
// version, generator, id bound, schema), then instructions whose first word holds
// the word count (high 16 bits) and the opcode. A walk starts at word 5 and stops at
// the end or at an instruction of word count 0; one that would run past the end, or
// that is too short for the operands read, makes the module malformed: the call
// answers -1 and leaves it as it was (but for the raised id bound of
// PatchInstancingArraySize).

// What UnpackProgramStage found for a stage.
enum VKStageUnpackResult : int32_t
{
    kVKStageAbsent = 0, // offset or size 0: the program has no such stage
    kVKStageUnpacked = 1,
    kVKStageInvalid = 2, // the words are left as they were
};

// Decodes stage i (0 vertex, 1 fragment, 2 hull, 3 domain, 4 geometry) of a program
// blob (a flags word, then per stage its code's offset and size) into words. The
// blob comes from a game's files, so everything is checked: a stage whose code
// lies past the blob's end, compressed code that does not decode, a decoded size
// that is not whole words, a module without the SPIR-V magic or whose instruction
// walk runs past its end is invalid, never read outside the blob. The array grows
// to exactly the decoded size when it is short.
VKStageUnpackResult UnpackProgramStage(const uint8_t* blob, size_t blobSize, int stage, dynamic_array<uint32_t>& words);

// Gives the per-instance data array of an instanced shader (a one-member struct
// whose name begins with "QuarnInstancing", holding an array of structs whose
// length is the 32-bit unsigned constant 2) a length constant of its own, inserted
// before the first such array: answers the word index of that constant's value,
// which the caller sets to the real instance count; -1 without such an array.
int PatchInstancingArraySize(dynamic_array<uint32_t>& words);

// Turns the first Uniform block whose size (std140: vec3 counts as vec4, array
// elements padded to 16 bytes), rounded up to 16, fits the limit into a push-constant
// block: the variable and its pointer type take the PushConstant storage class, its
// set and binding decorations go, and access chains into it get PushConstant pointer
// types declared before the first function. Answers the block's binding word
// (0x38000000 | set << 16 | binding) and writes its size, or -1 and size 0 when no
// block is converted.
int MoveUniformBufferToPushConstants(dynamic_array<uint32_t>& words, uint32_t maxPushConstantSize, uint32_t* blockSize);
