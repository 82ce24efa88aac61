/*
 * Gives the audio tests their surroundings: an engine environment started for the whole run, a
 * fake output device, log capture, an audio manager in its slot, generated tone clips, and helpers
 * that measure output or run a test body in a child process. A typical test installs the device,
 * makes the manager, builds a clip on disk, pulls mixed blocks and measures them. The device and
 * the saved folders live in file-level variables, so one device and one manager can be in use at a
 * time. Several helpers change process-wide state such as the current directory, SDL's audio
 * subsystem and environment variables.
 */
#include "Modules/Audio/tests/AudioTestSupport.h"

#include "Modules/Audio/Public/AudioBehaviour.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <cstring>
#include <cstdlib>

// The physics module's rigid body (class 54), registered with the engine modules: only
// its presence on a GameObject matters to the audio tests (the velocity update mode).
const TypeRecord* GetTestRigidbodyType()
{
    // The lookup runs at each call rather than in a static initializer, because the class is
    // registered only when the environment below is set up.
    return FindTypeByClassID(54);
}

namespace
{
    // googletest calls SetUp before the first test and TearDown after the last. The static
    // initializer below registers the object before main runs the tests, and googletest then owns
    // and deletes it.
    class AudioTestEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            GetMemoryManager().InitializeMainThread();
            if (!VirtualFileSystemExists())
                CreateVirtualFileSystem();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            CreateJobSystem();
            // The engine modules' registration, which this ends with, registers the
            // audio module's classes.
            RegisterCoreModuleTypes();
            // Type setup works on registered classes, so it follows the registration. The support
            // table is built last, after both passes of class initializers have run.
            GetTypeRegistry()->InitializeAllTypes();
            InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
            GetManagerContext().InitializeTypes();
            GetTypeRegistry()->CallClassInitializers();
            GetTypeRegistry()->CallClassPostInitializers();
            GetMessageHandler().BuildSupportTable();
        }
        void TearDown() override
        {
            DestroyJobSystem();
            DestroyVirtualFileSystem();
        }
    };

    ::testing::Environment* const s_AudioEnvironment = ::testing::AddGlobalTestEnvironment(new AudioTestEnvironment);

    // The driver callbacks are lambdas without captures, as plain function pointers require, so
    // they reach the test's settings through this pointer.
    TestAudioDevice* s_Device = nullptr;
}

AudioLogCapture::AudioLogCapture()
{
    GetGlobalCallbacks().logMessage.Register(&AudioLogCapture::Receive, this);
}

AudioLogCapture::~AudioLogCapture()
{
    // Unregistering names the same function and object pair as the constructor; a leftover entry
    // would call into a destroyed capture.
    GetGlobalCallbacks().logMessage.Unregister(&AudioLogCapture::Receive, this);
}

int AudioLogCapture::Count(const std::string& text)
{
    // Receive takes the same lock, so messages logged by other threads can arrive during a count.
    // The result is the number of messages containing the text, not of occurrences: "a a" counts
    // once for "a". An empty text matches every message.
    std::lock_guard<std::mutex> lock(m_Mutex);
    int n = 0;
    for (const std::string& m : m_Messages)
        n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
}

std::vector<std::string> AudioLogCapture::Messages()
{
    // The returned copy is made before the lock is released.
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Messages;
}

void AudioLogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    AudioLogCapture* capture = static_cast<AudioLogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_Mutex);
    // A null message is kept as an empty string, since a std::string cannot be built from null.
    capture->m_Messages.push_back(record.m_Message != nullptr ? record.m_Message : "");
}

