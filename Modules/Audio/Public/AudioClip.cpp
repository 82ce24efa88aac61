#include "Modules/Audio/Public/AudioClip.h"

#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioScriptingClasses.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Public/sound/SoundDataProvider.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingThreadAttachment.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

TypeRecord SampleClip::s_TypeRecord;
TypeRecord AudioClip::s_TypeRecord;

namespace
{
    constexpr const char* kAudioClipSource = "Modules/Audio/Public/AudioClip";
    constexpr int32_t kClipLogError = 0x1;
    constexpr int32_t kClipLogWarning = 0x200;

    bool AudioEnabled()
    {
        AudioManager* manager = GetAudioManagerIfExists();
        return manager != nullptr && !manager->IsAudioDisabled();
    }

    bool AudioDisabled()
    {
        AudioManager* manager = GetAudioManagerIfExists();
        return manager != nullptr && manager->IsAudioDisabled();
    }

    void UnloadClipSounds(SampleClip* clip)
    {
        if (SoundManager* manager = GetSoundManager())
            manager->UnloadClip(clip);
    }

    // The clip behind a kit sound's user data: null without user data, with another
    // record's tag or when the clip is gone.
    AudioClip* ClipOfKitSound(FMOD_SOUND* sound)
    {
        void* userData = nullptr;
        if (sound == nullptr || reinterpret_cast<FMOD::Sound*>(sound)->getUserData(&userData) != FMOD_OK || userData == nullptr)
            return nullptr;
        const SoundUserDataGeneric* record = static_cast<const SoundUserDataGeneric*>(userData);
        if (record->typeTag != GetSoundInstanceUserDataTag() || record->owner == nullptr)
            return nullptr;
        SampleClip* clip = static_cast<SoundHandle::Instance*>(record->owner)->GetSampleClip();
        return clip != nullptr && clip->IsDerivedFrom(&AudioClip::s_TypeRecord) ? static_cast<AudioClip*>(clip) : nullptr;
    }

    // The one lock of every clip's PCM queue.
    Mutex& PCMQueueLock()
    {
        static Mutex s_Lock;
        return s_Lock;
    }

    constexpr size_t kPCMQueueLimit = 65535;
    constexpr size_t kPCMQueueCapacity = 65536;

    bool IsTrackerType(int32_t type)
    {
        return type == FMOD_SOUND_TYPE_IT || type == FMOD_SOUND_TYPE_MOD || type == FMOD_SOUND_TYPE_S3M || type == FMOD_SOUND_TYPE_XM;
    }

    // The legacy record of the clip, after the non-legacy message when there is none.
    AudioClip::LegacyData* LegacyDataOrReport(const AudioClip& clip, const char* signature)
    {
        AudioClip::LegacyData* legacy = clip.GetLegacyData();
        if (legacy == nullptr)
            LogMessage(FormatString("Trying to call %s on non-legacy AudioClip!", signature).c_str(), 0, "", 0, kClipLogError, clip.GetInstanceID());
        return legacy;
    }
}

// SampleClip.

SampleClip::SampleClip(MemoryLabel label, CreationMode mode) : NamedObject(label, mode)
{
    // The link is the audio layer's, as those of the sounds and channels are, whatever
    // label the clip itself was made under.
    m_ReferenceHolder = NewLabelledRefCounted<ReferenceHolder<SampleClip>>(kMemAudio, this);
}

SampleClip::~SampleClip()
{
    // Clean-up let go of the holder already when it ran; a clip destroyed without it
    // still must not leave kit sounds pointing at it.
    if (m_ReferenceHolder != nullptr)
    {
        m_ReferenceHolder->SetTarget(nullptr);
        m_ReferenceHolder->Release();
        m_ReferenceHolder = nullptr;
    }
    m_ModifiedNode.Unlink();
    m_Sound.Release();
}

void SampleClip::CleanupOnMainThread()
{
    m_ModifiedNode.Unlink();
    if (m_ReferenceHolder != nullptr)
    {
        m_ReferenceHolder->SetTarget(nullptr);
        m_ReferenceHolder->Release();
        m_ReferenceHolder = nullptr;
    }
    NamedObject::CleanupOnMainThread();
}

template<class TransferFunction>
void SampleClip::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(SampleClip)

