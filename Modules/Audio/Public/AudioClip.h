#pragma once

// Audio clips: the asset that describes one sound and owns the handle of its loaded
// kit sound. An imported clip keeps its encoded bytes in a resource file beside its
// serialized file (m_Resource); the stored fields say how the kit opens and decodes
// them. Main thread, except AwakeOnLoadThread.

#include "Modules/Audio/Public/AudioList.h"
#include "Modules/Audio/Public/ReferenceHolder.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/files/StreamedResource.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class SoundChannel;
class SoundDataProvider;
class MoviePlayback;
struct FMOD_SOUND;
typedef uint32_t FMOD_TIMEUNIT;

// What the sound layer needs of a clip: its description, its sound and the record
// through which kit sounds find it again (target cleared at clean-up).
class SampleClip : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 271;

    SampleClip(MemoryLabel label, CreationMode mode);
    ~SampleClip() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // 0 without a sound, else the sound layer's load state (1, 2 loading, 3 loaded, 4 failed).
    virtual int32_t GetLoadState() const;
    // Before the managed domain unloads; nothing here.
    virtual void OnBeforeDomainUnload() {}

    void ReleaseSoundIfSame(const SoundHandle& handle);
    // Leaves the modified clips and restores the stored state of a persistent clip.
    void ReloadFromDisk();

    ReferenceHolder<SampleClip>* GetReferenceHolder() const { return m_ReferenceHolder; }
    const SoundHandle& GetSoundHandle() const { return m_Sound; }

    int32_t m_Frequency = 0;
    int32_t m_Channels = 0;
    int32_t m_BitsPerSample = 0;
    bool m_IsTrackerFormat = false;
    bool m_Ambisonic = false;
    float m_Length = 0.0f;
    int32_t m_LoadType = 0; // 0 decompress on load, 1 compressed in memory, 2 streaming
    SoundHandle m_Sound;
    int32_t m_SubsoundIndex = 0;
    bool m_PreloadAudioData = true;
    bool m_LoadInBackground = false;
    bool m_Legacy3D = false;
    StreamedResource m_Resource;
    int32_t m_CompressionFormat = 0;
    ReferenceHolder<SampleClip>* m_ReferenceHolder = nullptr;
    AudioListNode<SampleClip> m_ModifiedNode{this};
};

