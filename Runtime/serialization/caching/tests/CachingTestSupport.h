#pragma once

// Shared set-up of the cache tests: a temporary folder with helpers that lay out
// caches on disk with the engine's own writers, and a child process that holds a
// lock on a file as another running player would.

#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/Hash128.h"

#include <gtest/gtest.h>

#include <string>

class CacheFolderTest : public TemporaryFolderTest
{
protected:
    // A version folder (created with its parents) holding files of the given sizes and
    // a version info file of the given last use (none when time is negative).
    static void MakeVersion(const std::string& folder, int64_t time, std::initializer_list<size_t> fileSizes = {10});
    static void WriteText(const std::string& path, const std::string& text);
    static std::string ReadText(const std::string& path);
    static bool Exists(const std::string& path);
    // A Cache over root (not indexed, ready).
    static Cache* NewCacheAt(const std::string& root);
    static void WaitUntilReady(const Cache& cache)
    {
        while (!cache.IsReady())
            Thread::Sleep(0);
    }
};

// A child process holding an exclusive flock on a file until it is destroyed.
class LockingChild
{
public:
    explicit LockingChild(const std::string& path);
    ~LockingChild();
    bool IsHolding() const { return m_Holding; }

private:
    int m_Pid = -1;
    int m_Release = -1;
    bool m_Holding = false;
};

inline Hash128 TestHash(uint64_t value)
{
    return Hash128(value, ~value);
}