int32_t SampleClip::GetLoadState() const
{
    if (AudioDisabled())
        return 0;
    return m_Sound.GetInstance() != nullptr ? int32_t(m_Sound->GetLoadState()) : 0;
}

void SampleClip::ReleaseSoundIfSame(const SoundHandle& handle)
{
    if (handle.GetInstance() != nullptr && handle.GetInstance() == m_Sound.GetInstance())
        m_Sound.Release();
}

void SampleClip::ReloadFromDisk()
{
    m_ModifiedNode.Unlink();
    // A clip of a serialized file gets its stored state back from that file (and wakes
    // as after loading); one made at run time has nothing to go back to.
    if (IsPersistent())
        if (StoredObjectManager* manager = GetStoredObjectManagerPtr())
            manager->RereadObjectFromStream(*this);
}

// AudioClip.

AudioClip::AudioClip(MemoryLabel label, CreationMode mode) : SampleClip(label, mode)
{
}

AudioClip::LegacyData::LegacyData() : queue(kMemAudioData)
{
}

AudioClip::~AudioClip()
{
    // A clip destroyed without its clean-up still gives its download back.
    ReleaseDownloadStream();
    delete m_LegacyData;
    m_LegacyData = nullptr;
    // A preloaded sound that Awake never took over is in no list of the sound layer.
    if (m_PreloadedSound != nullptr)
        DeleteSoundInstance(m_PreloadedSound);
    m_PreloadedSound = nullptr;
}

