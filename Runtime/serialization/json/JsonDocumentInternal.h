#pragma once

// The document types in full, for the code that walks and builds nodes (the JSON
// transfers, their tests and the benchmarks). Other areas include JsonDocument.h.

#include "Runtime/serialization/json/JsonDocument.h"

#include <rapidjson/document.h>

// The node that a field of the given name names in an object node: its first member
// of that name (compared by length, then bytes), or null.
inline const JsonValue* FindJsonMember(const JsonValue& node, const char* name, size_t length)
{
    if (!node.IsObject())
        return nullptr;
    for (const auto& member : node.GetObject())
    {
        if (member.name.GetStringLength() == length && memcmp(member.name.GetString(), name, length) == 0)
            return &member.value;
    }
    return nullptr;
}