TestAudioDevice::TestAudioDevice()
{
    // Set before the description is handed over at the end, because the callbacks dereference it.
    s_Device = this;
    m_Description.name = "TestAudioDevice";
    m_Description.version = 0x10000;
    m_Description.getnumdrivers = [](void*, int* count) {
        *count = s_Device->drivers;
        return FMOD_OK;
    };
    m_Description.getdrivername = [](void*, int id, char* name, int length) {
        std::snprintf(name, size_t(length), "Test device %d", id);
        return FMOD_OK;
    };
    m_Description.getdrivercaps = [](void*, int id, FMOD_CAPS* caps, FMOD_SPEAKERMODE* mode) {
        // A driver that went away has no capabilities.
        if (id >= s_Device->drivers)
            return FMOD_ERR_INVALID_PARAM;
        // caps may be null, but mode is written without a check, so a caller must supply it. Both
        // are filled even when capsResult is an error.
        if (caps != nullptr)
            *caps = 0;
        *mode = s_Device->speakerMode;
        return s_Device->capsResult;
    };
    m_Description.init = [](void*, void* outputState, int, int rate, FMOD_SOUND_FORMAT*) {
        // Failed starts are counted too, and the requested rate is recorded before the outcome is
        // chosen. With failingDriver 1, selecting driver 0 gives initResult and selecting driver 1
        // gives FMOD_ERR_OUTPUT_INIT. The default of -1 matches no driver index.
        ++s_Device->initCalls;
        s_Device->initRate = rate;
        int driver = 0;
        static_cast<FMOD::System*>(outputState)->getDriver(&driver);
        return driver == s_Device->failingDriver ? FMOD_ERR_OUTPUT_INIT : s_Device->initResult;
    };
    m_Description.getdriverguid = [](void*, int id, FMOD_GUID* guid) {
        *guid = FMOD_GUID{0x1000u + uint32_t(id), 0, 0, {}};
        return FMOD_OK;
    };
    m_Description.checkspeakermode = [](void*, FMOD_SPEAKERMODE mode) {
        return mode == s_Device->refusedSpeakerMode ? FMOD_ERR_INVALID_SPEAKER : FMOD_OK;
    };
    FMOD::SetDetectedOutput(&m_Description);
}

TestAudioDevice::~TestAudioDevice()
{
    // The description is a member of this object, so it is withdrawn before that memory goes away,
    // and before the pointer its callbacks use is cleared.
    FMOD::SetDetectedOutput(nullptr);
    s_Device = nullptr;
}

namespace
{
    // There is one saved pair, so a second manager made before the first is destroyed would
    // overwrite the values to restore.
    EngineString s_FolderBeforeManager;
    std::string s_ApplicationBeforeManager;
}

