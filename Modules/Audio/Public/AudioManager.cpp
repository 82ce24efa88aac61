/*
 * Owns the FMOD system from creation through restarts to release. Awake starts it: InitFMOD
 * installs hooks and callbacks, InitNormal configures and opens the output, and then the channel
 * groups and the SoundManager are built. Each frame Update starts scheduled sources, updates
 * listeners, sources and reverb zones, runs the kit, and carries out a restart that was requested
 * meanwhile. CloseFMOD makes components drop their kit objects but leaves the system object in
 * place, so ResetSoundSystem can open it again and rebuild what was dropped. A null m_FMODSystem
 * means audio is off.
 */
#include "Modules/Audio/Public/AudioManager.h"

#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/DownloadStreamFileCallbacks.h"
#include "Modules/Audio/Public/AudioFilter.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioManager_local.h"
#include "Modules/Audio/Public/AudioReverbZone.h"
#include "Modules/Audio/Public/AudioScriptingClasses.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/NativeAudioEffect.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/StreamedResourcePath.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstdint>
#include <cstring>
#include <new>

TypeRecord AudioManager::s_TypeRecord;

namespace
{
    constexpr int32_t kRigidbodyClassID = 54;
    const char kAudioManagerSource[] = "Modules/Audio/Public/AudioManager";
    // The kit's wanted diagnostic level: time stamps and thread, no message levels.
    const FMOD_DEBUGLEVEL kWantedDebugLevel = 0x09000000;

    // Stays zeroed until the kit starts the recorder output and calls RendererInit.
    AudioRendererOutputState s_RendererOutput = {nullptr, 0, 0};

    // Memory hooks: every kit block goes to a label by its memory type.
    void* FMODAlloc(unsigned int size, FMOD_MEMORY_TYPE type, const char*)
    {
        // The label is worked out from the type again on reallocation and on free. The mapping
        // must therefore give the same label for a type throughout a run, or a block goes back to
        // the wrong one.
        return MallocWithLabel(size, 16, GetFMODMemoryLabel(type), 0, __FILE__, __LINE__);
    }
    void* FMODRealloc(void* ptr, unsigned int size, FMOD_MEMORY_TYPE type, const char*)
    {
        return ReallocWithLabel(ptr, size, 16, GetFMODMemoryLabel(type), 0, __FILE__, __LINE__);
    }
    void FMODFree(void* ptr, FMOD_MEMORY_TYPE type, const char*)
    {
        FreeWithLabel(ptr, GetFMODMemoryLabel(type));
    }

    // File hooks over the engine's file accessors.
    FMOD_RESULT FMODFileOpen(const char* name, int, unsigned long long* filesize, void** handle, void**)
    {
        // Null is allowed here so that a failed allocation becomes an error code the kit can
        // handle.
        void* memory = MallocWithLabel(sizeof(FileAccessor), 16, kMemAudio, kMemoryOptionNullAllowed, __FILE__, __LINE__);
        if (memory == nullptr)
            return FMOD_ERR_MEMORY;
        FileAccessor* file = new (memory) FileAccessor();
        // A clip's resource is named relative to the data folder, beside the file that
        // refers to it; an absolute name is taken as it is.
        EngineString path(name != nullptr ? name : "");
        // With the data folder /game/Data the name music.res becomes /game/Data/music.res. An
        // empty name is left alone and does not turn into the folder itself.
        const EngineString dataFolder = GetDataFolderPath();
        if (!path.empty() && path.c_str()[0] != '/' && !dataFolder.empty())
            path = EngineString((std::string(dataFolder.c_str()) + "/" + path.c_str()).c_str());
        // Made absolute before the check below, so that the rule judges the very path that is then
        // opened.
        path = GetAbsolutePath(path);
        // The name comes from a clip's record: a path the streamed-resource rule refuses
        // is a missing file.
        if (!IsAllowedStreamPath(path) || !file->Open(path.c_str(), 0, 0))
        {
            // Placement new pairs with an explicit destructor call and a free to the label the
            // block came from. The handle is not written on this path, so the kit gets nothing to
            // close.
            file->~FileAccessor();
            FreeWithLabel(file, kMemAudio);
            return FMOD_ERR_FILE_NOTFOUND;
        }
        *filesize = file->Size();
        *handle = file;
        return FMOD_OK;
    }
    FMOD_RESULT FMODFileClose(void* handle, void*)
    {
        if (handle == nullptr)
            return FMOD_ERR_FILE_BAD;
        FileAccessor* file = static_cast<FileAccessor*>(handle);
        // The result is kept because the accessor is destroyed next. Memory is given back even
        // when closing failed.
        const bool closed = file->Close();
        file->~FileAccessor();
        FreeWithLabel(file, kMemAudio);
        return closed ? FMOD_OK : FMOD_ERR_FILE_BAD;
    }
    FMOD_RESULT FMODFileRead(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread, void*)
    {
        if (handle == nullptr)
            return FMOD_ERR_INTERNAL;
        uint64_t count = 0;
        if (!static_cast<FileAccessor*>(handle)->Read(sizebytes, buffer, &count))
            return FMOD_ERR_FILE_BAD;
        *bytesread = unsigned(count);
        // A short read still delivers its bytes: 4096 asked with 1000 left stores a count of 1000
        // and answers end of file. Answering OK there would hide the end from the kit.
        return count < sizebytes ? FMOD_ERR_FILE_EOF : FMOD_OK;
    }
    FMOD_RESULT FMODFileSeek(void* handle, unsigned long long pos, void*)
    {
        if (handle == nullptr)
            return FMOD_ERR_INTERNAL;
        // Seek takes a signed offset, and a larger position would turn negative in the cast.
        if (pos > uint64_t(INT64_MAX))
            return FMOD_ERR_FILE_COULDNOTSEEK;
        return static_cast<FileAccessor*>(handle)->Seek(int64_t(pos), 1) ? FMOD_OK : FMOD_ERR_FILE_BAD;
    }

    // The device list changed: the current output device is selected again, and when
    // that fails the next update restarts the sound system.
    FMOD_RESULT FMODSystemCallback(FMOD_SYSTEM* system, FMOD_SYSTEM_CALLBACKTYPE type, void* commanddata1, void* commanddata2)
    {
        return AudioSystemCallback(system, type, commanddata1, commanddata2);
    }

    float FMODRolloffCallback(FMOD_CHANNEL* channel, float distance)
    {
        return ChannelRolloffCallback(channel, distance);
    }

    // The engine's output recorder.
    FMOD_RESULT RendererInit(void*, void* outputstate, int outputchannels, int outputrate, FMOD_SOUND_FORMAT* format)
    {
        // Remembers the kit's output state for GetAudioRendererOutputState and, through the format
        // argument, asks for float samples.
        s_RendererOutput = AudioRendererOutputState{outputstate, outputchannels, outputrate};
        *format = FMOD_SOUND_FORMAT_PCMFLOAT;
        return FMOD_OK;
    }

    FMOD_OUTPUT_DESCRIPTION MakeRendererDescription()
    {
        FMOD_OUTPUT_DESCRIPTION description{};
        description.name = "QuarnAudioRenderer";
        description.version = 0x10000;
        description.polling = 0;
        description.init = RendererInit;
        return description;
    }

    // Static because InitFMOD registers its address with the kit, again on each restart.
    const FMOD_OUTPUT_DESCRIPTION s_RendererDescription = MakeRendererDescription();

    const char* OutputTypeName(FMOD_OUTPUTTYPE type)
    {
        switch (type)
        {
        case FMOD_OUTPUTTYPE_OSS: return "OSS";
        case FMOD_OUTPUTTYPE_ALSA: return "ALSA";
        case FMOD_OUTPUTTYPE_ESD: return "ESD";
        case FMOD_OUTPUTTYPE_PULSEAUDIO: return "PulseAudio";
        default: return "Unknown";
        }
    }

