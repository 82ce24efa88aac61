#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Input devices that do not come through the platform's joystick layer (the XR
// layer's tracked controllers) as further joysticks: each device name gets a number
// after the platform's joysticks, counted at most one second ago, and keeps its
// place for the life of the process. Main thread only.
class VirtualJoystickList
{
public:
    explicit VirtualJoystickList(MemoryLabel label);

    // The device's joystick number, appending the device (connected) when new; -1 for
    // a null name.
    int32_t GetOrAdd(const char* name);
    // The number of a device already added, else -1 (without refreshing).
    int32_t Find(const char* name);
    // Sets the flag of every entry of that name.
    void SetConnected(const char* name, bool connected);
    // Empties the list, then one string per entry in order: the name when connected,
    // the empty text otherwise.
    void AppendNames(dynamic_array<EngineString>& names) const;

private:
    struct Entry
    {
        EngineString name;
        bool connected;
    };

    int32_t Lookup(const char* name, bool add);

    double m_LastRefreshTime = -2.0;
    dynamic_array<EngineString> m_PlatformNames;
    dynamic_array<Entry> m_Entries;
};

// The process-wide list, made by a start-up callback and freed by its clean-up.
VirtualJoystickList* GetVirtualJoystickList();
int32_t GetOrAddVirtualJoystick(const char* name);
int32_t FindVirtualJoystick(const char* name);
void SetVirtualJoystickConnected(const char* name, bool connected);
void AppendVirtualJoystickNames(dynamic_array<EngineString>& names);

// Tests: the source of the platform's joystick names (null: the platform layer's
// GetJoystickNames).
typedef void (*PlatformJoystickNamesFunction)(dynamic_array<EngineString>& names);
void SetPlatformJoystickNamesFunction(PlatformJoystickNamesFunction function);
