/*
 * Connects a texture object to the decoder that fills it, choosing where the movie's bytes come
 * from: a download when one is set, else the serialized array. Waking, playing or asking for
 * readiness loads the headers, and a movie with video then sizes the image. From there each
 * frame's update lets the playback decode into that image and uploads it to the device when a
 * picture came out. The movie holds its clip by instance ID and passes the resolved pointer to the
 * playback, which feeds it sound.
 */
#include "Modules/Audio/video-textures/MovieTexture.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/sound/SoundDataProvider.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"

#include <cstring>

TypeRecord MovieTexture::s_TypeRecord;

MovieTexture::MovieTexture(MemoryLabel label, CreationMode mode) : BaseVideoTexture(label, mode)
{
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = 1;
    m_Playback.SetTexture(this);
}

MovieTexture::~MovieTexture()
{
    // Gives back the reference taken over in SetStream.
    if (m_Stream != nullptr)
        m_Stream->Release();
    m_Playback.Cleanup();
    m_Playback.DetachAudioClip();
    DestroyImageBuffer();
}

template<class TransferFunction>
void MovieTexture::Transfer(TransferFunction& transfer)
{
    Texture::Transfer(transfer);
    // The loop flag lives in the playback.
    bool loop = m_Playback.GetLoop();
    transfer.Transfer(loop, "m_Loop");
    if constexpr (TransferFunction::IsReading())
    {
        // The flag is read back as a raw byte because a stored value other than 0 or 1 would not
        // be a valid bool; any nonzero byte counts as true.
        uint8_t byte = 0;
        memcpy(&byte, &loop, 1);
        m_Playback.SetLoop(byte != 0);
    }
    transfer.Align();
    transfer.Transfer(m_AudioClip, "m_AudioClip", 0x10);
    transfer.Transfer(m_MovieData, "m_MovieData", 0x1);
    transfer.Align();
    transfer.Transfer(m_ColorSpace, "m_ColorSpace", 0x1);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(MovieTexture)

void MovieTexture::CleanupOnMainThread()
{
    m_Playback.Cleanup();
    m_Playback.DetachAudioClip();
    BaseVideoTexture::CleanupOnMainThread();
}

// The result comes from the playback's state, not from the load call. A download with fewer than
// kMinimumStreamBytes stays unloaded, and a later Play or IsReadyToPlay tries again. Sound without
// video loads too but leaves the image unsized.
bool MovieTexture::LoadMovie()
{
    if (m_Stream != nullptr)
        m_Playback.LoadMovieDataFromStream(m_Stream);
    else
        m_Playback.LoadMovieData(m_MovieData.empty() ? nullptr : m_MovieData.data(), m_MovieData.size());
    if (m_Playback.IsLoaded() && m_Playback.HasVideo())
        InitVideoMemory(m_Playback.GetMovieWidth(), m_Playback.GetMovieHeight());
    return m_Playback.IsLoaded();
}

void MovieTexture::Awake(int32_t mode)
{
    BaseVideoTexture::Awake(mode);
    m_Playback.SetAudioClip(GetAudioClip());
    LoadMovie();
}

void MovieTexture::UnloadFromGfxDevice(bool forceUnloadAll)
{
    (void)forceUnloadAll;
    if (!IsLoaded())
        return;
    if (GfxDevice* device = GetGfxDevice(); device != nullptr && m_TexID != 0)
        device->DeleteTexture(m_TexID);
}

void MovieTexture::UploadToGfxDevice()
{
    if (!IsLoaded())
        return;
    // An image that already has the movie's size is kept and just gets a device texture; otherwise
    // the memory is released and set up again at the movie's size. Both paths end in the upload.
    if (GetImageBuffer() != nullptr && m_Playback.GetMovieWidth() == GetDataWidth() && m_Playback.GetMovieHeight() == GetDataHeight())
    {
        CreateDeviceTexture();
        SetUpdatedThisFrame(true);
        ApplyVideoSamplerSettings();
    }
    else
    {
        ReleaseVideoMemory();
        InitVideoMemory(m_Playback.GetMovieWidth(), m_Playback.GetMovieHeight());
    }
    UploadTextureData();
}

void MovieTexture::Update()
{
    if (IsLoaded() && m_Playback.MovieUpdate())
        UploadTextureData();
}

void MovieTexture::Play()
{
    if (!IsLoaded() && !LoadMovie())
        return;
    m_Playback.Play();
    BaseVideoTexture::Play();
}

void MovieTexture::Pause()
{
    if (!IsLoaded())
        return;
    m_Playback.Pause();
    BaseVideoTexture::Pause();
}

void MovieTexture::Stop()
{
    if (!IsLoaded())
        return;
    m_Playback.Stop();
    BaseVideoTexture::Stop();
}

bool MovieTexture::IsPlaying() const
{
    return IsLoaded() && m_Playback.IsPlaying();
}

bool MovieTexture::IsReadyToPlay()
{
    if (!IsLoaded() && !LoadMovie())
        return false;
    if (m_Stream == nullptr)
        return true;
    if (m_Playback.GetDuration() <= 0.0f)
    {
        // The length of a movie of unknown duration from its share received so far and
        // its bit rate; none while nothing has arrived by the download's count.
        m_Stream->Lock();
        const float progress = m_Stream->GetProgress();
        const int32_t bitrate = m_Playback.GetBitrate();
        if (progress > 0.0f && bitrate > 0)
        {
            // With 1,000,000 bytes received at progress 0.25 the whole is 4,000,000 bytes; at
            // 500,000 bits a second, or 62,500 bytes, that lasts 64 seconds.
            const double bytes = double(int64_t(double(m_Stream->GetAvailable()) / double(progress)));
            m_Playback.SetDuration(float(bytes / (double(bitrate) * 0.125)));
        }
        m_Stream->Unlock();
        // A movie without video has no bit rate: its length is unbounded by the
        // estimate, so any remaining time will do. Its duration stays unknown (-1)
        // rather than infinite.
        if (progress > 0.0f && bitrate <= 0)
            return true;
        // Still unknown when no progress was reported, so the caller has to ask again later.
        if (m_Playback.GetDuration() <= 0.0f)
            return false;
    }
    // A 64 second movie is ready once less than about 70.4 seconds of download remain.
    return m_Stream->GetEstimatedTimeRemaining() < double(m_Playback.GetDuration()) * double(1.1f);
}

void MovieTexture::SetStream(SoundDataProvider* downloadStream)
{
    if (m_Stream != nullptr && m_Stream != downloadStream)
        m_Stream->Release();
    m_Stream = downloadStream;
    if (downloadStream == nullptr)
    {
        m_AudioClip.instanceID = 0;
        return;
    }
    AudioClip* clip = static_cast<AudioClip*>(
        Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (clip == nullptr)
        return;
    // Stored before Awake runs, which looks the clip up again through this ID.
    m_AudioClip.instanceID = clip->GetInstanceID();
    clip->Reset();
    m_Playback.SetAudioClip(clip);
}

void MovieTexture::SetMovieData(const uint8_t* bytes, size_t length)
{
    // The playback reads the bytes in place: a loaded movie moves to the new ones.
    const bool loaded = IsLoaded();
    // Must come before the assign, which may free or overwrite the bytes the playback points at.
    // It also empties the playback, so the loaded state is taken first. The new bytes must not lie
    // inside m_MovieData itself.
    m_Playback.Cleanup();
    m_MovieData.assign(bytes, bytes + length);
    if (loaded && m_Stream == nullptr)
        LoadMovie();
}

void MovieTexture::SetAudioClip(AudioClip* clip)
{
    m_AudioClip.instanceID = clip != nullptr ? clip->GetInstanceID() : 0;
    m_Playback.SetAudioClip(clip);
}

AudioClip* MovieTexture::GetAudioClip() const
{
    return m_AudioClip.instanceID != 0 ? PPtr<AudioClip>(m_AudioClip.instanceID).Get() : nullptr;
}

MovieTexture* CreateMovieTextureFromStream(void* downloadStream)
{
    MovieTexture* movie = static_cast<MovieTexture*>(
        Object::Produce(&MovieTexture::s_TypeRecord, &MovieTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (movie == nullptr)
        return nullptr;
    movie->Reset();
    // The download has to be set before Awake, whose load would otherwise turn to the empty stored
    // bytes and find no clip.
    movie->SetStream(static_cast<SoundDataProvider*>(downloadStream));
    movie->Awake(4);
    return movie;
}
