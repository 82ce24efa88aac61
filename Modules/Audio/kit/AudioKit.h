#pragma once

// The audio kit: the sound system the audio module plays through. It mixes in 32-bit
// float: sounds (samples, streams, user PCM callbacks), voices with sample-exact
// delays, channel-group trees with effect-unit chains, 3D pan from listener 0 and
// virtual voices by priority, into one output (SDL2's audio device, the no-sound
// output that mixes into nothing in real time, or a registered output that mixes only
// when pulled block by block).
//
// Every call answers an FMOD_RESULT (0 is success). Objects are owned by the kit and
// reached through pointers that stay valid until released; a voice (Channel) stays
// valid until its END callback ran. The memory and file hooks given to the kit are
// used for all of its memory and file access. Calls are safe from any thread; the
// END callback runs inside System::update and Channel::stop, effect-unit read
// callbacks and user PCM callbacks on the mixer thread.
//
// Light header: no platform or third-party header comes with it.

#include <cstdint>

typedef uint32_t FMOD_MODE;
typedef uint32_t FMOD_TIMEUNIT;
typedef uint32_t FMOD_CAPS;
typedef uint32_t FMOD_MEMORY_TYPE;
typedef uint32_t FMOD_INITFLAGS;
typedef uint32_t FMOD_DEBUGLEVEL;

enum FMOD_RESULT : int32_t
{
    FMOD_OK = 0,
    FMOD_ERR_ALREADYLOCKED = 1,
    FMOD_ERR_BADCOMMAND = 2,
    FMOD_ERR_CHANNEL_ALLOC = 10,
    FMOD_ERR_CHANNEL_STOLEN = 11,
    FMOD_ERR_DSP_CONNECTION = 13,
    FMOD_ERR_DSP_NOTFOUND = 15,
    FMOD_ERR_FILE_BAD = 19,
    FMOD_ERR_FILE_COULDNOTSEEK = 20,
    FMOD_ERR_FILE_DISKEJECTED = 21,
    FMOD_ERR_FILE_EOF = 22,
    FMOD_ERR_FILE_NOTFOUND = 23,
    FMOD_ERR_FILE_UNWANTED = 24,
    FMOD_ERR_FORMAT = 25,
    FMOD_ERR_INITIALIZATION = 31,
    FMOD_ERR_INITIALIZED = 32,
    FMOD_ERR_INTERNAL = 33,
    FMOD_ERR_INVALID_ADDRESS = 34,
    FMOD_ERR_INVALID_FLOAT = 35,
    FMOD_ERR_INVALID_HANDLE = 36,
    FMOD_ERR_INVALID_PARAM = 37,
    FMOD_ERR_INVALID_POSITION = 38,
    FMOD_ERR_INVALID_SPEAKER = 39,
    FMOD_ERR_MEMORY = 43,
    FMOD_ERR_NEEDS3D = 46,
    FMOD_ERR_NOTREADY = 54,
    FMOD_ERR_OUTPUT_CREATEBUFFER = 57,
    FMOD_ERR_OUTPUT_DRIVERCALL = 58,
    FMOD_ERR_OUTPUT_FORMAT = 59,
    FMOD_ERR_OUTPUT_INIT = 60,
    FMOD_ERR_OUTPUT_NOSOFTWARE = 62,
    // A recording device that is listed but cannot be opened (recordStart).
    FMOD_ERR_RECORD = 68,
    FMOD_ERR_SUBSOUNDS = 76,
    FMOD_ERR_UNINITIALIZED = 79,
    FMOD_ERR_UNSUPPORTED = 80,
    FMOD_ERR_VERSION = 83,
    FMOD_RESULT_COUNT = 97,
};

// The text of a result; every code has one ("Unknown error." past the last).
const char* FMOD_ErrorString(FMOD_RESULT result);

// For the tests of the kit's callers: the next call of the named operation
// ("ChannelGroup::addDSP", "ChannelGroup::getDSPHead", "System::createReverb",
// "System::getDSPBufferSize", "System::getSoftwareFormat") answers
// result instead of running;
// FMOD_OK clears a failure not taken yet. Process-wide.
void FMOD_Kit_FailNextCall(const char* operation, FMOD_RESULT result);

