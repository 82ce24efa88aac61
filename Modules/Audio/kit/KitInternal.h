#pragma once

// The audio kit's own objects behind the public classes of AudioKit.h. Only the
// kit's sources and its tests (which compare voices' inner state) include this header.

#include "Modules/Audio/kit/AudioKit.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace audiokit
{
    // Memory through the hooks of Memory_Initialize (malloc without them). Every block
    // carries a 16-byte header with its size, for Memory_GetStats.
    void* Allocate(size_t size, FMOD_MEMORY_TYPE type);
    void* Reallocate(void* ptr, size_t size, FMOD_MEMORY_TYPE type);
    void Free(void* ptr, FMOD_MEMORY_TYPE type);

    template<class T, class... Args>
    T* New(FMOD_MEMORY_TYPE type, Args&&... args)
    {
        void* memory = Allocate(sizeof(T), type);
        return memory != nullptr ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
    }
    template<class T>
    void Delete(T* object, FMOD_MEMORY_TYPE type)
    {
        if (object == nullptr)
            return;
        object->~T();
        Free(object, type);
    }

    // A standard allocator over the hooks, so that the kit's containers use them too.
    template<class T, FMOD_MEMORY_TYPE Type = FMOD_MEMORY_NORMAL>
    struct HookAllocator
    {
        typedef T value_type;
        HookAllocator() = default;
        template<class U>
        HookAllocator(const HookAllocator<U, Type>&) {}
        T* allocate(size_t n)
        {
            void* memory = Allocate(n * sizeof(T), Type);
            if (memory == nullptr)
                throw std::bad_alloc();
            return static_cast<T*>(memory);
        }
        void deallocate(T* p, size_t) { Free(p, Type); }
        template<class U>
        struct rebind
        {
            typedef HookAllocator<U, Type> other;
        };
        bool operator==(const HookAllocator&) const { return true; }
        bool operator!=(const HookAllocator&) const { return false; }
    };
    template<class T, FMOD_MEMORY_TYPE Type = FMOD_MEMORY_NORMAL>
    using Vector = std::vector<T, HookAllocator<T, Type>>;

    class KitSystem;
    class KitGroup;
    class KitChannel;
    class KitDSP;

    // Where a sound's bytes come from while it is decoded.
    struct ByteSource
    {
        Vector<uint8_t, FMOD_MEMORY_STREAM_FILE> bytes;
    };

    class KitSound final : public FMOD::Sound
    {
    public:
        KitSystem* system = nullptr;
        KitSound* parent = nullptr;   // the container of a sub-sound
        Vector<KitSound*> subSounds;
        FMOD_MODE mode = 0;
        FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
        FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE; // the stored sample format
        FMOD_SOUND_FORMAT reportedFormat = FMOD_SOUND_FORMAT_NONE; // a compressed sound's own format (getFormat)
        int musicChannels = 0; // a tracker module's channel count (getMusicNumChannels); 0 for other sounds
        int channels = 0;
        int bits = 0;
        float frequency = 0.0f;
        uint32_t frames = 0;
        uint32_t loopStart = 0;
        uint32_t loopEnd = 0; // inclusive
        Vector<uint8_t, FMOD_MEMORY_SAMPLEDATA> data; // frames × channels samples of the stored format
        void* userData = nullptr;
        std::atomic<int32_t> openState{FMOD_OPENSTATE_READY};
        FMOD_RESULT openResult = FMOD_OK;
        int lockCount = 0;
        int playingChannels = 0;
        // A user sound read on demand (OPENUSER with CREATESTREAM): its PCM callbacks and
        // the decoded window [windowStart, windowStart + windowFrames).
        FMOD_SOUND_PCMREADCALLBACK pcmRead = nullptr;
        FMOD_SOUND_PCMSETPOSCALLBACK pcmSetPosition = nullptr;
        uint32_t windowStart = 0;
        uint32_t windowFrames = 0;
        uint32_t decodeFrames = 0;
        bool userStream = false;
        bool releasePending = false;

        uint32_t BytesPerFrame() const { return uint32_t(bits / 8 * channels); }
        FMOD_SOUND* Handle() { return reinterpret_cast<FMOD_SOUND*>(static_cast<FMOD::Sound*>(this)); }
    };

    // The connection from a unit to the unit it outputs into; its mix scales what the
    // unit passes on. One per unit, since every unit has at most one output.
    class KitDSPConnection final : public FMOD::DSPConnection
    {
    public:
        KitDSP* owner = nullptr;
    };

    class KitDSP final : public FMOD::DSP
    {
    public:
        enum Kind
        {
            kCustom,
            kGroupHead,
            kSoundcard,
            kByType
        };
        KitSystem* system = nullptr;
        Kind kind = kCustom;
        FMOD_DSP_DESCRIPTION description{};
        FMOD_DSP_STATE state{};
        void* userData = nullptr;
        bool bypass = false;
        bool active = true;
        KitGroup* group = nullptr;     // head unit's group, or the group whose chain holds this unit
        KitChannel* channel = nullptr; // the channel whose chain holds this unit, or that plays it
        Vector<KitDSP*> extraInputs;   // inputs added with addInput (kept for the network queries)
        float parameters[16] = {};
        // Its share of the last mixed block's time, in 1/65535, and the time its read
        // steps took during the block being mixed (both under the system's lock).
        uint16_t mixShare = 0;
        uint64_t blockNanoseconds = 0;
        // The mix of its output connection (DSPConnection::setMix); back to 1 whenever
        // the unit or its group is connected anew.
        float outputMix = 1.0f;
        KitDSPConnection outputConnection;
        // A unit of a fixed channel count played on a voice (playDSP): the frames it
        // produced that the voice's resampler has not used yet.
        float* feedFrames = nullptr;
        uint32_t feedHeld = 0;
        uint32_t feedCapacity = 0;
        double feedPosition = 0.0;

        ~KitDSP() { Free(feedFrames, FMOD_MEMORY_DSP_BUFFER); }
    };

    class KitReverb final : public FMOD::Reverb
    {
    public:
        KitSystem* system = nullptr;
        FMOD_VECTOR position{0, 0, 0};
        float minDistance = 0.0f;
        float maxDistance = 0.0f;
        FMOD_REVERB_PROPERTIES properties{};
        bool active = false;
    };

    class KitGroup final : public FMOD::ChannelGroup
    {
    public:
        KitSystem* system = nullptr;
        char name[64] = {};
        KitGroup* parent = nullptr;
        Vector<KitGroup*> children;
        Vector<KitDSP*> chain; // in processing order
        KitDSP head;
        float volume = 1.0f;
        float pitch = 1.0f;
        float audibilityFactor = 1.0f;
        bool mute = false;
        void* userData = nullptr;
        bool isMaster = false;
        // Mixer scratch: this group's sub-mix of one block (made with the group).
        float* buffer = nullptr;
        // The last kHistoryFrames frames of its output, interleaved, once wave data or
        // a spectrum was asked for (null before); historyEnd is the next frame written.
        static constexpr unsigned int kHistoryFrames = 16384;
        float* history = nullptr;
        int historyChannels = 0;
        unsigned int historyEnd = 0;

        ~KitGroup()
        {
            Free(buffer, FMOD_MEMORY_DSP_BUFFER);
            Free(history, FMOD_MEMORY_DSP_BUFFER);
        }
    };

    class KitChannel final : public FMOD::Channel
    {
    public:
        KitSystem* system = nullptr;
        int index = 0;
        bool inUse = false;
        KitSound* sound = nullptr;
        KitDSP* dspSource = nullptr; // a voice fed by an effect unit (playDSP)
        double position = 0.0;       // in source frames
        float frequency = 0.0f;
        float volume = 1.0f;
        float pan = 0.0f;
        bool paused = false;
        bool mute = false;
        int priority = 128;
        uint32_t delayHi[FMOD_DELAYTYPE_MAX] = {};
        uint32_t delayLo[FMOD_DELAYTYPE_MAX] = {};
        bool loop = false;
        FMOD_MODE mode = 0;
        KitGroup* group = nullptr;
        void* userData = nullptr;
        FMOD_CHANNEL_CALLBACK callback = nullptr;
        FMOD_VECTOR pos{0, 0, 0};
        FMOD_VECTOR vel{0, 0, 0};
        FMOD_VECTOR coneOrientation{0, 0, 1};
        float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
        float minDistance = 1.0f, maxDistance = 10000.0f;
        float panLevel = 1.0f;
        float spread = 0.0f;
        FMOD_REVERB_CHANNELPROPERTIES reverb{};
        bool is3D = false;
        bool dirty3D = true;
        float gain3D = 1.0f;  // attenuation from listener 0 (1 for 2D voices)
        float pan3D = 0.0f;   // pan from listener 0
        bool isVirtual = false;
        std::atomic<bool> ended{false}; // set by the mixer at the natural end; handled by update
        Vector<KitDSP*> chain;
        float audibility = 0.0f;

        FMOD_CHANNEL* Handle() { return reinterpret_cast<FMOD_CHANNEL*>(static_cast<FMOD::Channel*>(this)); }
        uint64_t StartClock() const { return (uint64_t(delayHi[FMOD_DELAYTYPE_DSPCLOCK_START]) << 32) | delayLo[FMOD_DELAYTYPE_DSPCLOCK_START]; }
        uint64_t EndClock() const { return (uint64_t(delayHi[FMOD_DELAYTYPE_DSPCLOCK_END]) << 32) | delayLo[FMOD_DELAYTYPE_DSPCLOCK_END]; }
    };

    struct RegisteredOutput
    {
        FMOD_OUTPUT_DESCRIPTION description{};
    };

    struct FileHooks
    {
        FMOD_FILE_OPENCALLBACK open = nullptr;
        FMOD_FILE_CLOSECALLBACK close = nullptr;
        FMOD_FILE_READCALLBACK read = nullptr;
        FMOD_FILE_SEEKCALLBACK seek = nullptr;
    };

    class SdlOutput;
    class SdlRecording;

    class KitSystem final : public FMOD::System
    {
    public:
        KitSystem();
        ~KitSystem();

        std::recursive_mutex lock;
        bool initialized = false;
        FMOD_OUTPUTTYPE outputType = FMOD_OUTPUTTYPE_AUTODETECT;
        int pluginOutput = -1; // registered output in use (outputType PLUGIN)
        const FMOD_OUTPUT_DESCRIPTION* detected = nullptr; // the detected output when not SDL
        int driver = 0;
        FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
        unsigned int blockLength = 1024;
        int blockCount = 4;
        int sampleRate = 48000;
        FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_LINEAR;
        int softwareChannels = 64;
        int outputChannels = 2;
        FileHooks files;
        FMOD_SYSTEM_CALLBACK systemCallback = nullptr;
        // The output driver list as init or the last reported change found it (a hash of
        // the count and every driver's name and GUID); update compares it.
        uint64_t driverListStamp = 0;
        FMOD_3D_ROLLOFFCALLBACK rolloffCallback = nullptr;
        void* userData = nullptr;
        float dopplerScale = 1.0f, distanceFactor = 1.0f, rolloffScale = 1.0f;
        FMOD_VECTOR listenerPos{0, 0, 0}, listenerVel{0, 0, 0}, listenerForward{0, 0, 1}, listenerUp{0, 1, 0};
        bool listenerDirty = true;
        Vector<RegisteredOutput> outputs;
        // The selection getCurrentOutput last handed out, which switchOutput restores.
        struct OutputSelection
        {
            FMOD_OUTPUTTYPE type;
            int pluginOutput;
            int driver;
        };
        OutputSelection savedOutput{FMOD_OUTPUTTYPE_AUTODETECT, -1, 0};

        Vector<KitChannel*> channels; // maxchannels voices, made by init
        Vector<KitChannel*> ranking;  // scratch of the virtual-voice choice
        Vector<KitGroup*> groups;     // every group, in creation order (master first)
        Vector<KitGroup*> mixOrder;   // groups by depth, parents first
        bool orderDirty = true;
        KitGroup* master = nullptr;
        KitDSP soundcard;
        Vector<KitSound*> sounds;
        Vector<KitDSP*> dsps;
        // The 3D reverb zones and the "SFX Reverb" unit (in no chain) they run over the
        // master group's input; made with the first zone, freed with the system.
        Vector<KitReverb*> reverbs;
        KitDSP* zoneReverb = nullptr;
        bool zoneReverbRan = false;
        // Adds the wet sound of the active zone the listener lies deepest in to the
        // master group's block (buffer; scratch as large). Holds the lock.
        void MixReverbZones(float* buffer, float* scratch, unsigned int frames);

        std::atomic<uint64_t> dspClock{0};
        float* mixBuffer = nullptr; // one block of the output's channels
        float* voiceBuffer = nullptr;
        size_t scratchFloats = 0;

        // The no-sound output's real-time pace.
        int64_t nosoundStartNanoseconds = 0;
        uint64_t nosoundMixedFrames = 0;
        SdlOutput* sdl = nullptr;
        // The SDL capture devices recording into sounds, by recording-driver index.
        Vector<SdlRecording*> recordings;

        // The loader thread of non-blocking opens.
        struct LoadRequest
        {
            KitSound* sound;
            char* name;
            FMOD_CREATESOUNDEXINFO exinfo;
            bool hasExinfo;
        };
        std::thread loader;
        std::mutex loaderMutex;
        std::condition_variable loaderWake;
        std::deque<LoadRequest, HookAllocator<LoadRequest>> loaderQueue;
        bool loaderStop = false;
        int loadsInFlight = 0;

        // Mixes one block into out (blockLength frames × outputChannels). Holds the lock.
        void MixBlock(float* out);
        void LoaderMain();
        FMOD_SYSTEM* Handle() { return reinterpret_cast<FMOD_SYSTEM*>(static_cast<FMOD::System*>(this)); }
    };

    // Opens and decodes a sound's bytes into sound (called with the system's lock free;
    // the sound is not yet visible to other threads).
    FMOD_RESULT LoadSound(KitSystem* system, KitSound* sound, const char* nameOrData, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo);
    // Ends a voice at once: END callback first (with the lock held), then the slot is free.
    void EndChannel(KitChannel* channel);
    void ReleaseSoundNow(KitSound* sound);
    void ReleaseDSPNow(KitDSP* dsp);
    void Recompute3D(KitSystem* system, KitChannel* channel);

    // The SDL2 output (KitOutputSDL.cpp).
    // SDL's capture devices: each records 16-bit mono at the sound's rate into a user
    // sound, from the start, wrapping when looped and stopping at the end otherwise.
    // Open and close outside the system lock (the capture callback takes it).
    int SdlRecordDriverCount();
    bool SdlRecordDriverName(int index, char* name, int length);
    SdlRecording* SdlRecordOpen(KitSystem* system, int driver, KitSound* sound, bool loop);
    void SdlRecordClose(SdlRecording* recording);
    // Under the system lock.
    bool SdlRecordActive(const SdlRecording* recording);
    uint32_t SdlRecordPosition(const SdlRecording* recording);
    // The sound is released: the recording keeps its device and writes nothing more.
    void SdlRecordForgetSound(SdlRecording* recording, const KitSound* sound);
    int SdlDriverCount();
    bool SdlDriverName(int index, char* name, int length);
    FMOD_OUTPUTTYPE SdlOutputType();
    SdlOutput* SdlOpen(KitSystem* system, int driver, int channels, int rate, unsigned int blockLength);
    void SdlClose(SdlOutput* output);

    inline KitSystem* Impl(FMOD::System* s) { return static_cast<KitSystem*>(s); }
    inline KitSound* Impl(FMOD::Sound* s) { return static_cast<KitSound*>(s); }
    inline KitChannel* Impl(FMOD::Channel* s) { return static_cast<KitChannel*>(s); }
    inline KitGroup* Impl(FMOD::ChannelGroup* s) { return static_cast<KitGroup*>(s); }
    inline KitDSP* Impl(FMOD::DSP* s) { return static_cast<KitDSP*>(s); }
    inline KitReverb* Impl(FMOD::Reverb* s) { return static_cast<KitReverb*>(s); }

    int64_t NowNanoseconds();
    void CopyName(char* out, int length, const char* name);
}

// The failure FMOD_Kit_FailNextCall asked of the operation, taken once (FMOD_OK when none).
FMOD_RESULT KitTakeInjectedFailure(const char* operation);
