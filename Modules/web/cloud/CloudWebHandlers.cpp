#include "Modules/web/cloud/CloudWebHandlers.h"

#include "Modules/web/cloud/RestClient.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <new>

CloudUploadHandler* CloudUploadHandler::Create(const void* bytes, uint64_t size)
{
    return new (NewWithLabel(sizeof(CloudUploadHandler), kMemWebRequest, 16, __FILE__, __LINE__)) CloudUploadHandler(bytes, size);
}

CloudUploadHandler::CloudUploadHandler(const void* bytes, uint64_t size) : m_Size(size)
{
    if (size != 0)
    {
        m_Payload = static_cast<uint8_t*>(MallocWithLabel(size_t(size), 16, kMemDefault, 0, __FILE__, __LINE__));
        memcpy(m_Payload, bytes, size_t(size));
    }
}

CloudUploadHandler::~CloudUploadHandler()
{
    if (m_Payload != nullptr)
        FreeWithLabel(m_Payload, kMemDefault);
}

uint64_t CloudUploadHandler::Read(void* destination, size_t elementSize, size_t count)
{
    if (m_Payload == nullptr || m_Size == 0)
        return kReadFailed;
    if (m_ReadPosition >= m_Size)
        return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(elementSize) * count, m_Size - m_ReadPosition);
    memcpy(destination, m_Payload + m_ReadPosition, size_t(n));
    m_ReadPosition += n;
    return n;
}

const uint8_t* CloudUploadHandler::GetNextChunk(uint64_t& length)
{
    if (m_Payload == nullptr || m_Size == 0 || m_ReadPosition >= m_Size)
    {
        length = 0;
        return nullptr;
    }
    length = m_Size - m_ReadPosition;
    return m_Payload + m_ReadPosition;
}

float CloudUploadHandler::GetProgress()
{
    return m_Size == 0 ? 1.0f : float(m_ReadPosition) / float(m_Size);
}

CloudDownloadHandler* CloudDownloadHandler::Create(RestDownloadSink* sink)
{
    return new (NewWithLabel(sizeof(CloudDownloadHandler), kMemWebRequest, 16, __FILE__, __LINE__)) CloudDownloadHandler(sink);
}

void CloudDownloadHandler::Detach()
{
    MutexAutoLock lock(m_SinkLock);
    m_Detached = true;
}

uint64_t CloudDownloadHandler::ReceiveData(const void* bytes, uint64_t length)
{
    MutexAutoLock lock(m_SinkLock);
    if (m_Detached)
        return 0;
    m_ReceivedBytes += length;
    m_Sink->ReceiveData(bytes, length);
    return length;
}

void CloudDownloadHandler::ReceiveContentLength(uint64_t length)
{
    MutexAutoLock lock(m_SinkLock);
    if (m_Detached)
        return;
    m_AnnouncedLength = length;
    m_Sink->ReceiveContentLength(length);
}

void CloudDownloadHandler::CompleteContent()
{
    MutexAutoLock lock(m_SinkLock);
    if (m_Detached)
        return;
    m_Done = true;
    m_Sink->CompleteContent();
}

void CloudDownloadHandler::OnAbort()
{
    MutexAutoLock lock(m_SinkLock);
    if (m_Detached)
        return;
    m_Sink->OnAbort();
}

float CloudDownloadHandler::GetProgress()
{
    if (m_Done)
        return 1.0f;
    if (m_AnnouncedLength != 0)
        return float(double(m_ReceivedBytes) / double(m_AnnouncedLength));
    return 0.5f;
}
