#pragma once

#include "Modules/Audio/video-textures/BaseVideoTexture.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <cstdint>
#include <vector>

class AudioClip;
class SoundDataProvider;

inline constexpr char kMovieAudioClipTypeString[] = "PPtr<AudioClip>";

// The legacy movie asset: a video texture playing the Ogg file it stores (or one
// arriving through a download), whose sound an AudioClip carries. A movie counts as
// loaded when its playback found video or audio in the bytes.
class MovieTexture final : public BaseVideoTexture
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 152;

    MovieTexture(MemoryLabel label, CreationMode mode);
    ~MovieTexture() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    // Resolves the clip and loads the movie; a movie with video sizes the image.
    void Awake(int32_t mode) override;
    bool SkipInDependencyScan() const override { return false; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;
    void Update() override;
    // Loads the movie first when it is not yet; nothing when it still is not.
    void Play() override;
    void Pause() override;
    void Stop() override;
    bool IsPlaying() const override;
    TextureFormat GetBufferTextureFormat() const override { return kVideoFormatRGBA32; }

    bool IsLoaded() const { return m_Playback.IsLoaded(); }
    // Loads the movie when it is not yet. A stored movie is ready once loaded; a
    // download once its remaining time is below its duration (with a tenth to spare),
    // the duration estimated from its bit rate when no comment states it.
    bool IsReadyToPlay();
    // The download the movie arrives through, whose reference the movie takes over;
    // the movie's clip is made for it.
    void SetStream(SoundDataProvider* downloadStream);
    void SetMovieData(const uint8_t* bytes, size_t length);
    void SetAudioClip(AudioClip* clip);
    AudioClip* GetAudioClip() const;
    bool GetLoop() const { return m_Playback.GetLoop(); }
    void SetLoop(bool loop) { m_Playback.SetLoop(loop); }
    float GetDuration() const { return m_Playback.GetDuration(); }
    // Loads the movie afresh and sizes the image.
    void Reload() { LoadMovie(); }
    // Back to the movie's start when loaded.
    void Rewind()
    {
        if (IsLoaded())
            m_Playback.Rewind();
    }
    MoviePlayback& GetPlayback() { return m_Playback; }

private:
    bool LoadMovie();

    std::vector<uint8_t> m_MovieData;
    MoviePlayback m_Playback;
    ReferenceByID<kMovieAudioClipTypeString> m_AudioClip;
    SoundDataProvider* m_Stream = nullptr;
};

// Creates a run-time movie texture for a download (a SoundDataProvider whose reference
// it takes over; label "BaseObject", reset, awake as created at run time).
MovieTexture* CreateMovieTextureFromStream(void* downloadStream);
