/*
 * Decodes one stage of a program blob into SPIR-V words and rewrites such modules in two ways:
 * giving an instancing array its own length constant, and turning a uniform block into push
 * constants. Each entry point checks the id bound first, because both patches index a table by id.
 * A patch makes one forward walk over a scratch copy, recording where ids are defined and relying
 * on SPIR-V's order: names and decorations, then types, constants and variables, then functions.
 * New instructions go in only after the walk, since inserting earlier would shift the recorded
 * positions. The caller's array receives the result at the end.
 */
#include "Runtime/GfxDevice/vulkan/SpirvPatching.h"

#include "Runtime/GfxDevice/vulkan/smolv/Smolv.h"

#include <cstring>

namespace
{
constexpr uint32_t kHeaderWords = 5;
constexpr size_t kIdBoundWord = 3;
constexpr size_t kNone = size_t(-1);

// Each id is the result of an instruction of two words or more, and compilers number
// ids densely: a bound above the module's word count is a damaged header. The patches
// size their tables by the bound, so with it checked no table outgrows its module.
bool IdBoundFitsModule(const uint32_t* words, size_t count)
{
    // The count is tested first, so a module shorter than its header is rejected before word 3 is
    // read.
    return count >= kHeaderWords && words[kIdBoundWord] <= count;
}

enum : uint32_t
{
    kOpName = 5,
    kOpTypeInt = 21,
    kOpTypeFloat = 22,
    kOpTypeVector = 23,
    kOpTypeMatrix = 24,
    kOpTypeArray = 28,
    kOpTypeStruct = 30,
    kOpTypePointer = 32,
    kOpConstant = 43,
    kOpFunction = 54,
    kOpVariable = 59,
    kOpAccessChain = 65,
    kOpDecorate = 71,
    kOpMemberDecorate = 72,
};
constexpr uint32_t kDecorationBinding = 33;
constexpr uint32_t kDecorationDescriptorSet = 34;
constexpr uint32_t kDecorationOffset = 35;
constexpr uint32_t kStorageUniform = 2;
constexpr uint32_t kStoragePushConstant = 9;

uint32_t WordCount(uint32_t word)
{
    return word >> 16;
}

uint32_t Opcode(uint32_t word)
{
    return word & 0xFFFF;
}

uint32_t RoundUp16(uint32_t size)
{
    return (size + 15u) & ~15u;
}

// Calls visit(position, word count, opcode) for each instruction; false when the
// walk met an instruction running past the end or visit refused one.
template<typename Visit>
bool Walk(const dynamic_array<uint32_t>& words, Visit visit)
{
    // The visitor's answer steers the walk: negative fails it, zero ends it early as a success,
    // positive goes on. Operands lie inside the array only up to the given count, so a visitor
    // must check the count before reading them.
    size_t position = kHeaderWords;
    while (position < words.size())
    {
        const uint32_t count = WordCount(words[position]);
        if (count == 0)
            return true;
        if (position + count > words.size())
            return false;
        const int answer = visit(position, count, Opcode(words[position]));
        if (answer < 0)
            return false;
        if (answer == 0)
            return true;
        position += count;
    }
    return true;
}

// An OpName's string, when it starts with the prefix inside its instruction.
bool NameStartsWith(const dynamic_array<uint32_t>& words, size_t position, uint32_t count, const char* prefix)
{
    // The string starts after the opcode word and the target id, so an instruction of n words
    // holds (n - 2) * 4 bytes of it. The 15-character instancing prefix therefore needs at least 6
    // words.
    if (position == kNone || count < 3)
        return false;
    const size_t available = (count - 2) * sizeof(uint32_t);
    const size_t length = strlen(prefix);
    if (length > available)
        return false;
    return memcmp(reinterpret_cast<const char*>(&words[position + 2]), prefix, length) == 0;
}
} // namespace