// Modes of Sound and Channel (bit values of FMOD_MODE).
enum : uint32_t
{
    FMOD_DEFAULT = 0x00000000,
    FMOD_LOOP_OFF = 0x00000001,
    FMOD_LOOP_NORMAL = 0x00000002,
    FMOD_LOOP_BIDI = 0x00000004,
    FMOD_2D = 0x00000008,
    FMOD_3D = 0x00000010,
    FMOD_HARDWARE = 0x00000020,
    FMOD_SOFTWARE = 0x00000040,
    FMOD_CREATESTREAM = 0x00000080,
    FMOD_CREATESAMPLE = 0x00000100,
    FMOD_CREATECOMPRESSEDSAMPLE = 0x00000200,
    FMOD_OPENUSER = 0x00000400,
    FMOD_OPENMEMORY = 0x00000800,
    FMOD_OPENRAW = 0x00001000,
    FMOD_OPENONLY = 0x00002000,
    FMOD_ACCURATETIME = 0x00004000,
    FMOD_MPEGSEARCH = 0x00008000,
    FMOD_NONBLOCKING = 0x00010000,
    FMOD_UNIQUE = 0x00020000,
    FMOD_IGNORETAGS = 0x02000000,
};

enum : uint32_t
{
    FMOD_TIMEUNIT_MS = 0x1,
    FMOD_TIMEUNIT_PCM = 0x2,
    FMOD_TIMEUNIT_PCMBYTES = 0x4,
    FMOD_TIMEUNIT_RAWBYTES = 0x8,
};

// Memory types handed to the memory hooks.
enum : uint32_t
{
    FMOD_MEMORY_NORMAL = 0x00000000,
    FMOD_MEMORY_STREAM_FILE = 0x00000001,
    FMOD_MEMORY_STREAM_DECODE = 0x00000002,
    FMOD_MEMORY_SAMPLEDATA = 0x00000004,
    FMOD_MEMORY_DSP_BUFFER = 0x00000008,
    FMOD_MEMORY_ALL = 0xFFFFFFFF,
};

enum FMOD_SOUND_FORMAT : int32_t
{
    FMOD_SOUND_FORMAT_NONE = 0,
    FMOD_SOUND_FORMAT_PCM8 = 1,
    FMOD_SOUND_FORMAT_PCM16 = 2,
    FMOD_SOUND_FORMAT_PCM24 = 3,
    FMOD_SOUND_FORMAT_PCM32 = 4,
    FMOD_SOUND_FORMAT_PCMFLOAT = 5,
    FMOD_SOUND_FORMAT_VORBIS = 8,
};

// Suggested and answered sound types. The tracker types (IT, MOD, S3M, XM) all open
// any tracker module; one is answered as MOD.
enum FMOD_SOUND_TYPE : int32_t
{
    FMOD_SOUND_TYPE_UNKNOWN = 0,
    FMOD_SOUND_TYPE_FSB = 8, // the project's sound bank: a container of sub-sounds
    FMOD_SOUND_TYPE_IT = 10,
    FMOD_SOUND_TYPE_MOD = 12,
    FMOD_SOUND_TYPE_MPEG = 13,
    FMOD_SOUND_TYPE_OGGVORBIS = 14,
    FMOD_SOUND_TYPE_RAW = 16,
    FMOD_SOUND_TYPE_S3M = 17,
    FMOD_SOUND_TYPE_USER = 19,
    FMOD_SOUND_TYPE_WAV = 20,
    FMOD_SOUND_TYPE_XM = 21,
};

enum FMOD_OUTPUTTYPE : int32_t
{
    FMOD_OUTPUTTYPE_AUTODETECT = 0,
    FMOD_OUTPUTTYPE_UNKNOWN = 1,
    FMOD_OUTPUTTYPE_NOSOUND = 2,
    FMOD_OUTPUTTYPE_OSS = 10,
    FMOD_OUTPUTTYPE_ALSA = 11,
    FMOD_OUTPUTTYPE_ESD = 12,
    FMOD_OUTPUTTYPE_PULSEAUDIO = 13,
    FMOD_OUTPUTTYPE_PLUGIN = 28, // a registered output
};

enum FMOD_SPEAKERMODE : int32_t
{
    FMOD_SPEAKERMODE_RAW = 0,
    FMOD_SPEAKERMODE_MONO = 1,
    FMOD_SPEAKERMODE_STEREO = 2,
    FMOD_SPEAKERMODE_QUAD = 3,
    FMOD_SPEAKERMODE_SURROUND = 4,
    FMOD_SPEAKERMODE_5POINT1 = 5,
    FMOD_SPEAKERMODE_7POINT1 = 6,
    FMOD_SPEAKERMODE_PROLOGIC = 7,
    FMOD_SPEAKERMODE_MAX = 8,
};

