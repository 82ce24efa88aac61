#pragma once

#include "Runtime/utilities/dynamic_array.h"

class Object;

// The progress record load operations hand to the stored-object manager. Before each
// object of a bulk load, done grows by one (never past total) and, when set, the
// output receives done x weight / total, or 1 for a total of 0. Every per-object
// callback is called with each object read.
struct LoadProgress
{
    typedef void (*ObjectCallback)(Object* object, void* userData);
    struct Callback
    {
        ObjectCallback function;
        void* userData;
    };

    float* output = nullptr;
    float weight = 1.0f;
    float totalCount = 0.0f;
    float doneCount = 0.0f;
    dynamic_array<Callback> callbacks{kMemSerialization};

    void Step()
    {
        doneCount = doneCount + 1.0f < totalCount ? doneCount + 1.0f : totalCount;
        if (output != nullptr)
            *output = totalCount == 0.0f ? 1.0f : doneCount * weight / totalCount;
    }
    void NotifyObjectRead(Object* object) const
    {
        for (const Callback& callback : callbacks)
            callback.function(object, callback.userData);
    }
};