    template<class T>
    T ClampSetting(T value, T low, T high)
    {
        // Compared as the type itself: a NaN float stays a NaN.
        if (value < low)
            return low;
        if (value > high)
            return high;
        return value;
    }
}

MemoryLabel GetFMODMemoryLabel(uint32_t type)
{
    // Types 1 and 2 give 0 and 1 (stream), 4 gives 3 (sample) and 8 gives 7 (extra DSP). Type 0
    // wraps to 0xFFFFFFFF and, like the mixed value 3, falls through to the general label. Bits
    // above the low sixteen are ignored.
    const uint32_t t = (type & 0xFFFFu) - 1u;
    if (t == 0 || t == 1)
        return kMemFMODStream;
    if (t == 3)
        return kMemFMODSample;
    if (t == 7)
        return kMemFMODExtraDSP;
    return kMemFMOD;
}

const AudioRendererOutputState& GetAudioRendererOutputState()
{
    return s_RendererOutput;
}

AudioManager::AudioManager(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode), m_SpatializerPlugin(kMemString), m_AmbisonicDecoderPlugin(kMemString),
      m_SpatializerNameSearched(kMemString), m_SpatializerNameFound(kMemString), m_AmbisonicDecoderNameSearched(kMemString),
      m_AmbisonicDecoderNameFound(kMemString), m_LastErrorString(kMemString)
{
}

AudioManager::~AudioManager()
{
    // After CleanupOnMainThread the system is null and this is skipped. Otherwise the holders must
    // let go in CloseFMOD before the system is released.
    if (m_FMODSystem != nullptr)
    {
        CloseFMOD();
        m_FMODSystem->release();
        m_FMODSystem = nullptr;
    }
    DestroyScriptBufferPair();
}

void AudioManager::DestroyScriptBufferPair()
{
    if (m_ScriptBufferPair == nullptr)
        return;
    // Release hands the arrays back through the audio manager, so it has to run while the manager
    // is still registered; deleting the pair alone would not do that.
    m_ScriptBufferPair->Release();
    delete m_ScriptBufferPair;
    m_ScriptBufferPair = nullptr;
}

// Creates the pair on first use. The reference is good until DestroyScriptBufferPair runs.
ScriptBufferPair& AudioManager::GetScriptBufferPair()
{
    if (m_ScriptBufferPair == nullptr)
        m_ScriptBufferPair = new ScriptBufferPair();
    return *m_ScriptBufferPair;
}

