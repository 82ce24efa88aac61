#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <string>
#include <vector>

// An engine string's text as a standard string, for comparisons and messages.
inline std::string Text(const EngineString& s)
{
    return std::string(s.c_str(), s.size());
}

inline std::vector<std::string> Texts(const dynamic_array<EngineString>& parts)
{
    std::vector<std::string> texts;
    for (const EngineString& part : parts)
        texts.push_back(Text(part));
    return texts;
}