VKStageUnpackResult UnpackProgramStage(const uint8_t* blob, size_t blobSize, int stage, dynamic_array<uint32_t>& words)
{
    // A stage's offset lies at byte 4 + 8 * stage and its size at 8 + 8 * stage, so stage 4 needs
    // a blob of 44 bytes. A shorter blob counts as lacking the stage, not as invalid.
    if (blob == nullptr || stage < 0 || stage > 4 || blobSize < 8 + 8 * size_t(stage) + 4)
        return kVKStageAbsent;
    uint32_t offset;
    uint32_t size;
    memcpy(&offset, blob + 4 + 8 * size_t(stage), 4);
    memcpy(&size, blob + 8 + 8 * size_t(stage), 4);
    if (offset == 0 || size == 0)
        return kVKStageAbsent;
    // Testing the offset first keeps the subtraction from wrapping, and comparing against the
    // remainder avoids an offset + size sum that could overflow 32 bits.
    if (offset > blobSize || size > blobSize - offset)
        return kVKStageInvalid;
    const size_t decodedSize = SmolvGetDecodedSize(blob + offset, size);
    // 20 bytes are the five header words, so the magic and id bound can be read after decoding.
    if (decodedSize == 0 || decodedSize % 4 != 0 || decodedSize < 20)
        return kVKStageInvalid;
    // Decoding goes to a scratch array so that a failure at any later check leaves the caller's
    // words untouched.
    dynamic_array<uint32_t> decoded(kMemTempAlloc);
    decoded.resize_uninitialized(decodedSize / 4, true);
    if (!SmolvDecode(blob + offset, size, decoded.data(), decodedSize) || decoded[0] != 0x07230203u ||
        !IdBoundFitsModule(decoded.data(), decoded.size()))
        return kVKStageInvalid;
    // The same stepping as Walk, run once here; a zero word count ends it without error, as it
    // does there.
    for (size_t at = 5; at < decoded.size();)
    {
        const uint32_t count = decoded[at] >> 16;
        if (count == 0)
            break;
        if (count > decoded.size() - at)
            return kVKStageInvalid;
        at += count;
    }
    if (words.capacity() < decoded.size())
        words.reserve(decoded.size());
    words.assign(decoded.begin(), decoded.end());
    return kVKStageUnpacked;
}