template<class TransferFunction>
void AudioManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
        return; // the manager holds no object references
    else
    {
        // The names, spaces included, and their order are the stored format. Changing either
        // breaks settings that are already saved.
        transfer.Transfer(m_Volume, "m_Volume");
        transfer.Transfer(m_RolloffScale, "Rolloff Scale");
        transfer.Transfer(m_DopplerFactor, "Doppler Factor");
        transfer.Transfer(m_DefaultSpeakerMode, "Default Speaker Mode");
        transfer.Transfer(m_SampleRate, "m_SampleRate");
        transfer.Transfer(m_DSPBufferSize, "m_DSPBufferSize");
        transfer.Transfer(m_VirtualVoiceCount, "m_VirtualVoiceCount");
        transfer.Transfer(m_RealVoiceCount, "m_RealVoiceCount");
        transfer.Transfer(m_SpatializerPlugin, "m_SpatializerPlugin");
        // Strings have varying lengths and the flags at the end are small, so padding follows
        // them. Dropping one Align would shift the fields behind it in existing data.
        transfer.Align();
        transfer.Transfer(m_AmbisonicDecoderPlugin, "m_AmbisonicDecoderPlugin");
        transfer.Align();
        transfer.Transfer(m_DisableAudio, "m_DisableAudio");
        transfer.Transfer(m_VirtualizeEffects, "m_VirtualizeEffects");
        transfer.Align();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(AudioManager)
// Tools and tests stream the settings through these.
template void AudioManager::Transfer(DirectWriteTransfer&);
template void AudioManager::Transfer(DirectReadTransfer&);

void AudioManager::Reset()
{
    GlobalGameManager::Reset();
    m_Volume = 1.0f;
    m_RolloffScale = 1.0f;
    m_DopplerFactor = 1.0f;
    m_DefaultSpeakerMode = 2;
    // 0 for the sample rate and the buffer size stands for the kit's own value; InitNormal
    // replaces it when it configures the system.
    m_SampleRate = 0;
    m_DSPBufferSize = 0;
    m_VirtualVoiceCount = 512;
    m_RealVoiceCount = 32;
    m_SpatializerPlugin.clear();
    m_AmbisonicDecoderPlugin.clear();
    m_DisableAudio = false;
    m_VirtualizeEffects = true;
    // The devices chosen at run time go back to the defaults with the settings.
    std::memset(m_PreferredRecordDeviceGUID, 0, sizeof(m_PreferredRecordDeviceGUID));
    std::memset(m_CurrentOutputDeviceGUID, 0, sizeof(m_CurrentOutputDeviceGUID));
}

// InitNormal calls this before it reads a setting, so the kit gets values in range: 0 real voices
// become 1 and a rate of 100000 becomes 96000.
void AudioManager::CheckConsistency()
{
    m_Volume = ClampSetting(m_Volume, 0.0f, 1.0f);
    m_RolloffScale = ClampSetting(m_RolloffScale, 0.0f, 10.0f);
    m_DopplerFactor = ClampSetting(m_DopplerFactor, 0.0f, 10.0f);
    m_DefaultSpeakerMode = ClampSetting(m_DefaultSpeakerMode, 1, 7);
    m_SampleRate = ClampSetting(m_SampleRate, 0, 96000);
    m_DSPBufferSize = ClampSetting(m_DSPBufferSize, 0, 8192);
    m_VirtualVoiceCount = ClampSetting(m_VirtualVoiceCount, 1, 4095);
    m_RealVoiceCount = ClampSetting(m_RealVoiceCount, 1, 255);
}

// Keeps the error's text and code and logs it. It returns false so that a failing start step can
// report and leave in one statement.
bool AudioManager::ReportInitError(FMOD_RESULT result, const char* message)
{
    m_LastErrorString = EngineString(FMOD_ErrorString(result));
    m_LastErrorCode = int32_t(result);
    LogMessage(FormatString("%s%s", message, FMOD_ErrorString(result)).c_str(), 0, "", 0, 1);
    return false;
}

bool AudioManager::ReportInitErrorIfAny(FMOD_RESULT result, const char* message)
{
    return result == FMOD_OK ? true : ReportInitError(result, message);
}

SoundInstance* AudioManager::CreateStreamSound(SoundDataProvider* stream, int32_t suggestedType, int32_t format, int32_t frequency, int32_t channels,
    bool streaming, bool compressed, SampleClip* clip)
{
    if (m_FMODSystem == nullptr)
        return nullptr;
    FMOD_CREATESOUNDEXINFO exinfo;
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.cbsize = 216;
    exinfo.decodebuffersize = 16384;
    exinfo.numchannels = channels;
    exinfo.defaultfrequency = frequency;
    exinfo.format = FMOD_SOUND_FORMAT(format);
    exinfo.suggestedsoundtype = FMOD_SOUND_TYPE(suggestedType);
    exinfo.userdata = stream;
    DownloadStreamFileCallbacks::Install(exinfo);
    // FMOD_MPEGSEARCH makes the kit scan MPEG data for its first frame; for the other types tag
    // reading is skipped.
    FMOD_MODE mode = FMOD_SOFTWARE | FMOD_3D | FMOD_LOOP_OFF | (suggestedType == FMOD_SOUND_TYPE_MPEG ? FMOD_MPEGSEARCH : FMOD_IGNORETAGS);
    // Streaming wins over compressed. With neither, the sound is decoded whole into memory when it
    // is created.
    mode |= streaming ? FMOD_CREATESTREAM : compressed ? FMOD_CREATECOMPRESSEDSAMPLE : FMOD_CREATESAMPLE;
    // Raw data has no header, so the kit relies on the format, rate and channel count filled in
    // above.
    if (suggestedType == FMOD_SOUND_TYPE_RAW)
        mode |= FMOD_OPENRAW;
    SoundInstance* instance = nullptr;
    // The stream stands in the name's place: the file callbacks get it back.
    const FMOD_RESULT result = CreateSoundInstance(&instance, reinterpret_cast<const char*>(stream), mode, clip, 0, 0, &exinfo);
    // Failure is not logged here; the caller sees null and can look at the last error text and
    // code.
    if (result != FMOD_OK)
    {
        m_LastErrorString = EngineString(FMOD_ErrorString(result));
        m_LastErrorCode = int32_t(result);
        return nullptr;
    }
    return instance;
}

SoundInstance* AudioManager::CreateMovieSound(AudioClip* clip)
{
    MoviePlayback* movie = clip != nullptr ? clip->GetMoviePlaybackIfAny() : nullptr;
    if (m_FMODSystem == nullptr || movie == nullptr)
        return nullptr;
    FMOD_CREATESOUNDEXINFO exinfo;
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.cbsize = 216;
    // The soundtrack's length is not known in advance, so the largest unsigned value, 4294967295
    // bytes, makes it practically endless.
    exinfo.length = uint32_t(-1);
    exinfo.decodebuffersize = 4096;
    exinfo.format = FMOD_SOUND_FORMAT_PCM16;
    exinfo.defaultfrequency = movie->GetAudioSampleRate();
    exinfo.numchannels = movie->GetAudioChannelCount();
    exinfo.userdata = clip;
    exinfo.pcmreadcallback = AudioClip::moviepcmread;
    const FMOD_MODE mode = FMOD_IGNORETAGS | FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_SOFTWARE | FMOD_3D | FMOD_LOOP_OFF;
    SoundInstance* instance = nullptr;
    // There is no name to open: with FMOD_OPENUSER the sound is made from exinfo, and moviepcmread
    // supplies samples as the stream plays.
    const FMOD_RESULT result = CreateSoundInstance(&instance, nullptr, mode, clip, 0, 0, &exinfo);
    if (result != FMOD_OK)
    {
        m_LastErrorString = EngineString(FMOD_ErrorString(result));
        m_LastErrorCode = int32_t(result);
        return nullptr;
    }
    return instance;
}

void AudioManager::ReportFMODError(FMOD_RESULT result, int32_t line, const char* callText) const
{
    ReportKitError(kAudioManagerSource, line, callText, result);
}

void AudioManager::LogOutputDriver(FMOD::System* system, int32_t driver)
{
    FMOD_OUTPUTTYPE type = FMOD_OUTPUTTYPE_UNKNOWN;
    system->getOutput(&type);
    char name[8192] = {};
    system->getDriverInfo(driver, name, sizeof(name), nullptr);
    PrintToLog("AudioManager: Using %s: %s\n", OutputTypeName(type), name);
}

int32_t AudioManager::GetSpeakerModeChannelCount() const
{
    if (m_FMODSystem == nullptr)
        return 2;
    // Indexed by mode minus one: mode 5 gives entry 4, which is 6 channels. Mode 7 and values
    // outside the table answer 2.
    static const int32_t kChannels[] = {1, 2, 4, 5, 6, 8};
    const int32_t mode = m_ActiveConfiguration.speakerMode;
    return mode >= 1 && mode <= 6 ? kChannels[mode - 1] : 2;
}

bool AudioManager::InitFMODIfEnabled(bool realOutput)
{
    if (m_DisableAudio)
        return false;
    return InitFMOD(realOutput);
}

bool AudioManager::InitFMOD(bool realOutput)
{
    FMOD_DEBUGLEVEL level = 0;
    const FMOD_RESULT debugRead = FMOD::Debug_GetLevel(&level);
    if (debugRead == FMOD_OK && level != kWantedDebugLevel)
        FMOD::Debug_SetLevel(kWantedDebugLevel);
    else if (debugRead == FMOD_ERR_UNSUPPORTED)
        LogMessage("This version of FMOD does not support debug output. Please rebuild Quarn with the Debug (-D postfixed) version of the FMOD libraries, or "
                   "turn off the FMOD logging switches.",
            0, "", 0, 1);

    // A restart comes in with the closed system still here and skips this block. The kit accepts
    // memory hooks before its first system exists, so they must precede System_Create.
    if (m_FMODSystem == nullptr)
    {
        FMOD::Memory_Initialize(nullptr, 0, FMODAlloc, FMODRealloc, FMODFree, 0xFFFFFFFFu);
        const FMOD_RESULT created = FMOD::System_Create(&m_FMODSystem);
        if (created != FMOD_OK)
        {
            m_FMODSystem = nullptr;
            return ReportInitError(created, "FMOD failed to initialize ... ");
        }
        // From here on the kit opens named files through the engine's accessors. The last
        // argument, -1, keeps the kit's block alignment.
        m_FMODSystem->setFileSystem(FMODFileOpen, FMODFileClose, FMODFileRead, FMODFileSeek, -1);
    }
    unsigned int version = 0;
    QUARN_AUDIO_CALL(m_FMODSystem->getVersion(&version));
    FMOD_RESULT result = m_FMODSystem->registerOutput(&s_RendererDescription, &m_OutputRecorderHandle);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to register internal output recorder ... ");
    result = m_FMODSystem->createOutputObject(m_OutputRecorderHandle, &m_OutputRecorderObject, &m_OutputRecorderValue);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to create internal output recorder ... ");
    // Counted in raw bytes, that is, in encoded data as read from the file and not in decoded
    // samples.
    result = m_FMODSystem->setStreamBufferSize(64000, FMOD_TIMEUNIT_RAWBYTES);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to initialize ... ");
    result = m_FMODSystem->setCallback(FMODSystemCallback);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to setup system callbacks ... ");
    result = m_FMODSystem->set3DRolloffCallback(FMODRolloffCallback);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to setup channel callbacks ... ");

    // Steps 10 and 13 tear down like a failed configuration: a system that answers
    // false is never left without its SoundManager.
    auto failStart = [this]() {
        // CloseFMOD copes with groups, unit and SoundManager that are still null, so this works
        // after any of the steps below. Setting m_DisableAudio keeps Awake and ResetSoundSystem
        // from trying again until that setting changes.
        CloseFMOD();
        m_FMODSystem->release();
        m_FMODSystem = nullptr;
        m_DisableAudio = true;
        return false;
    };
    // Opens the output. The groups and units below can be created on an initialised system only.
    if (!InitNormal(realOutput))
        return failStart();

    result = m_FMODSystem->getMasterChannelGroup(&m_ChannelGroupFMODMaster);
    if (result != FMOD_OK)
    {
        ReportInitError(result, "FMOD failed to setup channel groups ... ");
        return failStart();
    }

    // The shared clock is filled before the master unit goes into the graph, so its readers find a
    // rate, a block length and a tick before the first Update.
    AudioDSPClock& clock = GetAudioDSPClock();
    int rate = 0;
    QUARN_AUDIO_CALL(m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
    unsigned int blockLength = 0;
    QUARN_AUDIO_CALL(m_FMODSystem->getDSPBufferSize(&blockLength, nullptr));
    unsigned int hi = 0, lo = 0;
    QUARN_AUDIO_CALL(m_FMODSystem->getDSPClock(&hi, &lo));
    clock.sampleRate = uint32_t(rate);
    clock.bufferSize = blockLength;
    // The two 32-bit halves make one count: hi 1 and lo 5 give 4294967301. The atomic store keeps
    // another thread from seeing half a value; relaxed order does not publish the rate and length
    // written above.
    __atomic_store_n(&clock.tick, (uint64_t(hi) << 32) + lo, __ATOMIC_RELAXED);

    AudioEffectDefinition master{};
    master.structSize = 136;
    master.parameterStructSize = 64;
    std::strcpy(master.name, "MasterDSP");
    master.process = MasterDSPProcess;
    // The definition outlives a restart: CloseFMOD releases the unit made from it but keeps the
    // handle, which CleanupOnMainThread destroys.
    if (m_MasterEffect == nullptr)
        m_MasterEffect = new (NewWithLabel(sizeof(AudioEffectHandle), kMemAudio, 16, __FILE__, __LINE__)) AudioEffectHandle(master);
    m_MasterDSP = AudioEffectHandle::CreateDSP(*m_MasterEffect, m_FMODSystem, nullptr, nullptr, nullptr, nullptr);
    if (m_MasterDSP != nullptr)
        ReportFMODError(m_ChannelGroupFMODMaster->addDSP(m_MasterDSP, NULL), __LINE__, "m_ChannelGroup_FMODMaster->addDSP(m_MasterDSP, NULL)");

    // The same index pairs a group with its name in the next array; reorder both together.
    FMOD::ChannelGroup** groups[] = {&m_ChannelGroupFXIgnoreVolume, &m_ChannelGroupFXUseVolume, &m_ChannelGroupNoFXIgnoreVolume, &m_ChannelGroupNoFXUseVolume};
    const char* names[] = {"FX_IgnoreVol", "FX_UseVol", "NoFX_IgnoreVol", "NoFX_UseVol"};
    for (int i = 0; i < 4; ++i)
    {
        result = m_FMODSystem->createChannelGroup(names[i], groups[i]);
        if (result != FMOD_OK)
        {
            ReportInitError(result, "FMOD failed to setup channel groups ... ");
            return failStart();
        }
    }
    // Builds two chains: master, FX_IgnoreVol, FX_UseVol and master, NoFX_IgnoreVol, NoFX_UseVol.
    // Listener volume is set on the UseVol groups, so sounds in the outer groups escape it, while
    // filters on FX_IgnoreVol process both FX groups. The four links are attempted first and
    // checked afterwards.
    const FMOD_RESULT links[] = {
        m_ChannelGroupFMODMaster->addGroup(m_ChannelGroupFXIgnoreVolume),
        m_ChannelGroupFXIgnoreVolume->addGroup(m_ChannelGroupFXUseVolume),
        m_ChannelGroupFMODMaster->addGroup(m_ChannelGroupNoFXIgnoreVolume),
        m_ChannelGroupNoFXIgnoreVolume->addGroup(m_ChannelGroupNoFXUseVolume),
    };
    for (FMOD_RESULT link : links)
    {
        if (link != FMOD_OK)
        {
            ReportInitError(link, "FMOD failed to setup channel groups ... ");
            return failStart();
        }
    }

    // Comes after the linking because it finds its target by walking down from the master group's
    // head unit.
    RerouteSFXReverb();

    // The record Awake compares with the settings to decide on a restart.
    m_ActiveConfiguration = AudioConfiguration{m_DefaultSpeakerMode, m_DSPBufferSize, m_SampleRate, m_RealVoiceCount, m_VirtualVoiceCount};
    // Created last, so the failing steps above have no SoundManager to take down.
    m_SoundManager = new (NewWithLabel(sizeof(SoundManager), kMemAudio, 16, __FILE__, __LINE__)) SoundManager();
    return true;
}

// Configures the system and opens the output. Output type, speaker mode, buffer size, software
// format and voice count are fixed once the kit is initialised, so they are all set before init.
// The caller tears the system down when this returns false.
bool AudioManager::InitNormal(bool realOutput)
{
    CheckConsistency();
    // A restart keeps the system: one that an earlier start put on the no-sound output
    // detects its output again, so that devices back since then play.
    FMOD_OUTPUTTYPE current = FMOD_OUTPUTTYPE_AUTODETECT;
    if (realOutput && !m_DisableAudio && m_FMODSystem->getOutput(&current) == FMOD_OK && current == FMOD_OUTPUTTYPE_NOSOUND)
        m_FMODSystem->setOutput(FMOD_OUTPUTTYPE_AUTODETECT);
    int numDrivers = 0;
    FMOD_RESULT result = m_FMODSystem->getNumDrivers(&numDrivers);
    if (result != FMOD_OK)
    {
        // A failed query is reported but counts as zero drivers, so the start goes on with the
        // silent output below.
        ReportInitError(result, "FMOD failed to get number of drivers ... ");
        numDrivers = 0;
    }
    if (!realOutput || numDrivers == 0 || m_DisableAudio)
    {
        result = m_FMODSystem->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
        if (result != FMOD_OK)
            return ReportInitError(result, "FMOD failed to initialize nosound device ... ");
    }
    // Stays 0, the default driver, if the kit cannot tell.
    int driver = 0;
    m_FMODSystem->getDriver(&driver);
    // A restart keeps the system and the driver chosen on it; one that has gone since
    // gives way to the default driver (its capabilities could not be read).
    if (driver >= numDrivers && numDrivers > 0 && m_FMODSystem->setDriver(0) == FMOD_OK)
        driver = 0;
    FMOD_SPEAKERMODE driverMode = FMOD_SPEAKERMODE_STEREO;
    FMOD_CAPS caps = 0;
    result = m_FMODSystem->getDriverCaps(driver, &caps, nullptr, nullptr, &driverMode);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to get driver capabilities ... ");
    m_DriverCaps = caps;
    m_DriverSpeakerMode = driverMode;

    m_ActiveConfiguration = AudioConfiguration{m_DefaultSpeakerMode, m_DSPBufferSize, m_SampleRate, m_RealVoiceCount, m_VirtualVoiceCount};
    // The lower of the project's mode and the driver's: 7.1 (6) on a stereo device (2) opens as
    // stereo. Pro Logic has the highest number yet travels over two channels, so it is not
    // lowered.
    int32_t speakerMode = m_DefaultSpeakerMode;
    if (m_DriverSpeakerMode < speakerMode && speakerMode != FMOD_SPEAKERMODE_PROLOGIC)
        speakerMode = m_DriverSpeakerMode;
    if (m_FMODSystem->setSpeakerMode(FMOD_SPEAKERMODE(speakerMode)) != FMOD_OK)
    {
        LogMessage("FMOD could not set speaker mode to the one specified in the project settings. Falling back to stereo.", 0, "", 0, 512);
        result = m_FMODSystem->setSpeakerMode(FMOD_SPEAKERMODE_STEREO);
        if (result != FMOD_OK)
            return ReportInitError(result, "FMOD failed to set speaker mode ... ");
    }

    // Read once, before setDSPBufferSize first changes it. A setting that later returns to 0 then
    // gets the kit's original length and not the one set last.
    if (m_DefaultDSPBufferSize == 0)
    {
        unsigned int length = 0;
        m_FMODSystem->getDSPBufferSize(&length, nullptr);
        m_DefaultDSPBufferSize = int32_t(length);
    }
    // Just the block length is configurable; the number of buffers is read and passed back
    // unchanged.
    int numBuffers = 0;
    result = m_FMODSystem->getDSPBufferSize(nullptr, &numBuffers);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to get number of DSP buffers");
    const unsigned int blockLength = unsigned(m_DSPBufferSize != 0 ? m_DSPBufferSize : m_DefaultDSPBufferSize);
    result = m_FMODSystem->setDSPBufferSize(blockLength, numBuffers);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to set DSP Buffer size ... ");

    int kitRate = 0;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCMFLOAT;
    FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_LINEAR;
    result = m_FMODSystem->getSoftwareFormat(&kitRate, &format, nullptr, nullptr, &resampler, nullptr);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to get driver capabilities ... ");
    // A setting of 0 takes the rate the kit reports. If the kit refuses the chosen rate as
    // invalid, the call is repeated with the kit's own rate, so an odd setting does not stop the
    // start.
    const int rate = m_ActiveConfiguration.sampleRate != 0 ? m_ActiveConfiguration.sampleRate : kitRate;
    result = m_FMODSystem->setSoftwareFormat(rate, format, 0, 8, resampler);
    if (result == FMOD_ERR_INVALID_PARAM)
        result = m_FMODSystem->setSoftwareFormat(kitRate, format, 0, 8, resampler);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to get driver capabilities ... ");

    // Real voices are those mixed at the same time; the virtual count given to init is the number
    // of channels that may exist. With the defaults 512 can play and 32 of them are mixed.
    result = m_FMODSystem->setSoftwareChannels(m_RealVoiceCount);
    if (result != FMOD_OK)
        return ReportInitError(result, "FMOD failed to set software channel count ... ");

    // A listed device can still refuse to open. The second try keeps the whole configuration and
    // changes just the output to no sound, so voices and clock go on working in silence.
    result = m_FMODSystem->init(m_VirtualVoiceCount, 0, nullptr);
    if (result != FMOD_OK)
    {
        LogMessage("FMOD failed to initialize the output device, attempting to initialize the null output.", 0, "", 0, 1);
        m_FMODSystem->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
        result = m_FMODSystem->init(m_VirtualVoiceCount, 0, nullptr);
        if (result != FMOD_OK)
            return ReportInitError(result, "FMOD failed to initialize ... ");
    }
    LogOutputDriver(m_FMODSystem, driver);
    return true;
}

// Moves the kit's global reverb from beside the master group's head unit to a point below it, so
// that effects on the master group process the reverb too. It leaves the graph as it is when one
// of the expected units is missing.
void AudioManager::RerouteSFXReverb()
{
    if (m_FMODSystem == nullptr)
        return;
    // Lets the kit carry out graph changes still waiting, so that the walk below meets the groups
    // that were just linked.
    QUARN_AUDIO_CALL(m_FMODSystem->update());
    FMOD::DSP* dspMaster = nullptr;
    FMOD::DSP* dspMasterParent = nullptr;
    FMOD::DSP* dspTarget = nullptr;
    ReportFMODError(m_ChannelGroupFMODMaster->getDSPHead(&dspMaster), __LINE__, "m_ChannelGroup_FMODMaster->getDSPHead(&dspMaster)");
    if (dspMaster == nullptr)
        return;
    QUARN_AUDIO_CALL(dspMaster->getOutput(0, &dspMasterParent, NULL));
    if (dspMasterParent == nullptr)
        return;
    // Two steps lead to the target: the head's first input, then that unit's first input, both
    // kept in the same variable.
    QUARN_AUDIO_CALL(dspMaster->getInput(0, &dspTarget, NULL));
    if (dspTarget == nullptr)
        return;
    QUARN_AUDIO_CALL(dspTarget->getInput(0, &dspTarget, NULL));
    if (dspTarget == nullptr)
        return;
    int numInputs = 0;
    QUARN_AUDIO_CALL(dspMasterParent->getNumInputs(&numInputs));
    for (int n = 0; n < numInputs; ++n)
    {
        FMOD::DSP* dspToBeRerouted = nullptr;
        QUARN_AUDIO_CALL(dspMasterParent->getInput(n, &dspToBeRerouted, NULL));
        if (dspToBeRerouted == nullptr)
            continue;
        // The zeroed buffer is compared over 11 bytes, ten characters and the terminator, so a
        // longer name that begins the same does not match.
        char namebuf[32] = {};
        QUARN_AUDIO_CALL(dspToBeRerouted->getInfo(namebuf, NULL, NULL, NULL, NULL));
        // The kit's global reverb goes below the master group's effects.
        if (std::memcmp(namebuf, "SFX Reverb", 11) != 0)
            continue;
        // The arguments keep the inputs and cut the outputs: what feeds the reverb stays connected
        // while its path to the old parent goes.
        QUARN_AUDIO_CALL(dspToBeRerouted->disconnectAll(false, true));
        QUARN_AUDIO_CALL(dspTarget->addInput(dspToBeRerouted, NULL));
    }
}

void AudioManager::SetListenerAttributes(const FMOD_VECTOR& position, const FMOD_VECTOR& velocity, const FMOD_VECTOR& up, const FMOD_VECTOR& forward)
{
    if (m_FMODSystem == nullptr)
        return;
    // The kit wants forward before up, the reverse of this method's parameters. Swapping them
    // would tilt the listener without an error.
    QUARN_AUDIO_CALL(m_FMODSystem->set3DListenerAttributes(0, &position, &velocity, &forward, &up));
}

// Makes the holders of kit objects let go, then closes the system. The object itself stays with
// its chosen driver, so InitFMOD can open it again; releasing it is left to the callers. The
// objects are looked up by type, so components outside the manager's lists are reached as well.
void AudioManager::CloseFMOD()
{
    if (m_FMODSystem == nullptr)
        return;
    // Script filters keep their units' bypass states for the restart.
    dynamic_array<Object*> objects(kMemTempAlloc);
    // Has to be the first step: the units are released further down, and their bypass state goes
    // with them. ResetSoundSystem puts the saved state back.
    FindObjectsOfType(&MonoBehaviour::s_TypeRecord, objects);
    for (Object* object : objects)
    {
        FMOD::DSP* dsp = static_cast<MonoBehaviour*>(object)->GetExistingAudioFilterDSP();
        if (dsp == nullptr)
            continue;
        void* userData = nullptr;
        const FMOD_RESULT result = dsp->getUserData(&userData);
        ReportKitError(kAudioManagerSource, __LINE__, "result = dsp->getUserData((void**)&customFilter)", result);
        if (result != FMOD_OK)
            continue;
        if (AudioCustomFilter* filter = AudioCustomFilter::FromUserData(userData))
            ReportKitError(kAudioManagerSource, __LINE__, "result = dsp->getBypass(&customFilter->m_SavedBypassState)",
                dsp->getBypass(&filter->m_SavedBypassState));
    }
    objects.clear();
    // Sources give back their voices and groups before the groups they play into go.
    FindObjectsOfType(&AudioSource::s_TypeRecord, objects);
    for (Object* object : objects)
        static_cast<AudioSource*>(object)->ReleaseFMODObjects();
    objects.clear();
    FindObjectsOfType(&AudioListener::s_TypeRecord, objects);
    for (Object* object : objects)
        static_cast<AudioListener*>(object)->ReleaseFilterDSPs();
    // Every zone and mixer, listed or not: the clean-up empties the lists first.
    objects.clear();
    FindObjectsOfType(&AudioReverbZone::s_TypeRecord, objects);
    for (Object* object : objects)
        static_cast<AudioReverbZone*>(object)->ReleaseReverb();
    ReleaseMixerRuntimes();
    // The kit frees every unit when it closes: a filter that neither a source nor a
    // listener holds must forget its unit too.
    objects.clear();
    FindObjectsOfType(&AudioFilter::s_TypeRecord, objects);
    for (Object* object : objects)
        static_cast<AudioFilter*>(object)->ReleaseDSP();
    objects.clear();
    FindObjectsOfType(&MonoBehaviour::s_TypeRecord, objects);
    for (Object* object : objects)
        if (AudioCustomFilter* filter = static_cast<MonoBehaviour*>(object)->GetAudioCustomFilter())
            filter->ReleaseDSP();
    // The pointers are set to null along with the release, because AudioListener::ApplyFilters
    // takes a null group as the sign that there is nothing to attach to.
    FMOD::ChannelGroup** groups[] = {&m_ChannelGroupFXIgnoreVolume, &m_ChannelGroupNoFXIgnoreVolume, &m_ChannelGroupFXUseVolume, &m_ChannelGroupNoFXUseVolume};
    for (FMOD::ChannelGroup** group : groups)
    {
        if (*group != nullptr)
            (*group)->release();
        *group = nullptr;
    }
    if (m_MasterDSP != nullptr)
        m_MasterDSP->release();
    m_MasterDSP = nullptr;
    // The master group belongs to the kit, so it is forgotten here and not released.
    m_ChannelGroupFMODMaster = nullptr;
    objects.clear();
    // Clips give up their sounds while the SoundManager still exists.
    FindObjectsOfType(&AudioClip::s_TypeRecord, objects);
    for (Object* object : objects)
        static_cast<AudioClip*>(object)->ReleaseSound();
    if (m_SoundManager != nullptr)
    {
        // Built with placement new on labelled memory, so it is destroyed and freed by hand. The
        // member is cleared last and still points to the manager while its destructor runs.
        SoundManager* manager = m_SoundManager;
        manager->~SoundManager();
        FreeWithLabel(manager, kMemAudio);
        m_SoundManager = nullptr;
    }
    m_FMODSystem->close();
}

void AudioManager::CleanupOnMainThread()
{
    // The components stay; only their links to this manager go.
    m_ReverbZones.Clear();
    m_Sources.Clear();
    m_Listeners.Clear();
    m_ScheduledSources.Clear();
    m_Mixers.Clear();
    if (m_FMODSystem != nullptr)
    {
        CloseFMOD();
        m_FMODSystem->release();
        m_FMODSystem = nullptr;
    }
    // Here, while this is still the audio manager: by the time it is deleted its slot
    // is empty, and the pair gives back its arrays only through the manager.
    DestroyScriptBufferPair();
    m_EffectDefinitions.Clear();
    // Destroyed after CloseFMOD, which released the unit made from this definition.
    if (m_MasterEffect != nullptr)
    {
        m_MasterEffect->~AudioEffectHandle();
        FreeWithLabel(m_MasterEffect, kMemAudio);
        m_MasterEffect = nullptr;
    }
    // While the system runs, Update sets bit 0 in each frame; 0 tells the clock's readers that it
    // has stopped.
    GetAudioDSPClock().flags = 0;
    GlobalGameManager::CleanupOnMainThread();
}

void AudioManager::Awake(int32_t mode)
{
    (void)mode;
    if (m_DisableAudio)
        return;
    if (m_FMODSystem == nullptr)
    {
        // The result is judged by m_FMODSystem below. A system created here begins with the
        // listener not paused.
        InitFMOD(true);
        m_ListenerPaused = false;
        if (m_FMODSystem == nullptr)
            return;
    }
    // After a fresh start this equals what InitFMOD recorded and nothing more happens. InitNormal
    // clamped the settings before they were recorded, so a corrected value does not cause a
    // restart by itself.
    const AudioConfiguration wanted{m_DefaultSpeakerMode, m_DSPBufferSize, m_SampleRate, m_RealVoiceCount, m_VirtualVoiceCount};
    if (std::memcmp(&wanted, &m_ActiveConfiguration, sizeof(wanted)) != 0)
    {
        // A restart with other settings: the configuration changes rebuild the system.
        ResetSoundSystem(true);
        // A failed restart releases the system and with it the groups used below.
        if (m_FMODSystem == nullptr)
            return;
    }
    // The project's volume replaces one that SetListenerVolume put in place.
    m_CurrentListenerVolume = m_Volume;
    QUARN_AUDIO_CALL(m_ChannelGroupFXUseVolume->setVolume(m_CurrentListenerVolume));
    QUARN_AUDIO_CALL(m_ChannelGroupNoFXUseVolume->setVolume(m_CurrentListenerVolume));
    // The leading 0 turns off the kit's own Doppler effect, and the distance factor 1 means one
    // unit is one metre. Of the project settings, just the rolloff scale is handed over here.
    QUARN_AUDIO_CALL(m_FMODSystem->set3DSettings(0.0f, 1.0f, m_RolloffScale));
}

// One frame of audio work. Components run first so that the kit's update mixes with this frame's
// positions and parameters.
void AudioManager::Update()
{
    if (m_FMODSystem == nullptr)
        return;
    AudioDSPClock& clock = GetAudioDSPClock();
    int rate = 0;
    m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    clock.sampleRate = uint32_t(rate);
    if (const TimeManager* time = GetTimeManagerPtr())
        UpdateMixers(time->GetActiveClock().m_DeltaTime, time->GetActiveClock().m_UnscaledDeltaTime);
    // Comes before the walk over the sources: a source started here joins the active list and is
    // updated in the same frame.
    StartScheduledSources();
    // Listeners go first because sources spatialize against the matrix a listener stores in its
    // update.
    m_Listeners.ForEach([](AudioListener* listener) { listener->Update(); });
    m_Sources.ForEach([](AudioSource* source) { source->Update(); });
    m_ReverbZones.ForEach([](AudioReverbZone* zone) { zone->Update(); });
    // Bit 0 says the system is running and bit 1 that the player is not: 1 in normal play, 3 while
    // paused.
    clock.flags = 1u | (GetPlayerPauseState() != kPlayerRunning ? 2u : 0u);
    QUARN_AUDIO_CALL(m_FMODSystem->update());
    // The device callback merely raises this flag, because closing the system from inside one of
    // its own callbacks would pull it away under the kit. The flag is cleared before the restart,
    // so a request raised during it survives to the next frame.
    if (m_ResetRequested)
    {
        m_ResetRequested = false;
        if (m_FMODSystem != nullptr)
            ResetSoundSystem(true);
    }
    DispatchConfigurationChangedIfPending();
    InvokeOnAudioManagerUpdate();
}

// Returns the first registered effect of the kind whose name equals the given one, or null. An
// empty name means no plug-in was chosen.
const AudioEffectHandle* AudioManager::FindEffectOfKind(const EngineString& name, uint64_t kind)
{
    if (name.empty())
        return nullptr;
    dynamic_array<const AudioEffectHandle*> candidates(kMemTempAlloc);
    CollectAudioEffectDefinitions(kind, candidates);
    // A name may fill its array with no terminator, so the comparison stops at the array's size.
    // The length test then turns away a longer name that merely shares those first bytes.
    for (const AudioEffectHandle* candidate : candidates)
        if (std::strncmp(candidate->GetDefinition().name, name.c_str(), sizeof(candidate->GetDefinition().name)) == 0 &&
            name.size() <= sizeof(candidate->GetDefinition().name))
            return candidate;
    return nullptr;
}

const AudioEffectHandle* AudioManager::GetSpatializerDefinition()
{
    return FindEffectOfKind(m_SpatializerPlugin, kNativeAudioEffectSpatializer);
}

const AudioEffectHandle* AudioManager::GetAmbisonicDecoderDefinition(int32_t kind)
{
    // Converted through uint32_t so that a kind with its top bit set is not sign-extended: -1
    // becomes 0x00000000FFFFFFFF.
    return FindEffectOfKind(m_AmbisonicDecoderPlugin, uint64_t(uint32_t(kind)));
}

namespace
{
    void AnswerEffectName(const AudioEffectHandle* found, EngineString& answer)
    {
        if (found == nullptr)
        {
            answer.clear();
            return;
        }
        const char* name = found->GetDefinition().name;
        // strnlen stops at the array's end when the name fills it and has no terminator.
        answer.assign(name, strnlen(name, sizeof(found->GetDefinition().name)));
    }
}

const EngineString& AudioManager::GetSpatializerName()
{
    // The effects are searched when the setting differs from the one searched last. The answer, an
    // empty one included, holds until the setting changes; both strings begin empty, so an unset
    // plug-in costs no search.
    if (m_SpatializerNameSearched != m_SpatializerPlugin)
    {
        m_SpatializerNameSearched = m_SpatializerPlugin;
        AnswerEffectName(GetSpatializerDefinition(), m_SpatializerNameFound);
    }
    return m_SpatializerNameFound;
}

const EngineString& AudioManager::GetAmbisonicDecoderName()
{
    if (m_AmbisonicDecoderNameSearched != m_AmbisonicDecoderPlugin)
    {
        m_AmbisonicDecoderNameSearched = m_AmbisonicDecoderPlugin;
        AnswerEffectName(GetAmbisonicDecoderDefinition(kNativeAudioEffectAmbisonicDecoder), m_AmbisonicDecoderNameFound);
    }
    return m_AmbisonicDecoderNameFound;
}

// Closes and reopens the sound system, then rebuilds what the close took away. The order matters:
// clips get their sounds back before sources awake and play them, and script filter units exist
// again before sources and listeners put them into their chains.
void AudioManager::ResetSoundSystem(bool realOutput)
{
    // The closed system is started again as it is: the output driver chosen on it stays.
    CloseFMOD();
    if (!m_DisableAudio)
        InitFMOD(realOutput);
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(&AudioClip::s_TypeRecord, objects);
    for (Object* object : objects)
        static_cast<AudioClip*>(object)->ReloadFromDisk();
    objects.clear();
    // Script filter units come back with the bypass states they had before.
    FindObjectsOfType(&MonoBehaviour::s_TypeRecord, objects);
    for (Object* object : objects)
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(object);
        FMOD::DSP* dsp = behaviour->GetAudioFilterDSP();
        if (dsp == nullptr)
            continue;
        void* userData = nullptr;
        AudioCustomFilter* filter = nullptr;
        const FMOD_RESULT result = dsp->getUserData(&userData);
        ReportKitError(kAudioManagerSource, __LINE__, "result = dsp->getUserData((void**)&customFilter)", result);
        if (result == FMOD_OK)
            filter = AudioCustomFilter::FromUserData(userData);
        // A unit without a custom filter has no saved state, so its bypass follows whether the
        // behaviour is enabled.
        if (filter == nullptr)
            ReportKitError(kAudioManagerSource, __LINE__, "dsp->setBypass(!behaviour->GetEnabled())", dsp->setBypass(!behaviour->GetEnabled()));
        else
            ReportKitError(kAudioManagerSource, __LINE__, "dsp->setBypass(customFilter->m_SavedBypassState)", dsp->setBypass(filter->m_SavedBypassState));
    }
    objects.clear();
    FindObjectsOfType(&AudioSource::s_TypeRecord, objects);
    for (Object* object : objects)
        static_cast<AudioSource*>(object)->Awake(0);
    objects.clear();
    FindObjectsOfType(&AudioListener::s_TypeRecord, objects);
    for (Object* object : objects)
        static_cast<AudioListener*>(object)->ApplyFilters();
    // CloseFMOD released the reverb of every zone; those in the manager's list get theirs back
    // here.
    m_ReverbZones.ForEach([](AudioReverbZone* zone) { zone->Init(); });
    m_ConfigurationChangePending = true;
    DispatchConfigurationChanged();
}

void AudioManager::ResetSoundSystemIfRunning(bool realOutput)
{
    if (m_FMODSystem != nullptr)
        ResetSoundSystem(realOutput);
}

FMOD_RESULT AudioSystemCallback(FMOD_SYSTEM* system, FMOD_SYSTEM_CALLBACKTYPE type, void* commanddata1, void* commanddata2)
{
    (void)system;
    (void)commanddata1;
    if (type == FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED)
    {
        // Also when no device is left: the selection fails and the restart that
        // follows starts on the no-sound output.
        AudioManager* manager = GetAudioManagerIfExists();
        if (manager == nullptr)
            return FMOD_OK;
        // The device in use is selected again, since the driver numbering may have changed with
        // the list.
        if (manager->SetOutputDevice(manager->GetCurrentOutputDevice()))
            manager->NoteDeviceChanged();
        else
        {
            LogMessage("Default audio device was changed, but the audio system failed to initialize it. Attempting to reset sound system.", 0, "", 0,
                0x200, 0);
            manager->RequestReset();
        }
        return FMOD_OK;
    }
    if (int32_t(type) == 7)
        return commanddata2 != nullptr ? FMOD_ERR_INVALID_PARAM : FMOD_OK;
    return FMOD_OK;
}

void AudioManager::AddActiveSource(AudioSource* source)
{
    // PushBack unlinks the node first, so adding a source that is already active moves it to the
    // end and makes no second entry.
    m_Sources.PushBack(source->m_ActiveNode);
}

void AudioManager::RemoveActiveSource(AudioSource* source)
{
    // Leaves both lists, so a source stopped before its scheduled start is not started later.
    source->m_ScheduledNode.Unlink();
    source->m_ActiveNode.Unlink();
}

void AudioManager::ScheduleSource(AudioSource* source, double time)
{
    // The sign of the time chooses its meaning: positive is a point on the DSP time line, negative
    // a delay from the pass that starts the source, and 0 means start in that pass. Scheduling
    // again replaces the time.
    source->m_ScheduledTime = time;
    m_ScheduledSources.PushBack(source->m_ScheduledNode);
}

void AudioManager::UnscheduleSource(AudioSource* source)
{
    source->m_ScheduledNode.Unlink();
}

bool AudioManager::IsScheduled(const AudioSource* source) const
{
    return source->m_ScheduledNode.IsLinked();
}

void AudioManager::StartScheduledSources()
{
    // One reading serves the whole pass, so sources given the same relative delay get the same
    // start clock and begin together.
    const uint64_t now = GetDSPClock();
    m_ScheduledSources.ForEach([this, now](AudioSource* source) {
        // Unlinked before the channel test, so a source that has lost its channel drops out of the
        // schedule for good. ForEach has already fetched the next node.
        source->m_ScheduledNode.Unlink();
        SoundChannelInstance* channel = source->m_Channel.GetInstance();
        if (channel == nullptr)
            return;
        if (source->m_ScheduledTime != 0.0)
        {
            const uint64_t start = ScheduledStartClock(source->m_ScheduledTime, now);
            // The kit takes the 64-bit start clock as two halves, the upper one first.
            QUARN_AUDIO_CALL(channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, unsigned(start >> 32), unsigned(start)));
            source->m_ScheduledStartSet = true;
        }
        AddActiveSource(source);
        // Comes after the delay is set: a voice let go here then waits for its start clock and
        // does not sound at once.
        source->UpdatePauseState();
    });
}