class AudioClip : public SampleClip
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 83;

    AudioClip(MemoryLabel label, CreationMode mode);
    ~AudioClip() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void AwakeOnLoadThread() override;
    // Before the managed domain unloads: the clip forgets the domain; a clip whose
    // samples a script writes also releases its sound and is deleted.
    void OnBeforeDomainUnload() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The kit mode of the clip's sound; unshared tells whether each request needs a
    // kit sound of its own.
    FMOD_MODE CalculateFMODMode(bool* unshared = nullptr) const;

    bool LoadAudioData();
    bool UnloadAudioData();
    bool GetPreloadAudioData() const { return m_PreloadAudioData; }
    // A new voice of the clip's sound (loaded now when it has none), delayed to the
    // DSP clock startTime when that is not 0; empty without a sound.
    SoundChannel CreateChannel(bool paused, uint64_t startTime);
    SoundHandle CreateSound();
    bool ReloadSound();
    // A legacy clip waiting for its download tries to make its sound here.
    bool IsReadyToPlay();
    void ReleaseSound();

    const StreamedResource& GetResource() const { return m_Resource; }
    int32_t GetCompressionFormat() const { return m_CompressionFormat; }
    uint32_t GetSampleCount() const;
    // A clip made at run time answers from its movie or its sound (the stored fields
    // describe a resource it does not have); with audio disabled every clip answers
    // from its fields.
    int32_t GetChannelCount() const;
    int32_t GetFrequency() const;
    float GetLengthSec() const;
    bool SetData(const float* samples, uint32_t sampleCount, uint32_t offsetSamples);
    bool GetData(float* samples, uint32_t sampleCount, uint32_t offsetSamples);

    // The sound opened on the loading thread, taken over by Awake.
    SoundHandle::Instance* m_PreloadedSound = nullptr;

    // A clip made at run time rather than loaded ("legacy" clip): one whose bytes come
    // from a download, or whose samples a script's reader writes. Made on first need
    // and freed with the clip.
    struct LegacyData
    {
        LegacyData();
        int32_t audioType = 0;        // the kit's suggested sound type of the bytes
        int32_t sampleFormat = 0;     // the kit format of generated PCM: 2 (16-bit) for movies, 5 (floats) for script samples
        dynamic_array<uint8_t> queue; // PCM bytes queued for the kit, under the queue lock
        bool scriptSamples = false;
        int32_t lengthSamples = 0;    // of a script-sample clip, in sample frames
        bool stream = true;           // played as a kit stream rather than a sample
        SoundDataProvider* downloadStream = nullptr; // held with a reference
        bool streamed = false;        // the clip plays a download or a movie
        MoviePlayback* movie = nullptr;
        int32_t pending = 3;          // 3 until the clip's kit sound was created, then 0
        MonoDomain* managedDomain = nullptr;
        MonoMethod* readMethod = nullptr;
        MonoMethod* setPositionMethod = nullptr;
        bool realtimeStream = false;  // the download plays while it arrives
        bool compressed = false;      // a complete download kept compressed in memory
    };
    void CreateLegacyData();
    void EnsureLegacyData();
    LegacyData* GetLegacyData() const { return m_LegacyData; }
    // A clip fed by a download: the audio type is taken from the URL's extension when
    // audioType is 0. Refused (logged, false) without a type, for an MPEG download and
    // for a tracker module played while it arrives. A kept stream gets a reference.
    // Without a stream the clip takes the movie (null too) and, with one, its format.
    bool InitStream(SoundDataProvider* stream, const char* url, MoviePlayback* movie, bool realtimeStream, bool compressed, int32_t audioType);
    // The movie that feeds the clip: the clip takes the movie's channel count and rate
    // as 16-bit PCM (type 16) and plays what the movie queues.
    void SetMoviePlayback(MoviePlayback* movie);
    // With the non-legacy message for a clip that is not a legacy clip.
    MoviePlayback* GetMoviePlayback() const;
    // Null, silently, for a clip without a movie (and with audio disabled).
    MoviePlayback* GetMoviePlaybackIfAny() const;
    // The PCM queue the kit drains: at most 65,535 bytes queued; a request for more than
    // is queued takes nothing. All clips share one lock.
    bool QueueAudioData(const void* data, unsigned int length);
    bool GetQueuedAudioData(void** buffer, unsigned int length);
    void ClearQueue();
    // A clip of lengthSamples frames whose samples the managed reader writes: a kit
    // stream (or sample) of floats that calls back into the clip's wrapper.
    bool CreateUserSound(const char* name, int32_t lengthSamples, int16_t channels, int32_t frequency, bool stream);
    // The kit's callbacks of a script-sample sound. A read larger than the shared
    // managed array is served in pieces, one managed call each.
    static FMOD_RESULT ScriptPCMReadCallback(FMOD_SOUND* sound, void* data, unsigned int length);
    // The kit's read of a sound fed through the PCM queue: length queued bytes, else
    // FMOD_ERR_NOTREADY; FMOD_ERR_FILE_NOTFOUND without a clip.
    static FMOD_RESULT moviepcmread(FMOD_SOUND* sound, void* data, unsigned int length);
    static FMOD_RESULT ScriptPCMSetPositionCallback(FMOD_SOUND* sound, int subsound, unsigned int position, FMOD_TIMEUNIT timeunit);
    // The clip plays a sound made elsewhere (a microphone recording): it keeps a
    // reference, takes the sound's channels, rate and length, and counts as created.
    void InitWithSoundInstance(const SoundHandle& sound);

private:
    void LoadFromResource();
    SoundHandle CreateScriptSampleSound();
    SoundHandle CreateDownloadSound();
    SoundHandle CreateMovieSound();
    void TakeMovieFormat(MoviePlayback& movie);
    void ReleaseDownloadStream();
    LegacyData* m_LegacyData = nullptr;
};

void RegisterAudioClipTypes();

// The kit's sound type of a lower-case file extension: 10 "it", 12 "mod", 13 "mp2" and
// "mp3", 14 "ogg", 17 "s3m", 20 "wav", 21 "xm"; 0 for any other.
int32_t GetAudioTypeFromExtension(const char* extension);
// Whether a download of that extension can be streamed: a known type other than MPEG.
bool IsStreamingSupportedForExtension(const char* extension);