enum FMOD_DSP_RESAMPLER : int32_t
{
    FMOD_DSP_RESAMPLER_NOINTERP = 0,
    FMOD_DSP_RESAMPLER_LINEAR = 1,
};

enum FMOD_OPENSTATE : int32_t
{
    FMOD_OPENSTATE_READY = 0,
    FMOD_OPENSTATE_LOADING = 1,
    FMOD_OPENSTATE_ERROR = 2,
};

enum FMOD_CHANNELINDEX : int32_t
{
    FMOD_CHANNEL_FREE = -1,
    FMOD_CHANNEL_REUSE = -2,
};

enum FMOD_DELAYTYPE : int32_t
{
    FMOD_DELAYTYPE_END_MS = 0,
    FMOD_DELAYTYPE_DSPCLOCK_START = 1,
    FMOD_DELAYTYPE_DSPCLOCK_END = 2,
    FMOD_DELAYTYPE_DSPCLOCK_PAUSE = 3,
    FMOD_DELAYTYPE_MAX = 4,
};

enum FMOD_CHANNEL_CALLBACKTYPE : int32_t
{
    FMOD_CHANNEL_CALLBACKTYPE_END = 0,
    FMOD_CHANNEL_CALLBACKTYPE_VIRTUALVOICE = 1,
    FMOD_CHANNEL_CALLBACKTYPE_SYNCPOINT = 2,
    FMOD_CHANNEL_CALLBACKTYPE_OCCLUSION = 3,
};

enum FMOD_SYSTEM_CALLBACKTYPE : int32_t
{
    FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED = 0,
};

enum FMOD_DSP_TYPE : int32_t
{
    FMOD_DSP_TYPE_UNKNOWN = 0,
    FMOD_DSP_TYPE_MIXER = 1,
    FMOD_DSP_TYPE_LOWPASS = 3,     // 0 cutoff (Hz, 10 to 22000, 5000), 1 resonance (1 to 10, 1)
    FMOD_DSP_TYPE_HIGHPASS = 5,    // 0 cutoff (Hz, 10 to 22000, 5000), 1 resonance (1 to 10, 1)
    FMOD_DSP_TYPE_ECHO = 6,        // 0 delay (ms, 10 to 5000, 500), 1 decay ratio (0.5), 2 max channels, 3 dry mix (1), 4 wet mix (1)
    FMOD_DSP_TYPE_DISTORTION = 8,  // 0 level (0 to 1, 0.5)
    FMOD_DSP_TYPE_CHORUS = 12,     // 0 dry, 1-3 wet taps (0.5 each), 4 delay (ms, 40), 5 rate (Hz, 0.8), 6 depth (0.03), 7 feedback (0)
    FMOD_DSP_TYPE_SFXREVERB = 17,  // 0 dry, 1 room, 2 room HF (mB), 3 decay (s), 4 decay HF ratio, 5 reflections (mB),
                                   // 6 reflections delay (s), 7 reverb (mB), 8 reverb delay (s), 9 diffusion (%),
                                   // 10 density (%), 11 HF reference (Hz), 12 room LF (mB), 13 LF reference (Hz)
    FMOD_DSP_TYPE_FORCEINT = 65536, // no built-in unit
};

// The window a spectrum is taken through.
enum FMOD_DSP_FFT_WINDOW : int32_t
{
    FMOD_DSP_FFT_WINDOW_RECT = 0,
    FMOD_DSP_FFT_WINDOW_TRIANGLE = 1,
    FMOD_DSP_FFT_WINDOW_HAMMING = 2,
    FMOD_DSP_FFT_WINDOW_HANNING = 3,
    FMOD_DSP_FFT_WINDOW_BLACKMAN = 4,
    FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS = 5,
    FMOD_DSP_FFT_WINDOW_MAX = 6,
};

struct FMOD_VECTOR
{
    float x, y, z;
};

struct FMOD_GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// A 3D reverb's character (80 bytes): levels in millibels, times in seconds,
// references in hertz, diffusion and density in percent.
struct FMOD_REVERB_PROPERTIES
{
    int32_t Instance;
    int32_t Environment;
    float EnvDiffusion;
    int32_t Room;
    int32_t RoomHF;
    int32_t RoomLF;
    float DecayTime;
    float DecayHFRatio;
    float DecayLFRatio;
    int32_t Reflections;
    float ReflectionsDelay;
    int32_t Reverb;
    float ReverbDelay;
    float ModulationTime;
    float ModulationDepth;
    float HFReference;
    float LFReference;
    float Diffusion;
    float Density;
    uint32_t Flags;
};
static_assert(sizeof(FMOD_REVERB_PROPERTIES) == 80, "the reverb properties are 80 bytes");