void AudioManager::FixedUpdate()
{
    if (m_FMODSystem == nullptr)
        return;
    // Listeners and sources in velocity mode 1 measure their movement in this step; the per-frame
    // pass serves mode 2.
    m_Listeners.ForEach([](AudioListener* listener) { listener->FixedUpdate(); });
    m_Sources.ForEach([](AudioSource* source) { source->FixedUpdate(); });
}

void AudioManager::AddListener(AudioListener* listener)
{
    m_Listeners.PushBack(listener->m_Node);
}

void AudioManager::RemoveListener(AudioListener* listener)
{
    listener->m_Node.Unlink();
}

AudioListener* AudioManager::GetListener()
{
    // PushBack appends, so the first node is the listener that has been in the list longest. Null
    // when no listener is enabled.
    AudioListNode<AudioListener>* first = m_Listeners.First();
    return first != nullptr ? first->owner : nullptr;
}

int32_t AudioManager::ResolveVelocityUpdateMode(GameObject* gameObject)
{
    // The rigid body's class is the physics module's; without it nothing moves in the fixed step.
    const TypeRecord* rigidbody = FindTypeByClassID(kRigidbodyClassID);
    if (rigidbody == nullptr)
        return 2;
    // Climbs from the object to the root and stops at the first rigid body: a listener on a child
    // of a moving body gets 1, though it has no body itself. A missing transform or parent ends
    // the climb.
    for (GameObject* g = gameObject; g != nullptr;)
    {
        if (g->GetComponentOfType(rigidbody) != nullptr)
            return 1;
        Transform* transform = g->GetTransformPtr();
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        g = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
    }
    return 2;
}