template<class TransferFunction>
void AudioClip::Transfer(TransferFunction& transfer)
{
    SampleClip::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        return; // a clip holds no object references
    else
    {
        transfer.Transfer(m_LoadType, "m_LoadType");
        transfer.Transfer(m_Channels, "m_Channels");
        transfer.Transfer(m_Frequency, "m_Frequency");
        transfer.Transfer(m_BitsPerSample, "m_BitsPerSample");
        transfer.Transfer(m_Length, "m_Length");
        transfer.Transfer(m_IsTrackerFormat, "m_IsTrackerFormat");
        transfer.Transfer(m_Ambisonic, "m_Ambisonic");
        transfer.Align();
        transfer.Transfer(m_SubsoundIndex, "m_SubsoundIndex");
        transfer.Transfer(m_PreloadAudioData, "m_PreloadAudioData");
        transfer.Transfer(m_LoadInBackground, "m_LoadInBackground");
        transfer.Transfer(m_Legacy3D, "m_Legacy3D");
        transfer.Align();
        transfer.Transfer(m_Resource, "m_Resource");
        transfer.Transfer(m_CompressionFormat, "m_CompressionFormat");
        transfer.Align();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AudioClip)
// Tools and tests stream clips through these.
template void AudioClip::Transfer(DirectWriteTransfer&);
template void AudioClip::Transfer(DirectReadTransfer&);

FMOD_MODE AudioClip::CalculateFMODMode(bool* unshared) const
{
    FMOD_MODE mode = (m_CompressionFormat == 4 || m_CompressionFormat == 5 || m_CompressionFormat == 8) ? FMOD_HARDWARE : FMOD_SOFTWARE;
    if (m_IsTrackerFormat)
    {
        mode |= FMOD_ACCURATETIME | FMOD_3D | FMOD_LOOP_NORMAL;
        if (m_LoadInBackground)
            LogMessage("At present background loading of tracked music files is not supported and will therefore block the system. Consider changing the "
                       "load type of the AudioClip such that it is loaded when the scene is initialized.",
                0, "", 0, kClipLogError, GetInstanceID());
    }
    else
    {
        mode |= FMOD_3D | FMOD_LOOP_NORMAL;
        if (m_LoadInBackground)
            mode |= FMOD_NONBLOCKING;
    }

    const bool compressed = m_CompressionFormat != 0;
    if (m_Channels <= 2)
    {
        if (m_LoadType == 2 && m_Length < 0.5f)
            mode |= FMOD_CREATECOMPRESSEDSAMPLE;
        else if (m_LoadType == 1)
            mode |= FMOD_CREATECOMPRESSEDSAMPLE;
        else if (m_LoadType == 2)
            mode |= FMOD_CREATESTREAM;
        else if (m_LoadType == 0)
            mode |= FMOD_CREATESAMPLE;
    }
    else if (compressed)
    {
        if (m_LoadType == 1 || m_LoadType == 2)
            mode |= FMOD_CREATESTREAM;
        else if (m_LoadType == 0)
            mode |= FMOD_CREATESAMPLE;
    }
    else
    {
        if (m_LoadType == 1)
            mode |= FMOD_CREATECOMPRESSEDSAMPLE;
        else if (m_LoadType == 2)
            mode |= FMOD_CREATESTREAM;
        else if (m_LoadType == 0)
            mode |= FMOD_CREATESAMPLE;
    }

    if (unshared != nullptr)
        *unshared = (mode & FMOD_CREATESTREAM) != 0 || (m_IsTrackerFormat && m_LoadType == 1);
    return mode;
}

void AudioClip::LoadFromResource()
{
    if (m_Resource.m_Source.empty())
        return;
    SoundManager* manager = GetSoundManager();
    if (manager == nullptr)
        return;
    bool unshared = false;
    const FMOD_MODE mode = CalculateFMODMode(&unshared);
    m_Sound = manager->GetHandle(m_Resource, m_SubsoundIndex, mode, unshared ? kSoundUnshared : 0, this, false);
}

void AudioClip::AwakeOnLoadThread()
{
    if (!AudioEnabled() || !m_PreloadAudioData || m_LoadType == 2 || m_Resource.m_Source.empty() || m_PreloadedSound != nullptr)
        return;
    SoundHandle::Instance* instance = nullptr;
    if (CreateSoundInstance(&instance, m_Resource.m_Source.c_str(), CalculateFMODMode(), this, m_Resource.m_Size, m_Resource.m_Offset,
            nullptr) == FMOD_OK)
        m_PreloadedSound = instance;
}

void AudioClip::Awake(int32_t mode)
{
    SampleClip::Awake(mode);
    if (!AudioEnabled())
        return;
    if ((mode & 2) != 0)
    {
        if (m_PreloadedSound == nullptr)
            return;
        SoundManager* manager = GetSoundManager();
        if (manager == nullptr)
            return;
        bool unshared = false;
        CalculateFMODMode(&unshared);
        SoundHandle::Instance* instance = m_PreloadedSound;
        m_PreloadedSound = nullptr;
        m_Sound = manager->IntegrateFMODSound(instance, m_Resource, unshared ? kSoundUnshared : 0, m_SubsoundIndex, SoundHandleShared::kLoadStateLoading);
    }
    else if (m_PreloadAudioData && m_LoadType != 2)
        ReloadSound();
}

void AudioClip::CleanupOnMainThread()
{
    ReleaseSound();
    if (m_LegacyData != nullptr)
    {
        ReleaseDownloadStream();
        m_LegacyData->movie = nullptr;
    }
    SampleClip::CleanupOnMainThread();
}

SoundHandle AudioClip::CreateSound()
{
    if (AudioDisabled())
        return SoundHandle();
    if (m_LegacyData != nullptr && m_LegacyData->streamed)
    {
        if (m_LegacyData->downloadStream != nullptr)
            return CreateDownloadSound();
        if (m_LegacyData->movie == nullptr)
            return m_Sound;
        return CreateMovieSound();
    }
    if (m_LegacyData != nullptr && m_LegacyData->scriptSamples)
        return CreateScriptSampleSound();
    LoadFromResource();
    return m_Sound;
}

SoundHandle AudioClip::CreateDownloadSound()
{
    SoundDataProvider* stream = m_LegacyData->downloadStream;
    // A download that is not played while it arrives waits until it is whole.
    if (!m_LegacyData->realtimeStream && !stream->IsDone())
        return SoundHandle();
    AudioManager* manager = GetAudioManagerIfExists();
    SoundManager* sounds = GetSoundManager();
    if (manager == nullptr || sounds == nullptr)
        return SoundHandle();
    SoundHandle::Instance* instance = manager->CreateStreamSound(stream, m_LegacyData->audioType, m_LegacyData->sampleFormat, m_Frequency, m_Channels,
        m_LegacyData->realtimeStream, m_LegacyData->compressed, this);
    if (instance == nullptr)
        return SoundHandle();
    return sounds->GetHandleFromFMODSound(instance, 0, this);
}

SoundHandle AudioClip::CreateMovieSound()
{
    AudioManager* manager = GetAudioManagerIfExists();
    SoundManager* sounds = GetSoundManager();
    if (manager == nullptr || sounds == nullptr)
        return SoundHandle();
    SoundHandle::Instance* instance = manager->CreateMovieSound(this);
    if (instance == nullptr)
        return SoundHandle();
    return sounds->GetHandleFromFMODSound(instance, 0, this);
}

void AudioClip::TakeMovieFormat(MoviePlayback& movie)
{
    m_LegacyData->streamed = true;
    ReleaseDownloadStream();
    m_Channels = movie.GetAudioChannelCount();
    m_Frequency = movie.GetAudioSampleRate();
    m_BitsPerSample = 16;
    m_LegacyData->sampleFormat = FMOD_SOUND_FORMAT_PCM16;
    m_LegacyData->audioType = FMOD_SOUND_TYPE_RAW;
    m_LegacyData->pending = 3;
}

void AudioClip::SetMoviePlayback(MoviePlayback* movie)
{
    if (AudioDisabled())
        return;
    EnsureLegacyData();
    m_LegacyData->movie = movie;
    if (movie != nullptr)
        TakeMovieFormat(*movie);
}

MoviePlayback* AudioClip::GetMoviePlayback() const
{
    if (AudioDisabled())
        return nullptr;
    const LegacyData* legacy = LegacyDataOrReport(*this, "MoviePlayback* AudioClip::GetMoviePlayback() const");
    return legacy != nullptr ? legacy->movie : nullptr;
}

MoviePlayback* AudioClip::GetMoviePlaybackIfAny() const
{
    if (AudioDisabled() || m_LegacyData == nullptr)
        return nullptr;
    return m_LegacyData->movie;
}

void AudioClip::ReleaseDownloadStream()
{
    if (m_LegacyData == nullptr || m_LegacyData->downloadStream == nullptr)
        return;
    m_LegacyData->downloadStream->Release();
    m_LegacyData->downloadStream = nullptr;
}

void AudioClip::CreateLegacyData()
{
    ReleaseDownloadStream();
    delete m_LegacyData;
    m_LegacyData = new LegacyData();
}

bool AudioClip::InitStream(SoundDataProvider* stream, const char* url, MoviePlayback* movie, bool realtimeStream, bool compressed, int32_t audioType)
{
    EnsureLegacyData();
    if (stream != nullptr)
    {
        const EngineString extension = ToLower(GetPathNameExtension(EngineString(url != nullptr ? url : "")));
        m_LegacyData->audioType = audioType != 0 ? audioType : GetAudioTypeFromExtension(extension.c_str());
        const int32_t type = m_LegacyData->audioType;
        if (type == 0)
        {
            LogMessage(FormatString("Unable to determine the audio type from the URL (%s) . Please specify the type.", url != nullptr ? url : "").c_str(), 0, "",
                0, kClipLogError, GetInstanceID());
            return false;
        }
        if (realtimeStream && IsTrackerType(type))
        {
            LogMessage("Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded before they can play.", 0, "", 0,
                kClipLogError, GetInstanceID());
            return false;
        }
        if (type == FMOD_SOUND_TYPE_MPEG)
        {
            LogMessage(FormatString("Streaming of '%s' on this platform is not supported", extension.c_str()).c_str(), 0, "", 0, kClipLogError, GetInstanceID());
            return false;
        }
        stream->AddRef();
        ReleaseDownloadStream();
        m_LegacyData->downloadStream = stream;
        m_LegacyData->streamed = true;
        m_LegacyData->realtimeStream = realtimeStream;
        m_LegacyData->compressed = compressed;
        {
            MutexAutoLock lock(PCMQueueLock());
            m_LegacyData->queue.reserve(kPCMQueueCapacity);
        }
        ReloadSound();
    }
    if (AudioDisabled())
    {
        if (movie != nullptr)
        {
            m_LegacyData->streamed = true;
            ReloadSound();
        }
        return true;
    }
    m_LegacyData->movie = movie;
    if (movie == nullptr)
        return true;
    TakeMovieFormat(*movie);
    ReloadSound();
    return true;
}

bool AudioClip::QueueAudioData(const void* data, unsigned int length)
{
    if (AudioDisabled())
        return false;
    LegacyData* legacy = LegacyDataOrReport(*this, "bool AudioClip::QueueAudioData(const void*, unsigned int)");
    if (legacy == nullptr)
        return false;
    MutexAutoLock lock(PCMQueueLock());
    const size_t queued = legacy->queue.size();
    if (length > kPCMQueueLimit - std::min(queued, kPCMQueueLimit))
        return false;
    if (length != 0)
    {
        legacy->queue.resize_uninitialized(queued + length);
        std::memcpy(legacy->queue.data() + queued, data, length);
    }
    return true;
}

bool AudioClip::GetQueuedAudioData(void** buffer, unsigned int length)
{
    if (AudioDisabled())
        return false;
    LegacyData* legacy = LegacyDataOrReport(*this, "bool AudioClip::GetQueuedAudioData(void**, unsigned int)");
    if (legacy == nullptr || buffer == nullptr)
        return false;
    MutexAutoLock lock(PCMQueueLock());
    dynamic_array<uint8_t>& queue = legacy->queue;
    if (queue.size() < length)
        return false;
    if (length != 0)
    {
        std::memcpy(*buffer, queue.data(), length);
        queue.erase(queue.begin(), queue.begin() + length);
    }
    return true;
}

void AudioClip::ClearQueue()
{
    if (AudioDisabled())
        return;
    LegacyData* legacy = LegacyDataOrReport(*this, "void AudioClip::ClearQueue()");
    if (legacy == nullptr)
        return;
    MutexAutoLock lock(PCMQueueLock());
    legacy->queue.clear();
}

void AudioClip::EnsureLegacyData()
{
    if (m_LegacyData == nullptr)
        m_LegacyData = new LegacyData();
}

bool AudioClip::CreateUserSound(const char* name, int32_t lengthSamples, int16_t channels, int32_t frequency, bool stream)
{
    // With audio switched off the clip is left as it was: no name, no format.
    if (AudioDisabled())
        return false;
    EnsureLegacyData();
    Reset();
    if (AudioEnabled())
    {
        m_Sound.Release();
        if (!m_Resource.m_Source.empty())
            UnloadClipSounds(this);
        m_LegacyData->managedDomain = nullptr;
    }
    m_Frequency = frequency;
    m_BitsPerSample = 32;
    m_Channels = channels;
    m_LegacyData->scriptSamples = true;
    m_LegacyData->lengthSamples = lengthSamples;
    m_LegacyData->stream = stream;
    m_LegacyData->sampleFormat = FMOD_SOUND_FORMAT_PCMFLOAT;
    m_Length = frequency > 0 ? float(double(lengthSamples) / double(frequency)) : 0.0f;
    SetName(name);
    m_LegacyData->managedDomain = scripting::HasCurrentDomain() ? scripting::GetCurrentDomain() : nullptr;
    if (m_LegacyData->managedDomain != nullptr && scripting::GetManagedWrapper(this) != nullptr)
    {
        if (const AudioModuleScriptingClasses* classes = GetAudioModuleScriptingClasses())
        {
            m_LegacyData->readMethod = classes->invokePCMReaderCallback_Internal;
            m_LegacyData->setPositionMethod = classes->invokePCMSetPositionCallback_Internal;
        }
    }
    m_Sound = CreateSound();
    return true;
}

void AudioClip::InitWithSoundInstance(const SoundHandle& sound)
{
    if (AudioDisabled())
        return;
    EnsureLegacyData();
    m_Sound.Release();
    if (!m_Resource.m_Source.empty())
        UnloadClipSounds(this);
    m_LegacyData->managedDomain = nullptr;
    m_Sound = sound;
    // The clip describes the sound it plays, so its data can be read back.
    m_Channels = sound->GetChannelCount();
    m_Frequency = int32_t(sound->GetFrequency());
    m_BitsPerSample = sound->GetBitsPerSample();
    m_Length = m_Frequency > 0 ? float(double(sound->GetLengthPCM()) / double(m_Frequency)) : 0.0f;
    m_LegacyData->pending = 0;
}

SoundHandle AudioClip::CreateScriptSampleSound()
{
    SoundManager* manager = GetSoundManager();
    if (manager == nullptr)
        return m_Sound;
    FMOD_CREATESOUNDEXINFO exinfo;
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.cbsize = 216;
    // A count the kit refuses (none, or negative) is still asked for, so that the
    // refusal is reported; its length is then 0 rather than a wrapped product.
    exinfo.length = uint32_t(std::max(0, m_LegacyData->lengthSamples)) * uint32_t(std::max<int32_t>(0, m_Channels)) * 4u;
    exinfo.numchannels = m_Channels;
    exinfo.defaultfrequency = m_Frequency;
    exinfo.format = FMOD_SOUND_FORMAT(m_LegacyData->sampleFormat);
    exinfo.suggestedsoundtype = FMOD_SOUND_TYPE(m_LegacyData->audioType);
    exinfo.pcmreadcallback = ScriptPCMReadCallback;
    exinfo.pcmsetposcallback = ScriptPCMSetPositionCallback;
    const FMOD_MODE mode = FMOD_OPENUSER | FMOD_SOFTWARE | FMOD_3D | FMOD_LOOP_NORMAL | (m_LegacyData->stream ? FMOD_CREATESTREAM : FMOD_CREATESAMPLE);
    ReportKitError(kAudioClipSource, 883, "GetSoundManager()->CreateSoundInternal(GetName(), mode, &exinfo, m_Sound, 0, this)",
        manager->CreateSoundInternal(GetName(), mode, &exinfo, m_Sound, 0, this));
    if (m_Sound.GetInstance() != nullptr)
        m_LegacyData->pending = 0;
    return m_Sound;
}

FMOD_RESULT AudioClip::moviepcmread(FMOD_SOUND* sound, void* data, unsigned int length)
{
    AudioClip* clip = ClipOfKitSound(sound);
    if (clip == nullptr)
        return FMOD_ERR_FILE_NOTFOUND;
    LegacyDataOrReport(*clip, "static FMOD_RESULT AudioClip::moviepcmread(FMOD_SOUND*, void*, unsigned int)");
    return clip->GetQueuedAudioData(&data, length) ? FMOD_OK : FMOD_ERR_NOTREADY;
}

FMOD_RESULT AudioClip::ScriptPCMReadCallback(FMOD_SOUND* sound, void* data, unsigned int length)
{
    AudioClip* clip = ClipOfKitSound(sound);
    LegacyData* legacy = clip != nullptr
        ? LegacyDataOrReport(*clip, "static FMOD_RESULT AudioClip::ScriptPCMReadCallback(FMOD_SOUND*, void*, unsigned int)")
        : nullptr;
    if (legacy == nullptr)
        return FMOD_ERR_FILE_EOF;
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr || legacy->managedDomain == nullptr)
        return FMOD_OK;
    scripting::ScopedThreadAttach attach(legacy->managedDomain);
    ScriptBufferPair& buffers = manager->GetScriptBufferPair();
    MutexAutoLock lock(buffers.PCMMutex());
    // The kit zero-filled the block; each piece of at most one array's length is one
    // managed call, and a piece whose call threw stays as the kit passed it.
    uint8_t* out = static_cast<uint8_t*>(data);
    for (unsigned int done = 0; done < length;)
    {
        const unsigned int bytes = std::min<unsigned int>(length - done, ScriptBufferPair::kPCMReadLength * 4u);
        MonoArray* array = buffers.GetPCMReadArray(int32_t(bytes / 4));
        if (array == nullptr)
            break;
        ManagedObjectPtr exception = nullptr;
        InvokePCMReaderCallback(*clip, reinterpret_cast<ManagedArrayPtr>(array), &exception);
        if (exception == nullptr)
            std::memcpy(out + done, scripting::GetArrayElementAddress(reinterpret_cast<ManagedArrayPtr>(array), 0, sizeof(float)), bytes);
        done += bytes;
    }
    return FMOD_OK;
}

