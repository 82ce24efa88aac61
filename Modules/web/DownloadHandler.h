#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class WebHeaders;

// Receives the body of one web request's response. Shared by counted references: the
// managed wrapper owns one, every request it is attached to another; the Release that
// drops the count to zero destroys it. Handlers are made with NewWithLabel under
// "WebRequest" (see Create functions), never with the global new.
//
// Threads: created and read on the main thread; fed on the worker thread that runs the
// request's transfer (ReceiveContentLength, ReceiveData, OnDownloadFinished, IsBusy,
// OnAbort and, unless CompletesOnMainThread, CompleteContent). The fields are plain:
// a handler's bytes are complete and stable once IsDone is true.
class DownloadHandler
{
public:
    DownloadHandler(const DownloadHandler&) = delete;
    DownloadHandler& operator=(const DownloadHandler&) = delete;

    void AddRef();
    // AddRef unless the count already reached zero (the handler is being destroyed).
    bool TryAddRef();
    void Release();
    int32_t GetReferenceCount() const { return __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE); }

    // Unbinds a previous wrapper, then holds the object weakly (null: none).
    void SetScriptingObject(ManagedObjectPtr object);
    ManagedObjectPtr GetScriptingObject() const { return m_ScriptingObject.GetTarget(); }

    // Copies the first "Content-Type" value (any case) of the response's headers; leaves
    // the content type as it was when there is none. The transport calls it before
    // every ReceiveData.
    void SetContentTypeFromHeaders(const WebHeaders& headers);
    const EngineString& GetContentType() const { return m_ContentType; }

    virtual void OnUnbindScriptingObject() {}
    virtual void OnBindScriptingObject(ManagedObjectPtr) {}
    // Bytes accepted (fewer than offered ends the transfer with a write error).
    virtual uint64_t ReceiveData(const void* bytes, uint64_t length) = 0;
    // The response's announced body length, when it is above 0; once per transfer.
    virtual void ReceiveContentLength(uint64_t length) = 0;
    // After a successful transfer, on the worker, before completion.
    virtual void OnDownloadFinished() {}
    virtual void CompleteContent() = 0;
    virtual bool CompletesOnMainThread() { return false; }
    // Null when the handler keeps no bytes.
    virtual const uint8_t* GetData() = 0;
    virtual uint64_t GetCapacity() = 0;
    virtual uint64_t GetDataSize() = 0;
    // 0..1.
    virtual float GetProgress() = 0;
    // Records the start time; a non-zero code becomes the request's result and skips
    // the transfer (1 = completed from the handler's own store).
    virtual uint32_t OnBeginRequest();
    // The request ended in an error or was aborted.
    virtual void OnAbort() {}
    virtual bool IsDone() { return m_Done; }
    // A non-zero code becomes the request's result unless it has failed already.
    virtual uint32_t GetErrorCode() { return 0; }
    // True while received data still waits to be handed on.
    virtual bool IsBusy() { return false; }
    // Seconds left at the rate seen since OnBeginRequest.
    virtual double GetEstimatedTimeRemaining();
    // Readers on other threads (an audio clip streaming a download) take this around
    // each read of the data pointer and size. Handlers whose body can be read while
    // it still grows guard its growth with it and answer true from GuardsBodyGrowth;
    // the body of any other handler is read only once it is done.
    virtual void LockBody() {}
    virtual void UnlockBody() {}
    virtual bool GuardsBodyGrowth() const { return false; }

    uint64_t GetReceivedBytes() const { return m_ReceivedBytes; }
    double GetStartTime() const { return m_StartTime; }
    bool HasReceivedHeaders() const { return m_HeadersReceived; }
    void SetHeadersReceived() { m_HeadersReceived = true; }

protected:
    DownloadHandler();
    virtual ~DownloadHandler();

    // The handler's progress rule: 1 when done, 0 without an expected size, else
    // received over expected, clamped to 1.
    float ProgressOf(uint64_t received, uint64_t expected) const;

    ManagedReference m_ScriptingObject;
    bool m_HeadersReceived = false;
    bool m_Done = false;
    int32_t m_ReferenceCount = 1;
    uint64_t m_ReceivedBytes = 0;
    double m_StartTime = 0.0;
    EngineString m_ContentType;
};

// Keeps the whole body in one growable byte buffer that scripts read once it is done.
class DownloadHandlerBuffer : public DownloadHandler
{
public:
    // The most a Content-Length reserves up front: a server cannot make the player take
    // more memory than it sends. Bodies beyond it grow by doubling as they arrive.
    static constexpr uint64_t kMaxContentLengthReservation = uint64_t(64) << 20;

    // For the script's Create: bound to the managed object (null: none).
    static DownloadHandlerBuffer* Create(ManagedObjectPtr scriptingObject);
    // For engine services: no managed wrapper.
    static DownloadHandlerBuffer* Create() { return Create(nullptr); }

    uint64_t ReceiveData(const void* bytes, uint64_t length) override;
    void ReceiveContentLength(uint64_t length) override;
    void CompleteContent() override { m_Done = true; }
    const uint8_t* GetData() override { return m_Data.data(); }
    uint64_t GetCapacity() override { return m_Data.capacity(); }
    uint64_t GetDataSize() override { return m_Data.size(); }
    // Over the announced length while the body is within it (the capacity may be
    // smaller, see kMaxContentLengthReservation), else over the capacity.
    float GetProgress() override;

protected:
    DownloadHandlerBuffer();
    ~DownloadHandlerBuffer() override = default;

    // Makes room for capacity bytes (owned storage), keeping the bytes held.
    void SetCapacity(uint64_t capacity);

    dynamic_array<uint8_t> m_Data;
    uint64_t m_ContentLength = 0;
};
