// The native side of QuarnEngine.Microphone: the recording devices by name (an
// unknown name answers null, false or 0 without a message), the recording clip, and a
// device's frequency range.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/utilities/EngineString.h"

#include <vector>

using namespace audio_binding;

namespace
{
namespace MicrophoneCalls
{
// The device index of a managed name, -1 when unknown or without an audio manager.
int32_t MicrophoneDevice(ManagedStringPtr name)
{
    // The manager is tested before the name is converted, so without one no string is made. The
    // index is looked up anew for each call and not kept.
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr)
        return -1;
    EngineString text;
    scripting::MarshalStringArgument(text, &name);
    return manager->GetRecordDeviceIndex(text.c_str());
}

ManagedArrayPtr get_devices()
{
    AudioManager* manager = GetAudioManagerIfExists();
    // Stays empty when there is no audio manager, so the script then gets an array of length 0 and
    // not null.
    std::vector<EngineString> names;
    if (manager != nullptr)
        names = manager->GetRecordDevices();
    ManagedArrayPtr array = scripting::CreateArray(
        GetCommonScriptingClasses().Class(CommonManagedClassTable::kString), sizeof(ManagedStringPtr), int32_t(names.size()));
    // Array order is the manager's order.
    for (size_t i = 0; i < names.size(); ++i)
        scripting::SetArrayStringElement(array, int32_t(i), scripting::CreateStringFromEngineString(names[i]));
    return array;
}

// Starts the recording and answers the clip it goes into, or null when the device is not found.
ManagedObjectPtr Start(ManagedStringPtr deviceName, ManagedBool loop, int32_t lengthSec, int32_t frequency)
{
    const int32_t device = MicrophoneDevice(deviceName);
    if (device < 0)
        return nullptr;
    // An index of 0 or more proves that the manager exists, since MicrophoneDevice answers -1
    // without one; that is why the pointer is used here untested. The manager returns an instance
    // id, and an id of 0 becomes null.
    return WrapInstanceID<AudioClip>(GetAudioManagerIfExists()->StartMicrophone(device, loop != 0, lengthSec, frequency));
}

void End(ManagedStringPtr deviceName)
{
    const int32_t device = MicrophoneDevice(deviceName);
    // An unknown device is passed over silently.
    if (device >= 0)
        GetAudioManagerIfExists()->EndMicrophone(device);
}

ManagedBool IsRecording(ManagedStringPtr deviceName)
{
    const int32_t device = MicrophoneDevice(deviceName);
    // The index test must come first, as it also guards the manager pointer.
    return device >= 0 && GetAudioManagerIfExists()->IsMicrophoneRecording(device);
}

int32_t GetPosition(ManagedStringPtr deviceName)
{
    const int32_t device = MicrophoneDevice(deviceName);
    // The 0 for an unknown device looks the same as a recording at its first sample; IsRecording
    // tells them apart.
    return device >= 0 ? GetAudioManagerIfExists()->GetMicrophonePosition(device) : 0;
}

void GetDeviceCaps(ManagedStringPtr deviceName, int32_t* minFreq, int32_t* maxFreq)
{
    const int32_t device = MicrophoneDevice(deviceName);
    // With an unknown device neither output is written, so the caller's variables keep the values
    // they had.
    if (device >= 0)
        GetAudioManagerIfExists()->GetRecordDeviceCaps(device, minFreq, maxFreq);
}

// Start and the other device calls are static on the script side, so these functions take no
// receiver.
const CallEntry kMicrophoneCalls[] = {
    {"QuarnEngine.Microphone::get_devices", Fn(get_devices)},
    {"QuarnEngine.Microphone::Start", Fn(Start)},
    {"QuarnEngine.Microphone::End", Fn(End)},
    {"QuarnEngine.Microphone::IsRecording", Fn(IsRecording)},
    {"QuarnEngine.Microphone::GetPosition", Fn(GetPosition)},
    {"QuarnEngine.Microphone::GetDeviceCaps", Fn(GetDeviceCaps)},
};
} // namespace MicrophoneCalls
} // namespace

void RegisterBindings_Microphone()
{
    RegisterTable(MicrophoneCalls::kMicrophoneCalls);
}
