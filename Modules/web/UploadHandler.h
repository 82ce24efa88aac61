#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// Supplies the body of a web request: the transport pulls bytes while sending, the
// request asks for the size and the content type. Shared by counted references like
// download handlers (the managed wrapper and each request hold one); the Release that
// drops the count to zero destroys it. Made with NewWithLabel under "WebRequest".
//
// Threads: Rewind runs in the request's preparation job, Read, GetNextChunk and
// Advance on the transfer's worker; GetProgress and GetBytesSent may be read from the
// main thread at the same time (the read position is written by the transfer only).
class UploadHandler
{
public:
    // What Read returns for a body it cannot give: the transport aborts the read.
    static constexpr uint64_t kReadFailed = 0xFFFFFFFFu;

    UploadHandler(const UploadHandler&) = delete;
    UploadHandler& operator=(const UploadHandler&) = delete;

    void AddRef();
    void Release();
    int32_t GetReferenceCount() const { return __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE); }

    void SetScriptingObject(ManagedObjectPtr object);
    ManagedObjectPtr GetScriptingObject() const { return m_ScriptingObject.GetTarget(); }

    // Empty: the request sends "application/octet-stream" unless a script set the
    // "Content-Type" header itself.
    const EngineString& GetContentType() const { return m_ContentType; }
    void SetContentType(const char* contentType) { m_ContentType.assign(contentType != nullptr ? contentType : ""); }

    virtual void OnUnbindScriptingObject() {}
    virtual void OnBindScriptingObject(ManagedObjectPtr) {}
    // Back to the first byte; before every send.
    virtual void Rewind() = 0;
    // Copies up to elementSize x count bytes; 0 at the end, kReadFailed without a body.
    virtual uint64_t Read(void* destination, size_t elementSize, size_t count) = 0;
    // The unread bytes in place (null and 0 when none are left); Advance steps past them.
    virtual const uint8_t* GetNextChunk(uint64_t& length) = 0;
    virtual void Advance(uint64_t count) = 0;
    virtual uint64_t GetRemaining() = 0;
    virtual const uint8_t* GetData() = 0;
    virtual uint64_t GetBytesSent() = 0;
    virtual float GetProgress() = 0;

protected:
    UploadHandler();
    virtual ~UploadHandler();

    int32_t m_ReferenceCount = 1;
    ManagedReference m_ScriptingObject;
    EngineString m_ContentType;
};

// Sends a private copy of the bytes given at creation.
class UploadHandlerRaw : public UploadHandler
{
public:
    // For the script's Create: the copied array, bound to the managed object.
    static UploadHandlerRaw* Create(const dynamic_array<uint8_t>& payload, ManagedObjectPtr scriptingObject);
    // For engine services: a copy of length bytes (null allowed when length is 0).
    static UploadHandlerRaw* Create(const void* bytes, size_t length);

    void Rewind() override { m_ReadPosition = 0; }
    uint64_t Read(void* destination, size_t elementSize, size_t count) override;
    const uint8_t* GetNextChunk(uint64_t& length) override;
    void Advance(uint64_t count) override { m_ReadPosition += count; }
    uint64_t GetRemaining() override { return m_ReadPosition < m_Payload.size() ? m_Payload.size() - m_ReadPosition : 0; }
    const uint8_t* GetData() override { return m_Payload.empty() ? nullptr : m_Payload.data(); }
    uint64_t GetBytesSent() override { return m_ReadPosition; }
    float GetProgress() override;

private:
    UploadHandlerRaw(const void* bytes, size_t length);
    ~UploadHandlerRaw() override = default;

    dynamic_array<uint8_t> m_Payload;
    uint64_t m_ReadPosition = 0;
};