int PatchInstancingArraySize(dynamic_array<uint32_t>& words)
{
    if (!IdBoundFitsModule(words.data(), words.size()))
        return -1;
    const uint32_t bound = words[kIdBoundWord];
    // The old bound is itself the first free id and becomes the new constant's id. The raise comes
    // before the copy below, so the copy carries it too.
    words[kIdBoundWord] = bound + 1;

    // What the walk knows of an id: the word positions of its defining instruction and of its
    // OpName, kNone until met.
    struct Entry
    {
        size_t definition = kNone;
        size_t name = kNone;
        uint32_t nameCount = 0;
    };
    dynamic_array<Entry> ids(bound, Entry(), kMemTempAlloc);
    dynamic_array<uint32_t> patched(words, kMemTempAlloc);
    const uint32_t newId = bound;
    uint32_t newType = 0;
    size_t insertAt = kNone;

    // Finds an id's recorded definition if it has the wanted opcode and word count; a count of 0
    // accepts any length. Ids at or above the old bound are refused, which includes the new
    // constant's id.
    auto definitionOf = [&](uint32_t id, uint32_t opcode, uint32_t count) -> size_t {
        if (id >= bound || ids[id].definition == kNone)
            return kNone;
        const size_t position = ids[id].definition;
        if (Opcode(patched[position]) != opcode || (count != 0 && WordCount(patched[position]) != count))
            return kNone;
        return position;
    };

    const bool walked = Walk(patched, [&](size_t at, uint32_t count, uint32_t opcode) -> int {
        switch (opcode)
        {
            case kOpName:
                if (count < 2 || patched[at + 1] >= bound)
                    return -1;
                ids[patched[at + 1]].name = at;
                ids[patched[at + 1]].nameCount = count;
                return 1;
            case kOpTypeInt:
            case kOpTypeArray:
            case kOpTypeStruct:
                if (count < 2 || patched[at + 1] >= bound)
                    return -1;
                ids[patched[at + 1]].definition = at;
                break;
            case kOpConstant:
                if (count < 3 || patched[at + 2] >= bound)
                    return -1;
                ids[patched[at + 2]].definition = at;
                return 1;
            default:
                return 1;
        }
        // Three words are the opcode, the result id and a single member type, so only one-member
        // structs go further.
        if (opcode != kOpTypeStruct || count != 3)
            return 1;
        const Entry& structure = ids[patched[at + 1]];
        if (!NameStartsWith(patched, structure.name, structure.nameCount, "QuarnInstancing"))
            return 1;
        // Each step follows an operand back to an earlier definition: struct to array, array to
        // element struct and length constant, constant to its integer type. A mismatch only skips
        // this struct and the walk continues.
        const size_t array = definitionOf(patched[at + 2], kOpTypeArray, 4);
        if (array == kNone || definitionOf(patched[array + 2], kOpTypeStruct, 0) == kNone)
            return 1;
        const size_t length = definitionOf(patched[array + 3], kOpConstant, 4);
        if (length == kNone || patched[length + 3] != 2)
            return 1;
        const size_t type = definitionOf(patched[length + 1], kOpTypeInt, 4);
        if (type == kNone || patched[type + 2] != 32 || patched[type + 3] != 0)
            return 1;
        // The first match fixes the insertion point and the constant's type. Later matches use the
        // same constant, so the one value the caller writes sizes all of them.
        if (insertAt == kNone)
        {
            insertAt = array;
            newType = patched[length + 1];
        }
        // An array already redirected here fails the length lookup if another struct names it,
        // because its length id is now past the table.
        patched[array + 3] = newId;
        return 1;
    });
    if (!walked || insertAt == kNone)
        return -1;
    // The constant starts with the value 2 the array had, so the length is unchanged until the
    // caller writes another. With the array at word 120 the constant takes words 120 to 123 and
    // the answer is 123.
    const uint32_t constant[4] = {(4u << 16) | kOpConstant, newType, newId, 2};
    patched.insert(patched.begin() + insertAt, constant, constant + 4);
    words.assign(patched.begin(), patched.end());
    return int(insertAt + 3);
}

