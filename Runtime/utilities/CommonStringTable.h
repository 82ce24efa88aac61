#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// The common-strings block: the built-in type and field names of the type trees,
// 104 names each followed by a zero byte ("AABB" first, "BoundsInt" last) and then
// one empty name, so the block ends with two zero bytes. Type trees store names as
// byte offsets into this block, so its content and order are part of the serialized
// file format and must never change. The block is static: pointers into it stay
// valid for the whole process and are compared by address.
constexpr size_t kCommonStringTableSize = 1094;
constexpr size_t kCommonStringEntryCount = 105;
// Offset of the final empty name, the engine's shared empty string.
constexpr size_t kCommonStringEmptyOffset = 1093;

extern const char CommonStringTable[kCommonStringTableSize];

inline const char* GetCommonStringTableBegin() { return CommonStringTable; }
inline const char* GetCommonStringTableEnd() { return CommonStringTable + kCommonStringTableSize; }
inline const char* GetCommonStringEmpty() { return CommonStringTable + kCommonStringEmptyOffset; }

// True for any pointer into the block, not only the starts of its names.
inline bool IsCommonStringPointer(const char* text)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    return address >= reinterpret_cast<uintptr_t>(GetCommonStringTableBegin()) &&
           address < reinterpret_cast<uintptr_t>(GetCommonStringTableEnd());
}

// Lookup of the block's names by text: 20 buckets selected by the 32-bit FNV-1a hash
// of the text, each a list of (hash, name in the block) in block order. Built once
// during run-time initialisation and read-only afterwards, so any thread may search it
// without locking.
class CommonStringIndex
{
public:
    static constexpr uint32_t kBucketCount = 20;

    struct Entry
    {
        uint32_t hash;
        const char* name;
    };

    explicit CommonStringIndex(MemoryLabel label = kMemString);

    // Fills the buckets with every name of the block (the empty one included) and
    // shrinks each bucket to its size.
    void Build();

    // Null for a null text; the text itself when it points into the block; otherwise
    // the block's name with equal text, or null.
    const char* Find(const char* text) const;

    static uint32_t Hash(const char* text);

    MemoryLabel m_Label;
    dynamic_array<Entry> m_Buckets[kBucketCount];
};

// The process-wide index, or null outside the span from CreateCommonStringIndex to
// DestroyCommonStringIndex. Both are run-time initialise / clean-up callbacks of
// order -1, so the index exists before the ordinary callbacks run.
CommonStringIndex* GetCommonStringTable();
void CreateCommonStringIndex(void* userData = nullptr);
void DestroyCommonStringIndex(void* userData = nullptr);

// CommonStringIndex::Find through the given index. Without an index only pointers
// into the block are recognised; every other text is not common.
const char* FindCommonString(const CommonStringIndex* index, const char* text);
