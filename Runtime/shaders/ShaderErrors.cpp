/*
 * Orders shader messages by text, then line, then errors before warnings, so the set that
 * AddShaderError inserts into drops an entry equal in all three.
 */
#include "Runtime/shaders/ShaderErrors.h"

#include <cstring>

bool ShaderErrors::Entry::operator<(const Entry& other) const
{
    const int compared = strcmp(message.c_str(), other.message.c_str());
    if (compared != 0)
        return compared < 0;
    if (line != other.line)
        return line < other.line;
    return warning < other.warning;
}

void ShaderErrors::AddShaderError(const char* message, int32_t line, bool warning)
{
    Entry entry;
    entry.message = message != nullptr ? message : "";
    entry.line = line;
    entry.warning = warning;
    m_Entries.insert(entry);
}
