/*
 * Writes a response body straight to a locked file; the entry's lock doubles as the open flag, so
 * once it is released writes are refused and repeated closes do nothing.
 */
#include "Modules/web/DownloadHandlerFile.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/FormatString.h"

#include <new>

namespace
{
constexpr int32_t kLockExclusive = 2;
constexpr int32_t kLockRelease = 8;
} // namespace

DownloadHandlerFile* DownloadHandlerFile::Create(ManagedObjectPtr scriptingObject, const char* path, EngineString& failureMessage)
{
    if (path == nullptr)
    {
        failureMessage = "Failed to create file (null path)";
        return nullptr;
    }
    DownloadHandlerFile* handler = new (NewWithLabel(sizeof(DownloadHandlerFile), kMemWebRequest, 16, __FILE__, __LINE__)) DownloadHandlerFile();
    if (!handler->OpenFile(path))
    {
        // The destructor run by this Release closes a file that was locked but could not be
        // emptied.
        handler->Release();
        failureMessage = FormatString("Failed to create file %s", path);
        return nullptr;
    }
    handler->SetScriptingObject(scriptingObject);
    return handler;
}

DownloadHandlerFile::~DownloadHandlerFile()
{
    CloseFile();
}

bool DownloadHandlerFile::OpenFile(const char* path)
{
    CloseFile();
    m_Entry.Set(path);
    if (!m_Entry.Lock(kLockExclusive, &m_File))
        return false;
    return m_File.Truncate(0);
}

bool DownloadHandlerFile::CloseFile()
{
    if (!m_Entry.IsLocked())
        return false;
    m_File.Close();
    m_Entry.Lock(kLockRelease);
    return true;
}

uint64_t DownloadHandlerFile::ReceiveData(const void* bytes, uint64_t length)
{
    if (!m_Entry.IsLocked())
        return 0;
    uint64_t written = 0;
    // A short write returns fewer bytes than offered, which ends the transfer with a write error.
    m_File.Write(length, bytes, &written);
    m_ReceivedBytes += written;
    return written;
}

void DownloadHandlerFile::CompleteContent()
{
    CloseFile();
    m_Done = true;
}

void DownloadHandlerFile::OnAbort()
{
    // CloseFile is true only if the file was still open, so an abort after CompleteContent never
    // deletes the finished file.
    if (CloseFile() && m_RemoveFileOnAbort)
        m_Entry.Delete(false);
}
