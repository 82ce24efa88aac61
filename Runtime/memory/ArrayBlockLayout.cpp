/*
 * Packs several arrays into one block in two steps: Append gives an array its aligned offset and
 * grows the running total, then Commit allocates that total once and walks the entries in the
 * order they were added. The callers' pointers stay untouched until Commit has its block.
 */
#include "Runtime/memory/ArrayBlockLayout.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/internal/AlignUp.h"

#include <cstring>

ArrayBlockLayout::Entry* ArrayBlockLayout::Entries()
{
    // The entries start right behind the base object's three fields, where the derived class's
    // storage must lie; that class has to offer a place for each Append.
    return reinterpret_cast<Entry*>(reinterpret_cast<char*>(this) + sizeof(ArrayBlockLayout));
}

const ArrayBlockLayout::Entry* ArrayBlockLayout::Entries() const
{
    return reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(this) + sizeof(ArrayBlockLayout));
}

void ArrayBlockLayout::Reset()
{
    m_TotalSize = 0;
    m_EntryCount = 0;
    m_Alignment = 4;
}

int ArrayBlockLayout::Append(uintptr_t location, int32_t parent, size_t elementSize, size_t count, size_t alignment, size_t copyBytes)
{
    const size_t offset = AlignUp(m_TotalSize, alignment);
    m_TotalSize = offset + elementSize * count;
    // For powers of two this keeps the larger one: 16 after 4 gives (15 | 3) + 1 = 16.
    m_Alignment = ((alignment - 1) | (m_Alignment - 1)) + 1;
    Entries()[m_EntryCount] = Entry{location, parent, offset, copyBytes};
    return int(m_EntryCount++);
}

int ArrayBlockLayout::AddArray(void* pointerLocation, int32_t parent, size_t elementSize, size_t count, size_t alignment)
{
    return Append(reinterpret_cast<uintptr_t>(pointerLocation), parent, elementSize, count, alignment, 0);
}

int ArrayBlockLayout::AddArray(void* pointerLocation, int32_t parent, size_t elementSize, size_t count, size_t oldCount, size_t alignment)
{
    const size_t kept = oldCount < count ? oldCount : count;
    return Append(reinterpret_cast<uintptr_t>(pointerLocation), parent, elementSize, count, alignment, elementSize * kept);
}

int ArrayBlockLayout::AddNestedArray(size_t fieldOffset, int32_t parent, size_t elementSize, size_t count, size_t alignment)
{
    return Append(uintptr_t(fieldOffset), parent, elementSize, count, alignment, 0);
}

void ArrayBlockLayout::AlignToCacheLine()
{
    m_TotalSize = AlignUp(m_TotalSize, 64);
    if (m_Alignment < 64)
        m_Alignment = 64;
}

void* ArrayBlockLayout::Commit(MemoryLabel label)
{
    char* block = static_cast<char*>(MallocWithLabel(m_TotalSize, m_Alignment, label, 0, "", __LINE__));
    // No location has been changed yet, so the old arrays stay usable.
    if (block == nullptr)
        return nullptr;
    Entry* entries = Entries();
    for (size_t i = 0; i < m_EntryCount; ++i)
    {
        const Entry& entry = entries[i];
        char* address = block + entry.offset;
        // A parent must be added before its nested arrays: its memcpy has then already run and
        // cannot overwrite the pointer stored here.
        void** location = entry.parent == -1
            ? reinterpret_cast<void**>(entry.location)
            : reinterpret_cast<void**>(block + entries[entry.parent].offset + entry.location);
        if (entry.copyBytes != 0)
            memcpy(address, *location, entry.copyBytes);
        *location = address;
    }
    return block;
}
