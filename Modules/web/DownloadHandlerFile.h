#pragma once

#include "Modules/web/DownloadHandler.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// Streams a response body straight into a file through the engine's file system. The
// file is created (or truncated) and locked exclusively at creation, written on the
// transfer's worker as chunks arrive, closed at completion, and deleted on failure or
// abort when removeFileOnAbort is set.
class DownloadHandlerFile : public DownloadHandler
{
public:
    // Null with failureMessage set ("Failed to create file %s", for the binding's
    // ArgumentException) when the file cannot be created or locked; a null path
    // fails before the file system is touched.
    static DownloadHandlerFile* Create(ManagedObjectPtr scriptingObject, const char* path, EngineString& failureMessage);

    bool GetRemoveFileOnAbort() const { return m_RemoveFileOnAbort; }
    void SetRemoveFileOnAbort(bool remove) { m_RemoveFileOnAbort = remove; }

    uint64_t ReceiveData(const void* bytes, uint64_t length) override;
    void ReceiveContentLength(uint64_t length) override { m_ContentLength = length; }
    void CompleteContent() override;
    const uint8_t* GetData() override { return nullptr; }
    uint64_t GetCapacity() override { return m_ReceivedBytes; }
    uint64_t GetDataSize() override { return m_ReceivedBytes; }
    float GetProgress() override { return ProgressOf(m_ReceivedBytes, m_ContentLength); }
    void OnAbort() override;

private:
    DownloadHandlerFile() = default;
    ~DownloadHandlerFile() override;

    bool OpenFile(const char* path);
    // Closes and unlocks the file; false when it was not open.
    bool CloseFile();

    FileEntry m_Entry;
    FileAccessor m_File;
    uint64_t m_ContentLength = 0;
    bool m_RemoveFileOnAbort = false;
};