FMOD_RESULT AudioClip::ScriptPCMSetPositionCallback(FMOD_SOUND* sound, int, unsigned int position, FMOD_TIMEUNIT)
{
    AudioClip* clip = ClipOfKitSound(sound);
    LegacyData* legacy = clip != nullptr
        ? LegacyDataOrReport(*clip, "static FMOD_RESULT AudioClip::ScriptPCMSetPositionCallback(FMOD_SOUND*, int, unsigned int, FMOD_TIMEUNIT)")
        : nullptr;
    if (legacy == nullptr)
        return FMOD_ERR_FILE_COULDNOTSEEK;
    if (legacy->managedDomain == nullptr)
        return FMOD_OK;
    scripting::ScopedThreadAttach attach(legacy->managedDomain);
    InvokePCMSetPositionCallback(*clip, int32_t(position));
    return FMOD_OK;
}

bool AudioClip::ReloadSound()
{
    if (AudioDisabled())
        return false;
    if (AudioEnabled())
    {
        m_Sound.Release();
        if (!m_Resource.m_Source.empty())
            UnloadClipSounds(this);
        // The script readers of the released sound are not called again.
        if (m_LegacyData != nullptr)
            m_LegacyData->managedDomain = nullptr;
    }
    m_Sound = CreateSound();
    const bool created = m_Sound.GetInstance() != nullptr;
    // A download or movie clip counts as created once it got its sound.
    if (m_LegacyData != nullptr && m_LegacyData->streamed)
        m_LegacyData->pending = created ? 0 : 3;
    return created;
}

