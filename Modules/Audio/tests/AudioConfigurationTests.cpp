#include "Modules/Audio/Public/AudioManager.h"

#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

namespace
{
    class AudioConfigurationChanges : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Device.drivers = 3;
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
        }
        void TearDown() override { DestroyAudioManagerInSlot(m_Manager); }

        int Driver() const
        {
            int driver = -1;
            m_Manager->GetFMODSystem()->getDriver(&driver);
            return driver;
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
    };

    int s_HandlerCalls = 0;
    void AlwaysSetsTheConfiguration()
    {
        ++s_HandlerCalls;
        AudioManager& manager = GetAudioManager();
        manager.SetConfiguration(manager.GetConfiguration());
    }

    void CountsTheChanges()
    {
        ++s_HandlerCalls;
    }

    FMOD_GUID DriverGUID(int driver)
    {
        return FMOD_GUID{0x1000u + uint32_t(driver), 0, 0, {}};
    }
}

TEST_F(AudioConfigurationChanges, AHandlerThatAlwaysRestartsRunsTwiceThenTheRecursionIsCut)
{
    AudioLogCapture log;
    s_HandlerCalls = 0;
    GetGlobalCallbacks().audioConfigurationChanged.Register(AlwaysSetsTheConfiguration);
    EXPECT_TRUE(m_Manager->SetConfiguration(m_Manager->GetConfiguration()));
    GetGlobalCallbacks().audioConfigurationChanged.Unregister(AlwaysSetsTheConfiguration);
    EXPECT_EQ(2, s_HandlerCalls);
    EXPECT_EQ(1, log.Count("It appears that OnAudioConfigurationChanged is being called recursively and therefore the calls have been aborted "
                           "after two recursions. Use the deviceWasChanged argument to only call AudioSettings.SetConfiguration in response to "
                           "device changes."));
    EXPECT_NE(nullptr, m_Manager->GetFMODSystem());
}

TEST_F(AudioConfigurationChanges, SetConfigurationKeepsTheClampsAndRestarts)
{
    AudioConfiguration wanted = m_Manager->GetConfiguration();
    EXPECT_EQ(256, wanted.dspBufferSize);
    wanted.numRealVoices = 300;
    const int initsBefore = m_Device.initCalls;
    EXPECT_TRUE(m_Manager->SetConfiguration(wanted));
    EXPECT_GT(m_Device.initCalls, initsBefore);
    EXPECT_EQ(255, m_Manager->GetConfiguration().numRealVoices);
    int software = 0;
    m_Manager->GetFMODSystem()->getSoftwareChannels(&software);
    EXPECT_EQ(255, software);
}

TEST_F(AudioConfigurationChanges, OutputDevicesByGUID)
{
    // The current driver's GUID changes nothing.
    const FMOD_GUID first = DriverGUID(0);
    EXPECT_TRUE(m_Manager->SetOutputDevice(&first));
    EXPECT_FALSE(m_Manager->IsConfigurationChangePending());
    // Another driver: selected, and the change is told at the next update.
    const FMOD_GUID second = DriverGUID(2);
    EXPECT_TRUE(m_Manager->SetOutputDevice(&second));
    EXPECT_EQ(2, Driver());
    EXPECT_TRUE(m_Manager->IsConfigurationChangePending());
    EXPECT_TRUE(m_Manager->DeviceWasChanged());
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->IsConfigurationChangePending());
    // A driver that fails to open leaves the output where it was.
    m_Device.failingDriver = 1;
    const FMOD_GUID failing = DriverGUID(1);
    EXPECT_FALSE(m_Manager->SetOutputDevice(&failing));
    EXPECT_EQ(2, Driver());
    // An unknown GUID selects nothing; the all-zero one is driver 0.
    const FMOD_GUID unknown = DriverGUID(9);
    EXPECT_FALSE(m_Manager->SetOutputDevice(&unknown));
    const FMOD_GUID zero{};
    EXPECT_TRUE(m_Manager->SetOutputDevice(&zero));
    EXPECT_EQ(0, Driver());
    EXPECT_TRUE(m_Manager->SetOutputDevice(nullptr));
}

TEST_F(AudioConfigurationChanges, ADeviceListChangeThatCannotBeFollowedAsksForARestart)
{
    const FMOD_GUID second = DriverGUID(2);
    ASSERT_TRUE(m_Manager->SetOutputDevice(&second));
    m_Manager->Update();
    m_Device.failingDriver = 2;
    // The current device is selected again (nothing to do: it is current) ...
    EXPECT_EQ(FMOD_OK, AudioSystemCallback(reinterpret_cast<FMOD_SYSTEM*>(m_Manager->GetFMODSystem()), FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED,
                           nullptr, nullptr));
    EXPECT_TRUE(m_Manager->DeviceWasChanged());
    // ... a device that went away cannot be: warning, then a restart at the next update.
    m_Device.drivers = 2;
    AudioLogCapture log;
    EXPECT_EQ(FMOD_OK, AudioSystemCallback(reinterpret_cast<FMOD_SYSTEM*>(m_Manager->GetFMODSystem()), FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED,
                           nullptr, nullptr));
    EXPECT_TRUE(log.Has("Default audio device was changed, but the audio system failed to initialize it. Attempting to reset sound system."));
    const int initsBefore = m_Device.initCalls;
    m_Manager->Update();
    EXPECT_GT(m_Device.initCalls, initsBefore);
    EXPECT_NE(nullptr, m_Manager->GetFMODSystem());
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, AudioSystemCallback(nullptr, FMOD_SYSTEM_CALLBACKTYPE(7), nullptr, &m_Device));
}

