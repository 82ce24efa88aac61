// The audio manager's recording devices and the microphones recording into clips.

#include "Modules/Audio/Public/AudioManager.h"

#include "Modules/Audio/Public/AudioCustomFilter.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Lists the kit's recording drivers under unique names, turns a name or the preferred GUID into a
// driver index, and records a driver into a new audio clip. The index ties the methods together:
// GetRecordDevices stores name and index pairs in m_RecordDeviceNames, GetRecordDeviceIndex looks
// them up, and the caps, start, stop, state and position calls hand the index straight to the kit.
// A kit failure while reading caps, making the sound or starting is logged; the other queries just
// return an empty or default answer.
static void ReportMicrophoneError(const char* message, FMOD_RESULT result)
{
    LogMessage(FormatString("%s. result=%d (%s)", message, int(result), FMOD_ErrorString(result)).c_str(), 0, "", 0, 1, 0);
}

EngineString UniqueRecordDeviceName(const char* name, const std::vector<std::pair<EngineString, int32_t>>& taken)
{
    EngineString candidate(name);
    // The number is always appended to the original name, not to the last candidate: with "Mic"
    // and "Mic 1" taken, the first try gives "Mic 1" and the second "Mic 2", never "Mic 1 2".
    for (int retry = 1; std::any_of(taken.begin(), taken.end(), [&](const std::pair<EngineString, int32_t>& entry) { return entry.first == candidate; });
         ++retry)
        candidate = EngineString(FormatString("%s %i", name, retry).c_str());
    return candidate;
}

std::vector<EngineString> AudioManager::GetRecordDevices()
{
    std::vector<EngineString> names;
    // Cleared before the kit is asked, so a failed listing leaves no names from an earlier one
    // behind.
    m_RecordDeviceNames.clear();
    int count = 0;
    if (m_FMODSystem == nullptr || m_FMODSystem->getRecordNumDrivers(&count) != FMOD_OK)
        return names;
    for (int driver = 0; driver < count; ++driver)
    {
        char name[512] = {};
        FMOD_GUID guid;
        if (m_FMODSystem->getRecordDriverInfo(driver, name, int(sizeof(name)), &guid) != FMOD_OK)
            continue;
        const EngineString candidate = UniqueRecordDeviceName(name, m_RecordDeviceNames);
        // The kit's driver number is stored, not the position in the list. If driver 1 of three
        // cannot be read, the second name returned still maps to driver 2.
        m_RecordDeviceNames.emplace_back(candidate, driver);
        names.push_back(candidate);
    }
    return names;
}

int32_t AudioManager::GetRecordDeviceIndex(const char* name)
{
    // A filled list is used as it stands, so names resolve to the indices of the last listing;
    // only an empty list triggers a new one.
    if (m_RecordDeviceNames.empty())
        GetRecordDevices();
    if (name != nullptr && name[0] != 0)
    {
        for (const std::pair<EngineString, int32_t>& entry : m_RecordDeviceNames)
        {
            if (std::strcmp(entry.first.c_str(), name) == 0)
                return entry.second;
        }
        return -1;
    }
    int count = 0;
    if (m_FMODSystem == nullptr || m_FMODSystem->getRecordNumDrivers(&count) != FMOD_OK)
        return -1;
    for (int driver = 0; driver < count; ++driver)
    {
        char driverName[255] = {};
        FMOD_GUID guid;
        // Drivers are matched by GUID because the preference is kept as one, and a driver's index
        // may differ between listings.
        if (m_FMODSystem->getRecordDriverInfo(driver, driverName, int(sizeof(driverName)), &guid) == FMOD_OK &&
            std::memcmp(&guid, m_PreferredRecordDeviceGUID, 16) == 0)
            return driver;
    }
    // No driver has the preferred GUID: fall back to the first one. This differs from an unknown
    // name, which gives -1.
    return 0;
}

void AudioManager::GetRecordDeviceCaps(int32_t device, int32_t* minFrequency, int32_t* maxFrequency)
{
    // Here and on a kit error both outputs stay untouched, so the caller has to initialise them.
    if (m_FMODSystem == nullptr)
        return;
    FMOD_CAPS caps = 0;
    int low = 0;
    int high = 0;
    const FMOD_RESULT result = m_FMODSystem->getRecordDriverCaps(device, &caps, &low, &high);
    if (result != FMOD_OK)
    {
        ReportMicrophoneError("Failed to get record driver caps", result);
        return;
    }
    *minFrequency = low;
    *maxFrequency = high;
}

