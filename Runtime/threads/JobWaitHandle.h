#pragma once

#include <cstdint>

struct JobGroup;

// Names one scheduled job group and the version of the work it was scheduled for.
// A handle whose group record has since been reused for newer work reads as done.
// An empty handle (null group) is always done.
struct JobWaitHandle
{
    JobGroup* group = nullptr;
    uint32_t version = 0;

    bool IsEmpty() const { return group == nullptr; }
    void Clear()
    {
        group = nullptr;
        version = 0;
    }
};

typedef void (*JobFunction)(void* userData);
typedef void (*JobForEachFunction)(void* userData, unsigned index);

// One job of a set of different concurrent jobs.
struct JobFunctionAndData
{
    JobFunction function;
    void* userData;
};