bool AudioClip::LoadAudioData()
{
    if (AudioDisabled())
        return true;
    LoadFromResource();
    if (!m_PreloadAudioData)
        if (SoundManager* manager = GetSoundManager())
            manager->RegisterModifiedClip(this);
    return true;
}

bool AudioClip::UnloadAudioData()
{
    if (AudioDisabled())
        return true;
    if (m_Sound.GetInstance() != nullptr)
    {
        const SoundHandleShared::LoadState state = m_Sound->GetLoadState();
        if (state != SoundHandleShared::kLoadStateLoaded && state != SoundHandleShared::kLoadStateFailed)
            LogMessage("Dynamically unloading a sound that hasn't finished loading yet. If you see this message a lot, some scripts may be doing too many "
                       "dynamic load/unload operations which will negatively affect performance.",
                0, "", 0, kClipLogWarning, GetInstanceID());
    }
    SoundManager* manager = GetSoundManager();
    if (manager != nullptr)
        manager->UnloadClip(this);
    if (m_PreloadAudioData && manager != nullptr)
        manager->RegisterModifiedClip(this);
    return true;
}

SoundChannel AudioClip::CreateChannel(bool paused, uint64_t startTime)
{
    if (AudioDisabled())
        return SoundChannel();
    if (m_Sound.GetInstance() == nullptr)
        LoadFromResource();
    SoundChannel channel = m_Sound.CreateChannel(paused);
    if (channel.IsValid() && startTime != 0)
    {
        const FMOD_RESULT result = channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, uint32_t(startTime >> 32), uint32_t(startTime));
        ReportKitError(kAudioClipSource, 134, "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, Quarn_HiWord(startTime), Quarn_LoWord(startTime))", result);
    }
    return channel;
}

