#pragma once

#include "Modules/video/BaseVideoTexture.h"
#include "Modules/video/MoviePlayback.h"
#include "Runtime/serialization/PPtrTransfer.h"

#include <cstdint>
#include <vector>

class AudioClip;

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
    // Loads the movie when it is not yet: true once loaded (without a stream).
    bool IsReadyToPlay();
    // The download the movie arrives through; the movie's clip is made for it.
    void SetStream(void* downloadStream);
    void SetMovieData(const uint8_t* bytes, size_t length);
    void SetAudioClip(AudioClip* clip);
    AudioClip* GetAudioClip() const;
    bool GetLoop() const { return m_Playback.GetLoop(); }
    void SetLoop(bool loop) { m_Playback.SetLoop(loop); }
    float GetDuration() const { return m_Playback.GetDuration(); }
    MoviePlayback& GetPlayback() { return m_Playback; }

private:
    bool LoadMovie();

    std::vector<uint8_t> m_MovieData;
    MoviePlayback m_Playback;
    ReferenceByID<kMovieAudioClipTypeString> m_AudioClip;
    void* m_Stream = nullptr;
};

// Creates a run-time movie texture for a download (label "BaseObject", reset, the
// stream handed over, awake as created at run time).
MovieTexture* CreateMovieTextureFromStream(void* downloadStream);
