#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>
#include <set>

// The errors and warnings found while a shader's programs are described: an ordered
// set, so that one problem met again (in every variant, say) is kept once.
class ShaderErrors
{
public:
    struct Entry
    {
        EngineString message;
        int32_t line = 0;
        bool warning = false;
        bool operator<(const Entry& other) const;
    };

    void AddShaderError(const char* message, int32_t line, bool warning);
    const std::set<Entry>& GetEntries() const { return m_Entries; }

private:
    std::set<Entry> m_Entries;
};