bool AudioClip::IsReadyToPlay()
{
    // With audio off no clip has a sound to play, a legacy one included.
    if (AudioDisabled())
        return false;
    if (m_LegacyData != nullptr)
    {
        if ((m_LegacyData->downloadStream == nullptr && m_LegacyData->movie == nullptr) || m_LegacyData->scriptSamples || m_LegacyData->pending == 0)
            return true;
        if (ReloadSound())
        {
            m_LegacyData->pending = 0;
            return true;
        }
        m_LegacyData->pending = 3;
        return false;
    }
    if (m_Sound.GetInstance() == nullptr)
        return false;
    return m_Sound->GetLoadState() == SoundHandleShared::kLoadStateLoaded;
}

void AudioClip::OnBeforeDomainUnload()
{
    if (m_LegacyData == nullptr)
        return;
    m_LegacyData->managedDomain = nullptr;
    if (!m_LegacyData->scriptSamples)
        return;
    // Its samples came from the domain's scripts: the clip cannot play without them.
    if (AudioEnabled())
    {
        m_Sound.Release();
        UnloadClipSounds(this);
    }
    DeleteObject(this);
}

void AudioClip::ReleaseSound()
{
    if (!AudioEnabled())
        return;
    m_Sound.Release();
    if (!m_Resource.m_Source.empty())
        UnloadClipSounds(this);
    if (m_LegacyData != nullptr)
        m_LegacyData->managedDomain = nullptr;
}

