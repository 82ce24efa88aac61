#pragma once

#include "Runtime/utilities/EngineString.h"

// The managed runtime inside the data folder, for the runtime kind chosen at start-up
// (latestRuntime: the latest generation, else the legacy one): runtime folder = data folder joined with "MonoBleedingEdge" (latest) or "Mono"
// (legacy); library = runtime folder, "x86_64" and "libmonobdwgc-2.0.so" (latest)
// or "libmono.so" (legacy).
void GetScriptingRuntimePaths(bool latestRuntime, EngineString& libraryPath, EngineString& runtimeFolder);

// The lock file "Lock" in a folder, with which a player started with
// "single-instance" refuses to run twice. The file is created (or truncated) at once
// and never deleted; the lock is taken by IsLockedByOther and released on
// destruction (or by the system when the process ends).
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(const EngineString& folder);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when another holder has the lock (or it cannot be taken for another
    // reason); false when this object now holds it or the file could not be created.
    bool IsLockedByOther();
    const EngineString& GetPath() const { return m_Path; }

private:
    EngineString m_Path;
    int m_Descriptor;
};
