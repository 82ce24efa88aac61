#include "Runtime/files/SortedPathSet.h"

#include <cstring>

namespace
{
int ComparePaths(const EngineString& a, const EngineString& b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int result = memcmp(a.c_str(), b.c_str(), common);
    if (result != 0)
        return result;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
} // namespace

size_t SortedPathSet::LowerBound(const EngineString& path) const
{
    size_t low = 0;
    size_t high = m_Paths.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (ComparePaths(m_Paths[middle], path) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool SortedPathSet::Insert(const EngineString& path)
{
    const size_t index = LowerBound(path);
    if (index < m_Paths.size() && ComparePaths(m_Paths[index], path) == 0)
        return false;
    m_Paths.insert(m_Paths.begin() + index, path);
    return true;
}

bool SortedPathSet::Contains(const EngineString& path) const
{
    const size_t index = LowerBound(path);
    return index < m_Paths.size() && ComparePaths(m_Paths[index], path) == 0;
}
