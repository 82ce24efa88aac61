#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// The fixed answers that tell scripts and the analytics which platform the player
// runs on and what the device has. Only the audio answer asks a module.

// This player's runtime platform code: 13.
int32_t GetRuntimePlatform();
// "LinuxPlayer".
EngineString GetCurrentPlatformName();
// The name of a runtime platform code; "Unknown" for codes without one.
EngineString GetRuntimePlatformName(int32_t code);
// 3 (Linux).
int32_t GetOperatingSystemFamily();
float GetBatteryLevel();    // -1: no battery
int32_t GetBatteryStatus(); // 0: unknown
bool SupportsAccelerometer();
bool SupportsLocationService();
bool SupportsVibration();
// True when the audio module is registered and its audio system reports at least
// one output driver.
bool SupportsAudio();
