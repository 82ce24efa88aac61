#include "Modules/Audio/tests/AudioTestSupport.h"

#include "Modules/Audio/Public/AudioBehaviour.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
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
            RegisterCoreModuleTypes();
            RegisterAudioManagerType();
            RegisterAudioBehaviourType();
            RegisterAudioClipTypes();
            RegisterAudioSourceType();
            RegisterAudioListenerType();
            RegisterAudioFilterType();
            RegisterAudioLowPassFilterType();
            RegisterAudioFilterComponentTypes();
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

    TestAudioDevice* s_Device = nullptr;
}

AudioLogCapture::AudioLogCapture()
{
    GetGlobalCallbacks().logMessage.Register(&AudioLogCapture::Receive, this);
}

AudioLogCapture::~AudioLogCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&AudioLogCapture::Receive, this);
}

int AudioLogCapture::Count(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int n = 0;
    for (const std::string& m : m_Messages)
        n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
}

std::vector<std::string> AudioLogCapture::Messages()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Messages;
}

void AudioLogCapture::Receive(void* self, const LogMessageData& record, LogType, bool)
{
    AudioLogCapture* capture = static_cast<AudioLogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_Mutex);
    capture->m_Messages.push_back(record.m_Message != nullptr ? record.m_Message : "");
}

TestAudioDevice::TestAudioDevice()
{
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
    m_Description.getdrivercaps = [](void*, int, FMOD_CAPS* caps, FMOD_SPEAKERMODE* mode) {
        if (caps != nullptr)
            *caps = 0;
        *mode = s_Device->speakerMode;
        return s_Device->capsResult;
    };
    m_Description.init = [](void*, void*, int, int rate, FMOD_SOUND_FORMAT*) {
        ++s_Device->initCalls;
        s_Device->initRate = rate;
        return s_Device->initResult;
    };
    m_Description.checkspeakermode = [](void*, FMOD_SPEAKERMODE mode) {
        return mode == s_Device->refusedSpeakerMode ? FMOD_ERR_INVALID_SPEAKER : FMOD_OK;
    };
    FMOD::SetDetectedOutput(&m_Description);
}

TestAudioDevice::~TestAudioDevice()
{
    FMOD::SetDetectedOutput(nullptr);
    s_Device = nullptr;
}

AudioManager* MakeAudioManagerInSlot()
{
    AudioManager* manager = static_cast<AudioManager*>(
        Object::Produce(&AudioManager::s_TypeRecord, &AudioManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    manager->Reset();
    GetManagerContext().SetManager(kManagerAudioManager, manager);
    return manager;
}

void DestroyAudioManagerInSlot(AudioManager* manager)
{
    manager->CleanupOnMainThread();
    GetManagerContext().SetManager(kManagerAudioManager, nullptr);
    DeleteObject(manager);
}
