#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

// An ordered set of paths without duplicates (byte order, a shorter path that is a
// prefix of a longer one first), as the folder listings return them.
class SortedPathSet
{
public:
    explicit SortedPathSet(MemoryLabel label = kMemDynamicArray) : m_Paths(label) {}

    // False when the path was already in the set.
    bool Insert(const EngineString& path);
    bool Contains(const EngineString& path) const;
    void Clear() { m_Paths.clear(); }

    size_t size() const { return m_Paths.size(); }
    bool empty() const { return m_Paths.empty(); }
    const EngineString& operator[](size_t index) const { return m_Paths[index]; }
    const EngineString* begin() const { return m_Paths.begin(); }
    const EngineString* end() const { return m_Paths.end(); }

private:
    size_t LowerBound(const EngineString& path) const;

    dynamic_array<EngineString> m_Paths;
};