void AudioManager::SetListenerPause(bool paused)
{
    if (paused == m_ListenerPaused)
        return;
    m_ListenerPaused = paused;
    UpdatePauseState();
}

void AudioManager::SetPlayerPause(bool paused)
{
    if (paused == m_PlayerPaused)
        return;
    m_PlayerPaused = paused;
    UpdatePauseState();
}

// The player's pause stops all sources. The listener's pause spares those that ignore it, so with
// just the listener paused the argument true answers false.
bool AudioManager::IsPaused(bool ignoreListenerPause) const
{
    if (m_PlayerPaused)
        return true;
    if (m_ListenerPaused)
        return !ignoreListenerPause;
    return false;
}

void AudioManager::UpdatePauseState()
{
    if (m_FMODSystem == nullptr)
        return;
    const uint64_t now = GetDSPClock();
    // Both kinds of pause share one interval: it opens with the first and closes when neither is
    // left. Paused at clock 48000 and resumed at 96000, the paused time grows by 48000. A start of
    // 0 means no interval is open.
    const bool paused = m_ListenerPaused || m_PlayerPaused;
    if (!paused && m_PauseStartDSPClock != 0)
    {
        m_PausedDSPTime += now - m_PauseStartDSPClock;
        m_PauseStartDSPClock = 0;
    }
    else if (paused && m_PauseStartDSPClock == 0)
        m_PauseStartDSPClock = now;
    // Runs for every change of either flag, also when the combined state stays the same, because
    // sources that ignore the listener's pause may have to change.
    m_Sources.ForEach([](AudioSource* source) { source->UpdatePauseState(); });
}

