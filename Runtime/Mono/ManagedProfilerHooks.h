#pragma once

// The runtime profiler's hooks into managed method calls. No sampling exists yet:
// Create makes nothing, so the runtime runs without profiler callbacks.
class ManagedProfilerHooks
{
public:
    static void Create();
};
