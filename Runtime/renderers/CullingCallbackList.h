#pragma once

#include "Runtime/utilities/CallbackArray.h"

#include <cstdint>

// The capacity of each culling callback list; a registration into a full list is
// logged and refused.
constexpr uint32_t kMaxCullingCallbacks = 65;

// A list of callbacks run in registration order; removal keeps the order of the rest.
template<class Entry>
struct CullingCallbackList
{
    Entry entries[kMaxCullingCallbacks] = {};
    uint32_t count = 0;

    void Add(const Entry& entry)
    {
        if (count >= kMaxCullingCallbacks)
        {
            ReportCallbackRegistrationFailed();
            return;
        }
        entries[count++] = entry;
    }
    void Remove(const Entry& entry)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (entries[i] == entry)
            {
                --count;
                for (uint32_t j = i; j < count; ++j)
                    entries[j] = entries[j + 1];
                entries[count] = Entry{};
                return;
            }
        }
    }
    const Entry* begin() const { return entries; }
    const Entry* end() const { return entries + count; }
};
