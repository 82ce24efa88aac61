#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

// Plans several arrays that live in one allocation (for example the parallel
// arrays of a hierarchy), makes the one allocation, copies old contents in and
// points every array at its place. Freeing the block (one FreeWithLabel) frees all
// arrays at once. A local planning object of one thread.
//
// Declare it with room for its entries: ArrayBlockLayoutWithEntries<3> layout;
class ArrayBlockLayout
{
public:
    struct Entry
    {
        // The address of a pointer variable; for a nested array (parent >= 0) the
        // byte offset of a pointer field inside the parent entry's array.
        uintptr_t location;
        int32_t parent;
        size_t offset;    // of this array in the block
        size_t copyBytes; // taken from the array's old contents; 0 = none
    };

    // Total 0, no entries, block alignment 4.
    void Reset();
    // Returns the entry's index. The variant with an old element count copies
    // element size x min(old count, new count) bytes from the old array.
    int AddArray(void* pointerLocation, int32_t parent, size_t elementSize, size_t count, size_t alignment);
    int AddArray(void* pointerLocation, int32_t parent, size_t elementSize, size_t count, size_t oldCount, size_t alignment);
    // Same, for a pointer field at a byte offset inside the parent entry's array.
    int AddNestedArray(size_t fieldOffset, int32_t parent, size_t elementSize, size_t count, size_t alignment);
    // Rounds the total up to 64 bytes and the block alignment to at least 64.
    void AlignToCacheLine();
    // Allocates the block under the label (reported and null on failure), copies
    // old contents and stores every array's address at its location.
    void* Commit(MemoryLabel label);

    size_t GetTotalSize() const { return m_TotalSize; }
    size_t GetEntryCount() const { return m_EntryCount; }
    size_t GetAlignment() const { return m_Alignment; }
    const Entry& GetEntry(size_t index) const { return Entries()[index]; }

protected:
    ArrayBlockLayout() { Reset(); }

private:
    Entry* Entries();
    const Entry* Entries() const;
    int Append(uintptr_t location, int32_t parent, size_t elementSize, size_t count, size_t alignment, size_t copyBytes);

    size_t m_TotalSize;
    size_t m_EntryCount;
    size_t m_Alignment;
    // The entries follow (ArrayBlockLayoutWithEntries).
};

template<int kMaxEntries>
class ArrayBlockLayoutWithEntries : public ArrayBlockLayout
{
public:
    ArrayBlockLayoutWithEntries() {}

private:
    Entry m_Storage[kMaxEntries];
};