uint64_t AudioManager::GetDSPClock() const
{
    if (m_FMODSystem == nullptr)
        return 0;
    unsigned int hi = 0, lo = 0;
    m_FMODSystem->getDSPClock(&hi, &lo);
    // Widened before the shift; shifting the 32-bit half by 32 would be undefined.
    return (uint64_t(hi) << 32) + lo;
}

double AudioManager::GetDSPTime() const
{
    if (m_FMODSystem == nullptr)
        return 0.0;
    const int32_t rate = GetOutputSampleRate();
    if (rate <= 0)
        return 0.0;
    // During a pause the clock is held at the pause's start, so the time stands still although the
    // kit keeps counting. At 48000 Hz, clock 144000 with 48000 paused gives 2.0 seconds.
    const uint64_t clock = (m_ListenerPaused || m_PlayerPaused) && m_PauseStartDSPClock != 0 ? m_PauseStartDSPClock : GetDSPClock();
    return double(clock - m_PausedDSPTime) / double(rate);
}

uint64_t AudioManager::ScheduledStartClock(double time, uint64_t now) const
{
    // Turns a time from GetDSPTime back into a kit clock by adding the paused samples: at 48000
    // Hz, 2.0 with 48000 paused gives 144000. A time of -0.5 with now at 144000 gives 144000 +
    // 24000 = 168000.
    const double rate = double(GetOutputSampleRate());
    if (time > 0.0)
        return uint64_t(rate * time) + m_PausedDSPTime;
    if (time < 0.0)
        return now + uint64_t(-time * rate);
    return now;
}

