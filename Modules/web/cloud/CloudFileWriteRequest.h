#pragma once

#include "Modules/web/cloud/RestClient.h"
#include "Runtime/files/FileAccessor.h"

#include <cstdint>

// Writes a response body (or a service's own data) into a file. With replace-on-
// commit the bytes go to a file beside the target, which takes the target's place
// only when Commit is called (after a complete answer): an error page or a cut
// transfer leaves the target as it was.
class CloudFileWriteRequest : public DispatchResponseSink
{
public:
    explicit CloudFileWriteRequest(DispatchRequestListener* listener = nullptr, bool replaceOnCommit = false);
    ~CloudFileWriteRequest() override;
    CloudFileWriteRequest(const CloudFileWriteRequest&) = delete;
    CloudFileWriteRequest& operator=(const CloudFileWriteRequest&) = delete;

    // Creates the path's folders and, written in place, the file; false when that
    // fails.
    virtual bool SetPath(const EngineString& path);
    uint64_t Write(const void* bytes, uint64_t size);

    uint64_t ReceiveData(const void* bytes, uint64_t length) override { return Write(bytes, length); }
    void ReceiveContentLength(uint64_t length) override { m_AnnouncedLength = length; }
    void CompleteContent() override;
    void OnAbort() override;

    // Replace-on-commit: the written file replaces the target (nothing written: the
    // target stays); Discard removes what was written.
    bool Commit();
    void Discard();

    const EngineString& GetPath() const { return m_Path; }
    uint64_t GetBytesWritten() const { return m_BytesWritten; }
    uint64_t GetAnnouncedLength() const { return m_AnnouncedLength; }

private:
    void CloseFile();
    EngineString WritePath() const;

    bool m_ReplaceOnCommit;
    bool m_Ready = false;
    bool m_Open = false;
    bool m_OpenFailed = false;
    EngineString m_Path;
    FileAccessor m_File;
    uint64_t m_AnnouncedLength = 0;
    uint64_t m_BytesWritten = 0;
};
