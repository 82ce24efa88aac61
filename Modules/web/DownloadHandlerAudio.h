#pragma once

#include "Modules/Audio/Public/sound/SoundDataProvider.h"
#include "Modules/web/DownloadHandler.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class AudioClip;
class MovieTexture;

// The reference-counted reader through which the audio module reads a download's body
// (a clip or movie made from a download keeps one while it needs the bytes). It holds
// one reference of its handler, so the bytes live as long as the stream. Made with
// Create (count 1, label "Audio"); any thread.
class DownloadHandlerStream final : public SoundDataProvider
{
public:
    static DownloadHandlerStream* Create(DownloadHandler& handler);

    void AddRef() override;
    void Release() override;
    bool IsDone() override { return m_Handler.IsDone(); }
    void Lock() override { m_Handler.LockBody(); }
    void Unlock() override { m_Handler.UnlockBody(); }
    // The bytes held once done, else the capacity (the announced length while the
    // download runs).
    uint64_t GetSize() override;
    // Null and 0 while a handler that does not guard its growth is still receiving.
    const uint8_t* GetData() override;
    uint64_t GetAvailable() override;
    float GetProgress() override { return m_Handler.GetProgress(); }
    double GetEstimatedTimeRemaining() override { return m_Handler.GetEstimatedTimeRemaining(); }

    int32_t GetReferenceCount() const { return __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE); }

private:
    explicit DownloadHandlerStream(DownloadHandler& handler);
    ~DownloadHandlerStream() override;
    bool Readable() { return m_Handler.GuardsBodyGrowth() || m_Handler.IsDone(); }

    int32_t m_ReferenceCount = 1;
    DownloadHandler& m_Handler;
};

// The buffer handler whose body an audio module may read while it arrives: its growth
// is guarded by LockBody.
class DownloadHandlerStreamedBuffer : public DownloadHandlerBuffer
{
public:
    uint64_t ReceiveData(const void* bytes, uint64_t length) override;
    void ReceiveContentLength(uint64_t length) override;
    void LockBody() override { m_BodyMutex.Lock(); }
    void UnlockBody() override { m_BodyMutex.Unlock(); }
    bool GuardsBodyGrowth() const override { return true; }

protected:
    DownloadHandlerStreamedBuffer() = default;
    ~DownloadHandlerStreamedBuffer() override = default;

    Mutex m_BodyMutex;
};

// The body as an AudioClip, made by the audio module at the first GetAudioClip (it may
// still be arriving then) with the script's URL and audio type (0: from the URL).
class DownloadHandlerAudioClip : public DownloadHandlerStreamedBuffer
{
public:
    static DownloadHandlerAudioClip* Create(ManagedObjectPtr scriptingObject, const char* url, int32_t audioType);

    // Main thread. The same clip at every call; null without audio module (nothing is
    // kept then) or when the module refused the body.
    AudioClip* GetAudioClip();

private:
    DownloadHandlerAudioClip() : m_Url(kMemWebRequest) {}
    ~DownloadHandlerAudioClip() override = default;

    EngineString m_Url;
    int32_t m_AudioType = 0;
    AudioClip* m_AudioClip = nullptr;
};

// The body as a MovieTexture, made by the audio module at the first GetMovieTexture.
class DownloadHandlerMovieTexture : public DownloadHandlerStreamedBuffer
{
public:
    static DownloadHandlerMovieTexture* Create(ManagedObjectPtr scriptingObject);

    // Main thread. The same movie at every call; null without audio module.
    MovieTexture* GetMovieTexture();

private:
    DownloadHandlerMovieTexture() = default;
    ~DownloadHandlerMovieTexture() override = default;

    MovieTexture* m_MovieTexture = nullptr;
};

// The legacy calls: a new clip or movie over any download handler at each call (null
// without audio module or when it refused).
AudioClip* CreateAudioClipUsingDownloadHandler(DownloadHandler& handler, const char* url, bool realtimeStream, bool compressed, int32_t audioType);
MovieTexture* CreateMovieTextureUsingDownloadHandler(DownloadHandler& handler);
