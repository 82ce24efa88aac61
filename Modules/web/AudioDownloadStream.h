#pragma once

// The audio download stream: the reference-counted adaptor through which the audio
// module reads the body of an audio download (a clip made from a download keeps one
// reference while it needs the bytes). It holds the body as it arrives: the download
// side announces the total size, appends bytes and marks the end; the kit's reading
// side sees them through SoundDataProvider between Lock and Unlock.
//
// Made with Create (count 1, label "Audio"); the Release that drops the count to zero
// destroys it. Any thread.

#include "Modules/Audio/Public/sound/SoundDataProvider.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class AudioDownloadStream final : public SoundDataProvider
{
public:
    static AudioDownloadStream* Create();

    // The download side.
    void ReceiveContentLength(uint64_t totalSize);
    // Appends the bytes; false (nothing kept) when they cannot be held.
    bool ReceiveData(const void* bytes, size_t count);
    // Every byte has arrived.
    void CompleteContent();

    void AddRef() override;
    void Release() override;
    bool IsDone() override;
    void Lock() override { m_Mutex.Lock(); }
    void Unlock() override { m_Mutex.Unlock(); }
    // The announced size (at least the bytes held) while bytes arrive; then the bytes held.
    uint64_t GetSize() override;
    const uint8_t* GetData() override { return m_Data.data(); }
    uint64_t GetAvailable() override { return m_Data.size(); }

    int32_t GetReferenceCount() const { return __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE); }

private:
    AudioDownloadStream();
    ~AudioDownloadStream() override = default;

    int32_t m_ReferenceCount = 1;
    Mutex m_Mutex;
    dynamic_array<uint8_t> m_Data;
    uint64_t m_ContentLength = 0;
    bool m_Done = false;
};