// The recording's kit sound: one channel of the driver's best integer or float format.
static SoundHandle MicrophoneRecordSound(FMOD::System* system, int32_t device, int32_t lengthSeconds, int32_t frequency, AudioClip* clip)
{
    FMOD_CAPS caps = 0;
    int low = 0;
    int high = 0;
    FMOD_RESULT result = system->getRecordDriverCaps(device, &caps, &low, &high);
    if (result != FMOD_OK)
    {
        ReportMicrophoneError("Failed to get record driver caps", result);
        return SoundHandle();
    }
    struct FormatChoice
    {
        FMOD_CAPS bit;
        int format;
        uint32_t bytes;
    };
    // Each row holds a caps bit, the kit's sound format and its bytes per sample. Order is
    // priority, as the first row whose bit is set wins: caps 0x60 skip 0x10 and 0x08, match 0x20
    // and give format 3 with 3 bytes.
    static const FormatChoice kChoices[] = {{0x10, 2, 2}, {0x08, 1, 1}, {0x20, 3, 3}, {0x40, 4, 4}, {0x80, 5, 4}};
    // Used when the caps match no row.
    int format = 2;
    uint32_t bytes = 2;
    for (const FormatChoice& choice : kChoices)
    {
        if ((caps & choice.bit) != 0)
        {
            format = choice.format;
            bytes = choice.bytes;
            break;
        }
    }
    FMOD_CREATESOUNDEXINFO exinfo;
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.cbsize = 216;
    exinfo.numchannels = 1;
    exinfo.defaultfrequency = frequency;
    exinfo.format = FMOD_SOUND_FORMAT(format);
    // Length in bytes for the single channel: 44100 Hz at 2 bytes for 10 seconds gives 882000. The
    // byte count must belong to the chosen format, or the recording would not last lengthSeconds.
    exinfo.length = uint32_t(frequency) * bytes * uint32_t(lengthSeconds);
    SoundHandle sound;
    SoundManager* manager = GetSoundManager();
    // The sound is created as a user sound without a name or data, since the recording fills it. A
    // missing sound manager is turned into a kit error and so takes the same failure path.
    result = manager != nullptr ? manager->CreateSoundInternal(nullptr, FMOD_OPENUSER | FMOD_SOFTWARE | FMOD_3D, &exinfo, sound, 0, clip)
                                : FMOD_ERR_UNINITIALIZED;
    if (result != FMOD_OK || sound.GetInstance() == nullptr)
    {
        ReportMicrophoneError("Failed to create sound clip for recording", result);
        return SoundHandle();
    }
    return sound;
}

int32_t AudioManager::StartMicrophone(int32_t device, bool loop, int32_t lengthSeconds, int32_t frequency)
{
    if (m_FMODSystem == nullptr)
        return 0;
    if (lengthSeconds < 1)
    {
        LogMessage("Length of the recording must be greater than zero (0)", 0, "", 0, 1, 0);
        return 0;
    }
    if (frequency < 1)
    {
        LogMessage("Frequency must be greater than zero (0)", 0, "", 0, 1, 0);
        return 0;
    }
    // The clip is made before its sound because the sound's creation takes the clip. From here on
    // every failure has to delete it again.
    AudioClip* clip = static_cast<AudioClip*>(
        Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (clip == nullptr)
        return 0;
    clip->Reset();
    SoundHandle sound = MicrophoneRecordSound(m_FMODSystem, device, lengthSeconds, frequency, clip);
    if (sound.GetInstance() == nullptr)
    {
        DeleteObject(clip);
        return 0;
    }
    SoundHandle::Instance* instance = sound.GetInstance();
    // The kit records into m_FSB where the instance has one, otherwise into m_Sound.
    const FMOD_RESULT result = m_FMODSystem->recordStart(device, instance->m_FSB != nullptr ? instance->m_FSB : instance->m_Sound, loop);
    if (result != FMOD_OK)
    {
        // The sound was created for this clip, so it is released before the clip is deleted.
        sound.Release();
        DeleteObject(clip);
        ReportMicrophoneError("Starting Microphone failed", result);
        return 0;
    }
    // The clip gets its sound only once recording has started, so the failure paths above never
    // deal with an initialised clip.
    clip->InitWithSoundInstance(sound);
    clip->SetName("Microphone");
    return clip->GetInstanceID();
}

bool AudioManager::EndMicrophone(int32_t device)
{
    if (m_FMODSystem == nullptr)
        return false;
    // The stop's result is not looked at: true means that a sound system exists, not that the
    // device was recording.
    m_FMODSystem->recordStop(device);
    return true;
}

bool AudioManager::IsMicrophoneRecording(int32_t device)
{
    bool recording = false;
    if (m_FMODSystem == nullptr || m_FMODSystem->isRecording(device, &recording) != FMOD_OK)
        return false;
    return recording;
}

int32_t AudioManager::GetMicrophonePosition(int32_t device)
{
    unsigned int position = 0;
    // A failure gives 0, which is also the position at the very start of a recording;
    // IsMicrophoneRecording helps to tell them apart.
    if (m_FMODSystem == nullptr || m_FMODSystem->getRecordPosition(device, &position) != FMOD_OK)
        return 0;
    return int32_t(position);
}

void AudioManager::SetPreferredRecordDevice(const FMOD_GUID* guid)
{
    // The 16 bytes are copied, so the caller's GUID need not outlive the call. Recordings already
    // running are not affected; the next lookup with an empty name uses the new value.
    if (guid == nullptr)
        std::memset(m_PreferredRecordDeviceGUID, 0, 16);
    else
        std::memcpy(m_PreferredRecordDeviceGUID, guid, 16);
}