AudioManager* MakeAudioManagerInSlot()
{
    // The tests write their clips' resource files to the temporary folder, which stands
    // for the game's folder while the manager lives: without a data folder, streamed
    // resources are read only inside the current directory. The scripting tests'
    // runtime points the application at the fixture game, whose data folder would
    // confine them to it once found (it is kept), so whether they loaded would hang on
    // which test asked first: the manager's life has no application and no data folder.
    s_ApplicationBeforeManager = VirtualFileSystem::GetApplicationPathBuffer();
    VirtualFileSystem::SetApplicationPath("");
    ReleaseDataFolderCache();
    s_FolderBeforeManager = VirtualFileSystem::SetCurrentDirectory(::testing::TempDir().c_str()).c_str();
    AudioManager* manager = static_cast<AudioManager*>(
        Object::Produce(&AudioManager::s_TypeRecord, &AudioManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The manager is reset before it enters the slot, so code that finds it there sees its default
    // state.
    manager->Reset();
    GetManagerContext().SetManager(kManagerAudioManager, manager);
    return manager;
}

void DestroyAudioManagerInSlot(AudioManager* manager)
{
    // Cleanup runs while the manager is still in its slot. The slot is then emptied before the
    // deletion, so it never holds a dangling pointer.
    manager->CleanupOnMainThread();
    GetManagerContext().SetManager(kManagerAudioManager, nullptr);
    DeleteObject(manager);
    VirtualFileSystem::SetCurrentDirectory(s_FolderBeforeManager.c_str());
    VirtualFileSystem::SetApplicationPath(s_ApplicationBeforeManager.c_str());
    // Dropping the cache again makes the next data folder lookup start from the restored
    // application path.
    ReleaseDataFolderCache();
}

AudioClip* MakeToneClip(const char* name, float hz, float seconds, float amplitude, int rate, float tail)
{
    // All samples start at zero, so the tail is silent without further work. At rate 48000 with
    // seconds 0.5 and tail 0.25 there are 36000 samples, and the tone fills the first 24000.
    std::vector<int16_t> samples(size_t(float(rate) * (seconds + tail)), 0);
    const size_t toneFrames = size_t(float(rate) * seconds);
    // Amplitude is a fraction of full scale: 0.5 peaks near 16383. It must not exceed 1, or the
    // product could leave the int16_t range, where the conversion is undefined.
    for (size_t i = 0; i < toneFrames; ++i)
        samples[i] = int16_t(32767.0 * amplitude * std::sin(6.283185307179586 * hz * double(i) / rate));
    SoundBankSubSound sub{2, 1, rate, samples.data(), uint32_t(samples.size()), 0, 0};
    dynamic_array<uint8_t> bank;
    if (!WriteSoundBank(&sub, 1, bank))
        return nullptr;
    // The name decides the file, so a second clip with the same name overwrites the first one's
    // bank.
    const std::string path = ::testing::TempDir() + name + ".resource";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return nullptr;
    std::fwrite(bank.data(), 1, bank.size(), file);
    std::fclose(file);
    AudioClip* clip = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The clip refers to its samples by path and size only, so the file must stay in place while
    // the clip may read it.
    clip->m_Resource.m_Source = EngineString(path.c_str());
    clip->m_Resource.m_Size = bank.size();
    clip->m_Frequency = rate;
    clip->m_Channels = 1;
    // The length includes the silent tail: 36000 samples at 48000 give 0.75 seconds.
    clip->m_Length = float(samples.size()) / float(rate);
    return clip;
}

void DestroyTestClip(AudioClip* clip)
{
    clip->CleanupOnMainThread();
    DeleteObject(clip);
}

std::vector<float> PullOutput(AudioManager* manager, int blocks)
{
    // A block is 256 frames of two floats, so block b starts at float b * 512. Three blocks need
    // 1536 floats, the last starting at 1024.
    std::vector<float> out(size_t(blocks) * 256 * 2);
    for (int b = 0; b < blocks; ++b)
        manager->GetFMODSystem()->mixPulledBlock(out.data() + size_t(b) * 512);
    return out;
}

double ChannelRms(const std::vector<float>& stereo, int channel, size_t first, size_t last)
{
    // first and last count frames: frame i has its left sample at 2i and its right at 2i + 1. last
    // may be at most half the vector's size. An empty range answers 0 instead of dividing by zero.
    double sum = 0.0;
    for (size_t i = first; i < last; ++i)
        sum += double(stereo[i * 2 + size_t(channel)]) * stereo[i * 2 + size_t(channel)];
    return last > first ? std::sqrt(sum / double(last - first)) : 0.0;
}

// The child is a fresh copy of the test binary running only the calling test, which
// reaches this call again and runs the body there: a forked copy of this process would
// inherit locks that its other threads (job workers, the kit's threads) held at the
// fork, and hang on the first allocation that needs one.
std::string RunInChildProcess(std::string (*body)(const std::string&), const std::string& argument)
{
    constexpr const char* kResultVariable = "QUARN_CHILD_RESULT_FD";
    // The variable is what tells the two roles apart. When it is set, this is the child, and its
    // value is the number of the pipe's write end.
    if (const char* resultFD = getenv(kResultVariable))
    {
        const std::string found = body(argument);
        const ssize_t written = write(atoi(resultFD), found.data(), found.size());
        // _exit ends the child here, without the rest of the test, its report or exit handlers.
        // Status 0 means the whole text went through in one write.
        _exit(written == ssize_t(found.size()) ? 0 : 1);
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no name to filter by.
    if (test == nullptr)
        return "child failed";
    int ends[2];
    // Descriptors from pipe stay open across execve under the same numbers, which lets the write
    // end be passed as text in the environment.
    if (pipe(ends) != 0)
        return "child failed";
    // Everything the child needs is made before the fork: after it, only calls that
    // take no lock.
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string result = std::string(kResultVariable) + "=" + std::to_string(ends[1]);
    std::vector<std::string> environment{result};
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        // The copy runs its one test whatever shard the caller is.
        if (std::strncmp(*entry, "GTEST_SHARD_INDEX=", 18) != 0 && std::strncmp(*entry, "GTEST_TOTAL_SHARDS=", 19) != 0)
            environment.push_back(*entry);
    }
    // envp points into the strings of environment, so it is filled only after that vector has
    // stopped growing: a reallocation could move the characters. execve needs the closing null.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    std::string filterArgument = filter;
    char* argv[] = {self, filterArgument.data(), nullptr};
    const pid_t child = fork();
    if (child < 0)
    {
        close(ends[0]);
        close(ends[1]);
        return "child failed";
    }
    if (child == 0)
    {
        close(ends[0]);
        // The child's own test report is discarded so it does not mix with the caller's. If the
        // open fails, the output merely stays visible.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
        {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        execve(self, argv, envp.data());
        // Reached only when execve fails; the nonzero status makes the parent answer "child
        // failed".
        _exit(127);
    }
    // The parent must drop its own write end first, or the read loop would never see end of file
    // and would hang.
    close(ends[1]);
    std::string found;
    char buffer[256];
    // The pipe is drained before the wait. Waiting first could deadlock on a long text, with the
    // child blocked on a full pipe and the parent blocked on the child.
    for (ssize_t n; (n = read(ends[0], buffer, sizeof(buffer))) > 0;)
        found.append(buffer, size_t(n));
    close(ends[0]);
    int status = 0;
    // A child killed by a signal or ending with a nonzero status also loses any text already
    // received.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return found;
}

int16_t DiskCaptureSample(uint32_t i)
{
    // Sample 0 is -32768, sample 1 is -32731, and sample 1772 wraps round to -32740 (65564 % 65536
    // is 28). As 37 is odd, 65536 consecutive samples are all different, so a captured value
    // identifies its position within that span.
    return int16_t(int32_t(i * 37u % 65536u) - 32768);
}

bool WriteDiskCaptureInput(const std::string& path, uint32_t samples)
{
    std::vector<int16_t> data(samples);
    for (uint32_t i = 0; i < samples; ++i)
        data[i] = DiskCaptureSample(i);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(data.data(), sizeof(int16_t), data.size(), file) == data.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // result also reveals data that failed to flush.
    return std::fclose(file) == 0 && written;
}

void UseDiskAudioDriver(const std::string& inputPath, const std::string& outputPath)
{
    // SDL's audio starts again on the next kit call, with the disk driver.
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // SDL picks its driver when audio starts, hence the shutdown above. These settings affect the
    // whole process and are not undone here, which suits a child process.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", inputPath.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", outputPath.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
}

NoRecordingDevices::NoRecordingDevices()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // Whether the variable was set is kept apart from its value, so that unset and empty can be
    // restored differently. The value is copied because the setenv below may invalidate the
    // pointer.
    m_HadDriver = driver != nullptr;
    if (m_HadDriver)
        m_Driver = driver;
    // A subsystem already running would keep its working driver despite the new name.
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "quarn-no-such-driver", 1);
}

NoRecordingDevices::~NoRecordingDevices()
{
    // Only the variable is restored; SDL's audio is not started here, and its next start reads the
    // restored value.
    if (m_HadDriver)
        setenv("SDL_AUDIODRIVER", m_Driver.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}