struct FMOD_REVERB_CHANNELPROPERTIES
{
    int32_t Direct;
    int32_t Room;
    uint32_t Flags;
    void* ConnectionPoint;
};

// What an owner sets on a voice every frame, for Channel::setFrameParameters.
struct FMOD_CHANNEL_FRAMEPARAMETERS
{
    FMOD_VECTOR pos;
    FMOD_VECTOR vel;
    float panLevel;
    float spread; // set only when setSpread is
    bool setSpread;
    float pan;
    float minDistance, maxDistance;
    int32_t reverbRoom; // the Room level of the voice's reverb properties
    float frequency;
    float volume;
    bool mute;
    int priority;
};

// Opaque C handles the callbacks receive; they are the C++ objects below.
struct FMOD_SYSTEM;
struct FMOD_SOUND;
struct FMOD_CHANNEL;
struct FMOD_DSP;

typedef void* (*FMOD_MEMORY_ALLOCCALLBACK)(unsigned int size, FMOD_MEMORY_TYPE type, const char* sourcestr);
typedef void* (*FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, unsigned int size, FMOD_MEMORY_TYPE type, const char* sourcestr);
typedef void (*FMOD_MEMORY_FREECALLBACK)(void* ptr, FMOD_MEMORY_TYPE type, const char* sourcestr);

// File positions and sizes are 64-bit: a resource file may hold more than 4 GiB.
typedef FMOD_RESULT (*FMOD_FILE_OPENCALLBACK)(const char* name, int unicode, unsigned long long* filesize, void** handle, void** userdata);
typedef FMOD_RESULT (*FMOD_FILE_CLOSECALLBACK)(void* handle, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_READCALLBACK)(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_SEEKCALLBACK)(void* handle, unsigned long long pos, void* userdata);

typedef FMOD_RESULT (*FMOD_SYSTEM_CALLBACK)(FMOD_SYSTEM* system, FMOD_SYSTEM_CALLBACKTYPE type, void* commanddata1, void* commanddata2);
typedef FMOD_RESULT (*FMOD_CHANNEL_CALLBACK)(FMOD_CHANNEL* channel, FMOD_CHANNEL_CALLBACKTYPE type, void* commanddata1, void* commanddata2);
typedef float (*FMOD_3D_ROLLOFFCALLBACK)(FMOD_CHANNEL* channel, float distance);
typedef FMOD_RESULT (*FMOD_SOUND_PCMREADCALLBACK)(FMOD_SOUND* sound, void* data, unsigned int datalen);
typedef FMOD_RESULT (*FMOD_SOUND_PCMSETPOSCALLBACK)(FMOD_SOUND* sound, int subsound, unsigned int position, FMOD_TIMEUNIT postype);

// The extra information of System::createSound. cbsize must be sizeof (216).
struct FMOD_CREATESOUNDEXINFO
{
    int cbsize;
    unsigned int length;      // bytes of an in-memory sound or of a user sound's PCM; bytes from the offset of a file
    unsigned long long fileoffset; // where a file's sound begins
    int numchannels;
    int defaultfrequency;
    FMOD_SOUND_FORMAT format;
    unsigned int decodebuffersize;
    int initialsubsound;
    int numsubsounds;
    int* inclusionlist;
    int inclusionlistnum;
    FMOD_SOUND_PCMREADCALLBACK pcmreadcallback;
    FMOD_SOUND_PCMSETPOSCALLBACK pcmsetposcallback;
    void* nonblockcallback;
    const char* dlsname;
    const char* encryptionkey;
    int maxpolyphony;
    void* userdata;
    FMOD_SOUND_TYPE suggestedsoundtype;
    FMOD_FILE_OPENCALLBACK useropen;
    FMOD_FILE_CLOSECALLBACK userclose;
    FMOD_FILE_READCALLBACK userread;
    FMOD_FILE_SEEKCALLBACK userseek;
    void* userasyncread;
    void* userasynccancel;
    int speakermap;
    void* initialsoundgroup;
    unsigned int initialseekposition;
    FMOD_TIMEUNIT initialseekpostype;
    int ignoresetfilesystem;
    int cddaforceaspi;
    unsigned int audioqueuepolicy;
    unsigned int minmidigranularity;
    int nonblockthreadid;
};
static_assert(sizeof(FMOD_CREATESOUNDEXINFO) == 216, "the record's size is its version");

struct FMOD_DSP_STATE
{
    FMOD_DSP* instance;
    void* plugindata;
    unsigned short speakermask;
};

