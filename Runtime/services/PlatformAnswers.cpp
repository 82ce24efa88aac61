/*
 * Answers platform and device questions from constants, so nearly every call works at any time and
 * in any order. The platform name goes through the same table as any other code, which keeps the
 * code and its name in step. Audio support depends on the module registered at the moment of the
 * call.
 */
#include "Runtime/services/PlatformAnswers.h"

#include "Runtime/services/loop/ModuleServices.h"

namespace
{
constexpr int32_t kLinuxPlayer = 13;

// Indexed by platform code, so the null gaps must stay: LinuxPlayer has to remain at index 13. The
// last index is 32.
const char* const kRuntimePlatformNames[] = {
    "OSXEditor", "OSXPlayer", "WindowsPlayer", nullptr, nullptr, nullptr, nullptr, "WindowsEditor", "iPhonePlayer", nullptr,
    nullptr, "AndroidPlayer", nullptr, "LinuxPlayer", nullptr, nullptr, "LinuxEditor", "WebGL", "MetroPlayerX86",
    "MetroPlayerX64", "MetroPlayerARM", nullptr, nullptr, "TizenPlayer", nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, "WiiUPlayer", "tvOSPlayer", "SwitchPlayer",
};

int32_t s_OperatingSystemFamily = -1;
} // namespace

int32_t GetRuntimePlatform()
{
    return kLinuxPlayer;
}

EngineString GetCurrentPlatformName()
{
    return GetRuntimePlatformName(kLinuxPlayer);
}

EngineString GetRuntimePlatformName(int32_t code)
{
    const int32_t count = int32_t(sizeof(kRuntimePlatformNames) / sizeof(kRuntimePlatformNames[0]));
    // The range is tested before the table is read; -1 and 33 end up as "Unknown", just like the
    // gap at 3.
    const char* name = code >= 0 && code < count ? kRuntimePlatformNames[code] : nullptr;
    return EngineString(name != nullptr ? name : "Unknown");
}

int32_t GetOperatingSystemFamily()
{
    if (s_OperatingSystemFamily == -1)
        s_OperatingSystemFamily = 3;
    return s_OperatingSystemFamily;
}

float GetBatteryLevel()
{
    return -1.0f;
}

int32_t GetBatteryStatus()
{
    return 0;
}

bool SupportsAccelerometer()
{
    return false;
}

bool SupportsLocationService()
{
    return false;
}

bool SupportsVibration()
{
    return false;
}

bool SupportsAudio()
{
    AudioModuleInterface* audio = GetAudioModule();
    return audio != nullptr && audio->GetNumOutputDrivers() > 0;
}
