/*
 * Lays out version folders and small text files for the cache tests, and runs a forked child that
 * holds a file lock. Parent and child talk over two pipes: the child sends one byte once it has
 * tried to lock, and the parent closes the other pipe to let it go. A lock therefore lasts as long
 * as its LockingChild object.
 */
#include "Runtime/serialization/caching/tests/CachingTestSupport.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/serialization/caching/CacheFiles.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

void CacheFolderTest::MakeVersion(const std::string& folder, int64_t time, std::initializer_list<size_t> fileSizes)
{
    // A failing ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(CreateDirectoryRecursive(EngineString(folder.c_str())));
    dynamic_array<EngineString> names(kMemTempAlloc);
    int index = 0;
    for (size_t size : fileSizes)
    {
        const std::string name = "file" + std::to_string(index++);
        WriteText(folder + "/" + name, std::string(size, 'x'));
        names.push_back(EngineString(name.c_str()));
    }
    if (time >= 0)
    {
        ASSERT_TRUE(WriteVersionInfoFile(EngineString(folder.c_str()), names, time));
    }
}

void CacheFolderTest::WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string CacheFolderTest::ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CacheFolderTest::Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

Cache* CacheFolderTest::NewCacheAt(const std::string& root)
{
    Cache* cache = QUARN_NEW(Cache, kMemDefault)(kMemDefault);
    cache->SetPath(EngineString(root.c_str()));
    cache->SetName(GetLastPathNameComponent(EngineString(root.c_str())));
    cache->Initialize(false);
    return cache;
}

LockingChild::LockingChild(const std::string& path)
{
    int locked[2];
    int release[2];
    if (pipe(locked) != 0 || pipe(release) != 0)
        return;
    m_Pid = fork();
    if (m_Pid == 0)
    {
        // Only calls that are safe after fork in a threaded process. The parent's
        // ends are closed so that its close of the release pipe reads as its end.
        close(locked[0]);
        close(release[1]);
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        // flock waits here while another process has the lock, and the parent's constructor waits
        // with it.
        const char ok = descriptor >= 0 && flock(descriptor, LOCK_EX) == 0 ? 1 : 0;
        (void)!write(locked[1], &ok, 1);
        // Blocks until the parent closes its end, which also happens if the parent dies.
        char byte;
        (void)!read(release[0], &byte, 1);
        // _exit skips the exit handlers and buffered output inherited from the parent.
        _exit(0);
    }
    // Without this close, the read below would hang if the child died before reporting.
    close(locked[1]);
    close(release[0]);
    m_Release = release[1];
    char ok = 0;
    m_Holding = m_Pid > 0 && read(locked[0], &ok, 1) == 1 && ok == 1;
    close(locked[0]);
}

// Closing comes before waiting, since the child exits only once the pipe ends; the other order
// would deadlock. After waitpid the lock is gone.
LockingChild::~LockingChild()
{
    if (m_Release >= 0)
        close(m_Release);
    if (m_Pid > 0)
        waitpid(m_Pid, nullptr, 0);
}
