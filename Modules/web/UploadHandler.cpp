/*
 * Implements the reference counting and script binding of upload bodies, and a handler that serves
 * a body from memory. Creation copies the given bytes, so the caller's buffer is not needed
 * afterwards. Read and GetNextChunk both start at the same read position, but only Read moves it;
 * a user of GetNextChunk has to call Advance itself.
 */
#include "Modules/web/UploadHandler.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <new>

UploadHandler::UploadHandler() : m_ContentType(kMemWebRequest)
{
}

UploadHandler::~UploadHandler()
{
    m_ScriptingObject.Release();
}

void UploadHandler::AddRef()
{
    __atomic_add_fetch(&m_ReferenceCount, 1, __ATOMIC_RELAXED);
}

void UploadHandler::Release()
{
    if (__atomic_sub_fetch(&m_ReferenceCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    // The destructor is called by hand because the memory came from NewWithLabel and has to go
    // back through FreeWithLabel.
    this->~UploadHandler();
    FreeWithLabel(this, kMemWebRequest);
}

void UploadHandler::SetScriptingObject(ManagedObjectPtr object)
{
    if (m_ScriptingObject.HasHandle())
    {
        // The hook runs before the old handle is released, so an override can still use it.
        OnUnbindScriptingObject();
        m_ScriptingObject.Release();
    }
    if (object == nullptr)
        return;
    m_ScriptingObject.AcquireWeak(object);
    OnBindScriptingObject(object);
}

UploadHandlerRaw* UploadHandlerRaw::Create(const dynamic_array<uint8_t>& payload, ManagedObjectPtr scriptingObject)
{
    UploadHandlerRaw* handler = Create(payload.data(), payload.size());
    handler->SetScriptingObject(scriptingObject);
    return handler;
}

UploadHandlerRaw* UploadHandlerRaw::Create(const void* bytes, size_t length)
{
    return new (NewWithLabel(sizeof(UploadHandlerRaw), kMemWebRequest, 16, __FILE__, __LINE__)) UploadHandlerRaw(bytes, length);
}

UploadHandlerRaw::UploadHandlerRaw(const void* bytes, size_t length) : m_Payload(kMemWebRequest)
{
    // Returning here keeps the null pointer allowed with length 0 away from memcpy.
    if (length == 0)
        return;
    m_Payload.reserve(length);
    m_Payload.resize_uninitialized(length, true);
    memcpy(m_Payload.data(), bytes, length);
}

uint64_t UploadHandlerRaw::Read(void* destination, size_t elementSize, size_t count)
{
    const uint64_t size = m_Payload.size();
    if (size == 0)
        return kReadFailed;
    if (m_ReadPosition >= size)
        return 0;
    const uint64_t wanted = uint64_t(elementSize) * uint64_t(count);
    // The last read is cut to what is left: with 10 bytes, position 8 and 16 wanted, 2 are copied
    // and the next call returns 0.
    const uint64_t n = std::min(wanted, size - m_ReadPosition);
    memcpy(destination, m_Payload.data() + m_ReadPosition, size_t(n));
    m_ReadPosition += n;
    return n;
}

const uint8_t* UploadHandlerRaw::GetNextChunk(uint64_t& length)
{
    if (m_Payload.empty() || m_ReadPosition >= m_Payload.size())
    {
        length = 0;
        return nullptr;
    }
    length = m_Payload.size() - m_ReadPosition;
    return m_Payload.data() + m_ReadPosition;
}

float UploadHandlerRaw::GetProgress()
{
    if (m_Payload.empty())
        return 1.0f;
    return float(m_ReadPosition) / float(m_Payload.size());
}
