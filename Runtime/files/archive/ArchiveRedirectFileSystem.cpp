/*
 * Routes paths that begin with "archive:/" to wherever their content lives. Attach looks the path
 * up in a table of redirects, then falls back to an ArchiveFileSystem that is created on demand,
 * and finally to the local file system. Adding an archive or a redirect first mounts this object
 * in the virtual file system, and the removals end by checking whether it can be unmounted again.
 * One mutex guards the redirects and the mounted state, and it is released before the virtual file
 * system is called.
 */
#include "Runtime/files/archive/ArchiveRedirectFileSystem.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/LocalFileSystem.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/archive/ArchiveFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstring>

namespace
{
const char* const kRedirectPrefix = "archive:/";
ArchiveRedirectFileSystem* s_Instance = nullptr;

void CleanupRedirect(void*)
{
    DestroyArchiveRedirectFileSystem();
}

// Only a cleanup callback is registered; the instance itself is created by the first call of
// GetArchiveRedirectFileSystem.
RegisterRuntimeInitializeAndCleanup s_Register(nullptr, CleanupRedirect);
} // namespace

ArchiveRedirectFileSystem* GetArchiveRedirectFileSystem()
{
    if (s_Instance == nullptr)
        s_Instance = QUARN_NEW(ArchiveRedirectFileSystem, kMemFile)(kMemFile, kRedirectPrefix);
    return s_Instance;
}

void DestroyArchiveRedirectFileSystem()
{
    // Unmounting comes before the delete so that the virtual file system does not keep a pointer
    // to a destroyed object. It is left out when the virtual file system no longer exists.
    if (s_Instance != nullptr && s_Instance->IsMounted() && GetFileSystem() != nullptr)
        GetFileSystem()->Unmount(s_Instance);
    QuarnDelete(s_Instance, kMemFile);
    // Clearing the pointer lets a later GetArchiveRedirectFileSystem create a new instance instead
    // of returning the deleted one.
    s_Instance = nullptr;
}

ArchiveRedirectFileSystem::ArchiveRedirectFileSystem(MemoryLabel label, const char* prefix)
    : m_ArchiveFileSystem(nullptr), m_Prefix(label), m_Mounted(false), m_Label(label)
{
    m_Prefix = prefix;
}

ArchiveRedirectFileSystem::~ArchiveRedirectFileSystem()
{
    // The nested archive file system is owned by this object and lives until it is destroyed, even
    // when its last archive was removed earlier.
    QuarnDelete(m_ArchiveFileSystem, kMemFile);
}

const char* ArchiveRedirectFileSystem::StripPrefix(const char* path) const
{
    if (strncmp(path, m_Prefix.c_str(), m_Prefix.size()) != 0)
        return path;
    const char* key = path + m_Prefix.size();
    while (*key == '/')
        ++key;
    return key;
}

bool ArchiveRedirectFileSystem::IsMounted()
{
    MutexAutoLock lock(m_Mutex);
    return m_Mounted;
}

void ArchiveRedirectFileSystem::EnsureMounted()
{
    {
        MutexAutoLock lock(m_Mutex);
        if (m_Mounted)
            return;
        // The flag is tested and set under one lock, so of two threads arriving together only one
        // goes on to call Mount.
        m_Mounted = true;
    }
    GetFileSystem()->Mount(this);
}

void ArchiveRedirectFileSystem::UnmountIfEmpty()
{
    {
        MutexAutoLock lock(m_Mutex);
        if (!m_Mounted || !m_Redirects.empty() || m_ArchiveFileSystem == nullptr || m_ArchiveFileSystem->HasArchives())
            return;
        // Cleared under the lock that also covered the checks, so only one caller reaches Unmount
        // for each mount.
        m_Mounted = false;
    }
    GetFileSystem()->Unmount(this);
}

ArchiveFileSystem* ArchiveRedirectFileSystem::GetOrCreateArchiveFileSystem()
{
    // The lock makes test and creation one step; without it two threads could each create an
    // archive file system and one would be lost.
    MutexAutoLock lock(m_Mutex);
    if (m_ArchiveFileSystem == nullptr)
        m_ArchiveFileSystem = QUARN_NEW(ArchiveFileSystem, kMemFile)(m_Label, m_Prefix.c_str());
    return m_ArchiveFileSystem;
}

bool ArchiveRedirectFileSystem::AddArchive(ArchiveFileReader* reader)
{
    EnsureMounted();
    const bool added = GetOrCreateArchiveFileSystem()->AddArchive(reader);
    // Mounting happened before the outcome was known, so a refused archive must give the mount
    // back if nothing else needs it.
    if (!added)
        UnmountIfEmpty();
    return added;
}

void ArchiveRedirectFileSystem::RemoveArchive(ArchiveFileReader* reader)
{
    // No archive file system exists until the first archive is added or mounted, so before that
    // there is nothing to remove.
    if (m_ArchiveFileSystem == nullptr)
        return;
    m_ArchiveFileSystem->RemoveArchive(reader);
    UnmountIfEmpty();
}

bool ArchiveRedirectFileSystem::MountArchive(const char* path)
{
    EnsureMounted();
    const bool mounted = GetOrCreateArchiveFileSystem()->MountArchive(path, nullptr);
    if (!mounted)
        UnmountIfEmpty();
    return mounted;
}