// A change of the output device list is followed by the kit's own update: the current
// device is selected again and scripts are told the device changed; a device that went
// away cannot be, so the warning is logged and the sound system restarts. An update
// without a change does neither.
TEST_F(AudioConfigurationChanges, TheKitsUpdateFollowsAChangeOfTheDeviceList)
{
    const FMOD_GUID second = DriverGUID(2);
    ASSERT_TRUE(m_Manager->SetOutputDevice(&second));
    m_Manager->Update();
    s_HandlerCalls = 0;
    GetGlobalCallbacks().audioConfigurationChanged.Register(CountsTheChanges);
    struct Case
    {
        const char* name;
        int drivers;
        bool restarts;
    };
    const Case cases[] = {
        {"no change", 3, false},
        {"a device added", 4, false},
        {"nothing more", 4, false},
        {"the current device gone", 2, true},
        {"nothing after the restart", 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool changed = c.drivers != m_Device.drivers;
        m_Device.drivers = c.drivers;
        const int initsBefore = m_Device.initCalls;
        const int handlerCallsBefore = s_HandlerCalls;
        AudioLogCapture log;
        m_Manager->Update();
        EXPECT_EQ(changed ? 1 : 0, s_HandlerCalls - handlerCallsBefore);
        EXPECT_EQ(c.restarts, m_Device.initCalls > initsBefore);
        EXPECT_EQ(c.restarts ? 1 : 0,
            log.Count("Default audio device was changed, but the audio system failed to initialize it. Attempting to reset sound system."));
        EXPECT_FALSE(m_Manager->IsConfigurationChangePending());
        EXPECT_NE(nullptr, m_Manager->GetFMODSystem());
    }
    GetGlobalCallbacks().audioConfigurationChanged.Unregister(CountsTheChanges);
}

// A restart keeps the sound system, and with it the output device chosen on it while
// that device is there; one that went away gives way to the default device.
TEST_F(AudioConfigurationChanges, ARestartKeepsTheChosenDeviceWhileItIsThere)
{
    const FMOD_GUID second = DriverGUID(2);
    ASSERT_TRUE(m_Manager->SetOutputDevice(&second));
    m_Manager->Update();
    struct Case
    {
        const char* name;
        int drivers;
        int driver;
    } cases[] = {
        {"the chosen device is there", 3, 2},
        {"the chosen device went away", 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Device.drivers = c.drivers;
        const int initsBefore = m_Device.initCalls;
        EXPECT_TRUE(m_Manager->SetConfiguration(m_Manager->GetConfiguration()));
        EXPECT_GT(m_Device.initCalls, initsBefore);
        EXPECT_EQ(c.driver, Driver());
        EXPECT_FALSE(m_Manager->IsAudioDisabled());
    }
}

// With no output device left the current one cannot be selected again either: the
// warning, and the restart starts on the no-sound output and is told to scripts. Once
// devices are back, the next restart plays on them again.
TEST_F(AudioConfigurationChanges, WhenEveryDeviceGoesTheSystemRestartsOnTheNoSoundOutput)
{
    s_HandlerCalls = 0;
    GetGlobalCallbacks().audioConfigurationChanged.Register(CountsTheChanges);
    m_Device.drivers = 0;
    AudioLogCapture log;
    m_Manager->Update();
    GetGlobalCallbacks().audioConfigurationChanged.Unregister(CountsTheChanges);
    EXPECT_EQ(1, log.Count("Default audio device was changed, but the audio system failed to initialize it. Attempting to reset sound system."));
    EXPECT_EQ(1, s_HandlerCalls);
    ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
    FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_AUTODETECT;
    m_Manager->GetFMODSystem()->getOutput(&output);
    EXPECT_EQ(FMOD_OUTPUTTYPE_NOSOUND, output);

    m_Device.drivers = 3;
    const int initsBefore = m_Device.initCalls;
    EXPECT_TRUE(m_Manager->SetConfiguration(m_Manager->GetConfiguration()));
    EXPECT_GT(m_Device.initCalls, initsBefore);
    m_Manager->GetFMODSystem()->getOutput(&output);
    EXPECT_NE(FMOD_OUTPUTTYPE_NOSOUND, output);
}

TEST_F(AudioConfigurationChanges, ResetForgetsTheChosenOutputAndRecordingDevices)
{
    const FMOD_GUID output = DriverGUID(2);
    ASSERT_TRUE(m_Manager->SetOutputDevice(&output));
    const FMOD_GUID microphone = DriverGUID(7);
    m_Manager->SetPreferredRecordDevice(&microphone);
    ASSERT_FALSE(AudioManager::IsNullGUID(m_Manager->GetCurrentOutputDevice()));
    ASSERT_FALSE(AudioManager::IsNullGUID(m_Manager->GetPreferredRecordDevice()));
    m_Manager->Reset();
    EXPECT_TRUE(AudioManager::IsNullGUID(m_Manager->GetCurrentOutputDevice()));
    EXPECT_TRUE(AudioManager::IsNullGUID(m_Manager->GetPreferredRecordDevice()));
}
