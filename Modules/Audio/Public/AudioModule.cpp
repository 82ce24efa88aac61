// The audio module: its classes, its three player-loop stages and the interface
// through which the rest of the engine reaches audio.

#include "Modules/Audio/Public/AudioModule.h"

#include "Modules/Audio/Public/AudioBehaviour.h"
#include "Modules/Audio/Public/AudioClassRecords.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioReverbZone.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/video-textures/MovieTexture.h"
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <new>

namespace
{
    // The engine's way into audio. Methods that need the manager look it up on each call and keep
    // no pointer, so they work before it exists and after it is gone: commands then do nothing,
    // numbers are 0 and SetOutputDevice answers false.
    class AudioModuleServices final : public AudioModuleInterface
    {
    public:
        void SetListenerPause(bool paused) override
        {
            if (AudioManager* manager = GetAudioManagerIfExists())
                manager->SetListenerPause(paused);
        }
        void SetPlayerPause(bool paused) override
        {
            if (AudioManager* manager = GetAudioManagerIfExists())
                manager->SetPlayerPause(paused);
        }
        void FixedUpdate() override
        {
            if (AudioManager* manager = GetAudioManagerIfExists())
                manager->FixedUpdate();
        }
        void Update() override
        {
            AudioManager* manager = GetAudioManagerIfExists();
            if (manager == nullptr)
                return;
            // The manager is updated first, and its sound manager is fetched only afterwards, so
            // the pointer used is the one that holds after that update.
            manager->Update();
            if (SoundManager* sounds = manager->GetSoundManager())
                sounds->Update();
        }
        uint64_t GetDSPClock() override
        {
            AudioManager* manager = GetAudioManagerIfExists();
            return manager != nullptr ? manager->GetDSPClock() : 0;
        }
        int32_t GetOutputSampleRate() override
        {
            AudioManager* manager = GetAudioManagerIfExists();
            return manager != nullptr ? manager->GetOutputSampleRate() : 0;
        }
        uint32_t GetDSPBufferSize() override
        {
            AudioManager* manager = GetAudioManagerIfExists();
            return manager != nullptr ? manager->GetDSPBufferSize() : 0;
        }
        // The three video texture calls go to static functions and so work without an audio
        // manager.
        void StopVideoTextures() override { BaseVideoTexture::StopAllVideoTextures(); }
        void UpdateVideoTextures() override { BaseVideoTexture::UpdateAllVideoTextures(); }
        void PauseVideoTextures() override { BaseVideoTexture::PauseAllVideoTextures(); }
        // The leading colons matter: without them the name would find this method, which would
        // call itself without end.
        MovieTexture* CreateMovieTextureFromStream(void* downloadSource) override { return ::CreateMovieTextureFromStream(downloadSource); }
        // Builds a clip in code instead of loading it. The caller gets it only once its stream has
        // been set up; a clip whose InitStream fails is deleted here, and null is returned.
        AudioClip* CreateAudioClipFromStream(SoundDataProvider* stream, const char* url, bool realtimeStream, bool compressed, int32_t audioType) override
        {
            AudioClip* clip = new (NewWithLabel(sizeof(AudioClip), kMemBaseObject, 16, __FILE__, __LINE__)) AudioClip(kMemBaseObject, CreationMode::Default);
            // The instance ID, the legacy data and the default values must be in place before
            // InitStream works on the clip. Resetting after it would put defaults over what it had
            // set.
            Object::AssignNewInstanceID(clip);
            clip->EnsureLegacyData();
            clip->Reset();
            if (clip->InitStream(stream, url, nullptr, realtimeStream, compressed, audioType))
                return clip;
            DeleteObject(clip);
            return nullptr;
        }
        bool IsStreamingSupportedForExtension(const char* extension) override
        {
            // A null extension is turned into an empty text, so the check receives a valid string.
            const EngineString text(extension != nullptr ? extension : "");
            return ::IsStreamingSupportedForExtension(text.c_str());
        }
        // Goes through GetOrCreateDSP, whereas GetCustomFilterDSP uses GetDSP. A null filter gives
        // null in both.
        FMOD::DSP* GetFilterDSP(AudioCustomFilter* filter) override { return filter != nullptr ? filter->GetOrCreateDSP() : nullptr; }
        AudioCustomFilter* CreateCustomFilter(MonoBehaviour* behaviour) override { return new AudioCustomFilter(behaviour); }
        void DestroyCustomFilter(AudioCustomFilter* filter) override
        {
            if (filter == nullptr)
                return;
            // The filter's callback may still be running on another thread. Deleting before it has
            // finished would free the object under it.
            filter->WaitForCallbackToFinish();
            delete filter;
        }
        FMOD::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) override { return filter != nullptr ? filter->GetDSP() : nullptr; }
        void SetDSPBypass(FMOD::DSP* dsp, bool bypass) override
        {
            // A filter without a DSP is an accepted case, so the result of the two DSP getters can
            // be passed on untested.
            if (dsp != nullptr)
                dsp->setBypass(bypass);
        }
        void AwakeManager(int32_t mode) override
        {
            if (AudioManager* manager = GetAudioManagerIfExists())
                manager->Awake(mode);
        }
        // The output driver with this GUID (null or all zero: the default driver);
        // false without a sound system or when the kit refuses it.
        bool SetOutputDevice(const FMOD_GUID* device) override
        {
            AudioManager* manager = GetAudioManagerIfExists();
            return manager != nullptr && manager->SetOutputDevice(device);
        }
        // The recording device an empty microphone name selects; null clears it.
        void SetPreferredRecordDevice(const FMOD_GUID* device) override
        {
            if (AudioManager* manager = GetAudioManagerIfExists())
                manager->SetPreferredRecordDevice(device);
        }
        int32_t GetNumOutputDrivers() override
        {
            AudioManager* manager = GetAudioManagerIfExists();
            return manager != nullptr ? manager->GetNumOutputDrivers() : 0;
        }
        bool IsAudioDisabled() override
        {
            AudioManager* manager = GetAudioManagerIfExists();
            // Without a manager the answer is true, so callers can treat a missing manager and
            // disabled audio alike.
            return manager == nullptr || manager->IsAudioDisabled();
        }
    };


    // Publishes the interface first and fills the player-loop table after it, so a stage in the
    // table finds a module to call.
    void InitializeAudioModule()
    {
        if (GetAudioModule() != nullptr)
            return; // already set up (the module list ran before)
        // The memory comes from the labelled allocator and the object is built in place, so
        // CleanupAudioModule must destroy it by hand and free it with the same label.
        void* memory = NewWithLabel(sizeof(AudioModuleServices), kMemAudio, 16, __FILE__, __LINE__);
        SetAudioModule(new (memory) AudioModuleServices());
        PlayerLoopTable[kPlayerLoopAudioFixedUpdate] = AudioFixedUpdateStage;
        PlayerLoopTable[kPlayerLoopAudioUpdate] = AudioUpdateStage;
        PlayerLoopTable[kPlayerLoopVideoTextureUpdate] = VideoTextureUpdateStage;
    }

    // Takes things down from the outside in: the stages leave the loop table, the interface is
    // withdrawn, and only then is the object destroyed. In another order a stage or a caller of
    // GetAudioModule could reach freed memory. A second call finds no module and does nothing
    // more.
    void CleanupAudioModule()
    {
        PlayerLoopTable[kPlayerLoopAudioFixedUpdate] = nullptr;
        PlayerLoopTable[kPlayerLoopAudioUpdate] = nullptr;
        PlayerLoopTable[kPlayerLoopVideoTextureUpdate] = nullptr;
        AudioModuleInterface* module = GetAudioModule();
        SetAudioModule(nullptr);
        if (module != nullptr)
        {
            // Destructor and free are separate steps because of the placement new in
            // InitializeAudioModule; a plain delete would bypass the labelled allocator.
            module->~AudioModuleInterface();
            FreeWithLabel(module, kMemAudio);
        }
    }
}