int32_t AudioManager::GetOutputSampleRate() const
{
    if (m_FMODSystem == nullptr)
        return 0;
    int rate = 0;
    m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    return rate;
}

uint32_t AudioManager::GetDSPBufferSize() const
{
    if (m_FMODSystem == nullptr)
        return 0;
    unsigned int blockSize = 0;
    QUARN_AUDIO_CALL(m_FMODSystem->getDSPBufferSize(&blockSize, NULL));
    return blockSize;
}

int32_t AudioManager::GetNumOutputDrivers() const
{
    if (m_FMODSystem == nullptr)
        return 0;
    int numDrivers = 0;
    QUARN_AUDIO_CALL(m_FMODSystem->getNumDrivers(&numDrivers));
    return numDrivers;
}

float AudioManager::GetCPUUsage() const
{
    if (m_FMODSystem == nullptr)
        return 0.0f;
    float total = 0.0f;
    m_FMODSystem->getCPUUsage(nullptr, nullptr, nullptr, nullptr, &total);
    return total;
}

int32_t AudioManager::GetKitMemoryUsage() const
{
    int current = 0;
    // The figures belong to the library, not to a system, so no null test is needed. The last
    // argument asks for an exact count, which makes the call wait for pending mixer work.
    FMOD::Memory_GetStats(&current, nullptr, true);
    return current;
}