typedef FMOD_RESULT (*FMOD_DSP_READCALLBACK)(FMOD_DSP_STATE* state, float* inbuffer, float* outbuffer, unsigned int length, int inchannels, int outchannels);
typedef FMOD_RESULT (*FMOD_DSP_CREATECALLBACK)(FMOD_DSP_STATE* state);
typedef FMOD_RESULT (*FMOD_DSP_RELEASECALLBACK)(FMOD_DSP_STATE* state);
typedef FMOD_RESULT (*FMOD_DSP_SETPARAMCALLBACK)(FMOD_DSP_STATE* state, int index, float value);
typedef FMOD_RESULT (*FMOD_DSP_GETPARAMCALLBACK)(FMOD_DSP_STATE* state, int index, float* value, char* valuestr);

// A custom effect unit: its read callback runs on the mixer thread with the input
// already copied into its output block, so a unit that changes nothing may return
// at once.
struct FMOD_DSP_DESCRIPTION
{
    char name[32];
    unsigned int version;
    int channels;
    FMOD_DSP_CREATECALLBACK create;
    FMOD_DSP_RELEASECALLBACK release;
    FMOD_DSP_READCALLBACK read;
    void* userdata;
    // A unit with these answers DSP::setParameter and getParameter through them
    // instead of keeping the values itself.
    FMOD_DSP_SETPARAMCALLBACK setparameter;
    FMOD_DSP_GETPARAMCALLBACK getparameter;
};

// An output the engine registers. An output selected with setOutputByPlugin mixes
// only when pulled (System::mixPulledBlock). The optional calls describe its drivers
// (one driver named after the output when absent).
struct FMOD_OUTPUT_DESCRIPTION
{
    const char* name;
    unsigned int version;
    int polling;
    FMOD_RESULT (*getnumdrivers)(void* userdata, int* numdrivers);
    FMOD_RESULT (*getdrivername)(void* userdata, int id, char* name, int namelen);
    FMOD_RESULT (*getdrivercaps)(void* userdata, int id, FMOD_CAPS* caps, FMOD_SPEAKERMODE* speakermode);
    // The kit's output state, the output channel count and rate; *format may be changed.
    FMOD_RESULT (*init)(void* userdata, void* outputstate, int outputchannels, int outputrate, FMOD_SOUND_FORMAT* format);
    // Whether the output can take a speaker mode (all when absent).
    FMOD_RESULT (*checkspeakermode)(void* userdata, FMOD_SPEAKERMODE speakermode);
    void* userdata;
    // The GUID of a driver (one made from the driver's name when absent).
    FMOD_RESULT (*getdriverguid)(void* userdata, int id, FMOD_GUID* guid);
};

namespace FMOD
{
    class System;
    class Sound;
    class Channel;
    class ChannelGroup;
    class DSP;
    class DSPConnection;
    class Reverb;

