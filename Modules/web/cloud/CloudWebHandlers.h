#pragma once

#include "Modules/web/DownloadHandler.h"
#include "Modules/web/UploadHandler.h"
#include "Runtime/memory/locks/Mutex.h"

class RestDownloadSink;

// The request body of a cloud post: a private copy, so the caller's bytes may change
// or go away while the transfer runs. Made with NewWithLabel under "WebRequest".
class CloudUploadHandler : public UploadHandler
{
public:
    static CloudUploadHandler* Create(const void* bytes, uint64_t size);

    void Rewind() override { m_ReadPosition = 0; }
    uint64_t Read(void* destination, size_t elementSize, size_t count) override;
    const uint8_t* GetNextChunk(uint64_t& length) override;
    void Advance(uint64_t count) override { m_ReadPosition += count; }
    uint64_t GetRemaining() override { return m_ReadPosition < m_Size ? m_Size - m_ReadPosition : 0; }
    const uint8_t* GetData() override { return m_Payload; }
    uint64_t GetBytesSent() override { return m_ReadPosition; }
    float GetProgress() override;

private:
    CloudUploadHandler(const void* bytes, uint64_t size);
    ~CloudUploadHandler() override;

    uint8_t* m_Payload = nullptr;
    uint64_t m_Size = 0;
    uint64_t m_ReadPosition = 0;
};

// Keeps nothing of the response: every piece goes on to the sink until the owner
// detaches the handler. Detaching waits for a forwarding call in progress, so the
// sink may be destroyed as soon as Detach returns.
class CloudDownloadHandler : public DownloadHandler
{
public:
    static CloudDownloadHandler* Create(RestDownloadSink* sink);

    void Detach();
    bool IsDetached() const { return m_Detached; }

    uint64_t ReceiveData(const void* bytes, uint64_t length) override;
    void ReceiveContentLength(uint64_t length) override;
    void CompleteContent() override;
    void OnAbort() override;
    const uint8_t* GetData() override { return nullptr; }
    uint64_t GetCapacity() override { return m_ReceivedBytes; }
    uint64_t GetDataSize() override { return m_ReceivedBytes; }
    // 1 when done; over the announced length when there is one; else 0.5.
    float GetProgress() override;

private:
    explicit CloudDownloadHandler(RestDownloadSink* sink) : m_Sink(sink) {}
    ~CloudDownloadHandler() override = default;

    RestDownloadSink* m_Sink;
    uint64_t m_AnnouncedLength = 0;
    bool m_Detached = false;
    // Held around every call into the sink and around detaching.
    Mutex m_SinkLock;
};