int32_t AudioManager::CountPlayingSources()
{
    int32_t playing = 0;
    // Looks at the active list, so a source still waiting for its scheduled start is not counted.
    m_Sources.ForEach([&](AudioSource* source) { playing += source->IsPlaying() ? 1 : 0; });
    return playing;
}

// Sets the two UseVol groups and leaves m_Volume, the project's setting, alone. Without a system
// the value is dropped, not kept for later.
void AudioManager::SetListenerVolume(float volume)
{
    if (m_FMODSystem == nullptr)
        return;
    QUARN_AUDIO_CALL(m_ChannelGroupFXUseVolume->setVolume(volume));
    QUARN_AUDIO_CALL(m_ChannelGroupNoFXUseVolume->setVolume(volume));
    m_CurrentListenerVolume = volume;
}

AudioManager* GetAudioManagerIfExists()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerAudioManager);
    // Answers null for an empty slot and for an object of another type, which lets components call
    // this during start and shutdown.
    return manager != nullptr && manager->IsDerivedFrom(&AudioManager::s_TypeRecord) ? static_cast<AudioManager*>(manager) : nullptr;
}

// For callers that know the manager exists: the result is used without the null and type tests of
// GetAudioManagerIfExists.
AudioManager& GetAudioManager()
{
    return *static_cast<AudioManager*>(GetManagerContext().GetManager(kManagerAudioManager));
}

void RegisterAudioManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AudioManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord, "AudioManager", "",
        AudioManager::kClassID, int32_t(sizeof(AudioManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<AudioManager>;
    s_Info.module = "Audio";
    TypeRegistry::RegisterType(s_Info);
}