int MoveUniformBufferToPushConstants(dynamic_array<uint32_t>& words, uint32_t maxPushConstantSize, uint32_t* blockSize)
{
    if (blockSize != nullptr)
        *blockSize = 0;
    if (!IdBoundFitsModule(words.data(), words.size()))
        return -1;
    // This bound grows with each pointer type added, while originalBound stays the table's size
    // and the limit for ids read from the module.
    uint32_t bound = words[kIdBoundWord];
    const uint32_t originalBound = bound;

    // Per-id facts gathered in the walk. The size is in bytes for a type, but for a constant it
    // holds the constant's value, which array types read as their length. A twin of 0 means none
    // has been made, as 0 is not a valid SPIR-V id.
    struct Entry
    {
        // A struct's size needs only its highest decorated member and that member's
        // (last decorated) offset.
        bool hasOffsets = false;
        uint32_t lastMember = 0;
        uint32_t lastOffset = 0;
        uint32_t set = 0xFFFF;
        uint32_t binding = 0xFFFF;
        size_t setDecoration = kNone;
        size_t bindingDecoration = kNone;
        uint32_t twin = 0;
        uint32_t size = 0;
        size_t pointer = kNone;
    };
    dynamic_array<Entry> ids(kMemTempAlloc);
    ids.resize_initialized(originalBound);
    dynamic_array<uint32_t> patched(words, kMemTempAlloc);
    dynamic_array<uint32_t> added(kMemTempAlloc);
    int result = -1;
    uint32_t converted = 0;
    uint32_t convertedSize = 0;
    size_t firstFunction = kNone;
    bool noBlockBeforeFunctions = false;

    auto valid = [&](uint32_t id) { return id < originalBound; };
    const bool walked = Walk(patched, [&](size_t at, uint32_t count, uint32_t opcode) -> int {
        switch (opcode)
        {
            case kOpTypeInt:
            case kOpTypeFloat:
                if (count < 3 || !valid(patched[at + 1]))
                    return -1;
                ids[patched[at + 1]].size = patched[at + 2] / 8;
                return 1;
            case kOpTypeVector:
            case kOpTypeMatrix:
            {
                if (count < 4 || !valid(patched[at + 1]) || !valid(patched[at + 2]))
                    return -1;
                // Three counts as four for vector components and matrix columns alike: a vec3 of
                // floats gives 4 * 4 = 16 bytes, and three such columns give 4 * 16 = 64.
                const uint32_t components = patched[at + 3] == 3 ? 4 : patched[at + 3];
                ids[patched[at + 1]].size = components * ids[patched[at + 2]].size;
                return 1;
            }
            case kOpTypeArray:
                if (count < 4 || !valid(patched[at + 1]) || !valid(patched[at + 2]) || !valid(patched[at + 3]))
                    return -1;
                // An array of 5 floats gives 16 * 5 = 80 bytes.
                ids[patched[at + 1]].size = RoundUp16(ids[patched[at + 2]].size) * ids[patched[at + 3]].size;
                return 1;
            case kOpTypeStruct:
            {
                if (count < 2 || !valid(patched[at + 1]))
                    return -1;
                Entry& structure = ids[patched[at + 1]];
                // A struct without member offsets or members gets size 0, which the variable case
                // below treats as not convertible.
                if (!structure.hasOffsets || count < 3)
                {
                    structure.size = 0;
                    return 1;
                }
                const uint32_t last = patched[at + count - 1];
                if (!valid(last))
                    return -1;
                // With a mat4 at offset 0 and a vec3 at 64 as the last member, the size is 64 + 16
                // = 80.
                structure.size = structure.lastOffset + ids[last].size;
                return 1;
            }
            case kOpTypePointer:
                if (count < 4 || !valid(patched[at + 1]) || !valid(patched[at + 3]))
                    return -1;
                ids[patched[at + 1]].pointer = at;
                return 1;
            case kOpConstant:
                if (count < 4 || !valid(patched[at + 2]))
                    return -1;
                ids[patched[at + 2]].size = patched[at + 3];
                return 1;
            case kOpMemberDecorate:
                if (count < 4 || !valid(patched[at + 1]))
                    return -1;
                if (patched[at + 3] == kDecorationOffset)
                {
                    // A struct of n members takes n + 2 words: a member number the
                    // module cannot hold is damage, as an id past the bound is.
                    const uint32_t member = patched[at + 2];
                    if (count < 5 || member >= patched.size())
                        return -1;
                    Entry& structure = ids[patched[at + 1]];
                    if (!structure.hasOffsets || member >= structure.lastMember)
                    {
                        structure.hasOffsets = true;
                        structure.lastMember = member;
                        structure.lastOffset = patched[at + 4];
                    }
                }
                return 1;
            case kOpDecorate:
                if (count < 3 || !valid(patched[at + 1]))
                    return -1;
                if (patched[at + 2] == kDecorationBinding || patched[at + 2] == kDecorationDescriptorSet)
                {
                    if (count < 4)
                        return -1;
                    Entry& target = ids[patched[at + 1]];
                    if (patched[at + 2] == kDecorationBinding)
                    {
                        target.binding = patched[at + 3];
                        target.bindingDecoration = at;
                    }
                    else
                    {
                        target.set = patched[at + 3];
                        target.setDecoration = at;
                    }
                }
                return 1;
            case kOpVariable:
            {
                if (count < 4 || !valid(patched[at + 1]) || !valid(patched[at + 2]))
                    return -1;
                // Once a block is converted, later variables are left alone; a block that is too
                // large or has no known size does not stop the search.
                if (converted != 0 || patched[at + 3] != kStorageUniform)
                    return 1;
                const size_t pointer = ids[patched[at + 1]].pointer;
                if (pointer == kNone)
                    return 1;
                const uint32_t size = ids[patched[pointer + 3]].size;
                if (size == 0 || RoundUp16(size) > maxPushConstantSize)
                    return 1;
                // The storage class is stated both in the variable and in its pointer type, and
                // SPIR-V requires the two to agree.
                patched[at + 3] = kStoragePushConstant;
                patched[pointer + 2] = kStoragePushConstant;
                converted = patched[at + 2];
                convertedSize = RoundUp16(size);
                const Entry& variable = ids[converted];
                // Set 1 with binding 2 gives 0x38010002. Bit 31 stays clear, so a binding word
                // cannot be mistaken for -1. A variable without decorations packs its 0xFFFF
                // defaults, as set 127 and binding 65535.
                result = int(0x38000000u | ((variable.set & 0x7Fu) << 16) | (variable.binding & 0xFFFFu));
                return 1;
            }
            case kOpFunction:
                // Module-scope variables precede all functions, so nothing can be converted after
                // this point. The walk ends early and the flag makes the call answer -1.
                if (converted == 0)
                {
                    noBlockBeforeFunctions = true;
                    return 0;
                }
                // Types must be declared outside functions, so the first function is the last
                // place where the added pointer types can go.
                if (firstFunction == kNone)
                    firstFunction = at;
                return 1;
            case kOpAccessChain:
            {
                if (count < 4 || !valid(patched[at + 1]) || !valid(patched[at + 3]))
                    return -1;
                if (converted == 0 || patched[at + 3] != converted)
                    return 1;
                // The chain's result type is still a Uniform pointer, which no longer matches its
                // base. It gets a twin with the same pointee in the PushConstant class; the
                // original type stays as it is for chains into other uniform blocks.
                Entry& type = ids[patched[at + 1]];
                if (type.pointer == kNone || patched[type.pointer + 2] == kStoragePushConstant)
                    return 1;
                // One twin serves every chain that shares the result type, as SPIR-V forbids
                // declaring the same pointer type twice.
                if (type.twin == 0)
                {
                    type.twin = bound++;
                    const uint32_t twin[4] = {(4u << 16) | kOpTypePointer, type.twin, kStoragePushConstant, patched[type.pointer + 3]};
                    added.insert(added.end(), twin, twin + 4);
                }
                patched[at + 1] = type.twin;
                return 1;
            }
            default:
                return 1;
        }
    });
    if (!walked || noBlockBeforeFunctions || converted == 0)
        return -1;

    size_t insertAt = firstFunction != kNone ? firstFunction : patched.size();
    const Entry& variable = ids[converted];
    if (variable.setDecoration != kNone && variable.bindingDecoration != kNone)
    {
        // The later decoration is erased first so that the earlier position stays valid. Each
        // takes 4 words: with decorations at 40 and 44, a function at 300 moves to 292, hence the
        // 8 taken off the insertion point.
        const size_t later = variable.setDecoration > variable.bindingDecoration ? variable.setDecoration : variable.bindingDecoration;
        const size_t earlier = variable.setDecoration > variable.bindingDecoration ? variable.bindingDecoration : variable.setDecoration;
        patched.erase(patched.begin() + later, patched.begin() + later + 4);
        patched.erase(patched.begin() + earlier, patched.begin() + earlier + 4);
        if (insertAt >= later + 4)
            insertAt -= 8;
    }
    patched.insert(patched.begin() + insertAt, added.begin(), added.end());
    // Written only now, when the number of twins is known; each new id must lie below the bound.
    patched[kIdBoundWord] = bound;
    words.assign(patched.begin(), patched.end());
    if (blockSize != nullptr)
        *blockSize = convertedSize;
    return result;
}