uint32_t AudioClip::GetSampleCount() const
{
    if (m_LegacyData == nullptr || AudioDisabled())
        return uint32_t(double(m_Frequency) * double(m_Length));
    if (const MoviePlayback* movie = GetMoviePlaybackIfAny())
    {
        const double duration = movie->GetDuration();
        return duration < 0.0 ? 0u : uint32_t(double(m_Frequency) * duration * double(m_Channels));
    }
    return m_Sound->GetLengthPCM();
}

int32_t AudioClip::GetChannelCount() const
{
    if (m_LegacyData == nullptr || AudioDisabled())
        return m_Channels;
    return m_Sound->GetChannelCount();
}

int32_t AudioClip::GetFrequency() const
{
    if (m_LegacyData == nullptr || AudioDisabled() || m_Sound.GetInstance() == nullptr)
        return m_Frequency;
    return int32_t(m_Sound->GetFrequency());
}

float AudioClip::GetLengthSec() const
{
    if (m_LegacyData == nullptr || AudioDisabled())
        return m_Length;
    if (const MoviePlayback* movie = GetMoviePlaybackIfAny())
        return float(movie->GetDuration());
    return float(m_Sound->GetLengthMS()) * 0.001f;
}

bool AudioClip::SetData(const float* samples, uint32_t sampleCount, uint32_t offsetSamples)
{
    if (AudioDisabled())
        return false;
    if (!m_Sound->SetData(samples, sampleCount, offsetSamples))
        return false;
    if (SoundManager* manager = GetSoundManager())
        manager->RegisterModifiedClip(this);
    return true;
}

