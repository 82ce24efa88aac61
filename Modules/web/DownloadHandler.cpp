/*
 * Implements the part all download handlers share and the variant that gathers the body in memory.
 * Lifetime is an atomic count that starts at 1. Within a transfer OnBeginRequest stamps the clock,
 * ReceiveContentLength reserves room, ReceiveData appends, and CompleteContent sets the done flag
 * that progress looks at first.
 */
#include "Modules/web/DownloadHandler.h"

#include "Modules/web/WebHeaders.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <algorithm>
#include <cstring>
#include <new>

DownloadHandler::DownloadHandler() : m_ContentType(kMemWebRequest)
{
}

DownloadHandler::~DownloadHandler()
{
    m_ScriptingObject.Release();
}

void DownloadHandler::AddRef()
{
    __atomic_add_fetch(&m_ReferenceCount, 1, __ATOMIC_RELAXED);
}

bool DownloadHandler::TryAddRef()
{
    int32_t count = __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE);
    while (count > 0)
    {
        // A failed exchange reloads count, so the loop tests the fresh value and gives up once it
        // reads 0. A plain increment could revive an object already in its destructor.
        if (__atomic_compare_exchange_n(&m_ReferenceCount, &count, count + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return true;
    }
    return false;
}

void DownloadHandler::Release()
{
    if (__atomic_sub_fetch(&m_ReferenceCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    // The object was built by placement new, so the destructor runs by hand and the block goes
    // back under the label it was allocated with.
    this->~DownloadHandler();
    FreeWithLabel(this, kMemWebRequest);
}

void DownloadHandler::SetScriptingObject(ManagedObjectPtr object)
{
    if (m_ScriptingObject.HasHandle())
    {
        OnUnbindScriptingObject();
        m_ScriptingObject.Release();
    }
    if (object == nullptr)
        return;
    m_ScriptingObject.AcquireWeak(object);
    OnBindScriptingObject(object);
}

void DownloadHandler::SetContentTypeFromHeaders(const WebHeaders& headers)
{
    for (const WebHeaders::Header& header : headers)
    {
        if (StrICmp(header.name.c_str(), "Content-Type") == 0)
        {
            if (&header.value != &m_ContentType)
                m_ContentType.assign(header.value.c_str(), header.value.size());
            return;
        }
    }
}

uint32_t DownloadHandler::OnBeginRequest()
{
    m_StartTime = GetTimeSinceStartup();
    return 0;
}

double DownloadHandler::GetEstimatedTimeRemaining()
{
    // 64-bit counts: bodies past 2 GiB must not wrap into a negative remainder.
    const uint64_t size = GetDataSize();
    const uint64_t received = m_ReceivedBytes;
    const double elapsed = GetTimeSinceStartup() - m_StartTime;
    // The floor of 0.1 s tames the first moments: 1000 bytes after 0.02 s count as 10000 bytes/s,
    // not 50000.
    const double rate = double(received) / std::max(0.1, elapsed);
    const uint64_t remaining = size > received ? size - received : 0;
    return double(remaining) / rate;
}

float DownloadHandler::ProgressOf(uint64_t received, uint64_t expected) const
{
    if (m_Done)
        return 1.0f;
    if (expected == 0)
        return 0.0f;
    return std::min(1.0f, float(received) / float(expected));
}

DownloadHandlerBuffer* DownloadHandlerBuffer::Create(ManagedObjectPtr scriptingObject)
{
    DownloadHandlerBuffer* handler =
        new (NewWithLabel(sizeof(DownloadHandlerBuffer), kMemWebRequest, 16, __FILE__, __LINE__)) DownloadHandlerBuffer();
    handler->SetScriptingObject(scriptingObject);
    return handler;
}

DownloadHandlerBuffer::DownloadHandlerBuffer() : m_Data(kMemWebRequest)
{
}

void DownloadHandlerBuffer::SetCapacity(uint64_t capacity)
{
    // reserve moves storage the array does not own into a block of its own.
    m_Data.reserve(size_t(capacity));
}

uint64_t DownloadHandlerBuffer::ReceiveData(const void* bytes, uint64_t length)
{
    if (length == 0)
        return 0;
    const uint64_t needed = m_Data.size() + length;
    // Doubling keeps repeated appends cheap: with 90 of 100 bytes used, 20 more ask for max(200,
    // 110) = 200, while 300 more ask for 390.
    if (needed > m_Data.capacity())
        SetCapacity(std::max<uint64_t>(m_Data.capacity() * 2, needed));
    const size_t size = m_Data.size();
    m_Data.resize_uninitialized(size_t(needed), true);
    memcpy(m_Data.data() + size, bytes, size_t(length));
    m_ReceivedBytes += length;
    return length;
}

float DownloadHandlerBuffer::GetProgress()
{
    const uint64_t size = m_Data.size();
    // Past the announced length, or without one, the capacity stands in: 300 bytes in a 400-byte
    // block read 0.75, and the value can fall when the block grows.
    return ProgressOf(size, size <= m_ContentLength ? m_ContentLength : m_Data.capacity());
}

void DownloadHandlerBuffer::ReceiveContentLength(uint64_t length)
{
    // The full length is kept for progress although the reservation is capped: 100 MiB announced
    // reserves 64 MiB, and 25 MiB received still reads 0.25.
    m_ContentLength = std::max(m_ContentLength, length);
    SetCapacity(std::min(length, kMaxContentLengthReservation));
}