void AudioFixedUpdateStage()
{
    // Fixed-step audio stands still while the world is not playing. AudioUpdateStage has no such
    // test, so the per-frame update goes on during that time.
    if (!IsWorldPlayingThisFrame())
        return;
    if (AudioModuleInterface* module = GetAudioModule())
        module->FixedUpdate();
}

void AudioUpdateStage()
{
    if (AudioModuleInterface* module = GetAudioModule())
        module->Update();
}

void VideoTextureUpdateStage()
{
    if (!IsGraphicsEnabled())
        return;
    GfxDevice* device = GetGfxDevice();
    // A missing or invalid device skips this frame only; the next call tests again, so the
    // textures resume by themselves.
    if (device == nullptr || !device->IsValidState())
        return;
    if (AudioModuleInterface* module = GetAudioModule())
        module->UpdateVideoTextures();
}

// Only registers: the services object and the loop stages come into being when the initialise
// callback runs. Each group of types needs a type registry and a free class id, and without a
// registry the class records and callbacks are still registered.
void RegisterAudioModule()
{
    // A process that registered a class of the same id first (a stand-in) keeps it.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(AudioManager::kClassID) == nullptr)
        RegisterAudioManagerType();
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(AudioBehaviour::kClassID) == nullptr)
        RegisterAudioBehaviourType();
    // One call registers both clip types, so both ids must be free; if either is taken, neither
    // type is registered here.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(SampleClip::kClassID) == nullptr && FindTypeByClassID(AudioClip::kClassID) == nullptr)
        RegisterAudioClipTypes();
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(AudioSource::kClassID) == nullptr)
        RegisterAudioSourceType();
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(AudioListener::kClassID) == nullptr)
        RegisterAudioListenerType();
    // The id of AudioFilter stands for the whole group: if it is taken, the low-pass filter and
    // the other filter components are left out too.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(AudioFilter::kClassID) == nullptr)
    {
        RegisterAudioFilterType();
        RegisterAudioLowPassFilterType();
        RegisterAudioFilterComponentTypes();
    }
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(AudioReverbZone::kClassID) == nullptr)
        RegisterAudioReverbZoneType();
    RegisterAudioClassRecords();
    // The three callbacks are added whether or not the types above were registered here.
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterAudioModuleInternalCalls);
    callbacks.initialize.Register(InitializeAudioModule);
    callbacks.cleanup.Register(CleanupAudioModule);
}