bool AudioClip::GetData(float* samples, uint32_t sampleCount, uint32_t offsetSamples)
{
    if (AudioDisabled())
        return false;
    return m_Sound->GetData(samples, sampleCount, offsetSamples);
}

int32_t GetAudioTypeFromExtension(const char* extension)
{
    static const struct
    {
        const char* extension;
        int32_t type;
    } s_Types[] = {{"it", FMOD_SOUND_TYPE_IT}, {"mod", FMOD_SOUND_TYPE_MOD}, {"mp2", FMOD_SOUND_TYPE_MPEG}, {"mp3", FMOD_SOUND_TYPE_MPEG},
        {"ogg", FMOD_SOUND_TYPE_OGGVORBIS}, {"s3m", FMOD_SOUND_TYPE_S3M}, {"wav", FMOD_SOUND_TYPE_WAV}, {"xm", FMOD_SOUND_TYPE_XM}};
    if (extension == nullptr)
        return 0;
    for (const auto& entry : s_Types)
    {
        if (std::strcmp(entry.extension, extension) == 0)
            return entry.type;
    }
    return 0;
}

bool IsStreamingSupportedForExtension(const char* extension)
{
    const int32_t type = GetAudioTypeFromExtension(extension);
    return type != 0 && type != FMOD_SOUND_TYPE_MPEG;
}

void RegisterAudioClipTypes()
{
    static TypeRegistrationInfo s_SampleClip = MakeTypeRegistrationInfo(&SampleClip::s_TypeRecord, &NamedObject::s_TypeRecord, "SampleClip", "",
        SampleClip::kClassID, int32_t(sizeof(SampleClip)), false, false);
    s_SampleClip.factory = ProduceObjectOfClass<SampleClip>;
    s_SampleClip.module = "Audio";
    TypeRegistry::RegisterType(s_SampleClip);
    static TypeRegistrationInfo s_AudioClip = MakeTypeRegistrationInfo(&AudioClip::s_TypeRecord, &SampleClip::s_TypeRecord, "AudioClip", "",
        AudioClip::kClassID, int32_t(sizeof(AudioClip)), false, false);
    s_AudioClip.factory = ProduceObjectOfClass<AudioClip>;
    s_AudioClip.module = "Audio";
    TypeRegistry::RegisterType(s_AudioClip);
}
