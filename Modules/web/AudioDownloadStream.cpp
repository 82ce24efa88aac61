/*
 * Collects a download's body in one growing byte buffer that the writing and reading sides share
 * through a mutex. ReceiveData appends until CompleteContent sets m_Done, after which it refuses
 * further bytes. An append may move the buffer, so a pointer from GetData holds only while the
 * lock is kept.
 */
#include "Modules/web/AudioDownloadStream.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

AudioDownloadStream* AudioDownloadStream::Create()
{
    return new (NewWithLabel(sizeof(AudioDownloadStream), kMemAudio, 16, __FILE__, __LINE__)) AudioDownloadStream();
}

AudioDownloadStream::AudioDownloadStream() : m_Data(kMemWebRequest)
{
}

void AudioDownloadStream::AddRef()
{
    __atomic_add_fetch(&m_ReferenceCount, 1, __ATOMIC_RELAXED);
}

void AudioDownloadStream::Release()
{
    // Acquire-release order makes the other owners' writes visible before the destructor runs.
    if (__atomic_sub_fetch(&m_ReferenceCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    this->~AudioDownloadStream();
    FreeWithLabel(this, kMemAudio);
}

void AudioDownloadStream::ReceiveContentLength(uint64_t totalSize)
{
    MutexAutoLock lock(m_Mutex);
    m_ContentLength = totalSize;
}

bool AudioDownloadStream::ReceiveData(const void* bytes, size_t count)
{
    if (count == 0)
        return true;
    MutexAutoLock lock(m_Mutex);
    if (m_Done)
        return false;
    const size_t held = m_Data.size();
    if (count > SIZE_MAX - held)
        return false;
    // Doubling keeps repeated appends cheap: with 100 bytes held in a capacity of 100, adding 10
    // reserves 200.
    if (held + count > m_Data.capacity())
        m_Data.reserve(std::max(held + count, m_Data.capacity() * 2));
    m_Data.resize_uninitialized(held + count);
    std::memcpy(m_Data.data() + held, bytes, count);
    return true;
}

void AudioDownloadStream::CompleteContent()
{
    MutexAutoLock lock(m_Mutex);
    m_Done = true;
}

bool AudioDownloadStream::IsDone()
{
    MutexAutoLock lock(m_Mutex);
    return m_Done;
}

uint64_t AudioDownloadStream::GetSize()
{
    return m_Done ? m_Data.size() : std::max<uint64_t>(m_ContentLength, m_Data.size());
}
