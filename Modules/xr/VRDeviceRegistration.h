#pragma once

#include "Modules/xr/VRDeviceRecords.h"

#include <cstddef>
#include <cstdint>

class EngineString;

// The process-wide list of registered XR back ends. Every back end, built in or shipped
// by the game as a native plug-in, registers the same way: it finds the
// VRDeviceRegistrationInterface in the native plug-in interface registry under
// kVRDeviceRegistrationInterfaceGUID and calls its registerDevice with a filled
// descriptor. A descriptor is kept only when the build's "enabledVRDevices" names it
// (ASCII case ignored); a later registration of the same name replaces the earlier one,
// which moves to the end of the list.
//
// Each descriptor lives in a block of its own that registrations never move, so a
// pointer FindVRDeviceDescriptor answered stays valid across later registrations; a
// replaced descriptor stays readable (with its old contents) until
// ClearVRDeviceDescriptors or the run-time clean-up. A device keeps its own copy anyway.
//
// Main thread only: the list takes no lock. The list exists between the run-time
// initialisation and its clean-up; registrations outside that time are dropped.

struct VRDeviceRegistrationInterface
{
    void (*registerDevice)(VRDeviceDescriptor descriptor);
    // Asks the current XR device to rebuild its eye textures at the next late update.
    void (*invalidateEyeTextures)();
};

// {0x3C1FEEFF22F14E65, 0x80CCBA4F19682DF3}: the high half first, as the registry takes it.
constexpr uint64_t kVRDeviceRegistrationInterfaceGUIDHigh = 0x3C1FEEFF22F14E65ull;
constexpr uint64_t kVRDeviceRegistrationInterfaceGUIDLow = 0x80CCBA4F19682DF3ull;

// The registered descriptors in registration order (no copy: the entries are the list's).
class VRDeviceDescriptorList
{
public:
    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    const VRDeviceDescriptor& operator[](size_t index) const { return *m_Entries[index]; }
    size_t capacity() const { return m_Capacity; }

private:
    friend struct VRDeviceDescriptorListAccess;
    VRDeviceDescriptor** m_Entries = nullptr;
    size_t m_Size = 0;
    size_t m_Capacity = 0;
    // Replaced descriptors, kept readable until the list is cleared.
    VRDeviceDescriptor** m_Retired = nullptr;
    size_t m_RetiredSize = 0;
    size_t m_RetiredCapacity = 0;
};

// Fills the interface table and adds it to GetPluginInterfaceRegistry. Run at the run-time
// initialisation; may be run again (the registry keeps its first interface).
void RegisterVRDeviceRegistrationInterface();
VRDeviceRegistrationInterface* GetVRDeviceRegistrationInterface();

void RegisterVRDeviceDescriptor(VRDeviceDescriptor descriptor);
// The first registered descriptor whose device name equals name ignoring ASCII case, or
// null. The position form answers GetVRDeviceDescriptors().size() instead of null.
const VRDeviceDescriptor* FindVRDeviceDescriptor(const EngineString& name);
size_t FindVRDeviceDescriptorPosition(const EngineString& name);
// Null outside the run-time initialisation and clean-up.
const VRDeviceDescriptorList* GetVRDeviceDescriptors();
// Forgets every descriptor; the list's storage is kept.
void ClearVRDeviceDescriptors();

// How invalidateEyeTextures reaches the current device: the device sets this while it
// exists; null (the default) makes the call do nothing.
void SetVRDeviceEyeTextureInvalidator(void (*invalidate)());

// The stereo display: a non-head-mounted display that shows both eyes through a stereo
// window. Registers "stereo" through the interface, as any back end does, and answers
// its device name.
const char* RegisterStereoDisplayBackend();
// Sets the record's skyboxAtFarPlane and flipEyeOffset; every optional entry stays absent.
bool StereoDisplayInitialize(VRDeviceBackendRecord* record);
bool StereoDisplayIsPresent();

// Registers the mock head-mounted display (backends/MockHMD.h) and answers its device
// name "split".
const char* RegisterMockHMDBackend();