    FMOD_RESULT Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc, FMOD_MEMORY_REALLOCCALLBACK userrealloc,
                                  FMOD_MEMORY_FREECALLBACK userfree, FMOD_MEMORY_TYPE memtypeflags);
    FMOD_RESULT Memory_GetStats(int* currentalloced, int* maxalloced, bool blocking);
    FMOD_RESULT Debug_GetLevel(FMOD_DEBUGLEVEL* level);
    FMOD_RESULT Debug_SetLevel(FMOD_DEBUGLEVEL level);
    FMOD_RESULT System_Create(System** system);

    // The output the kit detects by itself: SDL2's audio device unless a description
    // is given here (tests give a pulled output with their own drivers). Null restores
    // SDL2. Read by System::init of systems whose output is still the detected one.
    void SetDetectedOutput(const FMOD_OUTPUT_DESCRIPTION* description);

    class System
    {
    public:
        FMOD_RESULT release();

        // Set-up (before init).
        FMOD_RESULT setFileSystem(FMOD_FILE_OPENCALLBACK useropen, FMOD_FILE_CLOSECALLBACK userclose, FMOD_FILE_READCALLBACK userread,
                                  FMOD_FILE_SEEKCALLBACK userseek, int blockalign);
        FMOD_RESULT registerOutput(const FMOD_OUTPUT_DESCRIPTION* description, unsigned int* handle);
        // Makes an output object of a registered output for later use (setOutputByPlugin).
        FMOD_RESULT createOutputObject(unsigned int handle, void** output, int* value);
        FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output);
        FMOD_RESULT getOutput(FMOD_OUTPUTTYPE* output);
        FMOD_RESULT setOutputByPlugin(unsigned int handle);
        // The running output as a handle (the registered output's, ~0 for the others),
        // an object and a value that switchOutput takes back.
        FMOD_RESULT getCurrentOutput(unsigned int* handle, void** output, int* value);
        // Moves the running system to a registered output (its object from
        // createOutputObject) or back to one getCurrentOutput gave. An output that
        // cannot be opened answers FMOD_ERR_OUTPUT_INIT and the output stays as it was.
        FMOD_RESULT switchOutput(unsigned int handle, void* output, int value);
        FMOD_RESULT getNumDrivers(int* numdrivers);
        FMOD_RESULT getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid);
        FMOD_RESULT getDriverCaps(int id, FMOD_CAPS* caps, int* minfrequency, int* maxfrequency, FMOD_SPEAKERMODE* controlpanelspeakermode);
        // Before init: the driver init opens. After it: the output moves to that driver;
        // a driver that cannot be opened answers FMOD_ERR_OUTPUT_INIT and the output
        // stays where it was.
        FMOD_RESULT setDriver(int driver);
        FMOD_RESULT getDriver(int* driver);
        FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE speakermode);
        FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE* speakermode);
        FMOD_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers);
        FMOD_RESULT getDSPBufferSize(unsigned int* bufferlength, int* numbuffers);
        FMOD_RESULT setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels, int maxinputchannels,
                                      FMOD_DSP_RESAMPLER resamplemethod);
        FMOD_RESULT getSoftwareFormat(int* samplerate, FMOD_SOUND_FORMAT* format, int* numoutputchannels, int* maxinputchannels,
                                      FMOD_DSP_RESAMPLER* resamplemethod, int* bits);
        FMOD_RESULT setSoftwareChannels(int numsoftwarechannels);
        FMOD_RESULT getSoftwareChannels(int* numsoftwarechannels);
        FMOD_RESULT setStreamBufferSize(unsigned int filebuffersize, FMOD_TIMEUNIT filebuffersizetype);
        FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback);
        FMOD_RESULT set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback);
        FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata);
        FMOD_RESULT close();
        FMOD_RESULT getVersion(unsigned int* version);

        // Per frame.
        FMOD_RESULT update();
        FMOD_RESULT getDSPClock(unsigned int* hi, unsigned int* lo);
        FMOD_RESULT set3DSettings(float dopplerscale, float distancefactor, float rolloffscale);
        FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel, const FMOD_VECTOR* forward,
                                            const FMOD_VECTOR* up);
        FMOD_RESULT get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* forward, FMOD_VECTOR* up);
        FMOD_RESULT getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total);
        FMOD_RESULT getChannelsPlaying(int* channels);

        // Objects.
        FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
        FMOD_RESULT createStream(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
        FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel);
        FMOD_RESULT createDSP(const FMOD_DSP_DESCRIPTION* description, DSP** dsp);
        FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, DSP** dsp);
        // A 3D reverb zone, inactive until setActive(true). Every block the active zone
        // that the listener lies deepest in (full inside its minimum distance, fading to
        // nothing at its maximum) runs the kit's "SFX Reverb" with its properties over
        // what reaches the master group, its wet sound added at that strength.
        FMOD_RESULT createReverb(Reverb** reverb);
        FMOD_RESULT playDSP(FMOD_CHANNELINDEX channelid, DSP* dsp, bool paused, Channel** channel);
        FMOD_RESULT createChannelGroup(const char* name, ChannelGroup** channelgroup);
        FMOD_RESULT getMasterChannelGroup(ChannelGroup** channelgroup);

        // Recording: the drivers are SDL's capture devices (a driver index out of range
        // answers FMOD_ERR_INVALID_PARAM). recordStart takes a user sound of 16-bit mono
        // (FMOD_ERR_FORMAT otherwise) and writes it from its start; a looped recording
        // wraps, another stops at the end; a device SDL cannot open answers
        // FMOD_ERR_RECORD. The position is in frames.
        FMOD_RESULT getRecordNumDrivers(int* numdrivers);
        FMOD_RESULT getRecordDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid);
        FMOD_RESULT getRecordDriverCaps(int id, FMOD_CAPS* caps, int* minfrequency, int* maxfrequency);
        FMOD_RESULT recordStart(int id, Sound* sound, bool loop);
        FMOD_RESULT recordStop(int id);
        FMOD_RESULT isRecording(int id, bool* recording);
        FMOD_RESULT getRecordPosition(int id, unsigned int* position);

        // A pulled output (a registered output selected with setOutputByPlugin): mixes
        // one block of the DSP buffer length into buffer (that many frames of the
        // output's channels, interleaved float). FMOD_ERR_UNSUPPORTED for other outputs.
        FMOD_RESULT mixPulledBlock(float* buffer);

        FMOD_RESULT setUserData(void* userdata);
        FMOD_RESULT getUserData(void** userdata);

    protected:
        System() = default;
        ~System() = default;
    };

    class Sound
    {
    public:
        FMOD_RESULT release();
        FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype);
        FMOD_RESULT getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits);
        FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);
        FMOD_RESULT getMode(FMOD_MODE* mode);
        FMOD_RESULT setMode(FMOD_MODE mode);
        FMOD_RESULT getNumSubSounds(int* numsubsounds);
        // A tracker module's channel count; FMOD_ERR_FORMAT for other sounds.
        FMOD_RESULT getMusicNumChannels(int* numchannels);
        FMOD_RESULT getSubSound(int index, Sound** subsound);
        FMOD_RESULT getOpenState(FMOD_OPENSTATE* openstate, unsigned int* percentbuffered, bool* starving, bool* diskbusy);
        // Locks a byte range of sample data. A range past the end continues at the
        // start: ptr2/len2 then hold the wrapped part.
        FMOD_RESULT lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2);
        FMOD_RESULT unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
        FMOD_RESULT setLoopPoints(unsigned int loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int loopend, FMOD_TIMEUNIT loopendtype);
        FMOD_RESULT getLoopPoints(unsigned int* loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int* loopend, FMOD_TIMEUNIT loopendtype);
        FMOD_RESULT setUserData(void* userdata);
        FMOD_RESULT getUserData(void** userdata);
        FMOD_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int* memoryused, void* memoryused_details);
        FMOD_RESULT getSystemObject(System** system);

    protected:
        Sound() = default;
        ~Sound() = default;
    };

    class Channel
    {
    public:
        FMOD_RESULT stop();
        FMOD_RESULT setPaused(bool paused);
        FMOD_RESULT getPaused(bool* paused);
        FMOD_RESULT setVolume(float volume);
        FMOD_RESULT getVolume(float* volume);
        FMOD_RESULT setFrequency(float frequency);
        FMOD_RESULT getFrequency(float* frequency);
        FMOD_RESULT setPan(float pan);
        FMOD_RESULT setMute(bool mute);
        FMOD_RESULT getMute(bool* mute);
        FMOD_RESULT setPriority(int priority);
        FMOD_RESULT getPriority(int* priority);
        FMOD_RESULT setDelay(FMOD_DELAYTYPE delaytype, unsigned int delayhi, unsigned int delaylo);
        FMOD_RESULT getDelay(FMOD_DELAYTYPE delaytype, unsigned int* delayhi, unsigned int* delaylo);
        FMOD_RESULT setPosition(unsigned int position, FMOD_TIMEUNIT postype);
        FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT postype);
        FMOD_RESULT setMode(FMOD_MODE mode);
        FMOD_RESULT getMode(FMOD_MODE* mode);
        FMOD_RESULT setCallback(FMOD_CHANNEL_CALLBACK callback);
        FMOD_RESULT setChannelGroup(ChannelGroup* channelgroup);
        FMOD_RESULT getChannelGroup(ChannelGroup** channelgroup);
        FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel);
        FMOD_RESULT get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel);
        FMOD_RESULT set3DMinMaxDistance(float mindistance, float maxdistance);
        FMOD_RESULT set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume);
        FMOD_RESULT set3DConeOrientation(FMOD_VECTOR* orientation);
        FMOD_RESULT get3DConeOrientation(FMOD_VECTOR* orientation);
        FMOD_RESULT set3DPanLevel(float level);
        FMOD_RESULT set3DSpread(float angle);
        FMOD_RESULT setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* prop);
        FMOD_RESULT getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* prop);
        FMOD_RESULT isPlaying(bool* isplaying);
        FMOD_RESULT isVirtual(bool* isvirtual);
        // The frame's parameters under one lock: the voice ends as after set3DAttributes,
        // set3DPanLevel, set3DSpread (when setSpread), setPan, set3DMinMaxDistance, the
        // Room level written into its reverb properties, setFrequency, setVolume, setMute
        // and setPriority, and its reverb properties and virtual flag are read back (each
        // output may be null). A value one of those calls would refuse refuses the whole
        // call with that call's error and changes nothing.
        FMOD_RESULT setFrameParameters(const FMOD_CHANNEL_FRAMEPARAMETERS* parameters, FMOD_REVERB_CHANNELPROPERTIES* reverb, bool* isvirtual);
        // Asks the processor to fetch what setFrameParameters touches (no lock, no effect
        // on the voice), so that an owner can start the fetches of several voices at once.
        void prefetchFrameParameters() const;
        FMOD_RESULT getAudibility(float* audibility);
        FMOD_RESULT getCurrentSound(Sound** sound);
        FMOD_RESULT addDSP(DSP* dsp, DSPConnection** connection);
        FMOD_RESULT setUserData(void* userdata);
        FMOD_RESULT getUserData(void** userdata);

    protected:
        Channel() = default;
        ~Channel() = default;
    };

    class ChannelGroup
    {
    public:
        FMOD_RESULT release();
        FMOD_RESULT addGroup(ChannelGroup* group);
        FMOD_RESULT getParentGroup(ChannelGroup** group);
        FMOD_RESULT addDSP(DSP* dsp, DSPConnection** connection);
        FMOD_RESULT getDSPHead(DSP** dsp);
        FMOD_RESULT setVolume(float volume);
        FMOD_RESULT getVolume(float* volume);
        FMOD_RESULT setPitch(float pitch);
        FMOD_RESULT setMute(bool mute);
        FMOD_RESULT setAudibilityFactor(float factor);
        FMOD_RESULT getNumChannels(int* numchannels);
        // The index-th voice playing in this group (not in its children).
        FMOD_RESULT getChannel(int index, Channel** channel);
        FMOD_RESULT getNumGroups(int* numgroups);
        FMOD_RESULT getGroup(int index, ChannelGroup** group);
        // The group's last output of one channel: numvalues (at most 16384) samples,
        // oldest first. A group starts keeping its output when first asked, so the
        // first answer is silence.
        FMOD_RESULT getWaveData(float* wavearray, int numvalues, int channeloffset);
        // The magnitudes (0 to 1) of numvalues frequency bins (a power of two from 64
        // to 8192) over the last 2 × numvalues samples of one channel, through the window.
        FMOD_RESULT getSpectrum(float* spectrumarray, int numvalues, int channeloffset, FMOD_DSP_FFT_WINDOW windowtype);
        FMOD_RESULT getName(char* name, int namelen);
        FMOD_RESULT setUserData(void* userdata);
        FMOD_RESULT getUserData(void** userdata);

    protected:
        ChannelGroup() = default;
        ~ChannelGroup() = default;
    };

    class DSP
    {
    public:
        FMOD_RESULT release();
        FMOD_RESULT getInput(int index, DSP** input, DSPConnection** inputconnection);
        FMOD_RESULT getOutput(int index, DSP** output, DSPConnection** outputconnection);
        FMOD_RESULT getNumInputs(int* numinputs);
        FMOD_RESULT addInput(DSP* target, DSPConnection** connection);
        FMOD_RESULT disconnectAll(bool inputs, bool outputs);
        FMOD_RESULT remove();
        FMOD_RESULT getInfo(char* name, unsigned int* version, int* channels, int* configwidth, int* configheight);
        FMOD_RESULT setParameter(int index, float value);
        FMOD_RESULT getParameter(int index, float* value, char* valuestr, int valuestrlen);
        FMOD_RESULT setBypass(bool bypass);
        FMOD_RESULT getBypass(bool* bypass);
        // A group's head unit made inactive silences the group and everything under it.
        FMOD_RESULT setActive(bool active);
        FMOD_RESULT getActive(bool* active);
        // The unit's share of the time the last block took to mix, in 1/65535.
        FMOD_RESULT getMixShare(unsigned short* share);
        FMOD_RESULT getUserData(void** userdata);
        FMOD_RESULT setUserData(void* userdata);
        FMOD_RESULT getSystemObject(System** system);

    protected:
        DSP() = default;
        ~DSP() = default;
    };

    class Reverb
    {
    public:
        FMOD_RESULT release();
        FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, float mindistance, float maxdistance);
        FMOD_RESULT get3DAttributes(FMOD_VECTOR* position, float* mindistance, float* maxdistance);
        FMOD_RESULT setProperties(const FMOD_REVERB_PROPERTIES* properties);
        FMOD_RESULT getProperties(FMOD_REVERB_PROPERTIES* properties);
        FMOD_RESULT setActive(bool active);
        FMOD_RESULT getActive(bool* active);

    protected:
        Reverb() = default;
        ~Reverb() = default;
    };

    class DSPConnection
    {
    public:
        FMOD_RESULT setMix(float volume);

    protected:
        DSPConnection() = default;
        ~DSPConnection() = default;
    };
}