void ArchiveRedirectFileSystem::UnmountArchive(const char* path)
{
    if (m_ArchiveFileSystem == nullptr)
        return;
    m_ArchiveFileSystem->UnmountArchive(path);
    UnmountIfEmpty();
}

void ArchiveRedirectFileSystem::AddRedirect(const char* path, const char* target)
{
    EnsureMounted();
    // Both strings are built before the lock is taken, which keeps it short. Adding a path again
    // replaces its earlier target.
    EngineString key(m_Label);
    key = StripPrefix(path);
    EngineString value(m_Label);
    value = target;
    MutexAutoLock lock(m_Mutex);
    m_Redirects[key] = value;
}

void ArchiveRedirectFileSystem::RemoveRedirect(const char* path)
{
    {
        const char* key = StripPrefix(path);
        MutexAutoLock lock(m_Mutex);
        m_Redirects.erase(EngineString::CreateReference(key, strlen(key)));
    }
    // Called after the inner scope has ended because UnmountIfEmpty locks m_Mutex itself.
    UnmountIfEmpty();
}

void ArchiveRedirectFileSystem::Attach(FileEntry& entry)
{
    const char* key = StripPrefix(entry.GetPath());
    EngineString target(kMemTempAlloc);
    bool redirected = false;
    ArchiveFileSystem* archive;
    {
        MutexAutoLock lock(m_Mutex);
        auto found = m_Redirects.find(EngineString::CreateReference(key, strlen(key)));
        if (found != m_Redirects.end())
        {
            // The target is copied while the lock is held, so another thread may change or remove
            // the redirect once it is released.
            target = found->second;
            redirected = true;
        }
        archive = m_ArchiveFileSystem;
    }
    if (redirected)
    {
        // The entry gets the target path before the handler is chosen and attached, so that
        // handler sees the redirected path and not the "archive:/" one. The lookup key points into
        // the old path and is not needed any more.
        entry.SetPathText(target.c_str());
        GetFileSystem()->FindHandler(target.c_str())->Attach(entry);
    }
    else if (archive != nullptr)
    {
        archive->Attach(entry);
    }
    else
    {
        GetFileSystem()->GetLocalFileSystem()->Attach(entry);
    }
}

// Attach passes entries on to another file system, so this class does no file work itself: the
// operations below report failure, and Position and Size report 0.
bool ArchiveRedirectFileSystem::Open(FileEntry&, int32_t, int32_t)
{
    return false;
}

bool ArchiveRedirectFileSystem::ReadAt(FileEntry&, uint64_t, uint64_t, void*, uint64_t*)
{
    return false;
}

bool ArchiveRedirectFileSystem::Read(FileEntry&, uint64_t, void*, uint64_t*)
{
    return false;
}

bool ArchiveRedirectFileSystem::WriteAt(FileEntry&, uint64_t, uint64_t, const void*, uint64_t*)
{
    return false;
}

bool ArchiveRedirectFileSystem::Write(FileEntry&, uint64_t, const void*, uint64_t*)
{
    return false;
}

bool ArchiveRedirectFileSystem::Close(FileEntry&)
{
    return false;
}

bool ArchiveRedirectFileSystem::Seek(FileEntry&, int64_t, int32_t)
{
    return false;
}

uint64_t ArchiveRedirectFileSystem::Position(FileEntry&)
{
    return 0;
}

bool ArchiveRedirectFileSystem::Truncate(FileEntry&, uint64_t)
{
    return false;
}

uint64_t ArchiveRedirectFileSystem::Size(FileEntry&)
{
    return 0;
}

bool ArchiveRedirectFileSystem::AcceptsPath(const char* path)
{
    // 9 is the length of kRedirectPrefix and has to change with it. "archive:/a" is accepted,
    // "archive:a" is not.
    return strncmp(path, kRedirectPrefix, 9) == 0;
}

// Absolute means starting with the prefix here, so such a path is returned as it is and another
// one is joined to the prefix.
EngineString ArchiveRedirectFileSystem::ToAbsolutePath(const char* path)
{
    if (IsAbsolutePath(path))
        return EngineString(path);
    return AppendPathName(m_Prefix, EngineString(path));
}

bool ArchiveRedirectFileSystem::IsAbsolutePath(const char* path)
{
    return strncmp(path, m_Prefix.c_str(), m_Prefix.size()) == 0;
}

void ArchiveRedirectFileSystem::Detach(FileEntry&)
{
}

const char* ArchiveRedirectFileSystem::GetName()
{
    return "ArchiveRedirect";
}

bool ArchiveRedirectFileSystem::IsDirectory(FileEntry&)
{
    return false;
}

bool ArchiveRedirectFileSystem::CreateDirectory(FileEntry&)
{
    return false;
}

bool ArchiveRedirectFileSystem::Delete(FileEntry&, bool)
{
    return false;
}

// Nothing is listed under the prefix: the list and the counter are left as the caller passed them.
bool ArchiveRedirectFileSystem::Enumerate(const char*, FileInfoList&, bool, uint64_t*, uint32_t)
{
    return false;
}

bool ArchiveRedirectFileSystem::Exists(FileEntry&)
{
    return false;
}
