#pragma once

// The document types in full, for the code that walks and builds nodes (the JSON
// transfers, their tests and the benchmarks). Other areas include JsonDocument.h.

#include "Runtime/serialization/json/JsonDocument.h"

// The library's internal stack computes its end from a null base before its first
// allocation (null plus an offset, harmless on every machine it runs on); with clang
// that pointer check is switched off for the library's own functions only (the
// standard headers it uses come first, so that they stay as they are).
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <inttypes.h>
#include <iosfwd>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <stdint.h>
#include <string>
#include <type_traits>
#include <utility>
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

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
