/*
 * Streams bytes to a file, either straight into the target or into a partial file beside it.
 * SetPath resets the state and must succeed before Write accepts anything; the first Write opens
 * the file, and the end of the response closes it. In the replacing mode the caller then decides
 * with Commit or Discard what becomes of the partial file.
 */
#include "Modules/web/cloud/CloudFileWriteRequest.h"

#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/utilities/PathNameUtility.h"

namespace
{
constexpr uint32_t kArchiveFileFlags = 0x0A;
constexpr const char* kPartialSuffix = ".part";
} // namespace

CloudFileWriteRequest::CloudFileWriteRequest(DispatchRequestListener* listener, bool replaceOnCommit)
    : DispatchResponseSink(listener), m_ReplaceOnCommit(replaceOnCommit), m_Path(kMemString)
{
}

CloudFileWriteRequest::~CloudFileWriteRequest()
{
    CloseFile();
    // Commit and Discard reset the byte count, so this removes only an unfinished file that
    // neither has dealt with.
    if (m_ReplaceOnCommit && m_BytesWritten != 0 && !IsDone())
        Discard();
}

EngineString CloudFileWriteRequest::WritePath() const
{
    if (!m_ReplaceOnCommit)
        return m_Path;
    // For "config.json" this gives "config.json.part", in the same folder.
    EngineString path = m_Path;
    path.append(kPartialSuffix);
    return path;
}

void CloudFileWriteRequest::CloseFile()
{
    if (m_Open)
        m_File.Close();
    m_Open = false;
}

bool CloudFileWriteRequest::SetPath(const EngineString& path)
{
    CloseFile();
    m_Ready = false;
    m_OpenFailed = false;
    m_BytesWritten = 0;
    m_Path = path;
    bool result = CreateDirectoryRecursive(GetParentFolder(path));
    if (result && !m_ReplaceOnCommit)
        result = CreateEmptyFileAtPath(path.c_str());
    m_Ready = result;
    return result;
}

uint64_t CloudFileWriteRequest::Write(const void* bytes, uint64_t size)
{
    if (m_OpenFailed || !m_Ready)
        return 0;
    if (!m_Open)
    {
        const EngineString path = WritePath();
        SetFileFlags(path, kArchiveFileFlags, kArchiveFileFlags);
        m_Open = m_File.Open(path.c_str(), kFileWrite, 0);
        if (!m_Open)
        {
            // A failed open is remembered: later writes return 0 without trying again until
            // SetPath is called.
            m_OpenFailed = true;
            return 0;
        }
    }
    uint64_t written = 0;
    m_File.Write(size, bytes, &written);
    m_BytesWritten += written;
    return written;
}

void CloudFileWriteRequest::CompleteContent()
{
    CloseFile();
    DispatchResponseSink::CompleteContent();
}

void CloudFileWriteRequest::OnAbort()
{
    CloseFile();
    DispatchResponseSink::OnAbort();
}

bool CloudFileWriteRequest::Commit()
{
    CloseFile();
    if (!m_ReplaceOnCommit || m_BytesWritten == 0)
        return true;
    const bool moved = MoveReplaceFile(WritePath(), m_Path);
    m_BytesWritten = 0;
    return moved;
}

void CloudFileWriteRequest::Discard()
{
    CloseFile();
    if (m_ReplaceOnCommit)
        DeleteFile(WritePath());
    m_BytesWritten = 0;
}
